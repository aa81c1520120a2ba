// Every window the demo opens from the start form, the main window's commands and the settings
// tree, walked by keys on a 1024×768 display. The list comes from the program: the commands are
// the main window's own actions as its menus hold them, the pages the entries of the tree the
// settings window built, the payment kinds those the payment screen lists. Each window has the
// window it was opened from as its parent, lies on the screen, opens with the focus on an input
// or a default button, closes by Esc, shows its main content in view (a grid's rows, a report's
// page) and nothing cut and nothing in Latin letters; each settings page and each payment
// kind's panel shows nothing cut either. After each command's windows have closed, the keys are
// back on a window by themselves (the X server's focus, not only Qt's) and F1 opens the desk's
// help at once; so too after chains of windows closed with the real boxes: a box over a dialog,
// a receipt over a payment screen, a window opened while another dispenser pours.
#include "app/LovirMain.h"
#include "core/MainFrm.h"
#include "core/MainHelpFrm.h"
#include "core/SettingFrm.h"
#include "core/StartFrm.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpsFr.h"
#include "payments/SelectPMFrm.h"
#include "tests/support/Drive.h"
#include "tests/support/ScreenCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "tests/support/WindowKeys.h"

#include <QMessageBox>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;
using namespace lovir::test;

namespace {

const char* kShotsEnv = "LOVIR_EVERY_WINDOW_SHOTS";
const char* kChainsEnv = "LOVIR_EVERY_WINDOW_CHAINS_SHOTS";

// Faults another change mends; each entry is a part of the fault's text. Empty when none.
const QStringList& KnownFaults()
{
    static const QStringList known;
    return known;
}

// The commands that end the shift or the program: the walk ends by "Выход" itself.
bool EndsTheDesk(const QAction* a)
{
    return a->objectName() == QLatin1String("ExitAct") || a->objectName() == QLatin1String("SessionCloseAct");
}

QString Called(const QWidget* w)
{
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return w->windowTitle().isEmpty() ? cls : QStringLiteral("%1 \"%2\"").arg(cls, w->windowTitle());
}

// Where the operator types first, or a button Enter presses.
bool TypesOrPresses(const QWidget* f)
{
    if (qobject_cast<const QLineEdit*>(f) || qobject_cast<const QAbstractSpinBox*>(f) || qobject_cast<const QComboBox*>(f)
        || qobject_cast<const QAbstractItemView*>(f) || qobject_cast<const QTextEdit*>(f) || qobject_cast<const QPlainTextEdit*>(f)
        || qobject_cast<const QAbstractSlider*>(f) || qobject_cast<const QRadioButton*>(f) || qobject_cast<const QCheckBox*>(f))
        return true;
    if (auto* b = qobject_cast<const QPushButton*>(f))
        return b->isDefault() || b->autoDefault();   // Enter presses it
    // The desk's own controls take their keys themselves (a dispenser, a panel of its own).
    return f->focusPolicy() != Qt::NoFocus && !qobject_cast<const QAbstractButton*>(f);
}

// The window is owner's or one of its windows' (a window shown beside a modal one is its).
bool Owns(const QWidget* owner, const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w == owner) return true;
    return false;
}

bool IsWindow(const QWidget* w)
{
    const Qt::WindowType t = w->windowType();
    return w->isVisible() && (t == Qt::Window || t == Qt::Dialog) && !qobject_cast<const QMenu*>(w);
}

struct Walk {
    explicit Walk(Drive::Boxes boxes = Drive::Boxes::Answered) : d(boxes) {}
    Drive d;
    QString shots;
    QStringList faults;
    int pictures = 0;

    TMainForm* main = nullptr;
    QList<QPointer<QAction>> commands;
    int next = 0;
    QList<QPointer<QWidget>> desk;     // the windows shown with the main window (its wallpaper)
    QList<QPointer<QWidget>> before;   // the windows shown when a command was given
    qint64 givenAt = 0;
    int opened = 0;                     // windows one command opened, one after another

