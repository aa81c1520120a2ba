// The agents' figures read from the database, and the holds that keep two workplaces from
// spending one rest.
#include "tests/agents/AgentsFixture.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QThread>
#include <atomic>
#include <thread>

namespace {

using namespace Agents;
using lovir::Currency;

// Spending rows and order holds are seeded through the two builders here, and the tests then check
// what the data layer answers. One group reads agents, spending sums and exceptions through
// TAgentData; the other takes, replaces, drops and registers holds, first on one connection and
// then from two threads with a connection each. Refusals are checked by the returned flag, in
// places also by the message, and the hold table is counted to show what was left behind.
class AgentData : public AgentsTest {
protected:
    // Writes a spending row straight into "rgLimits", bypassing holds and registration, so a test
    // can pick any date, even one after now. Partner 100 and document type 6 are fixed.
    void Spend(int Agent, int Fuel, const char* Amount, const QDateTime& When, int DocID)
    {
        Exec(QStringLiteral(R"(INSERT INTO "rgLimits" ("AgentID", "PartnerID", "GroupID", "DocID", "DocTypeID", "Date", "Amount")
                               VALUES (:a, 100, :f, :d, 6, :w, :m))"),
             {{"a", Agent}, {"f", Fuel}, {"d", DocID}, {"w", When}, {"m", QVariant::fromValue(M(Amount))}});
    }
    // Builds a pay-sheet request with a limit of 800 and a credit of 1000. Partner 100 is the same
    // for each agent, so holds of different agents add up against one credit.
    THoldRequest Hold(const QString& Key, int Agent, const char* Amount)
    {
        THoldRequest r;
        r.Key = Key;
        r.AgentID = Agent;
        r.PartnerID = 100;
        r.AgentType = akPaySheet;
        r.Amount = M(Amount);
        r.Limit = {M("800"), 2, 30};
        r.PeriodStart = CalendarPeriodStart(lovir::Clock::today(), 30);
        r.SaleDebt = M("1000");
        return r;
    }
    int Holds() { return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(); }
};

TEST_F(AgentData, CodesThatNoCardCanHaveFindNothingWithoutADatabaseError)
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    TAgentData data(&tr);
    // This has to be an ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(data.AgentByCode(QStringLiteral("1234567890"), true));
    EXPECT_EQ(data.AgentByCode(QStringLiteral("1234567890"), true)->AgentID, 103);
    // a pay-sheet account is no card
    EXPECT_FALSE(data.AgentByCode(QStringLiteral("P-1"), true));
    EXPECT_TRUE(data.AgentByCode(QStringLiteral("P-1"), false));
    // An overlong code, two codes containing quotes and a null string must each be treated as
    // plain data that matches no agent.
    for (const QString& code : {QString(41, QLatin1Char('7')), QStringLiteral("P-1' OR ''='"), QStringLiteral("\"P-1\""),
                                QString()})
        EXPECT_FALSE(data.AgentByCode(code, false)) << code.toStdString();
    EXPECT_TRUE(responder->shown().isEmpty());
}

TEST_F(AgentData, RealizationCountsTheWindowAndTheExceptionsFuel)
{
    // The clock is read once, so the rows and the window bounds are measured from the same
    // instant.
    const QDateTime now = lovir::Clock::now();
    Spend(103, 2, "100", now.addDays(-1), 1);
    Spend(103, 3, "50", now.addDays(-2), 2);
    Spend(103, 2, "1000", now.addDays(-31), 3);
    Spend(103, 2, "7", now.addSecs(60), 4);   // after now
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    TAgentData data(&tr);
    // Fuel 0 sums over all fuels: 100 + 50 = 150. The 1000 from 31 days back and the 7 dated a
    // minute ahead fall outside the window.
    EXPECT_EQ(data.Realization(103, RollingPeriodStart(now, 30), now, 0), M("150"));
    EXPECT_EQ(data.Realization(103, RollingPeriodStart(now, 30), now, 2), M("100"));
    // The row dated exactly one day back still counts in a one-day window, while the 50 from two
    // days back does not.
    EXPECT_EQ(data.Realization(103, RollingPeriodStart(now, 1), now, 0), M("100"));
    const TExceptionRecord e = data.Exception(103, 2);
    EXPECT_TRUE(e.Exists);
    EXPECT_EQ(e.Limit.Limit, M("1000"));
    EXPECT_FALSE(data.Exception(103, 3).Exists);
    // Unlike in Realization, fuel 0 is no wildcard here: it finds no exception, although fuel 2
    // has one.
    EXPECT_FALSE(data.Exception(103, 0).Exists);
}

