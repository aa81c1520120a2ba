#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseOpening.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <tuple>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <grp.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lovir;
using namespace lovir::test;

namespace {
// Changes the template copy through isql before the program opens it.
void isql(const QString& db, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"),
                                        QStringLiteral("SYSDBA"), db});
    p.waitForStarted();
    p.write(sql.toUtf8() + "\nCOMMIT;\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

struct CommonDMScope {
    ~CommonDMScope()
    {
        delete CommonDM;
        CommonDM = nullptr;
    }
};

// A start that ends the program, on a fixed clock: its waits are counted from nought, not slept.
int StartOnFixedClock()
{
    Clock::reset();
    Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    return ExitCodeOf([] { CommonDM = new TCommonDM(); });
}
} // namespace

TEST(CommonDM, LocalFileConnectsInModeThreeThenNextStartInModeOne)
{
    TempProgramDir dir;
    Responder r;
    CommonDMScope scope;
    CommonDM = new TCommonDM();
    EXPECT_TRUE(CommonDM->Database->connected());
    EXPECT_EQ(CommonDM->connectionMode(), 3);
    EXPECT_EQ(DBVersion, QStringLiteral("140"));
    IniFile ini(QStringLiteral("Net\\ConnectionInfo.ini"));
    // Relative to the program folder: a copy of the folder opens its own file.
    EXPECT_EQ(ini.readString(QStringLiteral("Connect"), QStringLiteral("Database")), QStringLiteral("LovirAZS.fdb"));
    EXPECT_TRUE(ini.valueExists(QStringLiteral("Connect"), QStringLiteral("Server")));
    EXPECT_TRUE(ini.readString(QStringLiteral("Connect"), QStringLiteral("Server")).isEmpty());
    delete CommonDM;
    CommonDM = new TCommonDM();
    EXPECT_EQ(CommonDM->connectionMode(), 1);
    EXPECT_TRUE(r.shown().isEmpty());
}

// A configured server that cannot be reached is never swapped for the local file beside the
// program, whether the connection file names it in "Server" or as "host:path": the operator is
// told which server and why, and retries, chooses the connection file or gives up; the server
// entry stays as the operator wrote it.
TEST(CommonDM, AnUnreachableServerIsNeverSwappedForTheLocalFile)
{
    for (const QByteArray& configured : {QByteArray("[Connect]\nDatabase=/nowhere/LovirAZS.fdb\nServer=127.0.0.1/1\n"),
                                         QByteArray("[Connect]\nDatabase=127.0.0.1/1:/nowhere/LovirAZS.fdb\nServer=\n")}) {
        SCOPED_TRACE(configured.constData());
        TempProgramDir dir;   // LovirAZS.fdb lies beside the program
        dir.writeFile(QStringLiteral("Net/ConnectionInfo.ini"), configured);
        const QString down = QStringLiteral("Сервер базы данных 127.0.0.1/1 недоступен:\r\n127.0.0.1/1:/nowhere/LovirAZS.fdb\r\n\r\n");
        Responder r;
        int dialogs = 0;
        r.openFile([&](const QString&, const QString&) { ++dialogs; return QString(); });
        // retry (four more tries), then the connection file (cancelled), which ends the program
        r.answer(down, Yes).answer(down, No);
        r.answer(QStringLiteral("Не могу соедениться с базой данных"), Ok);
        CommonDMScope scope;
        EXPECT_EQ(StartOnFixedClock(), 1);
        EXPECT_EQ(r.pendingAnswers(), 0);
        EXPECT_EQ(dialogs, 1);
        ASSERT_FALSE(r.shown().isEmpty());
        // why, in the engine's words
        EXPECT_TRUE(r.shown().first().text.contains(QStringLiteral("network request to host"))) << r.shown().first().text.toStdString();
        // four tries a round, three waits of 5000 ms between them; nothing slept for real
        EXPECT_EQ(Clock::waitedMs(), 2 * 3 * 5000);
        EXPECT_EQ(dir.readFile(QStringLiteral("Net/ConnectionInfo.ini")), configured);
    }
}

// The file of this computer opens on a server desk only when the operator picks it in the
// server's box, and for that start: the next start asks for the server again.
TEST(CommonDM, ALocalFileServesAServerDeskOnlyByTheOperatorsChoice)
{
    TempProgramDir dir;
    const QByteArray configured = "[Connect]\nDatabase=127.0.0.1/1:/nowhere/LovirAZS.fdb\nServer=\n";
    dir.writeFile(QStringLiteral("Net/ConnectionInfo.ini"), configured);
    dir.writeFile(QStringLiteral("Local.ini"), QStringLiteral("[Connect]\nDatabase=%1\nServer=\n").arg(dir.databasePath()).toUtf8());
    const QString down = QStringLiteral("Сервер базы данных 127.0.0.1/1 недоступен");
    Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    {
        Responder r;
        r.openFile([&](const QString&, const QString&) { return dir.filePath(QStringLiteral("Local.ini")); });
        r.answer(down, No);
        CommonDMScope scope;
        CommonDM = new TCommonDM();
        EXPECT_EQ(CommonDM->connectionMode(), 6);
        EXPECT_EQ(CommonDM->Database->databaseName(), dir.databasePath());
        EXPECT_EQ(r.pendingAnswers(), 0);
    }
    EXPECT_EQ(dir.readFile(QStringLiteral("Net/ConnectionInfo.ini")), configured);
    Responder r;
    r.answer(down, Cancel);
    r.answer(QStringLiteral("Не могу соедениться с базой данных"), Ok);
    CommonDMScope scope;
    EXPECT_EQ(ExitCodeOf([] { CommonDM = new TCommonDM(); }), 1);
    EXPECT_EQ(r.pendingAnswers(), 0);
}

