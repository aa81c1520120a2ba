// What the database does on its own: refusals by named exceptions, values filled on
// insert and read back by a refresh, rights rows of new operators, and events that reach
// a second connection.
#include "DbFixture.h"

#include "platform/db/DataSet.h"
#include "platform/db/EventAlerter.h"

#include <QSignalSpy>

#include <algorithm>

using namespace lovir::test;

namespace {

// Exercises the rules the database enforces by itself: refused statements, allowed ones, values
// filled on insert, rights rows, and events sent at commit. The tests mostly write plain SQL and
// read the tables back; one goes through a DataSet to see its refresh bring back what the server
// filled in. Refusal cases each run in a transaction that is rolled back, while the other tests
// build their rows step by step, so the order of their statements matters. The event test uses a
// second connection to listen to changes made on the first.
class Behaviour : public DbFixture {};

// One refusal: the statements that prepare the ground, the statement that must fail, and a piece
// of the error it must give.
struct Refusal {
    const char* what;
    // Holds SQL statements to run in order; the single word "forecourt" stands for a fixed set of
    // inserts instead of a statement.
    QStringList setup;
    const char* statement;
    const char* expected;   // a part of the server's text
};

TEST_F(Behaviour, NamedRefusals)
{
    // Setup leaves a case one statement short of the forbidden state. In the price case, category
    // 1 is already based on 2, so basing 2 on 1 closes the circle.
    const QList<Refusal> cases = {
        {"duplicate login of a live operator",
         {R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (1, 'Иванов', '1'))"},
         R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (2, 'Иванов', '2'))", "EDuplicateRecord"},
        {"renaming an operator to another's login",
         {R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (1, 'Иванов', '1'))",
          R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (2, 'Петров', '1'))"},
         R"(UPDATE "sysUsers" SET "Login" = 'Иванов' WHERE "UserID" = 2)", "EDuplicateRecord"},
        {"renaming the administrator", {},
         R"(UPDATE "sysUsers" SET "Login" = 'Админ' WHERE "UserID" = 0)", "ESystemValueChange"},
        {"deleting the administrator", {}, R"(UPDATE "sysUsers" SET "Deleted" = 1 WHERE "UserID" = 0)",
         "ESystemValueChange"},
        {"operator without a login", {},
         R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (5, NULL, '1'))", "null"},
        {"deleting a fuel a live tank holds", {"forecourt"},
         R"(UPDATE "dcFuels" SET "Deleted" = 1 WHERE "FuelID" = 1)", "EReferenceExist."},
        {"deleting a fuel an agent's exception names",
         {R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name") VALUES (7, 7, 'ГАЗ'))",
          R"(INSERT INTO "dcAgents" ("AgentID", "PartnerID") VALUES (5, 1))",
          R"(INSERT INTO "dcAgentExclusions" ("AgentID", "FuelID") VALUES (5, 7))"},
         R"(UPDATE "dcFuels" SET "Deleted" = 1 WHERE "FuelID" = 7)", "EReferenceExist."},
        {"a second live fuel of the same name", {"forecourt"},
         R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name") VALUES (2, 2, 'АИ-92'))", "EDuplicateRecord."},
        {"a second live fuel of the same number", {"forecourt"},
         R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name") VALUES (2, 1, 'АИ-95'))", "EDuplicateRecord."},
        {"deleting a tank a live hose draws from", {"forecourt"},
         R"(UPDATE "dcTanks" SET "Deleted" = 1 WHERE "TankID" = 1)", "EReferenceExist"},
        {"a duplicate calibration point",
         {"forecourt", R"(INSERT INTO "dcCalibTables" ("TankID", "Level", "Volume") VALUES (1, 100, 500))"},
         R"(INSERT INTO "dcCalibTables" ("TankID", "Level", "Volume") VALUES (1, 100, 600))", "UNIQUE"},
        {"a calibration point without a volume", {"forecourt"},
         R"(INSERT INTO "dcCalibTables" ("TankID", "Level", "Volume") VALUES (1, 200, NULL))", "null"},
        {"a card code already used",
         {R"(INSERT INTO "dcAgents" ("AgentID", "PartnerID", "Code") VALUES (5, 1, '12345'))"},
         R"(INSERT INTO "dcAgents" ("AgentID", "PartnerID", "Code") VALUES (6, 1, '12345'))", "EDuplicateCardCode"},
        {"a price category based on itself through another",
         {R"(UPDATE "dcPrices" SET "BasePriceID" = 2 WHERE "PriceID" = 1)"},
         R"(UPDATE "dcPrices" SET "BasePriceID" = 1 WHERE "PriceID" = 2)", "ECyclicPrice"},
        {"a quick sale without an open shift", {},
         R"(INSERT INTO "trFastTradeH" ("FastTradeHID", "CashID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID")
            VALUES (1, 1, 0, CURRENT_TIMESTAMP, 1, 1, 1))", "ENoOpenSession"},
        {"deleting a partner a document names",
         {R"(INSERT INTO "trInBillH" ("InBillHID", "DateDoc", "PriceID", "PartnerID", "StorageID", "WithinNDS")
             VALUES (1, CURRENT_TIMESTAMP, 2, 2, 1, 0))"},
         R"(DELETE FROM "dcPartners" WHERE "PartnerID" = 2)", "FOREIGN KEY"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case in a transaction of its own, rolled back: the triggers see its own rows.
        Transaction tr(&db, WriteParams());
        // Setup and statement must share this transaction; run through the fixture's own exec,
        // they would fall outside the rollback below.
        auto execOn = [&](const QString& sql) { run(&tr, sql); };
        for (const QString& s : c.setup) {
            if (s == "forecourt") {
                // The order follows the references: the tank names the fuel, and the hose names
                // both the pump and the tank. Fuel 1 takes the name and the number that the two
                // duplicate fuel cases then collide with.
                execOn(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name") VALUES (1, 1, 'АИ-92'))");
                execOn(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "Address") VALUES (1, 1, 1, 1))");
                execOn(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address") VALUES (1, 1, 1))");
                execOn(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump") VALUES (1, 1, 1, 1))");
            } else {
                // Setup runs outside errorOf, so an error here is not mistaken for the refusal
                // under test.
                execOn(s);
            }
        }
        const QString text = errorOf([&] { execOn(c.statement); });
        // The rollback comes before the check, so the next case can use the same keys again, such
        // as operator 1 or agent 5.
        tr.rollback();
        // The match is case-sensitive and looks for a part of the text. A statement that goes
        // through yields nothing to match and fails its case.
        EXPECT_TRUE(text.contains(c.expected)) << "got: " << text.toStdString();
    }
}

