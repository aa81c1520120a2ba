// The order journal over a closed shift: filters, names, the packet count, an order committed
// elsewhere, the payment change and its refusal, rights, and both reports.
#include "ShiftFixture.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "forecourt/OrdersFrm.h"
#include "forecourt/PaymentSelectFrm.h"
#include "platform/db/DataSet.h"
#include "platform/report/PreparedReport.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/Drive.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class OrdersJournalTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        lovir::FormatSettings::useRussian();
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CurrentUserID = 0;
        auto exec = [this](const QString& sql) { Exec(sql); };
        office::test::AddStation(this, exec);
        office::test::AddShift(exec);
        // A coupon instance (never offered) and a discount instance to move orders to.
        Exec(R"(INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID")
                VALUES (103, 'Талоны', '{11111111-0000-0000-0000-000000000003}', '{A5D0C8B2-0000-4000-8000-000000000103}'))");
        Exec(R"(INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID")
                VALUES (104, 'Скидка', '{11111111-0000-0000-0000-000000000004}', '{06DA2EEE-ADB3-4571-8D7F-625054AF73D0}'))");
        // The sixth order, paid by coupon. It is the one whose payment the journal has to refuse
        // to change.
        Exec(R"(INSERT INTO "flOrders" ("OrderID", "OrderNum", "SessionID", "Volume", "Amount", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
                VALUES (6, 6, 10, 10, 505, '2026-03-01 18:00:00', 1, 1, 3, 103))");
        // The open shift is another one.
        Exec(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime", "RegFault", "UserID")
                VALUES (11, 8, 'Петров', '2026-03-02 08:00:00', 0, 0))");
        // The current shift is number 8 while the tests mostly open shift 7, so text that took its
        // number from the current shift instead of the journal's would show.
        CurrentSessionID = 11;
        CurrentSessionNum = 8;
    }
    void TearDown() override
    {
        // The window goes first, while the plugin manager and what the base class set up are still
        // there.
        form.reset();
        PluginManager.reset();
        CoreTest::TearDown();
    }
    // The returned pointer is owned by form, so use it only until the next Open() or TearDown. The
    // new window is created before the assignment lets go of the old one.
    TOrdersForm* Open(int session = 10, int num = 7)
    {
        form = CreateOrdersForm();
        auto* f = dynamic_cast<TOrdersForm*>(form.get());
        f->SetSession(session, num);
        f->ShowOrders();
        return f;
    }
    // Reads by row and column without moveTo, so the current row the tests check stays where it
    // was.
    static QList<int> OrderNums(TOrdersForm* f)
    {
        QList<int> out;
        for (int r = 0; r < f->Orders()->recordCount(); ++r) out << f->Orders()->value(r, f->Orders()->fieldIndex("OrderNum")).toInt();
        return out;
    }
    // Gets the texts of one event category as a list joined by '|' and splits it, so an event text
    // must not contain that sign. With no events the result is empty, and it returns an empty
    // list, as splitting an empty string would give one empty entry.
    QStringList Journal(int category)
    {
        QStringList out;
        const QVariant n = Scalar(R"(SELECT LIST("EventString", '|') FROM "sysEvents" WHERE "EventCategoryID" = :C)", {{"C", category}});
        return n.toString().isEmpty() ? out : n.toString().split('|');
    }
    std::shared_ptr<IOrders> form;
};