    void fault(const QString& where, const QString& what)
    {
        // A grid's cells are the data it holds, not captions: the operator widens a column or
        // scrolls to read them.
        static const QRegularExpression data(QStringLiteral("^(lovir::DbGrid|QTableWidget|QTableView)\\b[^\"]* entry \""));
        if (data.match(what).hasMatch()) return;
        faults << where + QStringLiteral(": ") + what;
        std::cout << "found: " << faults.last().toStdString() << std::endl;
    }

    void picture(const QString& name)
    {
        ShotScreen(shots, QStringLiteral("%1_%2").arg(++pictures, 3, 10, QLatin1Char('0')).arg(name));
    }

    // The five points of one window; Esc last, when asked.
    void Look(QWidget* w, QWidget* opener, const QString& how, bool parentExpected, bool escCloses)
    {
        QPointer<QWidget> guard(w);
        const QString where = how + QStringLiteral(" → ") + Called(w);
        if (!Activate(w)) fault(where, QStringLiteral("never became the active window"));
        QTest::qWait(100);
        if (parentExpected) {
            QWidget* parent = w->parentWidget();
            if (!parent) fault(where, QStringLiteral("no parent"));
            else if (opener && parent->window() != opener)
                fault(where, QStringLiteral("its parent is %1, not %2").arg(Called(parent->window()), Called(opener)));
        }
        QWidget* f = QApplication::focusWidget();
        if (!f || f->window() != w) fault(where, QStringLiteral("the focus is in no control of it"));
        else if (!TypesOrPresses(f))
            fault(where, QStringLiteral("the focus is on %1 \"%2\", neither an input nor a default button")
                             .arg(QLatin1String(f->metaObject()->className()), f->objectName()));
        for (const QString& s : ScreenFaults(w)) fault(where, s);
        for (const QString& s : ContentFaults(w)) fault(where, s);
        QString name = QString::fromLatin1(w->metaObject()->className());
        if (name.contains(QLatin1String("::"))) name = name.section(QLatin1String("::"), -1);
        picture(name);
        if (!escCloses) return;
        Key(Qt::Key_Escape);
        const bool closed = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 1000 * SlowDown());
        if (!closed && guard && guard->isVisible()) {
            fault(where, QStringLiteral("Esc does not close it"));
            if (auto* dlg = qobject_cast<QDialog*>(guard.data())) dlg->reject();
            else guard->close();
        }
    }

    void Start(const char* button)
    {
        d.when(QStringLiteral("the start form: ") + QLatin1String(button), StartFormReady, [button] {
            auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
            EXPECT_TRUE(Activate(start));
            auto* target = start->findChild<QAbstractButton*>(QLatin1String(button));
            ASSERT_TRUE(target) << button;
            ASSERT_TRUE(TabTo(target));
            Key(Qt::Key_Space);
        });
    }

    // The settings tree entry by entry, every branch unfolded, by the arrow keys.
    void Pages(TSettingForm* s)
    {
        s->TreeView->setFocus(Qt::TabFocusReason);
        Key(Qt::Key_Home);
        QStringList seen;
        for (int n = 0; n < 400; ++n) {
            s->TreeView->expandAll();
            QCoreApplication::processEvents();
            QTreeWidgetItem* item = s->TreeView->currentItem();
            if (!item) break;
            QString path = item->text(0);
            for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) path = p->text(0) + QStringLiteral(" / ") + path;
            if (seen.contains(path)) break;
            seen << path;
            QTest::qWait(30);
            const QStringList found = ScreenFaults(s);
            for (const QString& f : found) fault(QStringLiteral("the settings page ") + path, f);
            if (!found.isEmpty()) picture(QStringLiteral("page_") + QString::number(seen.size()));
            if (QApplication::activeModalWidget() != s) {
                fault(QStringLiteral("the settings page ") + path, QStringLiteral("left a window open"));
                break;
            }
            s->TreeView->setFocus(Qt::TabFocusReason);
            Key(Qt::Key_Down);
            if (s->TreeView->currentItem() == item) break;
        }
        std::cout << "settings pages walked: " << seen.size() << "\n";
        EXPECT_GT(seen.size(), 10) << "the tree was walked";
    }

    // The keys that give the command: its own shortcut, else its menu opened by Alt and its
    // letter, and the arrows down to it.
    void Give(QAction* a)
    {
        if (!a->shortcut().isEmpty()) {
            const QKeyCombination k = a->shortcut()[0];
            DisplayKey(k.key(), k.keyboardModifiers());
            return;
        }
        for (int i = 0; i < main->ToolButtons.size(); ++i) {
            auto* menu = qobject_cast<QMenu*>(main->ToolButtons[i]->property("Menu").value<QObject*>());
            if (!menu || !menu->actions().contains(a)) continue;
            QAction* open = nullptr;
            for (QAction* o : main->actions())
                if (o->objectName() == QStringLiteral("ToolMenuAct%1").arg(i + 1)) open = o;
            if (!open || open->shortcuts().isEmpty()) {
                fault(a->text(), QStringLiteral("its menu has no key"));
                return;
            }
            const QKeyCombination k = open->shortcuts().last()[0];
            DisplayKey(k.key(), k.keyboardModifiers());
            if (QApplication::activePopupWidget() != menu) {
                fault(a->text(), QStringLiteral("its menu did not open by its key"));
                return;
            }
            for (int n = 0; n < 40 && menu->activeAction() != a; ++n) QTest::keyClick(menu, Qt::Key_Down);
            if (menu->activeAction() != a) {
                fault(a->text(), QStringLiteral("the arrows never reach it in its menu"));
                menu->close();
                return;
            }
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        fault(a->text(), QStringLiteral("neither a key nor a menu gives it"));
    }

    // A dispenser's order by keys opens the payment screen: it is looked at with each payment
    // kind the registry gives it chosen by its F key, and closed by Esc; the order is dropped.
    void Payment()
    {
        d.window(QStringLiteral("TMainForm"), [this](QWidget*) {
            ASSERT_TRUE(OrderByKeys(1, otByVolume, QStringLiteral("10")));
            Key(Qt::Key_Return);
        });
        d.on<TfMain>(QStringLiteral("the fuel payment screen"), [this](TfMain* f) {
            const QString how = QStringLiteral("заказ на колонке 1");
            Look(f, main, how, true, false);
            auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
            ASSERT_TRUE(list);
            std::cout << "payment kinds: " << list->count() << "\n";
            EXPECT_GT(list->count(), 2);
            for (int row = 0; row < list->count() && row < 12; ++row) {
                QTest::keyClick(f->focusWidget() ? f->focusWidget() : f, Qt::Key(Qt::Key_F1 + row));
                QTest::qWait(50);
                const QString kind = list->currentItem() ? list->currentItem()->text() : QString();
                if (list->currentRow() != row) fault(how, QStringLiteral("F%1 does not choose the kind of row %1").arg(row + 1));
                const QStringList found = ScreenFaults(f);
                for (const QString& s : found) fault(how + QStringLiteral(" → ") + kind, s);
                if (!found.isEmpty()) picture(QStringLiteral("kind_%1").arg(row + 1));
            }
            QPointer<QWidget> guard(f);
            Key(Qt::Key_Escape);
            const bool closed = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 1000 * SlowDown());
            if (!closed && guard && guard->isVisible()) {
                fault(how, QStringLiteral("Esc does not close the payment screen"));
                static_cast<QDialog*>(f)->done(QDialog::Rejected);
            }
        });
        // The order left on the dispenser is dropped by Esc.
        d.window(QStringLiteral("TMainForm"), [this](QWidget*) {
            TPumpsFrame* panel = PumpPanel(main);
            for (int n = 0; n < 3 && panel && panel->CurrentPump() && panel->CurrentPump()->State() == TPump::psEntering; ++n)
                Key(Qt::Key_Escape);
        });
    }

    // Once the windows of what was done have closed: the keys come back to a window by
    // themselves, before the walk touches anything, and F1 opens the desk's help at once.
    qint64 helpAsked = 0;
    bool helpShown = false;
    void KeysBack(const QString& after)
    {
        d.when(QStringLiteral("the keys back after ") + after, [] { return !QApplication::activePopupWidget(); }, [this, after] {
            const QString lost = WaitForKeys(3000 * SlowDown());
            if (!lost.isEmpty()) {
                fault(after, QStringLiteral("once closed: ") + lost);
                picture(QStringLiteral("keys_lost"));
                Activate(main);
            }
            helpShown = false;
            helpAsked = QDateTime::currentMSecsSinceEpoch();
            DisplayKey(Qt::Key_F1);   // the help's loop takes the next step
            if (!helpShown) fault(after, QStringLiteral("once closed, F1 opens no help"));
            std::cout << "keys back after " << after.toStdString() << ": " << (lost.isEmpty() ? "yes" : lost.toStdString())
                      << (helpShown ? ", F1 opened the help" : "") << std::endl;
        });
        d.when(QStringLiteral("the help after ") + after,
               [this] { return Top<THelpMainForm>() || QDateTime::currentMSecsSinceEpoch() - helpAsked > 2000 * SlowDown(); },
               [this] {
                   if (!Top<THelpMainForm>()) return;
                   helpShown = true;
                   Key(Qt::Key_Escape);
               });
    }

    QWidget* NewWindow() const
    {
        QWidget* modal = QApplication::activeModalWidget();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (IsWindow(w) && !before.contains(w) && (!modal || Owns(modal, w))) return w;
        return nullptr;
    }

    // The command's steps: given from the main window, each window it opens looked at and
    // closed; then the next command, or the end.
    void Queue()
    {
        if (next > 0 && commands[next - 1]) KeysBack(commands[next - 1]->text());
        if (next >= commands.size()) {
            Payment();
            KeysBack(QStringLiteral("заказ на колонке 1"));
            d.window(QStringLiteral("TMainForm"), [](QWidget*) { Key(Qt::Key_Q, Qt::ControlModifier); });
            Start("ColorBtn3");
            return;
        }
        QPointer<QAction> a = commands[next++];
        const QString how = a ? a->text() : QString();
        d.when(QStringLiteral("the main window for ") + how,
               [this] {
                   QWidget* modal = QApplication::activeModalWidget();
                   return (!modal || desk.contains(modal)) && !QApplication::activePopupWidget() && main->isActiveWindow();
               },
               [this, a] {
                   before.clear();
                   for (QWidget* w : QApplication::topLevelWidgets())
                       if (w->isVisible()) before << w;
                   givenAt = QDateTime::currentMSecsSinceEpoch();
                   opened = 0;
                   if (a) Give(a);
               });
        Follow(how);
    }

    void Follow(const QString& how)
    {
        d.when(
            QStringLiteral("the windows of ") + how,
            [this] { return NewWindow() || QDateTime::currentMSecsSinceEpoch() - givenAt > 1500 * SlowDown(); },
            [this, how] {
                QWidget* w = NewWindow();
                if (!w) {
                    if (opened == 0) std::cout << "opens no window: " << how.toStdString() << "\n";
                    Queue();
                    return;
                }
                ++opened;
                Look(w, main, how, true, true);
                givenAt = QDateTime::currentMSecsSinceEpoch();
                if (opened < 4) Follow(how);
                else {
                    fault(how, QStringLiteral("Esc opened window after window"));
                    Queue();
                }
            });
    }
};

} // namespace

