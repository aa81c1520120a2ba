#pragma once
// Whether a hose is locked: the action of its latest "flLockHoses" row (1 lock, 0 unlock).
// Rows of one hose with the same time are ordered by their number, which the database gives,
// so every workplace reads the same state. The hose, the lock window and the reaction to
// "OnLockHose" all ask through here.
#include <QString>
#include <QVector>

class Transaction;

// The statement giving the action of the latest row of the hose whose key is HoseIDColumn
// (a column of the enclosing select, e.g. "dcHoses"."HoseID"): null when the hose has no row.
// Field names of the result: "IsLocked" and "LockReason" for the two statements below.
QString HoseLockActionSql(const QString& HoseIDColumn);
QString HoseLockReasonSql(const QString& HoseIDColumn);

struct THoseLockState {
    int HoseID = 0;
    bool Locked = false;   // a hose that was never locked is unlocked
    QString Reason;        // of the latest row; empty when none
    bool operator==(const THoseLockState&) const = default;
};

// The state of every hose that is not deleted, in one statement, ordered by HoseID.
QVector<THoseLockState> ReadHoseLockStates(Transaction* Tr);
// The state of one hose (unlocked when it has no row).
THoseLockState ReadHoseLockState(Transaction* Tr, int HoseID);

// The locked flag a hose shows. Only a change does something: it is journalled (category 49)
// with the hose's through number. A hose created locked journals the lock at once.
class THoseLockFlag {
public:
    explicit THoseLockFlag(int HoseNum, bool Locked = false);
    bool Locked() const { return FLocked; }
    // True when the flag changed.
    bool Set(bool Locked);

    static QString LockText(int HoseNum);
    static QString UnlockText(int HoseNum);

private:
    void Journal() const;
    int FHoseNum;
    bool FLocked;
};
