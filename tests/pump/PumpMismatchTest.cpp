// A dispenser counter that ran ahead of (or behind) the hose's stored totalizer: registered
// through a payment the operator picks or the standard way, or given back for the next check.
#include "PumpFixture.h"

#include "core/GUIDInfo.h"
#include "core/OrderBagUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/sys/AtomicFile.h"

#include <QTest>

using lovir::Currency;

namespace {

// WithScreen, TearDown and the start of each case look the plugin slot up by this one ID, so what
// one of them registers is what the others remove.
const QString ScreenID = QStringLiteral("{D0DE39E8-01EF-448B-9385-60342F173423}");

// The emulator's driver with its counter taken over by the test. GetAdder ignores the hose and the
// flag and returns Counter, so the difference from the stored totalizer is exactly what a case
// puts there.
class CounterDriver : public TVirtualTRKPump {
public:
    using TVirtualTRKPump::TVirtualTRKPump;
    Currency GetAdder(quint8, bool) override { return Counter; }
    TDrvPumpInfo GetPumpInfo() override
    {
        // Starts from the emulator's own answer and changes one field, so the rest of the pump
        // info stays as the emulator reports it.
        TDrvPumpInfo i = TVirtualTRKPump::GetPumpInfo();
        i.TotalizerDigits = 6;
        return i;
    }
    Currency Counter;
};

// Hands out a CounterDriver and keeps hold of the last one made. A new pump on this controller
// replaces `driver`, so Counter has to be set after Make(): a value given earlier would stay with
// the previous pump's driver.
class CounterController : public TVirtualTRKSetupFrame {
public:
    CounterController() : TVirtualTRKSetupFrame(nullptr) {}
    std::shared_ptr<IDrvPump> GetNewDrvPump(int Num, int) override
    {
        driver = std::make_shared<CounterDriver>(std::weak_ptr<IDevice>(), 5, Num);
        return driver;
    }
    std::shared_ptr<CounterDriver> driver;
};

// Registers like the plain-sale kind: the cash movement of the committed row named in the bag.
class CashPayment : public IPayment {
public:
    QWidget* GetFrame() override { return nullptr; }
    QString PaymentModeName() override { return QStringLiteral("Наличные"); }
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order) override
    {
        // Kept as "stage:event" in the order the calls arrive. The paid cases compare the whole
        // list, so an extra, missing or swapped call fails them.
        events << QStringLiteral("%1:%2").arg(Stage).arg(Event);
        if (Stage == 1 && Event == evComposeOrder) Order.Received = Order.Amount;
        return true;
    }
    bool ConfirmChoisePM(TOrderRec&, bool) override { return true; }
    int PaymentModeID() override { return 1; }
    bool Registration(TOrderRec& Order) override
    {
        // Noted before the answer is decided, so a refused registration leaves its mark too. With
        // RegisterAnswer false the method ends before any cash movement is written.
        events << QStringLiteral("registration");
        if (!RegisterAnswer) return false;
        RegisterCashMovement(Order);
        return true;
    }
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel>) override {}
    bool IsCash() override { return true; }
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return false; }
    QStringList events;
    bool RegisterAnswer = true;
};

// The payment screen: each call takes the next answer: 'r' refuse, 'v' a payment that changes
// the volume, 'p' the payment, 'n' yes without a payment, at every call from then on.
class Screen : public IPlugin, public ISelectPM {
public:
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return {}; }
    bool GetFreeOnRelease() override { return false; }
    bool SelectPM(TOrderRec& Order, quint8, const QString&) override
    {
        // An empty list counts as a refusal, so a case that has used up its answers does not read
        // past the end. Both 'r' and 'n' return before Order.Payment is touched; they differ in
        // the answer alone.
        const char a = answers.isEmpty() ? 'r' : answers.takeFirst();
        if (a == 'r') return false;
        if (a == 'n') {
            answers.prepend('n');   // says yes for ever without a payment
            return true;
        }
        Order.Payment = payment;
        // A mismatch of 2.5 comes back as 3.5, the figure the box in "volume changed, then paid"
        // has to show.
        if (a == 'v') Order.Volume = Order.Volume + Currency::fromInt(1);
        return true;
    }
    QList<char> answers;
    std::shared_ptr<CashPayment> payment = std::make_shared<CashPayment>();
};

