// A working day walked through the real program by keys: every window runs its own loop, the
// program is the one the station starts (RunLovir) over a freshly installed demo station.
// start form → "Управление" → a wrong password, then the right one → main window → Ctrl+Q →
// the start form → "Управление" (the shift's operator, "Смена открыта") → F10 closes the shift
// → the start form → "Настройки" as administrator → the station name changed, the page left
// and shown again, OK → the start form → Esc in a login → the start form → "Выход".
#include "app/LovirMain.h"
#include "core/AZSInfoFr.h"
#include "core/CommonDMUnit.h"
#include "core/MainFrm.h"
#include "core/PasswordFrm.h"
#include "core/SettingFrm.h"
#include "core/StartFrm.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpsFr.h"
#include "payments/Agents/PaysheetPM.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "payments/FastTrade/fSelectTrPM.h"
#include "payments/SelectPMFrm.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "ui_PasswordFrm.h"
#include "ui_StartFrm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QAbstractItemView>
#include <QComboBox>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;
using namespace lovir::test;

namespace {

const char* kShots = "LOVIR_WALK_SHOTS";
const QString kNewName = QStringLiteral("АЗС №8 \"Полевая\"");

struct Walk {
    // The day's routine: the report previews and each document the emulated registrar prints
    // are looked at and closed with Esc.
    explicit Walk(const char* shotsEnv) : shots(qEnvironmentVariable(shotsEnv)) { d.routine(); }
    Drive d;
    QString shots;
    int step = 0;
    void shot(const QString& name) { ShotScreen(shots, QStringLiteral("%1_%2").arg(++step, 2, 10, QLatin1Char('0')).arg(name)); }

    // At the start form: "Управление" by Enter (the focus is there).
    void Control(const QString& why)
    {
        d.when(QStringLiteral("the start form (") + why + QLatin1Char(')'), StartFormReady, [this, why] {
            auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
            EXPECT_TRUE(Activate(start)) << why.toStdString();
            shot(QStringLiteral("start_") + why);
            if (!TabTo(start->ui()->Control)) ADD_FAILURE() << "no focus on \"Управление\"";
            Key(Qt::Key_Return);
        });
    }
    void Setting()
    {
        d.when(QStringLiteral("the start form (settings)"), StartFormReady, [this] {
            auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
            EXPECT_TRUE(Activate(start));
            if (!TabTo(start->ui()->Setting)) ADD_FAILURE() << "no focus on \"Настройки\"";
            Key(Qt::Key_Return);
        });
    }
    // The program as the station starts it, driven by the steps; its exit code.
    int Run()
    {
        int code = -1;
        d.run([&code] { code = RunLovir(); });
        std::cout << "windows: " << d.windows.join(QStringLiteral(" → ")).toStdString()
                  << "\nboxes: " << d.boxes.join(QStringLiteral(" | ")).toStdString() << "\n";
        return code;
    }
    // At the start form: "Выход".
    void Exit()
    {
        d.when(QStringLiteral("the start form (exit)"), StartFormReady, [this] {
            auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
            EXPECT_TRUE(Activate(start));
            shot(QStringLiteral("start_exit"));
            ASSERT_TRUE(TabTo(start->ui()->ColorBtn3));
            Key(Qt::Key_Return);
        });
    }
    // A login: the password typed and Enter; a wrong one keeps the window with its fault shown.
    void Login(const QString& user, const QStringList& passwords, const QString& state = QString())
    {
        d.window(QStringLiteral("TPasswordForm"), [this, user, passwords, state](QWidget* w) {
            auto* f = static_cast<TPasswordForm*>(w);
            EXPECT_EQ(f->ui()->UserName_ComboBox->currentText(), user);
            if (!state.isEmpty()) {
                EXPECT_EQ(f->ui()->SessionStateLbl->text(), state);
            }
            for (int i = 0; i < passwords.size(); ++i) {
                TypeText(passwords[i]);
                if (i + 1 < passwords.size()) {
                    Key(Qt::Key_Return);
                    EXPECT_TRUE(f->isVisible()) << "a wrong password is refused";
                    EXPECT_TRUE(f->ui()->PasswordFault_Label->isVisible());
                    shot(QStringLiteral("login_refused"));
                    for (int n = 0; n < passwords[i].size(); ++n) Key(Qt::Key_Backspace);
                    EXPECT_TRUE(f->ui()->Password_Edit->text().isEmpty());
                }
            }
            shot(QStringLiteral("login_") + user);
            Key(Qt::Key_Return);
        });
    }
};

} // namespace

