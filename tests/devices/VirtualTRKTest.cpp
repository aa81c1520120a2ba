/*
 * Drives the emulated fuel dispenser and its settings device through their public calls and checks
 * the resulting states, poured volumes, callbacks, journal rows and stored counters. Controller
 * builds a device from an option string and hands out dispensers; a test then loads an order,
 * starts it, and fires the pouring timer by hand, so pours don't wait on real time. PumpRecorder
 * turns callbacks into short text tokens, which lets a test compare their content and order as
 * plain string lists. States are bare numbers throughout: 0 free, 5 and 6 loaded, 3 and 4 pouring,
 * 1 and 2 stopped. The totalizer tests also read the counter back from its ini file in a temporary
 * program directory, with disk writes made to fail for part of the run.
 */
#include "DevicesTestUtil.h"

#include "core/EventLogUnit.h"
#include "devices/VirtualTRK/VirtualTRKPumpUnit.h"
#include "devices/VirtualTRK/VirtualTRKSetupForm.h"
#include "devices/VirtualTRK/VirtualTRKUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Clock.h"
#include "tests/support/CoreFixture.h"
#include "ui_VirtualTRKSetupFrame.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

// The one workplace identity the tests act as. It has to differ from NoPumpOwner, because the
// recorder tells a held dispenser from a free one by that comparison.
const QString Owner = QStringLiteral("{12345678-1234-1234-1234-123456789ABC}");

// Volumes and prices are parsed from decimal text, so an expected value such as 0.45 does not pass
// through a binary double before it is compared for equality.
Currency L(const char* text)
{
    return Currency::fromString(QString::fromLatin1(text));
}

// Every callback of one dispenser, in the order it came.
struct PumpRecorder {
    // One token per callback, with its main arguments joined by colons, for example
    // "dose:0.02:0.03" for 0.03 poured with 0.02 left.
    QStringList calls;
    QStringList logs;   // the texts of the log calls
    // Filled together by the dose callback, so index i in both lists belongs to the same step;
    // wrongResidue depends on that pairing.
    QList<Currency> deltas, residues;
    // Every Residue against the Deltas so far: what is left of a dose (Ordered given), or what
    // a full tank has poured (Ordered empty). Answers the index of the first wrong one, or -1.
    int wrongResidue(const Currency* Ordered) const
    {
        // For an order of 0.05 with deltas 0.03 and 0.02 the residues must be 0.02 and 0.00. For a
        // full tank the same deltas must give the running total, 0.03 and then 0.05.
        Currency poured;
        for (int i = 0; i < deltas.size(); ++i) {
            poured += deltas.at(i);
            if (residues.at(i) != (Ordered ? *Ordered - poured : poured)) return i;
        }
        return -1;
    }
    // The callbacks capture this recorder by pointer, so it must stay at the same address and
    // outlive every command that can trigger them.
    void attach(const std::shared_ptr<IDrvPump>& p)
    {
        p->SetOnChangePumpState([this](const QString& text, quint32, bool active, const QString& owner) {
            // An unowned dispenser gives a token with no suffix, such as "state:Свободно:0", and a
            // held one adds ":owner". The expected lists therefore also show whether Hold was
            // called beforehand.
            calls << QStringLiteral("state:%1:%2%3").arg(text).arg(active ? 1 : 0).arg(owner == NoPumpOwner ? QString() : QStringLiteral(":owner"));
        });
        p->SetOnChangePumpDose([this](const QString&, Currency residue, Currency delta) {
            calls << QStringLiteral("dose:%1:%2").arg(residue.toPlainString(2), delta.toPlainString(2));
            deltas << delta;
            residues << residue;
        });
        // The suffix appears only when the callback passes exactly the test's Owner, a stricter
        // check than in the state and reset tokens, which merely distinguish NoPumpOwner from
        // anything else.
        p->SetOnOrderEnd([this](const QString& owner) { calls << QStringLiteral("end") + (owner == Owner ? ":owner" : ""); });
        p->SetOnOrderFullTankEnd([this](bool, const QString&) { calls << QStringLiteral("fullend"); });
        p->SetOnOrderReturn([this](bool, const QString&) { calls << QStringLiteral("return"); });
        // Only the code goes into the token, because the texts are long and contain file paths;
        // tests that care about the wording look in logs.
        p->SetOnToLog([this](int c, const QString& text, const QString&) {
            calls << QStringLiteral("log:%1").arg(c);
            logs << text;
        });
        p->SetOnBusy([this](const QString&) { calls << QStringLiteral("busy"); });
        p->SetOnReset([this](const QString& owner) { calls << QStringLiteral("reset") + (owner == NoPumpOwner ? ":free" : ":owner"); });
        // Setting the state callback reports the current state at once. Dropping that token makes
        // the list start with the first command issued after attaching.
        calls.clear();
    }
    Currency sum() const
    {
        Currency s;
        for (Currency d : deltas) s += d;
        return s;
    }
    int doses() const { return int(deltas.size()); }
};

// Sets the amount from the volume at a fixed price of 50, so 2.5 gives 125. An order by amount is
// built the same way, which lets tests state its expected pour as a volume. InitOrderRec runs
// first to fill the fields not set here; callers that need a particular hose set HoseAddress
// afterwards.
TFillingData Order(quint8 type, const char* volume)
{
    TFillingData d;
    InitOrderRec(d);
    d.OrderType = type;
    d.Volume = L(volume);
    d.Price = L("50");
    d.Amount = d.Volume * d.Price;
    return d;
}

// Fires the pouring timer until the dispenser stops pouring or the count runs out.
int Pour(TVirtualTRKPump* p, int maxTicks)
{
    // The tick limit matters for a full tank, which goes on until it is stopped and would
    // otherwise loop here forever. The result is the number of ticks fired, not a volume.
    int ticks = 0;
    while ((p->State() == 3 || p->State() == 4) && ticks < maxTicks) {
        EXPECT_TRUE(FireTimer(p->Timer()));
        ++ticks;
    }
    return ticks;
}

