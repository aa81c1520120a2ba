#pragma once
// The kill harness: this test binary runs one of its own cases as a child, the child dies by
// SIGKILL at the step it is told, the parent starts again on what it left and counts. Each child
// keeps the engine's locks in a folder of its own (ChildEngineLocks).
//
// A kill at every device call (devices/DeviceCallSwitch.h): run the child once whole with
// CountDeviceCalls, which names every operation the emulated registrar, terminal and dispenser
// performed, in order; then run it again for each of them with KillAt(n, before|after), which
// kills it by SIGKILL just before the nth operation reaches the device or just after. A dose's
// last step is an operation too ("TRK.DoseEnd": before it the counter stands short of the dose,
// after it at the whole dose); KillAtLitres kills a pour midway.
//   const DeviceCalls calls = CountDeviceCalls("Fixture.Child", vars);
//   for (int n = 1; n <= calls.names.size(); ++n)
//       for (const bool after : {false, true}) RunChild("Fixture.Child", KillAt(vars, n, after));
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace kill9 {

inline const char* const kStep = "LOVIRAZS_KILL9_STEP";
inline const char* const kArg = "LOVIRAZS_KILL9_ARG";
inline const char* const kDir = "LOVIRAZS_KILL9_DIR";

inline QString Env(const char* name) { return qEnvironmentVariable(name); }

// One line of the table the harness prints.
struct KillRow {
    QString step;
    int kills = 0, checked = 0, lost = 0, doubled = 0, half = 0;
};

inline void PrintTable(const QString& what, const QList<KillRow>& rows)
{
    std::printf("\n%s %5s %7s %4s %7s %4s\n", qPrintable(what.leftJustified(52)), "kills", "checked", "lost", "doubled", "half");
    KillRow sum{QStringLiteral("всего")};
    for (const KillRow& r : rows) {
        std::printf("%s %5d %7d %4d %7d %4d\n", qPrintable(r.step.leftJustified(52)), r.kills, r.checked, r.lost, r.doubled, r.half);
        sum.kills += r.kills;
        sum.checked += r.checked;
        sum.lost += r.lost;
        sum.doubled += r.doubled;
        sum.half += r.half;
    }
    std::printf("%s %5d %7d %4d %7d %4d\n", qPrintable(sum.step.leftJustified(52)), sum.kills, sum.checked, sum.lost, sum.doubled,
                sum.half);
    std::fflush(stdout);
    EXPECT_EQ(sum.lost, 0);
    EXPECT_EQ(sum.doubled, 0);
    EXPECT_EQ(sum.half, 0);
}

struct ChildRun {
    bool killed = false;
    int exitCode = -1;   // of a child that ended by itself: 0 when its case passed and nothing leaked
    QString out;
    QString value(const QString& key) const   // the last KEY=value line
    {
        const qsizetype at = out.lastIndexOf(QStringLiteral("\n") + key + QLatin1Char('='));
        const qsizetype start = at < 0 ? (out.startsWith(key + QLatin1Char('=')) ? 0 : -1) : at + 1;
        if (start < 0) return QString();
        return out.mid(start + key.size() + 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
};

// A child's environment: this process's, not run whole, in its own lock folder, with the step's.
inline QProcessEnvironment ChildEnvironment(const QMap<QString, QString>& vars, const QTemporaryDir* locks)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LOVIRAZS_TEST_WHOLE"));
    if (locks) env.insert(QStringLiteral("FIREBIRD_LOCK"), locks->path());
    for (auto it = vars.begin(); it != vars.end(); ++it) env.insert(it.key(), it.value());
    return env;
}

// This binary once more, one case, with the step's environment; it is expected to die by SIGKILL
// unless the step lets it finish.
inline ChildRun RunChild(const QString& test, const QMap<QString, QString>& vars)
{
    QProcess child;
    const auto locks = lovir::test::ChildEngineLocks();
    child.setProcessEnvironment(ChildEnvironment(vars, locks.get()));
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ChildRun r;
    if (!child.waitForFinished(180000 * lovir::test::SlowDown())) {
        child.kill();
        child.waitForFinished();
    }
    r.out = QString::fromLocal8Bit(child.readAll());
    r.killed = child.exitStatus() == QProcess::CrashExit;
    if (!r.killed) r.exitCode = child.exitCode();
    // How it ended, with what its case printed, where a row that fails shows it (of a crash
    // the exit code is the signal).
    r.out += r.killed ? QStringLiteral("\n[the child died by signal %1]\n").arg(child.exitCode())
                      : QStringLiteral("\n[the child exited with code %1]\n").arg(r.exitCode);
    return r;
}

// One kill of the table: the environment of its child and what it names.
struct TKill {
    QString what;
    QMap<QString, QString> vars;
};

// The children of the kills, a few at a time (each is mostly its engine's start and the disk).
inline QList<ChildRun> RunKills(const QString& test, const QList<TKill>& kills)
{
    const int jobs = qBound(1, qEnvironmentVariableIntValue("LOVIRAZS_KILL9_JOBS") ? qEnvironmentVariableIntValue("LOVIRAZS_KILL9_JOBS")
                                                                                   : QThread::idealThreadCount() / 2,
                            4);
    QList<ChildRun> runs(kills.size());
    QList<std::shared_ptr<QProcess>> running(kills.size());
    QList<std::shared_ptr<QTemporaryDir>> locks(kills.size());
    qsizetype next = 0, done = 0;
    QList<qsizetype> active;
    while (done < kills.size()) {
        while (active.size() < jobs && next < kills.size()) {
            auto child = std::make_shared<QProcess>();
            locks[next] = lovir::test::ChildEngineLocks();
            child->setProcessEnvironment(ChildEnvironment(kills[next].vars, locks[next].get()));
            child->setProcessChannelMode(QProcess::MergedChannels);
            child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
            running[next] = child;
            active << next++;
        }
        for (qsizetype i = 0; i < active.size(); ++i) {
            const qsizetype n = active[i];
            QProcess& child = *running[n];
            if (!child.waitForFinished(20)) {
                if (child.state() != QProcess::NotRunning) continue;
            }
            runs[n].out = QString::fromLocal8Bit(child.readAll());
            runs[n].killed = child.exitStatus() == QProcess::CrashExit;
            if (!runs[n].killed) runs[n].exitCode = child.exitCode();
            running[n].reset();
            locks[n].reset();
            active.removeAt(i--);
            ++done;
        }
    }
    return runs;
}

// The device operations of one whole run of the child, in order ("FR.CloseCheck", ...).
struct DeviceCalls {
    ChildRun run;
    QStringList names;
};

// The operations a child wrote to its LOVIRAZS_DEVICE_CALLS file, in order.
inline QStringList CallNames(const QString& file)
{
    QStringList names;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) names << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
    return names;
}

inline DeviceCalls CountDeviceCalls(const QString& test, QMap<QString, QString> vars)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("calls.txt"));
    vars.insert(QStringLiteral("LOVIRAZS_DEVICE_CALLS"), file);
    DeviceCalls r{RunChild(test, vars), {}};
    r.names = CallNames(file);
    return r;
}

