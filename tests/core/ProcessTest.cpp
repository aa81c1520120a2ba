// The program run as a process, as a user starts it.
#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <functional>
#include <cstring>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {
struct ProgramRun {
    int code = -1;
    QStringList boxes;
};

QString uiLog(const TempProgramDir& dir)
{
    return dir.filePath(QStringLiteral("ui.log"));
}

// Starts the program on the folder; boxes are logged and answered. hold keeps its modal
// windows open (they are logged too).
void startProgram(QProcess& p, const TempProgramDir& dir, const QString& lockDir, bool hold = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOVIRAZS_HOME"), dir.path());
    env.insert(QStringLiteral("LOVIRAZS_LOCK_DIR"), lockDir);
    env.insert(QStringLiteral("LOVIRAZS_UI_LOG"), uiLog(dir));
    if (hold) env.insert(QStringLiteral("LOVIRAZS_UI_HOLD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(BuildBinDir() + QStringLiteral("/LovirAZS"), {});
}

QStringList uiLines(const TempProgramDir& dir)
{
    QFile f(uiLog(dir));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

ProgramRun runProgram(const TempProgramDir& dir, const QString& lockDir)
{
    QProcess p;
    startProgram(p, dir, lockDir);
    ProgramRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        ADD_FAILURE() << "the program did not end";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.boxes = uiLines(dir);
    return r;
}

// The journal rows of one category in the database of a program that has ended.
int journalRows(const QString& databasePath, int category)
{
    ::Database db;
    db.open(databasePath, DatabaseUserName(), DatabasePassword());
    Transaction tr(&db);
    const int n = Query::scalar(&tr, QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = :C)"),
                                {{QStringLiteral("C"), category}})
                      .toInt();
    tr.commit();
    db.close();
    return n;
}
} // namespace

TEST(Program, SecondStartIsRefused)
{
    TempProgramDir dir;
    QTemporaryDir locks;
    ScopedEnv lockDir("LOVIRAZS_LOCK_DIR", locks.path().toUtf8());
    SingleInstance first(QStringLiteral("Global\\LovirAZSDemo"));
    ASSERT_TRUE(first.acquire());
    const ProgramRun r = runProgram(dir, locks.path());
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.boxes.size(), 1);
    EXPECT_EQ(r.boxes[0], QStringLiteral("Предупреждение|Программа \"Ловир-АЗС Демо\" уже запущена.\\rПовторный запуск программы отменен."));
    // The first instance keeps its lock.
    EXPECT_TRUE(first.acquire());
}

TEST(Program, StartsAndEndsOnItsDatabase)
{
    TempProgramDir dir;
    QTemporaryDir locks;
    const ProgramRun r = runProgram(dir, locks.path());
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.boxes.isEmpty()) << r.boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dir.exists(QStringLiteral("PaymentModes.xml")));
    EXPECT_TRUE(dir.exists(QStringLiteral("Net/ConnectionInfo.ini")));
    // The lock file left behind blocks nobody: the next start runs too.
    EXPECT_TRUE(QFile::exists(locks.filePath(QStringLiteral("Global_LovirAZSDemo.lock"))));
    EXPECT_EQ(runProgram(dir, locks.path()).code, 0);
}

TEST(Program, WithoutADatabaseEndsWithCodeOne)
{
    // No connection file and no local database: every way fails at once (the waits between
    // tries of a named database are shown with a fixed clock in the data module's tests), and
    // the dialog of the last way is answered with "cancel".
    TempProgramDir dir(false);
    QTemporaryDir locks;
    const ProgramRun r = runProgram(dir, locks.path());
    EXPECT_EQ(r.code, 1);
    ASSERT_FALSE(r.boxes.isEmpty());
    EXPECT_TRUE(r.boxes.last().contains(QStringLiteral("Не могу соедениться с базой данных"))) << r.boxes.last().toStdString();
}