// A database file of this computer that does not open is said at once, in words, before any
// connection dialog and with no wait: a damaged, cut or foreign file ends the start; a file
// another program holds may be tried again once that program has ended.
TEST(CommonDM, ABusyOrDamagedDatabaseIsSaidAtOnce)
{
    const QString damaged = QStringLiteral("Файл базы данных повреждён, обрезан или не является базой данных.");
    const QString busy = QStringLiteral("База данных занята: её файл открыт другой программой на этом компьютере");
    const auto cutTo = [](qint64 size) { return [size](const TempProgramDir& d) { QFile(d.databasePath()).resize(size); }; };
    struct Case {
        const char* name;
        std::function<void(const TempProgramDir&)> spoil;   // none: held by another program
        bool configured;   // named in the connection file (else found beside the program)
    };
    const Case cases[] = {
        {"garbage", [](const TempProgramDir& d) { d.writeFile(QStringLiteral("LovirAZS.fdb"), QByteArray(8192, 'x')); }, false},
        {"empty", cutTo(0), false},
        {"cut in its first pages", cutTo(100000), false},
        {"cut in half, named in the connection file",
         [](const TempProgramDir& d) { QFile(d.databasePath()).resize(QFileInfo(d.databasePath()).size() / 2); }, true},
        {"held by another program", {}, false},
        {"held by another program, named in the connection file", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramDir dir;
        if (c.spoil) c.spoil(dir);
        if (c.configured) dir.writeFile(QStringLiteral("Net/ConnectionInfo.ini"), "[Connect]\nDatabase=LovirAZS.fdb\nServer=\n");
        std::unique_ptr<DatabaseHeldElsewhere> other;
        if (!c.spoil) {
            other = std::make_unique<DatabaseHeldElsewhere>(dir.databasePath());
            ASSERT_TRUE(other->holds()) << other->output().toStdString();
        }
        Responder r;
        int dialogs = 0;
        r.openFile([&](const QString&, const QString&) { ++dialogs; return QString(); });
        const QString said = QStringLiteral("Ошибка при запуске программы.\r\nНе могу соедениться с базой данных\r\n");
        if (c.spoil) {
            r.answer(said, Ok);
        } else {
            r.answer(said, Retry);   // still held: said again
            r.answer(said, Cancel);
        }
        CommonDMScope scope;
        EXPECT_EQ(StartOnFixedClock(), 1);
        EXPECT_EQ(r.pendingAnswers(), 0);
        EXPECT_EQ(dialogs, 0);
        EXPECT_EQ(Clock::waitedMs(), 0);
        EXPECT_EQ(r.shown().size(), c.spoil ? 1 : 2);
        for (const MessageRequest& m : r.shown()) {
            EXPECT_TRUE(m.text.contains(dir.databasePath())) << m.text.toStdString();
            EXPECT_TRUE(m.text.contains(c.spoil ? damaged : busy)) << m.text.toStdString();
            EXPECT_EQ(m.buttons, c.spoil ? MsgButtons(Ok) : MsgButtons(Retry | Cancel));
        }
    }
}

// Held by another program that then lets it go: the operator's retry opens it.
TEST(CommonDM, ADatabaseLetGoOpensOnTheRetry)
{
    TempProgramDir dir;
    auto other = std::make_unique<DatabaseHeldElsewhere>(dir.databasePath());
    ASSERT_TRUE(other->holds()) << other->output().toStdString();
    UiResponder u;
    int asked = 0;
    u.message = [&](const MessageRequest& m) {
        EXPECT_TRUE(m.text.contains(QStringLiteral("База данных занята"))) << m.text.toStdString();
        ++asked;
        other.reset();
        return Retry;
    };
    SetUiResponder(u);
    CommonDMScope scope;
    // The start's work that needs no database is done once, by the window thread, while the
    // first attempt opens; not again for the retry.
    int meanwhile = 0;
    bool onWindowThread = false, beforeTheBox = false;
    CommonDM = new TCommonDM(nullptr, [&] {
        ++meanwhile;
        onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        beforeTheBox = asked == 0;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(meanwhile, 1);
    EXPECT_TRUE(onWindowThread);
    EXPECT_TRUE(beforeTheBox);
    EXPECT_EQ(CommonDM->connectionMode(), 3);
    delete CommonDM;
    CommonDM = nullptr;
    ClearUiResponder();
}

TEST(CommonDM, CancelledConnectionDialogEndsTheProgram)
{
    TempProgramDir dir(false);
    Responder r;
    int dialogs = 0;
    r.openFile([&](const QString& caption, const QString& filter) {
        ++dialogs;
        EXPECT_EQ(caption, QStringLiteral("Открытие файла с параметрами соединения"));
        EXPECT_TRUE(filter.contains(QStringLiteral("*.ini")));
        return QString();
    });
    r.answer(QStringLiteral("Ошибка при запуске программы.\r\nНе могу соедениться с базой данных\r\nКод ошибки <FEAB9993>"), Ok);
    CommonDMScope scope;
    EXPECT_EQ(ExitCodeOf([] { CommonDM = new TCommonDM(); }), 1);
    EXPECT_EQ(dialogs, 1);
}

TEST(CommonDM, PickedConnectionFileIsRememberedAndBadOneAsksAgain)
{
    TempProgramDir dir(false);
    QTemporaryDir other;
    const QString db = other.filePath(QStringLiteral("Station.fdb"));
    CopyTemplateDatabase(db);
    const QString bad = other.filePath(QStringLiteral("bad.ini"));
    const QString good = other.filePath(QStringLiteral("good.ini"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Connect]\nDatabase=/no/such/file.fdb\nServer=\n");
        QFile g(good);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(QStringLiteral("[Connect]\nDatabase=%1\nServer=\n").arg(db).toUtf8());
    }
    Responder r;
    QStringList picks{bad, good};
    r.openFile([&](const QString&, const QString&) { return picks.takeFirst(); });
    r.answer(QStringLiteral("Выбраный Вами файл с параметрами соединения"), Ok);
    CommonDMScope scope;
    CommonDM = new TCommonDM();
    EXPECT_EQ(CommonDM->connectionMode(), 6);
    EXPECT_EQ(IniFile(QStringLiteral("Net\\ConnectionInfo.ini")).readString(QStringLiteral("Connect"), QStringLiteral("Database")), db);
}

TEST(CommonDM, WrongLabelOrVersionEndsTheProgram)
{
    struct Case {
        const char* sql;
        const char* message;
    };
    const Case cases[] = {
        {"DELETE FROM \"ProgConfig\" WHERE \"Name\" = 'ProgramName';",
         "Найденая база данных\rне содержит метки \"LovirAZS\"\rКод ошибки: <6CE08135>"},
        {"UPDATE \"ProgConfig\" SET \"StringValue\" = 'Other' WHERE \"Name\" = 'ProgramName';",
         "Найденая база данных\rне содержит метки \"LovirAZS\"\rКод ошибки: <6CE08135>"},
        {"UPDATE \"sysComponentVersions\" SET \"BaseVersion\" = '139' WHERE \"ComponentID\" = 1;",
         "Не подходящая основная версия базы данных.\rОбнаружена основная версия: 139\rДолжна быть основная версия: 140\r\rКод ошибки: <709B0AB3>"},
    };
    for (const Case& c : cases) {
        TempProgramDir dir;
        isql(dir.databasePath(), QString::fromUtf8(c.sql));
        Responder r;
        r.answer(QString::fromUtf8(c.message), Ok);
        CommonDMScope scope;
        EXPECT_EQ(ExitCodeOf([] { CommonDM = new TCommonDM(); }), 1) << c.sql;
        ASSERT_EQ(r.shown().size(), 1);
        EXPECT_EQ(r.shown().first().text, QString::fromUtf8(c.message));
    }
}

// A database of the right version built before the set-aside packets, the close marks and the
// order marks' workplace: the start is refused with the version and the tables and the column
// named; the upgrade script adds them (and may run again), after which the program opens it.
TEST(CommonDM, DatabaseWithoutLaterTablesIsRefusedUntilUpgraded)
{
    TempProgramDir dir;
    isql(dir.databasePath(), QStringLiteral("DROP TABLE \"ipRemitSkipped\";\nDROP TRIGGER \"sysDeviceCloses_BI\";\n"
                                            "DROP TABLE \"sysDeviceCloses\";\nDROP GENERATOR \"sysGenDeviceCloseID\";\n"
                                            "DROP INDEX \"IX_flOrderMarks_Workplace\";\n"
                                            "ALTER TABLE \"flOrderMarks\" DROP \"Workplace\", DROP \"Note\";"));
    const QString message = QStringLiteral(
        "База данных основной версии 140 не содержит таблиц: ipRemitSkipped, sysDeviceCloses, flOrderMarks.Workplace.\rОна создана прежним набором "
        "сценариев;\rобновите её сценарием database/upgrade-db.sh.\r\rКод ошибки: <4B1D7E52>");
    {
        Responder r;
        r.answer(message, Ok);
        CommonDMScope scope;
        EXPECT_EQ(ExitCodeOf([] { CommonDM = new TCommonDM(); }), 1);
        ASSERT_EQ(r.shown().size(), 1);
        EXPECT_EQ(r.shown().first().caption, QStringLiteral("Фатальная ошибка"));
        EXPECT_EQ(r.shown().first().text, message);
    }
    for (int run = 0; run < 2; ++run) {
        QProcess up;
        up.start(SourceDir() + QStringLiteral("/database/upgrade-db.sh"), {dir.databasePath()});
        ASSERT_TRUE(up.waitForFinished(60000));
        ASSERT_EQ(up.exitCode(), 0) << up.readAllStandardError().toStdString();
    }
    Responder r;
    CommonDMScope scope;
    CommonDM = new TCommonDM();
    EXPECT_TRUE(r.shown().isEmpty()) << r.shown().first().text.toStdString();
    // the close marks work as the shift close uses them: the key comes from the trigger
    Query q(CommonDM->ReadTransaction, QStringLiteral(
        "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'sysDeviceCloses_BI' AND RDB$TRIGGER_INACTIVE = 0"));
    q.execute();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    q.close();
    // the order marks take their workplace and note again
    Query m(CommonDM->ReadTransaction, QStringLiteral(
        "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'flOrderMarks' AND RDB$FIELD_NAME IN ('Workplace', 'Note')"));
    m.execute();
    ASSERT_TRUE(m.next());
    EXPECT_EQ(m.value(0).toInt(), 2);
}

namespace {
// A database of the template's schema with pages of 8192 bytes at path, as an older set of
// scripts built it.
void MakeDatabaseOf8KPages(const QString& path)
{
    // from a copy: other cases read the template at the same time, and the engine keeps a file
    // to one process
    const QString copy = path + QStringLiteral(".template");
    const QString backup = path + QStringLiteral(".fbk");
    CopyTemplateDatabase(copy);
    const auto gbak = [](const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("gbak"), QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                                                    DatabasePassword()} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    };
    gbak({QStringLiteral("-b"), copy, backup});
    gbak({QStringLiteral("-c"), QStringLiteral("-page_size"), QStringLiteral("8192"), backup, path});
    QFile::remove(backup);
    QFile::remove(copy);
}

int MonitorValue(const QString& path, const char* column)
{
    Database db;
    db.open(path, DatabaseUserName(), DatabasePassword());
    return Query::scalarOnce(&db, QStringLiteral("SELECT MON$%1 FROM MON$DATABASE").arg(QLatin1String(column))).toInt();
}

// database/upgrade-db.sh with these arguments; its exit code and what it wrote.
int Upgrade(const QStringList& args, QString* out, const std::function<void()>& asChild = {})
{
    QProcess up;
    up.setProcessChannelMode(QProcess::MergedChannels);
    if (asChild) up.setChildProcessModifier(asChild);
    up.start(SourceDir() + QStringLiteral("/database/upgrade-db.sh"), args);
    EXPECT_TRUE(up.waitForFinished(120000));
    *out = QString::fromLocal8Bit(up.readAll());
    return up.exitStatus() == QProcess::NormalExit ? up.exitCode() : -1;
}

// A row of the station's own, found again after the upgrade.
void MarkStation(const QString& path)
{
    isql(path, QStringLiteral("INSERT INTO \"sysWorkbenchs\" (\"WorkbenchID\", \"Name\") VALUES (77, 'Касса 77');"));
}

// The program starts on the folder's station with no word, and the station's row is there.
void ExpectTheMarkedStationOpens()
{
    Responder r;
    CommonDMScope scope;
    CommonDM = new TCommonDM();
    EXPECT_TRUE(r.shown().isEmpty());
    EXPECT_EQ(Query::scalarOnce(CommonDM->Database, QStringLiteral("SELECT \"Name\" FROM \"sysWorkbenchs\" WHERE \"WorkbenchID\" = 77")).toString(),
              QStringLiteral("Касса 77"));
}

// What the start says of a database of 8 KB pages at path: what is wrong and the command.
QString PageSizeMessage(const QString& path)
{
    return QStringLiteral("Страницы базы данных по 8192 байт, а должны быть по 4096: страница больше страницы памяти может остаться "
                          "записанной наполовину, если программу прервут посреди записи.\rБаза данных создана прежним набором сценариев;\r"
                          "обновите её, пока базой данных не пользуется ни одна программа:\rdatabase/upgrade-db.sh %1\r\rКод ошибки: <3E81B0C4>")
        .arg(path);
}
} // namespace

// A station's database of 8 KB pages (larger than a memory page, so a kill could leave one half
// written) is refused by the start, which names the command; the upgrade copies it into one of
// 4 KB pages, its data kept and the former file kept beside it; while another process holds it,
// the upgrade refuses and leaves it as it was.
TEST(CommonDM, TheUpgradeCopiesLargerPagesIntoMemoryPagesAndKeepsTheFormerFile)
{
    TempProgramDir dir(false);
    MakeDatabaseOf8KPages(dir.databasePath());
    MarkStation(dir.databasePath());
    ASSERT_EQ(MonitorValue(dir.databasePath(), "PAGE_SIZE"), 8192);
    {
        Responder r;
        r.answer(PageSizeMessage(dir.databasePath()), Ok);
        CommonDMScope scope;
        EXPECT_EQ(ExitCodeOf([] { CommonDM = new TCommonDM(); }), 1);
        ASSERT_EQ(r.shown().size(), 1);
        EXPECT_EQ(r.shown().first().text, PageSizeMessage(dir.databasePath()));
        EXPECT_EQ(r.shown().first().caption, QStringLiteral("Фатальная ошибка"));
    }
    QFile::remove(dir.filePath(QStringLiteral("Net/ConnectionInfo.ini")));
    QDir(dir.path()).rmdir(QStringLiteral("Net"));
    const QString former = dir.filePath(QStringLiteral("LovirAZS-page8192.fdb"));
    QString out;
    {
        DatabaseHeldElsewhere other(dir.databasePath());
        ASSERT_TRUE(other.holds()) << other.output().toStdString();
        EXPECT_NE(Upgrade({dir.databasePath()}, &out), 0) << out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(former));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("LovirAZS.fdb")});
    EXPECT_EQ(MonitorValue(dir.databasePath(), "PAGE_SIZE"), 8192);

    ASSERT_EQ(Upgrade({dir.databasePath()}, &out), 0) << out.toStdString();
    EXPECT_EQ(MonitorValue(dir.databasePath(), "PAGE_SIZE"), 4096);
    EXPECT_EQ(MonitorValue(former, "PAGE_SIZE"), 8192);
    ExpectTheMarkedStationOpens();
    EXPECT_EQ(MonitorValue(dir.databasePath(), "FORCED_WRITES"), MonitorValue(former, "FORCED_WRITES"));
}

