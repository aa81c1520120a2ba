// A debit card order on the demo station under each ending: the card presented on the payment
// screen, its receipt printed before the delivery. Whatever the ending, the tape's net total
// for the order, the order row, the partner's debt and the card's limit move by what was
// poured, and no hold is left on the card.
#include "tests/agents/AgentsFixture.h"

#include "tests/support/Drive.h"

#include <QDialog>

using lovir::Currency;

namespace {

class CardOrder : public AgentsTest {
protected:
    void SetUp() override
    {
        AgentsTest::SetUp();
        Exec(QStringLiteral(R"(UPDATE "dcPartners" SET "SaleDebt" = 50000 WHERE "PartnerID" = 100)"));
        Exec(QStringLiteral(R"(UPDATE "dcAgentExclusions" SET "FuelID" = 1, "Limit" = 20000 WHERE "AgentID" = 103)"));
        controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
        RestoreCash(QString());
        AddPaysheetInstance(Agents::akDebitCard, QStringLiteral("<Identifier>%1</Identifier>").arg(ReaderID),
                            QStringLiteral("<PrintCheckInstant>0</PrintCheckInstant><IsPrintReturnCheck>-1</IsPrintReturnCheck>"
                                           "<IsFixSection>0</IsFixSection>"));
    }

    // The card sale chosen on the screen, 20 litres, the card presented, Enter.
    void PayByCard()
    {
        responder->modal([this](QWidget* W) {
            lovir::test::PayByKeys(W, QStringLiteral("Ведомость/Карты"), 20, [this] { reader->Present(QStringLiteral("1234567890")); });
            EXPECT_FALSE(W->isVisible());
            return qobject_cast<QDialog*>(W) ? qobject_cast<QDialog*>(W)->result() : 0;
        });
    }
    Currency Sum(const char* table, int after)
    {
        return Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "%1" WHERE "DocTypeID" = 6 AND "DocID" > :id)")
                         .arg(QLatin1String(table)),
                     {{"id", after}});
    }
};

} // namespace

TEST_F(CardOrder, EveryEndingMovesTheDebtAndTheLimitByWhatWasPoured)
{
    // the screen shows what was poured
    std::vector<Ending> endings = Endings([this] { ConfirmChange(); });
    for (Ending& e : endings)   // the card payment says so in its own words
        if (std::string_view(e.name) == "refused by the registrar midway") e.refusal = "Возникли проблемы при печати чека заказа.";
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        // the card's order is fitted to the hose's step before the check sees it
        if (std::string_view(e.name) == "dropped by the dispenser's check") continue;
        pumps.clear();
        const int last = Scalar(QStringLiteral(R"(SELECT COALESCE(MAX("OrderID"), 0) FROM "flOrders")")).toInt();
        const Currency limitBefore = Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgLimits" WHERE "AgentID" = 103)"));
        const Currency shift = ShiftTotal();
        const int tape = int(fr->Tape().size());
        e.cause();
        TPump* p = Dispenser();
        PayByCard();
        EndOrder(p, e);
        int sales = 0;
        const Currency net = TapeNet(tape, &sales);
        const Currency stored =
            Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :id)"), {{"id", last}});
        EXPECT_EQ(stored, net);
        EXPECT_EQ(ShiftTotal() - shift, net) << "the registrar's shift report";
        EXPECT_EQ(Sum("rgDebts", last), net);
        EXPECT_EQ(Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgLimits" WHERE "AgentID" = 103)")) - limitBefore,
                  net);
        EXPECT_EQ(Sum("rgCashes", last), Currency()) << "a card sale moves no cash";
        if (e.poured == 0) {
            EXPECT_EQ(net, Currency());
        }
        if (e.poured == 1) {
            EXPECT_TRUE(net > Currency() && net < M("1028")) << net.toPlainString(2).toStdString();
        }
        if (e.poured == 2) {
            EXPECT_EQ(net, M("1028"));
        }
        EXPECT_LE(sales, 2) << "at most the sale and, after a short delivery, the sale of what was poured";
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 0);
        EXPECT_FALSE(fr->CheckOpened());
    }
}
