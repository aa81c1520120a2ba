// The discount kinds in the shop: a per-cent discount of the whole sale from its catalogue
// amount, the receipt and the shop terminal.
#include "DiscountFixture.h"

#include "payments/Discount/DiscountTr.h"
#include "payments/Discount/frDiscountMain.h"

using namespace Discount;
using namespace lovir;

namespace {

TBillItem Line(const char* name, const char* price, const char* quantity)
{
    TBillItem i;
    i.ItemName = QString::fromUtf8(name);
    i.CatalogPrice = i.Price = M(price);
    i.Quantity = i.OrderedQuantity = M(quantity);
    i.Amount = i.Price * i.Quantity;
    i.FRDepartment = 1;
    return i;
}

TTrOrderRec Sale(std::initializer_list<TBillItem> lines)
{
    TTrOrderRec s;
    s.ExtData = EmptyOrderData;
    for (const TBillItem& l : lines) {
        s.Items << l;
        s.Amount += l.Amount;
    }
    s.FullAmount = s.Amount;
    return s;
}

class DiscountShop : public PaymentKindTest {
protected:
    std::shared_ptr<ITrPayment> Shop(const QString& table, const QString& global, int porog = 0, int discType = 0,
                                     const QString& registrar = QStringLiteral("{}"),
                                     const QString& terminal = QStringLiteral("{}"))
    {
        mode = std::make_shared<TfrMDiscContainer>();
        mode->SetName(QStringLiteral("Скидка"));
        EXPECT_TRUE(mode->SetOptions(OptionsText(
            QStringLiteral("<Registrator>%1</Registrator><Terminal>%2</Terminal>").arg(registrar, terminal),
            global + QStringLiteral("<Discount Type=\"%1\" Apply=\"0\"/><Threshold Type=\"%2\"/><Discounts>%3</Discounts>"
                                    "<PaymentUse>2</PaymentUse>")
                         .arg(discType)
                         .arg(porog)
                         .arg(table))));
        return mode->GetTrPaymentInstance();
    }
    std::shared_ptr<TfrMDiscContainer> mode;
};

} // namespace

