// Orders that move between dispensers, refills named by an outside device, and orders that
// start at the dispenser or come from an active device.
#include "PumpFixture.h"

#include "core/PaymentSDKUnit.h"

#include <QLineEdit>
#include <QTest>

using lovir::Currency;

namespace {

// A payment that records the events it is told of.
class EventRecordingPayment : public IPayment {
public:
    // EventRecordingPayment supplies neither a frame here nor an info panel below, so it needs no
    // widgets of its own.
    QWidget* GetFrame() override { return nullptr; }
    QString PaymentModeName() override { return QStringLiteral("Карта"); }
    // Stage and Event are joined as numbers with a colon, so stage 1 with event 7 is kept as
    // "1:7". The tests count these strings, which shows both that an event came and how often.
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec&) override
    {
        events << QStringLiteral("%1:%2").arg(Stage).arg(Event);
        return true;
    }
    bool ConfirmChoisePM(TOrderRec&, bool) override { return true; }
    int PaymentModeID() override { return 0; }
    bool Registration(TOrderRec&) override { return true; }
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel>) override {}
    bool IsCash() override { return false; }
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return false; }
    QStringList events;
};

// A payment whose recipient must be authorised: such an order stays where it was typed.
class AuthPayment : public EventRecordingPayment, public IPaymentAuthorization {
public:
    // TestSourceTransfer refuses an order with this payment even though the answer here is true,
    // so being authorised already does not make the order movable.
    bool IsAuthorized() override { return true; }
    TStopPumpEvent SetOnStopPump(TStopPumpEvent) override { return {}; }
};

// The emulated dispenser with the outside-order interface a driver may offer.
class OutsideDriver : public TVirtualTRKPump, public IOutsideOrders {
public:
    using TVirtualTRKPump::TVirtualTRKPump;
    // The three setters keep the handlers in public fields, so a test can call them directly as
    // the device would and check what they return.
    void SetOnOutsideOrderStart(TOutsideOrderStart H) override { onStart = std::move(H); }
    void SetOnOutsideOrderInit(TOutsideOrderInit H) override { onInit = std::move(H); }
    void SetOnSSSOrderRegistration(TOutsideOrderRegistration H) override { onRegistration = std::move(H); }
    TOutsideOrderStart onStart;
    TOutsideOrderInit onInit;
    TOutsideOrderRegistration onRegistration;
};

// Hands the pump an OutsideDriver and keeps a pointer to it, because the test has to reach the
// handlers that the pump installs.
class OutsideController : public TVirtualTRKSetupFrame {
public:
    OutsideController() : TVirtualTRKSetupFrame(nullptr) {}
    std::shared_ptr<IDrvPump> GetNewDrvPump(int Num, int) override
    {
        // The device pointer is left empty, so a driver built here has no owning device it could
        // lock.
        driver = std::make_shared<OutsideDriver>(std::weak_ptr<IDevice>(), 5, Num);
        return driver;
    }
    // Filled only when GetNewDrvPump runs, so it is null before the pump is given its device. A
    // second call replaces it, which means one controller of this kind suits one pump per test.
    std::shared_ptr<OutsideDriver> driver;
};

// A driver that would let any order go: the order's own check must hold a poured one back.
class AllowingDriver : public TVirtualTRKPump {
public:
    using TVirtualTRKPump::TVirtualTRKPump;
    // Says yes for whatever pump GUID it is given, so a refusal seen by the test cannot have come
    // from the driver.
    bool TestSourceTransfer(const QString&) override { return true; }
};

// Supplies the driver that never objects to a transfer, described like an ordinary emulated one.
class AllowingController : public TVirtualTRKSetupFrame {
public:
    AllowingController() : TVirtualTRKSetupFrame(nullptr) {}
    std::shared_ptr<IDrvPump> GetNewDrvPump(int Num, int Type) override
    {
        auto d = std::make_shared<AllowingDriver>(std::weak_ptr<IDevice>(), 1, Num);
        // The base class builds a regular driver just to obtain its pump info, which is then given
        // to the allowing driver. That keeps the two alike in everything the info describes.
        d->SetPumpInfo(TVirtualTRKSetupFrame::GetNewDrvPump(Num, Type)->GetPumpInfo());
        return d;
    }
};

