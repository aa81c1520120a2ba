// Two workplaces open a shift at the same moment on one database served by a Firebird server.
// Run by scripts/fb-server-test.sh (LOVIRAZS_SERVER_DB, LOVIRAZS_SERVER_PASSWORD); skipped
// otherwise. The parent starts two workplaces as processes of this binary, each with its own
// program folder; the first is held after it has read "no open shift" until the second is
// trying too, so both meet at the opening every run.
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/SessionSDKUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "shifts/SessionsUnit.h"
#include "tests/support/CoreFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QString ServerDb() { return qEnvironmentVariable("LOVIRAZS_SERVER_DB"); }
QString ServerPassword() { return qEnvironmentVariable("LOVIRAZS_SERVER_PASSWORD"); }

bool WaitForFile(const QString& path, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(path)) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}

// One workplace: its own program folder, the program's core on the served database, and the
// shifts plug-in opening a shift for its operator.
TEST(ShiftRace, Workplace)
{
    const QString role = qEnvironmentVariable("LOVIRAZS_RACE_ROLE");
    if (role.isEmpty() || ServerDb().isEmpty()) GTEST_SKIP() << "started by ShiftRace.TwoWorkplacesOpenAtOnce";
    const QString meeting = qEnvironmentVariable("LOVIRAZS_RACE_DIR");
    lovir::test::CoreFixture core(false);
    CommonDM->Database->close();
    CommonDM->Database->open(ServerDb(), DatabaseUserName(), ServerPassword());
    EventLog = new TEventLog();
    RegisterBuiltInModules();
    PluginManager = std::make_shared<TPluginManager>();
    CurrentUserID = role == QLatin1String("first") ? 1 : 2;
    CurrentUserName = role;

    bool sawOpen = false;
    TSessions::OpenHook = [&](const TOpenSession& s) {
        sawOpen = s.found();
        if (role == QLatin1String("first")) {
            QFile(meeting + "/first-read").open(QIODevice::WriteOnly);
            // Held until the second workplace is at the opening as well.
            ASSERT_TRUE(WaitForFile(meeting + "/second-trying", 30000));
            QThread::msleep(1500);
        }
    };
    if (role == QLatin1String("second")) QFile(meeting + "/second-trying").open(QIODevice::WriteOnly);
    auto session = PluginInterface<ISession>(PluginManager->PluginByID(SessionsPluginID, true), IID_ISession);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->Open(), 1);
    TSessions::OpenHook = nullptr;
    // The second finds the shift the first made and joins it.
    EXPECT_EQ(sawOpen, role == QLatin1String("second"));
    PluginManager.reset();
}

TEST(ShiftRace, TwoWorkplacesOpenAtOnce)
{
    if (ServerDb().isEmpty()) GTEST_SKIP() << "run through scripts/fb-server-test.sh";
    if (!qEnvironmentVariable("LOVIRAZS_RACE_ROLE").isEmpty()) GTEST_SKIP();
    Database db;
    db.open(ServerDb(), DatabaseUserName(), ServerPassword());
    for (int id : {1, 2})
        Query::executeOnce(&db, R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (:id, :login, '1'))",
                           {{"id", id}, {"login", QStringLiteral("Оператор %1").arg(id)}});

    QTemporaryDir meeting;
    auto start = [&](const QString& role) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOVIRAZS_RACE_ROLE", role);
        env.insert("LOVIRAZS_RACE_DIR", meeting.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The server's own folders restrict the engine to its data folder; a workplace opens
        // its local copy with the system's engine settings and reaches the server by network.
        for (const char* v : {"FIREBIRD", "FIREBIRD_LOCK", "FIREBIRD_TMP", "FIREBIRD_MSG"}) env.remove(v);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ShiftRace.Workplace"});
        return p;
    };
    std::unique_ptr<QProcess> first(start("first"));
    if (!WaitForFile(meeting.path() + "/first-read", 60000)) {
        first->kill();
        first->waitForFinished();
        FAIL() << first->readAll().toStdString();
    }
    std::unique_ptr<QProcess> second(start("second"));
    for (QProcess* p : {first.get(), second.get()}) {
        ASSERT_TRUE(p->waitForFinished(90000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
    }

    EXPECT_EQ(Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "sysSessions")").toInt(), 1);
    EXPECT_EQ(Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "sysSessions" WHERE "EndDateTime" IS NULL)").toInt(), 1);
    EXPECT_EQ(Query::scalarOnce(&db, R"(SELECT COUNT(DISTINCT "WorkbenchID") FROM "sysLocalSessions"
                                        WHERE "SessionID" = (SELECT MAX("SessionID") FROM "sysSessions"))").toInt(), 2);
    EXPECT_EQ(Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "sysLocalSessions")").toInt(), 2);
    db.close();
}

} // namespace
