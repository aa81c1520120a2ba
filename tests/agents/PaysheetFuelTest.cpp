// The pay-sheet and card payment object of a fuel order, on the demo database and the emulated
// registrar: the card picks the agent, the order is priced and verified for it, the receipt and
// the quittance come out on the tape, and registration fills the registers.
#include "tests/agents/AgentsFixture.h"

#include "core/EventLogUnit.h"
#include "tests/support/Drive.h"
#include "platform/ui/MessageBox.h"

#include <QLabel>

#include "platform/ini/IniFile.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportPreview.h"

namespace {

using namespace Agents;
using lovir::Currency;

// Plays the dispenser's part against the payment object, one step at a time and without a pump.
// Show makes the frame and sends the first events, a card or SelectAgent picks the agent,
// ConfirmChoisePM prices and checks the order, evPumping prints and takes the hold, and
// Registration books. evPumping and evRegistration are sent with 0 before the step and 1 after it.
// Other tests drop orders midway or let a fresh object finish a stored one. The host widget and
// the shared pointer both have a claim on the frame, so Release must part them first.
class PaysheetFuel : public AgentsTest {
protected:
    // The payment object as the payment screen makes and shows it.
    std::shared_ptr<TPaysheetFrame> Show(const TPaysheetOptions& O, TOrderRec& Order)
    {
        auto p = std::dynamic_pointer_cast<TPaysheetFrame>(MakePaysheetPayment(O));
        EXPECT_TRUE(p);
        // The order carries its payment object from here on, as a shared pointer.
        Order.Payment = p;
        p->OrderEvent(0, evChoisePaymentMode, Order);
        // ConfirmChoisePM can rewrite price, amount and remark through its reference, so this
        // first call gets a copy and the caller's order stays as composed.
        TOrderRec copy = Order;
        p->ConfirmChoisePM(copy, true);
        // Takes an earlier frame off its host, so a test may call Show several times.
        Release();
        host = std::make_unique<QWidget>();
        p->setParent(host.get());
        shown = p;
        return p;
    }
    // The screen takes the frame off before it goes.
    void Release()
    {
        // Qt would delete the frame together with its parent while shared pointers still own it.
        // Clearing the parent before the host is reset leaves one owner.
        if (shown) shown->setParent(nullptr);
        shown.reset();
        host.reset();
    }
    void TearDown() override
    {
        // The frame goes before the base takes down the database and the devices it works with.
        Release();
        AgentsTest::TearDown();
    }
    std::unique_ptr<QWidget> host;
    std::shared_ptr<TPaysheetFrame> shown;
};

TEST_F(PaysheetFuel, ADebitCardSaleFromCardToRegisters)
{
    TPaysheetOptions o = Options(akDebitCard);
    o.IsPrintCardNum = true;
    // Position 3 with size 4 turns 1234567890 into 3456 on the receipt.
    o.CardNumPosition = 3;
    o.CardNumSize = 4;
    o.IsPrintAgentName = true;
    o.IsPrintRemains = true;
    o.IsPrintLimints = true;
    o.PrintQuittanceMethod = 1;
    TOrderRec order = Order(QStringLiteral("АИ-95"), "57.90", otByVolume, "10", "0");
    auto p = Show(o, order);
    EXPECT_TRUE(reader->Hooked());
    reader->Present(QStringLiteral("1234567890"));
    EXPECT_EQ(p->AgentID(), 103);
    // the exception for АИ-95 binds: 1 rouble off a litre, its own limit
    EXPECT_EQ(p->Params().Discount.Type, 2);
    // The limit comes from the exception and not from the card's own 600.
    EXPECT_EQ(p->Params().Limit.Limit, M("1000"));

    ASSERT_TRUE(p->ConfirmChoisePM(order, false)) << p->Conclusion().toStdString();
    // 57.90 less 1 rouble is 56.90, and ten litres come to 569. The amount was not marked as
    // filled in, so it is worked out here from the new price.
    EXPECT_EQ(order.Price, M("56.90"));
    EXPECT_EQ(order.Amount, M("569"));
    // Confirming the form frees the ordinary card reader, before anything is printed.
    p->OrderEvent(0, evFormConfirm, order);
    EXPECT_FALSE(reader->Hooked());

    const int tape = int(fr->Tape().size());
    ASSERT_TRUE(p->OrderEvent(0, evPumping, order));
    // The hold stands from here until the registration, so a second sale meanwhile would find the
    // amount taken.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds" WHERE "AgentID" = 103)")).toInt(), 1);
    const QStringList printed = TapeFrom(tape);
    const QString text = printed.join(QLatin1Char('\n'));
    EXPECT_TRUE(printed.contains(QStringLiteral("Номер карты: 3456"))) << text.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Сидоров"))) << text.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("    Остатки лимитов"))) << text.toStdString();
    // 1000 / 56.90 is 17.57, printed as 18 litres; the price before the discount would give 17.
    EXPECT_TRUE(text.contains(QStringLiteral("АИ-95: 1") + QChar(0x00A0) + QStringLiteral("000,00р.(18лит.*) из 1")))
        << text.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Скидка 1р./лит."))) << text.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Сумма скидки: 10.00р."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("КВИТАНЦИЯ"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Представитель:  Сидоров"))) << text.toStdString();

    // The delivered volume equals the ordered one, so the payment screen is not shown again and no
    // handler is queued.
    p->OrderEvent(1, evPumping, order);
    EXPECT_TRUE(p->OrderEvent(0, evRegistration, order));
    // Comes after the receipts and before the booking, because the registers are filled under the
    // document number this call writes into the order.
    const int docID = StoreOrder(order, 2);
    ASSERT_TRUE(p->Registration(order));
    EXPECT_TRUE(p->OrderEvent(1, evRegistration, order));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "DocID" = :d AND "AgentID" = 103)"), {{"d", docID}}), M("569"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "DocID" = :d AND "PartnerID" = 100)"), {{"d", docID}}), M("569"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "RestAfter" FROM "rgCardRests" WHERE "DocID" = :d)"), {{"d", docID}}), M("-569"));
    // Booking turns the hold into register rows, so none may be left in the table.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 0);
}