TEST(EveryWindow, OpensInFrontFocusedWholeAndClosesByEscUnderXvfb)
{
    if (!WholeProgram::inside(kShotsEnv)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("EveryWindow.OpensInFrontFocusedWholeAndClosesByEscUnderXvfb"), kShotsEnv,
                                   QStringLiteral("every_window_shots"), {}, 400000 * SlowDown(), true);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());

    Walk w;
    w.shots = qEnvironmentVariable(kShotsEnv);
    // A question is answered No (or Cancel): the walk opens windows, it changes nothing.
    w.d.onMessage = [](const MessageRequest& m) { return (m.buttons & No) ? No : (m.buttons & Cancel) ? Cancel : Ok; };

    // The registrar's document and the report previews come by themselves (at the login, after
    // a report): looked at as they come.
    for (const char* own : {"TCurentCheckFrm", "lovir::report::ReportPreview"})
        w.d.whenever(QLatin1String(own), [&w, own](QWidget* win) {
            // The registrar's document stands in front of the window it was printed from, centred on it.
            const QWidget* over = win->parentWidget() ? win->parentWidget()->window() : nullptr;
            if (over && qstrcmp(own, "TCurentCheckFrm") == 0 && over->isVisible()
                && (win->frameGeometry().center() - over->frameGeometry().center()).manhattanLength() > 4)
                w.fault(QLatin1String(own), QStringLiteral("not centred on %1").arg(Called(over)));
            w.Look(win, nullptr, QLatin1String(own), true, true);
        });
    w.d.when(QStringLiteral("the start form"), StartFormReady, [&] {
        QWidget* start = FindWindow(QStringLiteral("TStartForm"));
        w.Look(start, nullptr, QStringLiteral("the start"), false, false);
    });
    // The login closed by Esc opens nothing; then the settings by the administrator's password.
    w.Start("Setting");
    w.d.window(QStringLiteral("TPasswordForm"), [&](QWidget* p) {
        w.Look(p, FindWindow(QStringLiteral("TStartForm")), QStringLiteral("Настройки"), true, true);
    });
    w.Start("Setting");
    w.d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("1"));
        Key(Qt::Key_Return);
    });
    w.d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        w.Look(s, nullptr, QStringLiteral("Настройки"), true, false);
        w.Pages(s);
        QPointer<QWidget> guard(s);
        s->TreeView->setFocus(Qt::TabFocusReason);
        Key(Qt::Key_Escape);
        const bool closed = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 1000 * SlowDown());
        if (!closed && guard && guard->isVisible()) {
            w.fault(QStringLiteral("Настройки"), QStringLiteral("Esc does not close it"));
            s->reject();
        }
    });
    w.Start("Control");
    w.d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("11"));
        Key(Qt::Key_Return);
    });
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget* m) {
        w.main = qobject_cast<TMainForm*>(m);
        ASSERT_TRUE(w.main);
        w.Look(m, nullptr, QStringLiteral("Управление"), false, false);
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible()) w.desk << t;
        for (QAction* a : w.main->ActionList)
            if (!a->isSeparator() && a->isEnabled() && !a->property("Category").toString().isEmpty() && !EndsTheDesk(a))
                w.commands << a;
        std::cout << "commands of the main window: " << w.commands.size() << "\n";
        EXPECT_GT(w.commands.size(), 10);
        w.Queue();
    });

    int code = -1;
    w.d.run([&] { code = RunLovir(); });
    EXPECT_EQ(code, 0);

    int known = 0;
    for (const QString& f : w.faults) {
        const bool isKnown = std::any_of(KnownFaults().begin(), KnownFaults().end(), [&](const QString& k) { return f.contains(k); });
        if (isKnown) {
            ++known;
            std::cout << "known, mended elsewhere: " << f.toStdString() << "\n";
        } else {
            ADD_FAILURE() << f.toStdString();
        }
    }
    std::cout << "windows and pages looked at; faults: " << w.faults.size() << " (known " << known << ")\n";
}