// One expected message box: a piece of its text and the button the responder presses on it.
struct Box {
    const char* part;
    lovir::MsgButton button;
};

class PumpMismatch : public DemoStation {
protected:
    void TearDown() override
    {
        // The registered factory captures this fixture, so it has to leave the registry before the
        // fixture is destroyed. The manager is dropped next, and the base class takes down the
        // station last.
        UnregisterPlugin(PluginIndexByID(ScreenID));
        PluginManager.reset();
        DemoStation::TearDown();
    }
    TPump* Make()
    {
        // Built by hand instead of through MakePump because the dispenser must sit on `ctl`, whose
        // driver has the settable counter. The vector owns the pump; the returned pointer is good
        // until pumps.clear().
        auto p = std::make_unique<TPump>(1, 3, Strip());
        p->SetDevice(ctl);
        pumps.push_back(std::move(p));
        return pumps.back().get();
    }
    void WithScreen()
    {
        PluginManager = std::make_shared<TPluginManager>();
        // The factory returns the one shared `screen` on each call, so the answers and the payment
        // a case sets reach the very object the dispenser asks.
        RegisterPlugin(PluginIndexByID(ScreenID), [this](std::shared_ptr<IPluginManager>, bool) { return screen; }, {});
    }
    QVariantMap Row(int Offset)
    {
        // Counts back from the newest order: Row(0) is the last one written and Row(1) the one
        // before it. ROWS starts at 1, hence Offset + 1. With too few orders the map comes back
        // empty.
        Query q(CommonDM->ReadTransaction,
                QStringLiteral(R"(SELECT * FROM "flOrders" ORDER BY "OrderID" DESC ROWS %1 TO %1)").arg(Offset + 1));
        q.execute();
        QVariantMap m;
        if (q.next())
            for (int i = 0; i < q.fieldCount(); ++i) m[q.fieldName(i)] = q.value(i);
        // The cursor is closed before its transaction is committed. The commit lets the next read
        // begin a new transaction and see what has been written since.
        q.close();
        CommonDM->ReadTransaction->commit();
        return m;
    }
    // The sum over an empty table is null; COALESCE turns it into 0 so that differences can be
    // taken from the first case on.
    Currency Doses() { return Money(QStringLiteral(R"(SELECT COALESCE(SUM("Dose"), 0) FROM "flDosePass")")); }
    // A table name cannot be a query parameter, so it is put into the text, within quotes because
    // the names are case-sensitive. Callers pass literals.
    int Count(const char* Table) { return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "%1")").arg(QLatin1String(Table))).toInt(); }

    std::shared_ptr<CounterController> ctl = std::make_shared<CounterController>();
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
};

} // namespace

