// The calls that settle a stored order at a start after a crash, for every payment kind of the
// demo station, each on a fresh payment object of its mode as the start makes it: the return of
// an amount on the emulated registrar's tape, the return to the card on the emulated terminal,
// and the drop that releases what the kind kept with the order's row.
#include "tests/agents/AgentsFixture.h"

#include "core/StoredOrderPayment.h"

namespace {

using lovir::Currency;

// What a kind's call leaves: a return receipt, a credit on the terminal, the agent's hold gone.
struct StoredKind {
    const char* name;
    bool prints;       // ReturnToTape prints the return receipt
    bool credits;      // ReturnToCard credits the card on the terminal
    bool canCredit;    // ReturnToCard answers that the money is back
    bool holds;        // the order holds an agent's limit until it is dropped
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
        {"Наличные", true, true, true, false},
        {"Скидка", true, true, true, false},
        {"Талоны", true, true, true, false},
        {"Пластиковая карта", true, true, true, false},
        // takes no money, prints nothing
        {"Прокачка в емкость", false, false, true, false},
        // the agent's card is no bank card: nothing can be credited to it
        {"Ведомость/Карты", true, false, false, true},
    };
    enum Call { Tape, Card, Drop };
    const Currency amount = M("123.45");
    for (const StoredKind& k : kinds)
        for (const Call call : {Tape, Card, Drop}) {
            SCOPED_TRACE(std::string(k.name) + (call == Tape ? ", to the tape" : call == Card ? ", to the card" : ", dropped"));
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
            if (credits) ChooseCard();
            const bool done = call == Tape ? fresh->ReturnToTape(o, amount) : call == Card ? fresh->ReturnToCard(o, amount)
                                                                                          : fresh->DropStored(o);
            EXPECT_EQ(done, call != Card || k.canCredit);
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
            EXPECT_EQ(CardBalance(*terminal) - balance, credits ? amount : Currency());
            EXPECT_EQ(Holds(), call == Drop ? 0 : holds);
            EXPECT_FALSE(fr->CheckOpened());
            fresh.reset();
            Release();
            Exec(QStringLiteral(R"(DELETE FROM "pmAgentHolds")"));
        }
}

} // namespace
