/*
 * Opens, continues and closes the station's common shift, keeps a local shift for each workplace
 * under it, and supplies the settings pages. Open identifies the workplace, settles an interrupted
 * close, then lets OpenShift create or join the shift under a database row lock; work that follows
 * a new shift runs after the commit. The local shift queries depend on WorkbenchID, so
 * LoadWorkbenchID has to come first. OpenShift and GetSessionState both copy the shift they read
 * into the program's CurrentSession globals. One busy flag makes opening, closing and the
 * preliminary report exclude each other.
 */
#include "shifts/SessionsUnit.h"

#include "shifts/CloseSessionFrm.h"
#include "shifts/ReportSetupFr.h"
#include "shifts/SessionSetupFr.h"
#include "shifts/SessionsViewFr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "core/PostProcessUnit.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Machine.h"
#include "platform/xml/XmlDocument.h"

#include <QTreeWidgetItem>
#include <QUuid>

using namespace lovir;

std::function<void(const TOpenSession&)> TSessions::OpenHook;

namespace {

const QString kLocalSetting = QStringLiteral("ini\\LocalSetting.ini");

struct TLocalSession {
    qint32 UserID = 0;
    QString Login;
};

// The open local shifts of one shift, of this workbench (OtherWorkbench false) or of the others.
QList<TLocalSession> ReadLocalSessions(Transaction& tr, qint32 SessionID, bool OtherWorkbench)
{
    // The flag is passed as a parameter so that one statement serves both cases: 0 activates the
    // "=" branch, 1 the "<>" branch. The left join keeps a local shift whose user row is missing,
    // with an empty login. Rows come oldest first, so last() is the newest.
    Query q(&tr, QStringLiteral(R"(SELECT l."UserID", u."Login" FROM "sysLocalSessions" l
                                    LEFT JOIN "sysUsers" u ON u."UserID" = l."UserID"
                                   WHERE l."SessionID" = :SessionID AND l."EndDateTime" IS NULL
                                     AND ((:OtherWorkbench = 0 AND l."WorkbenchID" = :WorkbenchID)
                                       OR (:OtherWorkbench = 1 AND l."WorkbenchID" <> :WorkbenchID))
                                   ORDER BY l."LocalSessionID")"));
    q.setParam("SessionID", SessionID);
    q.setParam("OtherWorkbench", OtherWorkbench ? 1 : 0);
    q.setParam("WorkbenchID", WorkbenchID);
    q.execute();
    QList<TLocalSession> rows;
    while (q.next()) rows.append({q.value("UserID").toInt(), q.value("Login").toString()});
    return rows;
}

// Runs in the caller's transaction and doesn't commit, so a new common shift and its first local
// shift become visible together. No end time is given, since a null one is what marks a local
// shift as open. WorkbenchID must already be set.
void InsertLocalSession(Transaction& tr, qint32 SessionID, const QDateTime& Start)
{
    Query q(&tr, QStringLiteral(R"(INSERT INTO "sysLocalSessions" ("SessionID", "WorkbenchID", "UserID", "StartDateTime")
                                   VALUES (:SessionID, :WorkbenchID, :UserID, :StartDateTime))"));
    q.setParam("SessionID", SessionID);
    q.setParam("WorkbenchID", WorkbenchID);
    q.setParam("UserID", CurrentUserID);
    q.setParam("StartDateTime", Start);
    q.execute();
}

// A shift that wasn't found carries zeros and an invalid time, so passing it clears the globals.
void SetCurrentSession(const TOpenSession& S)
{
    CurrentSessionID = S.SessionID;
    CurrentSessionNum = S.SessionNum;
    CurrentSessionStart = S.StartDateTime;
}

// Two workplaces that both find no open shift would each make one. Opening is therefore done
// under one row lock: the second waits (nowait conflicts, tried again) until the first has
// committed, and then reads the shift the first made. False when the lock never came free.
bool TakeOpeningLock(Transaction& tr)
{
    // The new stamp itself isn't read here; the write is what locks the row. The lock lasts until
    // the caller's transaction ends, so reading and creating the shift must happen in that same
    // transaction.
    Query q(&tr, QStringLiteral(R"(UPDATE "sysSessionsLock" SET "Stamp" = CURRENT_TIMESTAMP WHERE "LockID" = 1)"));
    for (int i = 0; i < TSessions::kLockTries; ++i) {
        try {
            q.execute();
            if (q.rowsAffected() == 0) {
                // A database without the row: put it there; a parallel insert conflicts the same way.
                Query ins(&tr, QStringLiteral(R"(INSERT INTO "sysSessionsLock" ("LockID", "Stamp") VALUES (1, CURRENT_TIMESTAMP))"));
                ins.execute();
            }
            return true;
        } catch (const DbError& e) {
            // These two kinds mean that another workplace holds the row or has just inserted it,
            // so the update is tried again. Any other database error won't pass by waiting and
            // goes to the caller.
            if (e.kind() != DbError::Kind::LockConflict && e.kind() != DbError::Kind::Unique) throw;
        }
        // 300 tries with 100 ms after each failed one make about 30 seconds before giving up,
        // besides the time of the statements.
        Clock::wait(TSessions::kLockWaitMs);
    }
    return false;
}

} // namespace

// The GUID in the ini file is the lasting identity of the workplace, and the number in WorkbenchID
// is looked up by it. Calling this again is harmless to the table, as an existing row is just
// found.
void LoadWorkbenchID()
{
    try {
        IniFile ini(kLocalSetting);
        QString guid = ini.readString(QStringLiteral("Common"), QStringLiteral("Workbench"));
        // The new GUID is stored before the database is touched, so if the rest fails, the next
        // call goes on with the same one instead of making another.
        if (guid.isEmpty()) {
            guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
            ini.writeString(QStringLiteral("Common"), QStringLiteral("Workbench"), guid);
        }
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
        // A row marked deleted doesn't count as found, so the workplace then gets a new row and a
        // new number under the same GUID.
        const QVariant found = Query::scalar(
            &tr, QStringLiteral(R"(SELECT "WorkbenchID" FROM "sysWorkbenchs" WHERE "GUID" = :GUID AND "Deleted" = 0)"),
            {{"GUID", guid}});
        if (found.isValid()) {
            tr.commit();
            WorkbenchID = found.toInt();
            return;
        }
        // The number is drawn before the insert because it's needed afterwards for WorkbenchID. A
        // Firebird generator isn't rolled back, so a failed insert only leaves a gap in the
        // numbers.
        const qint32 id = Query::scalar(&tr, QStringLiteral(R"(SELECT GEN_ID("sysGenWorkbenchsID", 1) FROM RDB$DATABASE)")).toInt();
        Query ins(&tr, QStringLiteral(R"(INSERT INTO "sysWorkbenchs" ("WorkbenchID", "Name", "GUID", "WorkbenchTypeID", "ComputerName")
                                         VALUES (:WorkbenchID, :Name, :GUID, 6, :ComputerName))"));
        ins.setParam("WorkbenchID", id);
        ins.setParam("Name", QStringLiteral("Основное рабочее место"));
        ins.setParam("GUID", guid);
        ins.setParam("ComputerName", ComputerName());
        ins.execute();
        tr.commit();
        // Assigned after the commit, so the global can't name a row that was rolled back.
        WorkbenchID = id;
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.LoadWorkbenchID", "6BFB10C7"));
    }
}

// Only the newest row is looked at. If shift 42 has ended, the result is not found even when an
// older row has no end. An empty table gives the same result, with SessionID 0.
TOpenSession ReadOpenSession(Transaction& tr)
{
    Query q(&tr, QStringLiteral(R"(SELECT FIRST 1 "SessionID", "SessionNum", "StartDateTime", "EndDateTime"
                                     FROM "sysSessions" ORDER BY "SessionID" DESC)"));
    q.execute();
    TOpenSession s;
    if (q.next() && q.isNull("EndDateTime")) {
        s.SessionID = q.value("SessionID").toInt();
        s.SessionNum = q.value("SessionNum").toInt();
        s.StartDateTime = q.value("StartDateTime").toDateTime();
    }
    return s;
}

TSessions::TSessions(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FManager(std::move(Manager))
    , FFreeOnRelease(FreeOnRelease)
{
}

// A QPointer turns null when a host's window has already destroyed the frame, and deleting null
// does nothing, so no frame is deleted twice.
TSessions::~TSessions()
{
    // the frames go with the plug-in, wherever a host left them
    delete FViewFrame.data();
    delete FSetupFrame.data();
    delete FReportFrame.data();
}

TPluginInfo TSessions::Info()
{
    return ModuleInfo(QStringLiteral("Sessions plugin"), SessionsPluginID);
}

// The flag turns away a call that arrives while another one is still running, for instance from an
// event handled meanwhile. Since the catch takes every exception, the reset below it is reached
// after a failure as well.
void TSessions::PreliminaryReport()
{
    if (FBusy) return;
    FBusy = true;
    try {
        TCloseSessionForm form;
        form.Execute(1);
    } catch (...) {
        ShowError(ErrorMsg("TSessions.PreliminaryReport", "6BFB10CB"));
    }
    FBusy = false;
}

// False covers a refusal because of the busy flag and a reported failure as well as a form that
// didn't close the shift.
bool TSessions::Close()
{
    if (FBusy) return false;
    FBusy = true;
    bool closed = false;
    try {
        TCloseSessionForm form;
        closed = form.Execute(0);
    } catch (...) {
        ShowError(ErrorMsg("TSessions.Close", "6BFB10CC"));
    }
    FBusy = false;
    return closed;
}

// Returns 1 when a common or local shift was opened, 2 when the operator continues a local shift
// of their own, and 0 when busy, failed, or when the workplace's local shift belongs to someone
// else.
quint8 TSessions::Open()
{
    if (FBusy) return 0;
    FBusy = true;
    quint8 result = 0;
    try {
        // A close cut short after its Z report is finished before the shift is continued: the
        // devices would otherwise reopen the shift their Z report closed.
        LoadWorkbenchID();
        SettleInterruptedClose();
        result = OpenShift();
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.Open", "6BFB10C9"));
        result = 0;
    }
    FBusy = false;
    return result;
}

// Everything from the lock to the commit is one transaction; an exception on the way leaves
// through Open, which reports it and returns 0.
quint8 TSessions::OpenShift()
{
    LoadWorkbenchID();
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    tr.start();
    const bool locked = TakeOpeningLock(tr);
    // Read after the lock attempt on purpose: under read committed this sees a shift that another
    // workplace committed while this one waited. Without the lock, an existing shift may still be
    // joined, but creating a new one is refused.
    TOpenSession open = ReadOpenSession(tr);
    if (!locked && !open.found())
        throw std::runtime_error("Открытие смены занято другим рабочим местом");
    if (OpenHook) OpenHook(open);

    quint8 result = 0;
    // Stays invalid unless a common shift is created below, and that decides whether the
    // post-processing runs.
    QDateTime newStart;
    if (!open.found()) {
        if (CommonDM) CommonDM->TimeTruncBase();
        // One reading of the clock serves the common shift, the local shift and the
        // post-processing, so their start times agree.
        newStart = Clock::now();
        const qint32 id = Query::scalar(&tr, QStringLiteral(R"(SELECT GEN_ID("sysGenSessionID", 1) FROM RDB$DATABASE)")).toInt();
        Query ins(&tr, QStringLiteral(R"(INSERT INTO "sysSessions" ("SessionID", "StartDateTime", "UserName", "UserID", "RegFault")
                                         VALUES (:SessionID, :StartDateTime, :UserName, :UserID, 0))"));
        ins.setParam("SessionID", id);
        ins.setParam("StartDateTime", newStart);
        ins.setParam("UserName", CurrentUserName);
        ins.setParam("UserID", CurrentUserID);
        ins.execute();
        InsertLocalSession(tr, id, newStart);
        open.SessionID = id;
        // The insert gives no shift number, so the one the database holds for the new row is read
        // back within the same transaction.
        open.SessionNum = Query::scalar(&tr, QStringLiteral(R"(SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = :id)"),
                                        {{"id", id}}).toInt();
        open.StartDateTime = newStart;
        result = 1;
    } else {
        // Three cases: no open local shift here, so one is added to the running common shift (1);
        // one of the current user, so work goes on (2); only those of other users, so it's refused
        // (0).
        const QList<TLocalSession> mine = ReadLocalSessions(tr, open.SessionID, false);
        if (mine.isEmpty()) {
            InsertLocalSession(tr, open.SessionID, Clock::now());
            result = 1;
        } else {
            const bool own = std::any_of(mine.begin(), mine.end(), [](const TLocalSession& l) { return l.UserID == CurrentUserID; });
            if (own) {
                result = 2;
            } else {
                // The log names the operator of the newest local shift as the one who may
                // continue.
                if (EventLog)
                    EventLog->ToLog(91, QStringLiteral("Смена данного рабочего места была открыта другим оператором!\r"
                                                       "Продолжение смены возможно только оператору - ")
                                            + mine.last().Login);
                result = 0;
            }
        }
    }
    // Done in every case, the refusal included, so the globals name the common shift even when 0
    // is returned. OpenSessionPostProcess reads the shift key from them.
    SetCurrentSession(open);
    // The commit also frees the opening lock, and a waiting workplace can then read the shift made
    // here.
    if (tr.inTransaction()) tr.commit();
    // Runs only for a newly created common shift, and after the commit, so the opening lock isn't
    // held during it.
    if (newStart.isValid()) OpenSessionPostProcess(newStart);
    return result;
}

void TSessions::OpenSessionPostProcess(const QDateTime& Start)
{
    // The leading :: picks the global function; without it the name would resolve to this method.
    // The lambda holds id and Start by reference, so it may run only while this call lasts.
    const qint32 id = CurrentSessionID;
    ::OpenSessionPostProcess(id, [&] {
        XmlDocument doc = XmlDocument::create(QStringLiteral("SessionOpenData"));
        XmlElement root = doc.root();
        // The date is written year first with two digits each: 5 March of year 24 gives
        // "24.03.05".
        root.appendChild(QStringLiteral("Date")).appendText(Start.toString(QStringLiteral("yy.MM.dd")));
        root.appendChild(QStringLiteral("Time")).appendText(Start.toString(QStringLiteral("hh:mm:ss")));
        root.appendChild(QStringLiteral("Session")).appendText(QString::number(id));
        root.appendChild(QStringLiteral("SessionUserName")).appendText(CurrentUserName);
        return doc.xml();
    });
}

// Returns 0 on failure, 1 for no open shift and 2 for an open one. With Flag set the question
// narrows to this workplace: a common shift without a local one here gives 1. UserID stays -1
// unless Flag is set and a local shift is found; it's then the user of the oldest. The current
// shift globals are refreshed along the way.
quint8 TSessions::GetSessionState(bool Flag, int& UserID)
{
    UserID = -1;
    try {
        LoadWorkbenchID();
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        const TOpenSession open = ReadOpenSession(tr);
        SetCurrentSession(open);
        quint8 result = open.found() ? 2 : 1;
        if (Flag && result == 2) {
            const QList<TLocalSession> mine = ReadLocalSessions(tr, open.SessionID, false);
            if (mine.isEmpty()) result = 1;
            else UserID = mine.first().UserID;
        }
        tr.commit();
        return result;
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.GetSessionState", "6BFB10C8"));
    }
    return 0;
}

void TSessions::AssignNode(QTreeWidgetItem* Node)
{
    try {
        if (!Node) return;
        // takeChildren detaches the old children and hands them over for deletion, so filling a
        // node twice doesn't double the pages.
        qDeleteAll(Node->takeChildren());
        auto* params = new QTreeWidgetItem(Node, {QStringLiteral("Параметры смены")});
        // This number and the 2000 below are the page keys that Frame reads back from the same
        // role; change them in both places.
        params->setData(0, Qt::UserRole, 1000);
        auto* reports = new QTreeWidgetItem(Node, {QStringLiteral("Настройка отчетов")});
        reports->setData(0, Qt::UserRole, 2000);
    } catch (...) {
        ShowError(ErrorMsg("TSessions.AssignNode", "6BFB10CA"));
    }
}

// Picks the page by the number stored in the node; no node, or one without a known number, gives
// the shifts view. The same frame is returned on each call until it is destroyed, and then a new
// one is made. Null means that making it failed.
QWidget* TSessions::Frame(QTreeWidgetItem* Node)
{
    try {
        const int page = Node ? Node->data(0, Qt::UserRole).toInt() : 0;
        if (page == 1000) {
            // Made without a parent, so its settings are loaded only when the host places it.
            if (!FSetupFrame) FSetupFrame = new TSessionSetupFrame();
            return FSetupFrame;
        }
        if (page == 2000) {
            if (!FReportFrame) FReportFrame = CreateReportSetupFrame();
            return FReportFrame;
        }
        if (!FViewFrame) FViewFrame = new TSessionsViewFrame();
        return FViewFrame;
    } catch (...) {
        ShowError(ErrorMsg("TSessions.Frame", "6BFB10CD"));
    }
    return nullptr;
}

// Registers two callbacks: one makes the plug-in with the manager and release flag it is given,
// the other fills in the description without making an object.
void RegisterSessionsPlugin()
{
    RegisterPlugin(PluginIndexByID(SessionsPluginID),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TSessions>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TSessions::Info(); });
}
