// Message boxes and file dialogs speak Russian, whatever the desktop's language.
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowLayout.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/RussianConventions.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using namespace lovir;

namespace {

MsgButton ButtonOf(QAbstractButton* b)
{
    return b ? static_cast<MsgButton>(b->property("lovirButton").toUInt()) : NoButton;
}

struct RussianLocale {
    QLocale before;
    RussianLocale() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    ~RussianLocale() { QLocale::setDefault(before); }
};

} // namespace

TEST(MessageBox, RealBoxesCarryRussianCaptions)
{
    RussianLocale ru;
    InstallQtTranslation();
    struct Case {
        MsgButtons buttons;
        MsgButton defaultButton;
        QList<QPair<MsgButton, QString>> captions;
        MsgButton escape;   // what closing the box answers
    };
    const Case cases[] = {
        {Ok, NoButton, {{Ok, "ОК"}}, Ok},
        {Ok | Cancel, Ok, {{Ok, "ОК"}, {Cancel, "Отмена"}}, Cancel},
        {Yes | No, No, {{Yes, "Да"}, {No, "Нет"}}, No},
        {Yes | No | Cancel, Yes, {{Yes, "Да"}, {No, "Нет"}, {Cancel, "Отмена"}}, Cancel},
        {Retry | Cancel, Retry, {{Retry, "Повторить"}, {Cancel, "Отмена"}}, Cancel},
        {Abort | Retry | Ignore, Retry, {{Abort, "Прервать"}, {Retry, "Повторить"}, {Ignore, "Пропустить"}}, Abort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        const MessageRequest req{QStringLiteral("Строка 1\rСтрока 2"), QStringLiteral("Вопрос"), MsgIcon::Question, c.buttons,
                                 c.defaultButton};
        std::unique_ptr<QMessageBox> box = CreateMessageBox(req);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Вопрос"));
        EXPECT_EQ(box->text(), QStringLiteral("Строка 1\nСтрока 2"));
        ASSERT_EQ(box->buttons().size(), c.captions.size());
        for (const auto& [button, caption] : c.captions) {
            QAbstractButton* b = nullptr;
            for (QAbstractButton* each : box->buttons())
                if (ButtonOf(each) == button) b = each;
            ASSERT_NE(b, nullptr) << button;
            EXPECT_EQ(b->text(), caption);
        }
        EXPECT_EQ(ButtonOf(box->escapeButton()), c.escape);
        if (c.defaultButton != NoButton) {
            EXPECT_EQ(ButtonOf(box->defaultButton()), c.defaultButton);
        }
    }
}

TEST(MessageBox, FileDialogsSpeakRussian)
{
    RussianLocale ru;
    ASSERT_TRUE(InstallQtTranslation()) << "Qt's Russian translation is not installed";
    QFileDialog dlg(nullptr, QStringLiteral("Выберите файл"), QDir::tempPath());
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dlg.labelText(QFileDialog::LookIn), QStringLiteral("Перейти к:"));
    EXPECT_EQ(dlg.labelText(QFileDialog::FileType), QStringLiteral("Типы файлов:"));
    EXPECT_EQ(dlg.labelText(QFileDialog::Reject), QStringLiteral("Отмена"));
    EXPECT_EQ(QMessageBox::tr("Show Details..."), QStringLiteral("Показать подробности..."));
}

