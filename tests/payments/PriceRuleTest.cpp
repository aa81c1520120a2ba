// Each payment kind's price of a delivery, as the dispenser asks it when the delivery ends: the
// rounding, the full-check form's tolerance, the discount's price, the coupons' kopecks, what a
// non-cash order is charged and technical pumping's no money. No database: the kinds' terms and
// the one pricing they share.
#include "payments/Coupon/frCouponPaymentEnt.h"
#include "payments/Discount/CommonPMInstance.h"
#include "payments/FuelPayment.h"
#include "PaymentsTestUtil.h"
#include "payments/TechPumping/TechBleedingPM.h"
#include "payments/WODiscount/WODiscountPM.h"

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
