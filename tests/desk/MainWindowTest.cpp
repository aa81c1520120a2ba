// The main window: entering and leaving a shift, the groups, the device shifts, the tool bar,
// the keys, the busy flag and the protocol window.
#include "tests/desk/DeskFixture.h"

#include "core/FastTradeSDK.h"
#include "core/MainHelpFrm.h"
#include "core/TInfoPanelClass.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Win1251.h"

#include <QApplication>
#include <QLabel>
#include <QShortcut>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <tuple>

using namespace lovir;

namespace {

class MainWindow : public DeskTest {
protected:
    // A fresh main window; the caller owns it.
    std::unique_ptr<TMainForm> Enter()
    {
        auto f = std::make_unique<TMainForm>();
        f->resize(1024, 700);
        f->show();
        QCoreApplication::processEvents();
        return f;
    }
    static QStringList MenuCaptions(TMainForm& f, const QString& category)
    {
        for (QToolButton* b : f.ToolButtons)
            if (b->isVisible() && b->text() == category) {
                QStringList captions;
                auto* menu = qobject_cast<QMenu*>(b->property("Menu").value<QObject*>());
                for (QAction* a : menu->actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
                return captions;
            }
        return {};
    }
};

struct TestDevice {
    QList<int> openAnswers;   // answered in turn; 0 once used up
    QList<int> restoreAnswers;
    QStringList calls;
    TDeviceShift Shift(const QString& name)
    {
        TDeviceShift d;
        d.DeviceName = name;
        d.OpenSession = [this](int n, const QString& u, const QString& p) {
            calls << QStringLiteral("Open %1 %2 %3").arg(n).arg(u, p);
            return openAnswers.isEmpty() ? 0 : openAnswers.takeFirst();
        };
        d.CloseSession = [this] {
            calls << QStringLiteral("Close");
            return 0;
        };
        d.RestoreSession = [this](int n, const QString& u, const QString& p) {
            calls << QStringLiteral("Restore %1").arg(n);
            return restoreAnswers.isEmpty() ? 0 : restoreAnswers.takeFirst();
        };
        return d;
    }
};

TEST_F(MainWindow, NewShiftThenLeaveAndContinue)
{
    auto group = UseGroup();
    auto f = Enter();
    ASSERT_TRUE(f->Running());
    EXPECT_EQ(group->calls, QStringList({"Init", "Run"}));
    EXPECT_EQ(EventCount(24, "Оператор: Иванов И.И.\rСмена №1"), 1);
    ASSERT_TRUE(PopupWindow());
    EXPECT_EQ(PopupWindow()->Label->text(), "НОВАЯ СМЕНА");
    EXPECT_TRUE(f->Memo->toPlainText().contains("Смена №1"));
    EXPECT_TRUE(f->CaptionPanel->text().contains("Оператор - Иванов И.И."));

    // Ctrl+Q while a group is busy: refused, the window stays.
    group->Idle = false;
    responder->answer("Нельзя закрывать окно управления", MsgButton::Ok);
    f->Action("ExitAct")->trigger();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(EventCount(90, "Нельзя закрывать окно управления"), 1);

    group->Idle = true;
    f->Action("ExitAct")->trigger();
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(group->calls.contains("Stop"));
    EXPECT_EQ(EventCount(27, "Оператор: Иванов И.И."), 1);
    const QString memo = QString::fromUtf8(dir->readFile("OperatorMemo.txt"));
    EXPECT_TRUE(memo.contains("Смена №1"));
    f.reset();
    EXPECT_EQ(group->calls.last(), "Done");
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysSessions" WHERE "EndDateTime" IS NULL)").toInt(), 1);

    // Entering again continues the shift with the protocol as it was left.
    ClosePopupMessage();
    auto again = Enter();
    ASSERT_TRUE(again->Running());
    EXPECT_TRUE(again->Memo->toPlainText().startsWith(memo.left(40)));
    EXPECT_EQ(EventCount(25, "Смена №1"), 1);
    EXPECT_EQ(Count("sysSessions"), 1);
}

