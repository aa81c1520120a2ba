/*
 * Turns the "OnLockHose" database event into fresh lock states on the hoses of this workplace. The
 * alerter's signal runs the handler, which reads the journal's states into a table by hose number,
 * asks the list function for the hoses present at that moment and hands each its own state. The
 * list must be set through SetHoses before an event can reach a hose; without one the states are
 * still read and HosesUpdated still goes out.
 */
#include "LockHoseUnit.h"

#include "Hose.h"
#include "HoseLockState.h"
#include "Pump.h"

#include "core/ErrorUnit.h"
#include "platform/db/EventAlerter.h"
#include "platform/db/Transaction.h"

#include <QHash>
#include <vector>

int TLockableHose::HoseID() { return FHose->HoseID; }

// The hose shows the state; the reason is for the lock window only.
void TLockableHose::SetLocked(bool Locked, const QString&) { FHose->SetLocked(Locked); }

TLockHoseWatcher::THoseList TLockHoseWatcher::HosesOf(std::function<QVector<TPump*>()> Pumps)
{
    // The adapters live until the next call: the reaction uses the list at once.
    auto held = std::make_shared<std::vector<std::unique_ptr<TLockableHose>>>();
    // Copies of the returned function share one held, so calling any copy ends the adapters an
    // earlier call gave out.
    return [Pumps = std::move(Pumps), held] {
        held->clear();
        QVector<ILockableHose*> list;
        for (TPump* pump : Pumps()) {
            if (!pump) continue;
            for (int i = 0; i < pump->HoseCount(); ++i) {
                // Held by pointer, so the addresses already in list stay good when the vector
                // grows.
                held->push_back(std::make_unique<TLockableHose>(pump->Hose(i)));
                list << held->back().get();
            }
        }
        return list;
    };
}

TLockHoseWatcher::TLockHoseWatcher(Database* Db, QObject* Parent)
    : QObject(Parent),
      FLockHoseAlr(new EventAlerter(Db, this)),
      FReadTrans(std::make_unique<Transaction>(Db, TransactionParams::readCommittedRead()))
{
    FLockHoseAlr->setEvents({QStringLiteral("OnLockHose")});
    connect(FLockHoseAlr, &EventAlerter::eventAlert, this, [this] { LockHoseAlrEventAlert(); });
}

// Defined here, where Transaction is a complete type, as the unique_ptr needs to delete it.
TLockHoseWatcher::~TLockHoseWatcher() = default;

void TLockHoseWatcher::Start()
{
    try {
        if (!FLockHoseAlr->isRegistered()) FLockHoseAlr->registerEvents();
    } catch (...) {
        ShowError(ErrorMsg("TLockHoseWatcher.Start", "4C0C0001"));
    }
}

void TLockHoseWatcher::Stop()
{
    try {
        FLockHoseAlr->unregisterEvents();
    } catch (...) {
        ShowError(ErrorMsg("TLockHoseWatcher.Stop", "4C0C0002"));
    }
}

bool TLockHoseWatcher::Listening() const
{
    return FLockHoseAlr->isRegistered();
}

void TLockHoseWatcher::LockHoseAlrEventAlert()
{
    try {
        QHash<int, THoseLockState> states;
        {
            // Only a transaction begun here is ended here; one already running is left to whoever
            // started it.
            const bool started = FReadTrans->ensureStarted();
            try {
                for (const THoseLockState& s : ReadHoseLockStates(FReadTrans.get())) states.insert(s.HoseID, s);
            } catch (...) {
                if (started) FReadTrans->rollback();
                throw;
            }
            if (started) FReadTrans->commit();
        }
        if (FHoses) {
            for (ILockableHose* hose : FHoses()) {
                if (!hose) continue;
                // A hose not in the table (deleted meanwhile) keeps what it shows.
                const auto it = states.constFind(hose->HoseID());
                if (it != states.constEnd()) hose->SetLocked(it->Locked, it->Reason);
            }
        }
        // Not reached when the reading or a hose throws.
        emit HosesUpdated();
    } catch (...) {
        ShowError(ErrorMsg("TLockHoseWatcher.LockHoseAlrEventAlert", "4C0C0003"));
    }
}