// The row helpers query "flOrders" directly, so the tests compare what was stored with what the
// pump reports about itself.
class PumpTransfer : public DemoStation {
protected:
    // Brings an order for the given volume to the active state on the first hose: the first Enter
    // opens the entry, the typed text goes into its edit, and the second Enter confirms it. The
    // state is checked with EXPECT, since ASSERT needs a function returning void, so a failure
    // here is reported but does not stop the test.
    TPump* Active(TPump* p, const QString& Volume)
    {
        p->SetCursor(0);
        p->Enter();
        QTest::keyClicks(p->OrderEdit(), Volume);
        p->Enter();
        EXPECT_EQ(p->State(), TPump::psActive);
        return p;
    }
    // Used before and after an action: the difference tells whether a row was added.
    int Orders() { return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders")")).toInt(); }
    Currency RowVolume(int OrderID)
    {
        return Money(QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", OrderID}});
    }
    int RowHose(int OrderID)
    {
        return Scalar(QStringLiteral(R"(SELECT "HoseID" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", OrderID}}).toInt();
    }
};

} // namespace

// The order has to keep its identity on the way: the same OrderID and UID turn up on the target,
// while the pump number changes from 1 to 2.
TEST_F(PumpTransfer, AnUnpouredOrderMovesWithItsRowAndIsRegisteredOnTheTarget)
{
    TPump* src = MakePump(1);
    TPump* dst = MakePump(2);
    Active(src, QStringLiteral("10"));
    // The identifiers are copied before the move, because the source is idle afterwards and can no
    // longer supply them.
    const int id = src->OrderID();
    const QString uid = src->Order().UID;
    // Counted once the order is active and already has its row, so an equal count after the pour
    // means the target wrote into that row.
    const int rows = Orders();

    // TestSourceTransfer fills this record from the order and TestTargetTransfer judges the target
    // by it, so the two have to run in this order. TransferOrder takes the pumps themselves.
    TFillingData d;
    ASSERT_TRUE(src->TestSourceTransfer(d));
    EXPECT_EQ(d.OrderID, id);
    ASSERT_TRUE(dst->TestTargetTransfer(d));
    ASSERT_TRUE(TPump::TransferOrder(*src, *dst));

    EXPECT_EQ(src->State(), TPump::psIdle);
    EXPECT_EQ(dst->State(), TPump::psActive);
    EXPECT_EQ(dst->OrderID(), id);
    EXPECT_EQ(dst->Order().UID, uid);
    EXPECT_EQ(dst->Order().PumpNum, 2);
    EXPECT_EQ(dst->ResidueVolume(), L("10"));
    EXPECT_EQ(Emul(dst)->State(), 5) << "the target's driver holds the order";
    const QStringList moved = JournalOf(40);
    // Of the three entries the first is not examined. The second must be the removal from pump 1
    // and the third the arrival on pump 2, which also fixes their order.
    ASSERT_EQ(moved.size(), 3);
    EXPECT_EQ(moved[1], QStringLiteral("Снят заказ с колонки 1\rдля осуществления операции перевода заказа"));
    EXPECT_TRUE(moved[2].startsWith(QStringLiteral("Переведен заказ № %1\rКолонка: <2>").arg(dst->Order().OrderNum)))
        << moved[2].toStdString();
    // The order was given no payment in this test, and the entry must say so.
    EXPECT_TRUE(moved[2].endsWith(QStringLiteral("Вид оплаты: неопределен")));

    // Read from the target after the move, so the later checks on the row and the counter concern
    // the hose that really pours.
    const int hose = dst->Hose(dst->CursorIndex())->HoseID;
    // The counter is taken before the pour, so the last check proves it grew by exactly 10 litres:
    // neither skipped nor counted twice.
    const Currency adder = Adder(hose);
    dst->DirectStart();
    Pour(dst);
    EXPECT_EQ(dst->State(), TPump::psIdle);
    EXPECT_EQ(Orders(), rows) << "no second row";
    EXPECT_EQ(RowVolume(id), L("10"));
    // The row must now name the target's hose, although it was created for an order on the source.
    EXPECT_EQ(RowHose(id), hose);
    EXPECT_EQ(Adder(hose), adder + L("10"));
}

