// The order's rules in tables, with no database and no widget: typing by volume, by amount and
// full tank at several factors and prices, the limits, the dispenser's check, the money of a
// delivery cut short, whether an order may move, and the order of a counter mismatch.
#include "forecourt/FuelOrder.h"

#include "core/OrderBagUnit.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

using lovir::Currency;

namespace {

Currency C(const char* text) { return Currency::fromString(QString::fromLatin1(text)); }

struct FuelOrderRules : ::testing::Test {
    void SetUp() override { lovir::FormatSettings::useRussian(); }
};

} // namespace

TEST_F(FuelOrderRules, TypedTextsAtSeveralPricesAndFactors)
{
    struct Case {
        quint8 type;
        const char* text;
        const char* price;
        const char* factor;
        bool accepted;
        const char* value;
        const char* volume;
        const char* amount;
    };
    const Case cases[] = {
        {otByVolume, "20", "52.40", "0.01", true, "20", "20", "1048"},
        {otByVolume, "0,5", "52.40", "0.01", true, "0.5", "0.5", "26.2"},
        {otByVolume, "0,33", "33.33", "0.01", true, "0.33", "0.33", "11"},   // 10.9989 to kopecks
        {otByVolume, "1,5", "10.01", "0.01", true, "1.5", "1.5", "15.02"},   // 15.015: the half rounds up
        {otByVolume, "12,345", "52.40", "0.01", false, "12.34", "12.34", "646.62"},   // three decimals cut back
        {otByVolume, "990", "52.40", "0.01", true, "990", "990", "51876"},   // exactly the limit: kept
        {otByVolume, "991", "52.40", "0.01", false, "990", "990", "51876"},  // one unit over: cut back
        {otByAmount, "9999", "52.40", "0.01", true, "9999", "190.82", "9999"},
        {otByAmount, "10000", "52.40", "0.01", false, "9999", "190.82", "9999"},
        {otByAmount, "1000", "52.40", "0.01", true, "1000", "19.08", "1000"},
        {otByAmount, "1000", "52.40", "0.5", true, "1000", "19", "1000"},
        {otByAmount, "1000", "52.40", "1", true, "1000", "19", "1000"},
        {otByAmount, "1048", "52.40", "0.01", true, "1048", "20", "1048"},    // a tie: exactly 20 l
        {otByAmount, "99,99", "33.33", "0.5", true, "99.99", "3", "99.99"},   // a tie on the factor
        {otByAmount, "1,11", "3.33", "0.01", true, "1.11", "0.33", "1.11"},   // 0.3333: truncated
        {otByAmount, "100", "0", "0.01", true, "100", "0", "100"},            // no price: no volume
        {otByAmount, "100", "52.40", "0", true, "100", "0", "100"},           // no factor: no volume
        {otFullTank, "Полный бак", "52.40", "0.01", true, "0", "0", "0"},
        {otByVolume, "", "52.40", "0.01", true, "0", "0", "0"},
        {otByVolume, "12,", "52.40", "0.01", true, "12", "12", "628.8"},   // still typing the decimals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 '%2' at %3, factor %4").arg(c.type).arg(QString::fromUtf8(c.text), c.price, c.factor).toStdString());
        const FuelOrder::TTyped t =
            FuelOrder::Typed(c.type, QString::fromUtf8(c.text), C(c.price), {C("990"), C("9999"), C(c.factor)});
        EXPECT_EQ(t.Accepted, c.accepted);
        EXPECT_EQ(t.Value, C(c.value));
        EXPECT_EQ(t.Volume, C(c.volume));
        EXPECT_EQ(t.Amount, C(c.amount));
    }
}

