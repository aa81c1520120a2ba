// Money arithmetic at its ties, signs and the limits of the 64-bit raw value; typed numbers
// read through a field's range.
#include "platform/sys/Currency.h"
#include "platform/sys/FieldRange.h"
#include "platform/sys/FormatSettings.h"

#include <QVariant>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using lovir::Currency;

namespace {
constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();

Currency c(const char* text)
{
    bool ok = false;
    const Currency v = Currency::fromString(QString::fromLatin1(text), &ok);
    EXPECT_TRUE(ok) << text;
    return v;
}

enum class Outcome { Value, Overflow, DivisionByZero };
struct Case {
    Currency a;
    char op;
    Currency b;
    Outcome outcome;
    std::int64_t raw;   // expected, when a value
};
Case value(Currency a, char op, Currency b, std::int64_t raw) { return {a, op, b, Outcome::Value, raw}; }
Case fails(Currency a, char op, Currency b, Outcome o) { return {a, op, b, o, 0}; }
} // namespace

// Products and quotients round to 1/10000 with halves away from zero whatever the signs; a
// result beyond the 64-bit raw value raises, never wraps.
TEST(Currency, MultiplyAndDivideTiesSignsAndLimits)
{
    const Currency max = Currency::fromRaw(Max), min = Currency::fromRaw(Min);
    const Case cases[] = {
        // ties: 0.00005 and 0.00025 (half to even or toward zero would give 0 and 0.0002)
        value(c("0.0001"), '*', c("0.5"), 1),
        value(c("-0.0001"), '*', c("0.5"), -1),
        value(c("0.0001"), '*', c("-0.5"), -1),
        value(c("-0.0001"), '*', c("-0.5"), 1),
        value(c("0.0005"), '*', c("0.5"), 3),
        value(c("-0.0005"), '*', c("0.5"), -3),
        // just under and over a tie
        value(c("0.0001"), '*', c("0.4999"), 0),
        value(c("-0.0001"), '*', c("0.4999"), 0),
        value(c("0.0001"), '*', c("0.5001"), 1),
        value(c("-0.0001"), '*', c("0.5001"), -1),
        value(c("45.5"), '*', c("20.123"), 9155965),
        value(c("-1.5"), '*', c("2"), -30000),
        value(c("0.1"), '*', c("0.1"), 100),
        // ties whose raw product no longer fits 64 bits
        value(c("300000000000.0001"), '*', c("0.5"), 1500000000000001),
        value(c("-300000000000.0001"), '*', c("0.5"), -1500000000000001),
        // division ties
        value(c("0.0001"), '/', c("2"), 1),
        value(c("-0.0001"), '/', c("2"), -1),
        value(c("0.0001"), '/', c("-2"), -1),
        value(c("-0.0001"), '/', c("-2"), 1),
        value(c("0.0005"), '/', c("2"), 3),
        value(c("-0.0005"), '/', c("-2"), 3),
        value(c("0.0005"), '/', c("-2"), -3),
        // thirds: away from zero means up in size for both signs
        value(c("10"), '/', c("3"), 33333),
        value(c("20"), '/', c("3"), 66667),
        value(c("-20"), '/', c("3"), -66667),
        value(c("20"), '/', c("-3"), -66667),
        value(c("1"), '/', c("0.0003"), 33333333),
        // the limits
        value(max, '*', c("1"), Max),
        value(min, '*', c("1"), Min),
        value(max, '*', c("-1"), -Max),
        value(max, '/', c("1"), Max),
        value(min, '/', c("1"), Min),
        value(max, '/', c("2"), 4611686018427387904),    // 461168601842738.79035 rounded up
        value(min, '/', c("2"), Min / 2),
        value(Currency::fromRaw(Max - 1), '/', c("2"), Max / 2),   // exact
        fails(min, '*', c("-1"), Outcome::Overflow),
        fails(max, '*', c("1.0001"), Outcome::Overflow),
        fails(min, '*', c("1.0001"), Outcome::Overflow),
        fails(min, '/', c("-1"), Outcome::Overflow),
        fails(max, '/', c("0.5"), Outcome::Overflow),
        fails(c("1"), '/', Currency(), Outcome::DivisionByZero),
        fails(Currency(), '/', Currency(), Outcome::DivisionByZero),
    };
    for (const Case& k : cases) {
        const std::string what = (k.a.toPlainString() + QLatin1Char(' ') + QLatin1Char(k.op) + QLatin1Char(' ') + k.b.toPlainString()).toStdString();
        auto run = [&] { return k.op == '*' ? k.a * k.b : k.a / k.b; };
        switch (k.outcome) {
        case Outcome::Value:
            EXPECT_EQ(run().raw(), k.raw) << what;
            // the product does not depend on the order of its factors
            if (k.op == '*') {
                EXPECT_EQ((k.b * k.a).raw(), k.raw) << what;
            }
            break;
        case Outcome::Overflow: EXPECT_THROW(run(), std::overflow_error) << what; break;
        case Outcome::DivisionByZero: EXPECT_THROW(run(), std::domain_error) << what; break;
        }
    }
}