TEST_F(OrdersJournalTest, FiltersNamesAndPacketCount)
{
    Exec(R"(INSERT INTO "ipRemitPackets" ("Priority", "Packet") VALUES (9, 'a'))");
    Exec(R"(INSERT INTO "ipRemitPackets" ("Priority", "Packet") VALUES (0, 'b'))");
    Exec(R"(INSERT INTO "ipRemitPackets" ("Priority", "Packet") VALUES (20, 'c'))");
    // This one already has a SendDate, so the count expected below is 3 and not 4.
    Exec(R"(INSERT INTO "ipRemitPackets" ("Priority", "Packet", "SendDate") VALUES (9, 'd', CURRENT_TIMESTAMP))");
    TOrdersForm* f = Open();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), "Журнал заказов за смену №7");
    EXPECT_EQ(OrderNums(f), QList<int>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f->Orders()->currentRow(), 5);   // the last row
    EXPECT_EQ(f->PacketCountText(), "Кол-во пакетов к отправке в офис: 3 (1)");
    EXPECT_EQ(f->GridModel()->headerData(5, Qt::Horizontal).toString(), "Сумма, р.");
    EXPECT_EQ(f->GridModel()->data(f->GridModel()->index(1, 1)).toString(), "01.03 10:00:00 ");
    // Russian formatting puts a no-break space between thousands and a comma before the decimals:
    // 1022.63 becomes 1 022,63. An ordinary space in the expected text would not match.
    EXPECT_EQ(f->GridModel()->data(f->GridModel()->index(1, 5)).toString(), QString("1") + QChar(0x00A0) + "022,63");

    f->Orders()->moveTo(2);
    EXPECT_EQ(f->PartnerText(), "Ромашка");
    EXPECT_EQ(f->AgentText(), "Петров");
    // A move from an order with a partner to one without must clear the name rather than leave the
    // last one standing.
    f->Orders()->moveTo(0);
    EXPECT_EQ(f->PartnerText(), "");

    // Each filter from the current row's keys: order 4 (pump 1, office mode, fuel 1).
    const struct { int index; QList<int> rows; } filters[] = {
        {2, {4, 5}}, {1, {1, 2, 3, 4, 5, 6}}, {3, {1, 2, 3, 4, 5, 6}}, {4, {4, 5}}, {5, {4, 5}}, {6, {1, 2, 3, 4, 5, 6}}, {0, {1, 2, 3, 4, 5, 6}}};
    // The filters run one after another on the same journal with no reset between them. Going from
    // {4, 5} back to all six rows shows that a new filter replaces the old one instead of
    // narrowing it. Order 4 is in each expected list, so the next turn can find it.
    for (const auto& c : filters) {
        f->Orders()->moveTo(OrderNums(f).indexOf(4));
        f->SetFilter(c.index);
        EXPECT_EQ(OrderNums(f), c.rows) << c.index;
        // A filter leaves the journal on its last row: row 1 of {4, 5}, row 5 of all six.
        EXPECT_EQ(f->Orders()->currentRow(), c.rows.size() - 1);
    }
}

// The order list is read-only: Tab takes the keys on to the filter and the payment change,
// with the highlighted order kept, and Shift+Tab brings them back to the list.
TEST_F(OrdersJournalTest, TabLeavesTheOrderListForTheFilterAndComesBack)
{
    TOrdersForm* f = Open();
    f->activateWindow();
    // QApplication::focusWidget() returns null while no window of the application is active, so
    // the focus checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    auto* grid = f->findChild<QAbstractItemView*>("OrdersGrid");
    auto* filter = f->findChild<QComboBox*>("OrderFilter_cmb");
    auto* change = f->findChild<QWidget*>("PaymentChangeBtn");
    ASSERT_TRUE(grid && filter && change);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Up);
    // The journal opened on row 5, so one Up gives row 4. A row other than the opening one shows
    // that the position is kept and not set afresh.
    ASSERT_EQ(f->Orders()->currentRow(), 4);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), filter);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), change);
    // Two steps back, from the payment change to the filter and from there to the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(f->Orders()->currentRow(), 4);
}

TEST_F(OrdersJournalTest, EmptyJournalAndAnOrderCommittedElsewhere)
{
    TOrdersForm* f = Open(11, 8);
    EXPECT_TRUE(OrderNums(f).isEmpty());
    f->SetFilter(2);
    // With no orders there is no current row to take the filter's keys from, so the choice falls
    // back to the first entry.
    EXPECT_EQ(f->findChild<QComboBox*>("OrderFilter_cmb")->currentIndex(), 0);

    // Another connection commits an order: the event brings it in.
    Exec(R"(INSERT INTO "flOrders" ("OrderID", "OrderNum", "SessionID", "Volume", "Amount", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
            VALUES (20, 1, 11, 3, 151.5, '2026-03-02 09:00:00', 1, 1, 3, 101))");
    // The alerter's registration completes on the server's time: the event is posted again
    // until it is heard (the journal reads only on the event).
    for (int i = 0; i < 50 && OrderNums(f).isEmpty(); ++i) {
        // The first turn only waits, giving the insert's own event a chance. Later turns post it
        // again, and qWait runs the event loop so that it can be handled. Fifty turns of 200 ms
        // put the limit at about ten seconds.
        if (i > 0) Exec("EXECUTE BLOCK AS BEGIN POST_EVENT 'flOrdersChangeEvent'; END");
        QElapsedTimer t;
        t.start();
        while (OrderNums(f).isEmpty() && t.elapsed() < 200) QTest::qWait(20);
    }
    // This is the order's number, 1, and not its id, 20.
    EXPECT_EQ(OrderNums(f), QList<int>{1});
}