// Table-driven: each case plants a difference between the driver's counter and the stored
// totalizer, queues the operator's answers, calls RegistrationOverflow and compares the database
// and the journal with the expected way of registration. The cases share one database, so rows and
// doses are measured as differences from a snapshot taken just before the call.
TEST_F(PumpMismatch, DistributionQuietSignAnswersAndRegistration)
{
    enum Way { Nothing, Standard, Paid };
    struct Case {
        const char* name;
        bool distribute, quiet;
        const char* mismatch;
        bool screen;                // the payment screen is loaded
        QList<char> screenAnswers;
        bool registerAnswer;
        bool rowsFail;              // the database refuses the order rows
        std::vector<Box> boxes;     // in the order they come
        Way way;
        bool amount;                // the standard row carries mismatch × price
        int zeroRows;               // rows left with zero volume by a refused payment registration
        const char* verdict;        // the closing line of distribution, or none
    };
    const char* done = "Рассогласование зарегистрированно.";
    const char* notDone = "Рассогласование не зарегистрированно.";
    // A case to read first is "payment registration refused": the screen gives a payment ('p'),
    // its Registration answers false and leaves one zero row, the screen then refuses ('r'), and
    // the standard way books the 2.5 litres with a zero amount. That makes two new orders, of
    // which the newer is the registered one.
    const std::vector<Case> cases = {
        {"no distribution: standard at once", false, false, "2.5", true, {'p'}, true, false, {}, Standard, false, 0, nullptr},
        {"no distribution, negative", false, false, "-1.5", true, {'p'}, true, false, {}, Standard, false, 0, nullptr},
        {"negative is never offered", true, false, "-1.5", true, {'p'}, true, false, {{"", lovir::Ok}}, Standard, false, 0, done},
        {"operator declines", true, false, "2.5", true, {'p'}, true, false,
         {{"и выбрать вид регистрации его?", lovir::Cancel}, {"", lovir::Ok}}, Nothing, false, 0, notDone},
        {"no payment screen", true, false, "2.5", false, {}, true, false,
         {{"Устранить рассогласование", lovir::Ok}, {"Не загружен обязательный плагин SelectPayment.bpl.", lovir::No},
          {"", lovir::Ok}},
         Standard, true, 0, done},
        {"quiet: announced, screen refuses", true, true, "2.5", true, {'r'}, true, false,
         {{"Рассогласование будет сейчас зарегистрировано.", lovir::Ok},
          {"Будет произведена регистрация перелива стандартным способом.", lovir::Ok}, {"", lovir::Ok}},
         Standard, true, 0, done},
        {"volume changed, no other mode", true, false, "2.5", true, {'v'}, true, false,
         {{"Устранить", lovir::Ok}, {"что является не допустимым при регистрации рассогласования.", lovir::Cancel}, {"", lovir::Ok}},
         Standard, true, 0, done},
        {"volume changed, then paid", true, false, "2.5", true, {'v', 'p'}, true, false,
         {{"Устранить", lovir::Ok}, {"Стал объем: 3.5", lovir::Ok}, {"", lovir::Ok}}, Paid, true, 0, done},
        {"screen says yes without a payment", true, false, "2.5", true, {'n'}, true, false,
         {{"Устранить", lovir::Ok}, {"", lovir::Ok}}, Standard, true, 0, done},
        {"paid", true, false, "2.5", true, {'p'}, true, false, {{"Устранить", lovir::Ok}, {"", lovir::Ok}}, Paid, true, 0, done},
        {"payment registration refused", true, false, "2.5", true, {'p', 'r'}, false, false,
         {{"Устранить", lovir::Ok}, {"Не выполнена процедура регистрации в модуле вида оплаты", lovir::No},
          {"стандартным способом", lovir::Ok}, {"", lovir::Ok}},
         Standard, false, 1, done},
        {"rows refused by the database", false, false, "2.5", true, {}, true, true,
         {{"TPump.RegistrationOverflow", lovir::No}}, Nothing, false, 0, nullptr},
    };

    bool exceptionMade = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the previous case left is removed first: its dispenser, its journal lines and its
        // screen. Without this a case that wants no screen would still find the earlier one, and
        // the journal checks would count old lines.
        pumps.clear();
        journal.clear();
        UnregisterPlugin(PluginIndexByID(ScreenID));
        PluginManager.reset();
        if (c.screen) WithScreen();
        screen->answers = c.screenAnswers;
        // A new payment for each case starts with an empty event list, which the exact comparison
        // below relies on.
        screen->payment = std::make_shared<CashPayment>();
        screen->payment->RegisterAnswer = c.registerAnswer;
        if (c.rowsFail) {
            // The exception object outlives the case while the trigger is dropped after the call,
            // so the flag keeps a second such case from creating the exception twice.
            if (!exceptionMade) Exec(QStringLiteral(R"(CREATE EXCEPTION "ETestOrders" 'order refused')"));
            exceptionMade = true;
            Exec(QStringLiteral(R"(CREATE TRIGGER "flOrders_TestFail" FOR "flOrders" ACTIVE BEFORE INSERT POSITION 9 AS
                                   BEGIN EXCEPTION "ETestOrders"; END)"));
        }

        TPump* p = Make();
        THose* h = p->Hose(0);
        // Earlier cases moved the totalizer by registering, so it is put back to 1000 each time.
        // The shift row is written with UPDATE OR INSERT because it may or may not exist already.
        Exec(QStringLiteral(R"(UPDATE "dcHoses" SET "Adder" = 1000 WHERE "HoseID" = :h)"), {{"h", h->HoseID}});
        Exec(QStringLiteral(R"(UPDATE OR INSERT INTO "flSesHoses" ("SessionID", "HoseID", "StartAdder")
                               VALUES (1, :h, 900) MATCHING ("SessionID", "HoseID"))"),
             {{"h", h->HoseID}});
        const Currency mismatch = L(c.mismatch);
        // With a mismatch of 2.5 the driver reports 1002.5 against the stored 1000; with -1.5 it
        // reports 998.5, a counter that is behind.
        ctl->driver->Counter = L("1000") + mismatch;
        const int orders = Count("flOrders"), passes = Count("flDosePass");
        const Currency doses = Doses();
        // Queued before the call, since the boxes come up while RegistrationOverflow is still
        // running.
        for (const Box& b : c.boxes) responder->answer(QString::fromUtf8(b.part), b.button);

        p->RegistrationOverflow(0, c.distribute, c.quiet);

        EXPECT_EQ(responder->pendingAnswers(), 0);
        while (responder->pendingAnswers() > 0) responder->answer(QString(), lovir::Ok);   // not carried over
        // Dropped ahead of the ASSERTs below: a failed one leaves the test at once, and the
        // trigger would stay on the table.
        if (c.rowsFail) Exec(QStringLiteral(R"(DROP TRIGGER "flOrders_TestFail")"));

        const bool registered = c.way != Nothing;
        EXPECT_EQ(Adder(h->HoseID), registered ? L("1000") + mismatch : L("1000"))
            << "an unregistered mismatch goes back for the next check";
        // An ASSERT, because the Row(0) and Row(1) reads further down make sense only when the
        // expected number of rows was added.
        ASSERT_EQ(Count("flOrders"), orders + (registered ? 1 : 0) + c.zeroRows);
        // A registered mismatch makes one dose pass. A refused attempt makes two, the dose and its
        // return, so the case with one zero row expects 1 + 2 = 3 new passes.
        EXPECT_EQ(Count("flDosePass"), passes + (registered ? 1 : 0) + 2 * c.zeroRows);
        const QStringList regs = JournalOf(41);
        if (!registered) {
            EXPECT_TRUE(regs.isEmpty());
        } else {
            const QVariantMap row = Row(0);
            // The amount is worked out from the hose's price: at 52.40 a mismatch of 2.5 gives
            // 131.00. Cases with `amount` false expect a zero amount beside the full volume.
            const Currency amount = c.amount ? RoundToDigits(2, mismatch * h->Price) : Currency();
            EXPECT_EQ(CurrencyFromVariant(row["Volume"]), mismatch);
            EXPECT_EQ(CurrencyFromVariant(row["Amount"]), amount);
            EXPECT_EQ(row["PaymentModeID"].toInt(), c.way == Paid ? 1 : 0);
            EXPECT_EQ(row["HoseID"].toInt(), h->HoseID);
            ASSERT_EQ(regs.size(), 1);
            const QString num = QString::number(row["OrderNum"].toInt());
            if (c.way == Paid) {
                // The two ways write differently laid out journal texts, down to the spaces after
                // the number, so each is checked on its own. Both paid cases expect 2,50 litres:
                // after the screen's 3.5 was turned down, the second choice starts from the
                // mismatch again.
                EXPECT_TRUE(regs[0].startsWith(QStringLiteral("Заказ №") + num + QStringLiteral("   Колонка: №1\rРЕГИСТРАЦИЯ ПЕРЕЛИВА\r")))
                    << regs[0].toStdString();
                EXPECT_TRUE(regs[0].contains(QStringLiteral("Платеж: Наличные\rПолучено: ")));
                EXPECT_TRUE(regs[0].contains(QStringLiteral("Объем: 2,50 лит.")));
                EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" = :id)"),
                                {{"id", row["OrderID"]}}),
                          amount)
                    << "the payment read the committed row";
                // Registration comes between 0:7 and 1:7. The same list holds for "volume changed,
                // then paid", so the attempt with the changed volume must not have sent the
                // payment any event.
                EXPECT_EQ(screen->payment->events,
                          (QStringList{QStringLiteral("1:1"), QStringLiteral("0:6"), QStringLiteral("1:6"), QStringLiteral("0:7"),
                                       QStringLiteral("registration"), QStringLiteral("1:7")}));
            } else {
                EXPECT_EQ(regs[0], QStringLiteral("Заказ №") + num + QStringLiteral("    Колонка: <1> \rРЕГИСТРАЦИЯ ПЕРЕЛИВА\rРукав: <") +
                                       QString::number(h->NumInPump) + QStringLiteral(">\rСквозной номер: <") +
                                       QString::number(h->HoseNum) + QStringLiteral("> \rНефтепродукт: <") + h->FuelName +
                                       QStringLiteral(">\rОбъем: ") + lovir::FormatSettings::current().formatFloat(mismatch, 2) +
                                       QStringLiteral(" лит.\rВид платежа: ") +
                                       Scalar(QStringLiteral(R"(SELECT "Name" FROM "dcPaymentModes" WHERE "PaymentModeID" = 0)")).toString());
            }
        }
        // The refused attempt was written first, so its row is the second newest. It stays in the
        // table, emptied of volume and amount.
        if (c.zeroRows) {
            const QVariantMap zero = Row(1);
            EXPECT_EQ(CurrencyFromVariant(zero["Volume"]), Currency());
            EXPECT_EQ(CurrencyFromVariant(zero["Amount"]), Currency());
        }
        // Doses leave the tank with a minus: 2.5 registered lowers the sum by 2.5, and -1.5 raises
        // it by 1.5. For the refused payment the passes are -2.5, +2.5 and -2.5, which again come
        // to -2.5.
        EXPECT_EQ(Doses() - doses, registered ? -mismatch : Currency()) << "a refused attempt's dose is given back";
        const QStringList verdicts = JournalOf(90);
        // The cases called without distribution expect no closing line at all; the others must end
        // with theirs.
        if (c.verdict)
            EXPECT_TRUE(!verdicts.isEmpty() && verdicts.last() == QString::fromUtf8(c.verdict));
        else
            EXPECT_TRUE(verdicts.isEmpty());
    }
}