// The program's own start set-up under a desktop with no Russian locale: Qt's file dialog shows
// Russian texts, dates and types, and the environment is left as it was for the C library and
// for the programs started from here.
TEST(QtOwnTexts, FileDialogUnderCLocale)
{
    if (qEnvironmentVariableIsEmpty("LOVIRAZS_LOCALE_CHILD")) GTEST_SKIP() << "run by QtOwnTextsRun under LANG=C.UTF-8";
    EXPECT_EQ(qgetenv("LANG"), QByteArray("C.UTF-8"));
    EXPECT_TRUE(qgetenv("LC_ALL").isEmpty());
    EXPECT_FALSE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)).startsWith("ru"));
    ASSERT_TRUE(InstallQtTranslation());
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1\u00A0234,5"));
    EXPECT_EQ(QLocale::system().toString(QDate(2026, 12, 13), QLocale::ShortFormat), QStringLiteral("13.12.2026"));
    EXPECT_EQ(FormatSettings::current().formatCurrency(Currency::fromString(QStringLiteral("1234.5"))),
              QStringLiteral("1\u00A0234,50р."));

    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Отчёты")));
    QFile file(QDir(dir.path()).filePath(QStringLiteral("смена")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1");
    file.flush();
    const QDateTime december(QDate(2026, 12, 1), QTime(10, 5));
    ASSERT_TRUE(file.setFileTime(december, QFileDevice::FileModificationTime));
    file.close();

    QStringList texts;
    QString folderType;
    QString fileDate;
    bool seen = false;
    int tries = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* model = dlg ? dlg->findChild<QFileSystemModel*>() : nullptr;
        const QModelIndex root = model ? model->index(dir.path()) : QModelIndex();
        if (++tries < 200 && (!model || model->rowCount(root) < 2)) return;
        poll.stop();
        if (!model) return;
        seen = true;
        dlg->setViewMode(QFileDialog::Detail);
        QCoreApplication::processEvents();
        for (int r = 0; r < model->rowCount(root); ++r) {
            const QString name = model->index(r, 0, root).data().toString();
            if (name == QStringLiteral("Отчёты")) folderType = model->index(r, 2, root).data().toString();
            if (name == QStringLiteral("смена")) fileDate = model->index(r, 3, root).data().toString();
        }
        for (QWidget* w : dlg->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text() << b->toolTip();
            if (auto* h = qobject_cast<QHeaderView*>(w))
                for (int s = 0; s < h->count(); ++s) texts << h->model()->headerData(s, h->orientation()).toString();
        }
        dlg->grab().save(QDir(qEnvironmentVariable("LOVIRAZS_LOCALE_CHILD")).filePath(QStringLiteral("FileDialog.png")));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dlg, Qt::Key_Escape);
    });
    poll.start(50);
    EXPECT_EQ(GetOpenFileName(QStringLiteral("Выберите файл"), dir.path(), QStringLiteral("Все файлы (*)")), QString());
    ASSERT_TRUE(seen) << "the file dialog did not list the folder";
    EXPECT_EQ(folderType, QStringLiteral("Папка"));
    EXPECT_EQ(fileDate, QLocale().toString(december, QLocale::ShortFormat));
    EXPECT_TRUE(fileDate.startsWith(QStringLiteral("01.12.2026"))) << fileDate.toStdString();
    const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    texts.removeAll(QString());
    EXPECT_FALSE(texts.isEmpty());
    for (const QString& t : texts) EXPECT_FALSE(latin.match(t).hasMatch()) << t.toStdString();
}

TEST(QtOwnTextsRun, UnderXvfbWithCLocale)
{
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_LOCALE_CHILD")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("qt-own-texts"));
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const QString none;
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(
        QStringLiteral("QtOwnTexts.*"),
        {{QStringLiteral("LOVIRAZS_LOCALE_CHILD"), out}, {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
         {QStringLiteral("LC_ALL"), none}, {QStringLiteral("LC_NUMERIC"), none}, {QStringLiteral("LC_TIME"), none},
         {QStringLiteral("LC_MESSAGES"), none}, {QStringLiteral("LC_MONETARY"), none}, {QStringLiteral("LANGUAGE"), none}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("SKIPPED ]"))) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("not UTF-8"))) << run.output.toStdString();
    EXPECT_FALSE(QImage(QDir(out).filePath(QStringLiteral("FileDialog.png"))).isNull());
}