TEST(WorkdayWalk, ByKeysThroughTheRealWindowsUnderXvfb)
{
    if (!WholeProgram::inside(kShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("WorkdayWalk.ByKeysThroughTheRealWindowsUnderXvfb"), kShots,
                                   QStringLiteral("walk_shots"), {"01_start_first", "04_main_window"}, 240000 * SlowDown(), false);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());
    Walk w(kShots);

    w.Control(QStringLiteral("first"));
    w.Login(QStringLiteral("Иванов И.И."), {QStringLiteral("99"), QStringLiteral("11")}, QStringLiteral("Смена закрыта"));
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget*) {
        w.shot(QStringLiteral("main_window"));
        Key(Qt::Key_Q, Qt::ControlModifier);
    });
    w.Control(QStringLiteral("after_main"));
    w.Login(QStringLiteral("Иванов И.И."), {QStringLiteral("11")}, QStringLiteral("Смена открыта"));
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget*) { Key(Qt::Key_F10); });
    w.d.window(QStringLiteral("TCloseSessionForm"), [&](QWidget*) {
        w.shot(QStringLiteral("close_shift"));
        Key(Qt::Key_Return);
    });
    w.Setting();
    w.Login(QStringLiteral("Администратор"), {QStringLiteral("1")});
    w.d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        ASSERT_TRUE(TabTo(s->TreeView));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Общие реквизиты")));
        auto* page = s->Host->findChild<TAZSInfoFrame*>();
        ASSERT_TRUE(page) << "the station page is shown";
        ASSERT_TRUE(TabTo(page->AZSName_edt));
        Key(Qt::Key_A, Qt::ControlModifier);
        TypeText(kNewName);
        w.shot(QStringLiteral("station_name_typed"));
        ASSERT_TRUE(TabTo(s->TreeView, true));
        Key(Qt::Key_Down);
        EXPECT_NE(s->TreeView->currentItem()->text(0), QStringLiteral("Общие реквизиты"));
        Key(Qt::Key_Up);
        page = s->Host->findChild<TAZSInfoFrame*>();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->AZSName_edt->text(), kNewName) << "the page shows the stored value again";
        w.shot(QStringLiteral("station_page_again"));
        ASSERT_TRUE(TabTo(s->BitBtn1));
        Key(Qt::Key_Return);
    });
    w.Control(QStringLiteral("after_settings"));
    w.d.window(QStringLiteral("TPasswordForm"), [&](QWidget*) { Key(Qt::Key_Escape); });
    w.Exit();
    EXPECT_EQ(w.Run(), 0);

    ::Database db;
    db.open(station.dir().databasePath(), DatabaseUserName(), DatabasePassword());
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = 'AZSName')")).toString(), kNewName);
    EXPECT_GT(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "sysSessions")")).toInt(), 0) << "a shift was opened";
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "sysSessions" WHERE "EndDateTime" IS NULL)")).toInt(), 0)
        << "the shift is closed";
}