TEST_F(PumpMismatch, TheEmulatorNeverShowsAMismatch)
{
    // MakePump uses the fixture's own controller, so the counter here is the emulator's and agrees
    // with the stored one. Even with distribution asked for, the call ends without an order, a
    // journal line or a closing verdict.
    TPump* p = MakePump(1);
    const Currency stored = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = :h)"), {{"h", p->Hose(0)->HoseID}});
    const int orders = Count("flOrders");
    p->RegistrationOverflow(0, true, false);
    EXPECT_EQ(Count("flOrders"), orders);
    EXPECT_EQ(Adder(p->Hose(0)->HoseID), stored);
    EXPECT_TRUE(JournalOf(41).isEmpty());
    EXPECT_TRUE(JournalOf(90).isEmpty());
}

// A dispenser that keeps its own counter, on a full disk: the pour stops at the last litre its
// counter's file took and the desk says so; a start goes nowhere while the file refuses it; with
// room again the order pours to its end and is booked. The file is never behind the litres
// poured: the counter check books no mismatch, neither now nor on a dispenser started again on
// its file (a workplace killed on the full disk).
TEST_F(PumpMismatch, AFullDiskStopsThePourAndBooksNoMismatch)
{
    // Kept in a variable because the second controller below must get the same options to go on
    // with the same counter.
    const QString options = QStringLiteral("Speed=3,RoundType=1,Totalizer=1");
    controller->SetOptions(options);
    TPump* p = MakePump(1);
    const int hose = p->Hose(0)->HoseID;
    const Currency stored = Adder(hose);
    const int orders = Count("flOrders");
    p->SetCursor(0);
    p->CursorToHoseNum(1);
    QTest::keyClicks(p->OrderEdit(), QStringLiteral("4,41"));
    ASSERT_EQ(p->Order().Volume, L("4.41"));
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    p->DirectStart();
    // The timer is fired by hand, so the pour advances in known steps: six ticks bring 0.54 of the
    // 4.41 litres, leaving the order well short of its end when the disk fills.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(lovir::FireTimer(Emul(p)->Timer()));
    ASSERT_EQ(Emul(p)->Poured(), L("0.54"));
    const Currency counter = Emul(p)->GetAdder(1, false);
    responder->answer(QStringLiteral("VirtualTRK.ini"), lovir::Ok)
        .answer(QStringLiteral("Налив остановлен: налито 0,54 л."), lovir::Ok)
        .answer(QStringLiteral("Налив не начат."), lovir::Ok);
    {
        // Writes fail for as long as `full` lives. The braces set that span: one timer tick and
        // one attempt to start fall inside it, and the later start falls outside.
        lovir::AtomicWriteFailure full(0);
        ASSERT_TRUE(lovir::FireTimer(Emul(p)->Timer()));
        EXPECT_EQ(Emul(p)->State(), 1);
        p->StartStop();
        EXPECT_EQ(Emul(p)->State(), 1) << "no start on a counter the disk refuses";
    }
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // Boxes about the pour must be errors that give the reason, and none of the boxes may carry
    // the fatal caption: a full disk is a condition the operator can clear.
    for (const lovir::MessageRequest& m : responder->shown()) {
        EXPECT_FALSE(m.caption.contains(QStringLiteral("Фатальная"))) << m.text.toStdString();
        if (m.text.startsWith(QStringLiteral("Налив"))) {
            EXPECT_EQ(m.icon, lovir::MsgIcon::Error);
            EXPECT_TRUE(m.text.contains(QStringLiteral("VirtualTRK.ini: на диске нет места"))) << m.text.toStdString();
        }
    }
    EXPECT_EQ(JournalOf(94).size(), 2);
    // The tick that could not be saved moved neither the litres nor the counter; both still stand
    // where they were before the disk filled.
    EXPECT_EQ(Emul(p)->Poured(), L("0.54"));
    EXPECT_EQ(Emul(p)->GetAdder(1, false), counter);

    // Room again: the operator's start goes on with the same order.
    p->StartStop();
    EXPECT_GT(Pour(p), 1);
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(Count("flOrders"), orders + 1);
    // The whole 4.41 is booked in one order: the 0.54 poured before the stop plus the 3.87 after
    // it.
    EXPECT_EQ(Adder(hose), stored + L("4.41"));
    p->RegistrationOverflow(0, true, false);
    EXPECT_EQ(Count("flOrders"), orders + 1) << "no mismatch";
    EXPECT_TRUE(JournalOf(90).isEmpty());

    // The old dispenser and its controller go first, so nothing held in memory can supply the
    // counter. The new pair has the same device name and options, and must arrive at stored + 4.41
    // by itself.
    pumps.clear();
    controller = std::make_shared<TVirtualTRKSetupFrame>(nullptr);
    controller->SetDeviceName(QStringLiteral("ТРК-эмулятор"));
    controller->SetOptions(options);
    TPump* again = MakePump(1);
    again->UpdateParam();
    EXPECT_EQ(Emul(again)->GetAdder(1, false), stored + L("4.41"));
    EXPECT_EQ(Count("flOrders"), orders + 1) << "no mismatch";
    EXPECT_EQ(Adder(hose), stored + L("4.41"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
