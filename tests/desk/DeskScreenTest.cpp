// The working day's entry on a real display: a fresh program folder with the demo database,
// "Настройки" with the administrator's login and the settings tree walked by keyboard, then
// "Управление", the login dialog, a wrong and then the right password, the new shift on the
// emulated registrar and the main window with the tank strip, the caption line and the
// information panel; then leaving with Ctrl+Q, entering again and an automatic login of
// another operator refused. Before leaving, a fuel order from the keyboard alone: dispenser 1,
// Enter, the litres, Enter, the payment screen, the start and the pouring on the emulated
// controller. A picture of the screen is kept at each step.
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/MainFrm.h"
#include "core/PasswordFrm.h"
#include "core/SettingFrm.h"
#include "core/StartFrm.h"
#include "core/TInfoPanelClass.h"
#include "core/UniversalFrm.h"
#include "devices/VirtualTRK/VirtualTRKPumpUnit.h"
#include "forecourt/Hose.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpsFr.h"
#include "payments/SelectPMFrm.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "ui_PasswordFrm.h"
#include "ui_StartFrm.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace lovir;

namespace {

const char* kShots = "LOVIR_DESK_SHOTS";

void Shot(const QString& name) { test::ShotScreen(qEnvironmentVariable(kShots), name); }

QVariant Scalar(const QString& sql, const QVariantMap& params = {}) { return Query::scalarOnce(CommonDM->Database, sql, params); }

// A key typed where the operator's focus is; the main window sees it first.
void Type(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { test::TypeKey(fallback, key, mods); }
using test::TypeDigits;
using test::PumpPanel;

// Dispenser 1 from the keyboard: its number, Enter, 20 litres, Enter (the payment screen, plain
// sale accepted), the start, the pouring on the emulator's timer; then the order's row, the
// hose's totalizer and the dispenser idle again.
void KeyboardOrder(TMainForm* m, int& payScreens)
{
    TPumpsFrame* panel = PumpPanel(m);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->Pumps().size(), 4u);
    m->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m));
    Type(m, Qt::Key_Down);
    Type(m, Qt::Key_1);
    ASSERT_TRUE(panel->CurrentPump());
    TPump* p = panel->CurrentPump();
    EXPECT_EQ(p->Num(), 1);
    Type(m, Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psEntering);
    const int hoseID = p->Hose(p->CursorIndex())->HoseID;
    const auto adder = [&] {
        return CurrencyFromVariant(Scalar(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = :h)", {{"h", hoseID}}));
    };
    const Currency before = adder();
    for (Qt::Key k : {Qt::Key_2, Qt::Key_0}) Type(m, k);
    EXPECT_EQ(p->OrderEdit()->text(), "20");
    Shot("07_order_entered");
    const int screens = payScreens;
    Type(m, Qt::Key_Return);
    EXPECT_EQ(payScreens, screens + 1) << "the payment screen";
    ASSERT_EQ(p->State(), TPump::psActive);
    const int id = p->OrderID();
    ASSERT_GT(id, 0);
    Shot("09_order_paid");

    auto* e = dynamic_cast<TVirtualTRKPump*>(p->Driver().get());
    ASSERT_TRUE(e);
    // The emulated dispenser has no nozzle to lift: Space, the operator's start, begins the pouring.
    Type(m, Qt::Key_Space);
    ASSERT_TRUE(e->State() == 3 || e->State() == 4) << "pouring, state " << e->State();
    for (int i = 0; i < 3; ++i) FireTimer(e->Timer());
    Shot("10_pouring");
    for (int n = 0; (e->State() == 3 || e->State() == 4) && n < 10000 && FireTimer(e->Timer()); ++n) {}
    QCoreApplication::processEvents();
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(CurrencyFromVariant(Scalar(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)", {{"id", id}})),
              Currency::fromInt(20));
    EXPECT_EQ(Scalar(R"(SELECT "HoseID" FROM "flOrders" WHERE "OrderID" = :id)", {{"id", id}}).toInt(), hoseID);
    EXPECT_EQ(adder() - before, Currency::fromInt(20));
    Shot("11_order_done");
}

} // namespace