// The demo station's own sales by keys: a shop sale paid in cash at full price, and a fuel
// order paid by a debit card that the demo identifier reads.
TEST(WorkdayWalk, TheDemoSellsInCashAndByCardUnderXvfb)
{
    const char* shots = "LOVIR_DEMO_SALES_SHOTS";
    if (!WholeProgram::inside(shots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("WorkdayWalk.TheDemoSellsInCashAndByCardUnderXvfb"), shots,
                                   QStringLiteral("demo_sales_shots"), {"03_shop_payment", "04_card_read", "05_poured"}, 240000 * SlowDown(), false);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());
    Walk w(shots);
    w.Control(QStringLiteral("first"));
    w.Login(QStringLiteral("Иванов И.И."), {QStringLiteral("11")});

    int shopDoc = 0, order = 0;
    bool poured = false;
    QString shopKind;
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget* win) {
        auto* m = static_cast<TMainForm*>(win);
        Key(Qt::Key_F4);   // the quick sale
        // Dispenser 1 by its number, Enter, 20 litres, Enter: the payment screen.
        ASSERT_TRUE(Activate(m));
        TPump* p = OrderByKeys(1, otByVolume, QStringLiteral("20"));
        ASSERT_TRUE(p);
        Key(Qt::Key_Return);
        ASSERT_EQ(p->State(), TPump::psActive) << "the card paid";
        order = p->OrderID();
        PourByKeys(p);
        w.shot(QStringLiteral("poured"));
        poured = true;
    });
    // The quick sale: the first goods by arrows and Enter, Tab, a quantity, Enter pays.
    w.d.window(QStringLiteral("FastTrade::TFastTradeEditForm"), [&](QWidget* win) {
        auto* f = static_cast<FastTrade::TFastTradeEditForm*>(win);
        Key(Qt::Key_Down);
        QTest::qWait(450);
        Key(Qt::Key_Return);
        ASSERT_EQ(f->DM()->DDataSet.recordCount(), 1);
        Key(Qt::Key_Tab);
        TypeText(QStringLiteral("2"));
        Key(Qt::Key_Return);
        QTest::qWait(100);
        shopDoc = f->DM()->HeaderID();
        Key(Qt::Key_Return);   // the payment
        Key(Qt::Key_Escape);
    });
    // Cash is the first kind the shop offers; the money typed, Enter.
    w.d.on<FastTrade::TfTrMain>(QStringLiteral("the shop's payment"), [&](FastTrade::TfTrMain* s) {
        auto* list = qobject_cast<QListWidget*>(s->Widget("LB"));
        ASSERT_TRUE(list);
        shopKind = list->currentItem() ? list->currentItem()->text() : QString();
        auto* money = qobject_cast<QLineEdit*>(s->Widget("editReceived"));
        ASSERT_TRUE(TabTo(money));
        Key(Qt::Key_A, Qt::ControlModifier);
        TypeText(QStringLiteral("5000"));
        w.shot(QStringLiteral("shop_payment"));
        Key(Qt::Key_Return);
    });
    // The card sale: the card shown on the identifier's pop-up (its hot key) while the frame waits.
    w.d.on<TfMain>(QStringLiteral("the fuel payment"), [&](TfMain* f) {
        PayByKeys(f, QStringLiteral("Ведомость/Карты"), 20, [&] {
            Key(Qt::Key_P, Qt::ControlModifier);
            QTest::qWait(800);   // the pop-up came, the card was read
            auto* frame = f->findChild<Agents::TPaysheetFrame*>();
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->AgentID(), 13) << frame->Conclusion().toStdString();
            w.shot(QStringLiteral("card_read"));
        });
    });
    w.d.window(QStringLiteral("TPopUpForm"), [](QWidget* win) { PresentIdentifierByKeys(win, QStringLiteral("Смирнов О., карта")); });
    // The sale's documents closed, the main window is left.
    w.d.when(
        QStringLiteral("the main window after the sale"),
        [&poured] {
            QWidget* modal = QApplication::activeModalWidget();
            return poured && FindWindow(QStringLiteral("TMainForm")) && (!modal || modal->inherits("TMainForm"));
        },
        [] {
            ASSERT_TRUE(Activate(FindWindow(QStringLiteral("TMainForm"))));
            Key(Qt::Key_Q, Qt::ControlModifier);
        });
    w.Exit();
    EXPECT_EQ(w.Run(), 0);

    ::Database db;
    db.open(station.dir().databasePath(), DatabaseUserName(), DatabasePassword());
    const auto money = [&db](const QString& sql, const QVariantMap& params) { return CurrencyFromVariant(Query::scalarOnce(&db, sql, params)); };
    // The shop: cash at the goods' own prices, all of it taken as cash.
    EXPECT_EQ(shopKind, QStringLiteral("Наличные"));
    ASSERT_GT(shopDoc, 0);
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT "PaymentModeID" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)"), {{"d", shopDoc}}).toInt(), 1);
    const Currency shop = money(QStringLiteral(R"(SELECT SUM("Total") FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"), {{"d", shopDoc}});
    EXPECT_GT(shop, Currency());
    EXPECT_EQ(shop, money(QStringLiteral(R"(SELECT SUM(CAST("Quantity" * "Price" AS NUMERIC(18,2))) FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"), {{"d", shopDoc}}))
        << "full price";
    EXPECT_EQ(money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", shopDoc}}), shop);
    // The card: the order is the card's, its limit and its partner's debt moved by it.
    ASSERT_GT(order, 0);
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT "PaymentModeID" FROM "flOrders" WHERE "OrderID" = :o)"), {{"o", order}}).toInt(), 4);
    const Currency fuel = money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :o)"), {{"o", order}});
    EXPECT_GT(fuel, Currency());
    EXPECT_EQ(money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "DocTypeID" = 6 AND "DocID" = :o AND "AgentID" = 13)"), {{"o", order}}), fuel);
    EXPECT_EQ(money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "DocTypeID" = 6 AND "DocID" = :o AND "PartnerID" = 10)"), {{"o", order}}), fuel);
}