TEST_F(PaysheetFuel, CardsThatSelectNoAgent)
{
    TOrderRec order = Order(QStringLiteral("АИ-92"), "52.40", otByVolume, "10", "0");
    auto p = Show(Options(akDebitCard), order);
    // In turn: an unknown code, one of 41 characters, a discount card where a debit card is
    // wanted, a text with quotes and SQL in it, and an empty code.
    for (const QString& code : {QStringLiteral("nobody"), QString(41, QLatin1Char('1')), QStringLiteral("D-777"),
                                QStringLiteral("'; DROP TABLE \"dcAgents\"; --"), QString()}) {
        // A good card comes first in each turn, so the zero afterwards shows that the bad code
        // cleared the choice and is not just the starting value.
        reader->Present(QStringLiteral("1234567890"));
        EXPECT_EQ(p->AgentID(), 103);
        reader->Present(code);
        EXPECT_EQ(p->AgentID(), 0) << code.toStdString();
        EXPECT_EQ(p->Conclusion(), QStringLiteral("Карта не найдена"));
        // the placeholder can never pay
        TOrderRec copy = order;
        // The conclusion moves from "card not found" to "blocked", because confirming checks the
        // empty choice as an agent that may not buy.
        EXPECT_FALSE(p->ConfirmChoisePM(copy, false));
        EXPECT_EQ(p->Conclusion(), QStringLiteral("Представитель заблокирован."));
    }
    // The refusals show in the conclusion alone, with no message box for the operator.
    EXPECT_TRUE(responder->shown().isEmpty());
}

TEST_F(PaysheetFuel, ThePaySheetDriverIsRefusedWhatTheLimitOrCreditDoesNotCover)
{
    // 17 litres at 50 make 850: 50 over the partner's limit of 800, yet within the credit of 1000.
    // The driver has no limit of his own in the fixture.
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "17", "0");
    auto p = Show(Options(akPaySheet), order);
    ASSERT_TRUE(p->SelectAgent(101));
    // partner's limit 800, action 2
    ASSERT_FALSE(p->ConfirmChoisePM(order, false));
    EXPECT_EQ(p->Conclusion(), QStringLiteral("Превышение ограничения на: 50,00р."));
    // With action 1 an order over the limit is put to the operator; with the fixture's 2 it was
    // refused outright.
    Exec(QStringLiteral(R"(UPDATE "dcPartners" SET "LimitAction" = 1 WHERE "PartnerID" = 100)"));
    responder->answer(QStringLiteral("Разрешить выполнение заказа?"), lovir::Cancel);
    // The agent is selected again after each change in the tables, so that the object works from
    // the new rows.
    p->SelectAgent(101);
    TOrderRec copy = order;
    EXPECT_FALSE(p->ConfirmChoisePM(copy, false));
    responder->answer(QStringLiteral("Разрешить выполнение заказа?"), lovir::Ok);
    // A fresh copy for the second try, so nothing the refused one wrote is carried over.
    copy = order;
    EXPECT_TRUE(p->ConfirmChoisePM(copy, false));
    EXPECT_EQ(copy.Amount, M("850"));
    // the credit binds whatever the limit says
    order.Volume = M("21");
    copy = order;
    EXPECT_FALSE(p->ConfirmChoisePM(copy, false));
    EXPECT_EQ(p->Conclusion(), QStringLiteral("Недостаток средств контагента: -50,00р."));
    // A disabled agent is refused for that reason, although this order also exceeds the credit.
    Exec(QStringLiteral(R"(UPDATE "dcAgents" SET "Enable" = 0 WHERE "AgentID" = 101)"));
    p->SelectAgent(101);
    copy = order;
    EXPECT_FALSE(p->ConfirmChoisePM(copy, false));
    EXPECT_EQ(p->Conclusion(), QStringLiteral("Представитель заблокирован."));
}

