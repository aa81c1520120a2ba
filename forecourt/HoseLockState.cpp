/*
 * Derives a hose's lock state from its lock history and journals changes of the flag a hose shows.
 * LatestRowField builds a subselect for one field of the newest row, StatesSql sets two of them
 * beside each hose, and StateOf turns a result row into a THoseLockState, for the list or for one
 * hose. THoseLockFlag does not query the database: it holds the flag in memory and writes to the
 * event log.
 */
#include "HoseLockState.h"

#include "core/EventLogUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace {

// HoseIDColumn goes in as it stands, so the caller supplies quotes and alias, as in H."HoseID".
// Action and reason share this ordering and so come from the same row.
QString LatestRowField(const QString& Field, const QString& HoseIDColumn)
{
    return QStringLiteral(R"((SELECT FIRST 1 L."%1" FROM "flLockHoses" L WHERE L."HoseID" = %2 )"
                          R"(ORDER BY L."DateTime" DESC, L."Num" DESC))")
        .arg(Field, HoseIDColumn);
}

THoseLockState StateOf(const Query& q)
{
    THoseLockState s;
    s.HoseID = q.value(QStringLiteral("HoseID")).toInt();
    s.Locked = q.value(QStringLiteral("IsLocked")).toInt() != 0;   // null: never locked
    s.Reason = q.value(QStringLiteral("LockReason")).toString();
    return s;
}

QString StatesSql(const QString& Where)
{
    return QStringLiteral(R"(SELECT H."HoseID", %1 AS "IsLocked", %2 AS "LockReason" FROM "dcHoses" H %3)")
        .arg(HoseLockActionSql(QStringLiteral(R"(H."HoseID")")), HoseLockReasonSql(QStringLiteral(R"(H."HoseID")")),
             Where);
}

} // namespace

QString HoseLockActionSql(const QString& HoseIDColumn)
{
    return LatestRowField(QStringLiteral("Action"), HoseIDColumn);
}

QString HoseLockReasonSql(const QString& HoseIDColumn)
{
    return LatestRowField(QStringLiteral("Description"), HoseIDColumn);
}

QVector<THoseLockState> ReadHoseLockStates(Transaction* Tr)
{
    Query q(Tr, StatesSql(QStringLiteral(R"(WHERE H."Deleted" = 0 ORDER BY H."HoseID")")));
    q.execute();
    QVector<THoseLockState> result;
    while (q.next()) result << StateOf(q);
    return result;
}

THoseLockState ReadHoseLockState(Transaction* Tr, int HoseID)
{
    // Unlike the list, this does not filter out deleted hoses. A key with no "dcHoses" row ends in
    // the unlocked state below, carrying the key asked for.
    Query q(Tr, StatesSql(QStringLiteral(R"(WHERE H."HoseID" = :HoseID)")));
    q.setParam(QStringLiteral("HoseID"), HoseID);
    q.execute();
    if (q.next()) return StateOf(q);
    THoseLockState none;
    none.HoseID = HoseID;
    return none;
}

THoseLockFlag::THoseLockFlag(int HoseNum, bool Locked) : FHoseNum(HoseNum), FLocked(Locked)
{
    if (FLocked) Journal();
}

bool THoseLockFlag::Set(bool Locked)
{
    if (Locked == FLocked) return false;
    FLocked = Locked;
    // Journal picks its text from FLocked, so the new value must be stored first.
    Journal();
    return true;
}

QString THoseLockFlag::LockText(int HoseNum)
{
    return QStringLiteral("Блокировка рукава со сквозным номером <%1>").arg(HoseNum);
}

QString THoseLockFlag::UnlockText(int HoseNum)
{
    return QStringLiteral("Снятие блокировки рукава со сквозным номером <%1>").arg(HoseNum);
}

void THoseLockFlag::Journal() const
{
    if (EventLog) EventLog->ToLog(49, FLocked ? LockText(FHoseNum) : UnlockText(FHoseNum));
}