TEST_F(MainWindow, ProtocolFileInWindows1251IsRead)
{
    UseGroup();
    auto session = UseSession();
    session->OpenResult = 2;
    dir->writeFile("OperatorMemo.txt", ToWin1251(QStringLiteral("Старый протокол")));
    auto f = Enter();
    EXPECT_TRUE(f->Memo->toPlainText().startsWith("Старый протокол"));
}

TEST_F(MainWindow, NoWindowWithoutAShift)
{
    Manager->Overrides[SessionsPluginID] = nullptr;
    responder->answer("Модуль смен не найден.", MsgButton::Ok);
    EXPECT_FALSE(Enter()->Running());
    EXPECT_EQ(EventCount(90, "Модуль смен не найден."), 1);

    auto session = UseSession();
    session->OpenResult = 0;
    auto group = UseGroup();
    EXPECT_FALSE(Enter()->Running());
    EXPECT_FALSE(group->calls.contains("Run"));
}

TEST_F(MainWindow, DeviceShiftQuestions)
{
    struct Case {
        const char* name;
        bool newShift;
        QList<int> answers;
        QList<MsgButton> replies;   // to the questions, in turn
        QStringList calls;
    };
    const QList<Case> cases = {
        {"opened", true, {0}, {}, {"Open 1 Иванов И.И. 11"}},
        {"-4 then close confirmed", true, {-4, 0}, {MsgButton::Ok}, {"Open 1 Иванов И.И. 11", "Close", "Open 1 Иванов И.И. 11"}},
        {"-4 then refused", true, {-4}, {MsgButton::Cancel}, {"Open 1 Иванов И.И. 11"}},
        {"another error, retry, then cancel", true, {-1, -2}, {MsgButton::Retry, MsgButton::Cancel},
         {"Open 1 Иванов И.И. 11", "Open 1 Иванов И.И. 11"}},
        {"restore failing once", false, {-1}, {MsgButton::Retry}, {"Restore 1", "Restore 1"}},
    };
    UseGroup();
    auto session = UseSession();
    CurrentSessionNum = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = Enter();
        TestDevice dev;
        (c.newShift ? dev.openAnswers : dev.restoreAnswers) = c.answers;
        DeskServices.DeviceShifts = [&] { return QList<TDeviceShift>{dev.Shift("ККМ-1")}; };
        const QStringList texts = {"При открытии новой смены обнаружена\rуже открытая смена или другое\rнеподходящее состояние устройства\rККМ-1\rПопытаться",
                                   "Невозможно открыть смену на устройстве:\rККМ-1\rОшибка при открытии смены.",
                                   "Невозможно продолжить смену на устройстве:\rККМ-1\rОшибка при продолжении смены."};
        ClearShownMessages();
        for (MsgButton b : c.replies) responder->answer(QString(), b);
        f->InitiateDevice(c.newShift);
        EXPECT_EQ(dev.calls, c.calls);
        EXPECT_EQ(responder->pendingAnswers(), 0);
        for (const MessageRequest& r : responder->shown()) {
            bool known = false;
            for (const QString& t : texts) known = known || r.text.startsWith(t.left(30));
            EXPECT_TRUE(known) << r.text.toStdString();
        }
        DeskServices.DeviceShifts = [] { return QList<TDeviceShift>(); };
        f.reset();
        ClosePopupMessage();
    }
}

TEST_F(MainWindow, ShiftCloseWithF10)
{
    auto group = UseGroup();
    auto session = UseSession();
    session->CloseResult = false;
    auto f = Enter();
    group->calls.clear();

    responder->answer("Вы хотите закрыть смену?", MsgButton::Cancel);
    f->Action("SessionCloseAct")->trigger();
    EXPECT_TRUE(group->calls.isEmpty());

    group->RemoteIdle = false;
    responder->answer("Вы хотите закрыть смену?", MsgButton::Ok).answer("Нельзя закрывать смену", MsgButton::Ok);
    f->Action("SessionCloseAct")->trigger();
    EXPECT_FALSE(session->calls.contains("Close"));

    // Refused by the shifts plug-in: every group's orders are released and the window stays.
    group->RemoteIdle = true;
    responder->answer("Вы хотите закрыть смену?", MsgButton::Ok);
    f->Action("SessionCloseAct")->trigger();
    EXPECT_EQ(group->calls, QStringList({"Blockade", "UpdateParam", "Unblockade"}));
    EXPECT_TRUE(f->isVisible());

    session->CloseResult = true;
    group->calls.clear();
    responder->answer("Вы хотите закрыть смену?", MsgButton::Ok);
    f->Action("SessionCloseAct")->trigger();
    EXPECT_EQ(group->calls, QStringList({"Blockade", "UpdateParam", "Stop"}));
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(EventCount(27), 1);
}

