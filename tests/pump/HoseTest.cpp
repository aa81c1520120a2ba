// The hose: its totalizer against the dispenser's counter (wrap-around at the modulus), the
// advance inside a registration, its signal colours and its lock journal.
#include "PumpFixture.h"

#include "forecourt/Hose.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QLabel>

using lovir::Currency;

namespace {

// A dispenser whose counter the test sets; the emulator keeps none.
class HoseCounterDriver : public TVirtualTRKPump {
public:
    using TVirtualTRKPump::TVirtualTRKPump;
    // Answers with the test's Counter for whatever hose number is asked, and records each Flag, so
    // a test can check afterwards which readings were forced.
    Currency GetAdder(quint8, bool Flag) override
    {
        forced << Flag;
        return Counter;
    }
    // Keeps the emulator's description of the pump and replaces only the digit count, from which
    // the hose gets its modulus: 6 digits give 1000000.
    TDrvPumpInfo GetPumpInfo() override
    {
        TDrvPumpInfo i = TVirtualTRKPump::GetPumpInfo();
        i.TotalizerDigits = Digits;
        return i;
    }
    Currency Counter;
    int Digits = 6;
    QList<bool> forced;
};

class HoseTest : public DemoStation {
protected:
    std::shared_ptr<HoseCounterDriver> Driver()
    {
        return std::make_shared<HoseCounterDriver>(std::weak_ptr<IDevice>(), 1, 1);
    }
    // Writes the stored totalizer straight into the hose's row, past THose, so a case can begin
    // from a value the hose did not produce itself.
    void SetStored(int HoseID, const char* Adder)
    {
        Exec(QStringLiteral(R"(UPDATE "dcHoses" SET "Adder" = :a WHERE "HoseID" = :h)"),
             {{"a", QVariant::fromValue(L(Adder))}, {"h", HoseID}});
    }
    // Update-or-insert lets the rows of a table reuse the same session and hose. A null Start
    // still leaves a row, but one without a start value.
    void SetStart(int HoseID, const QVariant& Start)
    {
        Exec(QStringLiteral(R"(UPDATE OR INSERT INTO "flSesHoses" ("SessionID", "HoseID", "StartAdder")
                               VALUES (1, :h, :s) MATCHING ("SessionID", "HoseID"))"),
             {{"h", HoseID}, {"s", Start}});
    }
};

} // namespace

// A mismatch leaves the stored value for the booking that holds its litres to advance.
TEST_F(HoseTest, CounterAgainstTheStoredValue)
{
    struct Case {
        const char* stored;
        const char* counter;
        bool hasStart;
        int digits;
        bool answer;
        const char* mismatch;
        const char* storedAfter;
    };
    // The two wrapped rows, worked out: 15 - 999990 = -999975, plus the modulus 1000000 gives 25;
    // 999995 - 10 = 999985, minus the modulus gives -15. The stored value moves only in the row
    // without a start value; the last two rows are failed readings, which must leave it alone.
    const Case cases[] = {
        {"999990", "15", true, 6, true, "25", "999990"},        // wrapped forwards
        {"10", "999995", true, 6, true, "-15", "10"},           // wrapped backwards
        {"100", "130.5", true, 6, true, "30.5", "100"},         // plain run-ahead
        {"100", "100", true, 6, true, "0", "100"},
        {"100", "130", false, 6, true, "0", "130"},             // no start value: follows, no mismatch
        {"100", "-1", true, 6, true, "0", "100"},               // no counter kept: value stays
        {"100", "-2", true, 6, false, "0", "100"},              // not read
        {"100", "130", true, -1, false, "0", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " -> " + c.counter);
        SetStored(1, c.stored);
        SetStart(1, c.hasStart ? QVariant::fromValue(L("1")) : QVariant());
        auto drv = Driver();
        drv->Counter = L(c.counter);
        drv->Digits = c.digits;
        // A new hose for each row, made after the row's values are stored, so nothing read for an
        // earlier row carries over.
        THose hose(1, 0, 3);
        hose.SetDrvPump(drv);
        // No row expects 7, so a mismatch that UpdateAdder left unset would show, also where it
        // answers false.
        Currency mismatch = L("7");
        EXPECT_EQ(hose.UpdateAdder(mismatch, false), c.answer);
        EXPECT_EQ(mismatch, L(c.mismatch));
        EXPECT_EQ(Adder(1), L(c.storedAfter));
    }
}