// Goes through the refusals on the source side and then those on the target side. Each one puts up
// a message, so an answer is queued before the call that will ask for it.
TEST_F(PumpTransfer, EachRefusalShowsItsText)
{
    controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));   // pours in small steps
    TPump* src = MakePump(1);
    TPump* dst = MakePump(2);
    TFillingData d;
    const QString notSource = QStringLiteral("Перевод заказа с колонки <1> невозможен.\rКолонка в не подходящем состоянии.");

    responder->answer(QStringLiteral("Колонка в не подходящем"), lovir::Ok);
    EXPECT_FALSE(src->TestSourceTransfer(d)) << "idle: nothing to move";

    Active(src, QStringLiteral("10"));
    auto auth = std::make_shared<AuthPayment>();
    // The payment is put straight into the live order, which makes it the sole difference from an
    // order that may be moved.
    src->OrderRef().Payment = auth;
    responder->answer(QStringLiteral("неперемещаемый"), lovir::Ok);
    EXPECT_FALSE(src->TestSourceTransfer(d));
    // Taken out again so that the next refusal can only be caused by the poured fuel.
    src->OrderRef().Payment.reset();

    src->DirectStart();
    // One tick pours a part of the 10 litres and leaves the order active. The two asserts below
    // confirm this, as a finished pour would be refused for another reason.
    lovir::FireTimer(Emul(src)->Timer());
    ASSERT_NE(src->ResidueVolume(), L("10"));
    ASSERT_EQ(src->State(), TPump::psActive);
    responder->answer(QStringLiteral("Колонка в не подходящем"), lovir::Ok);
    EXPECT_FALSE(src->TestSourceTransfer(d)) << "something has poured";
    // The whole list is compared, so each refusal is journalled once and in order. The first and
    // third share one text because an idle pump and a partly poured order are both reported as an
    // unsuitable state.
    EXPECT_EQ(JournalOf(90), (QStringList{notSource,
                                          QStringLiteral("Перевод заказа с колонки <1> невозможен.\rИспользуется неперемещаемый вид оплаты."),
                                          notSource}));
    // Emptied so that the last entry read in the cases below comes from the target's checks and
    // not from the source's.
    journal.clear();

    // The target's checks, on a record of an unpoured order of 10 l.
    TFillingData order;
    // The fuel is taken from the target's own first hose, so the unchanged record suits it and
    // each case spoils just one thing.
    order.FuelName = dst->Hose(0)->FuelName;
    order.OrderType = otByVolume;
    order.Volume = L("10");
    struct Case {
        const char* name;
        std::function<void(TFillingData&)> change;
        QString text;
        lovir::MsgButton answer;
    };
    const QString prefix = QStringLiteral("Перевод заказа невозможен!\r");
    // Each case changes one field. The unknown fuel and the dose of 10.005 are refused outright,
    // while 900000 litres only raises a question, which is declined here with Cancel.
    const std::vector<Case> cases = {
        {"no such fuel", [](TFillingData& o) { o.FuelName = QStringLiteral("Керосин"); },
         prefix + QStringLiteral("В колонке - приемнике <2> нет\rсоответствующего топлива."), lovir::Ok},
        {"step", [](TFillingData& o) { o.Volume = L("10.005"); },
         prefix + QStringLiteral("Заданую дозу невозможно задать\rна колонке приемнике <2> по причине\rотличия в дистретности"),
         lovir::Ok},
        {"tank declined", [](TFillingData& o) { o.Volume = L("900000"); },
         QStringLiteral("емкости недостаточно топлива.\rВы уверены, что необходимо перевести заказ\rна данную колонку?"),
         lovir::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, or the wrong fuel of the first would still be there in the
        // second.
        TFillingData o = order;
        c.change(o);
        // The answer is queued without a text of its own, since the text is checked through the
        // journal below.
        responder->answer(QString(), c.answer);
        EXPECT_FALSE(dst->TestTargetTransfer(o));
        ASSERT_FALSE(journal.isEmpty());
        EXPECT_TRUE(journal.last().contains(c.text)) << journal.last().toStdString();
        // A refused check must leave the target free to take another order.
        EXPECT_EQ(dst->State(), TPump::psIdle);
    }
    responder->answer(QStringLiteral("емкости недостаточно"), lovir::Ok);
    TFillingData big = order;
    // The same volume as in the declined case; the answer alone turns the refusal into consent.
    big.Volume = L("900000");
    EXPECT_TRUE(dst->TestTargetTransfer(big)) << "confirmed by the operator";

    // The target now holds an order of its own. The record passed next is the unspoilt one, so the
    // active state is the reason left to refuse it.
    Active(dst, QStringLiteral("5"));
    responder->answer(QStringLiteral("в активном состоянии"), lovir::Ok);
    EXPECT_FALSE(dst->TestTargetTransfer(order));
    EXPECT_EQ(JournalOf(90).last(), prefix + QStringLiteral("Колонка - приемник <2> в активном состоянии."));
    // Nothing may be left in the queue: an unused answer would mean that an expected message never
    // appeared.
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// The driver agrees to everything here, so the refusal at the end has to be the pump's own
// decision, based on what has poured.
TEST_F(PumpTransfer, APartlyPouredOrderStaysWhateverTheDriverAllows)
{
    auto ctl = std::make_shared<AllowingController>();
    ctl->SetDeviceName(QStringLiteral("ТРК-эмулятор"));
    ctl->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
    auto pump = std::make_unique<TPump>(1, 3, Strip());
    // The raw pointer is taken before the pump is moved into the fixture's list, which owns it
    // from then on.
    TPump* src = pump.get();
    src->SetDevice(ctl);
    pumps.push_back(std::move(pump));
    Active(src, QStringLiteral("10"));
    TFillingData d;
    // The same pump and driver pass while the order is untouched, which leaves the poured fuel as
    // the cause of the later refusal.
    EXPECT_TRUE(src->TestSourceTransfer(d)) << "nothing poured yet";
    src->DirectStart();
    lovir::FireTimer(Emul(src)->Timer());
    src->StartStop();   // stopped with part of it poured
    ASSERT_NE(src->ResidueVolume(), L("10"));
    // Asked directly, the driver still agrees. Without this assert the refusal below could be put
    // down to the driver.
    ASSERT_TRUE(src->Driver()->TestSourceTransfer(src->LocalPumpGUID()));
    responder->answer(QStringLiteral("Колонка в не подходящем"), lovir::Ok);
    EXPECT_FALSE(src->TestSourceTransfer(d));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The refusal must not disturb the order: it stays active on its pump.
    EXPECT_EQ(src->State(), TPump::psActive);
}

// TransferOrder is called without the two checks, so the target's refusal comes when the move is
// already under way and the order must be put back whole.
TEST_F(PumpTransfer, AnOrderTheTargetDoesNotTakeGoesBackOnItsSource)
{
    TPump* src = MakePump(1);
    TPump* dst = MakePump(2);
    Active(src, QStringLiteral("10"));
    // TestSourceTransfer would turn this payment down, but TransferOrder is called directly, so
    // the payment travels out and back with the order.
    auto payment = std::make_shared<AuthPayment>();
    src->OrderRef().Payment = payment;
    const int id = src->OrderID();
    const int num = src->Order().OrderNum;
    // The target is busy typing its own order by the time the move comes.
    dst->SetCursor(0);
    dst->Enter();
    // An order being typed occupies the target, and that is what makes it refuse the incoming one.
    ASSERT_EQ(dst->State(), TPump::psEntering);

    EXPECT_FALSE(TPump::TransferOrder(*src, *dst));
    EXPECT_EQ(src->State(), TPump::psActive);
    EXPECT_EQ(src->OrderID(), id);
    EXPECT_EQ(src->Order().OrderNum, num);
    // Pointers are compared, so a copy of the payment would fail: the events it recorded must stay
    // with the order.
    EXPECT_EQ(src->Order().Payment, payment) << "the same payment object";
    EXPECT_EQ(src->ResidueVolume(), L("10"));
    EXPECT_TRUE(JournalOf(40).last().startsWith(QStringLiteral("Возвращен непереведенный заказ № %1\rКолонка: <1>").arg(num)));
    src->DirectStart();
    Pour(src);
    // Looked up by the id saved before the move, so a new row written on the way back would not
    // satisfy this.
    EXPECT_EQ(RowVolume(id), L("10")) << "registered into its own row";
    // After the pour the payment has been told "1:7" exactly once. "0:8" is the event a dropped
    // order sends, as the next test shows, so it must not appear for an order that came back.
    EXPECT_EQ(payment->events.count(QStringLiteral("1:7")), 1);
    EXPECT_EQ(payment->events.count(QStringLiteral("0:8")), 0) << "a moved order is not dropped";
}

// Both ways are closed: the target is busy typing and the source's hose is locked. The order then
// has no pump to stay on, so its details must survive in the journal.
TEST_F(PumpTransfer, AnOrderNeitherDispenserTakesIsJournalledWithItsMoney)
{
    TPump* src = MakePump(1);
    TPump* dst = MakePump(2);
    Active(src, QStringLiteral("10"));
    // An amount is set as received so that the error entry has money to report: 600 must show up
    // as "600,00р.".
    src->OrderRef().Received = L("600");
    auto payment = std::make_shared<EventRecordingPayment>();
    src->OrderRef().Payment = payment;
    // The UID, number and id are saved now because the source is idle after the failed move.
    const QString uid = src->Order().UID;
    const int num = src->Order().OrderNum;
    const int id = src->OrderID();
    dst->SetCursor(0);
    dst->Enter();
    // The lock has to come after the order is active. It does not affect the removal, but it stops
    // the order from being put back.
    src->Hose(src->CursorIndex())->SetLocked(true);   // locked from another workplace meanwhile

    // The message asks a question, and after the answer No the order is dropped from the pump.
    responder->answer(QStringLiteral("не переведен и не возвращен"), lovir::No);
    EXPECT_FALSE(TPump::TransferOrder(*src, *dst));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(src->State(), TPump::psIdle);
    const QStringList errors = JournalOf(0);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.last().contains(QStringLiteral("Заказ № %1 не переведен").arg(num))) << errors.last().toStdString();
    EXPECT_TRUE(errors.last().contains(uid));
    EXPECT_TRUE(errors.last().contains(QStringLiteral("Получено: 600,00р.")));
    // Dropped: its payment told once to undo what it did, its unpoured row gone.
    EXPECT_EQ(payment->events.count(QStringLiteral("0:8")), 1);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}).toInt(), 0);
}

