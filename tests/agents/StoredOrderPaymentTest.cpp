// The calls that settle a stored order at a start after a crash, for every payment kind of the
// demo station, each on a fresh payment object of its mode as the start makes it: the return of
// an amount on the emulated registrar's tape, the return to the card on the emulated terminal,
// the drop that releases what the kind kept with the order's row, and the debit after the
// delivery of a kind that only checks the card before it.
#include "tests/agents/AgentsFixture.h"

#include "core/StoredOrderPayment.h"
#include "forecourt/PumpStore.h"
#include "platform/ini/IniFile.h"

namespace {

using lovir::Currency;

// What a kind's call leaves: a return receipt, a credit on the terminal, the agent's hold gone.
struct StoredKind {
    const char* name;
    bool prints;       // ReturnToTape prints the return receipt
    bool credits;      // ReturnToCard credits the card on the terminal
    bool canCredit;    // ReturnToCard answers that the money is back
    bool holds;        // the order holds an agent's limit until it is dropped
    bool debitsAfter;  // DebitToCard charges the card the terminal asks for
};

class StoredOrderCalls : public AgentsTest {
protected:
    void SetUp() override
    {
        AgentsTest::SetUp();
        terminal = UsePayKinds();
        ASSERT_TRUE(terminal);
        // the demo's modes, every one that names a terminal on the test's emulated terminal
        QFile demo(lovir::test::SourceDir() + QStringLiteral("/data/PaymentModes.xml"));
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        QByteArray modes = demo.readAll();
        const QByteArray own = "<Terminal>" + DemoTerminalID.toLatin1() + "</Terminal>";
        modes.replace("<Terminal>{}</Terminal>", own);
        modes.replace("<Terminal>{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A06}</Terminal>", own);
        ASSERT_TRUE(modes.contains(own));
        dir->writeFile(QStringLiteral("PaymentModes.xml"), modes);
        PMManager = std::make_shared<TPMManager>();
        ASSERT_FALSE(PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml")));
        ASSERT_TRUE(AddPaysheetInstance(Agents::akPaySheet));
    }
    void TearDown() override
    {
        Release();
        terminal.reset();
        AgentsTest::TearDown();
    }

    std::shared_ptr<IPaymentMode> Mode(const QString& Name)
    {
        for (int i = 0; i < PMManager->InstanceCount(); ++i)
            if (auto m = PMManager->Instance(i); m && m->GetName() == Name) return m;
        return nullptr;
    }

    // The order as the start reads it back. The pay sheet's is sold before the program stopped
    // by an object left standing (its hold taken, its agent kept with the row).
    TOrderRec Stored(const StoredKind& K)
    {
        TOrderRec o = Order(QStringLiteral("АИ-92"), "50", otByVolume, "10", "0");
        if (!K.holds) return o;
        live = std::dynamic_pointer_cast<Agents::TPaysheetFrame>(Mode(QString::fromUtf8(K.name))->GetPaymentInstance());
        EXPECT_TRUE(live);
        if (!live) return o;
        o.Payment = live;
        // as the payment screen shows it
        live->OrderEvent(0, evChoisePaymentMode, o);
        TOrderRec shown = o;
        live->ConfirmChoisePM(shown, true);
        host = std::make_unique<QWidget>();
        live->setParent(host.get());
        EXPECT_TRUE(live->SelectAgent(101));
        EXPECT_TRUE(live->ConfirmChoisePM(o, false)) << live->Conclusion().toStdString();
        EXPECT_TRUE(live->OrderEvent(0, evPumping, o));
        o.Payment.reset();
        return o;
    }
    // The screen takes the frame off before it goes.
    void Release()
    {
        if (live) live->setParent(nullptr);
        live.reset();
        host.reset();
    }
    int Holds() { return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(); }

    std::shared_ptr<TVirtualTerminalSetupFrame> terminal;
    std::shared_ptr<Agents::TPaysheetFrame> live;
    std::unique_ptr<QWidget> host;
};

TEST_F(StoredOrderCalls, EachKindGivesBackToTheTapeOrTheCardAndReleasesWhatItKept)
{
    const std::vector<StoredKind> kinds = {
        // given the terminal, their scenario checks the card before the delivery as well
        {"Наличные", true, true, true, false, true},
        {"Скидка", true, true, true, false, true},
        {"Талоны", true, true, true, false, true},
        {"Пластиковая карта", true, true, true, false, true},
        // takes no money, prints nothing
        {"Прокачка в емкость", false, false, true, false, false},
        // the agent's card is no bank card: nothing can be credited to it
        {"Ведомость/Карты", true, false, false, true, false},
    };
    enum Call { Tape, Card, Drop, Debit };
    const Currency amount = M("123.45");
    for (const StoredKind& k : kinds)
        for (const Call call : {Tape, Card, Drop, Debit}) {
            SCOPED_TRACE(std::string(k.name) + (call == Tape ? ", to the tape" : call == Card ? ", to the card" : call == Drop ? ", dropped"
                                                                                                               : ", debited after"));
            const std::shared_ptr<IPaymentMode> mode = Mode(QString::fromUtf8(k.name));
            ASSERT_TRUE(mode);
            const TOrderRec o = Stored(k);
            const int holds = Holds();
            EXPECT_EQ(holds, k.holds ? 1 : 0);
            auto fresh = std::dynamic_pointer_cast<IStoredOrderPayment>(mode->GetPaymentInstance());
            ASSERT_TRUE(fresh) << "every fuel kind settles a stored order";
            const int tape = int(fr->Tape().size());
            const Currency balance = CardBalance(*terminal);
            const bool credits = call == Card && k.credits;
            const bool debits = call == Debit && k.debitsAfter;
            if (credits || debits) ChooseCard();
            const bool done = call == Tape   ? fresh->ReturnToTape(o, o, amount)
                              : call == Card ? fresh->ReturnToCard(o, amount)
                              : call == Drop ? fresh->DropStored(o)
                                             : fresh->DebitToCard(o, amount);
            EXPECT_EQ(done, call == Card ? k.canCredit : call == Debit ? k.debitsAfter : true);
            EXPECT_EQ(responder->pendingAnswers(), 0);
            const QList<QStringList> receipts = ReceiptsFrom(tape);
            if (call == Tape && k.prints) {
                ASSERT_EQ(receipts.size(), 1) << TapeFrom(tape).join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(receipts[0].first(), QStringLiteral("ПРОДАЖА ВОЗВРАТ"));
                EXPECT_TRUE(receipts[0].join(QLatin1Char('\n')).contains(QStringLiteral("123,45")))
                    << receipts[0].join(QLatin1Char('\n')).toStdString();
            } else {
                EXPECT_TRUE(receipts.isEmpty()) << TapeFrom(tape).join(QLatin1Char('\n')).toStdString();
            }
            EXPECT_EQ(CardBalance(*terminal) - balance, credits ? amount : debits ? -amount : Currency());
            EXPECT_EQ(Holds(), call == Drop ? 0 : holds);
            EXPECT_FALSE(fr->CheckOpened());
            fresh.reset();
            Release();
            Exec(QStringLiteral(R"(DELETE FROM "pmAgentHolds")"));
        }
}

// A payment object of an outside kind: it pays as the plain sale does, but has no calls for a
// stored order.
class OutsidePayment : public IPayment {
public:
    explicit OutsidePayment(std::shared_ptr<IPayment> P) : p(std::move(P)) {}
    QWidget* GetFrame() override { return p->GetFrame(); }
    QString PaymentModeName() override { return p->PaymentModeName(); }
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& O) override { return p->OrderEvent(Stage, Event, O); }
    bool ConfirmChoisePM(TOrderRec& O, bool HasFrame) override { return p->ConfirmChoisePM(O, HasFrame); }
    int PaymentModeID() override { return p->PaymentModeID(); }
    bool Registration(TOrderRec& O) override { return p->Registration(O); }
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel> Panel) override { p->SetInfoPanel(std::move(Panel)); }
    bool IsCash() override { return p->IsCash(); }
    bool PayKeyDown(int& Key, Qt::KeyboardModifiers Shift) override { return p->PayKeyDown(Key, Shift); }
    std::shared_ptr<IPayment> p;
};