TEST_F(OrdersJournalTest, PaymentChangeNamesTheJournalsOwnShift)
{
    TOrdersForm* f = Open();
    ASSERT_TRUE(f->CanChangePayment());
    f->Orders()->moveTo(0);
    // Queued before ChangePayment, because the dialog opens and closes inside that call and the
    // handler has to be waiting for it.
    responder->modal([](QWidget* w) {
        auto* d = qobject_cast<TPaymentSelectForm*>(w);
        EXPECT_TRUE(d);
        // The coupon mode 103 is in the table, yet it must not be offered.
        EXPECT_EQ(d->Names(), QStringList({"Наличные", "Скидка"}));   // no coupons, no office kind
        EXPECT_EQ(d->PaymentModeID(), 101);                          // starts on the order's mode
        d->Choose(104);
        return int(QDialog::Accepted);
    });
    f->ChangePayment();
    EXPECT_EQ(Scalar(R"(SELECT "PaymentModeID" FROM "flOrders" WHERE "OrderID" = 1)").toInt(), 104);
    // Only the mode changes. Moving the order to the discount does not work its sum out again.
    EXPECT_EQ(Scalar(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = 1)").toString(), "530.25");
    // The text names shift 7, the journal's, although the current shift is 8. The pump number and
    // the next word run together, and the comparison is exact, so a space added there would fail
    // it.
    EXPECT_EQ(Journal(36), QStringList{"Вид оплаты <Наличные> заменен на <Скидка> Заказ ТРК: 1Смена: 7"});
    // Read from the open dataset without a move, so the journal has to refresh and stay on the
    // same order.
    EXPECT_EQ(f->Orders()->fieldByName("PaymentModeName").toString(), "Скидка");

    // A coupon order cannot change; Cancel changes nothing.
    f->Orders()->moveTo(OrderNums(f).indexOf(6));
    // The refusal comes as a message and not as the dialog, so an answer is queued here and no
    // modal handler.
    responder->answer("Невозможно заменить вид оплаты!", lovir::Ok);
    f->ChangePayment();
    EXPECT_EQ(Scalar(R"(SELECT "PaymentModeID" FROM "flOrders" WHERE "OrderID" = 6)").toInt(), 103);
    f->Orders()->moveTo(1);
    responder->modal([](QWidget*) { return int(QDialog::Rejected); });
    f->ChangePayment();
    EXPECT_EQ(Scalar(R"(SELECT "PaymentModeID" FROM "flOrders" WHERE "OrderID" = 2)").toInt(), 101);
    // Neither the refusal nor the cancel adds an event, so the one from the first change is still
    // the only one.
    EXPECT_EQ(Journal(36).size(), 1);
    // An answer left in the queue would mean that the refusal message was never shown.
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(OrdersJournalTest, RightsDecideWhatTheOperatorGets)
{
    Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash", "Deleted") VALUES (7, 'Кассир', '1', 0))");
    CurrentUserID = 7;
    // An UPDATE without a matching row changes nothing, so this relies on a rights row for user 7
    // and module 56 being there once the user is inserted.
    Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 0, "WriteLaw" = 0 WHERE "UserID" = 7 AND "ModuleID" = 56)");
    responder->answer("Просмотр заказов ТРК", lovir::Ok);
    TOrdersForm* f = Open();
    // Without the right to read, the form object is still created and returned, but ShowOrders
    // leaves it hidden. The refusal is logged under category 97.
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(Journal(97), QStringList{"Просмотр заказов ТРК"});

    Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 1, "WriteLaw" = 0 WHERE "UserID" = 7 AND "ModuleID" = 56)");
    f = Open();
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->CanChangePayment());
    // No modal handler is queued, as the call is expected to return without opening the dialog. No
    // order starts on mode 104, so a count of 0 below shows that none was moved.
    f->ChangePayment();
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "flOrders" WHERE "PaymentModeID" = 104)").toInt(), 0);
}

