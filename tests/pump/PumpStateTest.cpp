// The dispenser's state machine through a test driver: commands and callbacks of this and of
// other workplaces, disable and blockade, total cancel, automatic cancel, unstable ends.
#include "PumpFixture.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

using lovir::Currency;

namespace {

// A dispenser driver the test drives by hand: it records the commands it gets and lets the
// test raise every callback, with any owner.
class TestDriver : public IDrvPump {
public:
    Currency GetAdder(quint8, bool) override { return Currency::fromInt(-1); }
    // A refused Hold is still recorded, but it leaves the stored owner alone.
    bool Hold(quint8, const QString& Owner) override
    {
        calls << QStringLiteral("Hold");
        if (!HoldAnswer) return false;
        owner = Owner;
        return true;
    }
    void Enter(TFillingData& D, const QString&) override
    {
        calls << QStringLiteral("Enter");
        // Keeps a copy of the order data, so a test can look at what was sent after the call has
        // returned.
        last = D;
    }
    void StartStop(const QString&) override { calls << QStringLiteral("StartStop"); }
    void Stop(const QString&) override { calls << QStringLiteral("Stop"); }
    void DirectStart(const QString&) override { calls << QStringLiteral("DirectStart"); }
    // The two spellings tell a cancel sent for a free dispenser from one sent for an order that
    // has an owner.
    void Cancel(TFillingData&, const QString& Owner) override
    {
        calls << (Owner == NoPumpOwner ? QStringLiteral("Cancel:free") : QStringLiteral("Cancel"));
    }
    bool TestSourceTransfer(const QString&) override { return false; }
    bool TestTargetTransfer(const QString&) override { return false; }
    void CompleteTransfer(TFillingData&, const QString&) override {}
    void Refill(const QString&) override {}
    // Confirms at once: onReset is raised with the caller's owner before Reset returns, so tests
    // can check the new state right after the command. The reason goes into the recorded text,
    // which shows which path of the dispenser asked for the reset. The handler may still be empty
    // before a dispenser has been attached.
    void Reset(const QString& Reason, const QString& Owner) override
    {
        calls << QStringLiteral("Reset:") + Reason;
        if (onReset) onReset(Owner);
    }
    bool GetPresetOrder(TOrderRec&) override { return false; }
    TDrvPumpInfo GetPumpInfo() override { return info; }
    void CreateChannal(quint8) override {}
    // This and the setters below only store the handler. Nothing is raised on its own; a test
    // calls the stored member directly, with whatever owner it wants to play.
    void SetOnChangePumpState(TOnChangePumpState H) override { onState = std::move(H); }
    void SetOnChangePumpDose(TOnChangePumpDose H) override { onDose = std::move(H); }
    void SetOnChangeHoseSignals(TOnChangeHoseSignals H) override { onSignals = std::move(H); }
    void SetOnOrderEnd(TOnOrderEnd H) override { onEnd = std::move(H); }
    void SetOnOrderFullTankEnd(TOnOrderFullTankEnd H) override { onFullEnd = std::move(H); }
    void SetOnOrderReturn(TOnOrderReturn H) override { onReturn = std::move(H); }
    void SetOnToLog(TOnPumpToLog H) override { onLog = std::move(H); }
    void SetOnBusy(TOnPumpBusy H) override { onBusy = std::move(H); }
    void SetOnReset(TOnPumpReset H) override { onReset = std::move(H); }
    void SetOnAuthorization(TOnPumpNotify H) override { onAuth = std::move(H); }
    void SetOnStopping(TOnPumpNotify H) override { onStopping = std::move(H); }
    void SetOnDisable(TOnPumpNotify H) override { onDisable = std::move(H); }