// The other ways in and out of the raw value, at the same ties and limits.
TEST(Currency, RoundingTextAndDoublesAtTheLimits)
{
    const Currency max = Currency::fromRaw(Max), min = Currency::fromRaw(Min);
    EXPECT_EQ(max.toPlainString(), QStringLiteral("922337203685477.5807"));
    EXPECT_EQ(min.toPlainString(), QStringLiteral("-922337203685477.5808"));
    EXPECT_EQ(Currency::fromString(QStringLiteral("922337203685477.5807")), max);
    EXPECT_EQ(Currency::fromString(QStringLiteral("-922337203685477.5808")), min);
    EXPECT_THROW(Currency::fromString(QStringLiteral("922337203685477.5808")), std::overflow_error);
    EXPECT_THROW(Currency::fromString(QStringLiteral("-922337203685477.5809")), std::overflow_error);
    EXPECT_THROW(-min, std::overflow_error);
    EXPECT_THROW(min - c("0.0001"), std::overflow_error);
    EXPECT_EQ((-max).raw(), -Max);

    // rounding to fewer decimals: halves away from zero in both directions
    const struct { const char* value; int decimals; const char* rounded; } rounding[] = {
        {"0.125", 2, "0.1300"}, {"-0.125", 2, "-0.1300"}, {"0.1249", 2, "0.1200"}, {"-0.1249", 2, "-0.1200"},
        {"2.5", 0, "3.0000"}, {"-2.5", 0, "-3.0000"}, {"0.00005", 4, "0.0001"}, {"-0.00005", 4, "-0.0001"},
        {"1.0050", 2, "1.0100"}, {"-0.005", 2, "-0.0100"}, {"0.0049", 2, "0.0000"},
    };
    for (const auto& r : rounding) {
        EXPECT_EQ(c(r.value).roundedTo(r.decimals).toPlainString(), QLatin1String(r.rounded)) << r.value;
        EXPECT_EQ(c(r.value).toPlainString(r.decimals), c(r.rounded).toPlainString(r.decimals)) << r.value;
    }
    EXPECT_EQ(max.roundedTo(4), max);
    EXPECT_EQ(Currency::fromRaw(Max - 808).roundedTo(0).raw(), Max - 5807);   // ...477.4999
    EXPECT_THROW(max.roundedTo(0), std::overflow_error);   // ...478.0000 does not fit
    EXPECT_EQ(min.roundedTo(2).raw(), Min + 8);
    EXPECT_THROW(min.roundedTo(0), std::overflow_error);

    // doubles: halves away from zero, the whole range of the raw value, nothing that is not a number
    EXPECT_EQ(Currency::fromDouble(1.03125).raw(), 10313);   // 10312.5 exactly
    EXPECT_EQ(Currency::fromDouble(-1.03125).raw(), -10313);
    EXPECT_EQ(Currency::fromDouble(922337203685477.0).toPlainString(), QStringLiteral("922337203685477.0000"));
    EXPECT_EQ(Currency::fromDouble(-922337203685477.0).toPlainString(), QStringLiteral("-922337203685477.0000"));
    EXPECT_THROW(Currency::fromDouble(922337203685478.0), std::overflow_error);
    EXPECT_THROW(Currency::fromDouble(-922337203685478.0), std::overflow_error);
    EXPECT_THROW(Currency::fromDouble(std::nan("")), std::overflow_error);
    EXPECT_THROW(Currency::fromDouble(HUGE_VAL), std::overflow_error);

    // in a QVariant it keeps its type and value
    const QVariant v = QVariant::fromValue(c("-0.005"));
    EXPECT_EQ(v.metaType(), QMetaType::fromType<Currency>());
    EXPECT_EQ(v.value<Currency>().raw(), -50);
}

// The goods documents' form: halves go to the even neighbour, whatever the signs; the rest of
// the rounding and the limits are as above.
TEST(Currency, HalfEvenProductsAndQuotients)
{
    struct Row { const char* a; char op; const char* b; std::int64_t raw; };
    const Row rows[] = {
        {"0.0001", '*', "0.5", 0},      // 0.00005 -> 0.0000 (even)
        {"0.0003", '*', "0.5", 2},      // 0.00015 -> 0.0002
        {"0.0005", '*', "0.5", 2},      // 0.00025 -> 0.0002
        {"-0.0003", '*', "0.5", -2},
        {"-0.0005", '*', "0.5", -2},
        {"0.0001", '*', "0.5001", 1},   // over the tie
        {"0.0001", '*', "0.4999", 0},
        {"1.5", '*', "2", 30000},
        {"300000000000.0001", '*', "0.5", 1500000000000000},   // the raw product beyond 64 bits
        {"300000000000.0003", '*', "0.5", 1500000000000002},
        {"0.0001", '/', "2", 0},
        {"0.0003", '/', "2", 2},
        {"-0.0003", '/', "-2", 2},
        {"-0.0003", '/', "2", -2},
        {"10", '/', "3", 33333},
    };
    for (const Row& r : rows) {
        const Currency result = r.op == '*' ? c(r.a).timesHalfEven(c(r.b)) : c(r.a).dividedHalfEven(c(r.b));
        EXPECT_EQ(result.raw(), r.raw) << r.a << ' ' << r.op << ' ' << r.b;
    }
    EXPECT_THROW(c("1").dividedHalfEven(Currency()), std::domain_error);
    EXPECT_THROW(Currency::fromRaw(Max).timesHalfEven(c("2")), std::overflow_error);
}