TEST_F(MainWindow, CurrentReportAndTheBusyFlag)
{
    auto group = UseGroup();
    auto session = UseSession();
    auto f = Enter();
    group->calls.clear();
    // A key nobody uses leaves the flag clear, so F9 still works.
    EXPECT_FALSE(f->FormShortCut(Qt::Key_F9, Qt::NoModifier));
    EXPECT_FALSE(f->Busy);
    f->Action("CurrentReportShowAct")->trigger();
    EXPECT_EQ(group->calls, QStringList({"Blockade", "UpdateParam", "Unblockade"}));
    EXPECT_TRUE(session->calls.contains("PreliminaryReport"));

    // While a guarded action runs another does nothing; the quick sale still opens.
    f->Busy = true;
    session->calls.clear();
    f->Action("CurrentReportShowAct")->trigger();
    f->Action("InBillListAct")->trigger();
    EXPECT_TRUE(session->calls.isEmpty());
    EXPECT_EQ(EventCount(91, "Модуль приходных накладных не найден"), 0);
    // (the operator here has no right to it: the quick sale itself says so)
    responder->answer("Быстрая продажа.", MsgButton::Ok);
    f->Action("FastTradeAct")->trigger();
    EXPECT_EQ(EventCount(97, "Быстрая продажа."), 1);
    // The quick sale's own application event asks the same.
    responder->answer("Быстрая продажа.", MsgButton::Ok);
    TFastTradeEvent quickSale;
    QCoreApplication::sendEvent(&*f, &quickSale);
    EXPECT_EQ(EventCount(97, "Быстрая продажа."), 2);
    // The fuel receipt only clears a flag it finds set.
    f->Action("GetFuelAct")->trigger();
    EXPECT_FALSE(f->Busy);

    group->RemoteIdle = false;
    responder->answer("Невозможно сформировать данные", MsgButton::Ok);
    f->Action("CurrentReportShowAct")->trigger();
    EXPECT_FALSE(session->calls.contains("PreliminaryReport"));
    EXPECT_FALSE(f->Busy);
}