// The counterpart of NamedRefusals: statements close to the refused ones that must pass. Each
// builds on the rows left by those before it, so they cannot be reordered freely.
TEST_F(Behaviour, WhatStaysAllowed)
{
    addForecourt();
    // The administrator reset writes the same name back.
    exec(R"(UPDATE "sysUsers" SET "Login" = 'Администратор', "PswHash" = '1' WHERE "UserID" = 0)");
    // A deleted operator's login may be taken again.
    exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (1, 'Иванов', '1'))");
    exec(R"(UPDATE "sysUsers" SET "Deleted" = 1 WHERE "UserID" = 1)");
    // The same login is refused while operator 1 is live; only the Deleted mark set just before
    // makes it free.
    exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (2, 'Иванов', '1'))");
    // Fresh agents have no code, several of them.
    exec(R"(INSERT INTO "dcAgents" ("AgentID", "PartnerID", "Code") VALUES (5, 1, ''))");
    exec(R"(INSERT INTO "dcAgents" ("AgentID", "PartnerID") VALUES (6, 1))");
    EXPECT_TRUE(scalar(R"(SELECT "Code" FROM "dcAgents" WHERE "AgentID" = 5)").isNull());
    // The insert gave no name, so this text comes from the database, leading space included.
    EXPECT_EQ(scalar(R"(SELECT "Name" FROM "dcAgents" WHERE "AgentID" = 6)").toString(), " <Нет имени>");
    // A tank whose only hose hangs on a removed dispenser can go.
    exec(R"(UPDATE "dcPumps" SET "Deleted" = 1 WHERE "PumpID" = 1)");
    // The hose itself is not marked deleted. The tank can go because the hose's pump was removed
    // first, so these two updates must keep their order.
    exec(R"(UPDATE "dcTanks" SET "Deleted" = 1 WHERE "TankID" = 1)");
    // Then its fuel too, and a new live fuel may take the old name.
    exec(R"(UPDATE "dcFuels" SET "Deleted" = 1 WHERE "FuelID" = 1)");
    // NamedRefusals shows both the name and the number refused while a live fuel has them; here
    // the old fuel is deleted, so both can be taken again.
    exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name") VALUES (2, 1, 'АИ-92'))");
}

