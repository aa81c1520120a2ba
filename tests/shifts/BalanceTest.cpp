// The shift-end tank balance as tables of cases, without a window or database.
#include "core/CalibTableUnit.h"
#include "shifts/SesTankBalanceUnit.h"

#include <gtest/gtest.h>

using lovir::Currency;

namespace {
Currency C(const char* s) { return Currency::fromString(QString::fromLatin1(s)); }
// A null pointer becomes an absent value, which the cases keep apart from "0": a tank without a
// density and one with density zero are separate rows.
TOptCurrency O(const char* s) { return s ? TOptCurrency(C(s)) : std::nullopt; }
// An absent value prints as "empty", so a single string comparison tells "0.00" from no result at
// all.
std::string S(const TOptCurrency& v) { return v ? v->toPlainString(2).toStdString() : "empty"; }

// Book: start 1000 l / 750 kg, pumped 200 l / 150 kg: 800 l and 600 kg by the documents.
TSesTankValues Row(int type, const char* density, const char* fact, const char* mass)
{
    TSesTankValues r;
    r.TankID = 7;
    r.TankNum = 3;
    r.DominantAccountingType = type;
    r.StartFuelVolume = C("1000");
    r.PumpVolume = C("200");
    r.StartMass = C("750");
    r.PumpMass = C("150");
    r.Density = O(density);
    r.FactFuelVolume = O(fact);
    r.Mass = O(mass);
    return r;
}
} // namespace

// A difference is the measured figure minus the documentary one, and is empty when either side is.
// By volume, 800 l at density 750 give 800 * 750 / 1000 = 600 kg; by mass, 600 kg at density 800
// give 600 * 1000 / 800 = 750 l, so 805 measured is 55 over. A density is usable above 0 and below
// 1500: 1499.99 still gives 1199.99 kg, 1500 gives nothing.
TEST(TankBalance, DocumentaryFiguresAndDifferencesByAccountingTypeAndDensity)
{
    const struct {
        int type;
        const char *density, *fact, *mass;
        std::string calculVol, oddsVol, calculMass, oddsMass;
    } cases[] = {
        // both figures from the documents
        {-1, "750", "810", "590", "800.00", "10.00", "600.00", "-10.00"},
        {-1, nullptr, "810", nullptr, "800.00", "10.00", "600.00", "empty"},
        // by volume: the mass follows from a usable density only
        {0, "750", "790", "600", "800.00", "-10.00", "600.00", "0.00"},
        {0, "0", "790", "600", "800.00", "-10.00", "empty", "empty"},
        {0, "1499.99", "800", "1200", "800.00", "0.00", "1199.99", "0.01"},
        {0, "1500", "800", "1200", "800.00", "0.00", "empty", "empty"},
        {0, nullptr, "800", "600", "800.00", "0.00", "empty", "empty"},
        {0, "750", nullptr, "600", "800.00", "empty", "600.00", "0.00"},
        // by mass: the volume follows from the density
        {1, "750", "805", "600", "800.00", "5.00", "600.00", "0.00"},
        {1, "0", "805", "600", "empty", "empty", "600.00", "0.00"},
        {1, "800", "805", nullptr, "750.00", "55.00", "600.00", "empty"},
        // an unknown scheme computes nothing
        {2, "750", "800", "600", "empty", "empty", "empty", "empty"},
    };
    for (const auto& c : cases) {
        const TTankBalance b = CalcTankBalance(Row(c.type, c.density, c.fact, c.mass));
        SCOPED_TRACE(testing::Message() << "type " << c.type << " density " << (c.density ? c.density : "absent"));
        EXPECT_EQ(S(b.CalculVol), c.calculVol);
        EXPECT_EQ(S(b.OddsVol), c.oddsVol);
        EXPECT_EQ(S(b.CalculMass), c.calculMass);
        EXPECT_EQ(S(b.OddsMass), c.oddsMass);
    }
}

