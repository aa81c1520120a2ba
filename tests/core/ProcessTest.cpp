// The program run as a process, as a user starts it.
#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/SingleInstance.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <functional>
#include <cstring>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// Starts the program on the folder home, its boxes logged into log and answered. hold keeps its
// modal windows open (they are logged too). A launcher (program and arguments) may run it.
void startProgramIn(QProcess& p, const QString& home, const QString& log, const QString& lockDir, bool hold = false,
                    const QStringList& launcher = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOVIRAZS_HOME"), home);
    env.insert(QStringLiteral("LOVIRAZS_LOCK_DIR"), lockDir);
    env.insert(QStringLiteral("LOVIRAZS_UI_LOG"), log);
    if (hold) env.insert(QStringLiteral("LOVIRAZS_UI_HOLD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString program = BuildBinDir() + QStringLiteral("/LovirAZS");
    if (launcher.isEmpty())
        p.start(program, {});
    else
        p.start(launcher.first(), launcher.mid(1) << program);
}

void startProgram(QProcess& p, const TempProgramDir& dir, const QString& lockDir, bool hold = false)
{
    startProgramIn(p, dir.path(), uiLog(dir), lockDir, hold);
}

QStringList logLines(const QString& log)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList uiLines(const TempProgramDir& dir)
{
    return logLines(uiLog(dir));
}

ProgramRun runProgramIn(const QString& home, const QString& log, const QString& lockDir, const QStringList& launcher = {})
{
    QProcess p;
    startProgramIn(p, home, log, lockDir, false, launcher);
    ProgramRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "the program did not end";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.boxes = logLines(log);
    return r;
}

ProgramRun runProgram(const TempProgramDir& dir, const QString& lockDir)
{
    return runProgramIn(dir.path(), uiLog(dir), lockDir);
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

// The box of a second start takes the X server's keys from the desk running; once answered by
// Enter, the keys are back on the desk by themselves (no window manager hands them on).
TEST(Program, AfterASecondStartsBoxTheKeysAreBackOnTheFirstUnderXvfb)
{
    const char* inside = "LOVIR_SECOND_START_KEYS";
    if (qEnvironmentVariableIsEmpty(inside)) {
        const ChildRun run = RunSelfUnderXvfb(QStringLiteral("Program.AfterASecondStartsBoxTheKeysAreBackOnTheFirstUnderXvfb"),
                                              {{QString::fromLatin1(inside), QStringLiteral("1")}}, QStringLiteral("1024x768x24"),
                                              120000 * SlowDown());
        ASSERT_TRUE(run.started) << run.output.toStdString();
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
        return;
    }
    TempProgramDir dir;
    QTemporaryDir locks;
    ScopedEnv lockDir("LOVIRAZS_LOCK_DIR", locks.path().toUtf8());
    SingleInstance first(QStringLiteral("Global\\LovirAZSDemo"));
    ASSERT_TRUE(first.acquire());
    // The first desk: a window holding the keys.
    QWidget desk;
    auto* field = new QLineEdit(&desk);
    desk.resize(400, 200);
    desk.show();
    desk.activateWindow();
    field->setFocus();
    ASSERT_EQ(WaitForKeys(5000 * SlowDown()), QString());

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOVIRAZS_HOME"), dir.path());
    env.insert(QStringLiteral("LOVIRAZS_LOCK_DIR"), locks.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("LOVIRAZS_UI_LOG"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(BuildBinDir() + QStringLiteral("/LovirAZS"), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    // Its box takes the keys; Enter answers it.
    ASSERT_TRUE(QTest::qWaitFor([] { return !KeysFault().isEmpty(); }, 20000 * SlowDown())) << "the box never took the keys";
    QTest::qWait(200);
    ASSERT_TRUE(KeyToServerFocus(0xff0d));   // Return
    ASSERT_TRUE(second.waitForFinished(20000 * SlowDown()));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(WaitForKeys(3000 * SlowDown()), QString()) << "the keys never came back to the first desk";
    // And they work there.
    QTest::qWait(100);
    EXPECT_TRUE(ServerKey(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    EXPECT_EQ(field->text(), QStringLiteral("a"));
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
    // Each start journals its opening, the start form's system information and its end.
    for (const int category : {10, 12, 11}) EXPECT_EQ(journalRows(dir.databasePath(), category), 2) << category;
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

        // Ended by the signal: the start form waits for the operator as long as the test runs.
        ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0);
        if (!p.waitForFinished(60000 * SlowDown())) {
            p.kill();
            p.waitForFinished(5000);
            FAIL() << "the program did not end";
        }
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

namespace {
// Every file and folder under root with its size and time.
QStringList treeState(const QString& root)
{
    QStringList state;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        state << QStringLiteral("%1 %2 %3").arg(f.filePath()).arg(f.isDir() ? 0 : f.size()).arg(f.lastModified().toMSecsSinceEpoch());
    }
    state.sort();
    return state;
}

// Runs the program with its folder bound read-only over itself, in a mount namespace of its own,
// so that the folder is read-only for it though it runs as root. Empty when this machine cannot.
QStringList readOnlyLauncher(const QString& folder)
{
    const QString bind = QStringLiteral(R"(mount --bind -o ro "$0" "$0" && )");
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            bind + QStringLiteral(R"(! touch "$0/.probe" 2>/dev/null)"), folder});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0
        || QFile::exists(folder + QStringLiteral("/.probe")))
        return {};
    return {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
            bind + QStringLiteral(R"(exec "$@")"), folder};
}
} // namespace

// A program folder that is not there, or that the program may not write: the start ends with
// code 1 and its message, and nothing is created or changed.
TEST(Program, AMissingOrReadOnlyFolderEndsWithCodeOneWritingNothing)
{
    {
        SCOPED_TRACE("missing");
        QTemporaryDir parent, locks;
        const QString home = parent.filePath(QStringLiteral("АЗС"));
        const QString log = parent.filePath(QStringLiteral("ui.log"));
        const ProgramRun r = runProgramIn(home, log, locks.path());
        EXPECT_EQ(r.code, 1);
        ASSERT_FALSE(r.boxes.isEmpty());
        EXPECT_TRUE(r.boxes.last().contains(QStringLiteral("Не могу соедениться с базой данных"))) << r.boxes.join('\n').toStdString();
        EXPECT_EQ(treeState(parent.path()), QStringList{QStringLiteral("%1 %2 %3").arg(log).arg(QFileInfo(log).size())
                                                         .arg(QFileInfo(log).lastModified().toMSecsSinceEpoch())});
    }
    // Read-only: the folder of a first start holding the database, and the folder of a workplace
    // that has worked, its database elsewhere (as on a server): the program would connect there,
    // and only at the end of the day find that its device and payment settings cannot be saved.
    for (const bool databaseElsewhere : {false, true}) {
        SCOPED_TRACE(databaseElsewhere ? "read-only, the database elsewhere" : "read-only, the database inside");
        TempProgramDir dir(!databaseElsewhere);
        QTemporaryDir outside, locks;
        const QString database = outside.filePath(QStringLiteral("LovirAZS.fdb"));
        if (databaseElsewhere) {
            CopyTemplateDatabase(database);
            dir.writeFile(QStringLiteral("Net\\ConnectionInfo.ini"),
                          QStringLiteral("[Connect]\r\nDatabase=%1\r\nServer=\r\n").arg(database).toUtf8());
            dir.writeFile(QStringLiteral("Instance.xml"), QByteArray());
        }
        const QStringList launcher = readOnlyLauncher(dir.path());
        if (launcher.isEmpty())
            GTEST_SKIP() << "a read-only bind mount cannot be made here, and root writes into any folder";
        QThread::msleep(20);
        const QStringList before = treeState(dir.path());
        const QString log = outside.filePath(QStringLiteral("ui.log"));
        const ProgramRun r = runProgramIn(dir.path(), log, locks.path(), launcher);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.boxes, QStringList{QStringLiteral("Ошибка|Ошибка при запуске программы.\\r\\nНет права записи в папку программы"
                                                      "\\r\\n%1\\r\\nВыполнение программы прекращено.").arg(dir.path())});
        EXPECT_EQ(treeState(dir.path()), before);
        if (databaseElsewhere) {
            EXPECT_EQ(journalRows(database, 10), 0);
        }   // not even the start is journalled
    }
}

// Each file the program reads at start and writes back, damaged each way: the program starts,
// says which file it could not read, journals it, and after it has ended the damaged bytes are
// still there, kept aside beside the program. (A read-only program folder ends the start
// before anything is read or written: AMissingOrReadOnlyFolderEndsWithCodeOneWritingNothing.)
TEST(Program, ADamagedFileIsSaidJournalledAndKeptAside)
{
    struct File {
        const char* name;
        QByteArray good;
    };
    QFile demo(SourceDir() + QStringLiteral("/data/Instance.xml"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const File files[] = {
        {"Instance.xml", demo.readAll()},
        {"PaymentModes.xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<InstanceList>\n</InstanceList>\n"},
        {"Ini/autologin.ini", "[General]\nDBConnectDelay=0\n"},
        // the connection file falls back to the local database the Parts' search order finds next
        {"Net/ConnectionInfo.ini", "[Connect]\nDatabase=LovirAZS.fdb\nServer=\n"},
    };
    struct Damage {
        const char* name;
        std::function<QByteArray(const QByteArray&)> bytes;   // null: a folder in the file's place
    };
    const Damage damages[] = {
        // three bytes into the line that holds the middle: a line no reader can take whole
        {"cut short", [](const QByteArray& g) { return g.left(g.lastIndexOf('\n', g.size() / 2) + 3); }},
        {"emptied", [](const QByteArray&) { return QByteArray(); }},
        {"garbage", [](const QByteArray&) { return QByteArray("\x00\x01\x02garbage\xff\xfe\x00", 13); }},
        {"unreadable", nullptr},
    };
    QTemporaryDir locks;
    for (const File& f : files) {
        for (const Damage& d : damages) {
            const bool ini = QByteArray(f.name).endsWith(".ini");
            if (ini && d.bytes && d.bytes(f.good).isEmpty()) continue;   // an empty ini file is a valid one
            SCOPED_TRACE(std::string(f.name) + ", " + d.name);
            TempProgramDir dir;
            const QString path = dir.filePath(QString::fromLatin1(f.name));
            if (d.bytes) dir.writeFile(QString::fromLatin1(f.name), d.bytes(f.good));
            else ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));

            const ProgramRun r = runProgram(dir, locks.path());
            EXPECT_EQ(r.code, 0);
            const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
            const QStringList said = r.boxes.filter(QStringLiteral("Файл «%1» не прочитан").arg(native));
            EXPECT_EQ(said.size(), 1) << r.boxes.join('\n').toStdString();

            const QFileInfo info(path);
            const QStringList aside = QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::AllEntries);
            ASSERT_EQ(aside.size(), 1);
            const QString kept = info.absolutePath() + QLatin1Char('/') + aside[0];
            if (d.bytes) {
                QFile k(kept);
                ASSERT_TRUE(k.open(QIODevice::ReadOnly));
                EXPECT_EQ(k.readAll(), d.bytes(f.good));
            } else {
                EXPECT_TRUE(QFileInfo(kept + QStringLiteral("/inside")).isDir());
            }

            ::Database db;
            db.open(dir.databasePath(), DatabaseUserName(), DatabasePassword());
            Transaction tr(&db);
            EXPECT_EQ(Query::scalar(&tr, QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 91 AND "EventString" CONTAINING :F)"),
                                    {{QStringLiteral("F"), native}})
                          .toInt(),
                      1);
            tr.commit();
            db.close();
        }
    }
}

// A copy of a program folder that has worked (a backup, a training desk, a second station made by
// copying) works on its own database, not on the one of the folder it was copied from.
TEST(Program, ACopiedFolderWorksOnItsOwnDatabase)
{
    TempProgramDir original;
    QTemporaryDir locks, parent;
    ASSERT_EQ(runProgram(original, locks.path()).code, 0);
    const QString copy = parent.filePath(QStringLiteral("Копия"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), original.path(), copy}), 0);
    const ProgramRun r = runProgramIn(copy, parent.filePath(QStringLiteral("ui.log")), locks.path());
    EXPECT_EQ(r.code, 0) << r.boxes.join('\n').toStdString();
    // One start in the original, its own and the one it came with in the copy.
    EXPECT_EQ(journalRows(original.databasePath(), 10), 1);
    EXPECT_EQ(journalRows(copy + QStringLiteral("/LovirAZS.fdb"), 10), 2);
}