    // Volume, amount and full-tank orders are all allowed, and the limits lie far above the 10 l
    // the tests order, so no entry is turned down for the driver's sake. GetPumpInfo returns a
    // copy, so a change made here in mid-test shows up at the next query.
    TDrvPumpInfo info = [] {
        TDrvPumpInfo i;
        i.MaxVolume = Currency::fromInt(990);
        i.MaxAmount = Currency::fromInt(9999);
        i.FullTankEnabled = i.AmountOrderEnabled = i.VolumeOrderEnabled = true;
        i.TotalizerDigits = -1;
        i.RecalcFactor = Currency::fromString(QStringLiteral("0.01"));
        return i;
    }();
    bool HoldAnswer = true;
    QString owner;
    QStringList calls;
    TFillingData last;
    TOnChangePumpState onState;
    TOnChangePumpDose onDose;
    TOnChangeHoseSignals onSignals;
    TOnOrderEnd onEnd;
    TOnOrderFullTankEnd onFullEnd;
    TOnOrderReturn onReturn;
    TOnPumpToLog onLog;
    TOnPumpBusy onBusy;
    TOnPumpReset onReset;
    TOnPumpNotify onAuth, onStopping, onDisable;
};

// Hands the same driver to every dispenser that asks. The driver holds one set of handlers, so its
// callbacks go to the dispenser attached last.
class TestController : public TVirtualTRKSetupFrame {
public:
    TestController() : TVirtualTRKSetupFrame(nullptr) {}
    std::shared_ptr<IDrvPump> GetNewDrvPump(int, int) override { return driver; }
    int Connect() override { return ConnectAnswer; }
    std::shared_ptr<TestDriver> driver = std::make_shared<TestDriver>();
    // 0 lets a reconnect succeed; the tests use -1 for one that fails.
    int ConnectAnswer = 0;
};

// Plays the owner of another workplace. It only has to differ from the dispenser's own
// LocalPumpGUID.
const QString Other = QStringLiteral("{00000000-1111-2222-3333-444444444444}");

class PumpState : public DemoStation {
protected:
    // The timeout is in seconds: 5 here becomes the interval of 5000 ms that the automatic cancel
    // test expects.
    QByteArray Settings() override { return "[Pumps]\nUseDosePass=1\nIsAutoCancel=1\nAutoCancelTimeout=5\n"; }
    // The fixture's pumps list owns the dispenser, so the returned pointer is valid until
    // pumps.clear(). Commands recorded while the device was being attached are dropped, and a test
    // sees only what it caused itself.
    TPump* Make()
    {
        auto p = std::make_unique<TPump>(1, 3, Strip());
        p->SetDevice(ctl);
        pumps.push_back(std::move(p));
        drv()->calls.clear();
        return pumps.back().get();
    }
    TestDriver* drv() { return ctl->driver.get(); }
    // An order of 10 l sent to the driver: state 4.
    TPump* Active()
    {
        TPump* p = Make();
        p->SetCursor(0);
        p->Enter();
        QTest::keyClicks(p->OrderEdit(), QStringLiteral("10"));
        p->Enter();
        EXPECT_EQ(p->State(), TPump::psActive);
        drv()->calls.clear();
        return p;
    }
    QString Own(TPump* p) { return p->LocalPumpGUID(); }
    std::shared_ptr<TestController> ctl = std::make_shared<TestController>();
};

} // namespace

TEST_F(PumpState, OwnerTextIsKeptPerDispenser)
{
    TPump* p = Make();
    const QString guid = p->LocalPumpGUID();
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(guid.size(), 38);
    EXPECT_TRUE(guid.startsWith(QLatin1Char('{')));
    // The first dispenser is destroyed before the second is made, so the equal text cannot come
    // from a live object.
    pumps.clear();
    TPump* again = Make();
    EXPECT_EQ(again->LocalPumpGUID(), guid) << "read back from the settings file";
}