// The threshold is compared with the catalogue amount, so the discount stays at every event;
// each line's price is its catalogue price less the per cent, to kopecks, halves up.
TEST_F(DiscountShop, DiscountFromTheCatalogueAmount)
{
    const struct {
        const char* name;
        const char* table;
        int porog, discType;
        const char *price, *quantity;
        const char *expPrice, *expAmount, *expFull;
    } cases[] = {
        {"1000 at 10 %", "0=0\n1000=10", 0, 0, "100", "10", "90.00", "900.00", "1000.00"},
        {"a line at 12.35", "0=10", 0, 0, "12.35", "1", "11.12", "11.12", "12.35"},
        {"thresholds in litres", "0=10", 1, 0, "100", "10", "100.00", "1000.00", "1000.00"},
        {"money per litre", "0=10", 0, 1, "100", "10", "100.00", "1000.00", "1000.00"},
        {"surcharges never", "0=-5", 0, 0, "100", "10", "100.00", "1000.00", "1000.00"},
        {"no catalogue price", "0=10", 0, 0, "0", "3", "0.00", "0.00", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shop = Shop(QString::fromUtf8(c.table), QStringLiteral("<IsOnHand>1</IsOnHand>"), c.porog, c.discType);
        TTrOrderRec s = Sale({Line("Масло", c.price, c.quantity)});
        for (quint8 ev : {evTrChoise, evTrItems, evTrItems}) {
            ASSERT_TRUE(shop->OrderEvent(0, ev, s));
            EXPECT_EQ(s.Items[0].Price.toPlainString(2), QLatin1String(c.expPrice));
            EXPECT_EQ(s.Amount.toPlainString(2), QLatin1String(c.expAmount));
            EXPECT_EQ(s.FullAmount.toPlainString(2), QLatin1String(c.expFull));
            EXPECT_GE(s.Received, s.Amount);
        }
    }
    EXPECT_TRUE(responder->shown().isEmpty());
}

// Paying: the receipt is printed with the discount, the terminal charges through its shop
// interface, and the sale is registered; what cannot be charged or printed fails with a word.
TEST_F(DiscountShop, PaymentAndItsRefusals)
{
    auto terminal = std::make_shared<RecordingTerminal>();
    manager->AddTestInstance(terminal);
    const QString table = QStringLiteral("0=0\n1000=10");
    {
        auto shop = Shop(table, QStringLiteral("<IsOnHand>1</IsOnHand><PrintDiscount>-1</PrintDiscount>"), 0, 0, DemoFRID,
                         TerminalID);
        TTrOrderRec s = Sale({Line("Масло", "100", "10")});
        const int start = int(fr->Tape().size());
        ASSERT_TRUE(shop->OrderEvent(0, evTrPayment, s));
        EXPECT_EQ(terminal->calls, QStringList{QStringLiteral("DebitTrade 900.00")});
        EXPECT_EQ(s.Received, M("900"));
        const QString tape = TapeFrom(start).join(QLatin1Char('\n'));
        EXPECT_TRUE(tape.contains(QStringLiteral("900,00"))) << tape.toStdString();
        ASSERT_TRUE(shop->Registration(4001, s));
        EXPECT_EQ(CashAmount(5, 4001), M("900"));
    }
    {
        // A return with a terminal is refused.
        auto shop = Shop(table, QStringLiteral("<IsOnHand>0</IsOnHand>"), 0, 0, QStringLiteral("{}"), TerminalID);
        TTrOrderRec s = Sale({Line("Масло", "100", "1")});
        s.IsReturn = 1;
        responder->answer(QStringLiteral("Возможность возврата продажи недоступна."), Ok);
        EXPECT_FALSE(shop->OrderEvent(0, evTrPayment, s));
    }
    {
        // A terminal set but gone.
        auto shop = Shop(table, QStringLiteral("<IsOnHand>0</IsOnHand>"), 0, 0, QStringLiteral("{}"),
                         QStringLiteral("{0BADF00D-0000-4000-8000-000000000000}"));
        TTrOrderRec s = Sale({Line("Масло", "100", "1")});
        responder->answer(QStringLiteral("Не найден терминал оплаты"), Ok);
        EXPECT_FALSE(shop->OrderEvent(0, evTrPayment, s));
    }
    {
        // The terminal refuses.
        terminal->result = 5;
        auto shop = Shop(table, QStringLiteral("<IsOnHand>0</IsOnHand>"), 0, 0, QStringLiteral("{}"), TerminalID);
        TTrOrderRec s = Sale({Line("Масло", "100", "1")});
        responder->answer(QStringLiteral("не удалось выполнить операцию"), Ok);
        EXPECT_FALSE(shop->OrderEvent(0, evTrPayment, s));
        terminal->result = 0;
    }
    {
        // The registrar refuses the receipt (department 0): the payment fails after saying so.
        auto shop = Shop(table, QStringLiteral("<IsOnHand>1</IsOnHand>"), 0, 0, DemoFRID);
        TTrOrderRec s = Sale({Line("Масло", "100", "1")});
        s.Items[0].FRDepartment = 0;
        responder->answer(QStringLiteral("Чек не напечатан"), Ok);
        EXPECT_FALSE(shop->OrderEvent(0, evTrPayment, s));
        EXPECT_FALSE(fr->CheckOpened());
    }
    {
        // Non-cash with zero prices: the receipt shows every line at 0, the card pays the sale.
        terminal->calls.clear();
        auto shop = Shop(table, QStringLiteral("<IsOnHand>0</IsOnHand><PrintBeznal>1</PrintBeznal>"), 0, 0, DemoFRID,
                         TerminalID);
        TTrOrderRec s = Sale({Line("Масло", "100", "10")});
        ASSERT_TRUE(shop->OrderEvent(0, evTrPayment, s));
        EXPECT_EQ(terminal->calls, QStringList{QStringLiteral("DebitTrade 900.00")});
        EXPECT_EQ(s.Amount, M("900"));
    }
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
