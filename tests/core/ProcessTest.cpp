// The program run as a process, as a user starts it.
#include "platform/sys/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {
struct ProgramRun {
    int code = -1;
    QStringList boxes;
};

ProgramRun runProgram(const TempProgramDir& dir, const QString& lockDir)
{
    const QString log = dir.filePath(QStringLiteral("ui.log"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOVIRAZS_HOME"), dir.path());
    env.insert(QStringLiteral("LOVIRAZS_LOCK_DIR"), lockDir);
    env.insert(QStringLiteral("LOVIRAZS_UI_LOG"), log);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(BuildBinDir() + QStringLiteral("/LovirAZS"), {});
    ProgramRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        ADD_FAILURE() << "the program did not end";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    QFile f(log);
    if (f.open(QIODevice::ReadOnly))
        r.boxes = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}
} // namespace

TEST(Program, SecondStartIsRefused)
{
    TempProgramDir dir;
    QTemporaryDir locks;
    qputenv("LOVIRAZS_LOCK_DIR", locks.path().toUtf8());
    SingleInstance first(QStringLiteral("Global\\LovirAZSDemo"));
    ASSERT_TRUE(first.acquire());
    const ProgramRun r = runProgram(dir, locks.path());
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.boxes.size(), 1);
    EXPECT_EQ(r.boxes[0], QStringLiteral("Предупреждение|Программа \"Ловир-АЗС Демо\" уже запущена.\\rПовторный запуск программы отменен."));
    // The first instance keeps its lock.
    EXPECT_TRUE(first.acquire());
    qunsetenv("LOVIRAZS_LOCK_DIR");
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

TEST(Program, WrongDatabaseEndsWithCodeOne)
{
    TempProgramDir dir(false);
    QTemporaryDir locks;
    dir.writeFile(QStringLiteral("Net/ConnectionInfo.ini"), "[Connect]\nDatabase=/no/such.fdb\nServer=\n");
    // Modes 1, 3 and 4 find nothing; the dialog of mode 5 is answered with "cancel".
    const ProgramRun r = runProgram(dir, locks.path());
    EXPECT_EQ(r.code, 1);
    ASSERT_FALSE(r.boxes.isEmpty());
    EXPECT_TRUE(r.boxes.last().contains(QStringLiteral("Не могу соедениться с базой данных"))) << r.boxes.last().toStdString();
}