class OutsideMode : public IPaymentMode {
public:
    explicit OutsideMode(std::shared_ptr<IPaymentMode> M) : m(std::move(M)) {}
    QString GetInstID() override { return m->GetInstID(); }
    QString GetName() override { return m->GetName(); }
    QString Options() override { return m->Options(); }
    QString SetInstID(const QString& InstID) override { return m->SetInstID(InstID); }
    void SetName(const QString& Name) override { m->SetName(Name); }
    bool SetOptions(const QString& Options) override { return m->SetOptions(Options); }
    void SetupFrame(QWidget* Frame) override { m->SetupFrame(Frame); }
    TPMInfo GetPMInfo() override { return m->GetPMInfo(); }
    bool IsAlloved(quint8 Use) override { return m->IsAlloved(Use); }
    std::shared_ptr<IPayment> GetPaymentInstance() override { return std::make_shared<OutsidePayment>(m->GetPaymentInstance()); }
    std::shared_ptr<ITrPayment> GetTrPaymentInstance() override { return m->GetTrPaymentInstance(); }
    int GetPaymentModeID() override { return m->GetPaymentModeID(); }
    void SetPaymentModeID(int ID) override { m->SetPaymentModeID(ID); }
    int GetQueue() override { return m->GetQueue(); }
    void SetQueue(int Queue) override { m->SetQueue(Queue); }
    std::shared_ptr<IPaymentMode> m;
};