// Brings a free dispenser into a state: 5 and 6 ready, 3 and 4 pouring, 1 a stopped dose,
// 2 a stopped full tank.
void Reach(TVirtualTRKPump* p, int state)
{
    // Both orders are prepared, but the switch loads at most one. State 0 falls to the default
    // branch, since a free dispenser is already there.
    TFillingData dose = Order(otByVolume, "5"), full = Order(otFullTank, "0");
    switch (state) {
    case 5: p->Enter(dose, Owner); break;
    case 6: p->Enter(full, Owner); break;
    case 3: p->Enter(dose, Owner); p->DirectStart(Owner); break;
    case 4: p->Enter(full, Owner); p->DirectStart(Owner); break;
    // Stopped before the first tick, so the dispenser has poured nothing yet; a test that needs a
    // partly poured dose must resume it and tick.
    case 1: p->Enter(dose, Owner); p->DirectStart(Owner); p->StartStop(Owner); break;
    case 2: p->Enter(full, Owner); p->DirectStart(Owner); p->StartStop(Owner); break;
    default: break;
    }
}

// Owns the device for the length of a test. The device name set here is the one the journal test
// expects to find in its rows.
struct Controller {
    std::shared_ptr<TVirtualTRKSetupFrame> frame = std::make_shared<TVirtualTRKSetupFrame>(nullptr);
    Controller(const QString& options = QStringLiteral("Speed=1,RoundType=1"))
    {
        frame->SetDeviceName(QStringLiteral("ТРК-эмулятор"));
        frame->SetOptions(options);
    }
    std::shared_ptr<TVirtualTRKPump> pump(int n)
    {
        // The device returns the driver interface; the cast gives tests the concrete class, with
        // its timer and poured volume, and yields null if no dispenser was made.
        return std::dynamic_pointer_cast<TVirtualTRKPump>(frame->GetNewDrvPump(n, 0));
    }
};

} // namespace

TEST(VirtualTRK, OptionsSetSpeedAndRoundType)
{
    struct Case { QString options; int result, speed, round; };
    // The two options treat bad values differently. Speed is brought into 1 to 5, so 9 becomes 5
    // and 0 becomes 1, while a RoundType outside its range falls back to 1, so 9 gives 1 and not
    // 5. Text that is not a number gives 1 for both.
    const Case cases[] = {
        {QStringLiteral(""), 0, 1, 1},
        {QStringLiteral("Speed=3,RoundType=4"), 0, 3, 4},
        {QStringLiteral("Speed=9,RoundType=5"), 0, 5, 5},
        {QStringLiteral("Speed=abc,RoundType=2"), 0, 1, 2},
        {QStringLiteral("Speed=0"), 0, 1, 1},
        {QStringLiteral("\"Speed=2\" RoundType=3"), 0, 2, 3},
        {QStringLiteral("Speed=2,RoundType=9"), 0, 2, 1},
        {QStringLiteral("Speed=2,RoundType=x"), 0, 2, 1},
    };
    for (const Case& c : cases) {
        auto f = std::make_shared<TVirtualTRKSetupFrame>(nullptr);
        EXPECT_EQ(f->SetOptions(c.options), c.result) << c.options.toStdString();
        EXPECT_EQ(f->Speed(), c.speed) << c.options.toStdString();
        EXPECT_EQ(f->RoundType(), c.round) << c.options.toStdString();
        // The options read back are the accepted values, not the input text: "Speed=9,RoundType=5"
        // comes back as "Speed=5,RoundType=5".
        EXPECT_EQ(f->Options(), QStringLiteral("Speed=%1,RoundType=%2").arg(c.speed).arg(c.round));
    }
    auto f = std::make_shared<TVirtualTRKSetupFrame>(nullptr);
    f->SetOptions(QStringLiteral("Speed=4,RoundType=2"));
    // A null string is refused with -1 and the settings made just before it stay in force.
    EXPECT_EQ(f->SetOptions(QString()), -1);
    EXPECT_EQ(f->Speed(), 4);
}

TEST(VirtualTRK, DeviceContract)
{
    Controller c;
    auto& f = c.frame;
    // Lock and Unlock do not nest: a second call of either returns -1 and changes nothing.
    EXPECT_EQ(f->Lock(), 0);
    EXPECT_EQ(f->Lock(), -1);
    EXPECT_TRUE(f->Locked());
    EXPECT_EQ(f->Unlock(), 0);
    EXPECT_EQ(f->Unlock(), -1);
    EXPECT_EQ(f->Disconnect(), -1);
    // Init may be repeated on a connected device and still returns 0, whereas Connect on a
    // connected device returns -1. Disconnect in turn fails while there is no connection, as
    // checked just before.
    EXPECT_EQ(static_cast<IDevice*>(f.get())->Init(), 0);
    EXPECT_TRUE(f->Connected());
    EXPECT_EQ(static_cast<IDevice*>(f.get())->Init(), 0);
    EXPECT_EQ(f->Connect(), -1);
    // SetInstanceID and SetCallBack both return the value they replace, so a caller can put the
    // earlier one back.
    EXPECT_EQ(f->SetInstanceID(QStringLiteral("{A}")), QString());
    EXPECT_EQ(f->SetInstanceID(QStringLiteral("{B}")), QStringLiteral("{A}"));
    EXPECT_EQ(f->NetInstanceID(), QStringLiteral("{B}"));
    EXPECT_TRUE(f->PortName().isEmpty());
    int called = 0;
    TDeviceCallBack first = [&](std::shared_ptr<IDevice>) { ++called; };
    EXPECT_FALSE(f->SetCallBack(first));
    TDeviceCallBack back = f->SetCallBack(nullptr);
    ASSERT_TRUE(back);
    // Functions cannot be compared directly, so the returned callback is called; the counter
    // proves it is the first one.
    back(nullptr);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(f->Reserved(), 0);
    EXPECT_EQ(f->DeviceInfo().DriverID, TRKDriver);
}