// No dispenser has the number 99. The constructor first reports the missing record and then
// throws; the used-up answer proves that the report was shown.
TEST_F(PumpState, ADispenserWithoutHosesIsNotCreated)
{
    responder->answer(QStringLiteral("Нет записи о колонке."), lovir::No);
    EXPECT_ANY_THROW(TPump(99, 3, Strip()));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(PumpState, OtherWorkplacesOrders)
{
    TPump* p = Make();
    drv()->onBusy(Other);
    EXPECT_EQ(p->State(), TPump::psBusy);
    EXPECT_TRUE(p->IsActive());
    // The dose callback takes what is left first and what is poured second. The first report sets
    // the full size at 20, so 5 left gives 5 / 20 = 25 on the bar, which runs down as the fuel
    // flows.
    drv()->onDose(Other, L("20"), L("0"));
    drv()->onDose(Other, L("5"), L("15"));
    EXPECT_EQ(p->Progress()->value(), 25);
    drv()->onEnd(Other);
    EXPECT_EQ(p->State(), TPump::psIdle);
    drv()->onBusy(Own(p));
    EXPECT_EQ(p->State(), TPump::psIdle) << "our own busy report changes nothing";
    drv()->onBusy(Other);
    // A returned order and a full-tank end free the dispenser just as the normal end above does,
    // provided the owner is the one that took it.
    drv()->onReturn(false, Other);
    EXPECT_EQ(p->State(), TPump::psIdle);
    drv()->onBusy(Other);
    drv()->onFullEnd(false, Other);
    EXPECT_EQ(p->State(), TPump::psIdle);
    drv()->onBusy(Other);
    drv()->onReset(Other);
    EXPECT_EQ(p->State(), TPump::psBusy) << "another workplace's reset is not ours";
    // The dispenser is still busy with the other workplace's order, but under network control it
    // no longer counts as active.
    drv()->info.NetControlled = true;
    EXPECT_FALSE(p->IsActive());
    p->TotalCancel();   // network-controlled: no question, nothing sent
    EXPECT_TRUE(drv()->calls.isEmpty());
    // Messages that belong to another owner stay out of this workplace's journal.
    drv()->onLog(91, QStringLiteral("другой"), Other);
    EXPECT_TRUE(JournalOf(91).isEmpty());
}

TEST_F(PumpState, DisableBlockadeAndReconnect)
{
    TPump* p = Make();
    drv()->onDisable();
    EXPECT_EQ(p->State(), TPump::psDisabled);
    // A state report lifts the disabled state even though it carries no owner.
    drv()->onState(QStringLiteral("Свободна"), 0, false, NoPumpOwner);
    EXPECT_EQ(p->State(), TPump::psIdle);

    drv()->onDisable();
    // Enter on a disabled dispenser tries to connect again instead of opening an order. A failed
    // attempt leaves it disabled, and the next Enter may try once more.
    ctl->ConnectAnswer = -1;
    p->Enter();
    EXPECT_EQ(p->State(), TPump::psDisabled);
    ctl->ConnectAnswer = 0;
    p->Enter();
    EXPECT_EQ(p->State(), TPump::psIdle);

    // A blockade holds the driver and shows the dispenser as disabled. Lifting it sends a reset,
    // and the dispenser is idle again as soon as the driver has confirmed.
    EXPECT_TRUE(p->OrderBlockade(true));
    EXPECT_EQ(p->State(), TPump::psDisabled);
    EXPECT_TRUE(p->OrderBlockade(false));
    EXPECT_EQ(drv()->calls.last(), QStringLiteral("Reset:сброс после блокировки"));
    EXPECT_EQ(p->State(), TPump::psIdle);

    // With the driver held by someone else, a blockade fails and leaves a journal entry, while an
    // order entry also puts up a message. Neither changes the idle state.
    drv()->HoldAnswer = false;
    EXPECT_FALSE(p->OrderBlockade(true));
    EXPECT_EQ(JournalOf(44), QStringList{QStringLiteral("Ввод заказа невозможен\rТРК <1> занята.")});
    responder->answer(QStringLiteral("занята"), lovir::Ok);
    p->Enter();
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(JournalOf(91).size(), 1);
}

TEST_F(PumpState, CancelByState)
{
    TPump* p = Make();
    // An idle dispenser asks first and then sends the cancel without an owner, since there is no
    // order of its own to name.
    responder->answer(QStringLiteral("Послать команду сброс?"), lovir::Ok);
    p->Cancel();
    EXPECT_EQ(drv()->calls, QStringList{QStringLiteral("Cancel:free")});

    // Cancelling the hose selection just leaves that mode, and no question is prepared for it.
    p->SetSelectHoseMode();
    EXPECT_EQ(p->State(), TPump::psSelectHose);
    p->Cancel();
    EXPECT_EQ(p->State(), TPump::psIdle);

    drv()->calls.clear();
    p->Enter();
    ASSERT_EQ(p->State(), TPump::psEntering);
    p->Enter();   // nothing typed: nothing happens
    EXPECT_EQ(p->State(), TPump::psEntering);
    // The full-tank switch goes both ways: the second call returns to the order by volume. In
    // between, the ordinary type change has no effect.
    p->ChangeFullTankOrderType();
    p->ChangeOrderType();   // a full-tank order keeps its type
    EXPECT_EQ(p->Order().OrderType, otFullTank);
    p->ChangeFullTankOrderType();
    EXPECT_EQ(p->Order().OrderType, otByVolume);
    p->Cancel();
    // Entry has already taken hold of the driver, so giving it up must release it with a reset.
    EXPECT_EQ(drv()->calls.last(), QStringLiteral("Reset:отмена ввода заказа"));
    EXPECT_EQ(p->State(), TPump::psIdle);

    // After the confirmation the reset goes out in this dispenser's own name and frees it, whereas
    // a reset reported by the other workplace leaves it busy, as OtherWorkplacesOrders shows.
    responder->answer(QStringLiteral("Сбросить занятость колонки?"), lovir::Ok);
    drv()->onBusy(Other);
    p->TotalCancel();
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(drv()->calls.last(), QStringLiteral("Reset:общий сброс"));
}

TEST_F(PumpState, ActiveOrderCommands)
{
    TPump* p = Active();
    p->Enter();   // a full tank waiting for registration is ended this way
    EXPECT_EQ(drv()->calls, QStringList{QStringLiteral("Enter")});
    EXPECT_EQ(drv()->last.Volume, L("10"));
    EXPECT_GT(drv()->last.OrderID, 0);
    p->DirectStart();
    p->StartStop();
    // mid(1) skips the Enter checked above.
    EXPECT_EQ(drv()->calls.mid(1), (QStringList{QStringLiteral("DirectStart"), QStringLiteral("StartStop")}));
    p->CursorRight();
    EXPECT_EQ(p->CursorIndex(), 0) << "the cursor stays while an order runs";
    // lovir::Cancel is the operator's "no" to the question, so the running order goes on and
    // StartStop stays the last command.
    responder->answer(QStringLiteral("Отменить дальнейшее выполнение заказа?"), lovir::Cancel);
    p->Cancel();
    EXPECT_EQ(drv()->calls.last(), QStringLiteral("StartStop")) << "not confirmed: nothing sent";
}

TEST_F(PumpState, AutoCancelFiresOnceAndOnlyWhenActive)
{
    TPump* idle = Make();
    // The stopping signal starts the wait even on an idle dispenser. Whether there is an order to
    // cancel is decided when the timer fires.
    drv()->onStopping();
    ASSERT_TRUE(idle->AutoCancelTimer()->isActive());
    EXPECT_TRUE(lovir::FireTimer(idle->AutoCancelTimer()));
    EXPECT_TRUE(drv()->calls.isEmpty()) << "nothing to cancel";
    // The driver is shared, so the idle dispenser is removed before the active one takes over its
    // handlers.
    pumps.clear();

    TPump* p = Active();
    EXPECT_EQ(p->AutoCancelTimer()->interval(), 5000);
    drv()->onStopping();
    drv()->onAuth();   // authorised: the wait is over
    EXPECT_FALSE(p->AutoCancelTimer()->isActive());
    drv()->onStopping();
    EXPECT_TRUE(lovir::FireTimer(p->AutoCancelTimer()));
    // A second firing finds the timer stopped, so one stop leads to one cancel at most.
    EXPECT_FALSE(lovir::FireTimer(p->AutoCancelTimer()));
    // The cancel carries the order's owner and comes without a question, as nobody may be at the
    // screen when the time runs out.
    EXPECT_EQ(drv()->calls, QStringList{QStringLiteral("Cancel")});
    EXPECT_EQ(JournalOf(42), QStringList{QStringLiteral("Послана команда отмена выполнения заказа\r"
                                                        "при истечении периода ожидания продолжения заказа.")});
}

TEST_F(PumpState, UnstableEnds)
{
    TPump* p = Active();
    const int id = p->OrderID();
    // The first report sets the full size at 10; 6 left then gives 60 on the bar.
    drv()->onDose(Own(p), L("10"), L("0"));
    drv()->onDose(Own(p), L("6"), L("4"));
    EXPECT_EQ(p->Progress()->value(), 60);
    // Not confirmed: the driver is reset and nothing is registered.
    responder->answer(QStringLiteral("Предположительно было отпущено: 4,00лит."), lovir::Cancel);
    // The true flag marks an uncertain end, so the operator is asked to confirm the 4 l reported
    // last. On refusal the row keeps a volume of 0.
    drv()->onReturn(true, Own(p));
    EXPECT_EQ(drv()->calls.last(), QStringLiteral("Reset:частично выполненный заказ"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), Currency());
    EXPECT_EQ(p->State(), TPump::psIdle);

    // A partial end without the flag asks nothing; a second one is ignored.
    p = Active();
    // 10 l were ordered and 7.5 are left, so 2.5 l are registered, and 2.5 at 52.40 gives the
    // 131,00 in the journal. The single entry also shows that the declined end above wrote none.
    drv()->onDose(Own(p), L("7.5"), L("2.5"));
    drv()->onReturn(false, Own(p));
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(JournalOf(41).size(), 1);
    EXPECT_TRUE(JournalOf(41)[0].contains(QStringLiteral("Отгружено: 2,50 лит. (на 131,00р.)")));

    // A full tank with the flag and nothing poured registers 0 without a question.
    pumps.clear();
    p = Make();
    p->SetCursor(0);
    p->Enter();
    // A full-tank order needs no volume, so the second Enter confirms it with nothing typed.
    p->ChangeFullTankOrderType();
    p->Enter();
    ASSERT_EQ(p->State(), TPump::psActive);
    drv()->onFullEnd(true, Own(p));
    EXPECT_EQ(drv()->calls.last(), QStringLiteral("Reset:после регистрации Полн.бак"));
    // The 2.5 l order and this empty full tank make two entries.
    EXPECT_EQ(JournalOf(41).size(), 2);
}