// Covers two ways of learning what the server filled in: the data set's refresh after a post, and
// plain queries on tables whose inserts leave out the key or the number.
TEST_F(Behaviour, ValuesFilledOnInsertAreThereAfterTheRefresh)
{
    addForecourt();
    const int shift = openShift();
    // The first shift of the test's database gets number 1.
    EXPECT_EQ(scalar(R"(SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = :id)", {{"id", shift}}).toInt(), 1);

    // The orders' data set: insert without shift and number, read both back by the refresh.
    Transaction readTr(&db, TransactionParams::readCommittedRead());
    // Both transactions are declared before the data set that uses them, so they are destroyed
    // after it.
    Transaction writeTr(&db, WriteParams());
    DataSet orders(&readTr, &writeTr);
    const QString cols = R"("OrderID", "OrderNum", "SessionID", "Volume", "Amount", "Density", "Mass", "Temperature",
        "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID", "Remark", "ExtData", "UID")";
    orders.setSelectSql("SELECT " + cols + R"( FROM "flOrders" where "SessionID" = :"SessionID")");
    // Neither OrderNum nor SessionID is listed, so the values checked after each post can only
    // come from the server.
    orders.setInsertSql(R"(INSERT INTO "flOrders" ("OrderID", "Volume", "Amount", "Density", "Mass", "Temperature",
        "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID", "Remark", "ExtData", "UID")
        VALUES (:"OrderID", :"Volume", :"Amount", :"Density", :"Mass", :"Temperature", :"DateTime", :"TankID",
        :"FuelID", :"HoseID", :"PaymentModeID", :"Remark", :"ExtData", :"UID"))");
    // The refresh finds the row by OrderID, so the key must be known on the client before the
    // insert; the generator set below supplies it.
    orders.setRefreshSql("SELECT " + cols + R"( FROM "flOrders" WHERE "OrderID" = :"OrderID")");
    orders.setGenerator("OrderID", "flGenOrderID");
    orders.setPostCommits(true);
    // The select filters on this parameter, so it is set before the open.
    orders.setParam("SessionID", shift);
    orders.open();
    // The counter doubles as the expected order number: the first order of the shift gets 1, the
    // second 2.
    for (int n = 1; n <= 2; ++n) {
        orders.append();
        for (const char* f : {"Volume", "Amount", "Density", "Mass"}) orders.setFieldValue(f, 0);
        orders.setFieldValue("DateTime", QDateTime::currentDateTime());
        orders.setFieldValue("TankID", 1);
        orders.setFieldValue("FuelID", 1);
        orders.setFieldValue("HoseID", 1);
        orders.setFieldValue("PaymentModeID", 0);
        orders.post();
        EXPECT_EQ(orders.fieldByName("SessionID").toInt(), shift);
        EXPECT_EQ(orders.fieldByName("OrderNum").toInt(), n);
        EXPECT_EQ(orders.fieldByName("Remark").toString(), QString());
    }

    // Keys and numbers of the journals the program leaves to the database.
    exec(R"(INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
            VALUES (CURRENT_TIMESTAMP, 10, 'Запуск', 'PC1'))");
    // The insert gave no Hash, so a value here was computed by the database. MAX picks the newest
    // event, the one just added.
    EXPECT_FALSE(scalar(R"(SELECT "Hash" FROM "sysEvents" WHERE "EventID" = (SELECT MAX("EventID") FROM "sysEvents"))").isNull());
    exec(R"(INSERT INTO "flDosePass" ("TankID", "BeginInstant", "FinishInstant", "Dose") VALUES (1, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, -5))");
    exec(R"(INSERT INTO "flTankLevelEvents" ("TankID", "Instant", "Level") VALUES (1, CURRENT_TIMESTAMP, 1200))");
    exec(R"(INSERT INTO "flRecepts" ("SessionID", "ReceptDateTime", "DocVolume", "Discrepancy", "PartnerID", "FuelID", "TankID", "Amount")
            VALUES (:s, CURRENT_TIMESTAMP, 1000, 0, 2, 1, 1, 50000))", {{"s", shift}});
    exec(R"(INSERT INTO "dcPaymentModes" ("Name", "InstID", "PMID", "Config") VALUES ('Наличные', '{A}', '{B}', NULL))");
    // Two locks of the same hose, neither with a number; the check at the end expects them to be
    // numbered 1 and 2.
    for (int n = 1; n <= 2; ++n)
        exec(R"(INSERT INTO "flLockHoses" ("WorkbenchID", "UserID", "DateTime", "HoseID", "Action", "Description")
                VALUES (NULL, 0, CURRENT_TIMESTAMP, 1, 1, 'Ремонт'))");
    // With no row, MAX is null and converts to 0, so the comparison with 1 fails for a missing row
    // as well as for a missing key. The payment mode is looked up by its InstID to be sure it is
    // the one inserted here.
    for (const char* sql : {R"(SELECT MAX("DosePassID") FROM "flDosePass")",
                            R"(SELECT MAX("TankLevelEventID") FROM "flTankLevelEvents")",
                            R"(SELECT MAX("ReceptID") FROM "flRecepts")",
                            R"(SELECT "PaymentModeID" FROM "dcPaymentModes" WHERE "InstID" = '{A}')"})
        EXPECT_GE(scalar(sql).toInt(), 1) << sql;
    // LIST separates by commas by default, and the inner query sorts the numbers first.
    EXPECT_EQ(scalar(R"(SELECT LIST("Num") FROM (SELECT "Num" FROM "flLockHoses" ORDER BY "Num"))").toString(), "1,2");
}