TEST(VirtualTRK, DispensersAreMadeUpToTheAskedNumber)
{
    Controller c(QStringLiteral("Speed=2,RoundType=3"));
    Responder r;
    auto p0 = c.pump(0);
    EXPECT_EQ(c.frame->PumpCount(), 1);
    // Numbers count from zero and gaps are filled: asking for 4 creates 1, 2, 3 and 4 beside the
    // existing 0, which makes five. Asking again for 0 gives the same object.
    auto p4 = c.pump(4);
    EXPECT_EQ(c.frame->PumpCount(), 5);
    EXPECT_EQ(c.pump(0), p0);
    EXPECT_EQ(p4->Number(), 4);
    const TDrvPumpInfo info = p4->GetPumpInfo();
    EXPECT_EQ(info.MaxVolume, L("990"));
    EXPECT_EQ(info.MaxAmount, L("9999"));
    EXPECT_EQ(info.VolumeParam, L("0.01"));
    EXPECT_EQ(info.AmountParam, L("1"));
    EXPECT_FALSE(info.NetControlled);
    EXPECT_TRUE(info.FullTankEnabled && info.AmountOrderEnabled && info.VolumeOrderEnabled);
    EXPECT_EQ(info.TotalizerDigits, 6);
    EXPECT_EQ(info.RecalcFactor, L("0.01"));
    EXPECT_EQ(info.RoundType, 3);
    // Minus one stands for "no totalizer", which keeps it apart from a real counter that reads
    // zero.
    EXPECT_EQ(p4->GetAdder(1, false), Currency::fromInt(-1));
    TOrderRec preset;
    EXPECT_FALSE(p4->GetPresetOrder(preset));

    // A changed speed reaches only dispensers made after the next disconnect.
    c.frame->SetOptions(QStringLiteral("Speed=5,RoundType=1"));
    EXPECT_EQ(c.pump(4)->Speed(), 2);
    // Disconnect fails on a device that is not connected, so Connect has to come first; a
    // successful disconnect then discards the dispensers with their old speed.
    c.frame->Connect();
    EXPECT_EQ(c.frame->Disconnect(), 0);
    EXPECT_EQ(c.frame->PumpCount(), 0);
    auto fresh = c.pump(1);
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Speed(), 5);
    EXPECT_EQ(fresh->GetPumpInfo().RoundType, 1);

    // A wrong number gives no dispenser and creates none.
    r.answer(QString(), lovir::No).answer(QString(), lovir::No);
    // Asking for dispenser 1 above created 0 and 1, so the count must still be 2 after both
    // refusals. Each refusal raises a message, hence the two answers queued beforehand.
    EXPECT_EQ(c.frame->GetNewDrvPump(-1, 0), nullptr);
    EXPECT_EQ(c.frame->GetNewDrvPump(100000, 0), nullptr);
    EXPECT_EQ(c.frame->PumpCount(), 2);
    EXPECT_TRUE(r.lastText().contains(QStringLiteral("VirtualTRKUnit.TVirtualTRKSetupFrame.GetNewDrvPump")));
    EXPECT_TRUE(r.lastText().startsWith(QStringLiteral("Фатальная ошибка!")));
}

TEST(VirtualTRK, DosesPourAtEverySpeedAndTheDeltasAddUp)
{
    struct Case { quint8 type; const char* volume; };
    const Case orders[] = {{otByVolume, "0.05"}, {otByVolume, "2.5"}, {otByAmount, "10.37"}, {otByVolume, "1"}};
    for (int speed = 1; speed <= 5; ++speed)
        for (const Case& o : orders) {
            // The speed number is reused as the round type, so five passes cover every value of
            // both options without testing all their combinations.
            Controller c(QStringLiteral("Speed=%1,RoundType=%2").arg(speed).arg(speed));
            auto p = c.pump(0);
            PumpRecorder rec;
            rec.attach(p);
            EXPECT_TRUE(p->Hold(1, Owner));
            TFillingData d = Order(o.type, o.volume);
            p->Enter(d, Owner);
            EXPECT_EQ(p->State(), 5);
            p->DirectStart(Owner);
            // The first tick is due after a second at every speed; the interval changes once
            // pouring has begun.
            EXPECT_EQ(p->Timer()->interval(), 1000);
            Pour(p.get(), 10000);
            const QString what = QStringLiteral("speed %1 volume %2").arg(speed).arg(QLatin1String(o.volume));
            EXPECT_EQ(p->State(), 0) << what.toStdString();
            EXPECT_EQ(rec.sum(), L(o.volume)) << what.toStdString();
            const Currency ordered = L(o.volume);
            EXPECT_EQ(rec.wrongResidue(&ordered), -1) << what.toStdString();
            // No step may report zero or negative volume, even where a tiny order such as 0.05 is
            // cut into pieces.
            for (Currency delta : rec.deltas) EXPECT_GT(delta, Currency()) << what.toStdString();
            EXPECT_EQ(p->GetPumpInfo().RoundType, speed);
            // At the top speed the whole order arrives in a single step, whatever its size.
            if (speed == 5) {
                EXPECT_EQ(rec.doses(), 1) << what.toStdString();
            }
            // busy, ready, pouring, the doses, free, end, reset
            ASSERT_GE(rec.calls.size(), 7);
            EXPECT_EQ(rec.calls.mid(0, 3), (QStringList{QStringLiteral("busy"), QStringLiteral("state:Готов к пуску:0:owner"),
                                                        QStringLiteral("state:Налив:1:owner")}));
            // The order of these calls is part of the contract: the last dose reports nothing
            // left, the free state and the order end still carry the owner, and the reset comes
            // last with the owner already released.
            EXPECT_EQ(rec.calls.mid(rec.calls.size() - 4),
                      (QStringList{QStringLiteral("dose:0.00:%1").arg(rec.deltas.last().toPlainString(2)),
                                   QStringLiteral("state:Свободно:0:owner"), QStringLiteral("end:owner"), QStringLiteral("reset:free")}))
                << what.toStdString();
            EXPECT_EQ(p->Owner(), NoPumpOwner);
            EXPECT_FALSE(p->Timer()->isActive());
        }
}

