// Each payment kind's price of a delivery, as the dispenser asks it when the delivery ends: the
// rounding, the full-check form's tolerance, the discount's price, the coupons' kopecks, what a
// non-cash order is charged and technical pumping's no money. No database: the kinds' terms and
// the one pricing they share.
#include "payments/Coupon/frCouponPaymentEnt.h"
#include "payments/Discount/CommonPMInstance.h"
#include "payments/Discount/frDiscountMain.h"
#include "payments/FuelPayment.h"
#include "PaymentsTestUtil.h"
#include "payments/TechPumping/TechBleedingPM.h"
#include "payments/WODiscount/WODiscountPM.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using lovir::Currency;

namespace {

// The order the dispenser hands over: Volume poured at Price, its amount at that price for a
// delivery cut short (Amount for a whole one), what the customer handed over.
TOrderRec PouredOrder(quint8 Type, const char* Price, const char* Volume, const char* Amount, const char* Received)
{
    TOrderRec o;
    InitOrderRec(o);
    o.OrderType = Type;
    o.Price = M(Price);
    o.Discrete = M("0.01");
    o.Volume = M(Volume);
    o.Amount = M(Amount);
    o.Received = M(Received);
    return o;
}

} // namespace

TEST(PriceRule, EachKindPricesWhatWasPoured)
{
    using FuelPayment::TPriceTerms;
    struct Case {
        const char* name;
        TPriceTerms terms;
        quint8 type;
        const char *price, *volume, *amount, *received;
        const char *booked, *bookedPrice, *bookedReceived;
    } cases[] = {
        // The plain sale; Whole: the litres confirmed were poured.
        {"cash by volume, whole", WODiscount::PriceTerms(true, false, true), otByVolume, "52.40", "10", "524", "600", "524", "52.40", "600"},
        {"cash, stopped at 6,5 l", WODiscount::PriceTerms(true, false, false), otByVolume, "52.40", "6.5", "340.60", "600", "340.60",
         "52.40", "600"},
        // 100 р. bought 1,90 l, which cost 99,56: the receipt form sells the litres, the full-check
        // form keeps the money within one step (0,524) of them.
        {"cash by amount, whole", WODiscount::PriceTerms(true, false, true), otByAmount, "52.40", "1.9", "100", "100", "99.56", "52.40",
         "100"},
        {"full check by amount, within a step", WODiscount::PriceTerms(true, true, true), otByAmount, "52.40", "1.9", "100", "100", "100",
         "52.40", "100"},
        {"full check by amount, beyond a step", WODiscount::PriceTerms(true, true, true), otByAmount, "52.40", "1.89", "100", "100",
         "99.04", "52.40", "100"},
        {"cash full tank", WODiscount::PriceTerms(true, false, false), otFullTank, "52.40", "23.45", "1228.78", "2000", "1228.78", "52.40",
         "2000"},
        // Non-cash is charged the litres and never given more: in the full-check form only when
        // the order ended short.
        {"non-cash, stopped", WODiscount::PriceTerms(false, false, false), otByVolume, "52.40", "6.5", "340.60", "524", "340.60", "52.40",
         "340.60"},
        {"non-cash full check by amount, whole", WODiscount::PriceTerms(false, true, true), otByAmount, "52.40", "1.9", "100", "100",
         "100", "52.40", "100"},
        {"non-cash full check by amount, stopped", WODiscount::PriceTerms(false, true, false), otByAmount, "52.40", "1", "52.40", "100",
         "52.40", "52.40", "52.40"},
        // The discount kinds: the order carries the discount's price already.
        {"discount, stopped", Discount::PriceTerms(true, false, otByVolume), otByVolume, "50.83", "5", "254.15", "1000", "254.15",
         "50.83", "1000"},
        {"discount full check by amount, whole", Discount::PriceTerms(true, true, otByAmount), otByAmount, "50.83", "1.96", "100",
         "100", "100", "50.83", "100"},
        {"discount non-cash full check by volume", Discount::PriceTerms(false, true, otByVolume), otByVolume, "50.83", "5", "254.15",
         "508.30", "254.15", "50.83", "254.15"},
        {"discount non-cash full check by amount", Discount::PriceTerms(false, true, otByAmount), otByAmount, "50.83", "1.96", "100",
         "150", "100", "50.83", "150"},
        // Coupons: the litres at the price to the kopeck, and a non-cash coupon gives nothing back.
        {"coupon, stopped", Coupon::PriceTerms(false), otByVolume, "52.43", "13.37", "700.99", "1048.60", "700.99", "52.43", "700.99"},
        {"coupon, whole", Coupon::PriceTerms(false), otByVolume, "52.43", "20", "1048.55", "1048.55", "1048.60", "52.43", "1048.55"},
        {"coupon for cash", Coupon::PriceTerms(true), otByVolume, "52.43", "13.37", "700.99", "1048.60", "700.99", "52.43", "1048.60"},
        // Technical pumping keeps the poured amount, or takes nothing at all.
        {"technical pumping", TechPumping::PriceTerms(false), otByVolume, "52.40", "6.5", "340.60", "340.60", "340.60", "52.40",
         "340.60"},
        {"technical pumping at no money", TechPumping::PriceTerms(true), otByVolume, "52.40", "6.5", "340.60", "340.60", "0", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TOrderRec poured = PouredOrder(c.type, c.price, c.volume, c.amount, c.received);
        const TOrderRec booked = FuelPayment::Priced(poured, c.terms);
        EXPECT_EQ(booked.Amount, M(c.booked));
        EXPECT_EQ(booked.Price, M(c.bookedPrice));
        EXPECT_EQ(booked.Received, M(c.bookedReceived));
        EXPECT_EQ(booked.Volume, poured.Volume);
        EXPECT_EQ(booked.OrderType, poured.OrderType);
        // The step before the booking prices the order once more: it must answer the same.
        const TOrderRec again = FuelPayment::Priced(booked, c.terms);
        EXPECT_EQ(again.Amount, booked.Amount);
        EXPECT_EQ(again.Price, booked.Price);
        EXPECT_EQ(again.Received, booked.Received);
    }
}

// The full-check form books an order by amount at the money received when the two are within one
// volume step, the step included.
TEST(PriceRule, FullCheckTakesTheMoneyWithinOneStep)
{
    const struct {
        const char *amount, *received;
        bool within;
    } cases[] = {{"99.56", "100", true}, {"99.476", "100", true}, {"99.47", "100", false}, {"100.52", "100", true}, {"100", "100", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        TOrderRec o = PouredOrder(otByAmount, "52.40", "1.9", c.amount, c.received);
        EXPECT_EQ(FuelPayment::WithinStepOfReceived(o), c.within);
    }
}

// The discount kinds' rule finds the discount anew for the litres a stopped delivery poured: a
// smaller amount may fall below a threshold of the table (by amount: 0=2%, 500=3%, 1000=5%). The
// step before the booking books what the rule answered. A lower row that cannot apply (150%) is
// refused by that step, with its message, and the rule keeps the price as composed. The
// dispenser's record keeps its own marks.
TEST(PriceRule, TheDiscountIsFoundForTheLitresPoured)
{
    const struct {
        const char* name;
        const char* table;
        const char *volume, *price, *amount;
        const char* refusal;
    } cases[] = {
        {"whole", "0=2\n500=3\n1000=5", "20", "49.78", "995.60", ""},
        {"stays above 1000", "0=2\n500=3\n1000=5", "19.5", "49.78", "970.71", ""},
        {"falls below 1000", "0=2\n500=3\n1000=5", "15", "50.83", "762.45", ""},
        {"falls below 500", "0=2\n500=3\n1000=5", "8", "51.35", "410.80", ""},
        {"falls on a row that cannot apply", "0=150\n1000=5", "8", "52.40", "419.20", "Скидка более 100% не применима."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mode = std::make_shared<Discount::TfrMDiscContainer>();
        mode->SetName(QStringLiteral("Скидка"));
        ASSERT_TRUE(mode->SetOptions(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Options><Local><Registrator>{}</Registrator>"
                           "<Terminal>{}</Terminal><AllowPriceMarkup>0</AllowPriceMarkup></Local><Global><IsOnHand>1</IsOnHand>"
                           "<PrintBefore>0</PrintBefore><PrintFullCheck>0</PrintFullCheck><Discount Type=\"0\" Apply=\"2\"/>"
                           "<Threshold Type=\"0\"/><Discounts>%1</Discounts></Global></Options>")
                .arg(QString::fromUtf8(c.table))));
        auto pay = std::dynamic_pointer_cast<Discount::TCommonPMInstance>(mode->GetPaymentInstance());
        ASSERT_TRUE(pay);
        TOrderRec o = PouredOrder(otByVolume, "52.40", "20", "1048", "1048");
        o.FuelName = QStringLiteral("АИ-92");
        ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
        ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
        ASSERT_EQ(o.Price, M("49.78"));
        // What the dispenser hands over: the litres poured at the order's price.
        TOrderRec poured = o;
        poured.Volume = M(c.volume);
        poured.Amount = (o.Price * poured.Volume).roundedTo(2);
        if (poured.Volume == o.Volume) poured.Amount = o.Amount;
        // Its mark of a receipt sold before the delivery, which the next start settles by, stays.
        FuelPayment::MarkSoldBefore(poured, M("995.60"), M("49.78"));
        const TOrderRec priced = pay->Priced(o, poured);
        EXPECT_EQ(priced.ExtData, poured.ExtData);
        EXPECT_EQ(priced.Price, M(c.price));
        EXPECT_EQ(priced.Amount, M(c.amount));
        EXPECT_EQ(priced.Volume, poured.Volume);
        lovir::test::Responder responder;
        if (*c.refusal) responder.answer(QString::fromUtf8(c.refusal), lovir::Ok);
        TOrderRec booked = priced;
        ASSERT_TRUE(pay->OrderEvent(0, evRegistration, booked));
        EXPECT_EQ(booked.Price, priced.Price);
        EXPECT_EQ(booked.Amount, priced.Amount);
        EXPECT_EQ(responder.pendingAnswers(), 0);

        // A start after a crash hands a fresh object the litres at the price sold and the order at
        // the fuel's price it was composed from: it prices them as the live rule did, and books
        // them so, not discounted once more.
        auto fresh = std::dynamic_pointer_cast<Discount::TCommonPMInstance>(mode->GetPaymentInstance());
        ASSERT_TRUE(fresh);
        TOrderRec composed = PouredOrder(otByVolume, "52.40", "20", "1048", "1048");
        composed.FuelName = o.FuelName;
        TOrderRec handed = poured;
        handed.ExtData = EmptyOrderData;
        const TOrderRec stored = fresh->PricedStored(composed, handed);
        EXPECT_EQ(stored.Price, M(c.price));
        EXPECT_EQ(stored.Amount, M(c.amount));
        EXPECT_EQ(stored.Volume, poured.Volume);
        TOrderRec rebooked = stored;
        ASSERT_TRUE(fresh->OrderEvent(0, evRegistration, rebooked));
        EXPECT_EQ(rebooked.Price, stored.Price);
        EXPECT_EQ(rebooked.Amount, stored.Amount);
    }
}