TEST_F(HoseTest, OnlyTheFirstReadingIsForcedUnlessAsked)
{
    auto drv = Driver();
    drv->Counter = L("5");
    THose hose(1, 0, 3);
    hose.SetDrvPump(drv);
    Currency m;
    hose.UpdateAdder(m, false);
    hose.UpdateAdder(m, false);
    hose.UpdateAdder(m, true);
    // The first call asks for no forcing and is forced all the same; the second passes false
    // through, and the third is forced because the caller asked.
    EXPECT_EQ(drv->forced, (QList<bool>{true, false, true}));
    EXPECT_EQ(hose.Modulus, L("1000000"));
}

// Another workplace on the same database books this hose's litres, reprices its fuel and locks
// it, each committed on its own connection between two readings here: the hose's next reading
// compares the dispenser's counter with the value that workplace stored, and a hose made
// afterwards shows its price and lock.
TEST_F(HoseTest, AnotherWorkplacesChangesAreSeenAtTheNextRead)
{
    SetStored(1, "100");
    SetStart(1, QVariant::fromValue(L("1")));
    auto drv = Driver();
    drv->Counter = L("100");
    THose hose(1, 0, 3);
    hose.SetDrvPump(drv);
    Currency mismatch = L("7");
    ASSERT_TRUE(hose.UpdateAdder(mismatch, false));
    // The starting point: stored value and counter agree at 100, so a mismatch found later can
    // only come from what happens in between.
    ASSERT_EQ(mismatch, Currency());

    Database other;
    // A second connection to the same database, so the changes below reach the hose only through
    // committed data, not through the fixture's own connection.
    other.open(CommonDM->Database->databaseName(), DatabaseUserName(), DatabasePassword());
    {
        Transaction tr(&other, TransactionParams::readCommittedWrite());
        Query advance(&tr, THoseDataModule::IncreaseAdderSql());
        advance.setParam(QStringLiteral("D"), QVariant::fromValue(L("30")));
        advance.setParam(QStringLiteral("M"), QVariant::fromValue(L("1000000")));
        advance.setParam(QStringLiteral("HoseID"), 1);
        advance.execute();
        Query::scalar(&tr, QStringLiteral(R"(UPDATE "dcFuels" SET "Price" = :p WHERE "FuelID" = :f)"),
                      {{"p", QVariant::fromValue(L("61.25"))}, {"f", hose.FuelID}});
        Query::scalar(&tr, QStringLiteral(R"(INSERT INTO "flLockHoses" ("UserID", "DateTime", "HoseID", "Action", "Description")
                                              VALUES (0, CURRENT_TIMESTAMP, 1, 1, 'ремонт'))"));
        tr.commit();
    }
    // The counter now stands at 100 + 30, just what the other connection booked. A hose comparing
    // with a remembered 100 would report a mismatch of 30.
    drv->Counter = L("130");
    ASSERT_TRUE(hose.UpdateAdder(mismatch, false));
    EXPECT_EQ(mismatch, Currency()) << "the other workplace's litres taken for unregistered ones";
    EXPECT_EQ(Adder(1), L("130"));

    THose again(1, 0, 3);
    EXPECT_EQ(again.Price, L("61.25"));
    EXPECT_TRUE(again.Locked());
    other.close();
}

TEST_F(HoseTest, AdvanceWrapsAtTheModulusAndWaitsForTheCommit)
{
    struct Case { const char* stored; const char* delta; const char* after; };
    // The first two rows cross the modulus: 999995 + 10 = 1000005 becomes 5, and 5 - 10 = -5
    // becomes 999995.
    const Case cases[] = {{"999995", "10", "5"}, {"5", "-10", "999995"}, {"100", "0", "100"}, {"100", "2.5", "102.5"}};
    auto drv = Driver();
    THose hose(1, 0, 3);
    // UpdateAdder is not called in this test, so the advance has to wrap correctly before any
    // reading of the counter.
    hose.SetDrvPump(drv);
    for (const Case& c : cases) {
        SetStored(1, c.stored);
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
        hose.IncreaseAdder(&tr, L(c.delta));
        // Adder reads outside tr, so it must still find the old value; the advance belongs to the
        // caller's transaction and would vanish with its rollback.
        EXPECT_EQ(Adder(1), L(c.stored)) << "seen before the commit";
        if (tr.inTransaction()) tr.commit();
        EXPECT_EQ(Adder(1), L(c.after)) << c.stored << " + " << c.delta;
    }
}

TEST_F(HoseTest, SignalColoursByPrecedence)
{
    THose hose(1, 0, 3);
    struct Case { quint8 bits; quint32 color; bool transparent; };
    // The highest bit set decides the colour: 3 looks like 2, 7 like 4 and 15 like 8. With no bit
    // set the label is transparent and takes the fuel's colour, which is why the hose is made
    // before this table.
    const Case cases[] = {
        {0, hose.FuelColor, true},
        {1, 65535, false},
        {2, 16776977, false},
        {3, 16776977, false},
        {4, 255, false},
        {7, 255, false},
        {8, 16711935, false},
        {15, 16711935, false},
    };
    for (const Case& c : cases) {
        hose.SetSignals(c.bits);
        EXPECT_EQ(hose.LabelColor(), c.color) << int(c.bits);
        EXPECT_EQ(hose.LabelTransparent(), c.transparent) << int(c.bits);
    }
}

TEST_F(HoseTest, LockChangesAreJournalledAlsoAtCreation)
{
    // All four rows share one instant, so the time cannot decide which is the latest. Action 1
    // locks and 0 unlocks: hose 2 ends unlocked, hose 1 locked.
    Exec(QStringLiteral(R"(INSERT INTO "flLockHoses" ("LockHoseID", "Num", "DateTime", "HoseID", "Action")
                           VALUES (1, 1, '2026-01-01 10:00:00', 2, 1))"));
    Exec(QStringLiteral(R"(INSERT INTO "flLockHoses" ("LockHoseID", "Num", "DateTime", "HoseID", "Action")
                           VALUES (2, 2, '2026-01-01 10:00:00', 2, 0))"));
    Exec(QStringLiteral(R"(INSERT INTO "flLockHoses" ("LockHoseID", "Num", "DateTime", "HoseID", "Action")
                           VALUES (3, 3, '2026-01-01 10:00:00', 1, 0))"));
    Exec(QStringLiteral(R"(INSERT INTO "flLockHoses" ("LockHoseID", "Num", "DateTime", "HoseID", "Action")
                           VALUES (4, 4, '2026-01-01 10:00:00', 1, 1))"));
    THose unlocked(2, 0, 3);   // the same instant: the greater number (unlock) wins
    EXPECT_FALSE(unlocked.Locked());
    EXPECT_TRUE(JournalOf(49).isEmpty());
    // The journal text names the hose by its Num, not by its HoseID, so the number is read from
    // the row.
    const int hoseNum = Scalar(QStringLiteral(R"(SELECT "Num" FROM "dcHoses" WHERE "HoseID" = 1)")).toInt();
    THose locked(1, 0, 3);
    EXPECT_TRUE(locked.Locked());
    const QString lockText = QStringLiteral("Блокировка рукава со сквозным номером <%1>").arg(hoseNum);
    const QString unlockText = QStringLiteral("Снятие блокировки рукава со сквозным номером <%1>").arg(hoseNum);
    EXPECT_EQ(JournalOf(49), QStringList{lockText});
    locked.SetLocked(true);
    locked.SetLocked(false);
    locked.SetLocked(false);
    // Two entries after three calls: locking a locked hose and unlocking an unlocked one write
    // nothing, and the lock entry dates from the constructor.
    EXPECT_EQ(JournalOf(49), (QStringList{lockText, unlockText}));
}

TEST_F(HoseTest, AHoseWithoutARowIsReported)
{
    // The answer is queued first because the constructor itself shows the message before it
    // throws; no answer left pending proves that it was shown.
    responder->answer(QStringLiteral("Нет записи о рукаве."), lovir::No);
    EXPECT_ANY_THROW(THose(999, 0, 3));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