// A product rounded once to fewer decimals: never through 1/10000 first, halves away from zero.
TEST(Currency, ProductRoundedOnceToFewerDecimals)
{
    const auto c = [](const char* s) { return Currency::fromString(QString::fromLatin1(s)); };
    const struct Row {
        const char *a, *b;
        int decimals;
        const char* result;
    } rows[] = {
        {"0.125", "10.01", 2, "1.25"},      // 1.25125
        {"0.333", "51.83", 2, "17.26"},     // 17.25939
        {"1.5", "33.33", 2, "50.00"},       // 49.995: the half goes up
        {"-1.5", "33.33", 2, "-50.00"},
        {"0.0111", "112.1586", 2, "1.24"},  // 1.24496046: 1.2450 at four decimals would give 1.25
        {"3", "0.7", 0, "2.00"},
        {"0.125", "10.01", 4, "1.2513"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(c(r.a).timesRoundedTo(c(r.b), r.decimals), c(r.result)) << r.a << " x " << r.b << " to " << r.decimals;
    EXPECT_THROW(Currency::fromRaw(Max).timesRoundedTo(c("2"), 2), std::overflow_error);
}

// The one rule for a typed number: a value inside the field's range or the message naming the
// field and the range; no text ever raises, no sign or letter is dropped.
TEST(FieldRange, TypedNumbersAreTheValueOrTheFieldsMessage)
{
    lovir::FormatSettings::useRussian();
    const lovir::FieldRange quantity =
        lovir::MakeFieldRange(QStringLiteral("Кол-во"), Currency(), Currency::fromInt(1000000), 3, false);
    const lovir::FieldRange mass =
        lovir::MakeFieldRange(QStringLiteral("Масса"), Currency::fromInt(-1000), Currency::fromString(QStringLiteral("1000.5")), 2);
    lovir::FieldRange required = mass;
    required.EmptyIsZero = false;
    const QString quantityText = QStringLiteral("Значение поля \"Кол-во\"\rдолжно быть в диапазоне 0..1000000, кроме 0");
    const QString massText = QStringLiteral("Значение поля \"Масса\"\rдолжно быть в диапазоне -1000..1000,5");
    const struct {
        const lovir::FieldRange& range;
        const char* typed;
        const char* value;   // nullptr: refused
    } cases[] = {
        {quantity, "2,5", "2.5"},           {quantity, "1 000 000", "1000000"}, {quantity, "1\u00a0234,5", "1234.5"},
        {quantity, "0,0004", nullptr},      {quantity, "0,0005", "0.001"},      {quantity, "0", nullptr},
        {quantity, "", nullptr},            {quantity, "-1", nullptr},          {quantity, "1000000,0001", "1000000"},
        {quantity, "1000000,001", nullptr}, {quantity, "12кг", nullptr},        {quantity, "1e3", nullptr},
        {quantity, "1,2,3", nullptr},       {quantity, "922337203685477.5808", nullptr},
        {quantity, "99999999999999999999999", nullptr},                          {quantity, "-", nullptr},
        {mass, "-1000", "-1000"},           {mass, "\u22125", "-5"},            {mass, "-1000,01", nullptr},
        {mass, "", "0"},                    {mass, "0", "0"},                   {mass, "1000,504", "1000.5"},
        {mass, "1000,505", nullptr},        {required, "", nullptr},            {required, "  ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Currency v = Currency::fromInt(7);
        QString error;
        bool ok = false;
        EXPECT_NO_THROW(ok = lovir::ReadFieldValue(QString::fromUtf8(c.typed), c.range, v, error));
        EXPECT_EQ(ok, c.value != nullptr);
        if (c.value) {
            EXPECT_EQ(v, Currency::fromString(QString::fromLatin1(c.value)));
            EXPECT_TRUE(error.isEmpty());
        } else {
            EXPECT_EQ(v, Currency());
            EXPECT_EQ(error, &c.range == &quantity ? quantityText : massText);
        }
    }
    // beyond what money holds is refused when the caller asks; unasked it still raises
    bool ok = true;
    EXPECT_NO_THROW(Currency::fromString(QStringLiteral("922337203685477.5808"), &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(lovir::FieldLengthError(QStringLiteral("Номер накладной"), QStringLiteral("12345678901"), 10),
              QStringLiteral("Значение поля \"Номер накладной\"\rне может быть длиннее 10 символов (введено 11)"));
    EXPECT_TRUE(lovir::FieldLengthError(QStringLiteral("Номер накладной"), QStringLiteral("1234567890"), 10).isEmpty());
}