// A controller set to keep totalizers counts every litre that leaves a hose into its own file,
// so another process (a restarted workplace) reads what a killed one poured; the counter turns
// over past its six whole digits. Without the setting no totalizer is reported.
TEST(VirtualTRK, TotalizerCountsEveryLitreAndOutlivesTheProcess)
{
    TempProgramDir dir(false);
    EXPECT_EQ(Controller(QStringLiteral("Speed=3,RoundType=1")).pump(1)->GetAdder(1, true), Currency::fromInt(-1));
    EXPECT_EQ(Controller(QStringLiteral("Speed=3,RoundType=1")).frame->Options(), QStringLiteral("Speed=3,RoundType=1"));
    // Must be written before the controller below reads it. Hose 2 starts 0.05 short of the
    // turnover, so even a small pour crosses it.
    dir.writeFile(QStringLiteral("ini/VirtualTRK.ini"), "[Totalizers]\nPump1Hose2=999999.95\n");

    const QString options = QStringLiteral("Speed=3,RoundType=1,Totalizer=1");
    Controller c(options);
    EXPECT_EQ(c.frame->Options(), options);
    auto p = c.pump(1);
    // Without a database a hose never counted starts at nothing.
    EXPECT_EQ(p->GetAdder(1, false), Currency());
    EXPECT_TRUE(p->Hold(1, Owner));
    TFillingData dose = Order(otByVolume, "2.5");
    dose.HoseAddress = 1;
    p->Enter(dose, Owner);
    p->DirectStart(Owner);
    Pour(p.get(), 10000);
    EXPECT_EQ(p->GetAdder(1, false), L("2.5"));

    // A full tank on hose 2 stopped midway: the counter holds what was poured so far, turned over.
    EXPECT_TRUE(p->Hold(2, Owner));
    TFillingData full = Order(otFullTank, "0");
    full.HoseAddress = 2;
    p->Enter(full, Owner);
    p->DirectStart(Owner);
    // At speed 3 these five ticks give 0.45 in total, and the order is deliberately left running.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(FireTimer(p->Timer()));
    const Currency poured = p->Poured();
    EXPECT_EQ(poured, L("0.45"));

    // The first controller is still alive and in the middle of a pour, so whatever the second one
    // finds was stored step by step and not on a stop or on destruction.
    Controller restarted(options);
    auto again = restarted.pump(1);
    EXPECT_EQ(again->GetAdder(1, false), L("2.5"));
    // 999999.95 plus 0.45 is 1000000.40, which the six-digit counter shows as 0.40.
    EXPECT_EQ(again->GetAdder(2, false), L("999999.95") + poured - Currency::fromInt(1000000));
    EXPECT_EQ(again->GetAdder(3, false), Currency());
    EXPECT_EQ(restarted.pump(0)->GetAdder(1, false), Currency()) << "each dispenser has its own";
}

namespace {

// The counter of pump 1's hose as its file holds it, as a restarted process reads it.
Currency CounterInFile(TempProgramDir& dir)
{
    // Opens the file anew on each call, so the value comes from the disk and not from what a
    // dispenser holds in memory.
    IniFile ini(dir.filePath(QStringLiteral("ini/VirtualTRK.ini")));
    // The default of -1 marks a hose with no entry in the file, which a stored zero could not be
    // told from otherwise.
    return Currency::fromString(ini.readString(QStringLiteral("Totalizers"), QStringLiteral("Pump1Hose1"), QStringLiteral("-1")));
}

} // namespace

// On a full disk no pour starts by any of the dispenser's start commands, whatever it was
// about to pour: it says why and stays as it was.
TEST(VirtualTRK, AFullDiskRefusesEveryStartAndSaysWhy)
{
    // Shared by all the cases, so the counter file carries over from one to the next. That is why
    // each case compares with values it read itself and not with constants.
    CoreFixture core;
    const QString options = QStringLiteral("Speed=3,RoundType=1,Totalizer=1");
    struct Case {
        const char* what;
        int state;   // as Reach leaves it
        // A pointer to an interface method lets one loop issue every start command; the call goes
        // to the dispenser's own implementation.
        void (IDrvPump::*start)(const QString&);
    };
    const Case cases[] = {
        {"a dose, direct start", 5, &IDrvPump::DirectStart},   {"a full tank, direct start", 6, &IDrvPump::DirectStart},
        {"a dose, start key", 5, &IDrvPump::StartStop},        {"a full tank, start key", 6, &IDrvPump::StartStop},
        {"a stopped dose, start key", 1, &IDrvPump::StartStop}, {"a stopped dose, refill", 1, &IDrvPump::Refill},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controller ctl(options);
        auto p = ctl.pump(1);
        EXPECT_TRUE(p->Hold(1, Owner));
        Reach(p.get(), c.state);
        // Reach stops a dose before anything has flowed. Resuming for one tick and stopping again
        // leaves a non-zero volume, so the later checks can notice if a refused start loses it.
        if (c.state == 1) {
            p->StartStop(Owner);
            ASSERT_TRUE(FireTimer(p->Timer()));
            p->StartStop(Owner);
        }
        ASSERT_EQ(p->State(), c.state);
        const Currency poured = p->Poured();
        // Read while the file can still be written: a hose first asked for during the failure gets
        // no entry, and CounterInFile would then answer -1.
        const Currency counter = p->GetAdder(1, false);
        PumpRecorder rec;
        rec.attach(p);
        // The failed write shows a message, so its answer is queued before the failure begins.
        core.responder().answer(QStringLiteral("Не удалось записать файл «"), Ok);
        {
            // Writes fail for as long as this object lives; the end of the block gives the disk
            // its room back.
            AtomicWriteFailure full(0);
            ((*p).*c.start)(Owner);
            EXPECT_EQ(p->State(), c.state);
            EXPECT_FALSE(p->Timer()->isActive());
        }
        EXPECT_EQ(p->Poured(), poured);
        EXPECT_EQ(p->GetAdder(1, false), counter);
        EXPECT_EQ(CounterInFile(core.dir()), counter);
        ASSERT_EQ(rec.logs.size(), 1) << rec.calls.join(QLatin1Char(' ')).toStdString();
        // The log call is the whole reaction: no state, busy or reset callback may accompany a
        // refused start.
        EXPECT_EQ(rec.calls, QStringList{QStringLiteral("log:94")});
        EXPECT_TRUE(rec.logs.first().startsWith(QStringLiteral("Налив не начат.\rСчетчик колонки не удалось записать в файл ")));
        EXPECT_TRUE(rec.logs.first().contains(QStringLiteral("VirtualTRK.ini: на диске нет места")));
        EXPECT_TRUE(rec.logs.first().endsWith(QStringLiteral("Освободите место на диске и повторите пуск.")));
        // Room again: the same command starts it.
        ((*p).*c.start)(Owner);
        EXPECT_TRUE(p->State() == 3 || p->State() == 4) << p->State();
    }
}

