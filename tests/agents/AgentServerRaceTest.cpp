// Two workplaces selling on one debit card at the same moment, on a database served by a
// Firebird server. Run by scripts/fb-server-test.sh (LOVIRAZS_SERVER_DB,
// LOVIRAZS_SERVER_PASSWORD); skipped otherwise. Each workplace is a connection of its own.
#include "payments/Agents/AgentData.h"
#include "payments/Agents/AgentRules.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace Agents;
using lovir::Currency;

// Sells on one card from several threads and checks that its limit and running balance hold. In
// five rounds two threads, with a connection each, wait on an atomic flag and then ask for a hold
// of 400 against a limit of 600; the winner registers its sale, and after both joins the main
// thread reads the tables through the setup connection. Two more threads then register ten sales
// each on the first round's card, whose earlier row counts in the final total. Nothing is deleted,
// so the exact counts need a database this test has not used before.
Currency RaceMoney(const char* Text)
{
    return Currency::fromString(QString::fromLatin1(Text));
}

// The character set goes in before the open, because a Firebird client states it while attaching.
void Open(Database& Db)
{
    Db.setCharset(QStringLiteral("WIN1251"));
    Db.open(qEnvironmentVariable("LOVIRAZS_SERVER_DB"), QStringLiteral("SYSDBA"), qEnvironmentVariable("LOVIRAZS_SERVER_PASSWORD"));
}

TEST(AgentServerRace, TwoWorkplacesOnOneCard)
{
    if (qEnvironmentVariableIsEmpty("LOVIRAZS_SERVER_DB")) GTEST_SKIP() << "run by scripts/fb-server-test.sh";
    Database setup;
    Open(setup);
    auto exec = [&](const QString& Sql, const QVariantMap& P = {}) { Query::executeOnce(&setup, Sql, P); };
    auto scalar = [&](const QString& Sql, const QVariantMap& P = {}) { return Query::scalarOnce(&setup, Sql, P); };
    // A credit of 100000 is far above two orders of 400, so the card's own limit decides the
    // refusal, not the partner's money.
    exec(QStringLiteral(R"(INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "SaleDebt") VALUES (900, 'Гонка', 'ООО Гонка', 100000))"));
    if (scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysSessions" WHERE "SessionID" = 1)")).toInt() == 0)
        exec(QStringLiteral(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime")
                               VALUES (1, 1, 'race', CURRENT_TIMESTAMP))"));

    // Each round a fresh card whose limit covers one order of the two.
    for (int round = 0; round < 5; ++round) {
        const int agent = 901 + round;
        exec(QStringLiteral(R"(INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "UseLimitDefault",
                               "Limit", "LimitAction", "LimitPeriod") VALUES (:a, :c, 900, 2, 'Гонщик', 0, 600, 2, 30))"),
             {{"a", agent}, {"c", QStringLiteral("RACE-%1").arg(agent)}});
        std::atomic<int> taken{0}, refused{0};
        std::atomic<bool> go{false};
        QString message;
        const auto workplace = [&](int Doc) {
            Database db;
            Open(db);
            THoldRequest r;
            r.Key = QStringLiteral("RACE-%1").arg(Doc);
            r.AgentID = agent;
            r.PartnerID = 900;
            r.AgentType = akDebitCard;
            r.Amount = RaceMoney("400");
            // These figures repeat the card's row above. One order leaves 200 of the 600, and a
            // second would bring the total to 800.
            r.Limit = {RaceMoney("600"), 2, 30};
            r.PeriodStart = CalendarPeriodStart(lovir::Clock::today(), 30);
            r.SaleDebt = RaceMoney("100000");
            while (!go) QThread::yieldCurrentThread();
            QString msg;
            if (TakeHold(&db, r, msg)) {
                ++taken;
                RegisterWithHold(&db, r.Key, agent, 900,
                                 {{"DocID", Doc}, {"AgentID", agent}, {"IsCash", 0}, {"DocTypeID", 6}, {"PartnerID", 900},
                                  {"FuelID", 1}, {"Amount", QVariant::fromValue(r.Amount)}, {"CashID", 1},
                                  {"DocDateTime", lovir::Clock::now()}});
            } else {
                ++refused;
                message = msg;
            }
            db.close();
        };
        // Rounds are ten apart, so document numbers and hold keys do not repeat: 900000 and
        // 900001, then 900010 and 900011.
        const int doc = 900000 + round * 10;
        std::thread a(workplace, doc), b(workplace, doc + 1);
        go = true;
        a.join();
        b.join();
        SCOPED_TRACE(round);
        EXPECT_EQ(taken.load(), 1);
        EXPECT_EQ(refused.load(), 1);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Превышение ограничения на: "))) << message.toStdString();
        // the first registered whole, the second left nothing behind
        EXPECT_EQ(Query::scalarOnce(&setup, QStringLiteral(R"(SELECT COUNT(*) || ' ' || SUM("Amount") FROM "rgLimits" WHERE "AgentID" = :a)"),
                                    {{"a", agent}})
                      .toString(),
                  QStringLiteral("1 400.00"));
        EXPECT_EQ(scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCardRests" WHERE "AgentID" = :a)"), {{"a", agent}}).toInt(), 1);
        // There is no agent in the condition, so a hold left by an earlier round would show too.
        EXPECT_EQ(scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 0);
    }

    // Registrations at once on one card keep RestAfter a running balance.
    const auto registrations = [&](int Doc) {
        Database db;
        Open(db);
        for (int i = 0; i < 10; ++i)
            RegisterWithHold(&db, QStringLiteral("RUN-%1").arg(Doc + i), 901, 900,
                             {{"DocID", Doc + i}, {"AgentID", 901}, {"IsCash", 0}, {"DocTypeID", 6}, {"PartnerID", 900},
                              {"FuelID", 1}, {"Amount", QVariant::fromValue(RaceMoney("10"))}, {"CashID", 1},
                              {"DocDateTime", lovir::Clock::now()}});
        db.close();
    };
    // The ranges 910000 to 910009 and 920000 to 920009 do not meet, and no hold was taken under
    // the RUN keys.
    std::thread r1(registrations, 910000), r2(registrations, 920000);
    r1.join();
    r2.join();
    Transaction tr(&setup, TransactionParams::readCommittedRead());
    // Read in id order, the deltas are summed from zero and must match RestAfter row by row: -400
    // from round 0, then -410, down to -600.
    Query q(&tr, QStringLiteral(R"(SELECT "RestDelta", "RestAfter" FROM "rgCardRests" WHERE "AgentID" = 901 ORDER BY "CardRestID")"));
    q.execute();
    Currency running;
    int rows = 0;
    while (q.next()) {
        running += q.currency("RestDelta");
        EXPECT_EQ(q.currency("RestAfter"), running) << rows;
        ++rows;
    }
    // One sale from round 0 and twice ten from the two threads.
    EXPECT_EQ(rows, 21);
}

} // namespace
