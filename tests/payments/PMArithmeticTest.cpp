/*
 * Tests the payment arithmetic by table: the volume an amount buys under rounding types 0 to 5,
 * the rounding of money, and the input refused with EPMArithmetic. Values are written as text and
 * turned into Currency by C. Two further tests look up fuels by name in the CoreTest database and
 * read the fiscal-device flag from an ini file in a temporary program folder.
 */
#include "payments/PMUtilsUnit.h"

#include "tests/support/CoreFixture.h"

#include <gtest/gtest.h>

using lovir::Currency;

namespace {
Currency C(const char* text)
{
    // A mistyped literal is reported with its text but doesn't stop the test, since EXPECT_TRUE
    // isn't fatal.
    bool ok = false;
    const Currency c = Currency::fromString(QString::fromLatin1(text), &ok);
    EXPECT_TRUE(ok) << text;
    return c;
}
} // namespace

TEST(PMArithmetic, CalcByTypeTable)
{
    struct Case { int type; const char* step; const char* price; const char* amount; const char* volume; };
    // 100.00 / 45.50 is 2.1978: type 1 keeps 219 steps, type 2 takes 220, and type 3 goes to the
    // nearest, so 220 here but 300 for 300.03.
    const Case cases[] = {
        // 100.00 at 45.50 with a 0.01 l step: 219.78 steps.
        {0, "0.01", "45.50", "100.00", "2.19"},
        {1, "0.01", "45.50", "100.00", "2.19"},
        {2, "0.01", "45.50", "100.00", "2.20"},
        {3, "0.01", "45.50", "100.00", "2.20"},
        {4, "0.01", "45.50", "100.00", "2.19"},
        {5, "0.01", "45.50", "100.00", "2.20"},
        // 100.00 at 33.33: 300.03 steps; the remainder is under a half.
        {1, "0.01", "33.33", "100.00", "3.00"},
        {2, "0.01", "33.33", "100.00", "3.01"},
        {3, "0.01", "33.33", "100.00", "3.00"},
        // An exact amount buys its steps in every type.
        {1, "0.01", "50.00", "100.00", "2.00"},
        {2, "0.01", "50.00", "100.00", "2.00"},
        {3, "0.01", "50.00", "100.00", "2.00"},
        // A 0.5 l step.
        {1, "0.5", "40.00", "100.00", "2.50"},
        {2, "0.5", "45.00", "100.00", "2.50"},
        {0, "0.5", "45.00", "100.00", "2.00"},
        // Type 4 counts in centilitres with a small allowance; a 0.1 l step.
        {4, "0.1", "45.50", "100.00", "2.10"},
        // A million roubles does not overflow.
        {1, "0.01", "45.50", "1000000.00", "21978.02"},
        {2, "0.01", "45.50", "1000000.00", "21978.03"},
        {4, "0.01", "45.50", "1000000.00", "21978.02"},
        {5, "0.01", "45.50", "1000000.00", "21978.03"},
        {0, "0.01", "45.50", "1000000.00", "21978.02"},
        // A price of 0 gives nothing, whatever the type and step.
        {0, "0.01", "0", "100.00", "0"},
        {1, "0", "0", "100.00", "0"},
        {3, "0.01", "0", "100.00", "0"},
        {5, "0.001", "0", "100.00", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("type %1 step %2 price %3 amount %4")
                         .arg(c.type).arg(c.step, c.price, c.amount).toStdString());
        // The expected text takes the same path through toPlainString, so 2.5 and 2.50 can't
        // differ by format alone.
        EXPECT_EQ(CalcByType(c.type, C(c.step), C(c.price), C(c.amount)).toPlainString(), C(c.volume).toPlainString());
    }
}

TEST(PMArithmetic, CalcByTypeRefusesWhatItCannotCompute)
{
    // A zero step is refused at a real price. The table above gets 0 for type 1 with step 0 at
    // price 0, so the price has to be tested before the step.
    for (int type = 0; type <= 3; ++type)
        EXPECT_THROW(CalcByType(type, Currency(), C("45.50"), C("100")), EPMArithmetic) << type;
    for (int type : {4, 5})
        EXPECT_THROW(CalcByType(type, C("0.005"), C("45.50"), C("100")), EPMArithmetic) << type;
    // Caught by hand because EXPECT_THROW can't compare the message; FAIL leaves the test if
    // nothing is thrown.
    try {
        CalcByType(6, C("0.01"), C("45.50"), C("100"));
        FAIL() << "type 6 accepted";
    } catch (const EPMArithmetic& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Выбор типов округления не реализованно"));
    }
}