// A demo operator in the settings: the desk's and the books' pages are there, the users and
// their rights are not (they are the administrator's).
TEST(WorkdayWalk, TheDemoOperatorManagesNoUsersUnderXvfb)
{
    const char* shots = "LOVIR_OPERATOR_SETTINGS_SHOTS";
    if (!WholeProgram::inside(shots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("WorkdayWalk.TheDemoOperatorManagesNoUsersUnderXvfb"), shots,
                                   QStringLiteral("operator_settings_shots"), {"01_settings_tree"}, 120000 * SlowDown(), false);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());
    Walk w(shots);
    w.Setting();
    w.d.window(QStringLiteral("TPasswordForm"), [&](QWidget* win) {
        auto* f = static_cast<TPasswordForm*>(win);
        QComboBox* names = f->ui()->UserName_ComboBox;
        // Down opens the list of names; its own arrows choose, Enter takes the name.
        ASSERT_TRUE(TabTo(names));
        Key(Qt::Key_Down);
        ASSERT_TRUE(names->view()->isVisible()) << "Down opens the list";
        const int row = names->findText(QStringLiteral("Петрова А.С."));
        ASSERT_GE(row, 0);
        for (int i = 0; i < names->count() && names->view()->currentIndex().row() != row; ++i) QTest::keyClick(names->view(), Qt::Key_Down);
        QTest::keyClick(names->view(), Qt::Key_Return);
        ASSERT_EQ(names->currentText(), QStringLiteral("Петрова А.С."));
        ASSERT_TRUE(TabTo(f->ui()->Password_Edit));
        TypeText(QStringLiteral("22"));
        Key(Qt::Key_Return);
    });
    QStringList pages;
    w.d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        s->TreeView->expandAll();
        for (QTreeWidgetItemIterator it(s->TreeView); *it; ++it) pages << (*it)->text(0);
        w.shot(QStringLiteral("settings_tree"));
        ASSERT_TRUE(TabTo(s->BitBtn1));
        Key(Qt::Key_Return);
    });
    w.Exit();
    EXPECT_EQ(w.Run(), 0);
    EXPECT_TRUE(pages.contains(QStringLiteral("Общие реквизиты"))) << pages.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(pages.contains(QStringLiteral("Пользователи"))) << pages.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(pages.contains(QStringLiteral("Права доступа")));
}