// The disk fills while the nozzle runs: the step the file cannot take is not poured, the
// dispenser stops there and says how much it gave, and its file holds every litre poured at
// each moment (what a process killed then leaves to the next). Once there is room the same
// order goes on to its end.
TEST(VirtualTRK, AFullDiskStopsThePourAtTheLastStoredStep)
{
    CoreFixture core;
    // One answer for each of the two order types. The check at the end that none is left pending
    // proves that each pour met the failure once.
    core.responder().answer(QStringLiteral("Не удалось записать файл «"), Ok).answer(QStringLiteral("Не удалось записать файл «"), Ok);
    const QString options = QStringLiteral("Speed=3,RoundType=1,Totalizer=1");
    for (const quint8 type : {otByVolume, otFullTank}) {
        SCOPED_TRACE(type == otFullTank ? "a full tank" : "a dose");
        Controller ctl(options);
        auto p = ctl.pump(1);
        // Zero on the first pass, but 4.41 on the second, because the finished dose stays in the
        // same file.
        const Currency start = p->GetAdder(1, false);
        PumpRecorder rec;
        rec.attach(p);
        EXPECT_TRUE(p->Hold(1, Owner));
        TFillingData order = Order(type, "4.41");
        order.HoseAddress = 1;
        p->Enter(order, Owner);
        p->DirectStart(Owner);
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(FireTimer(p->Timer()));
            // Checked after every single tick, since a process may be killed at any of them: the
            // file may neither lag behind the volume poured nor run ahead of it.
            EXPECT_EQ(CounterInFile(core.dir()), start + p->Poured());
        }
        const Currency poured = p->Poured();
        ASSERT_EQ(poured, L("0.54"));
        {
            AtomicWriteFailure full(0);
            // The timer does fire, but its step cannot be stored, so it adds nothing to the
            // volume, the counter or the deltas.
            ASSERT_TRUE(FireTimer(p->Timer()));
            // Both order types end in 1, the state Stop gives, and not in 2, which a full tank
            // enters through StartStop. From 1 the order can still be resumed.
            EXPECT_EQ(p->State(), 1) << "stopped as by the operator";
            EXPECT_FALSE(p->Timer()->isActive());
            // FireTimer answers false for a timer that is not running, so no further step can slip
            // in.
            EXPECT_FALSE(FireTimer(p->Timer()));
        }
        EXPECT_EQ(p->Poured(), poured);
        EXPECT_EQ(rec.sum(), poured) << "the desk heard of every litre poured, and of no other";
        EXPECT_EQ(p->GetAdder(1, false), start + poured);
        EXPECT_EQ(CounterInFile(core.dir()), start + poured);
        EXPECT_EQ(Controller(options).pump(1)->GetAdder(1, false), start + poured) << "a restart finds what was poured";
        ASSERT_EQ(rec.logs.size(), 1);
        // The message writes the volume with a decimal comma, unlike the recorder's tokens, which
        // use a point.
        EXPECT_TRUE(rec.logs.first().startsWith(QStringLiteral("Налив остановлен: налито 0,54 л.\rСчетчик колонки не удалось записать в файл ")))
            << rec.logs.first().toStdString();

        p->StartStop(Owner);
        // A full tank has no end of its own, so it is ticked a few more times and stopped by hand;
        // the dose runs out by itself.
        if (type == otFullTank) {
            for (int i = 0; i < 6; ++i) ASSERT_TRUE(FireTimer(p->Timer()));
            p->StartStop(Owner);
            EXPECT_EQ(p->State(), 2);
        } else {
            // 3.87 of the 4.41 remain, and they must flow in ordinary steps, not as one lump.
            EXPECT_GT(Pour(p.get(), 10000), 1);
            EXPECT_EQ(p->State(), 0);
            EXPECT_EQ(rec.sum(), L("4.41"));
        }
        EXPECT_EQ(CounterInFile(core.dir()), start + rec.sum());
        EXPECT_EQ(rec.logs.size(), 1);
    }
    EXPECT_EQ(core.responder().pendingAnswers(), 0);
    // Running out of disk space is reported as an ordinary condition, so it must not leave a fatal
    // error in the event table.
    EXPECT_EQ(core.scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventString" CONTAINING 'Фатальная')")).toInt(), 0);
}