TEST_F(MainWindow, ActionsWithoutTheirModule)
{
    UseGroup();
    auto f = Enter();
    const QList<QPair<const char*, const char*>> cases = {
        // the document kinds are there; the demo operator has no right on them
        {"InBillListAct", "Нет прав на выполнение операции.\rОбратитесь к Администратору.\rПриходные накладные."},
        {"OutBillListAct", "Расходные накладные."},
        {"InActListAct", "Акты оприходования товаров."},
        {"OutActListAct", "Акты списания товаров."},
        {"MoveItemAct", "Накладные на перемещение товаров."},
        {"DebtRestAct", "Ввод остатков взаиморасчетов."},
        {"ItemRestAct", "Ввод остатков товаров."},
        {"ImportDocAct", "Импорт документов"},   // the import is there, the right is not
        {"EventRegisterAct", "Нет прав на выполнение операции"},   // the journal is there, the right is not
        {"GetFuelAct", "Нет прав на выполнение операции"},
        {"FreeTerminalRegAct", "Нет прав на выполнение операции"},
        {"RegistCashsAct", "Нет прав на выполнение операции"},
        {"FreeCheckAct", "Нет прав на выполнение операции"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        responder->answer(QString::fromUtf8(c.second), MsgButton::Ok);
        f->Action(QLatin1String(c.first))->trigger();
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_FALSE(f->Busy);
    }
    // The modules that are there: each action opens its own window.
    for (const char* act : {"ExportAct", "Expor1CAct", "PartnerPeriodAct", "AgentPeriodAct", "DebtsReportAct", "RestsReportAct",
                            "PartnerAgentPeriodAct", "ItemMovementReportAct"}) {
        SCOPED_TRACE(act);
        QString opened;
        responder->modal([&](QWidget* w) {
            opened = QString::fromLatin1(w->metaObject()->className());
            return 0;
        });
        f->Action(QLatin1String(act))->trigger();
        EXPECT_FALSE(opened.isEmpty());
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_FALSE(f->Busy);
    }
    EXPECT_EQ(EventCount(97, "Получение нефтепродукта сливом"), 1);
    Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 1 WHERE "UserID" = 1
            AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = '{185B69E6-2216-4F20-83A3-BF302D96B544}'))");
    // with the right the fuel receipt opens over the strip's tanks
    QString receipt;
    responder->modal([&](QWidget* w) {
        receipt = QString::fromLatin1(w->metaObject()->className());
        return 0;
    });
    f->Action("GetFuelAct")->trigger();
    EXPECT_EQ(receipt, QStringLiteral("TGetFuelForm"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The cash desk's windows, each behind its own right.
    for (const auto& [act, guid, window] : {std::tuple{"RegistCashsAct", "{FC57C5ED-D548-4BDA-AEA9-22836C3C4627}", "TRegistrCashsForm"},
                                            std::tuple{"FreeCheckAct", "{30465F9E-D978-4CC5-A4BF-81960AC1B357}", "TFreeCheckForm"},
                                            std::tuple{"FreeTerminalRegAct", "{E52D770A-E308-45E6-9C87-F0FBBC687CDE}", "TFreeTerminalRegForm"}}) {
        SCOPED_TRACE(act);
        Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 1 WHERE "UserID" = 1
                AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = :p))", {{"p", QString::fromLatin1(guid)}});
        QString opened;
        responder->modal([&](QWidget* w) {
            opened = QString::fromLatin1(w->metaObject()->className());
            return 0;
        });
        f->Action(QLatin1String(act))->trigger();
        EXPECT_EQ(opened, QLatin1String(window));
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }

    // A plug-in that hands out no window: nothing opens and nothing is stored.
    class NoWindow : public IForm {
    public:
        TPluginInfo GetInfo() override { return {}; }
        std::shared_ptr<IPluginManager> GetManager() override { return nullptr; }
        bool GetFreeOnRelease() override { return true; }
        QWidget* Form() override { return nullptr; }
    };
    Manager->Overrides["{40AE33B0-3BBD-4041-A11A-6C6779058C96}"] = [] { return std::make_shared<NoWindow>(); };
    const int before = EventCount(91);
    f->Action("InBillListAct")->trigger();
    EXPECT_EQ(EventCount(91), before);
    // The key help opens modally and names every key of the main window's commands, and the
    // keys of a report's preview.
    bool helped = false;
    responder->modal([&](QWidget* w) {
        helped = qobject_cast<THelpMainForm*>(w) != nullptr;
        QString said;
        for (const QLabel* l : w->findChildren<QLabel*>()) said += l->text() + QLatin1Char('\n');
        for (const QAction* a : f->findChildren<QAction*>())
            for (const QKeySequence& k : a->shortcuts())
                // the menus by Alt and their first letter are named once for all
                if (!k.toString().startsWith(QLatin1String("Alt+")))
                    EXPECT_TRUE(said.contains(k.toString())) << k.toString().toStdString() << " " << a->objectName().toStdString();
        // The demo emulators' hot keys: the scanner's and the card reader's.
        for (const char* key : {"Ctrl+B", "Ctrl+P"}) EXPECT_TRUE(said.contains(QLatin1String(key))) << key;
        // The preview's keys, by its own commands, and the first and last page it takes itself.
        const auto* previewKeys = w->findChild<QLabel*>(QStringLiteral("PreviewLabel"));
        EXPECT_TRUE(previewKeys);
        if (!previewKeys) return 0;
        lovir::report::ReportPreview preview;
        QStringList keys = {QStringLiteral("Home"), QStringLiteral("End")};
        for (const QAction* a : preview.findChildren<QAction*>())
            for (const QKeySequence& k : a->shortcuts()) keys << k.toString();
        for (const QShortcut* k : preview.findChildren<QShortcut*>()) keys << k->key().toString();
        // as the keys' own labels read
        keys.replaceInStrings(QStringLiteral("PgUp"), QStringLiteral("PageUp")).replaceInStrings(QStringLiteral("PgDown"), QStringLiteral("PageDown"));
        EXPECT_GT(keys.size(), 8);
        // each key as a whole: "End" is not read in "Ctrl+End", nor "Ctrl+E" in it
        for (const QString& key : keys)
            EXPECT_TRUE(previewKeys->text().contains(QRegularExpression(QStringLiteral("(?<![A-Za-z+])") + QRegularExpression::escape(key)
                                                                         + QStringLiteral("(?![A-Za-z])"))))
                << key.toStdString();
        return 0;
    });
    f->Action("MainHelpAct")->trigger();
    EXPECT_TRUE(helped);
}