// The demo's modes as an outside kind's: their payment objects lack the calls.
class OutsideKinds : public TPMManager {
public:
    std::shared_ptr<IPaymentMode> InstanceByID(const QString& InstID) override
    {
        const std::shared_ptr<IPaymentMode> m = TPMManager::InstanceByID(InstID);
        return m ? std::make_shared<OutsideMode>(m) : nullptr;
    }
};

// A cash order whose receipt was printed before the delivery, cut short before its nozzle ran.
// At the next start its mode's payment has no calls for a stored order: the order is booked at
// nothing, the operator is told the return cannot be made, nothing is printed and the return
// stays due. At the start after, with the calls, the receipt is returned once.
TEST_F(AgentsTest, AStoredOrderWhosePaymentHasNoCallsKeepsItsReturnDue)
{
    controller->SetOptions(QStringLiteral("Speed=1,RoundType=1,Totalizer=1"));
    RestoreCash(QStringLiteral("<PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn>"));
    const int tape = int(fr->Tape().size());
    TPump* p = Dispenser();
    PayOnScreen(20, QStringLiteral("1100"));
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    const int id = p->OrderID();
    const auto noted = [] { return lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).keys(QStringLiteral("Orders")); };
    ASSERT_EQ(noted(), QStringList{QString::number(id)});
    pumps.clear();

    const std::shared_ptr<IPublicPMManager> own = PMManager;
    auto outside = std::make_shared<OutsideKinds>();
    ASSERT_FALSE(outside->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    PMManager = outside;
    responder->answer(QStringLiteral("Зарегистрировать заказ на эту сумму и напечатать чек возврата на сумму 1\u00A0048,00?"), lovir::Yes);
    responder->answer(QStringLiteral("Вид оплаты заказа не найден. Заказ не зарегистрирован."), lovir::Ok);
    MakePump(1)->SettlePrintedAtStart();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(ReceiptsFrom(tape).size(), 1) << "the sale alone";
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), Currency());
    EXPECT_EQ(noted(), QStringList{QString::number(id)}) << "the return is not marked done";

    pumps.clear();
    outside->FreeAllInstances();
    PMManager = own;
    ReportUnfinishedOrders();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    const QList<QStringList> receipts = ReceiptsFrom(tape);
    ASSERT_EQ(receipts.size(), 2);
    EXPECT_EQ(receipts[1].first(), QStringLiteral("ПРОДАЖА ВОЗВРАТ"));
    EXPECT_TRUE(receipts[1].join(QLatin1Char('\n')).contains(QStringLiteral("1\u00A0048,00"))) << receipts[1].join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(noted().isEmpty());
}

} // namespace