TEST_F(FuelOrderRules, TheDispensersCheckOfAComposedOrder)
{
    TOrderRec base;
    InitOrderRec(base);
    base.PumpNum = 1;
    base.FuelName = QStringLiteral("АИ-92");
    base.OrderType = otByVolume;
    base.Price = C("52.40");
    base.Volume = C("20");
    base.Amount = C("1048");
    base.MaxVolume = C("100");
    base.Discrete = C("0.01");
    struct Case {
        const char* what;
        std::function<void(TOrderRec&)> change;
        QString refusal;
    };
    const Case cases[] = {
        {"as composed", [](TOrderRec&) {}, QString()},
        {"exactly the volume limit", [](TOrderRec& o) { o.Volume = C("100"); }, QString()},
        {"one hundredth over it", [](TOrderRec& o) { o.Volume = C("100.01"); },
         QStringLiteral("В параметрах заказа указан слишком большой объем НП.")},
        {"exactly the amount limit", [](TOrderRec& o) { o.Amount = C("2000"); }, QString()},
        {"one kopeck over it", [](TOrderRec& o) { o.Amount = C("2000.01"); },
         QStringLiteral("В параметрах заказа указана слишком большая сумма.")},
        {"another dispenser", [](TOrderRec& o) { o.PumpNum = 2; }, QStringLiteral("В параметрах заказа указана неверная ТРК.")},
        {"another fuel", [](TOrderRec& o) { o.FuelName = QStringLiteral("ДТ"); },
         QStringLiteral("В параметрах заказа указан недопустимый НП.")},
        {"a negative price", [](TOrderRec& o) { o.Price = C("-1"); },
         QStringLiteral("В параметрах заказа указана отрицательная цена.")},
        {"not whole steps", [](TOrderRec& o) { o.Discrete = C("3"); },
         QStringLiteral("В параметрах заказа указан объем НП\rс неправильной точностью.")},
        {"nothing ordered", [](TOrderRec& o) { o.Volume = o.Amount = Currency(); },
         QStringLiteral("В параметрах заказа указан нулевой объем НП.")},
        {"an amount that buys nothing", [](TOrderRec& o) { o.OrderType = otByAmount; o.Volume = Currency(); },
         QStringLiteral("В параметрах заказа указан нулевой объем НП.")},
        {"a full tank", [](TOrderRec& o) { o.OrderType = otFullTank; o.Volume = o.Amount = Currency(); }, QString()},
        {"a negative amount", [](TOrderRec& o) { o.Amount = C("-1"); },
         QStringLiteral("В параметрах заказа указана отрицательная сумма.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TOrderRec o = base;
        c.change(o);
        EXPECT_EQ(FuelOrder::Refusal(o, 1, QStringLiteral("АИ-92"), C("2000")), c.refusal);
    }
}

// 20 l ordered for 1048 and stopped: what is still due, what was delivered, and whether the
// order may still move to another dispenser (only while nothing of it is poured, whatever the
// driver would allow).
TEST_F(FuelOrderRules, ADeliveryCutShortAndTransferStates)
{
    TOrderRec o;
    InitOrderRec(o);
    o.OrderType = otByVolume;
    o.Price = C("52.40");
    o.Volume = C("20");
    o.Amount = C("1048");
    struct Case { const char* residue; const char* due; const char* volume; const char* amount; bool movable; };
    const Case cases[] = {
        {"20", "1048", "0", "0", true},
        {"19.64", "1029.14", "0.36", "18.86", false},
        {"10.005", "524.26", "9.995", "523.74", false},   // 523.738 delivered: to kopecks
        {"0", "0", "20", "1048", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.residue);
        EXPECT_EQ(FuelOrder::ResidueAmount(o, C(c.residue)), C(c.due));
        const TOrderRec d = FuelOrder::Delivered(o, C(c.residue));
        EXPECT_EQ(d.Volume, C(c.volume));
        EXPECT_EQ(d.Amount, C(c.amount));
        EXPECT_EQ(FuelOrder::Movable(o, C(c.residue)), c.movable);
    }
    TOrderRec full = o;
    full.OrderType = otFullTank;
    full.Volume = full.Amount = Currency();
    EXPECT_TRUE(FuelOrder::Movable(full, Currency()));   // a full tank counts up from nothing
    EXPECT_FALSE(FuelOrder::Movable(full, C("0.36")));
}

TEST_F(FuelOrderRules, TheOrderOfACounterMismatch)
{
    const TOrderRec r = FuelOrder::MismatchOrder(C("1.37"), C("52.40"), C("9999"));
    EXPECT_EQ(r.OrderType, otByVolume);
    EXPECT_EQ(r.Volume, C("1.37"));
    EXPECT_EQ(r.MaxVolume, C("1.37"));
    EXPECT_EQ(r.Amount, Currency()) << "no money until a payment is chosen";
    EXPECT_EQ(FuelOrder::AmountOf(r, r.Volume), C("71.79"));   // 71.788
    EXPECT_TRUE(FuelOrder::MismatchKept(r, C("1.37")));
    TOrderRec changed = r;
    changed.Volume = C("1");
    EXPECT_FALSE(FuelOrder::MismatchKept(changed, C("1.37")));
}

TEST_F(FuelOrderRules, WhatBecomesOfACounterMismatch)
{
    using W = FuelOrder::TMismatchWay;
    struct Case { const char* mismatch; bool distribute, quiet, declined; bool asks; W way; };
    const Case cases[] = {
        {"1.37", true, false, false, true, W::Choose},      // a surplus the operator lets be paid
        {"1.37", true, false, true, true, W::Left},         // declined: stays for the next check
        {"1.37", true, true, true, false, W::Choose},       // closing the shift asks nothing
        {"1.37", false, false, true, false, W::Standard},   // the settings sell no mismatch
        {"-0.5", true, false, true, false, W::Standard},    // a shortage is never sold
        {"-0.5", true, true, false, false, W::Standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 distribute %2 quiet %3 declined %4").arg(c.mismatch).arg(c.distribute).arg(c.quiet).arg(c.declined).toStdString());
        EXPECT_EQ(FuelOrder::MismatchAsks(C(c.mismatch), c.distribute, c.quiet), c.asks);
        EXPECT_EQ(FuelOrder::MismatchWay(C(c.mismatch), c.distribute, c.quiet, c.declined), c.way);
    }
}

TEST_F(FuelOrderRules, LimitsAndStepsOfTheDispenser)
{
    EXPECT_EQ(FuelOrder::VolumeLimit(C("999.99"), C("990"), std::nullopt), C("990"));
    EXPECT_EQ(FuelOrder::VolumeLimit(C("500"), C("990"), std::nullopt), C("500"));
    EXPECT_EQ(FuelOrder::VolumeLimit(C("999.99"), C("990"), C("312.5")), C("312.5"));   // the tank holds less
    EXPECT_EQ(FuelOrder::AmountLimit(C("99999"), C("9999")), C("9999"));
    // A moved order must be a whole number of the target hose's steps.
    struct Case { const char* volume; const char* step; bool whole; };
    const Case steps[] = {{"20", "0.5", true}, {"20.25", "0.5", false}, {"20.25", "0.01", true}, {"20.25", "0", true}, {"0", "1", true}};
    for (const Case& c : steps) EXPECT_EQ(FuelOrder::WholeSteps(C(c.volume), C(c.step)), c.whole) << c.volume << " by " << c.step;
    EXPECT_EQ(FuelOrder::MassOf(835, C("20")), C("16.7"));
    EXPECT_EQ(FuelOrder::MassOf(745, C("1.37")), C("1.02"));   // 1.02065: two decimals
}

// The registration keys the order hands to its payment as a value are the ones its bag keeps
// for the stored row and other workplaces: the same keys read back, in the same texts.
TEST_F(FuelOrderRules, TheRegistrationValueIsWhatTheBagKeeps)
{
    const QDateTime at(QDate(2026, 12, 15), QTime(10, 20, 30));
    struct Case {
        const char* name;
        quint8 type;
        const char* volume;
        int temperature;
        bool noBag;   // an outside device's order
        QStringList texts;   // Temperature, Mass, FuelCode, DocTypeID
    };
    const Case cases[] = {
        {"by volume", otByVolume, "20", 15, false, {"15", "14.9000", "92", "6"}},
        {"temperature not known", otByVolume, "20", -100, false, {"", "14.9000", "92", "6"}},
        {"by amount", otByAmount, "19.08", -5, false, {"-5", "14.2100", "92", "6"}},   // 14.2146
        {"outside device, no bag", otByVolume, "1.37", 20, true, {"20", "1.0200", "92", "6"}},
    };
    for (const Case& c : cases) {
        TFillingData d;
        InitOrderRec(d);
        d.OrderType = c.type;
        d.Volume = C(c.volume);
        d.FuelID = 2;
        d.TankID = 3;
        d.TankNum = 1;
        d.Density = 745;
        d.Temperature = c.temperature;
        d.FuelCode = QStringLiteral("92");
        TOrderRec o = d;
        PutXMLParam(o.ExtData, QStringLiteral("{D0DE39E8-01EF-448B-9385-60342F173423}"), QStringLiteral("Other"), QStringLiteral("x"));
        if (c.noBag) o.ExtData.clear();
        ASSERT_FALSE(o.RegKeys) << c.name;
        FuelOrder::PutRegSection(o, d, at, 41);
        ASSERT_TRUE(o.RegKeys) << c.name;
        EXPECT_EQ(*o.RegKeys, ReadRegistration(o.ExtData)) << c.name;
        EXPECT_EQ(o.RegKeys->Instant, at) << c.name;
        EXPECT_EQ(o.RegKeys->DocID, 41) << c.name;
        EXPECT_EQ(o.RegKeys->Temperature.has_value(), c.temperature > -100) << c.name;
        EXPECT_TRUE(o.RegKeys->Missing.isEmpty()) << c.name;
        EXPECT_EQ(GetXMLParams(o.ExtData, RegistrationSectionGUID, {QStringLiteral("Temperature"), QStringLiteral("Mass"),
                                                                    QStringLiteral("FuelCode"), QStringLiteral("DocTypeID")}),
                  c.texts)
            << c.name;
        EXPECT_EQ(GetXMLParams(o.ExtData, RegistrationSectionGUID, {QStringLiteral("RegInstant"), QStringLiteral("DocID")}),
                  QStringList({BagDateTime(at), QStringLiteral("41")}))
            << c.name;
        QString other;
        GetXMLParam(o.ExtData, QStringLiteral("{D0DE39E8-01EF-448B-9385-60342F173423}"), QStringLiteral("Other"), other);
        EXPECT_EQ(other, c.noBag ? QString() : QStringLiteral("x")) << c.name;   // the bag's other sections stay
        // a copy of the order carries it; a new order has none
        const TOrderRec copy = o;
        EXPECT_EQ(copy.RegKeys, o.RegKeys) << c.name;
        InitOrderRec(o);
        EXPECT_FALSE(o.RegKeys) << c.name;
    }
}
