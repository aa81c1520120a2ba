// The database upgrade killed by SIGKILL to its process group before every step of the script
// that starts a program, the steps counted in a first run: the station's file is under its name
// after each kill, and after the next run of the script (or the build's call of it) it holds
// the station's whole data in pages of 4096 bytes, with nothing of the killed run left over.
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace lovir::test;

namespace {

// Sourced by bash before the script (BASH_ENV): a step of the script's own shell that starts a
// program (an external command, a function, a command or process substitution, a pipe) is
// counted into LOVIRAZS_STEP_LOG; at the step LOVIRAZS_KILL_AT the whole process group dies.
const char kStepTrap[] = R"(set -T
__lovir_steps=0
__lovir_step() {
  [ "$BASHPID" = "$$" ] || return 0
  case $BASH_COMMAND in
    *'$('*|*'<('*|*'|'*) ;;
    *) case $(type -t "${BASH_COMMAND%% *}") in file|function) ;; *) return 0 ;; esac ;;
  esac
  __lovir_steps=$((__lovir_steps + 1))
  printf '%s\n' "$__lovir_steps $BASH_COMMAND" | head -n 1 >> "$LOVIRAZS_STEP_LOG"
  [ "$__lovir_steps" != "${LOVIRAZS_KILL_AT:-0}" ] || kill -9 -- -$$
}
trap __lovir_step DEBUG
)";

QString Script()
{
    return SourceDir() + QStringLiteral("/database/upgrade-db.sh");
}

QString Engine(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"), QStringLiteral("quibdam")} + args);
    if (!p.waitForFinished(120000 * SlowDown()) || p.exitCode() != 0) return QString::fromLocal8Bit(p.readAll()) + QStringLiteral(" (failed)");
    return QString();
}

// True while a process of the group is alive (a zombie has let go of its files and locks).
bool GroupAlive(pid_t group)
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // pid (name) state ppid pgrp ...: the name may hold blanks, its closing bracket ends it
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 2 && rest.at(2).toLongLong() == group && rest.at(0) != "Z") return true;
    }
    return false;
}

struct ScriptRun {
    bool killed = false;
    int exitCode = -1;
    QString output;
};

// The script in a process group of its own, as a shell runs a command; killAt 0 kills nothing.
ScriptRun RunScript(const QStringList& args, const QString& trap, const QString& stepLog, int killAt)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!trap.isEmpty()) {
        env.insert(QStringLiteral("BASH_ENV"), trap);
        env.insert(QStringLiteral("LOVIRAZS_STEP_LOG"), stepLog);
        env.insert(QStringLiteral("LOVIRAZS_KILL_AT"), QString::number(killAt));
    }
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(Script(), args);
    ScriptRun r;
    if (!p.waitForStarted()) return r;
    const pid_t group = pid_t(p.processId());
    p.waitForFinished(300000 * SlowDown());
    r.killed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    // the next run must not meet a program of this one still ending
    QElapsedTimer waited;
    waited.start();
    while (GroupAlive(group) && waited.elapsed() < 60000 * SlowDown()) QThread::msleep(10);
    return r;
}