TEST_F(PaysheetFuel, FullTankUnderEachSetting)
{
    TPaysheetOptions o = Options(akPaySheet);
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otFullTank, "0", "0");
    // The ceilings agree with each other at this price: 100 litres at 50 are 5000, well above the
    // partner's 800.
    order.MaxAmount = M("5000");
    order.MaxVolume = M("100");
    o.FullTankType = 0;
    auto p = Show(o, order);
    p->SelectAgent(101);
    TOrderRec copy = order;
    EXPECT_FALSE(p->ConfirmChoisePM(copy, false));
    EXPECT_EQ(p->Conclusion(), QStringLiteral("Режим \"Полн.бак\" заблокирован"));

    // Type 1 turns the full tank into an order of what the limit allows, 800 / 50 = 16 litres.
    // Type 2 keeps the full tank and leaves the amount at zero.
    for (int type : {1, 2}) {
        o.FullTankType = type;
        // The options are handed over when the object is made, so each type needs a new one.
        auto q = Show(o, order);
        q->SelectAgent(101);
        copy = order;
        ASSERT_TRUE(q->ConfirmChoisePM(copy, false)) << type << q->Conclusion().toStdString();
        if (type == 1) {
            // the partner's limit of 800 binds
            EXPECT_EQ(copy.Amount, M("800"));
            EXPECT_EQ(copy.Volume, M("16"));
        } else {
            EXPECT_EQ(copy.OrderType, otFullTank);
            EXPECT_EQ(copy.Amount, Currency());
        }
    }
}

TEST_F(PaysheetFuel, AMissedThresholdChargesTheFullPriceMarked)
{
    // Nothing has been taken in the period yet, so the order's 500 stays under the threshold of
    // 750: full price, with an asterisk as the remark.
    Exec(QStringLiteral(R"(UPDATE "dcAgents" SET "DiscountThreshold" = 750, "CachePeriod" = 30 WHERE "AgentID" = 102)"));
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "10", "0");
    auto p = Show(Options(akDiscountCard), order);
    reader->Present(QStringLiteral("D-777"));
    ASSERT_EQ(p->AgentID(), 102);
    TOrderRec copy = order;
    ASSERT_TRUE(p->ConfirmChoisePM(copy, false)) << p->Conclusion().toStdString();
    EXPECT_EQ(copy.Price, M("50"));
    EXPECT_EQ(copy.Remark, QStringLiteral("*"));
    // Dated yesterday to fall inside the 30 days. 300 taken earlier and 500 now make 800, which
    // passes the threshold.
    Exec(QStringLiteral(R"(INSERT INTO "rgLimits" ("AgentID", "PartnerID", "GroupID", "DocID", "DocTypeID", "Date", "Amount")
                           VALUES (102, 100, 1, 77, 6, :w, 300))"), {{"w", lovir::Clock::now().addDays(-1)}});
    reader->Present(QStringLiteral("D-777"));
    copy = order;
    ASSERT_TRUE(p->ConfirmChoisePM(copy, false)) << p->Conclusion().toStdString();
    EXPECT_EQ(copy.Price, M("45"));
    // The mark belongs to one pricing; the discounted order has none.
    EXPECT_EQ(copy.Remark, QString());
}