TEST(DeskScreen, LoginToMainWindowUnderXvfb)
{
    if (test::WholeProgram::inside(kShots)) {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Ловир-АЗС Demo"));
        test::WholeProgram wp(kShots);
        ASSERT_TRUE(wp.ready());
        test::TempProgramDir& dir = wp.dir();
        TStartForm& start = wp.start();
        QStringList& boxes = wp.boxes;
        QStringList& modals = wp.modals;
        auto& drivers = wp.drivers;
        Shot("01_start");
        {
            int loginStep = 0;
            bool settingsWalk = false;
            bool cancelLogin = false;
            QList<int> listed;
            drivers["TPasswordForm"] = [&](QWidget* w) {
                auto* f = static_cast<TPasswordForm*>(w);
                listed.clear();
                for (const auto& u : f->Listed()) listed << u.UserID;
                EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
                if (cancelLogin) {
                    QTest::keyClick(f->ui()->Password_Edit, Qt::Key_Escape);
                    return f->result();
                }
                if (settingsWalk) {
                    EXPECT_TRUE(f->SelectLogin("Администратор"));
                    Shot("01a_settings_login");
                    TypeDigits(f->ui()->Password_Edit, "1");
                    QTest::keyClick(f->ui()->Password_Edit, Qt::Key_Return);
                    return f->result();
                }
                if (loginStep++ == 0) {
                    Shot("02_login");
                    EXPECT_TRUE(f->SelectLogin("Иванов И.И."));
                    TypeDigits(f->ui()->Password_Edit, "12");
                    QTest::keyClick(f->ui()->Password_Edit, Qt::Key_Return);
                    EXPECT_TRUE(f->isVisible());
                    EXPECT_TRUE(f->ui()->PasswordFault_Label->isVisible());
                    Shot("03_wrong_password");
                    f->ui()->Password_Edit->clear();
                }
                TypeDigits(f->ui()->Password_Edit, "11");
                QTest::keyClick(f->ui()->Password_Edit, Qt::Key_Return);
                return f->result();
            };
            int documents = 0;
            drivers["TCurentCheckFrm"] = [&](QWidget* w) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
                if (documents++ == 0) {
                    EXPECT_TRUE(PopupWindow() && PopupWindow()->isVisible() && PopupWindow()->Label->text() == "НОВАЯ СМЕНА");
                    // Without a window manager the later window is stacked on top: bring the popup up for the picture.
                    if (PopupWindow()) PopupWindow()->raise();
                    Shot("04_registrar_shift_open");
                }
                return 0;
            };
            // The payment screen: the plain sale (F1, the first kind) accepted as it stands; the
            // change window after the delivery closed by a click elsewhere.
            int payScreens = 0;
            drivers["TfMain"] = [&](QWidget* w) {
                auto* f = static_cast<TfMain*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
                if (f->windowTitle() == "Калькуляция сдачи") {
                    Shot("11_change");
                    QWidget elsewhere;
                    elsewhere.resize(40, 40);
                    elsewhere.show();
                    QTest::mouseClick(&elsewhere, Qt::LeftButton);
                    return f->result();
                }
                ++payScreens;
                auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
                EXPECT_TRUE(list);
                if (!list) return 0;
                QTest::keyClick(list, Qt::Key_F1);
                EXPECT_EQ(list->currentItem() ? list->currentItem()->text() : QString(), "Наличные");
                Shot("08_payment_screen");
                f->PressButton("sbEnter");
                return f->result();
            };
            int entries = 0;
            drivers["TMainForm"] = [&](QWidget* w) {
                auto* m = static_cast<TMainForm*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(m));
                Shot(entries++ == 0 ? "05_main_window" : "06_main_window_continued");
                EXPECT_TRUE(m->TankStrip() && m->TankStrip()->StripPanel()->isVisible());
                EXPECT_TRUE(m->CaptionPanel->isVisible());
                EXPECT_TRUE(m->CaptionPanel->text().contains("Оператор - Иванов И.И.")) << m->CaptionPanel->text().toStdString();
                EXPECT_TRUE(m->InfoPanel->Bar()->isVisible());
                EXPECT_TRUE(m->ToolBar->isVisible());
                EXPECT_TRUE(m->Memo->toPlainText().contains("Смена №2"));   // the demo's past shift is №1
                if (entries == 1) KeyboardOrder(m, payScreens);
                m->Action("ExitAct")->trigger();
                EXPECT_FALSE(m->isVisible());
                return 0;
            };

            // "Настройки": the administrator's login, then the settings tree walked by keyboard.
            QStringList pages;
            drivers["TSettingForm"] = [&](QWidget* w) {
                auto* f = static_cast<TSettingForm*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
                EXPECT_GT(f->TreeView->topLevelItemCount(), 0);
                Shot("01b_settings");
                f->TreeView->setFocus();
                for (int i = 0; i < 3; ++i) {
                    QTest::keyClick(f->TreeView, Qt::Key_Down);
                    if (f->TreeView->currentItem()) pages << f->TreeView->currentItem()->text(0);
                }
                Shot("01c_settings_page");
                QTest::keyClick(f, Qt::Key_Escape);
                return f->result();
            };
            settingsWalk = true;
            ASSERT_TRUE(start.ui()->Setting->isVisible());
            QTest::mouseClick(start.ui()->Setting, Qt::LeftButton);
            settingsWalk = false;
            EXPECT_TRUE(listed.contains(0)) << "the administrator is offered for the settings";
            EXPECT_EQ(modals.count("TSettingForm"), 1);
            EXPECT_EQ(pages.size(), 3) << pages.join('|').toStdString();
            EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysSessions" WHERE "EndDateTime" IS NULL)").toInt(), 0)
                << "the settings open no shift";
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
            // A login given up with Esc leads back to the start form, no settings window.
            cancelLogin = true;
            QTest::mouseClick(start.ui()->Setting, Qt::LeftButton);
            cancelLogin = false;
            EXPECT_EQ(modals.count("TSettingForm"), 1);
            EXPECT_TRUE(start.isVisible());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));

            QTest::mouseClick(start.ui()->Control, Qt::LeftButton);
            EXPECT_FALSE(listed.contains(0)) << "no administrator while no shift is open";
            EXPECT_EQ(modals.count("TMainForm"), 1);
            EXPECT_GE(documents, 1);
            EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysSessions" WHERE "EndDateTime" IS NULL)").toInt(), 1);
            const QString bench = IniFile("ini\\LocalSetting.ini").readString("Common", "Workbench");
            EXPECT_FALSE(bench.isEmpty());
            const int benchID = Query::scalarOnce(CommonDM->Database, R"(SELECT "WorkbenchID" FROM "sysWorkbenchs" WHERE "GUID" = :g)",
                                                  {{"g", bench}}).toInt();
            EXPECT_EQ(Query::scalarOnce(CommonDM->Database,
                                        R"(SELECT COUNT(*) FROM "sysLocalSessions" WHERE "WorkbenchID" = :w AND "EndDateTime" IS NULL)",
                                        {{"w", benchID}}).toInt(), 1);
            EXPECT_TRUE(QFile::exists(ResolvePath("OperatorMemo.txt")));

            // Entering again: only the shift's operator is listed and the shift continues.
            // The start window was hidden while the main window ran; a click sent before the
            // display has mapped it again is lost, which a loaded machine makes likely. The click
            // runs the login and the main window before it returns, so a lost one is seen at once
            // and sent again.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
            for (int attempt = 0; attempt < 5 && modals.count("TMainForm") < 2; ++attempt) {
                if (attempt > 0) QTest::qWait(200);
                QTest::mouseClick(start.ui()->Control, Qt::LeftButton);
            }
            EXPECT_EQ(listed, QList<int>({1}));
            EXPECT_EQ(modals.count("TMainForm"), 2);
            EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysSessions")").toInt(), 2);   // the demo's past shift and this one
            EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysWorkbenchs")").toInt(), 1);

            // Another operator logged in automatically on this workplace is refused: no window.
            Query::executeOnce(CommonDM->Database, R"(UPDATE "sysUsers" SET "ExtCode" = 'PE' WHERE "Login" = 'Петрова А.С.')");
            dir.writeFile("Ini\\autologin.ini", QStringLiteral("[General]\nUserName=Петрова А.С.\nUserExtCode=PE\n").toUtf8());
            start.ArmAutologin();
            boxes.clear();
            start.TimerAutologinTimer();
            EXPECT_EQ(modals.count("TMainForm"), 2);
            EXPECT_TRUE(boxes.join('|').contains("Продолжение смены возможно только оператору - Иванов И.И.")) << boxes.join('|').toStdString();
            start.TimerAutologin->stop();
        }
        return;
    }
    test::WholeProgram::RunUnderXvfb(QStringLiteral("DeskScreen.LoginToMainWindowUnderXvfb"), kShots, QStringLiteral("desk_shots"),
                                     {"01_start", "01a_settings_login", "01b_settings", "01c_settings_page", "02_login", "03_wrong_password",
                                      "04_registrar_shift_open", "05_main_window", "06_main_window_continued", "07_order_entered",
                                      "08_payment_screen", "09_order_paid", "10_pouring", "11_order_done"});
}