// An upgrade by an earlier script killed while the station's file lay under its former name,
// beside the former file of an upgrade long done and a work folder: the next run of the script,
// the build or the start puts the station's file back (the start says so, then names its page
// size), and the upgrade ends with the station's data, never the demo's. While an upgrade runs
// the start waits for the operator's word.
TEST(CommonDM, AnUpgradeLeftHalfDoneIsFinishedByTheNextRunTheBuildOrTheStart)
{
    for (const char* first : {"the next run", "the build", "the start"}) {
        SCOPED_TRACE(first);
        TempProgramDir dir(false);
        const QString stale = dir.filePath(QStringLiteral("LovirAZS-page8192.fdb"));
        const QString station = dir.filePath(QStringLiteral("LovirAZS-page8192-20261215-101010.fdb"));
        MakeDatabaseOf8KPages(stale);
        MakeDatabaseOf8KPages(station);
        MarkStation(station);
        {
            QFile f(stale);   // a file's time is set only while it is open
            ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
        }
        dir.writeFile(QStringLiteral(".pages.Xa1b2C/db.fbk"), "a backup cut short");
        QString out;
        if (QByteArray(first) == "the next run") {
            ASSERT_EQ(Upgrade({dir.databasePath()}, &out), 0) << out.toStdString();
        } else if (QByteArray(first) == "the build") {
            ASSERT_EQ(Upgrade({QStringLiteral("--demo"), DemoDatabasePath(), dir.databasePath()}, &out), 0) << out.toStdString();
        } else {
            Responder r;
            r.answer(QStringLiteral("Обновление базы данных было прервано, и файл станции остался под именем\r\n%1\r\nОн возвращён под своё имя:\r\n%2")
                         .arg(station, dir.databasePath()),
                     Ok);
            r.answer(PageSizeMessage(dir.databasePath()), Ok);
            CommonDMScope scope;
            EXPECT_EQ(ExitCodeOf([] { CommonDM = new TCommonDM(); }), 1);
            EXPECT_EQ(r.pendingAnswers(), 0);
            EXPECT_EQ(r.shown().size(), 2);
            EXPECT_FALSE(QFileInfo::exists(station));
            {
                // the script's lock on the folder, as upgrade-db.sh holds it while it works
                QProcess script;
                script.start(QStringLiteral("flock"), {QStringLiteral("-o"), dir.path(), QStringLiteral("-c"), QStringLiteral("echo held; sleep 60")});
                ASSERT_TRUE(script.waitForReadyRead(10000));
                Responder busy;
                busy.answer(QStringLiteral("Базу данных сейчас обновляет сценарий database/upgrade-db.sh"), Cancel);
                EXPECT_EQ(ExitCodeOf([] { CommonDM = new TCommonDM(); }), 1);
                EXPECT_EQ(busy.pendingAnswers(), 0);
                EXPECT_EQ(busy.shown().size(), 1);
                script.kill();
                script.waitForFinished();
            }
            ASSERT_EQ(Upgrade({dir.databasePath()}, &out), 0) << out.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral(".pages.Xa1b2C"))));
        EXPECT_EQ(MonitorValue(dir.databasePath(), "PAGE_SIZE"), 4096);
        ExpectTheMarkedStationOpens();
        // the former file of the upgrade long done is kept as it was, the station's own beside it
        EXPECT_LT(QFileInfo(stale).lastModified(), QDateTime::currentDateTime().addDays(-29));
        const QStringList formers = QDir(dir.path()).entryList({QStringLiteral("LovirAZS-page8192-*.fdb")}, QDir::Files);
        EXPECT_EQ(formers.size(), 1) << formers.join(QLatin1Char(' ')).toStdString();
    }
}