// Follows the rights rows from a new operator through a grant, then checks the administrator's
// fixed rights and a module added later.
TEST_F(Behaviour, NewOperatorGetsOneRightsRowPerModule)
{
    // The number of modules is read rather than written in, so the test still holds when the set
    // of modules changes.
    const int modules = scalar(R"(SELECT COUNT(*) FROM "sysModules")").toInt();
    const int user = int(db.genId("sysGenUserID"));
    // Key 0 belongs to the administrator, so the generator must hand out keys from 1 up.
    EXPECT_GE(user, 1);
    exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash", "ExtCode") VALUES (:u, '<Новый пользователь>', '1', NULL))",
         {{"u", user}});
    // Counting distinct modules shows that no module lacks a row for the operator; the next check
    // shows that each row starts with no right at all.
    EXPECT_EQ(scalar(R"(SELECT COUNT(DISTINCT "ModuleID") FROM "sysUsersLaw" WHERE "UserID" = :u)", {{"u", user}}).toInt(), modules);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "sysUsersLaw" WHERE "UserID" = :u AND ("ReadLaw" <> 0 OR "WriteLaw" <> 0))",
                     {{"u", user}}).toInt(), 0);

    // The rights lookup the program makes, after a grant.
    exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 1 WHERE "UserID" = :u AND "ModuleID" =
            (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = '{DD1D43B2-E416-48CB-95C5-F355A2421F19}'))", {{"u", user}});
    EXPECT_EQ(scalar(R"(select "sysUsersLaw"."ReadLaw" from "sysUsersLaw" left join "sysModules"
                        on "sysModules"."ModuleID" = "sysUsersLaw"."ModuleID"
                        where "sysUsersLaw"."UserID" = :UserID and "sysModules"."PluginID" = :PluginID)",
                     {{"UserID", user}, {"PluginID", "{DD1D43B2-E416-48CB-95C5-F355A2421F19}"}}).toInt(), 1);

    // The administrator's rights cannot be taken away; a module added later reaches everyone.
    exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 0, "WriteLaw" = 0 WHERE "UserID" = 0)");
    // After the attempt to clear them, the administrator's rows must still hold both rights for as
    // many modules as were counted at the start.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "sysUsersLaw" WHERE "UserID" = 0 AND "ReadLaw" = 1 AND "WriteLaw" = 1)").toInt(), modules);
    exec(R"(INSERT INTO "sysModules" ("ModuleID", "Name", "KeyProgList", "WriteMask", "PluginID") VALUES (100, 'Новый', '06', 1, '{X}'))");
    // Two operators exist at this point, the administrator and the one added above, and each gets
    // a row for the new module.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "sysUsersLaw" WHERE "ModuleID" = 100)").toInt(), 2);
}

