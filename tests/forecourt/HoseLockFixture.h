#pragma once
// A station of two dispensers and their hoses on a fresh database, two workplaces registered,
// the rights answered by the users plug-in, and a hose of a second workplace that takes its
// locked flag from the "OnLockHose" reaction.
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "forecourt/HoseLockState.h"
#include "forecourt/LockHoseUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "tests/support/CoreFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable failures.
inline void PrintTo(const THoseLockState& S, std::ostream* Os)
{
    *Os << "{hose " << S.HoseID << (S.Locked ? ", locked, " : ", unlocked, ") << S.Reason.toStdString() << "}";
}

// A hose as the reaction sees it, showing its flag as the real hose does.
class TTestHose : public ILockableHose {
public:
    TTestHose(int ID, int Num, bool Locked = false) : FID(ID), Flag(Num, Locked) {}
    int HoseID() override { return FID; }
    void SetLocked(bool Locked, const QString& Reason) override
    {
        ++Calls;
        this->Reason = Reason;
        Flag.Set(Locked);
    }
    bool Locked() const { return Flag.Locked(); }

    int FID;
    THoseLockFlag Flag;
    QString Reason;
    int Calls = 0;
};

// Types text into a widget key by key (any letters, not only ASCII).
inline void TypeText(QWidget* W, const QString& Text)
{
    for (const QChar c : Text) QTest::sendKeyEvent(QTest::Click, W, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class HoseLockTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CurrentUserID = 0;
        AddStation();
        WorkbenchID = 1;
    }

    void TearDown() override
    {
        PluginManager.reset();
        CoreTest::TearDown();
    }

    // Dispensers 1 and 2 (and a deleted 3); hoses 1, 2 on the first, 3 and a deleted 4 on the
    // second, 5 on the deleted dispenser.
    void AddStation()
    {
        Exec(R"(INSERT INTO "dcFuels" ("FuelID", "Name", "Price", "RegSection", "ExtCode", "Color")
                VALUES (1, 'АИ-92', 50.5, 1, '1', 65535))");
        Exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "DeadRest", "DeadRestLiter",
                "WaterAlarm", "CalculVolume", "Address", "ExtCode") VALUES (1, 1, 1, 10000, 2000, 100, 500, 50, 5000, 1, 'T1'))");
        for (const auto& [id, deleted] : {std::pair{1, 0}, {2, 0}, {3, 1}})
            Exec(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address", "Deleted") VALUES (:id, :id, :id, :d))",
                 {{"id", id}, {"d", deleted}});
        struct H { int id, pump, inPump, deleted; };
        for (const H& h : {H{1, 1, 1, 0}, H{2, 1, 2, 0}, H{3, 2, 1, 0}, H{4, 2, 2, 1}, H{5, 3, 1, 0}})
            Exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "Num", "NumInPump", "Address", "Deleted")
                    VALUES (:id, :pump, 1, :id, :inPump, :id, :d))",
                 {{"id", h.id}, {"pump", h.pump}, {"inPump", h.inPump}, {"d", h.deleted}});
        Exec(R"(INSERT INTO "sysWorkbenchs" ("WorkbenchID", "Name", "GUID") VALUES (1, 'Касса 1', '{00000000-0000-0000-0000-000000000001}'))");
        Exec(R"(INSERT INTO "sysWorkbenchs" ("WorkbenchID", "Name", "GUID") VALUES (2, 'Касса 2', '{00000000-0000-0000-0000-000000000002}'))");
    }

    // A journal row written as another workplace would.
    void AddLock(int HoseID, int Action, const QDateTime& At, const QString& Reason = QStringLiteral("проверка"))
    {
        Exec(R"(INSERT INTO "flLockHoses" ("WorkbenchID", "UserID", "DateTime", "HoseID", "Action", "Description")
                VALUES (2, 0, :at, :hose, :action, :reason))",
             {{"at", At}, {"hose", HoseID}, {"action", Action}, {"reason", Reason}});
    }

    int LockRows() { return Scalar(R"(SELECT COUNT(*) FROM "flLockHoses")").toInt(); }

    QStringList Journal49()
    {
        QStringList texts;
        Query q(CommonDM->ReadTransaction,
                R"(SELECT "EventString" FROM "sysEvents" WHERE "EventCategoryID" = 49 ORDER BY "EventID")");
        q.execute();
        while (q.next()) texts << q.value(0).toString();
        if (CommonDM->ReadTransaction->inTransaction()) CommonDM->ReadTransaction->commit();
        return texts;
    }

    // The second workplace: a connection of its own to the same database.
    std::unique_ptr<Database> OpenWorkplace()
    {
        auto db = std::make_unique<Database>();
        db->open(CommonDM->Database->databaseName(), DatabaseUserName(), DatabasePassword());
        return db;
    }

    static bool WaitFor(const std::function<bool()>& Pred, int Ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!Pred() && t.elapsed() < Ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return Pred();
    }

    // Right after a registration the server's first answer may take in a post made meanwhile;
    // bare posts until one is heard tell that the registration stands.
    bool Listening(TLockHoseWatcher& Watcher)
    {
        Watcher.Start();
        int heard = 0;
        auto conn = QObject::connect(&Watcher, &TLockHoseWatcher::HosesUpdated, [&] { ++heard; });
        for (int i = 0; i < 50 && heard == 0; ++i) {
            Exec("EXECUTE BLOCK AS BEGIN POST_EVENT 'OnLockHose'; END");
            WaitFor([&] { return heard > 0; }, 200);
        }
        QObject::disconnect(conn);
        return heard > 0;
    }
};