// Upgrades that never ended may leave many former files: the next run still finds the newest
// and puts it back (a pipe that quit after its first line ended the script by SIGPIPE, silently).
TEST(CommonDM, ManyFormerFilesLeftBehindStillPutTheNewestBack)
{
    TempProgramDir dir(false);
    const QString station = dir.filePath(QStringLiteral("LovirAZS-page8192-20261215-101010.fdb"));
    MakeDatabaseOf8KPages(station);
    MarkStation(station);
    for (int i = 1; i <= 3000; ++i) {
        QFile f(dir.filePath(QStringLiteral("LovirAZS-page8192-20200101-%1.fdb").arg(i, 6, 10, QLatin1Char('0'))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.setFileTime(QDateTime::currentDateTime().addYears(-5), QFileDevice::FileModificationTime));
    }
    QString out;
    ASSERT_EQ(Upgrade({dir.databasePath()}, &out), 0) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(station));
    EXPECT_EQ(MonitorValue(dir.databasePath(), "PAGE_SIZE"), 4096);
    ExpectTheMarkedStationOpens();
}

// A desk working in the folder's database keeps the upgrade out until it ends.
TEST(CommonDM, TheUpgradeWaitsUntilTheDeskHasEnded)
{
    TempProgramDir dir;
    Responder r;
    CommonDMScope scope;
    CommonDM = new TCommonDM();
    QString out;
    EXPECT_EQ(Upgrade({dir.databasePath()}, &out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("a program works with a database in"))) << out.toStdString();
    delete CommonDM;
    CommonDM = nullptr;
    EXPECT_EQ(Upgrade({dir.databasePath()}, &out), 0) << out.toStdString();
}

