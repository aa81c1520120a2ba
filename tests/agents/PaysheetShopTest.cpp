// The pay-sheet and card payment object of a shop sale on a fixture sale: repricing for the
// agent, the receipt and the quittance, and the registration with the sale's header.
#include "tests/agents/AgentsFixture.h"

#include "core/GlobalUnit.h"
#include "payments/FastTrade/FastTradeEditUnit.h"

#include <QScopeGuard>

namespace {

using namespace Agents;
using lovir::Currency;

// Runs a shop sale through a pay-sheet payment object in the order the till does: an agent is
// chosen, ConfirmChoisePM accepts or reprices the sale, OrderEvent prints, and Registration writes
// the registers and closes the header. The tests share header 900, which SetUp leaves at Pending
// 2, so a finished registration shows as Pending 0 and a failed one as an unchanged 2. Amounts are
// checked at three places that may differ: the sale record, the printed tape and the register
// rows. The last test builds no payment object itself and lets FinishPendingSales do the work from
// the stored header.
class PaysheetShop : public AgentsTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the insert below needs its database.
        AgentsTest::SetUp();
        // A quick sale paid and waiting for its registration.
        Exec(QStringLiteral(R"(INSERT INTO "trFastTradeH" ("FastTradeHID", "SessionID", "Pending") VALUES (900, 1, 2))"));
    }
    void TearDown() override
    {
        // A QWidget deletes its children, while this frame belongs to the shared pointer. It must
        // leave the host before the host goes, or it would be deleted twice.
        if (shown) shown->setParent(nullptr);
        shown.reset();
        host.reset();
        AgentsTest::TearDown();
    }
    // Gives the frame a parent widget, as a payment screen would. Call it once in a test:
    // replacing the host deletes the old one together with its child frame, even if the test still
    // holds a pointer to it.
    std::shared_ptr<TPaysheetTrFrame> Show(const TPaysheetOptions& O)
    {
        shown = std::make_shared<TPaysheetTrFrame>(O);
        host = std::make_unique<QWidget>();
        shown->setParent(host.get());
        return shown;
    }
    // One line of 2 x 50 = 100. A return differs only in IsReturn and its amounts stay positive,
    // so a minus sign in the registers comes from Registration.
    static TTrOrderRec Sale(bool Return = false)
    {
        TTrOrderRec s;
        TBillItem i;
        i.ItemName = QStringLiteral("Масло моторное");
        i.CatalogPrice = i.Price = M("50");
        i.Quantity = i.OrderedQuantity = M("2");
        i.Amount = M("100");
        i.FRDepartment = 3;
        s.Items << i;
        s.Amount = s.FullAmount = M("100");
        s.IsReturn = Return ? 1 : 0;
        return s;
    }
    std::unique_ptr<QWidget> host;
    std::shared_ptr<TPaysheetTrFrame> shown;
};

TEST_F(PaysheetShop, ADiscountCardSaleIsRepricedPrintedAndRegistered)
{
    TPaysheetOptions o = Options(akDiscountCard);
    o.PrintQuittanceMethod = 1;
    auto p = Show(o);
    // The card has to be read before ConfirmChoisePM, since it is what selects agent 102 and with
    // it the discount.
    reader->Present(QStringLiteral("D-777"));
    ASSERT_EQ(p->AgentID(), 102);
    TTrOrderRec sale = Sale();
    ASSERT_TRUE(p->ConfirmChoisePM(sale, false)) << p->Conclusion().toStdString();
    // 10 % off a catalogue price of 50, two of them
    EXPECT_EQ(sale.Items[0].Price, M("45"));
    EXPECT_EQ(sale.Items[0].Amount, M("90"));
    EXPECT_EQ(sale.Amount, M("90"));
    // FullAmount keeps the sum before the discount; only Amount drops to 90.
    EXPECT_EQ(sale.FullAmount, M("100"));
    // The tape's length before printing, so that the checks below see only the lines this payment
    // adds.
    const int tape = int(fr->Tape().size());
    ASSERT_TRUE(p->OrderEvent(0, evTrPayment, sale));
    const QString printed = TapeFrom(tape).join(QLatin1Char('\n'));
    EXPECT_TRUE(printed.contains(QStringLiteral("90,00"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("КВИТАНЦИЯ"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Представитель: Скидка 10"))) << printed.toStdString();
    ASSERT_TRUE(p->Registration(900, sale));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "AgentID" FROM "trFastTradeH" WHERE "FastTradeHID" = 900)")).toInt(), 102);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Pending" FROM "trFastTradeH" WHERE "FastTradeHID" = 900)")).toInt(), 0);
    // The limit is charged with the discounted 90, not the catalogue 100.
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "DocTypeID" = 5 AND "DocID" = 900)")), M("90"));
    // a discount card pays on the spot: cash, no debt
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = 900)")), M("90"));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgDebts" WHERE "DocTypeID" = 5 AND "DocID" = 900)")).toInt(), 0);
}