// The dispenser asks the agent's price of the litres a stopped delivery poured: 10 % off once
// what was taken in the period (300) and the delivery reach 750. The screen shows it again and
// the order keeps it.
TEST_F(PaysheetFuel, AStoppedDeliveryIsPricedForTheAgentByItsRule)
{
    Exec(QStringLiteral(R"(UPDATE "dcAgents" SET "DiscountThreshold" = 750, "CachePeriod" = 30 WHERE "AgentID" = 102)"));
    Exec(QStringLiteral(R"(INSERT INTO "rgLimits" ("AgentID", "PartnerID", "GroupID", "DocID", "DocTypeID", "Date", "Amount")
                           VALUES (102, 100, 1, 77, 6, :w, 300))"), {{"w", lovir::Clock::now().addDays(-1)}});
    // A delivery that ends short brings up the payment screen, which needs this kind in its list.
    AddPaysheetInstance(akDiscountCard);
    // The threshold is compared at full price and may be met exactly. 9 litres: 300 + 450 = 750,
    // so the discount stays and the charge is 405. 8 litres: 300 + 400 = 700, so the price returns
    // to 50, with the mark.
    const struct {
        const char *volume, *price, *amount, *remark, *screen;
    } cases[] = {{"10", "45", "450", "", ""}, {"9", "45", "405", "", "405,00"}, {"8", "50", "400", "*", "400,00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "10", "0");
        auto p = Show(Options(akDiscountCard), order);
        reader->Present(QStringLiteral("D-777"));
        ASSERT_EQ(p->AgentID(), 102);
        ASSERT_TRUE(p->ConfirmChoisePM(order, false)) << p->Conclusion().toStdString();
        ASSERT_EQ(order.Price, M("45"));
        ASSERT_TRUE(p->OrderEvent(0, evPumping, order));
        TOrderRec poured = order;
        poured.Volume = M(c.volume);
        // A provisional amount at the price agreed before the pour, 9 * 45 = 405 or 8 * 45 = 360;
        // for 8 litres Priced must replace it with 400.
        if (poured.Volume != order.Volume) poured.Amount = order.Price * poured.Volume;
        const TOrderRec priced = p->Priced(order, poured);
        EXPECT_EQ(priced.Price, M(c.price));
        EXPECT_EQ(priced.Amount, M(c.amount));
        EXPECT_EQ(priced.Volume, poured.Volume);
        EXPECT_EQ(priced.Remark, QString::fromLatin1(c.remark));
        // Within the loop this flag hides the fixture's member of the same name; Release still
        // works on the member.
        bool shown = false;
        // A handler is queued just for a volume that differs, matching when the screen appears.
        // Enter accepts the order as shown.
        if (poured.Volume != order.Volume)
            responder->inLoop([&](QWidget* W) {
                auto* f = qobject_cast<TfMain*>(W);
                ASSERT_TRUE(f);
                shown = true;
                EXPECT_EQ(f->Text("editAmount"), QString::fromLatin1(c.screen));
                lovir::test::Key(Qt::Key_Return, Qt::NoModifier, f);
            });
        // The event receives the order by reference, and the checks below make sure that the
        // screen did not price it a second time.
        TOrderRec delivered = priced;
        p->OrderEvent(1, evPumping, delivered);
        EXPECT_EQ(shown, poured.Volume != order.Volume);
        EXPECT_EQ(delivered.Price, priced.Price);
        EXPECT_EQ(delivered.Amount, priced.Amount);
        Release();
    }
}

// A reader whose card keeps a history.
class HistoryCardReader : public TestCardReader, public ICardHistory {
public:
    QString history;
    // How many reads are still to fail. A failing read returns -1 and leaves the caller's text
    // alone.
    int readFailures = 0;
    int ReadHistory(QString& H) override
    {
        if (readFailures > 0) {
            --readFailures;
            return -1;
        }
        H = history;
        return 0;
    }
    int WriteHistory(const QString& H) override
    {
        // The whole history is replaced, so whoever adds a line must read the old text first and
        // write both.
        history = H;
        return 0;
    }
};

// A history card's reader in the device list.
std::shared_ptr<HistoryCardReader> AddHistoryCard(TDriverManager& manager)
{
    auto card = std::make_shared<HistoryCardReader>();
    // The constructor gives the id that the fixture's reader already has in this manager, so this
    // one needs another.
    card->SetInstanceID(QStringLiteral("{5B1E7A90-2C3D-4E5F-8A9B-0C1D2E3F4A5B}"));
    // The lambda is stored in the card itself; a shared pointer in it would make a cycle, so it
    // holds a weak one.
    card->self = [w = std::weak_ptr(card)] { return std::static_pointer_cast<IDevice>(w.lock()); };
    manager.AddTestInstance(card);
    return card;
}

// A reader with one reader per hose.
class HoseReaders : public TestDevice, public IUniversalIdentifier, public IHoseIdentifierProvider {
public:
    HoseReaders() : TestDevice(QStringLiteral("{8A0D2C11-5E6F-4A7B-9C8D-0E1F2A3B4C5D}"), QStringLiteral("Рукава")) {}
    // Not put in the manager: it is reached through HoseIdentifier, and the device itself has no
    // code to give.
    std::shared_ptr<TestCardReader> hose1 = std::make_shared<TestCardReader>();
    QString GetIdentifier() override { return QString(); }
    // Hoses other than the first have no reader and get null.
    std::shared_ptr<IUniversalIdentifier> HoseIdentifier(int HoseNum) override { return HoseNum == 1 ? hose1 : nullptr; }
};

TEST_F(PaysheetFuel, TheCardKeepsTheOrderInItsHistory)
{
    auto card = AddHistoryCard(*manager);
    TPaysheetOptions o = Options(akDebitCard);
    o.Identifier = card->InstanceID();
    // 1.25 litres at 4.08 are 5.10, without a discount, since the card's exception is for fuel 2.
    TOrderRec order = Order(QStringLiteral("АИ-92"), "4.08", otByVolume, "1.25", "0");
    auto p = Show(o, order);
    card->Present(QStringLiteral("1234567890"));
    ASSERT_EQ(p->AgentID(), 103);
    ASSERT_TRUE(p->ConfirmChoisePM(order, false)) << p->Conclusion().toStdString();
    ASSERT_EQ(order.Amount, M("5.10"));
    card->history = QStringLiteral("old\r");
    // One failed read to match the one Retry queued below; the second read succeeds.
    card->readFailures = 1;
    // Answers are queued before the event, because the prompts come up while it is being handled.
    responder->answer(QStringLiteral("Вставте карточку для регистрация заказа:"), lovir::Ok);
    responder->answer(QStringLiteral("Ошибка при получении истории карточки."), lovir::Retry);
    ASSERT_TRUE(p->OrderEvent(0, evPumping, order));
    // The new line goes in front of the old text and ends in a carriage return. 1.25 and 5.10
    // appear as 125 and 510, with a minus for fuel taken.
    EXPECT_EQ(card->history, QStringLiteral("2612121000АИ-92-125X510\rold\r"));

    // Cancelled by the operator: the order does not go.
    TOrderRec again = Order(QStringLiteral("АИ-92"), "4.08", otByVolume, "1.25", "0");
    auto q = Show(o, again);
    card->Present(QStringLiteral("1234567890"));
    ASSERT_TRUE(q->ConfirmChoisePM(again, false));
    // Refusing to insert the card makes the event return false, so the pump must not start.
    responder->answer(QStringLiteral("Вставте карточку"), lovir::Cancel);
    responder->answer(QStringLiteral("Оператор отменил"), lovir::Ok);
    EXPECT_FALSE(q->OrderEvent(0, evPumping, again));
    // only the first order holds its amount
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 1);
    // The cancelling leaves a line in the journal besides the message the operator confirms.
    EXPECT_TRUE(journal.join(QLatin1Char('\n')).contains(QStringLiteral("Оператор отменил операцию регистрации заказа на карточку.")));
}

TEST_F(PaysheetFuel, AnotherVehicleTagAtTheHoseStopsThePour)
{
    auto readers = std::make_shared<HoseReaders>();
    readers->hose1->self = [w = std::weak_ptr(readers->hose1)] { return std::static_pointer_cast<IDevice>(w.lock()); };
    manager->AddTestInstance(readers);
    TPaysheetOptions o = Options(akDebitCard);
    o.Identifier = readers->InstanceID();
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "10", "0");
    // With an ordinary reader the payment object does not offer the authorization interface, so
    // the cast gives null.
    auto plain = std::dynamic_pointer_cast<IPaymentAuthorization>(MakePaysheetPayment(Options(akDebitCard)));
    EXPECT_FALSE(plain);
    auto p = Show(o, order);
    // Goes to IPayment first and then across to the other interface by a dynamic cast, starting
    // from what a caller that knows just the payment would hold.
    auto auth = std::dynamic_pointer_cast<IPaymentAuthorization>(std::static_pointer_cast<IPayment>(p));
    ASSERT_TRUE(auth);
    EXPECT_FALSE(auth->IsAuthorized());
    readers->hose1->Present(QStringLiteral("1234567890"));
    EXPECT_TRUE(auth->IsAuthorized());
    ASSERT_TRUE(p->ConfirmChoisePM(order, false));
    // Unlike an ordinary card reader, the hose's reader stays hooked after the form is confirmed,
    // since the tag is watched during the pour.
    p->OrderEvent(0, evFormConfirm, order);
    ASSERT_TRUE(p->OrderEvent(0, evPumping, order));
    int stops = 0;
    auth->SetOnStopPump([&] { ++stops; });
    // The same tag read again during the pour changes nothing.
    readers->hose1->Present(QStringLiteral("1234567890"));
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(auth->IsAuthorized());
    // A different tag calls the stop callback once and withdraws the authorization.
    readers->hose1->Present(QStringLiteral("OTHER-CAR"));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(auth->IsAuthorized());
    EXPECT_TRUE(journal.join(QLatin1Char('\n')).contains(
        QStringLiteral("Предъявлен идентификатор <OTHER-CAR>. Ожидается <1234567890>. Отпуск топлива запрещен.")));
    // The end of the delivery is what lets the hose's reader go.
    p->OrderEvent(1, evPumping, order);
    EXPECT_FALSE(readers->hose1->Hooked());
}