// Changes are made on the first connection and listened for on the second, so an event that
// arrives has passed through the server.
TEST_F(Behaviour, EventsReachASecondConnectionAtCommit)
{
    addForecourt();
    const int shift = openShift();
    Database second;
    second.open(dir.databasePath(), "SYSDBA", "masterkey");
    EventAlerter alerter(&second);
    alerter.setEvents({"OnLockHose", "flOrdersChangeEvent"});
    // The spy is attached before registration, so an event reported early is caught rather than
    // lost.
    QSignalSpy spy(&alerter, &EventAlerter::eventAlert);
    alerter.registerEvents();
    QCoreApplication::processEvents();
    spy.clear();   // the registration may report the current counts

    // Waits in slices of 100 ms, up to 50 of them, about 5 seconds, and stops once the named event
    // is there. Events already in the spy count too, so the spy must be cleared before each change
    // or an earlier event would answer for it.
    auto seen = [&](const QString& name) {
        for (int i = 0; i < 50 && std::none_of(spy.begin(), spy.end(), [&](const QList<QVariant>& a) {
                 return a.at(0).toString() == name; });
             ++i)
            spy.wait(100);
        return std::any_of(spy.begin(), spy.end(), [&](const QList<QVariant>& a) { return a.at(0).toString() == name; });
    };

    {
        // An explicit transaction leaves a gap between the insert and the commit, in which the
        // test can see that nothing is announced.
        Transaction tr(&db, WriteParams());
        run(&tr, R"(INSERT INTO "flLockHoses" ("UserID", "DateTime", "HoseID", "Action", "Description")
                    VALUES (0, CURRENT_TIMESTAMP, 1, 1, 'Ремонт'))");
        // Waits for something that must not happen, so this pause is kept short.
        spy.wait(300);
        EXPECT_TRUE(spy.isEmpty()) << "an event arrived before the commit";
        tr.commit();
    }
    EXPECT_TRUE(seen("OnLockHose"));

    spy.clear();
    const int order = int(db.genId("flGenOrderID"));
    exec(R"(INSERT INTO "flOrders" ("OrderID", "Volume", "Amount", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
            VALUES (:o, 0, 0, CURRENT_TIMESTAMP, 1, 1, 1, 0))", {{"o", order}});
    EXPECT_TRUE(seen("flOrdersChangeEvent"));
    spy.clear();
    // The order already has payment mode 0, so the row's values do not change; the event is
    // expected for the update itself.
    exec(R"(update "flOrders" set "PaymentModeID" = :"PaymentModeID" where "OrderID" = :"old_OrderID")",
         {{"PaymentModeID", 0}, {"old_OrderID", order}});
    EXPECT_TRUE(seen("flOrdersChangeEvent"));
    // The second connection sees the committed rows.
    {
        Transaction tr2(&second, WriteParams());
        // Counting by shift also shows that the order was given the open shift, which its insert
        // did not name.
        EXPECT_EQ(Query::scalar(&tr2, R"(SELECT COUNT(*) FROM "flOrders" WHERE "SessionID" = :s)", {{"s", shift}}).toInt(), 1);
    }

    // Every kind of change is announced: a lock lifted and removed, an order removed.
    const struct { const char* event; const char* sql; } changes[] = {
        {"OnLockHose", R"(UPDATE "flLockHoses" SET "Action" = 0)"},
        {"OnLockHose", R"(DELETE FROM "flLockHoses")"},
        {"flOrdersChangeEvent", R"(DELETE FROM "flOrders")"},
    };
    for (const auto& c : changes) {
        // The first two changes announce the same event, so without clearing, the second would
        // pass on the first one's signal. The update must also come before the delete, while the
        // lock still exists.
        spy.clear();
        exec(c.sql);
        EXPECT_TRUE(seen(c.event)) << c.sql;
    }
    // A new transaction on the second connection, started after the delete was announced, must
    // find no orders left.
    Transaction tr3(&second, WriteParams());
    EXPECT_EQ(Query::scalar(&tr3, R"(SELECT COUNT(*) FROM "flOrders")").toInt(), 0);
}

} // namespace
