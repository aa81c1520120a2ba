// The pay-sheet and card payment object of a fuel order, on the demo database and the emulated
// registrar: the card picks the agent, the order is priced and verified for it, the receipt and
// the quittance come out on the tape, and registration fills the registers.
#include "tests/agents/AgentsFixture.h"

#include "core/EventLogUnit.h"
#include "platform/ui/MessageBox.h"

#include <QLabel>

namespace {

using namespace Agents;
using lovir::Currency;

class PaysheetFuel : public AgentsTest {
protected:
    // The payment object as the payment screen makes and shows it.
    std::shared_ptr<TPaysheetFrame> Show(const TPaysheetOptions& O, TOrderRec& Order)
    {
        auto p = std::dynamic_pointer_cast<TPaysheetFrame>(MakePaysheetPayment(O));
        EXPECT_TRUE(p);
        Order.Payment = p;
        p->OrderEvent(0, evChoisePaymentMode, Order);
        TOrderRec copy = Order;
        p->ConfirmChoisePM(copy, true);
        Release();
        host = std::make_unique<QWidget>();
        p->setParent(host.get());
        shown = p;
        return p;
    }
    // The screen takes the frame off before it goes.
    void Release()
    {
        if (shown) shown->setParent(nullptr);
        shown.reset();
        host.reset();
    }
    void TearDown() override
    {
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
    EXPECT_EQ(p->Params().Limit.Limit, M("1000"));

    ASSERT_TRUE(p->ConfirmChoisePM(order, false)) << p->Conclusion().toStdString();
    EXPECT_EQ(order.Price, M("56.90"));
    EXPECT_EQ(order.Amount, M("569"));
    p->OrderEvent(0, evFormConfirm, order);
    EXPECT_FALSE(reader->Hooked());

    const int tape = int(fr->Tape().size());
    ASSERT_TRUE(p->OrderEvent(0, evPumping, order));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds" WHERE "AgentID" = 103)")).toInt(), 1);
    const QStringList printed = TapeFrom(tape);
    const QString text = printed.join(QLatin1Char('\n'));
    EXPECT_TRUE(printed.contains(QStringLiteral("Номер карты: 3456"))) << text.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Сидоров"))) << text.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("    Остатки лимитов"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("АИ-95: 1") + QChar(0x00A0) + QStringLiteral("000,00р.(18лит.*) из 1")))
        << text.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Скидка 1р./лит."))) << text.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Сумма скидки: 10.00р."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("КВИТАНЦИЯ"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Представитель:  Сидоров"))) << text.toStdString();

    p->OrderEvent(1, evPumping, order);
    const int docID = StoreOrder(order, 2);
    ASSERT_TRUE(p->Registration(order));
    EXPECT_TRUE(p->OrderEvent(1, evRegistration, order));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "DocID" = :d AND "AgentID" = 103)"), {{"d", docID}}), M("569"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "DocID" = :d AND "PartnerID" = 100)"), {{"d", docID}}), M("569"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "RestAfter" FROM "rgCardRests" WHERE "DocID" = :d)"), {{"d", docID}}), M("-569"));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 0);
}

TEST_F(PaysheetFuel, CardsThatSelectNoAgent)
{
    TOrderRec order = Order(QStringLiteral("АИ-92"), "52.40", otByVolume, "10", "0");
    auto p = Show(Options(akDebitCard), order);
    for (const QString& code : {QStringLiteral("nobody"), QString(41, QLatin1Char('1')), QStringLiteral("D-777"),
                                QStringLiteral("'; DROP TABLE \"dcAgents\"; --"), QString()}) {
        reader->Present(QStringLiteral("1234567890"));
        EXPECT_EQ(p->AgentID(), 103);
        reader->Present(code);
        EXPECT_EQ(p->AgentID(), 0) << code.toStdString();
        EXPECT_EQ(p->Conclusion(), QStringLiteral("Карта не найдена"));
        // the placeholder can never pay
        TOrderRec copy = order;
        EXPECT_FALSE(p->ConfirmChoisePM(copy, false));
        EXPECT_EQ(p->Conclusion(), QStringLiteral("Представитель заблокирован."));
    }
    EXPECT_TRUE(responder->shown().isEmpty());
}

TEST_F(PaysheetFuel, ThePaySheetDriverIsRefusedWhatTheLimitOrCreditDoesNotCover)
{
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "17", "0");
    auto p = Show(Options(akPaySheet), order);
    ASSERT_TRUE(p->SelectAgent(101));
    // partner's limit 800, action 2
    ASSERT_FALSE(p->ConfirmChoisePM(order, false));
    EXPECT_EQ(p->Conclusion(), QStringLiteral("Превышение ограничения на: 50,00р."));
    Exec(QStringLiteral(R"(UPDATE "dcPartners" SET "LimitAction" = 1 WHERE "PartnerID" = 100)"));
    responder->answer(QStringLiteral("Разрешить выполнение заказа?"), lovir::Cancel);
    p->SelectAgent(101);
    TOrderRec copy = order;
    EXPECT_FALSE(p->ConfirmChoisePM(copy, false));
    responder->answer(QStringLiteral("Разрешить выполнение заказа?"), lovir::Ok);
    copy = order;
    EXPECT_TRUE(p->ConfirmChoisePM(copy, false));
    EXPECT_EQ(copy.Amount, M("850"));
    // the credit binds whatever the limit says
    order.Volume = M("21");
    copy = order;
    EXPECT_FALSE(p->ConfirmChoisePM(copy, false));
    EXPECT_EQ(p->Conclusion(), QStringLiteral("Недостаток средств контагента: -50,00р."));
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
    order.MaxAmount = M("5000");
    order.MaxVolume = M("100");
    o.FullTankType = 0;
    auto p = Show(o, order);
    p->SelectAgent(101);
    TOrderRec copy = order;
    EXPECT_FALSE(p->ConfirmChoisePM(copy, false));
    EXPECT_EQ(p->Conclusion(), QStringLiteral("Режим \"Полн.бак\" заблокирован"));

    for (int type : {1, 2}) {
        o.FullTankType = type;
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
    Exec(QStringLiteral(R"(UPDATE "dcAgents" SET "DiscountThreshold" = 750, "CachePeriod" = 30 WHERE "AgentID" = 102)"));
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "10", "0");
    auto p = Show(Options(akDiscountCard), order);
    reader->Present(QStringLiteral("D-777"));
    ASSERT_EQ(p->AgentID(), 102);
    TOrderRec copy = order;
    ASSERT_TRUE(p->ConfirmChoisePM(copy, false)) << p->Conclusion().toStdString();
    EXPECT_EQ(copy.Price, M("50"));
    EXPECT_EQ(copy.Remark, QStringLiteral("*"));
    Exec(QStringLiteral(R"(INSERT INTO "rgLimits" ("AgentID", "PartnerID", "GroupID", "DocID", "DocTypeID", "Date", "Amount")
                           VALUES (102, 100, 1, 77, 6, :w, 300))"), {{"w", lovir::Clock::now().addDays(-1)}});
    reader->Present(QStringLiteral("D-777"));
    copy = order;
    ASSERT_TRUE(p->ConfirmChoisePM(copy, false)) << p->Conclusion().toStdString();
    EXPECT_EQ(copy.Price, M("45"));
    EXPECT_EQ(copy.Remark, QString());
}

} // namespace