// A hose first asked for on a full disk answers the station's counter, held until the file
// takes it; the next start stores it.
TEST(VirtualTRK, AFullDiskHoldsANewHosesCounterUntilStored)
{
    CoreFixture core;
    core.responder().answer(QStringLiteral("Не удалось записать файл «"), Ok);
    const QString options = QStringLiteral("Speed=3,RoundType=1,Totalizer=1");
    Controller c(options);
    auto p = c.pump(1);
    {
        AtomicWriteFailure full(0);
        // Both forms of the query give the held value while nothing can be stored. The second one
        // raises no further message, which the count at the end of the test confirms.
        EXPECT_EQ(p->GetAdder(1, false), Currency());
        EXPECT_EQ(p->GetAdder(1, true), Currency());
    }
    // The hose still has no entry here; it is the start below that stores one.
    EXPECT_EQ(CounterInFile(core.dir()), Currency::fromInt(-1));
    EXPECT_TRUE(p->Hold(1, Owner));
    TFillingData dose = Order(otByVolume, "0.5");
    dose.HoseAddress = 1;
    p->Enter(dose, Owner);
    p->DirectStart(Owner);
    Pour(p.get(), 100);
    EXPECT_EQ(CounterInFile(core.dir()), L("0.5"));
    EXPECT_EQ(core.responder().shown().size(), 1) << "the failed write said once";
}

TEST(VirtualTRK, SmallDoseAtSpeedOneTakesTwoSteps)
{
    Controller c;
    auto p = c.pump(0);
    PumpRecorder rec;
    rec.attach(p);
    TFillingData d = Order(otByVolume, "0.05");
    p->Enter(d, Owner);
    p->DirectStart(Owner);
    Pour(p.get(), 10);
    // At speed one a step is 0.03, and the second is cut to the 0.02 that remains, so the order is
    // not overrun.
    EXPECT_EQ(rec.calls.filter(QStringLiteral("dose")), (QStringList{QStringLiteral("dose:0.02:0.03"), QStringLiteral("dose:0.00:0.02")}));
}

TEST(VirtualTRK, PouringStartsSlowRunsFastAndEndsSlow)
{
    Controller c(QStringLiteral("Speed=4"));
    auto p = c.pump(0);
    TFillingData d = Order(otByVolume, "3");
    p->Enter(d, Owner);
    p->DirectStart(Owner);
    QList<int> intervals;
    // Ends because a dose finishes by itself. Each interval is read after its tick, so the list
    // shows the pause chosen for the next step and leaves out the initial second.
    while (p->State() == 3) {
        FireTimer(p->Timer());
        intervals << p->Timer()->interval();
    }
    EXPECT_EQ(intervals.first(), 200);
    EXPECT_TRUE(intervals.contains(50));
    // The last litre pours slowly again.
    EXPECT_EQ(intervals.at(intervals.size() - 2), 200);
}

TEST(VirtualTRK, FullTankPoursAtEverySpeedUntilStoppedThenRegisters)
{
    for (int speed = 1; speed <= 5; ++speed) {
        Controller c(QStringLiteral("Speed=%1").arg(speed));
        auto p = c.pump(2);
        PumpRecorder rec;
        rec.attach(p);
        TFillingData d = Order(otFullTank, "0");
        p->Enter(d, Owner);
        EXPECT_EQ(p->State(), 6);
        p->DirectStart(Owner);
        EXPECT_EQ(p->State(), 4);
        // Exactly one dose call per tick is expected, at speed 5 too, where an ordinary dose would
        // finish in a single step.
        for (int i = 0; i < 30; ++i) FireTimer(p->Timer());
        EXPECT_EQ(p->State(), 4);
        EXPECT_EQ(rec.doses(), 30);
        for (Currency delta : rec.deltas) EXPECT_GT(delta, Currency()) << speed;
        EXPECT_EQ(p->Poured(), rec.sum());
        EXPECT_EQ(rec.wrongResidue(nullptr), -1) << speed;
        EXPECT_TRUE(rec.calls.last().startsWith(QStringLiteral("dose:%1:").arg(rec.sum().toPlainString(2))));
        p->StartStop(Owner);
        EXPECT_EQ(p->State(), 2);
        EXPECT_FALSE(p->Timer()->isActive());
        // In state 2 Enter does not load the order it is given but closes the stopped full tank:
        // the state changes to registering, fullend is called, and the dispenser becomes free.
        p->Enter(d, Owner);
        EXPECT_EQ(p->State(), 0);
        // The tokens have no owner suffix because this test does not call Hold, and loading an
        // order does not take ownership.
        EXPECT_EQ(rec.calls.mid(rec.calls.size() - 3),
                  (QStringList{QStringLiteral("state:Оформление:1"), QStringLiteral("fullend"), QStringLiteral("state:Свободно:0")}));
    }
}

TEST(VirtualTRK, StoppedFullTankResumesAsAFullTank)
{
    Controller c(QStringLiteral("Speed=3"));
    auto p = c.pump(0);
    PumpRecorder rec;
    rec.attach(p);
    TFillingData d = Order(otFullTank, "0");
    p->Enter(d, Owner);
    p->DirectStart(Owner);
    for (int i = 0; i < 10; ++i) FireTimer(p->Timer());
    // Stop leaves a full tank in state 1, from where it can go on, while StartStop leaves it in 2,
    // where the remaining step is registration.
    p->Stop(Owner);
    EXPECT_EQ(p->State(), 1);
    const Currency before = p->Poured();
    p->StartStop(Owner);
    EXPECT_EQ(p->State(), 4);
    for (int i = 0; i < 5; ++i) FireTimer(p->Timer());
    EXPECT_GT(p->Poured(), before);
    for (Currency delta : rec.deltas) EXPECT_GT(delta, Currency());
    // After the resume the residue must keep rising from the volume already poured, because a full
    // tank has no ordered volume to count down from.
    EXPECT_EQ(rec.wrongResidue(nullptr), -1);
    EXPECT_FALSE(rec.calls.contains(QStringLiteral("end:owner")));
    p->Stop(Owner);
    p->Refill(Owner);
    EXPECT_EQ(p->State(), 4);
    p->StartStop(Owner);
    EXPECT_EQ(p->State(), 2);
}

