// A hose's lock state from the journal, the flag a hose shows, and the reaction of a second
// workplace to "OnLockHose".
#include "HoseLockFixture.h"

#include "platform/db/Transaction.h"

namespace {

const QDateTime T0(QDate(2026, 3, 1), QTime(10, 0, 0));

TEST_F(HoseLockTest, StateIsTheLatestRowAndEqualTimesGoByNumber)
{
    // hose 1: locked, later unlocked; hose 2: unlock and lock at one time (the lock numbered
    // later wins); hose 3: the same the other way round; hose 5 of a deleted dispenser locked;
    // hose 4 (deleted) locked, not listed.
    AddLock(1, 1, T0, "ремонт");
    AddLock(1, 0, T0.addSecs(60), "починили");
    AddLock(2, 0, T0, "а");
    AddLock(2, 1, T0, "б");
    AddLock(3, 1, T0, "в");
    AddLock(3, 0, T0, "г");
    // a row written later with an earlier time does not decide
    AddLock(3, 1, T0.addSecs(-60), "старая");
    AddLock(4, 1, T0);
    AddLock(5, 1, T0, "колонка удалена");

    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    const QVector<THoseLockState> expected = {
        {1, false, "починили"}, {2, true, "б"}, {3, false, "г"}, {5, true, "колонка удалена"}};
    QVector<THoseLockState> all = ReadHoseLockStates(&tr);
    all.removeIf([](const THoseLockState& s) { return s.HoseID == 4; });
    EXPECT_EQ(ReadHoseLockStates(&tr).size(), 4);   // the deleted hose is not there
    EXPECT_EQ(all, expected);
    for (const THoseLockState& s : expected) EXPECT_EQ(ReadHoseLockState(&tr, s.HoseID), s);

    // A hose never locked counts as unlocked, in the list and alone; the statement the hose's
    // own select embeds answers null for it.
    Exec(R"(DELETE FROM "flLockHoses" WHERE "HoseID" = 2)");
    EXPECT_EQ(ReadHoseLockState(&tr, 2), (THoseLockState{2, false, {}}));
    const QVariant none = Query::scalar(
        &tr, QStringLiteral(R"(SELECT %1 FROM "dcHoses" WHERE "HoseID" = 2)").arg(HoseLockActionSql(R"("dcHoses"."HoseID")")));
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(Query::scalar(&tr, QStringLiteral(R"(SELECT %1 FROM "dcHoses" WHERE "HoseID" = 5)")
                                     .arg(HoseLockActionSql(R"("dcHoses"."HoseID")")))
                  .toInt(),
              1);
}

TEST_F(HoseLockTest, FlagJournalsOnlyItsChanges)
{
    {
        THoseLockFlag unlocked(7);
        EXPECT_FALSE(unlocked.Set(false));
    }
    EXPECT_TRUE(Journal49().isEmpty());

    THoseLockFlag flag(12, true);   // created locked: journalled at once
    EXPECT_FALSE(flag.Set(true));
    EXPECT_TRUE(flag.Set(false));
    EXPECT_FALSE(flag.Set(false));
    EXPECT_TRUE(flag.Set(true));
    EXPECT_TRUE(flag.Locked());
    EXPECT_EQ(Journal49(), (QStringList{"Блокировка рукава со сквозным номером <12>",
                                        "Снятие блокировки рукава со сквозным номером <12>",
                                        "Блокировка рукава со сквозным номером <12>"}));
}

// Workplace A writes the journal; workplace B's hoses follow through the event on B's own
// connection. A hose B does not hold, and one that is not in the table, are left alone.
TEST_F(HoseLockTest, SecondWorkplaceFollowsTheEvent)
{
    auto b = OpenWorkplace();
    TTestHose hose1(1, 1), hose3(3, 3), gone(99, 99);
    TLockHoseWatcher watcher(b.get());
    watcher.SetHoses([&] { return QVector<ILockableHose*>{&hose1, &hose3, &gone}; });
    ASSERT_TRUE(Listening(watcher));
    EXPECT_FALSE(hose1.Locked());
    EXPECT_TRUE(Journal49().isEmpty());   // nothing changed, nothing journalled

    AddLock(1, 1, T0, "нет топлива");
    AddLock(2, 1, T0, "не на этой колонке");
    ASSERT_TRUE(WaitFor([&] { return hose1.Locked(); }));
    EXPECT_EQ(hose1.Reason, "нет топлива");
    EXPECT_FALSE(hose3.Locked());
    EXPECT_EQ(gone.Calls, 0);

    AddLock(1, 0, T0.addSecs(5), "привезли");
    ASSERT_TRUE(WaitFor([&] { return !hose1.Locked(); }));
    EXPECT_EQ(Journal49(), (QStringList{"Блокировка рукава со сквозным номером <1>",
                                        "Снятие блокировки рукава со сквозным номером <1>"}));

    // Stopped, it hears nothing more.
    watcher.Stop();
    EXPECT_FALSE(watcher.Listening());
    const int calls = hose1.Calls;
    AddLock(1, 1, T0.addSecs(10));
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(hose1.Calls, calls);
    EXPECT_FALSE(hose1.Locked());
    EXPECT_TRUE(responder->shown().isEmpty());
}

} // namespace