TEST(PMArithmetic, RoundByTypeHalvesAwayFromZero)
{
    // 45.50 x 2.19 = 99.645
    EXPECT_EQ(RoundByType(1, C("45.50") * C("2.19")), C("99.65"));
    // Values sit on the half and 0.0001 short of it, with both signs: -99.645 becomes -99.65,
    // -99.6449 becomes -99.64.
    const struct { const char* x; const char* r; } cases[] = {
        {"99.645", "99.65"}, {"99.6449", "99.64"}, {"-99.645", "-99.65"}, {"-99.6449", "-99.64"},
        {"0.005", "0.01"}, {"0.0049", "0"}, {"-0.005", "-0.01"}, {"12", "12"},
    };
    // The type is validated but must not alter the result.
    for (const auto& c : cases)
        for (int type = 0; type <= 5; ++type)
            EXPECT_EQ(RoundByType(type, C(c.x)), C(c.r)) << c.x << " type " << type;
    EXPECT_THROW(RoundByType(6, C("1")), EPMArithmetic);
    EXPECT_THROW(RoundByType(-1, C("1")), EPMArithmetic);
}

// What an order by amount pours and is charged agrees for a table of prices and amounts:
// the volume never costs more than the amount when rounded down.
TEST(PMArithmetic, VolumeByAmountNeverCostsMoreWhenRoundedDown)
{
    for (const char* price : {"33.33", "45.50", "49.99", "51.07", "0.01", "9999.99"})
        for (const char* amount : {"0.01", "1.00", "99.99", "100.00", "1234.56", "50000.00"}) {
            const Currency v = CalcByType(1, C("0.01"), C(price), C(amount));
            EXPECT_LE(RoundByType(1, v * C(price)), C(amount)) << price << " " << amount;
            // One more step must not fit, give or take a kopeck. At 45.50 for 100.00, v is 2.19
            // and costs 99.65, while 2.20 costs 100.10. The kopeck is needed at price 0.01, where
            // a step adds only 0.0001 and rounds away.
            EXPECT_GT(RoundByType(1, (v + C("0.01")) * C(price)), C(amount) - C("0.01")) << price << " " << amount;
        }
}

class PMFuelLookup : public lovir::test::CoreTest {};

TEST_F(PMFuelLookup, FuelByNameAmongTheFuelsNotDeleted)
{
    Exec(QStringLiteral("INSERT INTO \"dcFuels\" (\"FuelID\", \"Name\", \"FullName\", \"Price\", \"RegSection\", \"Deleted\") "
                        "VALUES (901, 'АИ-95', 'АИ-95', 45.5, 3, 0)"));
    Exec(QStringLiteral("INSERT INTO \"dcFuels\" (\"FuelID\", \"Name\", \"FullName\", \"Price\", \"RegSection\", \"Deleted\") "
                        "VALUES (902, 'ДТ-old', 'ДТ', 40, 4, 1)"));
    EXPECT_EQ(GetFuelID(QStringLiteral("АИ-95")), 901);
    EXPECT_EQ(GetFuelSection(QStringLiteral("АИ-95")), 3);
    // This name has a row, so the 0 comes from its Deleted mark; the name below has no row at all.
    EXPECT_EQ(GetFuelID(QStringLiteral("ДТ-old")), 0);
    EXPECT_EQ(GetFuelSection(QStringLiteral("А-72")), 0);
    EXPECT_TRUE(responder->shown().isEmpty());
}

TEST(PMRequireFiscalDevice, ReadFromLocalSettingsFalseOnAnyTrouble)
{
    lovir::test::TempProgramDir dir(false);
    // No ini file exists yet, so this check must precede the first writeFile. The later change
    // from 1 to 0 must show at once, so the value can't be kept between calls.
    EXPECT_FALSE(RequireFiscalDevice());
    dir.writeFile(QStringLiteral("ini\\LocalSetting.ini"), "[PaymentModes]\r\nRequireFiscalDevice=1\r\n");
    EXPECT_TRUE(RequireFiscalDevice());
    dir.writeFile(QStringLiteral("ini\\LocalSetting.ini"), "[PaymentModes]\r\nRequireFiscalDevice=0\r\n");
    EXPECT_FALSE(RequireFiscalDevice());
}
