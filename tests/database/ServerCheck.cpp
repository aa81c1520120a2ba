// Two workplaces on one database through a Firebird server on loopback. Run by
// scripts/fb-server-test.sh, which starts the server and names the database in
// LOVIRAZS_SERVER_DB (host/port:path) with the password in LOVIRAZS_SERVER_PASSWORD.
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/EventAlerter.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

TransactionParams WriteParams()
{
    return TransactionParams::readCommittedWrite();
}

class TwoWorkplaces : public testing::Test {
protected:
    void SetUp() override
    {
        const QString name = qEnvironmentVariable("LOVIRAZS_SERVER_DB");
        ASSERT_FALSE(name.isEmpty()) << "run through scripts/fb-server-test.sh";
        for (Database* db : {&first, &second})
            db->open(name, "SYSDBA", qEnvironmentVariable("LOVIRAZS_SERVER_PASSWORD"));
    }
    static void exec(Database& db, const QString& sql, const QVariantMap& params = {})
    {
        Query::executeOnce(&db, sql, params);
    }
    static QVariant scalar(Database& db, const QString& sql, const QVariantMap& params = {})
    {
        return Query::scalarOnce(&db, sql, params);
    }
    static bool seen(QSignalSpy& spy, const QString& name)
    {
        auto has = [&] {
            return std::any_of(spy.begin(), spy.end(), [&](const QList<QVariant>& a) { return a.at(0).toString() == name; });
        };
        for (int i = 0; i < 50 && !has(); ++i) spy.wait(100);
        return has();
    }
    Database first, second;
};

TEST_F(TwoWorkplaces, SeeEachOthersCommittedRowsAndEvents)
{
    exec(first, R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name") VALUES (1, 1, 'АИ-92'))");
    exec(first, R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "Address", "CalculVolume") VALUES (1, 1, 1, 1, 1000))");
    exec(first, R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address") VALUES (1, 1, 1))");
    exec(first, R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump") VALUES (1, 1, 1, 1))");
    const int shift = int(first.genId("sysGenSessionID"));
    exec(first, R"(INSERT INTO "sysSessions" ("SessionID", "UserName", "StartDateTime", "UserID") VALUES (:s, 'Администратор', CURRENT_TIMESTAMP, 0))",
         {{"s", shift}});

    // Each workplace listens for the other's changes.
    EventAlerter onFirst(&first), onSecond(&second);
    for (EventAlerter* a : {&onFirst, &onSecond}) a->setEvents({"OnLockHose", "flOrdersChangeEvent", "Sentinel"});
    QSignalSpy firstHears(&onFirst, &EventAlerter::eventAlert), secondHears(&onSecond, &EventAlerter::eventAlert);
    onFirst.registerEvents();
    onSecond.registerEvents();
    // The server's first answer to a registration (its counts) may come late and take in a
    // post made meanwhile: a sentinel posted until both hear one tells that both registrations stand.
    auto heard = [](QSignalSpy& spy) { return !spy.isEmpty(); };
    for (int i = 0; i < 50 && !(heard(firstHears) && heard(secondHears)); ++i) {
        exec(first, "EXECUTE BLOCK AS BEGIN POST_EVENT 'Sentinel'; END");
        for (int w = 0; w < 4 && !(heard(firstHears) && heard(secondHears)); ++w) QTest::qWait(50);
    }
    ASSERT_TRUE(heard(firstHears) && heard(secondHears));
    firstHears.clear();
    secondHears.clear();

    // The second workplace sees the first one's shift, and an uncommitted row of neither.
    EXPECT_EQ(scalar(second, R"(SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = :s)", {{"s", shift}}).toInt(), 1);
    {
        Transaction tr(&first, WriteParams());
        Query q(&tr, R"(INSERT INTO "flLockHoses" ("UserID", "DateTime", "HoseID", "Action", "Description")
                        VALUES (0, CURRENT_TIMESTAMP, 1, 1, 'Ремонт'))");
        q.execute();
        EXPECT_EQ(scalar(second, R"(SELECT COUNT(*) FROM "flLockHoses")").toInt(), 0);
        tr.commit();
    }
    EXPECT_TRUE(seen(secondHears, "OnLockHose"));
    EXPECT_EQ(scalar(second, R"(SELECT COUNT(*) FROM "flLockHoses")").toInt(), 1);

    // An order of the second workplace reaches the first one's journal.
    const int order = int(second.genId("flGenOrderID"));
    exec(second, R"(INSERT INTO "flOrders" ("OrderID", "Volume", "Amount", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
                    VALUES (:o, 10, 500, CURRENT_TIMESTAMP, 1, 1, 1, 0))", {{"o", order}});
    EXPECT_TRUE(seen(firstHears, "flOrdersChangeEvent"));
    EXPECT_EQ(scalar(first, R"(SELECT "OrderNum" FROM "flOrders" WHERE "OrderID" = :o)", {{"o", order}}).toInt(), 1);
    EXPECT_DOUBLE_EQ(scalar(first, R"(SELECT "CalculVolume" FROM "dcTanks" WHERE "TankID" = 1)").toDouble(), 990.0);

    // A row one workplace holds for editing is refused to the other at once.
    Transaction hold(&first, WriteParams());
    Query lock(&hold, R"(SELECT "FuelID" FROM "dcFuels" WHERE "FuelID" = 1 WITH LOCK)");
    lock.execute();
    ASSERT_TRUE(lock.next());
    DbError::Kind kind = DbError::Kind::General;
    try {
        exec(second, R"(UPDATE "dcFuels" SET "Price" = 60 WHERE "FuelID" = 1)");
        ADD_FAILURE() << "the second workplace changed a locked row";
    } catch (const DbError& e) {
        kind = e.kind();
    }
    EXPECT_EQ(kind, DbError::Kind::LockConflict);
    hold.rollback();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
