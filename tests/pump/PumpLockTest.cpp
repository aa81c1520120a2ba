// Workplace B's real dispensers follow a lock written by workplace A: the hose turns locked
// through the "OnLockHose" event on B's own connection, and a locked hose takes no order.
#include "PumpFixture.h"

#include "forecourt/LockHoseUnit.h"
#include "platform/db/Database.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

namespace {

bool WaitFor(const std::function<bool()>& Pred, int Ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!Pred() && t.elapsed() < Ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return Pred();
}

class PumpLock : public DemoStation {
protected:
    void AddLock(int HoseID, int Action, int Secs)
    {
        Exec(QStringLiteral(R"(INSERT INTO "flLockHoses" ("DateTime", "HoseID", "Action", "Description")
                               VALUES (:at, :hose, :action, 'проверка'))"),
             {{"at", QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0)).addSecs(Secs)}, {"hose", HoseID}, {"action", Action}});
    }

    // Right after a registration the server's first answer may take in a post made meanwhile;
    // bare posts until one is heard tell that the registration stands.
    bool Listening(TLockHoseWatcher& Watcher)
    {
        Watcher.Start();
        int heard = 0;
        auto conn = QObject::connect(&Watcher, &TLockHoseWatcher::HosesUpdated, [&] { ++heard; });
        for (int i = 0; i < 50 && heard == 0; ++i) {
            Exec(QStringLiteral("EXECUTE BLOCK AS BEGIN POST_EVENT 'OnLockHose'; END"));
            WaitFor([&] { return heard > 0; }, 200);
        }
        QObject::disconnect(conn);
        return heard > 0;
    }
};

} // namespace

TEST_F(PumpLock, SecondWorkplaceDispenserRefusesALockedHose)
{
    // Workplace B: a connection of its own, watching the hoses of its two dispensers.
    Database b;
    b.open(CommonDM->Database->databaseName(), DatabaseUserName(), DatabasePassword());
    TPump* one = MakePump(1);
    TPump* two = MakePump(2);
    ASSERT_GE(one->HoseCount(), 2);
    THose* target = one->Hose(0);
    THose* other = one->Hose(1);
    one->OnPumpClick = [](int, int) { return true; };
    TLockHoseWatcher watcher(&b);
    watcher.SetHoses(TLockHoseWatcher::HosesOf([&] { return QVector<TPump*>{one, two, nullptr}; }));
    ASSERT_TRUE(Listening(watcher));
    ASSERT_FALSE(target->Locked());

    AddLock(target->HoseID, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return target->Locked(); }));
    EXPECT_FALSE(other->Locked());
    for (int i = 0; i < two->HoseCount(); ++i) EXPECT_FALSE(two->Hose(i)->Locked());
    EXPECT_EQ(JournalOf(49), QStringList{QStringLiteral("Блокировка рукава со сквозным номером <%1>").arg(target->HoseNum)});

    // Enter on the locked hose and a click on it leave the dispenser idle and the driver untouched.
    const QStringList before = journal;
    one->CursorToHoseNum(target->ShownNum());
    one->Enter();
    QTest::mouseClick(target, Qt::LeftButton);
    EXPECT_EQ(int(one->State()), int(TPump::psIdle));
    EXPECT_EQ(Emul(one)->State(), 0);
    EXPECT_EQ(journal, before);
    EXPECT_TRUE(responder->shown().isEmpty());

    // A's unlock turns it back, and the hose takes an order again.
    AddLock(target->HoseID, 0, 5);
    ASSERT_TRUE(WaitFor([&] { return !target->Locked(); }));
    one->Enter();
    EXPECT_EQ(int(one->State()), int(TPump::psEntering));
    watcher.Stop();
}