// A device asks for the refill by UID or UIDNum, and the pump answers with the volume and amount
// poured so far. An idle pump has nothing to offer.
TEST_F(PumpTransfer, RefillNamesTheOrderByItsIdentifiersOnly)
{
    controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
    TPump* p = MakePump(1);
    TOrderRec asked;
    Currency v, a;
    EXPECT_FALSE(p->GetAvailableRefill(asked, v, a)) << "idle";
    Active(p, QStringLiteral("10"));
    p->DirectStart();
    lovir::FireTimer(Emul(p)->Timer());
    // What has poured is the ordered volume less the residue: with 7.5 litres left of 10 it would
    // be 2.5.
    const Currency poured = L("10") - p->ResidueVolume();
    ASSERT_GT(poured, Currency());
    ASSERT_EQ(p->State(), TPump::psActive);

    struct Case { const char* name; QString uid, uidNum; bool match; };
    const TOrderRec& cur = p->Order();
    // One matching identifier is enough and the other may be empty. Two empty ones must not match,
    // or a request naming no order would be given the current one.
    const std::vector<Case> cases = {
        {"both empty", {}, {}, false},
        {"by UID", cur.UID, {}, true},
        {"by number", {}, cur.UIDNum, true},
        {"other", QStringLiteral("00"), QStringLiteral("1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Just the identifiers are filled in, so the order number checked below must have been
        // written by the call.
        TOrderRec o;
        o.UID = c.uid;
        o.UIDNum = c.uidNum;
        // Cleared for each case, so values left by an earlier match cannot satisfy the checks.
        v = a = Currency();
        EXPECT_EQ(p->GetAvailableRefill(o, v, a), c.match);
        if (!c.match) continue;
        EXPECT_EQ(o.OrderNum, cur.OrderNum);
        EXPECT_EQ(v, poured);
        // The amount is the order's total less the rounded price of the residue. At 45.50 a litre
        // with 7.5 of 10 litres left, that is 455.00 - 341.25 = 113.75. Rounding the residue makes
        // both parts add up to the total exactly.
        EXPECT_EQ(a, cur.Amount - RoundToDigits(2, cur.Price * p->ResidueVolume()));
    }
}

// Follows an order begun at the dispenser: the start takes the pump out of idle, and the
// registration stores the finished order and frees the pump.
TEST_F(PumpTransfer, OrdersStartedAtTheDispenser)
{
    auto ctl = std::make_shared<OutsideController>();
    auto pump = std::make_unique<TPump>(1, 3, Strip());
    TPump* p = pump.get();
    p->SetDevice(ctl);
    pumps.push_back(std::move(pump));
    // The driver exists only after SetDevice above. The controller shares its ownership, so the
    // raw pointer stays good for the whole test.
    OutsideDriver* drv = ctl->driver.get();
    ASSERT_TRUE(drv->onStart && drv->onInit && drv->onRegistration);

    p->SetCursor(0);
    p->Enter();
    ASSERT_EQ(p->State(), TPump::psEntering);
    // The start is refused and the entry goes on, so what the operator has typed is not lost.
    EXPECT_FALSE(drv->onStart()) << "the operator is typing an order";
    EXPECT_EQ(p->State(), TPump::psEntering);
    p->Cancel();
    ASSERT_EQ(p->State(), TPump::psIdle);

    ASSERT_TRUE(drv->onStart());
    EXPECT_EQ(p->State(), TPump::psOutsideOrder);
    // The row count and the counter are taken after the start, so the changes below belong to the
    // registration alone.
    const int rows = Orders();
    const int hose = p->Hose(0)->HoseID;
    const Currency adder = Adder(hose);

    // The figures agree with each other, 5 x 20 = 100, and the journal must blame the fuel, which
    // does not fit the hose.
    TOrderRec wrong;
    wrong.FuelName = QStringLiteral("Керосин");
    wrong.Volume = L("5");
    wrong.Amount = L("100");
    wrong.Price = L("20");
    EXPECT_FALSE(drv->onRegistration(wrong));
    EXPECT_EQ(Orders(), rows);
    EXPECT_EQ(Adder(hose), adder);
    EXPECT_EQ(JournalOf(41).last(),
              QStringLiteral("ОШИБКА РЕГИСТРАЦИЯ ВНЕШНЕГО ЗАКАЗА\rКолонка: №1\rНесоответствие нефтепродукта рукаву.Нефтепрод.: "
                             "Керосин   Цена: 20,00р.\rОтгружено: 5,00 лит. (на 100,00р.)"));
    // A failed registration keeps the pump in the outside order, so the correct record below is
    // accepted without another start.
    EXPECT_EQ(p->State(), TPump::psOutsideOrder);

    TOrderRec done;
    done.FuelName = p->Hose(0)->FuelName;
    done.Price = p->Hose(0)->Price;
    done.Volume = L("5");
    done.Amount = RoundToDigits(2, done.Price * done.Volume);
    EXPECT_TRUE(drv->onRegistration(done));
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(Orders(), rows + 1);
    // The test is not told the new order's id, so it reads the row with the highest one.
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Volume" FROM "flOrders" ORDER BY "OrderID" DESC ROWS 1)")), L("5"));
    EXPECT_EQ(Adder(hose), adder + L("5"));
    EXPECT_TRUE(JournalOf(41).last().contains(QStringLiteral("РЕГИСТРАЦИЯ ВНЕШНЕГО ЗАКАЗА\rНефтепрод.: \"")));
    EXPECT_TRUE(JournalOf(41).last().endsWith(QStringLiteral("Отгружено: 5,00 лит. (на %1)").arg(lovir::FormatSettings::current().formatCurrency(done.Amount))));
}