TEST_F(PaysheetFuel, AShortDeliveryIsChargedWhatWasPouredAndReturned)
{
    // The short delivery below shows the order on the payment screen again, so the kind must be
    // listed there.
    AddPaysheetInstance(akPaySheet);
    // The two ways of returning money for 5 litres sold and 3.5 poured: either the whole 250 goes
    // back and a new receipt is made for 175, or just the difference of 75 is returned.
    for (bool full : {true, false}) {
        TPaysheetOptions o = Options(akPaySheet);
        o.IsPrintReturnCheck = true;
        o.IsPrintFullReturnCheck = full;
        TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "5", "0");
        auto p = Show(o, order);
        ASSERT_TRUE(p->SelectAgent(101));
        ASSERT_TRUE(p->ConfirmChoisePM(order, false)) << p->Conclusion().toStdString();
        const int tape = int(fr->Tape().size());
        ASSERT_TRUE(p->OrderEvent(0, evPumping, order));
        // 3.5 litres poured: the screen shows the order again
        order.Volume = M("3.5");
        order.Amount = M("175");
        responder->modal([&](QWidget* W) {
            auto* f = qobject_cast<TfMain*>(W);
            EXPECT_TRUE(f);
            if (!f) return 0;
            EXPECT_EQ(f->Text("editAmount"), QStringLiteral("175,00"));
            f->PressButton("sbEnter");
            return f->result();
        });
        p->OrderEvent(1, evPumping, order);
        EXPECT_EQ(order.Amount, M("175"));
        // as the dispenser does: the receipts after the delivery, then the row, then the booking
        ASSERT_TRUE(p->OrderEvent(0, evRegistration, order));
        StoreOrder(order, 1);
        ASSERT_TRUE(p->Registration(order));
        ASSERT_TRUE(p->OrderEvent(1, evRegistration, order));
        const QList<QStringList> receipts = ReceiptsFrom(tape);
        // The sale, the return and the new sale when the receipt is returned whole; the sale and
        // the return otherwise.
        ASSERT_EQ(receipts.size(), full ? 3 : 2) << TapeFrom(tape).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(receipts[1].first(), QStringLiteral("ПРОДАЖА ВОЗВРАТ"));
        const QString returned = receipts[1].join(QLatin1Char('\n'));
        EXPECT_TRUE(returned.contains(full ? QStringLiteral("250,00") : QStringLiteral("75,00"))) << returned.toStdString();
        if (full) {
            EXPECT_TRUE(receipts[2].join(QLatin1Char('\n')).contains(QStringLiteral("175,00")));
        }
        Release();
    }
}