// The upgrade run by root on a folder of an ordinary user leaves the new file the user's, with
// its mode; run by a user who cannot give the new file the former's owner, it refuses and
// leaves the file as it was.
TEST(CommonDM, TheUpgradeKeepsTheFilesOwner)
{
    if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
    constexpr uid_t kUser = 65534;   // "nobody"
    const auto owner = [](const QString& path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return std::tuple(st.st_uid, st.st_gid, st.st_mode & 07777);
    };
    TempProgramDir dir(false);
    MakeDatabaseOf8KPages(dir.databasePath());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray db = QFile::encodeName(dir.databasePath());
    ASSERT_EQ(::chown(folder.constData(), kUser, kUser), 0);
    ASSERT_EQ(::chown(db.constData(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(db.constData(), 0640), 0);
    QString out;
    ASSERT_EQ(Upgrade({dir.databasePath()}, &out), 0) << out.toStdString();
    EXPECT_EQ(MonitorValue(dir.databasePath(), "PAGE_SIZE"), 4096);
    EXPECT_EQ(owner(dir.databasePath()), std::tuple(kUser, gid_t(kUser), mode_t(0640)));

    // the other way round: root's file in the user's folder, the upgrade run by the user
    MakeDatabaseOf8KPages(dir.filePath(QStringLiteral("Root.fdb")));
    const QByteArray rootDb = QFile::encodeName(dir.filePath(QStringLiteral("Root.fdb")));
    ASSERT_EQ(::chmod(rootDb.constData(), 0666), 0);
    ScopedEnv lock("FIREBIRD_LOCK");   // the user's own lock folder, as the script chooses it
    const int code = Upgrade({dir.filePath(QStringLiteral("Root.fdb"))}, &out, [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(100);
    });
    EXPECT_EQ(code, 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("the new file cannot be given the owner of"))) << out.toStdString();
    EXPECT_EQ(owner(dir.filePath(QStringLiteral("Root.fdb"))), std::tuple(uid_t(0), gid_t(0), mode_t(0666)));
    EXPECT_EQ(MonitorValue(dir.filePath(QStringLiteral("Root.fdb")), "PAGE_SIZE"), 8192);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Root-page8192.fdb"))));
}

TEST(CommonDM, ProgConfigValues)
{
    CoreFixture core;
    core.exec(QStringLiteral("INSERT INTO \"ProgConfig\" (\"Name\") VALUES ('AllNull')"));
    core.exec(QStringLiteral("INSERT INTO \"ProgConfig\" (\"Name\", \"BoolValue\", \"IntegerValue\") VALUES ('Both', 1, 5)"));
    // Rows read at the first open; rows added by another workplace later are not seen.
    EXPECT_FALSE(CommonDM->GetProgConfig(QStringLiteral("AllNull"), true).isValid());
    delete EventLog;
    delete CommonDM;
    CommonDM = new TCommonDM();
    EventLog = new TEventLog();

    const QVariant empty = CommonDM->GetProgConfig(QStringLiteral("AllNull"));
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.toString(), QString());
    EXPECT_EQ(CommonDM->GetProgConfig(QStringLiteral("Both")).typeId(), QMetaType::Bool);
    EXPECT_EQ(CommonDM->GetProgConfig(QStringLiteral("ProgramName")).toString(), QStringLiteral("LovirAZS"));
    EXPECT_EQ(CommonDM->GetProgConfig(QStringLiteral("EventsArchiveTime")).typeId(), QMetaType::Int);
    // Names are exact: another case is another setting.
    EXPECT_FALSE(CommonDM->GetProgConfig(QStringLiteral("programname"), true).isValid());
    EXPECT_TRUE(core.responder().shown().isEmpty());

    core.responder().answer(QStringLiteral("Не найден параметр Missing"), No);
    EXPECT_FALSE(CommonDM->GetProgConfig(QStringLiteral("Missing")).isValid());
    EXPECT_TRUE(core.responder().lastText().startsWith(
        QStringLiteral("Проблемы при выполнении функции\rTCommonDM.GetProgConfig\rНе найден параметр Missing\r")));

    CommonDM->SetProgConfig(QStringLiteral("AZSName"), QStringLiteral("АЗС №1"));
    CommonDM->SetProgConfig(QStringLiteral("EventsArchiveTime"), 30);
    CommonDM->SetProgConfig(QStringLiteral("UseOfficeServer"), true);
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT \"StringValue\" FROM \"ProgConfig\" WHERE \"Name\" = 'AZSName'")).toString(),
              QStringLiteral("АЗС №1"));
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT \"IntegerValue\" FROM \"ProgConfig\" WHERE \"Name\" = 'EventsArchiveTime'")).toInt(), 30);
    EXPECT_EQ(CommonDM->GetProgConfig(QStringLiteral("UseOfficeServer")).toBool(), true);

    // A floating-point value is refused and nothing changes.
    core.responder().answer(QStringLiteral("Неподходящий тип записываемого параметра\rКод ошибки: <E9A18EF0>"), No);
    CommonDM->SetProgConfig(QStringLiteral("EventsArchiveTime"), 2.5);
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT \"IntegerValue\" FROM \"ProgConfig\" WHERE \"Name\" = 'EventsArchiveTime'")).toInt(), 30);

    // A missing row is never created by the program's callers.
    core.responder().answer(QStringLiteral("TCommonDM.SetProgConfig\rНе найден параметр Nope"), No);
    CommonDM->SetProgConfig(QStringLiteral("Nope"), 1);
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT COUNT(*) FROM \"ProgConfig\" WHERE \"Name\" = 'Nope'")).toInt(), 0);
    EXPECT_EQ(core.responder().pendingAnswers(), 0);
}