// kill, Ctrl+C, a logout or a shutdown while the start form is shown: the program ends as on
// "Выход", with code 0, its files saved and its exit journalled.
TEST(Program, EndsTheOrderlyWayOnTerminationSignals)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempProgramDir dir;
        QTemporaryDir locks;
        QProcess p;
        startProgram(p, dir, locks.path(), true);
        ASSERT_TRUE(p.waitForStarted(10000));
        QElapsedTimer shown;
        shown.start();
        while (!uiLines(dir).contains(QStringLiteral("modal|TStartForm")) && shown.elapsed() < 60000
               && p.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_TRUE(uiLines(dir).contains(QStringLiteral("modal|TStartForm"))) << uiLines(dir).join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(dir.exists(QStringLiteral("Instance.xml")));
        EXPECT_FALSE(dir.exists(QStringLiteral("PaymentModes.xml")));

        QElapsedTimer ending;
        ending.start();
        ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
            FAIL() << "the program did not end";
        }
        EXPECT_LT(ending.elapsed(), 5000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(dir.exists(QStringLiteral("Instance.xml")));
        EXPECT_TRUE(dir.exists(QStringLiteral("PaymentModes.xml")));
        // Started (10) and ended (11) once each; the database was detached, so it opens here.
        EXPECT_EQ(journalRows(dir.databasePath(), 10), 1);
        EXPECT_EQ(journalRows(dir.databasePath(), 11), 1);
    }
}

namespace {
// Names, sizes and times of every file under the folder but the test's own box log and those
// named in skip.
QStringList folderState(const TempProgramDir& dir, const QStringList& skip = {})
{
    QStringList state;
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (f.fileName() == QLatin1String("ui.log") || skip.contains(QDir(dir.path()).relativeFilePath(f.filePath())))
            continue;
        state << QStringLiteral("%1 %2 %3").arg(f.filePath()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
    }
    state.sort();
    return state;
}
} // namespace

// A database the program cannot use ends the start with code 1, its message shown, and no file
// of the program folder written or changed.
TEST(Program, AnUnusableDatabaseEndsWithCodeOneWritingNothing)
{
    struct Case {
        const char* name;
        std::function<void(const TempProgramDir&)> spoil;
        QString message;
        // The engine stamps a database it attaches, and a connection that succeeded is noted
        // beside the program before the version is read.
        QStringList written;
    };
    const Case cases[] = {
        {"not a database",
         [](const TempProgramDir& dir) {
             QFile f(dir.databasePath());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(QByteArray(64 * 1024, 'Z'));
         },
         QStringLiteral("Не могу соедениться с базой данных"),
         {}},
        {"another version label",
         [](const TempProgramDir& dir) {
             ::Database db;
             db.open(dir.databasePath(), DatabaseUserName(), DatabasePassword());
             Query::executeOnce(&db, QStringLiteral(R"(UPDATE "sysComponentVersions" SET "BaseVersion" = '139' WHERE "ComponentID" = 1)"));
             db.close();
         },
         QStringLiteral("Фатальная ошибка|Не подходящая основная версия базы данных.\\rОбнаружена основная версия: 139\\r"
                        "Должна быть основная версия: 140\\r\\rКод ошибки: <709B0AB3>"),
         {QStringLiteral("LovirAZS.fdb"), QStringLiteral("Net/ConnectionInfo.ini")}},
    };
    for (const Case& c : cases) {
        TempProgramDir dir;
        QTemporaryDir locks;
        c.spoil(dir);
        QThread::msleep(20);
        const QStringList before = folderState(dir, c.written);
        const ProgramRun r = runProgram(dir, locks.path());
        EXPECT_EQ(r.code, 1) << c.name;
        ASSERT_FALSE(r.boxes.isEmpty()) << c.name;
        EXPECT_TRUE(r.boxes.last().contains(c.message)) << c.name << ": " << r.boxes.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(folderState(dir, c.written), before) << c.name;
    }
}
