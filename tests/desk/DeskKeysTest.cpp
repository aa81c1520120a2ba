// The desk's keys through the real program on a display, every key delivered as the display
// delivers it (the focus widget found anew for the press after the shortcut question): hose
// selection by the key left of 1 and by Ctrl with a digit leaves the order empty; the keypad's
// decimal key, with Num Lock on in either layout and off, turns hose selection on once; an
// order paid in cash starts by Space; the cash payout runs on Enter; in the quick sale one
// Ctrl+B shows the scanner's pop-up once; the tool-bar menus open by Alt and their first letter
// in either layout and are walked by keys to the key help.
#include "app/LovirMain.h"
#include "core/MainFrm.h"
#include "core/MainHelpFrm.h"
#include "core/StartFrm.h"
#include "devices/VirtualTRK/VirtualTRKPumpUnit.h"
#include "forecourt/Hose.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpsFr.h"
#include "payments/CashOps/RegistrCashsUnit.h"
#include "payments/FastTrade/FastTradeDMUnit.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "payments/SelectPMFrm.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "ui_StartFrm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

// Named apart: the sources of a test binary are compiled together.
namespace deskkeys {

const char* kShots = "LOVIR_DESK_KEYS_SHOTS";

void Digit(int d, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    DisplayKey(Qt::Key(Qt::Key_0 + d), mods, QString::number(d));
}

// The dispenser number typed last is complete: the next digit starts a new one.
void DigitsDone() { QTest::qWait(600); }

// The menu that a key opened, when it is the one of that tool-bar caption.
QMenu* OpenMenu(TMainForm* m, const QString& caption)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return nullptr;
    for (QToolButton* b : m->ToolButtons)
        if (b->text() == caption && b->property("Menu").value<QObject*>() == menu) return menu;
    return nullptr;
}

struct Desk {
    Drive d;
    QString shots;
    int step = 0;
    void shot(const QString& name) { ShotScreen(shots, QStringLiteral("%1_%2").arg(++step, 2, 10, QLatin1Char('0')).arg(name)); }

    void DispenserKeys(TMainForm* m);
    void OrderStartedBySpace(TMainForm* m);
    void Menus(TMainForm* m);
};