// A window opened without a parent belongs to the window it was opened from while it runs (so
// that it stands above it and is centred on it without a window manager), and comes back onto
// the screen when placed beyond it; afterwards it is nobody's again. A window that steps aside
// for the ones it opens (the start form) stays their owner.
TEST(ModalWindow, OpenedWithoutParentBelongsToItsOpenerWhileItRuns)
{
    ClearUiResponder();
    QWidget opener;
    opener.setWindowTitle(QStringLiteral("Окно"));
    opener.resize(300, 200);
    opener.show();
    opener.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));

    QWidget window(nullptr, Qt::Window);
    window.resize(200, 100);
    const QRect screen = opener.screen()->availableGeometry();
    window.move(screen.right() + 500, screen.bottom() + 500);
    QWidget* parentWhileRunning = nullptr;
    bool onScreen = false;
    QTimer::singleShot(200, &window, [&] {
        parentWhileRunning = window.parentWidget();
        onScreen = screen.contains(window.frameGeometry());
        window.close();
    });
    RunModalWidget(&window);
    EXPECT_EQ(parentWhileRunning, &opener);
    EXPECT_TRUE(onScreen) << window.x() << "," << window.y();
    EXPECT_EQ(window.parentWidget(), nullptr);

    // The opener hidden while its dialog runs: the dialog is still its.
    opener.hide();
    QDialog dialog;
    QWidget* dialogParent = nullptr;
    QTimer::singleShot(100, &dialog, [&] {
        dialogParent = dialog.parentWidget();
        dialog.reject();
    });
    {
        const OwnerWhileAway away(&opener);
        RunModal(&dialog);
    }
    EXPECT_EQ(dialogParent, &opener);
    EXPECT_EQ(dialog.parentWidget(), nullptr);

    // The desk itself takes no parent.
    opener.show();
    opener.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    QWidget desk(nullptr, Qt::Window);
    desk.setProperty(StandsAlone, true);
    QWidget* deskParent = &desk;
    QTimer::singleShot(100, &desk, [&] {
        deskParent = desk.parentWidget();
        desk.close();
    });
    RunModalWidget(&desk);
    EXPECT_EQ(deskParent, nullptr);
}

// A window kept between runs (a device's document window) is centred on the window it is run
// from each time, not left where the first one put it; and the control that has its focus is
// marked from the start, before any Tab.
TEST(ModalWindow, AKeptDialogIsCentredOnEachOpenerAndMarksItsFocus)
{
    ClearUiResponder();
    QDialog dialog;
    dialog.resize(160, 90);
    auto* list = new QComboBox(&dialog);
    list->addItem(QStringLiteral("Регистратор"));
    list->setFocus();
    for (const QRect& at : {QRect(20, 30, 400, 300), QRect(420, 260, 500, 400)}) {
        SCOPED_TRACE(at.x());
        QWidget opener;
        opener.setGeometry(at);
        opener.show();
        opener.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
        QPoint centre;
        bool marked = false;
        QTimer::singleShot(200, &dialog, [&] {
            centre = dialog.frameGeometry().center();
            marked = dialog.testAttribute(Qt::WA_KeyboardFocusChange);
            dialog.reject();
        });
        RunModal(&dialog);
        EXPECT_LE((centre - opener.frameGeometry().center()).manhattanLength(), 4)
            << centre.x() << "," << centre.y() << " on " << opener.frameGeometry().center().x() << "," << opener.frameGeometry().center().y();
        EXPECT_TRUE(marked);
    }
}

// A window centred on its opener keeps the size it asked for: its size hint may be a strip (a
// report preview's is its first lines).
TEST(ModalWindow, ACentredWindowKeepsTheSizeItAskedFor)
{
    ClearUiResponder();
    QWidget opener;
    opener.setGeometry(0, 0, 1000, 740);
    opener.show();
    opener.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    QWidget window(nullptr, Qt::Window);
    auto* label = new QLabel(QStringLiteral("Строка отчета"), &window);
    label->move(10, 10);
    window.resize(900, 700);
    QSize during;
    QPoint centre;
    QTimer::singleShot(100, &window, [&] {
        during = window.size();
        centre = window.frameGeometry().center();
        window.close();
    });
    RunModalWidget(&window);
    EXPECT_EQ(during, QSize(900, 700));
    EXPECT_LE((centre - opener.frameGeometry().center()).manhattanLength(), 4);
}

