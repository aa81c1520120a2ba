#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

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
    EXPECT_EQ(ini.readString(QStringLiteral("Connect"), QStringLiteral("Database")), QFileInfo(dir.databasePath()).absoluteFilePath());
    EXPECT_TRUE(ini.valueExists(QStringLiteral("Connect"), QStringLiteral("Server")));
    EXPECT_TRUE(ini.readString(QStringLiteral("Connect"), QStringLiteral("Server")).isEmpty());
    delete CommonDM;
    CommonDM = new TCommonDM();
    EXPECT_EQ(CommonDM->connectionMode(), 1);
    EXPECT_TRUE(r.shown().isEmpty());
}

TEST(CommonDM, UnreachableServerIsTriedFourTimesThenLocalFile)
{
    TempProgramDir dir;
    dir.writeFile(QStringLiteral("Net/ConnectionInfo.ini"),
                  "[Connect]\nDatabase=/nowhere/LovirAZS.fdb\nServer=127.0.0.1/1\n");
    Responder r;
    Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    CommonDMScope scope;
    CommonDM = new TCommonDM();
    EXPECT_EQ(CommonDM->connectionMode(), 3);
    // Four tries, three waits of 5000 ms between them; nothing slept for real.
    EXPECT_EQ(Clock::waitedMs(), 3 * 5000);
    // The local file now stands in the connection file.
    EXPECT_EQ(IniFile(QStringLiteral("Net\\ConnectionInfo.ini")).readString(QStringLiteral("Connect"), QStringLiteral("Server")), QString());
}

TEST(CommonDM, BrokenLocalFileDoesNotWaitForever)
{
    TempProgramDir dir(false);
    dir.writeFile(QStringLiteral("LovirAZS.fdb"), "not a database");
    Responder r;
    r.answer(QStringLiteral("Не могу соедениться"), Ok);
    Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    CommonDMScope scope;
    EXPECT_EQ(ExitCodeOf([] { CommonDM = new TCommonDM(); }), 1);
    EXPECT_LE(Clock::waitedMs(), 4 * 5000);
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
