// The database upgrade killed by SIGKILL to its process group before every step of the script
// that starts a program, the steps counted in a first run: the station's file is under its name
// after each kill, and after the next run of the script (or the build's call of it) it holds
// the station's whole data in pages of 4096 bytes, with nothing of the killed run left over. A row
// another program writes before any step is never lost.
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
// counted into LOVIRAZS_STEP_LOG; at the step LOVIRAZS_WRITE_AT another program starts as the
// program does (the folder's shared lock, else no start) and writes a row into LOVIRAZS_WRITE_DB,
// noting it in LOVIRAZS_WRITE_DB.written; at the step LOVIRAZS_KILL_AT the process group dies.
const char kStepTrap[] = R"trap(set -T
__lovir_steps=0
__lovir_step() {
  [ "$BASHPID" = "$$" ] || return 0
  case $BASH_COMMAND in
    *'$('*|*'<('*|*'|'*) ;;
    *) case $(type -t "${BASH_COMMAND%% *}") in file|function) ;; *) return 0 ;; esac ;;
  esac
  __lovir_steps=$((__lovir_steps + 1))
  # the command's first line, with no pipe: under the script's pipefail a pipe's SIGPIPE ended it
  printf '%s\n' "$__lovir_steps ${BASH_COMMAND%%$'\n'*}" >> "$LOVIRAZS_STEP_LOG"
  if [ "$__lovir_steps" = "${LOVIRAZS_WRITE_AT:-0}" ]; then
    # as the program does: the folder's shared lock, or no start
    if printf '%s\n' "CONNECT '$LOVIRAZS_WRITE_DB' USER 'SYSDBA' PASSWORD 'quibdam';" \
      "INSERT INTO \"sysEvents\" (\"DateTime\", \"EventCategoryID\", \"EventString\") VALUES (CURRENT_TIMESTAMP, 5, 'written meanwhile');" \
      "COMMIT;" | flock -s -n "$(dirname "$LOVIRAZS_WRITE_DB")" isql-fb -q -b >> "$LOVIRAZS_STEP_LOG.write" 2>&1; then
      echo written > "$LOVIRAZS_WRITE_DB.written"
    fi
  fi
  [ "$__lovir_steps" != "${LOVIRAZS_KILL_AT:-0}" ] || kill -9 -- -$$
}
trap __lovir_step DEBUG
)trap";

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

// The script in a process group of its own, as a shell runs a command; killAt 0 kills nothing,
// writeAt 0 writes nothing.
ScriptRun RunScript(const QStringList& args, const QString& trap, const QString& stepLog, int killAt, int writeAt = 0)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!trap.isEmpty()) {
        env.insert(QStringLiteral("BASH_ENV"), trap);
        env.insert(QStringLiteral("LOVIRAZS_STEP_LOG"), stepLog);
        env.insert(QStringLiteral("LOVIRAZS_KILL_AT"), QString::number(killAt));
        env.insert(QStringLiteral("LOVIRAZS_WRITE_AT"), QString::number(writeAt));
        env.insert(QStringLiteral("LOVIRAZS_WRITE_DB"), args.last());
    }
    const auto locks = ChildEngineLocks();
    if (locks) env.insert(QStringLiteral("FIREBIRD_LOCK"), locks->path());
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