// The station's rows, summed so that a row lost or replaced (the demo's) shows.
QString Rows(const QString& path, int* pageSize = nullptr)
{
    Database db;
    try {
        db.open(path, QStringLiteral("SYSDBA"), QStringLiteral("quibdam"));
        if (pageSize) *pageSize = Query::scalarOnce(&db, QStringLiteral("SELECT MON$PAGE_SIZE FROM MON$DATABASE")).toInt();
        const QString sums = Query::scalarOnce(&db, QStringLiteral(
            "SELECT COUNT(*) || '/' || SUM(\"EventID\") || '/' || SUM(CHAR_LENGTH(\"EventString\")) FROM \"sysEvents\"")).toString();
        db.close();
        return sums;
    } catch (const DbError& e) {
        return QStringLiteral("does not open: ") + e.text();
    }
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(Kill9Upgrade, EveryStepLeavesTheStationsFileUnderItsName)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // A station of 8 KB pages with a journal long enough that the copy has rows to carry.
    const QString station = work.filePath(QStringLiteral("station-8k.fdb"));
    const QString backup = work.filePath(QStringLiteral("template.fbk"));
    CopyTemplateDatabase(station);   // other tests read the template at the same time
    ASSERT_EQ(Engine(QStringLiteral("gbak"), {QStringLiteral("-b"), station, backup}), QString());
    QFile::remove(station);
    ASSERT_EQ(Engine(QStringLiteral("gbak"), {QStringLiteral("-c"), QStringLiteral("-page_size"), QStringLiteral("8192"), backup, station}),
              QString());
    {
        Database db;
        db.open(station, QStringLiteral("SYSDBA"), QStringLiteral("quibdam"));
        Query::executeOnce(&db, QStringLiteral(
            "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 20000) DO BEGIN "
            "INSERT INTO \"sysEvents\" (\"DateTime\", \"EventCategoryID\", \"EventString\") "
            "VALUES (DATEADD(:i SECOND TO TIMESTAMP '2026-12-01 08:00:00'), 5, 'Событие станции ' || :i); i = i + 1; END END"));
        db.close();
    }
    int pageSize = 0;
    const QString rows = Rows(station, &pageSize);
    ASSERT_EQ(pageSize, 8192);
    ASSERT_TRUE(rows.startsWith(QStringLiteral("20"))) << rows.toStdString();
    const QString trap = work.filePath(QStringLiteral("step-trap.sh"));
    {
        QFile f(trap);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kStepTrap);
    }

    // A fresh station folder holding the 8 KB file under the database's name.
    int folders = 0;
    const auto freshFolder = [&] {
        const QString dir = work.filePath(QStringLiteral("folder%1").arg(++folders));
        QDir().mkpath(dir);
        EXPECT_TRUE(QFile::copy(station, dir + QStringLiteral("/LovirAZS.fdb")));
        return dir;
    };

    const QString counted = work.filePath(QStringLiteral("steps.log"));
    const QString first = freshFolder();
    const ScriptRun whole = RunScript({first + QStringLiteral("/LovirAZS.fdb")}, trap, counted, 0);
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.exitCode, 0) << whole.output.toStdString();
    QFile log(counted);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList steps = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(steps.size(), 0);
    EXPECT_EQ(Rows(first + QStringLiteral("/LovirAZS.fdb"), &pageSize), rows);
    EXPECT_EQ(pageSize, 4096);

    int kills = 0;
    for (int step = 1; step <= steps.size(); ++step) {
        SCOPED_TRACE(steps.at(step - 1).toStdString());
        const QString dir = freshFolder();
        const QString db = dir + QStringLiteral("/LovirAZS.fdb");
        const ScriptRun killed = RunScript({db}, trap, work.filePath(QStringLiteral("kill.log")), step);
        EXPECT_TRUE(killed.killed) << "the step was not reached: " << killed.output.toStdString();
        kills += killed.killed ? 1 : 0;
        // the station's file under its name at the moment of the kill
        EXPECT_EQ(Rows(db), rows) << Entries(dir).join(QLatin1Char(' ')).toStdString();

        // the next run of the script, or the build's call of it, every second kill
        const bool build = step % 2 == 0;
        const QStringList args = build ? QStringList{QStringLiteral("--demo"), DemoDatabasePath(), db} : QStringList{db};
        const ScriptRun next = RunScript(args, QString(), QString(), 0);
        EXPECT_EQ(next.exitCode, 0) << (build ? "the build: " : "the next run: ") << next.output.toStdString();
        EXPECT_EQ(Rows(db, &pageSize), rows) << (build ? "after the build" : "after the next run");
        EXPECT_EQ(pageSize, 4096);
        // the former file kept beside it, as a file of its own; no work folder left over
        EXPECT_EQ(Entries(dir), QStringList({QStringLiteral("LovirAZS-page8192.fdb"), QStringLiteral("LovirAZS.fdb")}));
        EXPECT_FALSE(QFileInfo(dir + QStringLiteral("/LovirAZS-page8192.fdb")).canonicalFilePath().isEmpty());
        struct stat former {}, current {};
        ::stat(QFile::encodeName(dir + QStringLiteral("/LovirAZS-page8192.fdb")).constData(), &former);
        ::stat(QFile::encodeName(db).constData(), &current);
        EXPECT_NE(former.st_ino, current.st_ino);
        EXPECT_EQ(Rows(dir + QStringLiteral("/LovirAZS-page8192.fdb"), &pageSize), rows);
        EXPECT_EQ(pageSize, 8192);
        QDir(dir).removeRecursively();
    }
    std::printf("upgrade killed at %d of %d steps\n", kills, int(steps.size()));
    EXPECT_EQ(kills, steps.size());
}