TEST_F(OrdersJournalTest, BothReportsPrepare)
{
    TOrdersForm* f = Open();
    // Joining the texts of all pages lets the checks find a phrase on whichever page it was
    // printed.
    const QString mass = f->PrepareReport(0).pageTexts().join("\n");
    EXPECT_TRUE(mass.contains("Отчет по отгрузкам нефтепродукта за смену № 7")) << mass.toStdString();
    EXPECT_TRUE(mass.contains("Плотн., кг/м3"));
    EXPECT_TRUE(mass.contains("1" + QString(QChar(0x00A0)) + "022,63"));
    const QString partner = f->PrepareReport(1).pageTexts().join("\n");
    EXPECT_TRUE(partner.contains("Представитель"));
    EXPECT_TRUE(partner.contains("Петров"));
    EXPECT_TRUE(partner.contains("Ромашка"));
    EXPECT_EQ(f->Orders()->currentRow(), 5);   // the report leaves the journal where it was
}

} // namespace

// The payment change opens centred on the journal, whole on the screen, wherever the pointer
// was left; it runs its own loop and Esc closes it.
TEST_F(OrdersJournalTest, PaymentChangeOpensOnTheJournalWhereverThePointerIs)
{
    TOrdersForm* f = Open();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    ASSERT_TRUE(f->screen());
    const QRect screen = f->screen()->availableGeometry();
    auto* grid = f->findChild<QAbstractItemView*>("OrdersGrid");
    auto* change = f->findChild<QWidget*>("PaymentChangeBtn");
    ASSERT_TRUE(grid && change);
    f->Orders()->moveTo(0);
    // Three corners of the screen. A dialog placed by the pointer would land in a different spot
    // each time and miss the centre check.
    for (const QPoint& pointer : {screen.topLeft(), screen.bottomRight(), QPoint(screen.left(), screen.bottom())}) {
        SCOPED_TRACE(pointer.x());
        QCursor::setPos(pointer);
        lovir::test::Drive d;
        QRect placed;
        // The position is taken inside the handler, while the dialog is open. Escape then ends the
        // dialog's loop, and only after that does the key click below return.
        d.on<TPaymentSelectForm>(QStringLiteral("the payment change"), [&](TPaymentSelectForm* dlg) {
            placed = dlg->frameGeometry();
            lovir::test::Key(Qt::Key_Escape);
        });
        d.run([&] {
            grid->setFocus();
            // A failed ASSERT leaves only this lambda, not the test. If the dialog never opened,
            // placed stays a null rectangle, which screen.contains() rejects below.
            ASSERT_TRUE(lovir::test::TabTo(change));
            QTest::keyClick(change, Qt::Key_Space);   // the dialog's loop runs here
        });
        EXPECT_TRUE(screen.contains(placed)) << "on the screen";
        // Allows for rounding of the two centres. The horizontal and vertical offsets are added
        // up: 2 and 2 pixels pass, 3 and 2 do not.
        EXPECT_LE((placed.center() - f->frameGeometry().center()).manhattanLength(), 4) << "centred on the journal";
    }
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 36)").toInt(), 0) << "nothing changed";
}

// Enter on the focused tool button, and Enter on an order's row, open the payment change as the
// button's Space does.
TEST_F(OrdersJournalTest, PaymentChangeOpensByEnterOnItsButtonAndOnTheOrdersRow)
{
    TOrdersForm* f = Open();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    auto* grid = f->findChild<QAbstractItemView*>("OrdersGrid");
    auto* change = f->findChild<QWidget*>("PaymentChangeBtn");
    ASSERT_TRUE(grid && change);
    f->Orders()->moveTo(0);
    // Gives the grid a current cell of its own in the first row, so that Enter in the second round
    // falls on an order.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    for (const bool onButton : {true, false}) {
        SCOPED_TRACE(onButton ? "the button" : "the row");
        lovir::test::Drive d;
        // Declared inside the loop, so the second round cannot pass on the first one's result.
        bool opened = false;
        d.on<TPaymentSelectForm>(QStringLiteral("the payment change"), [&](TPaymentSelectForm*) {
            opened = true;
            lovir::test::Key(Qt::Key_Escape);
        });
        // A dialog was open in the round before, so the journal is made active again before keys
        // are sent to it.
        f->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
        d.run([&] {
            grid->setFocus();
            if (onButton) {
                ASSERT_TRUE(lovir::test::TabTo(change));
            }
            // Returns only after the dialog has closed, so opened already has its final value when
            // it is checked. In the row round the focus is still on the grid from setFocus().
            QTest::keyClick(onButton ? change : grid, Qt::Key_Return);   // the dialog's loop runs here
        });
        EXPECT_TRUE(opened);
        // Neither Enter nor the Escape meant for the dialog may close the journal itself.
        EXPECT_TRUE(f->isVisible()) << "the journal stays";
    }
}