// 750 * 1000.5 / 1000 = 750.375, which comes out as 750.38. A zero volume gives no mass rather
// than a mass of zero, the same as a zero or absent density.
TEST(TankBalance, MeasuredMassOnlyFromUsableDensityAndVolume)
{
    EXPECT_EQ(S(MeasuredMass(O("750"), O("1000.5"))), "750.38");
    EXPECT_EQ(S(MeasuredMass(O("1500"), O("1000"))), "empty");
    EXPECT_EQ(S(MeasuredMass(O("0"), O("1000"))), "empty");
    EXPECT_EQ(S(MeasuredMass(O("750"), O("0"))), "empty");
    EXPECT_EQ(S(MeasuredMass(std::nullopt, O("1000"))), "empty");
}

TEST(TankBalance, QuestionLinesAndPostingsOfEachTank)
{
    TSesTankValues surplusAndLoss = Row(-1, "750", "810.5", "590");   // +10.5 l, -10 kg: both rows
    TSesTankValues even = Row(-1, "750", "800", "600");
    even.TankID = 8;
    even.TankNum = 4;
    TSesTankValues noMeasure = Row(0, "0", nullptr, nullptr);   // no measured volume: nothing to post
    noMeasure.TankID = 9;
    const QVector<TSesTankValues> rows{surplusAndLoss, even, noMeasure};

    EXPECT_EQ(TankPostingLines(rows),
              QStringLiteral("Оприходование излишков в емкости №3   Объемом: 10,5 л.\r"
                             "Списания потерь в емкости №3   Массой: 10 кг.\r"));
    // Surplus and loss differ in direction, so this tank gives two postings, each with zero in the
    // other quantity. The loss carries 10, not -10; the flag holds the direction.
    const QVector<TTankPosting> p = TankPostings(rows);
    ASSERT_EQ(p.size(), 2);
    EXPECT_TRUE(p[0].Surplus);
    EXPECT_EQ(p[0].TankID, 7);
    EXPECT_EQ(p[0].Volume, C("10.5"));
    EXPECT_EQ(p[0].Mass, Currency());
    EXPECT_FALSE(p[1].Surplus);
    EXPECT_EQ(p[1].Volume, Currency());
    EXPECT_EQ(p[1].Mass, C("10"));
    EXPECT_TRUE(TankPostingLines({even}).isEmpty());
}

TEST(TankBalance, BookAtCloseNeverZeroesWhatTheDensityCannotGive)
{
    // An empty figure means it could not be worked out, which is not the same as a book of zero.
    // The case of type 1 with density 800 gives 750 l although 800 l were measured: the figure
    // comes from the documents.
    const struct {
        int type;
        const char* density;
        std::string volume, mass;
    } cases[] = {
        {-1, nullptr, "800.00", "600.00"},   // a posted surplus or loss stays in the book
        {0, "750", "800.00", "600.00"},
        {0, "0", "800.00", "empty"},
        {0, "1500", "800.00", "empty"},
        {1, "800", "750.00", "600.00"},
        {1, nullptr, "empty", "600.00"},
        {5, "750", "empty", "empty"},
    };
    for (const auto& c : cases) {
        const TTankBook book = TankBookAtClose(Row(c.type, c.density, "800", "600"));
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        EXPECT_EQ(S(book.CalculVolume), c.volume);
        EXPECT_EQ(S(book.CalculMass), c.mass);
    }
}

TEST(CalibTable, LevelToVolumeBetweenBelowAndAboveThePoints)
{
    // Between two points the volume is linear: 550 mm gives 500 + 450 * 5500 / 900 = 3250 l. Below
    // the first point the first volume is kept; above the last one the last segment runs on at 7 l
    // per mm, so 2500 mm gives 13000 + 500 * 7 = 16500 l.
    const QVector<TCalibPoint> points{{100, C("500")}, {1000, C("6000")}, {2000, C("13000")}};
    const struct { int level; const char* volume; } cases[] = {
        {50, "500"}, {100, "500"}, {550, "3250"}, {1000, "6000"}, {1500, "9500"}, {2500, "16500"}, {1001, "6007"},
    };
    for (const auto& c : cases) EXPECT_EQ(CalibLevelToVolume(points, c.level), C(c.volume)) << c.level;
    EXPECT_THROW(CalibLevelToVolume({}, 10), std::domain_error);
    // Two points at one level leave no slope to work with, so the call throws as it does for an
    // empty table.
    EXPECT_THROW(CalibLevelToVolume({{10, C("1")}, {10, C("2")}}, 20), std::domain_error);
}