// The child's environment that kills it at the nth device operation (counted from 1).
inline QMap<QString, QString> KillAt(QMap<QString, QString> vars, int n, bool after)
{
    vars.insert(QStringLiteral("LOVIRAZS_KILL_AT_CALL"), QString::number(n));
    vars.insert(QStringLiteral("LOVIRAZS_KILL_WHEN"), after ? QStringLiteral("after") : QStringLiteral("before"));
    return vars;
}

// ... or once a dispenser's pour has reached these litres ("8.5").
inline QMap<QString, QString> KillAtLitres(QMap<QString, QString> vars, const QString& litres)
{
    vars.insert(QStringLiteral("LOVIRAZS_KILL_AT_LITRES"), litres);
    return vars;
}

// A kill just before and just after each operation of a whole run from the first of its own
// (the operations before, its setting up, are not the order's), and one midway through its pour.
inline QList<TKill> KillsAtEveryCall(const DeviceCalls& whole, const QMap<QString, QString>& vars, int first)
{
    QList<TKill> kills;
    for (int n = first; n <= whole.names.size(); ++n)
        for (const bool after : {false, true})
            kills << TKill{QStringLiteral("%1 %2 %3").arg(after ? "после" : "до").arg(n - first + 1).arg(whole.names.at(n - 1)),
                           KillAt(vars, n, after)};
    kills << TKill{QStringLiteral("налито 8 л"), KillAtLitres(vars, QStringLiteral("8"))};
    return kills;
}

inline void Say(const QString& key, const QVariant& value)
{
    std::cout << key.toStdString() << '=' << value.toString().toStdString() << std::endl;
}

// How many databases the killed children left were validated in this process, how many had
// findings, how many had findings only in versions no transaction can see (gone after a sweep)
// and how many the engine's page bookkeeping warnings alone; told when the process ends.
struct ValidationTally {
    std::atomic<int> checked{0}, damaged{0}, garbage{0}, bookkeeping{0};
    ~ValidationTally()
    {
        if (checked > 0)
            std::printf("databases left by killed workplaces, validated in full: %d, with findings: %d; "
                        "with findings only in dead record versions (none after a sweep): %d; "
                        "with the engine's page bookkeeping warnings only (orphan pages and back versions, pointer-page hints): %d\n",
                        int(checked), int(damaged), int(garbage), int(bookkeeping));
    }
};
inline ValidationTally validationTally;

