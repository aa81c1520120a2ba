#pragma once
// The reaction of a workplace to "OnLockHose": another workplace (or this one) changed the
// hose-lock journal, so every hose shown here reads its state again. The dispenser panel holds
// one; the hoses are whatever its dispensers hold at the moment of the event.
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class Database;
class EventAlerter;
class THose;
class TPump;
class Transaction;

// What the reaction needs of a hose.
class ILockableHose {
public:
    virtual ~ILockableHose() = default;
    virtual int HoseID() = 0;
    // The hose journals and shows only a change.
    virtual void SetLocked(bool Locked, const QString& Reason) = 0;
};

// A dispenser's hose as the reaction sees it (THose keeps its number in a data member, so it
// cannot answer HoseID() itself).
class TLockableHose : public ILockableHose {
public:
    explicit TLockableHose(THose* Hose) : FHose(Hose) {}
    int HoseID() override;
    void SetLocked(bool Locked, const QString& Reason) override;
    THose* Hose() const { return FHose; }

private:
    THose* FHose;
};

class TLockHoseWatcher : public QObject {
    Q_OBJECT
public:
    using THoseList = std::function<QVector<ILockableHose*>()>;

    // Db: this workplace's connection (the events and the reading go through it).
    explicit TLockHoseWatcher(Database* Db, QObject* Parent = nullptr);
    ~TLockHoseWatcher() override;

    void SetHoses(THoseList Hoses) { FHoses = std::move(Hoses); }
    // Starts and stops listening to "OnLockHose".
    void Start();
    void Stop();
    bool Listening() const;

    // Reads every hose's state once and hands it to the hoses of the list.
    void LockHoseAlrEventAlert();

    // The list of the hoses the dispensers of Pumps hold at the moment of each event.
    static THoseList HosesOf(std::function<QVector<TPump*>()> Pumps);

    EventAlerter* LockHoseAlr() const { return FLockHoseAlr; }

signals:
    // After the hoses took the states of one event (tests and the panel's repaint).
    void HosesUpdated();

private:
    THoseList FHoses;
    EventAlerter* FLockHoseAlr;
    std::unique_ptr<Transaction> FReadTrans;
};