// An order from an active device is loaded in two steps, and its end is reported through a
// callback.
TEST_F(PumpTransfer, AnActiveDeviceOrderIsLoadedAndReportedWhenItEnds)
{
    TPump* p = MakePump(1);
    auto payment = std::make_shared<AuthPayment>();
    TOrderRec o;
    o.FuelName = p->Hose(0)->FuelName;
    o.OrderType = otByVolume;
    o.Volume = L("3");
    o.Payment = payment;
    // The call also writes into the record it is given. The same record goes on to
    // LoadActiveDeviceOrder, so the two calls follow each other in this order.
    ASSERT_TRUE(p->InitializeActiveDeviceOrder(o));
    EXPECT_EQ(p->State(), TPump::psOutsideInit);
    EXPECT_EQ(o.PumpNum, 1) << "its empty fields filled for the hose";

    TOrderRec ordered, delivered;
    int completed = 0;
    // The first argument is the order as placed and the second what was delivered. The callback
    // captures locals by reference, so they must outlive the pour.
    ASSERT_TRUE(p->LoadActiveDeviceOrder(o, [&](const TOrderRec& a, const TOrderRec& b) {
        ++completed;
        ordered = a;
        delivered = b;
    }));
    EXPECT_EQ(p->State(), TPump::psActive);
    EXPECT_GT(p->OrderID(), 0);
    p->DirectStart();
    Pour(p);
    // Called once in all, at the end of the order.
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(delivered.Volume, L("3"));
    EXPECT_EQ(ordered.Volume, L("3"));
    EXPECT_EQ(p->State(), TPump::psIdle);

    // With both volume and amount left at zero there is nothing to pour, so the load fails and the
    // pump must be idle, ready for the next order.
    TOrderRec empty;
    empty.FuelName = o.FuelName;
    empty.OrderType = otByVolume;
    empty.Payment = payment;
    EXPECT_FALSE(p->LoadActiveDeviceOrder(empty, nullptr)) << "neither volume nor amount";
    EXPECT_EQ(p->State(), TPump::psIdle) << "given up with a reset";
}