// Enter presses the focused button whatever its window, once; not with a modifier, not when it
// is disabled.
TEST(Keys, EnterPressesTheFocusedButton)
{
    ClearUiResponder();
    struct Case {
        const char* what;
        bool dialog;
        bool autoDefault;
        Qt::KeyboardModifiers mods;
        bool enabled;
        int presses;
    };
    const Case cases[] = {
        {"a plain window's button", false, false, Qt::NoModifier, true, 1},
        {"a dialog's button made no default", true, false, Qt::NoModifier, true, 1},
        {"a dialog's default button", true, true, Qt::NoModifier, true, 1},
        {"the keypad's Enter", true, false, Qt::KeypadModifier, true, 1},
        {"Ctrl+Enter", false, false, Qt::ControlModifier, true, 0},
        {"a disabled button", false, false, Qt::NoModifier, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> window(c.dialog ? new QDialog : new QWidget);
        auto* field = new QLineEdit(window.get());
        auto* button = new QPushButton(QStringLiteral("Выполнить"), window.get());
        button->move(0, 40);
        button->setAutoDefault(c.autoDefault);
        button->setEnabled(c.enabled);
        int presses = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++presses; });
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        (c.enabled ? static_cast<QWidget*>(button) : field)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), c.mods & Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return, c.mods);
        EXPECT_EQ(presses, c.presses);
    }
}

// A remembered place is taken only when it is a place: one on no screen, or the corner where a
// window nobody placed lands, keeps only the size, and the window opens over its opener; a window
// never shown stores none.
TEST(ModalWindow, ARememberedPlaceOffTheScreenOrUnsetOpensOverTheOpener)
{
    ClearUiResponder();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Layout.ini"));
    QWidget opener;
    opener.setGeometry(100, 80, 600, 500);
    opener.show();
    opener.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    {
        QDialog never;
        never.setGeometry(0, 0, 300, 200);
        EXPECT_FALSE(SaveWindowLayout(&never, ini, QStringLiteral("Never")));
        EXPECT_FALSE(RestoreWindowLayout(&never, ini, QStringLiteral("Never")));
    }
    const struct {
        const char* what;
        QRect stored;
        bool placed;
    } cases[] = {
        {"a place on the screen", QRect(40, 30, 300, 200), true},
        {"the corner", QRect(0, 0, 300, 200), false},
        {"beyond every screen", QRect(9000, 9000, 300, 200), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            IniFile f(ini);
            f.writeInteger(QStringLiteral("W"), QStringLiteral("Left"), c.stored.x());
            f.writeInteger(QStringLiteral("W"), QStringLiteral("Top"), c.stored.y());
            f.writeInteger(QStringLiteral("W"), QStringLiteral("Width"), c.stored.width());
            f.writeInteger(QStringLiteral("W"), QStringLiteral("Height"), c.stored.height());
            ASSERT_TRUE(f.save());
        }
        QDialog dialog;
        ASSERT_TRUE(RestoreWindowLayout(&dialog, ini, QStringLiteral("W")));
        QRect during;
        QTimer::singleShot(100, &dialog, [&] {
            during = dialog.geometry();
            dialog.reject();
        });
        RunModal(&dialog);
        EXPECT_EQ(during.size(), c.stored.size());
        // Where the frame lets the window lie: within a few pixels of the stored place, or over the opener.
        if (c.placed) EXPECT_LE((during.topLeft() - c.stored.topLeft()).manhattanLength(), 4) << during.x() << "," << during.y();
        else EXPECT_TRUE(opener.frameGeometry().contains(during)) << during.x() << "," << during.y();
    }
}