// Chains of windows the operator opens one over another and closes, with the real boxes: after
// each chain the keys are back on a window by themselves and F1 opens the desk's help at once.
TEST(EveryWindow, KeysComeBackAfterChainsOfWindowsUnderXvfb)
{
    if (!WholeProgram::inside(kChainsEnv)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("EveryWindow.KeysComeBackAfterChainsOfWindowsUnderXvfb"), kChainsEnv,
                                   QStringLiteral("every_window_chains"), {}, 240000 * SlowDown(), true);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());
    Walk w(Drive::Boxes::Real);
    w.shots = qEnvironmentVariable(kChainsEnv);
    // The registrar's documents are read and closed by Esc as they come.
    w.d.whenever(QStringLiteral("TCurentCheckFrm"), [](QWidget*) { Key(Qt::Key_Escape); });
    w.Start("Control");
    w.d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("11"));
        Key(Qt::Key_Return);
    });
    const auto desk = [&w](const QString& what, std::function<void()> act) {
        w.d.when(what,
                 [&w] {
                     QWidget* modal = QApplication::activeModalWidget();
                     return w.main && modal == w.main && !QApplication::activePopupWidget() && w.main->isActiveWindow();
                 },
                 std::move(act));
    };
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget* m) { w.main = qobject_cast<TMainForm*>(m); });

    // A box over a dialog, a document and a box after it: the cash deposit (F2).
    const QString deposit = QStringLiteral("F2, внесение: вопрос, чек и сообщение");
    desk(QStringLiteral("F2"), [] { DisplayKey(Qt::Key_F2); });
    w.d.window(QStringLiteral("TRegistrCashsForm"), [](QWidget*) {
        TypeText(QStringLiteral("100"));
        Key(Qt::Key_Tab);     // "Внесение"
        Key(Qt::Key_Space);
        Key(Qt::Key_Return);
    });
    w.d.on<QMessageBox>(QStringLiteral("Выполнить операцию?"), [](QMessageBox*) { AnswerBox(Ok); });
    w.d.on<QMessageBox>(QStringLiteral("Операция внесение денег успешно выполнена."), [](QMessageBox* b) {
        EXPECT_TRUE(b->text().contains(QStringLiteral("успешно"))) << b->text().toStdString();
        AnswerBox(Ok);
    });
    w.d.window(QStringLiteral("TRegistrCashsForm"), [](QWidget*) { Key(Qt::Key_Escape); });
    w.KeysBack(deposit);

    // A receipt over the payment screen: an order on dispenser 1 paid in cash.
    desk(QStringLiteral("the order on dispenser 1"), [] {
        ASSERT_TRUE(OrderByKeys(1, otByVolume, QStringLiteral("10")));
        Key(Qt::Key_Return);
    });
    w.d.on<TfMain>(QStringLiteral("the payment screen"), [](TfMain* f) {
        auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
        ASSERT_TRUE(list && list->count() > 0);
        Key(Qt::Key_F1);   // the first kind, paid in full by Enter; its receipt comes over the screen
        EXPECT_EQ(list->currentRow(), 0);
        Key(Qt::Key_Return);
    });
    w.KeysBack(QStringLiteral("заказ на колонке 1: экран оплаты и чек"));

    // A window opened and closed while another dispenser pours.
    TPump* pouring = nullptr;
    desk(QStringLiteral("dispenser 1 started"), [&pouring] {
        TPumpsFrame* panel = PumpPanel();
        ASSERT_TRUE(panel);
        Key(Qt::Key_1);
        pouring = panel->CurrentPump();
        ASSERT_TRUE(pouring && pouring->State() == TPump::psActive);
        ASSERT_TRUE(StartPouringByKeys(pouring));
        ASSERT_TRUE(OrderByKeys(2, otByVolume, QStringLiteral("5")));
        Key(Qt::Key_Return);
    });
    w.d.on<TfMain>(QStringLiteral("the payment screen of dispenser 2"), [](TfMain*) { Key(Qt::Key_Escape); });
    desk(QStringLiteral("the order on dispenser 2 dropped"), [] {
        TPumpsFrame* panel = PumpPanel();
        for (int n = 0; n < 3 && panel->CurrentPump() && panel->CurrentPump()->State() == TPump::psEntering; ++n) Key(Qt::Key_Escape);
    });
    w.KeysBack(QStringLiteral("экран оплаты колонки 2, пока колонка 1 отпускает"));
    desk(QStringLiteral("dispenser 1 poured"), [&pouring] { PourToTheEnd(pouring); });

    // A box over the desk: the shift's close asked and refused (F10).
    desk(QStringLiteral("F10"), [] { DisplayKey(Qt::Key_F10); });
    w.d.on<QMessageBox>(QStringLiteral("Вы хотите закрыть смену?"), [](QMessageBox*) { AnswerBox(Cancel); });
    w.KeysBack(QStringLiteral("F10, вопрос о закрытии смены: Отмена"));

    desk(QStringLiteral("Ctrl+Q"), [] { DisplayKey(Qt::Key_Q, Qt::ControlModifier); });
    w.Start("ColorBtn3");

    int code = -1;
    w.d.run([&] { code = RunLovir(); });
    EXPECT_EQ(code, 0);
    for (const QString& f : w.faults) ADD_FAILURE() << f.toStdString();
}
