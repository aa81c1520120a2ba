// The shifts plug-in: workbench identity, opening, continuing and refusing a shift, the state
// query and the document offered to the post-processing handler.
#include "tests/desk/DeskFixture.h"

#include "platform/ini/IniFile.h"
#include "platform/xml/XmlDocument.h"
#include "shifts/SessionsUnit.h"

#include <QTreeWidgetItem>

using namespace lovir;

namespace {

class TSessionHandler : public ISessionPostProcess {
public:
    void OpenSessionPostProcess(qint32 SessionID, const QString& Xml) override { opened.append({SessionID, Xml}); }
    void CloseSessionPostProcess(qint32, const QString&, const QString&) override {}
    QList<QPair<qint32, QString>> opened;
};

class Sessions : public DeskTest {
public:
    std::shared_ptr<TSessions> Plugin()
    {
        return std::dynamic_pointer_cast<TSessions>(Real->PluginByID(SessionsPluginID, true));
    }
    // A workbench of its own with an open local shift of User in Session.
    void AddLocal(int SessionID, int User, const QString& Guid = QStringLiteral("{OTHER}"), bool Closed = false)
    {
        QVariant bench = Scalar(R"(SELECT "WorkbenchID" FROM "sysWorkbenchs" WHERE "GUID" = :g)", {{"g", Guid}});
        if (!bench.isValid()) {
            bench = Scalar(R"(SELECT GEN_ID("sysGenWorkbenchsID", 1) FROM RDB$DATABASE)");
            Exec(R"(INSERT INTO "sysWorkbenchs" ("WorkbenchID", "Name", "GUID") VALUES (:id, 'B', :g))", {{"id", bench}, {"g", Guid}});
        }
        Exec(R"(INSERT INTO "sysLocalSessions" ("SessionID", "UserID", "WorkbenchID", "StartDateTime", "EndDateTime")
                VALUES (:s, :u, :w, CURRENT_TIMESTAMP, :e))",
             {{"s", SessionID}, {"u", User}, {"w", bench}, {"e", Closed ? QVariant(QDateTime::currentDateTime()) : QVariant()}});
    }
    void AddSession(int SessionID, bool Closed)
    {
        Exec(R"(INSERT INTO "sysSessions" ("SessionID", "UserName", "StartDateTime", "EndDateTime") VALUES (:id, 'x', CURRENT_TIMESTAMP, :e))",
             {{"id", SessionID}, {"e", Closed ? QVariant(QDateTime::currentDateTime()) : QVariant()}});
    }
    QString ThisBench() { return IniFile(QStringLiteral("ini\\LocalSetting.ini")).readString("Common", "Workbench"); }
};

TEST_F(Sessions, WorkbenchIsMadeOnceAndReused)
{
    auto s = Plugin();
    ASSERT_TRUE(s);
    int user = 0;
    EXPECT_EQ(s->GetSessionState(true, user), 1);
    const QString guid = ThisBench();
    EXPECT_TRUE(guid.startsWith('{') && guid.endsWith('}') && guid == guid.toUpper()) << guid.toStdString();
    const int first = WorkbenchID;
    EXPECT_GT(first, 0);
    EXPECT_EQ(Scalar(R"(SELECT "Name" FROM "sysWorkbenchs" WHERE "GUID" = :g)", {{"g", guid}}).toString(), "Основное рабочее место");
    EXPECT_EQ(Scalar(R"(SELECT "WorkbenchTypeID" FROM "sysWorkbenchs" WHERE "GUID" = :g)", {{"g", guid}}).toInt(), 6);
    WorkbenchID = 0;
    EXPECT_EQ(s->Open(), 1);
    EXPECT_EQ(WorkbenchID, first);
    EXPECT_EQ(ThisBench(), guid);
    EXPECT_EQ(Count("sysWorkbenchs"), 1);
}