TEST(VirtualTRK, PauseAndRefillOfADose)
{
    Controller c(QStringLiteral("Speed=2"));
    auto p = c.pump(0);
    PumpRecorder rec;
    rec.attach(p);
    TFillingData d = Order(otByVolume, "1.5");
    p->Enter(d, Owner);
    p->DirectStart(Owner);
    for (int i = 0; i < 5; ++i) FireTimer(p->Timer());
    // Pauses the dose both ways, by StartStop and by Stop, and resumes it by StartStop and by
    // Refill. The total must still be exactly 1.5, so no resume may repeat or skip a part.
    p->StartStop(Owner);
    EXPECT_EQ(p->State(), 1);
    EXPECT_FALSE(p->Timer()->isActive());
    p->StartStop(Owner);
    EXPECT_EQ(p->State(), 3);
    p->Stop(Owner);
    p->Refill(Owner);
    EXPECT_EQ(p->State(), 3);
    Pour(p.get(), 1000);
    EXPECT_EQ(p->State(), 0);
    EXPECT_EQ(rec.sum(), L("1.5"));
    const Currency ordered = L("1.5");
    EXPECT_EQ(rec.wrongResidue(&ordered), -1);
}

TEST(VirtualTRK, CancelFromEveryState)
{
    // Cancelling depends on the state: a free dispenser just resets, a loaded or stopped order is
    // returned, and while pouring, or with a full tank awaiting registration, the command is
    // refused with log code 90 and the state stays.
    struct Case { int state; QStringList tail; int after; };
    // How each state is reached from a free, held dispenser.
    const Case cases[] = {
        {0, {QStringLiteral("reset:owner")}, 0},
        {5, {QStringLiteral("state:Свободно:0:owner"), QStringLiteral("return")}, 0},
        {6, {QStringLiteral("state:Свободно:0:owner"), QStringLiteral("return")}, 0},
        {1, {QStringLiteral("state:Свободно:0:owner"), QStringLiteral("return")}, 0},
        {3, {QStringLiteral("log:90")}, 3},
        {4, {QStringLiteral("log:90")}, 4},
        {2, {QStringLiteral("log:90")}, 2},
    };
    for (const Case& c : cases) {
        Controller ctl;
        auto p = ctl.pump(0);
        p->Hold(0, Owner);
        Reach(p.get(), c.state);
        ASSERT_EQ(p->State(), c.state);
        // Attached after the state is reached, so the list holds the calls made by Cancel alone.
        PumpRecorder rec;
        rec.attach(p);
        TFillingData d;
        p->Cancel(d, Owner);
        EXPECT_EQ(rec.calls, c.tail) << c.state;
        EXPECT_EQ(p->State(), c.after) << c.state;
        // A reset brings every state back to free, without an owner.
        p->Reset(QStringLiteral("тест"), Owner);
        EXPECT_EQ(p->State(), 0);
        EXPECT_EQ(p->Owner(), NoPumpOwner);
        EXPECT_EQ(rec.calls.last(), QStringLiteral("reset:free"));
        EXPECT_FALSE(p->Timer()->isActive());
    }
}

TEST(VirtualTRK, EveryCommandFromEveryState)
{
    // The state after each command; a command outside its states changes nothing.
    enum Command { StartStop, Stop, DirectStart, Refill, Enter };
    const char* names[] = {"StartStop", "Stop", "DirectStart", "Refill", "Enter"};
    // The columns of the table below follow this order, not the numeric one; both must be changed
    // together.
    const int states[] = {0, 5, 6, 3, 4, 1, 2};
    // Each cell is the state after the row's command. From 4, for example, StartStop leads to 2
    // but Stop leads to 1, and Enter on a loaded dispenser leaves it in 5 or 6.
    const int after[5][7] = {
        // from: 0  5  6  3  4  1  2
        {0, 3, 4, 1, 2, 3, 2},   // StartStop: a loaded order starts as from its dispenser
        {0, 5, 6, 1, 1, 1, 2},   // Stop
        {0, 3, 4, 3, 4, 1, 2},   // DirectStart
        {0, 5, 6, 3, 4, 3, 2},   // Refill
        {5, 5, 6, 3, 4, 1, 0},   // Enter (a dose)
    };
    for (int c = 0; c < 5; ++c)
        for (int i = 0; i < 7; ++i) {
            // A new controller for each pair, so no order or owner is left over from the previous
            // one.
            Controller ctl;
            auto p = ctl.pump(0);
            p->Hold(0, Owner);
            Reach(p.get(), states[i]);
            PumpRecorder rec;
            rec.attach(p);
            TFillingData d = Order(otByVolume, "2");
            switch (c) {
            case StartStop: p->StartStop(Owner); break;
            case Stop: p->Stop(Owner); break;
            case DirectStart: p->DirectStart(Owner); break;
            case Refill: p->Refill(Owner); break;
            default: p->Enter(d, Owner); break;
            }
            const std::string what = std::string(names[c]) + " from " + std::to_string(states[i]);
            EXPECT_EQ(p->State(), after[c][i]) << what;
            EXPECT_EQ(p->Timer()->isActive(), p->State() == 3 || p->State() == 4) << what;
            // An ignored command must also be silent: not even a log call is allowed.
            if (p->State() == states[i]) {
                EXPECT_TRUE(rec.calls.isEmpty()) << what;
            }
            // The order poured after the command is the one loaded before it (or the new dose).
            if (p->State() == 3) {
                // Only a dose can be poured out to its end, so state 4 is left alone. The filter
                // matches any token containing "end", so an unexpected fullend would spoil the
                // count as well.
                Pour(p.get(), 10000);
                EXPECT_EQ(p->State(), 0) << what;
                EXPECT_EQ(rec.calls.filter(QStringLiteral("end")).size(), 1) << what;
            }
        }
}