void Desk::DispenserKeys(TMainForm* m)
{
    TPumpsFrame* panel = PumpPanel(m);
    ASSERT_TRUE(panel);
    Digit(1);
    DigitsDone();
    TPump* p = panel->CurrentPump();
    ASSERT_TRUE(p && p->Num() == 1);
    ASSERT_GE(p->HoseCount(), 2) << "the demo's first dispenser has two hoses";
    const int last = p->HoseCount() - 1;
    const int hotKey = p->Hose(last)->HotKey;
    ASSERT_TRUE(hotKey >= 1 && hotKey <= 9);

    // A hose picked by a digit: in hose selection, and by Ctrl with the digit.
    struct Pick {
        const char* name;
        bool selection;
        Qt::KeyboardModifiers mods;
    };
    for (const Pick& c : {Pick{"the key left of 1, then the digit", true, Qt::NoModifier},
                          Pick{"Ctrl and the digit", false, Qt::ControlModifier}}) {
        SCOPED_TRACE(c.name);
        if (c.selection) {
            DisplayKey(Qt::Key_QuoteLeft, Qt::NoModifier, QStringLiteral("`"));
            ASSERT_EQ(p->State(), TPump::psSelectHose);
        }
        Digit(hotKey, c.mods);
        EXPECT_EQ(p->State(), TPump::psEntering);
        EXPECT_EQ(p->CursorIndex(), last);
        EXPECT_EQ(p->OrderEdit()->text(), QString()) << "the digit that picked the hose is no figure of the order";
        shot(c.selection ? QStringLiteral("hose_picked") : QStringLiteral("hose_picked_ctrl"));
        DisplayKey(Qt::Key_Escape);
        EXPECT_EQ(p->State(), TPump::psIdle);
        DigitsDone();
    }

    // The keypad's decimal key: each press turns hose selection on or off exactly once, also
    // when the press goes straight to the focused widget (the separator sent in its place is
    // the same keystroke).
    struct Decimal {
        const char* name;
        Qt::Key key;
        const char* text;
        bool display;
    };
    for (const Decimal& c : {Decimal{"Num Lock on, Latin layout", Qt::Key_Period, ".", true},
                             Decimal{"Num Lock on, Russian layout", Qt::Key_Comma, ",", true},
                             Decimal{"Num Lock off", Qt::Key_Delete, "", true},
                             Decimal{"to the widget, Latin layout", Qt::Key_Period, ".", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(p->State(), TPump::psIdle);
        for (TPump::TState after : {TPump::psSelectHose, TPump::psIdle}) {
            if (c.display) DisplayKey(c.key, Qt::KeypadModifier, QString::fromLatin1(c.text));
            else Key(c.key, Qt::KeypadModifier, m);
            EXPECT_EQ(p->State(), after);
        }
    }
}

// Dispenser 1: Enter, 5,5 litres, Enter, the payment screen in cash, then Space alone starts it.
void Desk::OrderStartedBySpace(TMainForm* m)
{
    TPump* p = PumpPanel(m)->CurrentPump();
    DisplayKey(Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psEntering);
    Digit(5);
    EXPECT_EQ(p->OrderEdit()->text(), QStringLiteral("5"));
    // The keypad's decimal key on a Latin layout types the regional comma.
    DisplayKey(Qt::Key_Period, Qt::KeypadModifier, QStringLiteral("."));
    Digit(5);
    EXPECT_EQ(p->OrderEdit()->text(), QStringLiteral("5,5"));
    DisplayKey(Qt::Key_Return);   // the payment screen's loop runs here
    ASSERT_EQ(p->State(), TPump::psActive);
    auto* e = dynamic_cast<TVirtualTRKPump*>(p->Driver().get());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->State(), 5) << "loaded, ready to start";
    DisplayKey(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    ASSERT_EQ(e->State(), 3) << "Space starts the loaded dose";
    shot(QStringLiteral("pouring"));
    for (int n = 0; e->State() == 3 && n < 10000 && FireTimer(e->Timer()); ++n) {}
    QCoreApplication::processEvents();
    EXPECT_EQ(p->State(), TPump::psIdle);
}

void Desk::Menus(TMainForm* m)
{
    // Alt+У as a Russian layout types it, Alt+E (the same key) as a Latin one: "Управление".
    for (const auto& [key, text] : {std::pair{Qt::Key(0x423), QStringLiteral("у")}, std::pair{Qt::Key_E, QStringLiteral("e")}}) {
        DisplayKey(key, Qt::AltModifier, text);
        QMenu* menu = OpenMenu(m, QStringLiteral("Управление"));
        ASSERT_TRUE(menu) << "Alt+" << text.toStdString();
        EXPECT_TRUE(menu->actions().contains(m->Action("ExitAct")));
        EXPECT_TRUE(menu->activeAction()) << "a command is lit for the arrows";
        shot(QStringLiteral("menu_control"));
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_FALSE(QApplication::activePopupWidget());
        ASSERT_TRUE(Activate(m));
    }
    for (const auto& [key, caption] : {std::pair{Qt::Key_R, QStringLiteral("Касса")}, std::pair{Qt::Key_V, QStringLiteral("Магазин")},
                                       std::pair{Qt::Key_J, QStringLiteral("Отчеты")}}) {
        DisplayKey(key, Qt::AltModifier);
        QMenu* menu = OpenMenu(m, caption);
        EXPECT_TRUE(menu) << caption.toStdString();
        if (menu) QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(Activate(m));
    }
    // "Помощь" by Alt+G, its first command by Enter: the key help, which names these keys.
    DisplayKey(Qt::Key_G, Qt::AltModifier, QStringLiteral("g"));
    QMenu* help = OpenMenu(m, QStringLiteral("Помощь"));
    ASSERT_TRUE(help);
    QTest::keyClick(help, Qt::Key_Return);   // the help's loop runs here
}

} // namespace deskkeys

using namespace deskkeys;

TEST(DeskKeys, DispenserKeysMenusAndPayoutThroughTheDisplayUnderXvfb)
{
    if (!WholeProgram::inside(deskkeys::kShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("DeskKeys.DispenserKeysMenusAndPayoutThroughTheDisplayUnderXvfb"), deskkeys::kShots,
                                   QStringLiteral("desk_keys_shots"), {"01_hose_picked", "03_pouring"}, 220000 * SlowDown(), false);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());

    Desk w;
    w.shots = qEnvironmentVariable(deskkeys::kShots);
    w.d.routine().whenever(QStringLiteral("Калькуляция сдачи"), [](QWidget*) { Key(Qt::Key_Return); });

    w.d.when(QStringLiteral("the start form"), StartFormReady, [] {
        auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
        // The start form's own keys are the working day walk's to show; here it only lets the
        // desk in, and right after start-up its activation may still be on its way.
        EXPECT_TRUE(Activate(start));
        start->ui()->Control->click();
    });
    w.d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("11"));
        Key(Qt::Key_Return);
    });
    int payout = 0;
    int sales = 0;
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget* win) {
        auto* m = static_cast<TMainForm*>(win);
        w.DispenserKeys(m);
        w.OrderStartedBySpace(m);
        // The cash payout window: its loop runs inside F2. The receipts' windows are gone first.
        EXPECT_TRUE(QTest::qWaitFor([m] { return QApplication::activeModalWidget() == m; }));
        ASSERT_TRUE(Activate(m));
        DisplayKey(Qt::Key_F2);
        EXPECT_EQ(payout, 1);
        ASSERT_TRUE(Activate(m));
        // The quick sale: its loop runs inside F4.
        DisplayKey(Qt::Key_F4);
        EXPECT_EQ(sales, 1);
        ASSERT_TRUE(Activate(m));
        w.Menus(m);
        ASSERT_TRUE(Activate(m));
        DisplayKey(Qt::Key_Q, Qt::ControlModifier);
    });
    // The payment screen: cash (F1) and Enter.
    w.d.window(QStringLiteral("TfMain"), [](QWidget* win) {
        auto* list = qobject_cast<QListWidget*>(static_cast<TfMain*>(win)->Widget("LB"));
        ASSERT_TRUE(list);
        Key(Qt::Key_F1, Qt::NoModifier, list);
        Key(Qt::Key_Return, Qt::NoModifier, list);
    });
    // "Выполнить" by Enter from the amount typed; the question answered; Esc closes.
    w.d.window(QStringLiteral("TRegistrCashsForm"), [&](QWidget* win) {
        auto* f = static_cast<TRegistrCashsForm*>(win);
        auto* amount = f->findChild<QLineEdit*>(QStringLiteral("AmountEdit"));
        ASSERT_TRUE(amount);
        ASSERT_TRUE(TabTo(amount));
        TypeText(QStringLiteral("150"));
        w.shot(QStringLiteral("payout"));
        const int boxes = int(w.d.boxes.size());
        Key(Qt::Key_Return);
        EXPECT_TRUE(w.d.boxes.mid(boxes).join(QLatin1Char('|')).contains(QStringLiteral("Выплата денег"))) << w.d.boxes.join('|').toStdString();
        EXPECT_TRUE(f->isVisible());
        ++payout;
        Key(Qt::Key_Escape);
    });
    // The quick sale: one Ctrl+B shows the scanner's pop-up once, pressed again in it shows no
    // other; the goods read is added and the keys typed after it reach the sale's grid.
    const QString scanner = QStringLiteral("Эмулятор идентификатора");
    w.d.window(QStringLiteral("FastTrade::TFastTradeEditForm"), [&](QWidget* win) {
        auto* f = static_cast<FastTrade::TFastTradeEditForm*>(win);
        auto* items = qobject_cast<QAbstractItemView*>(f->Widget("ItemGrid"));
        ASSERT_TRUE(items);
        ASSERT_TRUE(TabTo(items));
        DisplayKey(Qt::Key_B, Qt::ControlModifier, QStringLiteral("b"));   // the pop-up's loop runs here
        QTest::qWait(300);   // room for any second pop-up the press would open
        EXPECT_EQ(w.d.windows.count(scanner), 1);
        EXPECT_EQ(f->DM()->DDataSet.recordCount(), 1) << "the goods read is in the sale";
        ASSERT_TRUE(Activate(f));
        ASSERT_TRUE(TabTo(items));
        const int row = items->currentIndex().row();
        DisplayKey(Qt::Key_Down);
        EXPECT_EQ(items->currentIndex().row(), row + 1) << "the keys after the pop-up reach the goods list";
        QTest::qWait(450);
        DisplayKey(Qt::Key_Return);
        EXPECT_EQ(f->DM()->DDataSet.recordCount(), 2);
        // Each goods name whole in the sale's grid: the figures leave it the room it needs.
        auto* order = qobject_cast<QAbstractItemView*>(f->Widget("OrderGrid"));
        ASSERT_TRUE(order);
        for (int r = 0; r < order->model()->rowCount(); ++r) {
            const QModelIndex name = order->model()->index(r, 0);
            EXPECT_LE(order->fontMetrics().horizontalAdvance(name.data().toString()) + 8, order->visualRect(name).width())
                << name.data().toString().toStdString();
        }
        w.shot(QStringLiteral("quick_sale"));
        // The sale thrown away (Esc, Enter), then Esc leaves.
        DisplayKey(Qt::Key_Escape);
        DisplayKey(Qt::Key_Return);
        EXPECT_EQ(f->DM()->DDataSet.recordCount(), 0);
        DisplayKey(Qt::Key_Escape);
        ++sales;
    });
    w.d.window(scanner, [&](QWidget* win) {
        auto* list = win->findChild<QListWidget*>(QStringLiteral("ListBox1"));
        ASSERT_TRUE(list);
        ASSERT_TRUE(TabTo(list));
        DisplayKey(Qt::Key_B, Qt::ControlModifier, QStringLiteral("b"));
        w.shot(QStringLiteral("scanner"));
        for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}) DisplayKey(k);
    });
    w.d.window(QStringLiteral("THelpMainForm"), [&](QWidget* win) {
        bool listed = false;
        for (QLabel* l : win->findChildren<QLabel*>()) listed = listed || l->text().contains(QStringLiteral("Alt+буква   Меню по первой букве"));
        EXPECT_TRUE(listed) << "the key help names the menus' keys";
        w.shot(QStringLiteral("key_help"));
        Key(Qt::Key_Escape);
    });
    w.d.when(QStringLiteral("the start form (exit)"), StartFormReady, [] {
        auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
        EXPECT_TRUE(Activate(start));
        ASSERT_TRUE(TabTo(start->ui()->ColorBtn3));
        Key(Qt::Key_Return);
    });

    int code = -1;
    w.d.run([&] { code = RunLovir(); });
    EXPECT_EQ(code, 0);

    ::Database db;
    db.open(station.dir().databasePath(), DatabaseUserName(), DatabasePassword());
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "cmCashOut" WHERE "Amount" = 150)")).toInt(), 1);
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "Volume" = 5.5)")).toInt(), 1);
}