// When a window closes the keys go to the window it was opened from, not to the one active
// last; when that one has closed too, to the window it was opened from in turn.
TEST(Keys, AClosedWindowGivesTheKeysToItsOpenerNotToTheWindowActiveLast)
{
    const auto activate = [](QWidget* w) {
        w->show();
        w->activateWindow();
        return QTest::qWaitForWindowActive(w);
    };
    QWidget desk, other;
    desk.setWindowTitle(QStringLiteral("Рабочее место"));
    other.setWindowTitle(QStringLiteral("Другое окно"));
    for (const bool openerClosedToo : {false, true}) {
        SCOPED_TRACE(openerClosedToo ? "its opener closed before it" : "its opener open");
        ASSERT_TRUE(activate(&desk));
        // Opened from the desk (its parent), then the other window takes the keys.
        QWidget opened(&desk, Qt::Window);
        opened.setWindowTitle(QStringLiteral("Открытое окно"));
        ASSERT_TRUE(activate(&opened));
        std::unique_ptr<QWidget> second;
        QWidget* last = &opened;
        if (openerClosedToo) {
            // Opened from the opened window, which closes first.
            second = std::make_unique<QWidget>(&opened, Qt::Window);
            second->setWindowTitle(QStringLiteral("Второе окно"));
            ASSERT_TRUE(activate(second.get()));
            last = second.get();
        }
        ASSERT_TRUE(activate(&other));
        if (openerClosedToo) opened.close();
        ASSERT_TRUE(activate(last)) << "shown with its opener closed";
        QTest::qWait(20);   // at an operator's pace: the keeper tells a close from a show by the millisecond
        last->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &desk; }, 5000))
            << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : std::string("no window"));
        other.hide();
    }
}

// A window that closes while another one holds the keys leaves them there.
TEST(Keys, AWindowClosedWhileAnotherHoldsTheKeysLeavesThemThere)
{
    QWidget desk, other;
    QWidget opened(&desk, Qt::Window);
    for (QWidget* w : {&desk, &opened, &other}) {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    QTest::qWait(20);
    opened.close();
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeWindow(), &other);
}

// While a modal window runs over the desk, a window closes: one of the desk opened before it or
// popping up under it, a top-level one, or one of two popping up, the other still shown. The keys
// go to the modal window, never to a window it blocks, and the operator's Esc closes it.
TEST(Keys, UnderAModalWindowTheKeysStayWithItWhenAWindowCloses)
{
    ClearUiResponder();
    const auto title = [](QWidget* w) { return w ? w->windowTitle().toStdString() : std::string("no window"); };
    enum class Closing { OpenedBefore, ShownUnder, TopLevelShownUnder, OneOfTwoShownUnder };
    for (const Closing closing : {Closing::OpenedBefore, Closing::ShownUnder, Closing::TopLevelShownUnder, Closing::OneOfTwoShownUnder}) {
        SCOPED_TRACE(int(closing));
        QWidget desk;
        desk.setWindowTitle(QStringLiteral("Рабочее место"));
        auto* deskField = new QLineEdit(&desk);
        desk.show();
        desk.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&desk));
        deskField->setFocus();
        std::vector<std::unique_ptr<QWidget>> others;
        const auto open = [&] {
            others.push_back(closing == Closing::TopLevelShownUnder ? std::make_unique<QWidget>()
                                                                    : std::make_unique<QWidget>(&desk, Qt::Window));
            QWidget* w = others.back().get();
            w->setWindowTitle(QStringLiteral("Окно %1").arg(others.size()));
            new QLineEdit(w);
            w->show();
            w->activateWindow();
            QTest::qWait(20);   // at an operator's pace: the keeper tells a close from a show by the millisecond
        };
        if (closing == Closing::OpenedBefore) open();
        QDialog dialog(&desk);
        dialog.setWindowTitle(QStringLiteral("Диалог"));
        auto* field = new QLineEdit(&dialog);
        field->setFocus();
        std::string atEsc;
        bool closedByEsc = false;
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }, 5000)) << title(QApplication::activeWindow());
            if (closing != Closing::OpenedBefore) open();
            if (closing == Closing::OneOfTwoShownUnder) open();
            others.front()->close();
            QTest::qWait(100);
            atEsc = title(QApplication::activeWindow());
            if (QWidget* f = QApplication::focusWidget()) QTest::keyClick(f, Qt::Key_Escape);
            QTest::qWait(20);
            closedByEsc = !dialog.isVisible();
            if (dialog.isVisible()) dialog.reject();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(atEsc, title(&dialog));
        EXPECT_TRUE(closedByEsc);
    }
}