TEST(CommonDM, TimeTruncBaseDeletesOldJournalRows)
{
    CoreFixture core;
    Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(15, 0)));
    core.exec(QStringLiteral("INSERT INTO \"sysEvents\" (\"DateTime\", \"EventCategoryID\", \"EventString\") VALUES (:T, 5, 'old')"),
              {{QStringLiteral("T"), QDateTime(QDate(2026, 9, 1), QTime(12, 0))}});
    core.exec(QStringLiteral("INSERT INTO \"sysEvents\" (\"DateTime\", \"EventCategoryID\", \"EventString\") VALUES (:T, 5, 'recent')"),
              {{QStringLiteral("T"), QDateTime(QDate(2026, 12, 1), QTime(12, 0))}});
    CommonDM->TimeTruncBase(); // 90 days
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT COUNT(*) FROM \"sysEvents\" WHERE \"EventString\" = 'old'")).toInt(), 0);
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT COUNT(*) FROM \"sysEvents\" WHERE \"EventString\" = 'recent'")).toInt(), 1);
}

TEST(CommonDM, LostConnectionTellsTheOperatorAndEndsTheProgram)
{
    CoreFixture core;
    int code = -1;
    // The program ends from inside the event loop; here the end is recorded and unwound silently.
    SetExitHandler([&](int c) {
        code = c;
        throw EAbort();
    });
    core.responder().answer(QStringLiteral("Потеря связи с базой данных.\r\nПрограмма будет закрыта."), Ok);
    emit CommonDM->Database->connectionLost(DbError(DbError::Kind::LostConnection, QStringLiteral("connection shutdown")));
    QCoreApplication::processEvents();
    SetExitHandler([](int c) { throw ProgramExit(c); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(core.responder().pendingAnswers(), 0);
}

namespace {
// A port on loopback that answers only once opened, forwarding to the real server: the server
// "comes back" between two tries.
class LoopbackForward {
public:
    LoopbackForward()
    {
        // a port nobody listens on until open()
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::close(s);
    }
    ~LoopbackForward()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) ::close(m_listen);
    }
    int port() const { return m_port; }

    bool open(int target)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(m_port));
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0) return false;
        m_thread = std::thread([this, target] { pump(target); });
        return true;
    }