TEST_F(PaysheetFuel, WaybillsAreNumberedWhenTheyOpen)
{
    const QString from = lovir::test::SourceDir() + QStringLiteral("/data/ReportPatterns/Pumps/Waybill/ТТН.fr3");
    QFile t(from);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    dir->writeFile(QStringLiteral("ReportPatterns/Pumps/Waybill/ТТН.fr3"), t.readAll());
    // A template that cannot be prepared, for the second half of the test.
    dir->writeFile(QStringLiteral("ReportPatterns/Pumps/Waybill/Сломан.fr3"), "<report><page><nonsense/></page></report>");
    // The counter holds the last number used, so the first waybill gets 42.
    dir->writeFile(QStringLiteral("ini/Waybill.ini"), "[Waybill]\nWaybillNum=41\n");
    TPaysheetOptions o = Options(akPaySheet);
    o.IsPrintWaybill = true;
    o.WaybillPatternFileName = QStringLiteral("ТТН.fr3");
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "10", "500");
    auto p = Show(o, order);
    ASSERT_TRUE(p->SelectAgent(101));
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        // A handler is queued for each waybill, as each opens a preview of its own; the text is
        // taken while the preview exists.
        responder->modal([&](QWidget* W) {
            auto* preview = qobject_cast<lovir::report::ReportPreview*>(W);
            EXPECT_TRUE(preview);
            if (preview) texts << preview->report().pageTexts().join(QLatin1Char('\n'));
            return 0;
        });
        p->ShowWaybill(order);
    }
    ASSERT_EQ(texts.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(texts[i].contains(QStringLiteral("№ %1").arg(42 + i))) << texts[i].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("ООО Ромашка"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Петров Иван"))) << texts[0].toStdString();
    lovir::IniFile ini(dir->filePath(QStringLiteral("ini/Waybill.ini")));
    // Three waybills, 42 to 44, and the file keeps the last one.
    EXPECT_EQ(ini.readInteger(QStringLiteral("Waybill"), QStringLiteral("WaybillNum"), 0), 44);

    // A template that cannot be prepared: named, no preview, no number used.
    Release();
    o.WaybillPatternFileName = QStringLiteral("Сломан.fr3");
    auto q = Show(o, order);
    q->SelectAgent(101);
    responder->answer(QStringLiteral("Сломан.fr3"), lovir::Ok);
    q->ShowWaybill(order);
    // No answer left over means that the message naming the template did appear.
    EXPECT_EQ(responder->pendingAnswers(), 0);
    lovir::IniFile after(dir->filePath(QStringLiteral("ini/Waybill.ini")));
    // The counter is read again from the file: a waybill that never opened must leave no gap in
    // the numbers.
    EXPECT_EQ(after.readInteger(QStringLiteral("Waybill"), QStringLiteral("WaybillNum"), 0), 44);
}

// The registrar refuses a line of an opened receipt: the receipt is cancelled, the order does
// not go and holds nothing.
TEST_F(PaysheetFuel, AReceiptRefusedHalfwayIsCancelled)
{
    // With the fixed section switched off below, the receipt's line depends on the fuel's own
    // section, and the registrar refuses it.
    Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "RegSection" = 0)"));
    TPaysheetOptions o = Options(akPaySheet);
    o.IsFixSection = false;
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "10", "0");
    auto p = Show(o, order);
    ASSERT_TRUE(p->SelectAgent(101));
    ASSERT_TRUE(p->ConfirmChoisePM(order, false));
    const int tape = int(fr->Tape().size());
    responder->answer(QStringLiteral("Возникли проблемы при печати чека заказа."), lovir::Ok);
    EXPECT_FALSE(p->OrderEvent(0, evPumping, order));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_FALSE(fr->CheckOpened());
    const QList<QStringList> receipts = ReceiptsFrom(tape);
    ASSERT_EQ(receipts.size(), 1);
    // The receipt had been opened, so it stays on the tape and has to end with the cancelling
    // line.
    EXPECT_EQ(receipts[0].last(), QStringLiteral("============ ЧЕК ОТМЕНЕН!!! ============"));
    // An order that does not go must not keep the agent's limit occupied.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 0);
}

