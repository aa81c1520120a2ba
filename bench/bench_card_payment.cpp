// Card payment: on a demo database copy holding 100,000 rows of agents' spending, 100 debit
// card orders confirmed, held and registered through the pay-sheet and card payment object
// (the card's agent selected, the order priced and verified, the hold taken under the agent's
// and partner's lock, pmDoOrder run with the hold dropped), beside a floor of the same
// statements run bare on the same connection, each prepared once.
#include "BenchSetup.h"
#include "BenchStat.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "devices/DriverManagerUnit.h"
#include "payments/Agents/PaysheetPM.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

using lovir::Currency;

namespace {

// Orders paid in one run of either side. Prepare makes twice as many rows: the program registers
// first to first + 99 and the floor first + 100 to first + 199, so neither side touches the
// other's documents.
constexpr int Orders = 100;
constexpr int Agent = 13;     // the demo debit card
// The spending rows, the lock rows and the final count write 13 and 10 as literals in their SQL,
// so a change of Agent or Partner has to be made there too.
constexpr int Partner = 10;

// Fills the copy in one transaction and returns the first new OrderID. It has to commit before
// either side runs, because both work through transactions of their own and read only committed
// rows.
int Prepare()
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Query::scalar(&tr, QStringLiteral(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime")
                                         VALUES (1, 1, 'bench', CURRENT_TIMESTAMP))"));
    // The two ceilings are far above what the runs can spend: five runs of 100 orders on each side
    // at 1048 come to 1,048,000, so no order should be refused for its sum.
    Query::scalar(&tr, QStringLiteral(R"(UPDATE "dcPartners" SET "SaleDebt" = 1000000000 WHERE "PartnerID" = :p)"), {{"p", Partner}});
    Query::scalar(&tr, QStringLiteral(R"(UPDATE "dcAgents" SET "Limit" = 1000000000 WHERE "AgentID" = :a)"), {{"a", Agent}});
    // The other agents' spending, and this card's own from before its period.
    Query::scalar(&tr, QStringLiteral(R"(EXECUTE BLOCK AS
        DECLARE i INTEGER = 0;
        BEGIN
          WHILE (i < 100000) DO BEGIN
            INSERT INTO "rgLimits" ("AgentID", "PartnerID", "GroupID", "DocID", "DocTypeID", "Date", "Amount", "SessionID")
              VALUES (IIF(MOD(:i, 100) = 0, 13, 11), 10, MOD(:i, 3) + 1, 1000000 + :i, 6,
                      DATEADD(-(MOD(:i, 400) + IIF(MOD(:i, 100) = 0, 40, 0)) DAY TO CURRENT_TIMESTAMP), 10, 1);
            i = i + 1;
          END
        END)"));
    // Volume 20 and amount 1048 agree with Order(), whose price is 52.4: 20 * 52.4 = 1048.
    Query q(&tr, QStringLiteral(R"(INSERT INTO "flOrders" ("Volume", "Amount", "DateTime", "TankID", "FuelID", "HoseID",
                                       "PaymentModeID", "SessionID") VALUES (20, 1048, CURRENT_TIMESTAMP, 1, 1, 1, 1, 1)
                                   RETURNING "OrderID")"));
    int first = 0;
    for (int i = 0; i < 2 * Orders; ++i) {
        q.execute();
        // Only the first key is kept, as both sides reach the others as FirstID + i. That relies
        // on the inserts getting consecutive keys.
        if (i == 0) first = q.value(0).toInt();
        q.close();
    }
    tr.commit();
    CurrentSessionID = 1;
    return first;
}

// Builds the same order for each payment: 20 units by volume at 52.4. The maxima of 1000 and
// 100000 leave room for both the volume and its cost of 1048.
TOrderRec Order()
{
    TOrderRec o;
    InitOrderRec(o);
    o.OrderType = otByVolume;
    o.PumpNum = 1;
    o.HoseNum = 1;
    o.FuelName = QStringLiteral("АИ-92");
    o.FullFuelName = QStringLiteral("Бензин АИ-92");
    o.Price = Currency::fromString(QStringLiteral("52.4"));
    o.Volume = Currency::fromInt(20);
    o.Discrete = Currency::fromString(QStringLiteral("0.01"));
    o.MaxVolume = Currency::fromInt(1000);
    o.MaxAmount = Currency::fromInt(100000);
    o.RoundMode = 1;
    o.Filled = AllOrderFields;
    // Amount is the one field taken out of the filled set, so the order states a volume and a
    // price but no sum. The floor writes that sum, 1048, as a literal.
    ExcludeOrderField(o.Filled, ofAmount);
    return o;
}

// Pays Orders orders, each through a payment object of its own, and returns the milliseconds of
// the whole loop, making and dropping the objects included. Failures is added to and never
// cleared, so it covers the warm-up and all later runs.
double ProgramRun(int FirstID, int& Failures)
{
    Agents::TPaysheetOptions opt;
    opt.Name = QStringLiteral("Ведомость/Карты");
    opt.AgentType = Agents::akDebitCard;
    opt.Registrator = opt.Identifier = QStringLiteral("{}");
    const QDateTime instant = QDateTime::currentDateTime();
    QWidget host;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Orders; ++i) {
        // A fresh order each time, since the steps share o and its ExtData is rewritten before the
        // registration.
        TOrderRec o = Order();
        auto pay = std::dynamic_pointer_cast<Agents::TPaysheetFrame>(Agents::MakePaysheetPayment(opt));
        pay->OrderEvent(0, evChoisePaymentMode, o);
        pay->setParent(&host);
        // The steps depend on each other and stop at the first refusal: an order that was not
        // confirmed does not go on to pumping, and Registration below is skipped as well.
        bool ok = pay->SelectAgent(Agent) && pay->ConfirmChoisePM(o, false) && pay->OrderEvent(0, evPumping, o);
        // the registration section as the dispenser puts it: one write of the bag
        const QString bag = o.ExtData;
        // The section is added to the bag the earlier steps left, read from a copy because
        // o.ExtData is also where the result goes. DocID names the order row made by Prepare, and
        // type 6 is the one the floor passes to pmDoOrder.
        SetXMLParams(bag, RegistrationSectionGUID,
                     {{QStringLiteral("DocID"), QString::number(FirstID + i)},
                      {QStringLiteral("DocTypeID"), QStringLiteral("6")},
                      {QStringLiteral("FuelID"), QStringLiteral("1")},
                      {QStringLiteral("RegInstant"), BagDateTime(instant)}},
                     o.ExtData);
        ok = ok && pay->Registration(o);
        // Taken off the host so that the shared pointer alone decides when the frame dies; Qt
        // deletes whatever children a widget still has when it is destroyed.
        pay->setParent(nullptr);
        if (!ok) ++Failures;
    }
    return t.nsecsElapsed() / 1e6;
}

// The statements the object runs for one order, bare, each prepared once: the partners and the
// cards of the kind listed for the frame; the agent, its partner, the fuel, the exception, the debt
// and the spending read; the lock rows, the spending and holds read again and the hold written;
// pmDoOrder and the hold dropped under the same locks.
double FloorRun(int FirstID, int& Failures)
{
    const QDateTime instant = QDateTime::currentDateTime();
    Transaction read(CommonDM->Database, TransactionParams::readCommittedRead());
    // With wait on, a lock row held by another transaction is waited for instead of failing at
    // once; with record versions, a read takes the last committed version of a row someone is
    // changing.
    Transaction tr(CommonDM->Database,
                   TransactionParams().wait(true).recVersion(true).isolation(TransactionParams::Isolation::ReadCommitted));
    const QVariantMap ap = {{QStringLiteral("a"), Agent}};
    const QVariantMap pp = {{QStringLiteral("p"), Partner}};
    // The transaction hands out the statements and they stay in use for the whole loop, across its
    // commits, which is how each text is prepared just once. Nothing here deletes them.
    const auto on = [](Transaction& t, const char* sql) { return t.statement(QString::fromUtf8(sql)); };
    Query* partners = on(read, R"(SELECT "PartnerID", "Name" FROM "dcPartners" WHERE "PartnerID" <> 0 ORDER BY "Name")");
    Query* cards = on(read, R"(SELECT "AgentID", "Name", "CarNumber" FROM "dcAgents" WHERE "AgentTypeID" = 2 OR "AgentID" = 0
                                ORDER BY "Name")");
    Query* fuel = on(read, R"(SELECT FIRST 1 "FuelID" FROM "dcFuels" WHERE "Name" = :n AND "Deleted" = 0)");
    // Fetches the whole list and turns each name into text, as filling a list would, then closes
    // the cursor so that the next order can execute the query again.
    const auto list = [](Query* q) {
        q->execute();
        while (q->next()) q->value(1).toString();
        q->close();
    };
    Query* agent = on(read, R"(SELECT "AgentID", "PartnerID", "Limit", "Enable" FROM "dcAgents" WHERE "AgentID" = :a)");
    Query* partner = on(read, R"(SELECT "SaleDebt", "Limit" FROM "dcPartners" WHERE "PartnerID" = :p)");
    Query* exception = on(read, R"(SELECT "Limit" FROM "dcAgentExclusions" WHERE "AgentID" = :a AND "FuelID" = 1)");
    Query* debt = on(read, R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "PartnerID" = :p)");
    Query* spent = on(read, R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "AgentID" = :a AND "Date" BETWEEN :f AND :t)");
    // Updating a row locks it until the transaction ends. An update that finds no row locks
    // nothing, so main makes both lock rows before the first run.
    Query* lockAgent = on(tr, R"(UPDATE "pmAgentLocks" SET "Touched" = "Touched" + 1 WHERE "Kind" = 0 AND "ID" = :a)");
    Query* lockPartner = on(tr, R"(UPDATE "pmAgentLocks" SET "Touched" = "Touched" + 1 WHERE "Kind" = 1 AND "ID" = :p)");
    Query* debtAgain = on(tr, R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "PartnerID" = :p)");
    Query* heldByPartner = on(tr, R"(SELECT SUM("Amount") FROM "pmAgentHolds" WHERE "PartnerID" = :p)");
    Query* spentAgain = on(tr, R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "AgentID" = :a AND "Date" BETWEEN :f AND :t)");
    Query* heldByAgent = on(tr, R"(SELECT SUM("Amount") FROM "pmAgentHolds" WHERE "AgentID" = :a)");
    Query* hold = on(tr, R"(INSERT INTO "pmAgentHolds" ("HoldKey", "AgentID", "PartnerID", "Amount") VALUES (:k, :a, :p, 1048))");
    Query* doOrder = on(tr, R"(EXECUTE PROCEDURE "pmDoOrder" (:d, :a, 0, 6, :p, 1, 1048, 1, :w))");
    Query* drop = on(tr, R"(DELETE FROM "pmAgentHolds" WHERE "HoldKey" = :k)");
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Orders; ++i) {
        try {
            const QDateTime now = QDateTime::currentDateTime();
            const QVariantMap period = {{QStringLiteral("a"), Agent}, {QStringLiteral("f"), now.addDays(-30)}, {QStringLiteral("t"), now}};
            list(partners);
            list(cards);
            agent->firstValue(ap);
            partner->firstValue(pp);
            fuel->firstValue({{QStringLiteral("n"), QStringLiteral("АИ-92")}});
            exception->firstValue(ap);
            debt->firstValue(pp);
            spent->firstValue(period);
            // The reads made without locks end here; what decides the hold is read again below
            // under the locks.
            read.commit();
            // Keys run from F0 to F99. Later runs can use them again because the second step
            // deletes each hold.
            const QString key = QStringLiteral("F%1").arg(i);
            // Two transactions per order: step 0 takes the locks, reads again and writes the hold;
            // step 1 takes the locks again, registers the order and drops the hold. Agent is
            // locked before partner both times, since mixed orders could deadlock.
            for (int step = 0; step < 2; ++step) {
                tr.start();
                lockAgent->firstValue(ap);
                lockPartner->firstValue(pp);
                if (step == 0) {
                    debtAgain->firstValue(pp);
                    heldByPartner->firstValue(pp);
                    spentAgain->firstValue(period);
                    heldByAgent->firstValue(ap);
                    hold->firstValue({{QStringLiteral("k"), key}, {QStringLiteral("a"), Agent}, {QStringLiteral("p"), Partner}});
                } else {
                    doOrder->firstValue({{QStringLiteral("d"), FirstID + i}, {QStringLiteral("a"), Agent},
                                         {QStringLiteral("p"), Partner}, {QStringLiteral("w"), instant}});
                    drop->firstValue({{QStringLiteral("k"), key}});
                }
                tr.commit();
            }
        } catch (...) {
            ++Failures;
            // The error may have come from the reads, before tr was started, so the rollback asks
            // first. The loop then goes on with the next order.
            if (tr.inTransaction()) tr.rollback();
        }
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the Application, because Qt chooses its platform plug-in when the application
    // object is built.
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    int boxes = 0;
    QTemporaryDir dir;
    bench::StartDemo(dir, boxes);
    CreateDriverManager();
    const int first = Prepare();
    // The lock rows exist once the card has paid; the floor starts from there too.
    Query::executeOnce(CommonDM->Database, QStringLiteral(R"(UPDATE OR INSERT INTO "pmAgentLocks" ("Kind", "ID") VALUES (0, 13) MATCHING ("Kind", "ID"))"));
    Query::executeOnce(CommonDM->Database, QStringLiteral(R"(UPDATE OR INSERT INTO "pmAgentLocks" ("Kind", "ID") VALUES (1, 10) MATCHING ("Kind", "ID"))"));
    int failures = 0;
    // One warm-up and four timed runs a side, so each order is registered five times under the
    // same DocID. Each median is the mean of the two middle runs.
    const bench::Comparison c = bench::Compare(
        4, [&] { return FloorRun(first + Orders, failures); }, [&] { return ProgramRun(first, failures); });
    // One movement is expected for each order of both sides, 200 in all, so registering an order
    // again must not add another.
    const int rows = Query::scalarOnce(CommonDM->Database,
                                       QStringLiteral(R"(SELECT COUNT(*) FROM "rgCardRests" WHERE "AgentID" = 13)")).toInt();
    // Both sides drop a hold when its order is registered, so a row still here belongs to an order
    // that stopped halfway.
    const int holds = Query::scalarOnce(CommonDM->Database, QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt();
    std::printf("floor (the same statements bare, each prepared once): %.1f ms\n", c.floorMs);
    std::printf("%d card orders confirmed, held and registered through the payment object: %.1f ms\n", Orders, c.programMs);
    std::printf("card movements: %d (expected %d), holds left: %d, failures: %d, boxes: %d\n", rows, 2 * Orders, holds,
                failures, boxes);
    std::printf("ratio: %.2f\n", c.ratio());
    ReleaseDriverManager();
    bench::StopProgram();
    // The exit code judges only whether the work was done properly; the ratio is printed and does
    // not fail the bench.
    return boxes == 0 && failures == 0 && rows == 2 * Orders && holds == 0 ? 0 : 1;
}