private:
    void pump(int target)
    {
        std::vector<std::pair<int, int>> pairs;   // (from, to), both directions listed
        const QElapsedTimer started = [] { QElapsedTimer t; t.start(); return t; }();
        while (!m_stop && started.elapsed() < 120000) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const auto& p : pairs) fds.push_back({p.first, POLLIN, 0});
            if (::poll(fds.data(), nfds_t(fds.size()), 100) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int in = ::accept(m_listen, nullptr, nullptr);
                const int out = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(quint16(target));
                if (in >= 0 && ::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    pairs.push_back({in, out});
                    pairs.push_back({out, in});
                } else {
                    if (in >= 0) ::close(in);
                    ::close(out);
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[65536];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    for (ssize_t done = 0; done < n;) {
                        const ssize_t w = ::write(pairs[i - 1].second, buf + done, std::size_t(n - done));
                        if (w <= 0) break;
                        done += w;
                    }
                } else {
                    ::shutdown(pairs[i - 1].second, SHUT_WR);
                }
            }
        }
        for (const auto& p : pairs) ::close(p.first);
    }

    int m_port = 0;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
} // namespace

// Under scripts/fb-server-test.sh (LOVIRAZS_SERVER_DB): the configured server is down at start
// and back before the operator retries; the retry connects to it, and the connection file stays.
// A server that answers with a refusal (no such database there) is asked about at once.
TEST(CommonDM, RetryReachesTheServerOnceItIsBack)
{
    const QString serverDb = qEnvironmentVariable("LOVIRAZS_SERVER_DB");
    if (serverDb.isEmpty()) GTEST_SKIP() << "needs a server (scripts/fb-server-test.sh)";
    const qsizetype colon = serverDb.indexOf(QLatin1Char(':'));
    const QString host = serverDb.left(colon), path = serverDb.mid(colon + 1);
    const int serverPort = host.section(QLatin1Char('/'), 1).toInt();
    {
        // the program's own account on this run's server
        ::Database db;
        db.open(serverDb, DatabaseUserName(), qEnvironmentVariable("LOVIRAZS_SERVER_PASSWORD"));
        Query::executeOnce(&db, QStringLiteral("ALTER USER SYSDBA PASSWORD '%1' USING PLUGIN Srp").arg(DatabasePassword()));
        db.close();
    }
    TempProgramDir dir;   // a local file beside the program that must not be taken
    LoopbackForward forward;
    const QByteArray configured = QStringLiteral("[Connect]\nDatabase=%1\nServer=127.0.0.1/%2\n").arg(path).arg(forward.port()).toUtf8();
    dir.writeFile(QStringLiteral("Net/ConnectionInfo.ini"), configured);
    int asked = 0;
    UiResponder u;
    u.message = [&](const MessageRequest& m) {
        EXPECT_TRUE(m.text.startsWith(QStringLiteral("Сервер базы данных 127.0.0.1/%1 недоступен").arg(forward.port()))) << m.text.toStdString();
        ++asked;
        EXPECT_TRUE(forward.open(serverPort));
        return Yes;
    };
    SetUiResponder(u);
    Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    CommonDMScope scope;
    CommonDM = new TCommonDM();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(CommonDM->Database->connected());
    EXPECT_EQ(CommonDM->connectionMode(), 1);
    EXPECT_EQ(dir.readFile(QStringLiteral("Net/ConnectionInfo.ini")), configured);
    delete CommonDM;
    CommonDM = nullptr;
    ClearUiResponder();

    const QByteArray missing = QStringLiteral("[Connect]\nDatabase=%1:%2.missing\nServer=\n").arg(host, path).toUtf8();
    dir.writeFile(QStringLiteral("Net/ConnectionInfo.ini"), missing);
    Clock::reset();
    Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    Responder r;
    r.answer(QStringLiteral("Сервер базы данных %1 недоступен:\r\n%1:%2.missing\r\n\r\n").arg(host, path), Cancel);
    r.answer(QStringLiteral("Не могу соедениться с базой данных"), Ok);
    EXPECT_EQ(ExitCodeOf([] { CommonDM = new TCommonDM(); }), 1);
    EXPECT_EQ(r.pendingAnswers(), 0);
    EXPECT_EQ(Clock::waitedMs(), 0);
    ASSERT_FALSE(r.shown().isEmpty());
    EXPECT_TRUE(r.shown().first().text.contains(QStringLiteral("I/O error"))) << r.shown().first().text.toStdString();
    EXPECT_EQ(dir.readFile(QStringLiteral("Net/ConnectionInfo.ini")), missing);
}