// An order dropped after its receipt printed before the delivery: the receipt goes back as
// printed and the hold on the agent's limit is released, once however often it is dropped.
TEST_F(PaysheetFuel, ADroppedOrderReturnsItsReceiptAndReleasesItsHold)
{
    TPaysheetOptions o = Options(akPaySheet);
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "10", "0");
    auto p = Show(o, order);
    ASSERT_TRUE(p->SelectAgent(101));
    ASSERT_TRUE(p->ConfirmChoisePM(order, false));
    const int tape = int(fr->Tape().size());
    ASSERT_TRUE(p->OrderEvent(0, evPumping, order));
    ASSERT_EQ(ReceiptsFrom(tape).size(), 1);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 1);
    EXPECT_TRUE(p->OrderEvent(0, evOrderAborted, order));
    // The second drop also reports success but may print nothing: two receipts are expected below,
    // not three.
    EXPECT_TRUE(p->OrderEvent(0, evOrderAborted, order));
    const QList<QStringList> receipts = ReceiptsFrom(tape);
    ASSERT_EQ(receipts.size(), 2) << TapeFrom(tape).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(receipts[0].first(), QStringLiteral("ПРОДАЖА"));
    EXPECT_EQ(receipts[1].first(), QStringLiteral("ПРОДАЖА ВОЗВРАТ"));
    // The return is for the whole 10 * 50, as nothing was poured.
    EXPECT_TRUE(receipts[1].join(QLatin1Char('\n')).contains(QStringLiteral("500,00")))
        << receipts[1].join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 0);
    EXPECT_FALSE(fr->CheckOpened());
}

// The return at a start after a crash, for an order sold before delivery and booked at 0 l:
// the payment object is a fresh one that was never shown, and the receipt names the card kept
// with the order and prints its rests, as the live return does.
TEST_F(PaysheetFuel, AReturnAtTheNextStartPrintsTheRestsFromAnUnshownObject)
{
    TPaysheetOptions o = Options(akPaySheet);
    o.IsPrintRemains = true;
    o.IsPrintCardNum = true;
    // The size of 20 is longer than the driver's code, so the code prints whole.
    o.CardNumPosition = 1;
    o.CardNumSize = 20;
    o.IsPrintAgentName = true;
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "10", "0");
    auto p = Show(o, order);
    ASSERT_TRUE(p->SelectAgent(101));
    ASSERT_TRUE(p->ConfirmChoisePM(order, false));
    ASSERT_TRUE(p->OrderEvent(0, evPumping, order));
    Release();
    p.reset();

    // as the start books the stored order at 0 l and asks its mode for the rest back
    TOrderRec stored = order;
    // Booked at zero litres, so the full 500 of the printed receipt is to be returned.
    stored.Volume = stored.Amount = stored.Received = Currency();
    auto fresh = std::dynamic_pointer_cast<IStoredOrderPayment>(MakePaysheetPayment(o));
    ASSERT_TRUE(fresh);
    const int tape = int(fr->Tape().size());
    // Takes the order as sold, the order as booked and the sum to give back. No agent is selected
    // on this object first, so the agent must come from the order.
    EXPECT_TRUE(fresh->ReturnToTape(order, stored, M("500")));
    const QList<QStringList> receipts = ReceiptsFrom(tape);
    ASSERT_EQ(receipts.size(), 1) << TapeFrom(tape).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(receipts[0].first(), QStringLiteral("ПРОДАЖА ВОЗВРАТ"));
    EXPECT_TRUE(receipts[0].join(QLatin1Char('\n')).contains(QStringLiteral("500,00")))
        << receipts[0].join(QLatin1Char('\n')).toStdString();
    const QString code = Scalar(QStringLiteral(R"(SELECT "Code" FROM "dcAgents" WHERE "AgentID" = 101)")).toString();
    // With an empty code the next check would be met by the bare label, so the code must be there
    // first.
    ASSERT_FALSE(code.isEmpty());
    EXPECT_TRUE(receipts[0].contains(QStringLiteral("Номер карты: ") + code)) << receipts[0].join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(fr->CheckOpened());
}