TEST_F(MainWindow, ToolBarMenus)
{
    UseGroup();
    auto f = Enter();
    QStringList shown;
    for (QToolButton* b : f->ToolButtons)
        if (b->isVisible()) shown << b->text();
    EXPECT_EQ(shown, QStringList({"Управление", "Касса", "Магазин", "Отчеты", "Помощь"}));
    EXPECT_EQ(MenuCaptions(*f, "Управление"),
              QStringList({"Выход", "-", "Закрытие смены и выход", "Емкости", "Очистка окна протокола", "Прием нефтепродукта",
                           "Блокировка рукавов", "Включить подсветку", "Отключить подсветку"}));
    EXPECT_EQ(MenuCaptions(*f, "Отчеты").value(0), "Журнал заказов ТРК");
    EXPECT_TRUE(f->Action("Delimiter1Act")->text().isEmpty()) << "a separator with a text is drawn as a titled section";
    EXPECT_TRUE(f->Action("ExitAct")->isEnabled());
    EXPECT_TRUE(f->BackLightButton->isVisible());
    EXPECT_EQ(f->BackLightMenu->actions().size(), 2);
    // A group's action answers its shortcut once placed.
    EXPECT_TRUE(f->actions().contains(f->Action("OrderRegisterAct")));

    // A menu that does not fit below its button opens upward from it.
    const QRect screen(0, 0, 1024, 768);
    EXPECT_EQ(TMainForm::MenuPosition(QRect(10, 740, 80, 24), 200, screen), QPoint(10, 540));
    EXPECT_EQ(TMainForm::MenuPosition(QRect(10, 100, 80, 24), 200, screen), QPoint(10, 100));
}

TEST_F(MainWindow, GroupThatFailsItsInitIsDropped)
{
    auto group = UseGroup(2);
    group->InitResult = false;
    auto f = Enter();
    EXPECT_TRUE(f->Groups.isEmpty());
    EXPECT_EQ(f->Action("LockHosesAct"), nullptr);
    for (int i = 0; i < f->InfoPanel->Count(); ++i) EXPECT_FALSE(f->InfoPanel->Panel(i));
}