TEST_F(PaysheetShop, AReturnPassesTheBalanceTestAndIsRegisteredNegative)
{
    // With no debt allowed to partner 100, a sale of 100 through agent 101 must be refused.
    Exec(QStringLiteral(R"(UPDATE "dcPartners" SET "SaleDebt" = 0 WHERE "PartnerID" = 100)"));
    TPaysheetOptions o = Options(akPaySheet);
    o.PrintQuittanceMethod = 2;
    auto p = Show(o);
    ASSERT_TRUE(p->SelectAgent(101));
    TTrOrderRec sale = Sale();
    EXPECT_FALSE(p->ConfirmChoisePM(sale, false));
    // Only the beginning is compared, as the text goes on after the colon.
    EXPECT_TRUE(p->Conclusion().startsWith(QStringLiteral("Недостаток средств контагента: ")));
    TTrOrderRec back = Sale(true);
    // The same object that has just refused the sale takes the return: a refusal does not block
    // it, and the balance does not limit a return.
    ASSERT_TRUE(p->ConfirmChoisePM(back, false)) << p->Conclusion().toStdString();
    const int tape = int(fr->Tape().size());
    ASSERT_TRUE(p->OrderEvent(0, evTrPayment, back));
    EXPECT_FALSE(TapeFrom(tape).join(QLatin1Char('\n')).contains(QStringLiteral("КВИТАНЦИЯ")));
    ASSERT_TRUE(p->Registration(900, back));
    // The return's positive 100 is booked as -100 in both registers, which gives the limit and the
    // debt back.
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "DocTypeID" = 5 AND "DocID" = 900)")), M("-100"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "DocTypeID" = 5 AND "DocID" = 900)")), M("-100"));
}

TEST_F(PaysheetShop, AZeroAmountReceiptKeepsTheSalesRealAmounts)
{
    TPaysheetOptions o = Options(akPaySheet);
    // This amount type puts zero prices on the receipt only; the quantity is still printed as
    // 2,00.
    o.AmountType = 1;
    auto p = Show(o);
    ASSERT_TRUE(p->SelectAgent(101));
    TTrOrderRec sale = Sale();
    ASSERT_TRUE(p->ConfirmChoisePM(sale, false));
    const int tape = int(fr->Tape().size());
    ASSERT_TRUE(p->OrderEvent(0, evTrPayment, sale));
    const QString printed = TapeFrom(tape).join(QLatin1Char('\n'));
    EXPECT_TRUE(printed.contains(QStringLiteral("2,00 X 0,00р."))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("X 50,00"))) << printed.toStdString();
    // Printing must not write its zeros back into the sale, because Registration books from the
    // same record.
    EXPECT_EQ(sale.Amount, M("100"));
    EXPECT_EQ(sale.Items[0].Price, M("50"));
    ASSERT_TRUE(p->Registration(900, sale));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "DocTypeID" = 5 AND "DocID" = 900)")), M("100"));
}

// A registration that fails leaves neither registers nor the agent on the header, and the sale
// still waiting.
TEST_F(PaysheetShop, AFailedRegistrationLeavesNothingHalfDone)
{
    auto p = Show(Options(akPaySheet));
    ASSERT_TRUE(p->SelectAgent(101));
    TTrOrderRec sale = Sale();
    ASSERT_TRUE(p->ConfirmChoisePM(sale, false));
    ASSERT_TRUE(p->OrderEvent(0, evTrPayment, sale));
    // The agent disappears between payment and registration, which makes Registration fail after
    // the receipt is already printed.
    Exec(QStringLiteral(R"(DELETE FROM "dcAgents" WHERE "AgentID" = 101)"));
    // Queued beforehand, because the question is asked while Registration is still running.
    responder->answer(QStringLiteral("TPaysheetTrFrame.Registration"), lovir::No);
    EXPECT_FALSE(p->Registration(900, sale));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgLimits" WHERE "DocTypeID" = 5 AND "DocID" = 900)")).toInt(), 0);
    // An empty AgentID also reads as 0 here, so this holds for NULL and for zero.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "AgentID" FROM "trFastTradeH" WHERE "FastTradeHID" = 900)")).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Pending" FROM "trFastTradeH" WHERE "FastTradeHID" = 900)")).toInt(), 2);
}

// A pay-sheet sale the workplace stopped before registering: the next start registers it with
// the agent and partner its header keeps, and the partner is charged.
TEST_F(PaysheetShop, APendingSaleIsRegisteredWithItsStoredAgent)
{
    auto mode = AddPaysheetInstance(akPaySheet);
    ASSERT_TRUE(mode);
    WorkbenchID = 1;
    // WorkbenchID is a global, so the guard puts it back however the test ends and later tests do
    // not inherit it.
    auto reset = qScopeGuard([] { WorkbenchID = 0; });
    // The header now carries all that the start has to go on: agent, partner, payment mode and a
    // workplace number equal to WorkbenchID above.
    Exec(QStringLiteral(R"(UPDATE "trFastTradeH" SET "AgentID" = 101, "PartnerID" = 100, "PaymentModeID" = 4,
                                  "PendingWorkbenchID" = 1 WHERE "FastTradeHID" = 900)"));
    // The item's unit is taken from the demo data, and FIRST 1 keeps it to one line even if the
    // item has several units: 2 x 50 = 100.
    Exec(QStringLiteral(R"(INSERT INTO "trFastTradeD" ("FastTradeDID", "FastTradeHID", "ItemID", "ItemUnitID", "Quantity", "Price",
                                                       "Amount", "Total")
                           SELECT FIRST 1 9001, 900, "ItemID", "ItemUnitID", 2, 50, 100, 100 FROM "dcItemUnits" WHERE "ItemID" = 1)"));
    responder->answer(QStringLiteral("на сумму 100,00"), lovir::Yes);
    FastTrade::FinishPendingSales();
    // Nothing left in the queue proves that the operator was really asked about the 100,00.
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Pending" FROM "trFastTradeH" WHERE "FastTradeHID" = 900)")).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "AgentID" FROM "trFastTradeH" WHERE "FastTradeHID" = 900)")).toInt(), 101);
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "DocTypeID" = 5 AND "DocID" = 900 AND "PartnerID" = 100)")),
              M("100"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "DocTypeID" = 5 AND "DocID" = 900)")), M("100"));
}

} // namespace