// Whether the validation found only what the engine's order of writes leaves by design when its
// process dies between two page writes: a page allocated and not yet used (an orphan: space, no
// data), a pointer page whose hint bits ("full", "swept") lag the data page's state, or a back
// version stored before the record that was to point at it (an orphan back version that no
// record uses). The engine counts these as warnings; it never reads records through them. The
// record warnings are told apart by the service's validation of db, which names them.
inline bool OnlyPageBookkeeping(const QString& found, const QString& db)
{
    bool any = false, records = false;
    for (const QString& line : found.split(QLatin1Char('\n'))) {
        const QString l = line.simplified();
        if (l.isEmpty() || l == QLatin1String("Summary of validation errors")) continue;
        if (l.startsWith(QLatin1String("Number of record level warnings :"))) records = true;
        else if (!l.startsWith(QLatin1String("Number of pointer page warnings :")) && !l.startsWith(QLatin1String("Number of database page warnings :")))
            return false;
        any = true;
    }
    if (records) {
        static const QRegularExpression unusedBackVersions(QStringLiteral("Warning: Relation has \\d+ orphan backversions \\{0 in use\\}"));
        const QStringList named = lovir::test::ValidationFindings(db);
        if (named.isEmpty()) return false;
        // besides those back versions, only the page warnings gfix counted apart
        static const QRegularExpression pageWarning(QStringLiteral("Warning: (Page \\d+ is an orphan|Pointer page)"), QRegularExpression::CaseInsensitiveOption);
        for (const QString& f : named)
            if (!unusedBackVersions.match(f).hasMatch() && !pageWarning.match(f).hasMatch()) return false;
    }
    return any;
}

// The engine's full validation of the database a child left in childDir (the child is gone:
// nothing has it open), before anything opens or deletes it. The validation also looks at
// record versions of the transactions the kill ended, which no one will ever read (a record
// stored without its index entries yet, one deleted whose entries were gone): a finding is
// judged again on a copy swept of them. Whatever is left then, beyond the page bookkeeping
// above, is damage: it fails the case, and the file is kept beside the test binary for a
// person to look at.
inline bool CheckChildDatabase(const QString& childDir)
{
    const QString db = childDir + QStringLiteral("/LovirAZS.fdb");
    if (childDir.isEmpty() || !QFileInfo::exists(db)) return true;
    const QString found = lovir::test::ValidateDatabase(db);
    const int n = ++validationTally.checked;
    if (found.isEmpty()) return true;
    QString left = found;
    bool bookkeeping = OnlyPageBookkeeping(found, db);
    if (!bookkeeping) {
        const QString swept = childDir + QStringLiteral("/swept.fdb");
        QFile::remove(swept);
        QFile::copy(db, swept);
        const QString sweep = lovir::test::SweepDatabase(swept);
        left = sweep.isEmpty() ? lovir::test::ValidateDatabase(swept) : sweep;
        const bool clean = left.isEmpty() || OnlyPageBookkeeping(left, swept);
        QFile::remove(swept);
        if (clean) {
            ++validationTally.garbage;
            return true;
        }
    }
    if (bookkeeping) {
        ++validationTally.bookkeeping;
        return true;
    }
    ++validationTally.damaged;
    const QString kept = lovir::test::PicturePath(QStringLiteral("damaged-%1-%2.fdb").arg(QCoreApplication::applicationPid()).arg(n));
    QFile::remove(kept);
    QFile::copy(db, kept);
    ADD_FAILURE() << "the database a killed workplace left does not pass the engine's validation (kept as " << kept.toStdString()
                  << "):\n" << found.toStdString() << "\nafter a sweep of a copy:\n" << left.toStdString();
    return false;
}

// A killed child's folder, its database validated first.
inline void RemoveChildDir(const QString& childDir)
{
    if (childDir.isEmpty()) return;
    CheckChildDatabase(childDir);
    QDir(childDir).removeRecursively();
}

// This workplace starts again on the database (and the program files named) the killed one
// left in childDir, which is then removed. False when the database could not be taken over or
// does not pass the engine's validation.
inline bool RestartOn(const QString& childDir, const lovir::test::TempProgramDir& dir, const QStringList& files = {})
{
    if (!CheckChildDatabase(childDir)) return false;
    delete EventLog;
    EventLog = nullptr;
    delete CommonDM;
    CommonDM = nullptr;
    QFile::remove(dir.databasePath());
    if (!QFile::copy(childDir + QStringLiteral("/LovirAZS.fdb"), dir.databasePath())) return false;
    for (const QString& f : files) {
        QFile::remove(dir.filePath(f));
        QFile::copy(childDir + QLatin1Char('/') + f, dir.filePath(f));
    }
    QDir(childDir).removeRecursively();
    CommonDM = new TCommonDM();
    EventLog = new TEventLog();
    return true;
}
} // namespace kill9