TEST_F(MainWindow, KeysReachTheCurrentPanel)
{
    auto group = UseGroup();
    auto f = Enter();
    auto panel = group->Panels[0];
    panel->UsedKeys = {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Tab, Qt::Key_1};
    QWidget* focus = new QLineEdit(f->CentralPanel);
    focus->show();
    focus->setFocus();
    panel->Keys.clear();
    for (int k : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape, Qt::Key_1, Qt::Key_Tab}) QTest::keyClick(focus, Qt::Key(k));
    QList<int> seen;
    for (const auto& k : panel->Keys) seen << k.key;
    EXPECT_EQ(seen, QList<int>({Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape, Qt::Key_1, Qt::Key_Tab}));
    EXPECT_TRUE(qobject_cast<QLineEdit*>(focus)->text().isEmpty()) << "used keys never reach the focused widget";
    // A key that neither the panel nor a plain child uses goes up to the child's parents as one
    // event; the panel sees it once.
    panel->Keys.clear();
    auto* plain = new QWidget(f->CentralPanel);
    plain->setFocusPolicy(Qt::StrongFocus);
    plain->show();
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_7);
    ASSERT_EQ(panel->Keys.size(), 1u);
    EXPECT_EQ(panel->Keys[0].key, Qt::Key_7);
    focus->setFocus();
    // Tab, even when the panel leaves it, never moves the focus.
    panel->UsedKeys.clear();
    QTest::keyClick(focus, Qt::Key_Tab);
    EXPECT_TRUE(focus->hasFocus() || !QApplication::focusWidget());

    // The keypad's decimal key, keypad digits and the key left of "1".
    panel->Keys.clear();
    QTest::keyClick(focus, Qt::Key_Comma, Qt::KeypadModifier);
    QTest::keyClick(focus, Qt::Key_Delete, Qt::KeypadModifier);
    QTest::keyClick(focus, Qt::Key_5, Qt::KeypadModifier);
    QKeyEvent io(QEvent::KeyPress, 0x0451, Qt::NoModifier, 49, 0, 0, QStringLiteral("ё"));
    QApplication::sendEvent(focus, &io);
    ASSERT_EQ(panel->Keys.size(), 4u);
    EXPECT_EQ(panel->Keys[0].key, Qt::Key_Period);
    EXPECT_EQ(panel->Keys[0].mods, Qt::KeypadModifier);
    EXPECT_EQ(panel->Keys[1].key, Qt::Key_Period);
    EXPECT_EQ(panel->Keys[2].key, Qt::Key_5);
    EXPECT_EQ(panel->Keys[2].mods, Qt::KeypadModifier);
    EXPECT_EQ(panel->Keys[3].key, Qt::Key_QuoteLeft);

    // Ctrl+arrows scroll the tank strip and stay away from the panel.
    panel->Keys.clear();
    EXPECT_TRUE(f->FormShortCut(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_TRUE(f->FormShortCut(Qt::Key_Left, Qt::ControlModifier));
    EXPECT_TRUE(panel->Keys.empty());

    // Alt+F4 and the window manager's close are refused; while busy the keys are left alone.
    EXPECT_TRUE(f->FormShortCut(Qt::Key_F4, Qt::AltModifier));
    f->close();
    EXPECT_TRUE(f->isVisible());
    f->Busy = true;
    panel->Keys.clear();
    EXPECT_FALSE(f->FormShortCut(Qt::Key_1, Qt::NoModifier));
    EXPECT_TRUE(panel->Keys.empty());
    f->Busy = false;
}

TEST_F(MainWindow, ProtocolWindow)
{
    UseGroup();
    auto f = Enter();
    f->Memo->clear();
    f->LoggingEvent(94, "не показано");
    EXPECT_TRUE(f->Memo->toPlainText().isEmpty());
    Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(14, 5, 9)));
    f->LoggingEvent(25, "первая\rвторая");
    EXPECT_EQ(f->Memo->toPlainText(), QString("   Время: 14:05:09\n%1\nпервая\nвторая\n%2")
                                          .arg(Scalar(R"(SELECT "EventCategoryName" FROM "sysEventCategores" WHERE "EventCategoryID" = 25)").toString(),
                                               QString(48, '-')));

    // Past 60000 characters the text keeps what follows its 20000th character, from a full line.
    QString big;
    for (int i = 0; big.size() <= 60001; ++i) big += QStringLiteral("строка %1 ").arg(i, 5, 10, QChar('0')).repeated(3) + '\n';
    f->Memo->setPlainText(big);
    f->LoggingEvent(24, "после");
    const QString text = f->Memo->toPlainText();
    const QString kept = big.mid(19999);
    EXPECT_TRUE(text.startsWith(kept.mid(kept.indexOf('\n') + 1, 30)));
    EXPECT_TRUE(text.endsWith(QString(48, '-')));
    EXPECT_LT(text.size(), 45000);

    f->Action("ClearMemoAct")->trigger();
    EXPECT_TRUE(f->Memo->toPlainText().isEmpty());
    EXPECT_TRUE(dir->readFile("OperatorMemo.txt").isEmpty());
}