// Another process holds the database engine's machine-wide start lock (as a sender hung in its
// shutdown did): the desk waits with its window thread free, ends at once in order on a stop,
// and after its time-out says why and ends.
TEST(Program, ADeskWaitingForTheEngineEndsOnAStopOrSaysWhy)
{
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "timed out");
        TempProgramDir dir;
        QTemporaryDir locks, engineLocks;
        const int held = ::open(QFile::encodeName(engineLocks.filePath(QStringLiteral("fb_init"))).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        QProcess p;
        {
            ScopedEnv engine("FIREBIRD_LOCK", engineLocks.path().toUtf8());
            startProgram(p, dir, locks.path());
        }
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer t;
        t.start();
        if (stop) {
            EXPECT_FALSE(p.waitForFinished(2000 * SlowDown())) << "the start did not wait for the engine";
            ::kill(pid_t(p.processId()), SIGTERM);
            // Ended by the signal with 0 and no box, not by the wait's time-out (1, with its box).
            EXPECT_TRUE(p.waitForFinished(TCommonDM::kOpenWaitMs + 60000 * SlowDown())) << "still running after the signal";
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0);
            EXPECT_TRUE(uiLines(dir).isEmpty()) << uiLines(dir).join('\n').toStdString();
        } else {
            const int bound = TCommonDM::kOpenWaitMs;
            EXPECT_TRUE(p.waitForFinished(bound + 60000 * SlowDown()));
            EXPECT_GE(t.elapsed(), bound - 2000);
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 1);
            const QStringList boxes = uiLines(dir);
            ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
            EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Ошибка|Ошибка при запуске программы.\\r\\nБаза данных не открылась за 30 с:")))
                << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains(dir.databasePath())) << boxes[0].toStdString();
        }
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
        ::close(held);
    }
}