// What the connection file names and where the program looks: a file inside the program folder
// is kept relative to it (also one written absolute by an earlier version, which still opens),
// any other file and a server's path as they are.
TEST(CommonDM, AFileInsideTheFolderIsKeptRelativeToIt)
{
    QTemporaryDir other;
    const QString elsewhere = other.filePath(QStringLiteral("Station.fdb"));
    CopyTemplateDatabase(elsewhere);
    struct Case {
        const char* name;
        std::function<QString(const TempProgramDir&)> entry;   // the Database line found
        QString opened;                                       // relative: under the folder
        std::function<QString(const TempProgramDir&)> kept;     // the line after the start
    };
    const Case cases[] = {
        {"relative", [](const TempProgramDir&) { return QStringLiteral("LovirAZS.fdb"); }, QStringLiteral("LovirAZS.fdb"),
         [](const TempProgramDir&) { return QStringLiteral("LovirAZS.fdb"); }},
        {"relative in a subfolder, other case", [](const TempProgramDir&) { return QStringLiteral("data\\Station.FDB"); },
         QStringLiteral("Data/Station.fdb"), [](const TempProgramDir&) { return QStringLiteral("data\\Station.FDB"); }},
        {"absolute into the folder (an earlier version)", [](const TempProgramDir& d) { return d.databasePath(); },
         QStringLiteral("LovirAZS.fdb"), [](const TempProgramDir&) { return QStringLiteral("LovirAZS.fdb"); }},
        {"absolute elsewhere", [&](const TempProgramDir&) { return elsewhere; }, elsewhere, [&](const TempProgramDir&) { return elsewhere; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("Data"));
        CopyTemplateDatabase(dir.path() + QStringLiteral("/Data/Station.fdb"));
        dir.writeFile(QStringLiteral("Net/ConnectionInfo.ini"), QStringLiteral("[Connect]\nDatabase=%1\nServer=\n").arg(c.entry(dir)).toUtf8());
        Responder r;
        CommonDMScope scope;
        CommonDM = new TCommonDM();
        EXPECT_EQ(CommonDM->connectionMode(), 1);
        const QString opened = QDir::isRelativePath(c.opened) ? dir.path() + QLatin1Char('/') + c.opened : c.opened;
        EXPECT_EQ(CommonDM->Database->databaseName(), opened);
        EXPECT_EQ(IniFile(QStringLiteral("Net\\ConnectionInfo.ini")).readString(QStringLiteral("Connect"), QStringLiteral("Database")), c.kept(dir));
        EXPECT_TRUE(r.shown().isEmpty());
    }
}

// A copy of a program folder that has worked (a backup, a training desk) opens its own file.
TEST(CommonDM, ACopiedFolderOpensItsOwnDatabase)
{
    QString first;
    QByteArray connection;
    {
        TempProgramDir original;
        first = original.databasePath();
        CommonDMScope scope;
        CommonDM = new TCommonDM();   // the first start writes the connection file
        delete CommonDM;
        CommonDM = nullptr;
        connection = original.readFile(QStringLiteral("Net/ConnectionInfo.ini"));
        // The copy is made while the original folder is still there.
        TempProgramDir copy;
        copy.writeFile(QStringLiteral("Net/ConnectionInfo.ini"), connection);
        CommonDM = new TCommonDM();
        EXPECT_EQ(CommonDM->connectionMode(), 1);
        EXPECT_EQ(CommonDM->Database->databaseName(), copy.databasePath());
        EXPECT_NE(CommonDM->Database->databaseName(), first);
        delete CommonDM;
        CommonDM = nullptr;
    }
}

namespace {
// A database server that takes the connection and never answers: the engine waits in the open.
struct SilentServer {
    SilentServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // Closed: the connections it held are reset, and the engine's thread ends with an error.
    ~SilentServer() { ::close(fd); }
    int fd = -1;
    quint16 port = 0;
};
} // namespace

// Either wait for an opening ends where the caller gives up, the open still under way, and
// tells an open that has ended as such; the unserved one also serves no event meanwhile.
TEST(CommonDM, AnOpeningsWaitEndsWhereItIsGivenUp)
{
    TempProgramDir dir;
    SilentServer server;
    const QString silent = QStringLiteral("127.0.0.1/%1:/data/LovirAZS.fdb").arg(server.port);
    for (const bool served : {false, true}) {
        SCOPED_TRACE(served ? "served" : "unserved");
        auto* db = new Database;
        DatabaseOpening opening(db, silent, DatabaseUserName(), DatabasePassword());
        int asked = 0;
        bool eventServed = false;
        QTimer::singleShot(0, [&] { eventServed = true; });
        const auto giveUp = [&] { return ++asked == 3; };
        EXPECT_FALSE(served ? opening.wait(giveUp) : opening.waitUnserved(giveUp));
        EXPECT_EQ(asked, 3);
        EXPECT_FALSE(opening.finished());
        EXPECT_EQ(eventServed, served);
        QCoreApplication::processEvents();
        opening.abandon();   // the opening's thread deletes the database once the server lets go
    }
    for (const bool served : {false, true}) {
        SCOPED_TRACE(served ? "served" : "unserved");
        Database db;
        DatabaseOpening opening(&db, dir.databasePath(), DatabaseUserName(), DatabasePassword());
        const auto never = [] { return false; };
        EXPECT_TRUE(served ? opening.wait(never) : opening.waitUnserved(never));
        EXPECT_TRUE(opening.finished());
        EXPECT_NO_THROW(opening.result());
        EXPECT_TRUE(db.connected());
    }
}

// While the engine waits, the window thread is free: the wait window says what it waits for and
// the operator leaves it from the keyboard (Esc, or Enter on "Отмена"); the program ends at once.
TEST(CommonDM, TheWaitForTheDatabaseIsLeftByKeys)
{
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Esc" : "Enter");
        TempProgramDir dir;
        SilentServer server;
        const QString name = QStringLiteral("127.0.0.1/%1:/data/LovirAZS.fdb").arg(server.port);
        dir.writeFile(QStringLiteral("Net/ConnectionInfo.ini"),
                      QStringLiteral("[Connect]\nDatabase=/data/LovirAZS.fdb\nServer=127.0.0.1/%1\n").arg(server.port).toUtf8());
        Responder r;   // no box is expected
        QStringList seen;
        QString focused;
        QTimer drive;
        QElapsedTimer waited;
        QObject::connect(&drive, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeWindow();
            if (!w || !w->isVisible() || waited.elapsed() < 300) return;
            drive.stop();
            for (const QLabel* l : w->findChildren<QLabel*>()) seen << l->text();
            if (QWidget* f = QApplication::focusWidget()) {
                if (auto* b = qobject_cast<QPushButton*>(f)) focused = b->text();
            }
            lovir::test::Key(key);
        });
        drive.start(20);
        waited.start();
        CommonDMScope scope;
        EXPECT_EQ(ExitCodeOf([] { CommonDM = new TCommonDM(); }), 1);
        // Ended by the key, not by the wait's own time-out, which says so in a box.
        EXPECT_TRUE(seen.contains(QStringLiteral("Подключение к базе данных..."))) << seen.join('|').toStdString();
        EXPECT_TRUE(seen.contains(name)) << seen.join('|').toStdString();
        EXPECT_EQ(focused, QStringLiteral("Отмена"));
        EXPECT_TRUE(r.shown().isEmpty());
    }
}