// A card order dropped after the card's history was told it was taken: the history gets the
// order back, once, and the hold goes.
TEST_F(PaysheetFuel, ADroppedCardOrderGivesItsHistoryLineBack)
{
    auto card = AddHistoryCard(*manager);
    TPaysheetOptions o = Options(akDebitCard);
    o.Identifier = card->InstanceID();
    TOrderRec order = Order(QStringLiteral("АИ-92"), "4.08", otByVolume, "1.25", "0");
    auto p = Show(o, order);
    card->Present(QStringLiteral("1234567890"));
    ASSERT_TRUE(p->ConfirmChoisePM(order, false)) << p->Conclusion().toStdString();
    // Set after the card was presented, so the history below is this text plus what the order
    // adds.
    card->history = QStringLiteral("old\r");
    responder->answer(QStringLiteral("Вставте карточку для регистрация заказа:"), lovir::Ok);
    ASSERT_TRUE(p->OrderEvent(0, evPumping, order));
    ASSERT_EQ(card->history, QStringLiteral("2612121000АИ-92-125X510\rold\r"));
    // One answer for two drops: the second must not ask for the card again.
    responder->answer(QStringLiteral("Вставте карточку для перерегистрация заказа:"), lovir::Ok);
    EXPECT_TRUE(p->OrderEvent(0, evOrderAborted, order));
    EXPECT_TRUE(p->OrderEvent(0, evOrderAborted, order));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The return is a new line with a plus, put in front; the line of the sale is kept and not
    // erased.
    EXPECT_EQ(card->history, QStringLiteral("2612121000АИ-92+125X510\r2612121000АИ-92-125X510\rold\r"));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 0);
}

} // namespace

namespace {

// The step after the booking at a start after a crash, for a card order sold before the delivery
// and booked at less: a fresh object that never saw the order prints the quittance of what was
// booked and gives the card's history the litres sold back and the litres booked, as after a
// live delivery that ended short.
TEST_F(PaysheetFuel, TheStepAfterABookingAtTheNextStartFollowsWhatWasBooked)
{
    auto card = AddHistoryCard(*manager);
    TPaysheetOptions o = Options(akDebitCard);
    o.Identifier = card->InstanceID();
    o.PrintQuittanceMethod = 1;
    TOrderRec order = Order(QStringLiteral("АИ-92"), "4.08", otByVolume, "1.25", "0");
    auto p = Show(o, order);
    card->Present(QStringLiteral("1234567890"));
    ASSERT_TRUE(p->ConfirmChoisePM(order, false)) << p->Conclusion().toStdString();
    card->history = QStringLiteral("old\r");
    responder->answer(QStringLiteral("Вставте карточку для регистрация заказа:"), lovir::Ok);
    ASSERT_TRUE(p->OrderEvent(0, evPumping, order));
    ASSERT_EQ(card->history, QStringLiteral("2612121000АИ-92-125X510\rold\r"));
    Release();
    p.reset();

    // as the start books the stored order at 0,50 l
    TOrderRec booked = order;
    // 0.5 litres at 4.08 are 2.04, less than the 5.10 on the receipt printed before the delivery.
    booked.Volume = M("0.5");
    booked.Amount = booked.Received = M("2.04");
    auto fresh = std::dynamic_pointer_cast<IStoredOrderPayment>(MakePaysheetPayment(o));
    ASSERT_TRUE(fresh);
    const int tape = int(fr->Tape().size());
    // A single prompt covers both lines that are added to the history.
    responder->answer(QStringLiteral("Вставте карточку для перерегистрация заказа:"), lovir::Ok);
    fresh->BookedStored(order, booked);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // Newest first: the whole 1.25 litres are given back, then the 0.50 litres booked are taken.
    // The balance of the two newest lines and the sale is the booked volume.
    EXPECT_EQ(card->history, QStringLiteral("2612121000АИ-92-050X204\r2612121000АИ-92+125X510\r2612121000АИ-92-125X510\rold\r"));
    const QStringList printed = TapeFrom(tape);
    EXPECT_TRUE(printed.contains(QStringLiteral("КВИТАНЦИЯ"))) << printed.join(QLatin1Char('\n')).toStdString();
    // The quittance carries the amount booked, 2,04, and not the amount first sold.
    EXPECT_TRUE(printed.join(QLatin1Char('\n')).contains(QStringLiteral("2,04"))) << printed.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(fr->CheckOpened());
}

} // namespace