TEST_F(AgentData, AHoldCountsAgainstTheNextOrderUntilRegisteredOrDropped)
{
    QString msg;
    EXPECT_TRUE(TakeHold(CommonDM->Database, Hold(QStringLiteral("A"), 101, "500"), msg));
    // 500 held plus 400 asked is 900 against a limit of 800, so the message names the excess of
    // 100. The refused request leaves no row.
    EXPECT_FALSE(TakeHold(CommonDM->Database, Hold(QStringLiteral("B"), 101, "400"), msg));
    EXPECT_EQ(msg, QStringLiteral("Превышение ограничения на: 100,00р."));
    EXPECT_EQ(Holds(), 1);
    // taking the same order's hold again replaces it
    EXPECT_TRUE(TakeHold(CommonDM->Database, Hold(QStringLiteral("A"), 101, "300"), msg));
    EXPECT_TRUE(TakeHold(CommonDM->Database, Hold(QStringLiteral("B"), 101, "400"), msg));
    // 700 held of a credit of 1000
    EXPECT_FALSE(TakeHold(CommonDM->Database, Hold(QStringLiteral("C"), 102, "300.01"), msg));
    // Agent 102 holds nothing, so its own limit of 800 would allow the order. The partner's credit
    // refuses it: 300 + 400 + 300.01 = 1000.01.
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Недостаток средств контагента: ")));
    DropHold(CommonDM->Database, QStringLiteral("B"));
    EXPECT_EQ(Holds(), 1);

    // Registration turns the hold into spending and debt in one step.
    RegisterWithHold(CommonDM->Database, QStringLiteral("A"), 101, 100,
                     {{"DocID", 9001}, {"AgentID", 101}, {"IsCash", 0}, {"DocTypeID", 6}, {"PartnerID", 100},
                      {"FuelID", 2}, {"Amount", QVariant::fromValue(M("300"))}, {"CashID", 1},
                      {"DocDateTime", lovir::Clock::now()}});
    EXPECT_EQ(Holds(), 0);
    // The 300 must appear once as spending and once as debt, with the hold gone, or the next order
    // would be measured against it twice.
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "AgentID" = 101)")), M("300"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "PartnerID" = 100)")), M("300"));
    // The registered 300 now counts as the hold did: 800.01 is refused, and exactly 800 on the
    // next line is accepted.
    EXPECT_FALSE(TakeHold(CommonDM->Database, Hold(QStringLiteral("D"), 101, "500.01"), msg));
    EXPECT_TRUE(TakeHold(CommonDM->Database, Hold(QStringLiteral("D"), 101, "500"), msg));

    // A discount card takes no hold; a workplace drops its own holds when it starts again.
    THoldRequest discount = Hold(QStringLiteral("E"), 102, "99999");
    discount.AgentType = akDiscountCard;
    EXPECT_TRUE(TakeHold(CommonDM->Database, discount, msg));
    // The one row is D's hold; the discount card's request succeeded without adding any.
    EXPECT_EQ(Holds(), 1);
    DropOwnStaleHolds(CommonDM->Database);
    EXPECT_EQ(Holds(), 0);
}

// Two workplaces confirm on one card at the same moment, each on its own connection: the
// limit covers one order, so exactly one hold is taken, and both registrations keep the
// card's running balance.
TEST_F(AgentData, TwoWorkplacesAtOnceCannotOverdrawOneCard)
{
    const QString path = dir->databasePath();
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> taken{0}, refused{0};
        std::atomic<bool> go{false};
        // Runs on both threads and captures the round's locals by reference, so both threads must
        // be joined before the round ends. Each opens its own connection, as two separate
        // workplaces would.
        const auto workplace = [&](const QString& Key) {
            Database db;
            db.setCharset(QStringLiteral("WIN1251"));
            db.open(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
            while (!go) QThread::yieldCurrentThread();
            THoldRequest r = Hold(Key, 103, "400");
            r.AgentType = akDebitCard;
            // One order of 400 fits in 600, but two make 800, so whichever comes second must be
            // refused.
            r.Limit = {M("600"), 2, 30};
            QString msg;
            (TakeHold(&db, r, msg) ? taken : refused)++;
            db.close();
        };
        const QString a = QStringLiteral("R%1A").arg(round), b = QStringLiteral("R%1B").arg(round);
        std::thread t1(workplace, a), t2(workplace, b);
        go = true;
        t1.join();
        t2.join();
        EXPECT_EQ(taken.load(), 1);
        EXPECT_EQ(refused.load(), 1);
        // Keys differ from round to round, so the winner's hold would never be replaced and would
        // make both orders of the next round fail.
        Exec(QStringLiteral(R"(DELETE FROM "pmAgentHolds")"));
    }

    // Registrations at once keep RestAfter a running balance.
    const auto registration = [&](int DocID) {
        Database db;
        db.setCharset(QStringLiteral("WIN1251"));
        db.open(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        for (int i = 0; i < 10; ++i)
            RegisterWithHold(&db, QStringLiteral("K%1").arg(DocID + i), 103, 100,
                             {{"DocID", DocID + i}, {"AgentID", 103}, {"IsCash", 0}, {"DocTypeID", 6},
                              {"PartnerID", 100}, {"FuelID", 2}, {"Amount", QVariant::fromValue(M("10"))},
                              {"CashID", 1}, {"DocDateTime", lovir::Clock::now()}});
        db.close();
    };
    // The start numbers are far enough apart that the ten documents and keys of each thread never
    // collide. No holds were taken under these keys; registration must work without one.
    std::thread r1(registration, 1000), r2(registration, 2000);
    r1.join();
    r2.join();
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT "RestDelta", "RestAfter" FROM "rgCardRests" WHERE "AgentID" = 103 ORDER BY "CardRestID")"));
    q.execute();
    Currency running;
    int rows = 0;
    while (q.next()) {
        // Each row's RestAfter must equal the sum of all deltas up to it in "CardRestID" order.
        // Had two registrations started from the same previous rest, one row would miss the
        // other's delta.
        running += q.currency("RestDelta");
        EXPECT_EQ(q.currency("RestAfter"), running) << rows;
        ++rows;
    }
    // Two threads of ten registrations each give 20 rows; the count also keeps the loop above from
    // passing on an empty result.
    EXPECT_EQ(rows, 20);
}

} // namespace