TEST(VirtualTRK, HoldTransferAndStateOnAttach)
{
    Controller c;
    auto p = c.pump(0);
    auto target = c.pump(1);
    PumpRecorder rec;
    // A handler of its own, because the recorder drops both the colour and the report made on
    // attaching, and those are what is checked here.
    p->SetOnChangePumpState([&](const QString& text, quint32 color, bool active, const QString& owner) {
        rec.calls << QStringLiteral("%1:%2:%3:%4").arg(text).arg(color).arg(active).arg(owner);
    });
    EXPECT_EQ(rec.calls, QStringList{QStringLiteral("Свободно:12632256:0:") + NoPumpOwner});
    EXPECT_TRUE(p->Hold(0, Owner));
    // A held dispenser refuses a second Hold even from the same owner, and NoPumpOwner cannot take
    // one at all.
    EXPECT_FALSE(p->Hold(0, Owner));
    EXPECT_FALSE(target->Hold(0, NoPumpOwner));

    TFillingData d = Order(otByVolume, "3");
    EXPECT_FALSE(p->TestSourceTransfer(Owner));
    p->Enter(d, Owner);
    // A dispenser can give an order away once it has one loaded, and can accept one while it is
    // free; after the transfer the target no longer qualifies.
    EXPECT_TRUE(p->TestSourceTransfer(Owner));
    EXPECT_TRUE(target->TestTargetTransfer(Owner));
    target->CompleteTransfer(d, Owner);
    EXPECT_EQ(target->State(), 5);
    EXPECT_FALSE(target->TestTargetTransfer(Owner));

    // A dispenser that pours or holds an order does not take another.
    PumpRecorder trec;
    trec.attach(target);
    TFillingData other = Order(otFullTank, "0");
    // Refused with log code 90 both when loaded and when pouring. The original three litres must
    // survive both attempts, which the final sum confirms.
    target->CompleteTransfer(other, Owner);
    EXPECT_EQ(target->State(), 5);
    target->DirectStart(Owner);
    target->CompleteTransfer(other, Owner);
    EXPECT_EQ(target->State(), 3);
    EXPECT_EQ(trec.calls.filter(QStringLiteral("log:90")).size(), 2);
    Pour(target.get(), 1000);
    EXPECT_EQ(trec.sum(), L("3"));
}

TEST(VirtualTRK, CommandsAndStatesAreJournalled)
{
    CoreFixture core;
    QList<QPair<int, QString>> rows;
    // Installed before the controller exists, because creating a dispenser already journals its
    // initial reset.
    EventLog->OnLog = [&](quint8 c, const QString& t) { rows << qMakePair(int(c), t); };
    Controller c;
    auto p = c.pump(3);
    TFillingData d = Order(otByVolume, "0.03");
    p->Enter(d, Owner);
    p->DirectStart(Owner);
    Pour(p.get(), 5);
    // The log object is shared and the handler refers to local variables, so it must be removed
    // before they go out of scope.
    EventLog->OnLog = nullptr;
    QStringList texts;
    for (const auto& r : rows) texts << QStringLiteral("%1|").arg(r.first) + r.second;
    // Commands are journalled under code 42 with this ending, which names the dispenser and the
    // device; state changes use code 43 and a layout of their own.
    const QString device = QStringLiteral("\rКолонка: <3>\rУстройство: <ТРК-эмулятор>");
    EXPECT_TRUE(texts.contains(QStringLiteral("42|Послана команда \"Сброс\"\rначальный сброс") + device));
    EXPECT_TRUE(texts.contains(QStringLiteral("42|Пользователь послал команду \"Загрузить дозу\"") + device));
    EXPECT_TRUE(texts.contains(QStringLiteral("42|Команда контроллеру \"Прямой пуск\"") + device));
    EXPECT_TRUE(texts.contains(QStringLiteral("43|Колонка <3> изменила свое состояние.\rСтарое  состояние: <Свободно>\rНовое состояние:   <Готов к пуску>\rУстройство: <ТРК-эмулятор>")));
    EXPECT_TRUE(texts.contains(QStringLiteral("42|Послана команда \"Сброс\"\rокончание заказа") + device));
}

TEST(VirtualTRK, SettingsFrameEditsTheDevice)
{
    Controller c(QStringLiteral("Speed=2,RoundType=3"));
    auto* w = qobject_cast<TVirtualTRKSetupForm*>(c.frame->Setup());
    ASSERT_TRUE(w);
    // Setup gives the same widget each time, so the pointer taken above stays good for the rest of
    // the test.
    EXPECT_EQ(c.frame->Setup(), w);
    EXPECT_EQ(w->ui->SpeedTrackBar->value(), 2);
    EXPECT_EQ(w->ui->RoundTypeCmb->currentText(), QStringLiteral("Математический"));
    EXPECT_EQ(w->ui->RoundTypeCmb->count(), 5);
    EXPECT_EQ(w->ui->DriverDescription_lbl->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Эмулятор ТРК"));
    w->ui->SpeedTrackBar->setValue(5);
    // The list counts from zero and the option from one, so index 4 is RoundType 5.
    w->ui->RoundTypeCmb->setCurrentIndex(4);
    EXPECT_EQ(c.frame->Options(), QStringLiteral("Speed=5,RoundType=5"));
    EXPECT_FALSE(w->ui->TotalizerChk->isChecked());
    w->ui->TotalizerChk->setFocus();
    // A key press goes through the check box's own input handling, as a user's would, and must
    // reach the device's options at once.
    QTest::keyClick(w->ui->TotalizerChk, Qt::Key_Space);
    EXPECT_EQ(c.frame->Options(), QStringLiteral("Speed=5,RoundType=5,Totalizer=1"));
    c.frame->SetOptions(QStringLiteral("Speed=5,RoundType=5"));
    // Calling Setup again loads the current options into the existing controls; the check box has
    // to lose the mark set by the key press.
    c.frame->Setup();
    EXPECT_FALSE(w->ui->TotalizerChk->isChecked());
    // A Qt parent deletes its children, so the widget must be detached before host is destroyed,
    // or it would be deleted apart from the device that owns it.
    QWidget host;
    w->setParent(&host);
    w->setParent(nullptr);   // the host gives it back; the device still owns it
    c.frame.reset();          // the frame goes with the device
}