// Each case: what the database holds before Open, and what Open answers and leaves.
TEST_F(Sessions, OpenOverTheStatesOfTheStation)
{
    struct Case {
        const char* name;
        std::function<void(Sessions&)> setup;
        int result;
        int sessions;          // rows of sysSessions afterwards
        int openLocalsHere;    // open local shifts of this workbench afterwards
        bool offered;          // SessionOpenData offered
        int expectSession;     // CurrentSessionID afterwards
    };
    const QList<Case> cases = {
        {"no shift at all", [](Sessions&) {}, 1, 1, 1, true, -1},
        {"shift open on another workplace", [](Sessions& t) { t.AddSession(5, false); t.AddLocal(5, 2); }, 1, 1, 1, false, 5},
        {"this workplace's shift, same operator",
         [](Sessions& t) {
             int u = 0;
             t.AddSession(5, false);
             t.Plugin()->GetSessionState(false, u);
             t.AddLocal(5, 1, t.ThisBench());
         },
         2, 1, 1, false, 5},
        {"newest closed over an older open one", [](Sessions& t) { t.AddSession(4, false); t.AddSession(5, true); }, 1, 3, 1, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec(R"(DELETE FROM "sysLocalSessions")");
        Exec(R"(DELETE FROM "sysSessions")");
        // New shifts get keys above those the cases write.
        Scalar(R"(SELECT GEN_ID("sysGenSessionID", 100) FROM RDB$DATABASE)");
        auto handler = std::make_shared<TSessionHandler>();
        PostProcessHandler = std::dynamic_pointer_cast<IPostProcessObject>(handler);
        c.setup(*this);
        auto s = Plugin();
        EXPECT_EQ(s->Open(), c.result);
        EXPECT_EQ(Count("sysSessions"), c.sessions);
        EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysLocalSessions" WHERE "WorkbenchID" = :w AND "EndDateTime" IS NULL)",
                         {{"w", WorkbenchID}}).toInt(), c.openLocalsHere);
        const int newest = Scalar(R"(SELECT MAX("SessionID") FROM "sysSessions")").toInt();
        EXPECT_EQ(CurrentSessionID, c.expectSession < 0 ? newest : c.expectSession);
        EXPECT_EQ(CurrentSessionNum, Scalar(R"(SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = :id)", {{"id", CurrentSessionID}}).toInt());
        ASSERT_EQ(handler->opened.size(), c.offered ? 1 : 0);
        if (c.offered) {
            EXPECT_EQ(handler->opened[0].first, CurrentSessionID);
            XmlDocument doc;
            doc.loadXml(handler->opened[0].second);
            EXPECT_EQ(doc.root().tagName(), "SessionOpenData");
            EXPECT_EQ(XmlDocument::childText(doc.root(), "Date"), CurrentSessionStart.toString("yy.MM.dd"));
            EXPECT_EQ(XmlDocument::childText(doc.root(), "Time"), CurrentSessionStart.toString("hh:mm:ss"));
            EXPECT_EQ(XmlDocument::childText(doc.root(), "Session"), QString::number(CurrentSessionID));
            EXPECT_EQ(XmlDocument::childText(doc.root(), "SessionUserName"), "Иванов И.И.");
            // Opened once: the next entry continues and offers nothing.
            EXPECT_EQ(s->Open(), 2);
            EXPECT_EQ(handler->opened.size(), 1);
        }
        PostProcessHandler.reset();
    }
}

TEST_F(Sessions, AnotherOperatorsShiftOnThisWorkplaceIsRefused)
{
    auto s = Plugin();
    int unused = 0;
    s->GetSessionState(false, unused);
    AddSession(7, false);
    AddLocal(7, 2, ThisBench());
    responder->answer("Продолжение смены возможно только оператору - Петрова А.С.", MsgButton::Ok);
    EXPECT_EQ(s->Open(), 0);
    EXPECT_EQ(EventCount(91, "открыта другим оператором"), 1);
    EXPECT_EQ(CurrentSessionID, 7);
    EXPECT_EQ(Count("sysLocalSessions"), 1);
}

TEST_F(Sessions, StateQuery)
{
    auto s = Plugin();
    int user = 0;
    CurrentSessionID = 99;
    EXPECT_EQ(s->GetSessionState(true, user), 1);
    EXPECT_EQ(user, -1);
    EXPECT_EQ(CurrentSessionID, 0);
    EXPECT_EQ(CurrentSessionNum, 0);

    AddSession(3, false);
    EXPECT_EQ(s->GetSessionState(false, user), 2);
    EXPECT_EQ(CurrentSessionID, 3);
    EXPECT_EQ(s->GetSessionState(true, user), 1) << "no local shift of this workplace";
    AddLocal(3, 2, ThisBench());
    EXPECT_EQ(s->GetSessionState(true, user), 2);
    EXPECT_EQ(user, 2);
}

TEST_F(Sessions, OpenInsideOpenAnswersZeroAndWritesNothing)
{
    auto s = Plugin();
    int inner = -1;
    TSessions::OpenHook = [&](const TOpenSession&) { inner = s->Open(); };
    EXPECT_EQ(s->Open(), 1);
    TSessions::OpenHook = nullptr;
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(Count("sysSessions"), 1);
    EXPECT_EQ(Count("sysLocalSessions"), 1);
}

// A workplace that holds the opening lock keeps the other waiting; when it never lets go and
// no shift can be seen, the other opens nothing rather than a second shift.
TEST_F(Sessions, OpeningLockHeldElsewhere)
{
    Clock::setFixed(QDateTime(QDate(2026, 5, 1), QTime(8, 0)));
    Database other;
    other.open(dir->databasePath(), DatabaseUserName(), DatabasePassword());
    Transaction holder(&other, TransactionParams::readCommittedWrite());
    Query::scalar(&holder, R"(SELECT 1 FROM RDB$DATABASE)");
    Query lock(&holder, R"(UPDATE "sysSessionsLock" SET "Stamp" = CURRENT_TIMESTAMP WHERE "LockID" = 1)");
    lock.execute();
    auto s = Plugin();
    responder->answer("TCloseSessionForm.Open", MsgButton::Ok);
    EXPECT_EQ(s->Open(), 0);
    EXPECT_EQ(Count("sysSessions"), 0);
    EXPECT_GE(Clock::waitedMs(), qint64(TSessions::kLockTries - 1) * TSessions::kLockWaitMs);
    holder.rollback();
    EXPECT_EQ(s->Open(), 1);
}

TEST_F(Sessions, SettingsNodes)
{
    auto s = Plugin();
    QTreeWidgetItem root;
    new QTreeWidgetItem(&root, {"old"});
    s->AssignNode(&root);
    ASSERT_EQ(root.childCount(), 2);
    EXPECT_EQ(root.child(0)->text(0), "Параметры смены");
    EXPECT_EQ(root.child(0)->data(0, Qt::UserRole).toInt(), 1000);
    EXPECT_EQ(root.child(1)->text(0), "Настройка отчетов");
    EXPECT_EQ(root.child(1)->data(0, Qt::UserRole).toInt(), 2000);
    s->AssignNode(nullptr);
}

} // namespace