// A station of 8 KB pages with a journal long enough that the copy has rows to carry, the
// steps of its upgrade counted in a first run, and fresh folders holding a copy of it.
class Kill9Upgrade : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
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
        rows = Rows(station, &pageSize);
        ASSERT_EQ(pageSize, 8192);
        ASSERT_TRUE(rows.startsWith(QStringLiteral("20"))) << rows.toStdString();
        QFile f(trap);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kStepTrap);
        f.close();

        const QString counted = work.filePath(QStringLiteral("steps.log"));
        const QString first = freshFolder();
        const ScriptRun whole = RunScript({first + QStringLiteral("/LovirAZS.fdb")}, trap, counted, 0);
        ASSERT_FALSE(whole.killed);
        ASSERT_EQ(whole.exitCode, 0) << whole.output.toStdString();
        QFile log(counted);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        steps = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GT(steps.size(), 0);
        EXPECT_EQ(Rows(first + QStringLiteral("/LovirAZS.fdb"), &pageSize), rows);
        EXPECT_EQ(pageSize, 4096);
    }

    // A fresh station folder holding the 8 KB file under the database's name.
    QString freshFolder()
    {
        const QString dir = work.filePath(QStringLiteral("folder%1").arg(++folders));
        QDir().mkpath(dir);
        EXPECT_TRUE(QFile::copy(station, dir + QStringLiteral("/LovirAZS.fdb")));
        return dir;
    }

    // The station's file under its name, upgraded, the former kept beside it as a file of its
    // own, no work folder left over.
    void expectUpgraded(const QString& dir, const QString& rowsNow, const QString& formerRows)
    {
        const QString db = dir + QStringLiteral("/LovirAZS.fdb"), former = dir + QStringLiteral("/LovirAZS-page8192.fdb");
        int pageSize = 0;
        EXPECT_EQ(Rows(db, &pageSize), rowsNow);
        EXPECT_EQ(pageSize, 4096);
        EXPECT_EQ(Entries(dir), QStringList({QStringLiteral("LovirAZS-page8192.fdb"), QStringLiteral("LovirAZS.fdb")}));
        struct stat formerFile {}, current {};
        ::stat(QFile::encodeName(former).constData(), &formerFile);
        ::stat(QFile::encodeName(db).constData(), &current);
        EXPECT_NE(formerFile.st_ino, current.st_ino);
        EXPECT_EQ(Rows(former, &pageSize), formerRows);
        EXPECT_EQ(pageSize, 8192);
    }

    QTemporaryDir work;
    const QString station = work.filePath(QStringLiteral("station-8k.fdb"));
    const QString trap = work.filePath(QStringLiteral("step-trap.sh"));
    QString rows;
    QStringList steps;
    int folders = 0;
};

TEST_F(Kill9Upgrade, EveryStepLeavesTheStationsFileUnderItsName)
{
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
        SCOPED_TRACE(build ? "after the build" : "after the next run");
        expectUpgraded(dir, rows, rows);
        QDir(dir).removeRecursively();
    }
    std::printf("upgrade killed at %d of %d steps\n", kills, int(steps.size()));
    EXPECT_EQ(kills, steps.size());
}

// Another program starts while the upgrade works, before each of its steps, and writes a row:
// the program is kept out while the upgrade holds the folder, and a row it wrote is never lost.
TEST_F(Kill9Upgrade, ARowWrittenAtAnyStepIsNeverLost)
{
    const auto count = [](const QString& sums) { return sums.section(QLatin1Char('/'), 0, 0).toInt(); };
    const int station = count(rows);
    int writes = 0;
    for (int step = 1; step <= steps.size(); ++step) {
        SCOPED_TRACE(steps.at(step - 1).toStdString());
        const QString dir = freshFolder();
        const QString db = dir + QStringLiteral("/LovirAZS.fdb");
        const ScriptRun run = RunScript({db}, trap, work.filePath(QStringLiteral("write.log")), 0, step);
        ASSERT_FALSE(run.killed);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        const int written = QFile::remove(db + QStringLiteral(".written")) ? 1 : 0;
        int pageSize = 0;
        EXPECT_EQ(count(Rows(db, &pageSize)), station + written);
        EXPECT_EQ(pageSize, 4096);
        writes += written;
        // the former keeps what the station was when the copy was made
        EXPECT_GE(count(Rows(dir + QStringLiteral("/LovirAZS-page8192.fdb"))), station);
        EXPECT_EQ(Entries(dir), QStringList({QStringLiteral("LovirAZS-page8192.fdb"), QStringLiteral("LovirAZS.fdb")}));
        QDir(dir).removeRecursively();
    }
    // the steps before the script takes the folder let the program in
    std::printf("a program wrote before %d of %d steps\n", writes, int(steps.size()));
    EXPECT_GT(writes, 0);
}