TEST_F(MainWindow, CaptionLine)
{
    UseGroup();
    auto f = Enter();
    Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59)));
    const QString text = f->CaptionText();
    EXPECT_TRUE(text.contains(QStringLiteral("Сегодня: 14.12.2026  (Понедельник)") + QString(38, ' ') + "  Оператор - Иванов И.И."))
        << text.toStdString();
    f->TestAnnouncement(7, "mod.so");
    EXPECT_TRUE(f->CaptionText().contains(QStringLiteral("  Тестовая версия: %1  Оператор").arg("7#mod.so", 17)));
    f->TankStrip()->SetMonitorWidth(800);
    EXPECT_TRUE(f->CaptionText().contains(")    Сегодня: 14.12.2026  (Понедельник)    Оператор - Иванов И.И."));

    // The clock's alarm at midnight refreshes the caption with the new date.
    f->InfoPanel->ClockTick();
    Clock::advance(2000);
    f->InfoPanel->ClockTick();
    EXPECT_TRUE(f->CaptionPanel->text().contains("15.12.2026  (Вторник)")) << f->CaptionPanel->text().toStdString();
}

TEST_F(MainWindow, InformationPanel)
{
    auto group = UseGroup(3);
    auto f = Enter();
    TInfoPanel& p = *f->InfoPanel;
    p.Bar()->resize(1024, 34);
    p.ButtonArea()->resize(400, 34);
    p.ArrangeButtons();
    EXPECT_TRUE(p.Button(0)->isVisibleTo(p.Bar()));
    EXPECT_EQ(p.Button(0)->width(), 132);
    EXPECT_EQ(p.Button(2)->width(), 396 - 2 * 132);

    // PageDown from the third wraps to the first; PageUp from the first to the third.
    p.Select(2);
    int key = Qt::Key_PageDown;
    p.KeyDown(key, Qt::NoModifier);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(p.Current(), 0);
    EXPECT_EQ(group->Panels[0]->Parents.back(), f->CentralPanel);
    EXPECT_EQ(group->Panels[2]->Parents.back(), nullptr);
    key = Qt::Key_PageUp;
    p.KeyDown(key, Qt::NoModifier);
    EXPECT_EQ(p.Current(), 2);

    // Only the current panel's report is shown; a long kind text is left-aligned.
    group->Panels[0]->Info(0, {"1", "чужое", "1", "л", "1"});
    EXPECT_TRUE(p.KindBox()->text().isEmpty());
    group->Panels[2]->Info(2, {"3", QString(25, 'a'), "10,00", "л", "20"});
    EXPECT_EQ(p.NumberBox()->text(), "3");
    EXPECT_TRUE(p.KindBox()->alignment() & Qt::AlignHCenter);
    group->Panels[2]->Info(2, {"3", QString(26, 'a'), "10,00", "л", "20"});
    EXPECT_TRUE(p.KindBox()->alignment() & Qt::AlignLeft);

    // A removed panel leaves its index empty; the other two share the width.
    p.Remove(group->Panels[1]);
    EXPECT_EQ(p.Button(0)->width(), 198);
    EXPECT_EQ(p.Button(2)->width(), 198);
    p.Select(0);
    key = Qt::Key_PageDown;
    p.KeyDown(key, Qt::NoModifier);
    EXPECT_EQ(p.Current(), 2);
}

TEST_F(MainWindow, SinglePanelShowsNoButton)
{
    UseGroup(1);
    auto f = Enter();
    TInfoPanel& p = *f->InfoPanel;
    EXPECT_FALSE(p.Button(0)->isVisibleTo(p.Bar()));
    int key = Qt::Key_PageDown;
    p.KeyDown(key, Qt::NoModifier);
    EXPECT_EQ(p.Current(), 0);
}

} // namespace
