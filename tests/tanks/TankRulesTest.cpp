// The tank's rules without a window or a database: volumes from a calibration table, the
// state, one gauge reading, and the answers given to the dispensers.
#include "forecourt/TankModel.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <stdexcept>

using lovir::Currency;

namespace {

// Amounts with decimals are passed as text, so the expected value is an exact decimal and not a
// rounded binary fraction. L(0) still picks the int overload, because a literal 0 matches int
// exactly and would need a conversion to become a pointer.
Currency L(const char* v) { return Currency::fromString(QString::fromLatin1(v)); }
Currency L(int v) { return Currency::fromInt(v); }

// A tank of 10 000 l and 2 000 mm, dead residue 100 mm / 500 l, water alarm 50 mm, book
// volume 5 000 l; reports are collected.
struct Tank {
    QStringList reports;
    // The callback stores "Where: Reason" and drops the middle argument, so tests can compare
    // whole lists of reports. It captures this, so a Tank must stay where it was built and not be
    // copied. The list is declared before the model so that it exists first and is destroyed last.
    TTankModel m{[this](const char* Where, const char*, const char* Reason) {
        reports << QString::fromUtf8(Where) + QStringLiteral(": ") + QString::fromUtf8(Reason);
    }};
    Tank()
    {
        // Capacity and height come before the dead residue, because the residue setters cap their
        // value at these two limits.
        m.SetMaxVolume(L(10000));
        m.SetMaxHeight(2000);
        m.SetDeadResidue(100);
        m.SetDeReLiter(L(500));
        m.WaterAlarm = 50;
        m.SetCalculVolume(L(5000));
    }
};

// A reading with normal status where only the level may be given. The other fields keep the
// defaults of TTankReading, so a test sets just the values it is about, and the default level of
// -1 stands for no level.
TTankReading Normal(int Level = -1)
{
    TTankReading r;
    r.Status = 3;
    r.Level = Level;
    return r;
}

TEST(TankRules, LevelToVolume)
{
    struct Case {
        const char* name;
        // Rows are level in millimetres and volume in litres, in rising order of level.
        QVector<TTankModel::TCalibPoint> table;
        int level;
        const char* litres;   // nullptr: the table is refused
    };
    // These two rows give 12 l per millimetre. Level 1500 is 10000 + 500 x 12 = 16000, and 2500
    // runs on along the same line to 10000 + 1500 x 12 = 28000. Below the first row the volume
    // does not follow the line down: 500 mm still gives 10000, while level 0 or -1 gives 0.
    const QVector<TTankModel::TCalibPoint> two = {{1000, L(10000)}, {2000, L(22000)}};
    // The rounding rows separate two ways of calculating. In the falling table the exact value is
    // 0.0001 - 0.00005 = 0.00005, which rounds up to 0.0001; rounding the difference alone, away
    // from zero, would give 0. Two rows on one level are accepted only while their volumes agree,
    // since otherwise no single answer exists.
    const Case cases[] = {
        {"between the points", two, 1500, "16000"},
        {"below the first point", two, 500, "10000"},
        {"on the first point", two, 1000, "10000"},
        {"above the last point: along the last two", two, 2500, "28000"},
        {"one millimetre", two, 1001, "10012"},
        {"level 0", two, 0, "0"},
        {"no level", two, -1, "0"},
        {"one row everywhere", {{1000, L(10000)}}, 2500, "10000"},
        {"thirds rounded to four decimals", {{0, L(0)}, {3, L(1)}}, 2, "0.6667"},
        {"a half of the last decimal goes up", {{0, L(0)}, {2, L("0.0001")}}, 1, "0.0001"},
        {"a falling table rounds the whole value", {{0, L("0.0001")}, {2, L(0)}}, 1, "0.0001"},
        {"equal volumes on one level", {{1000, L(5)}, {1000, L(5)}}, 1500, "5"},
        {"empty table", {}, 1500, nullptr},
        {"two volumes on one level", {{1000, L(5)}, {1000, L(6)}}, 1500, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This model has no report callback, and the direct call lets the exception out. The same
        // empty table reaching the model through Apply is reported instead, as a later test shows.
        TTankModel m;
        m.IsCalibTable = true;
        m.CalibTable = c.table;
        if (c.litres)
            EXPECT_EQ(m.LevelToVolume(c.level), L(c.litres));
        else
            EXPECT_THROW(m.LevelToVolume(c.level), std::domain_error);
        // With the flag off the table is not consulted at all, so even the tables refused above
        // give zero without an exception.
        m.IsCalibTable = false;
        EXPECT_EQ(m.LevelToVolume(c.level), Currency());
    }
    // Density is in kg per cubic metre and volume in litres, hence the division by 1000: 746 x
    // 10000 / 1000 = 7460 kg.
    EXPECT_EQ(TTankModel::CalcMass(746, L(10000)), L(7460));
    EXPECT_EQ(TTankModel::CalcMass(745, L("0.0002")), L("0.0001"));   // 0.000149 kg
    EXPECT_EQ(TTankModel::CalcMass(750, L("-0.0002")), L("-0.0002"));  // -0.00015: away from zero
}

// The order checked here is gauge fault, overflow, blocked, low fuel, much water, then normal.
// Most cases set two conditions at once or sit exactly on a limit, so moving a check or swapping a
// strict comparison for a loose one breaks a named case.
TEST(TankRules, StatePrecedence)
{
    struct Case {
        const char* name;
        // Runs on a freshly built Tank, so a case lists only what differs from the 5000 l book
        // volume with no level.
        std::function<void(TTankModel&)> arrange;
        TTankState state;
    };
    // Limits that follow from the set-up: overflow is above 9500 l or 1900 mm. Low fuel is below
    // the dead residue plus 5 % of the capacity or height, that is 500 + 500 = 1000 l or 100 + 100
    // = 200 mm. The limit itself is still normal in both, whereas water counts as too much from 50
    // mm on, the alarm value included.
    const Case cases[] = {
        {"book volume only", [](TTankModel&) {}, tsNoData},
        {"overflow by volume wins over blocked", [](TTankModel& m) { m.SetBlocked(true); m.SetCurVolume(L(9600)); }, tsOverflow},
        {"95 % of the capacity is no overflow", [](TTankModel& m) { m.SetLevel(1000); m.SetCurVolume(L(9500)); }, tsNormal},
        {"overflow by level", [](TTankModel& m) { m.SetLevel(1901); }, tsOverflow},
        {"95 % of the height is no overflow", [](TTankModel& m) { m.SetLevel(1900); }, tsNormal},
        {"blocked", [](TTankModel& m) { m.SetBlocked(true); }, tsBlocked},
        {"blocked wins over low fuel", [](TTankModel& m) { m.SetCurVolume(L(600)); m.SetBlocked(true); }, tsBlocked},
        {"unblocked again", [](TTankModel& m) { m.SetLevel(1000); m.SetBlocked(true); m.SetBlocked(false); }, tsNormal},
        {"low fuel by volume", [](TTankModel& m) { m.SetCurVolume(L("999.9999")); }, tsLowFuel},
        {"dead residue and 5 % is not low", [](TTankModel& m) { m.SetLevel(1000); m.SetCurVolume(L(1000)); }, tsNormal},
        {"a volume alone is not a measurement", [](TTankModel& m) { m.SetCurVolume(L(7000)); }, tsNoData},
        {"low fuel by level", [](TTankModel& m) { m.SetLevel(199); }, tsLowFuel},
        {"low fuel wins over water", [](TTankModel& m) { m.SetLevel(150); m.SetWater(80); }, tsLowFuel},
        {"much water", [](TTankModel& m) { m.SetLevel(1000); m.SetWater(50); }, tsMuchWater},
        {"water below the alarm", [](TTankModel& m) { m.SetLevel(1000); m.SetWater(49); }, tsNormal},
        {"gauge without link", [](TTankModel& m) { TTankReading r; r.Status = 1; m.Apply(r); }, tsNoLink},
        {"gauge failure", [](TTankModel& m) { TTankReading r; r.Status = 2; m.Apply(r); }, tsFailure},
        {"gauge initialising", [](TTankModel& m) { TTankReading r; r.Status = 4; m.Apply(r); }, tsInitialising},
        {"an unknown status changes nothing", [](TTankModel& m) { TTankReading r; r.Status = 9; m.Apply(r); }, tsNoData},
        {"a gauge fault is not replaced by the values",
         [](TTankModel& m) {
             // Level 1990 and volume 9900 are both over their overflow limits and the tank is
             // blocked too, yet the fault from the gauge has to stay on show.
             TTankReading r;
             r.Status = 1;
             r.Level = 1990;
             m.Apply(r);
             m.SetCurVolume(L(9900));
             m.SetBlocked(true);
         },
         tsNoLink},
        {"the gauge normal again lets the values speak",
         [](TTankModel& m) {
             TTankReading r;
             r.Status = 1;
             r.Level = 1990;
             m.Apply(r);
             // Only the status differs from the first reading. The level of 1990 is above 1900, so
             // overflow appears as soon as the fault no longer hides it.
             r.Status = 3;
             m.Apply(r);
         },
         tsOverflow},
        {"no data after a fault",
         [](TTankModel& m) {
             // Status 0 has to clear the earlier failure; without that the tank would go on
             // showing a fault the gauge no longer reports.
             TTankReading r;
             r.Status = 2;
             m.Apply(r);
             r.Status = 0;
             m.Apply(r);
         },
         tsNoData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tank t;
        c.arrange(t.m);
        EXPECT_EQ(t.m.State(), c.state);
        // None of these conditions is an error in the data, so the callback must stay silent. If
        // it does not, the collected texts are printed with the failure.
        EXPECT_TRUE(t.reports.isEmpty()) << t.reports.join(QLatin1Char('\n')).toStdString();
    }
}

// Traces one reading through Apply: the level is capped, the volume is chosen from table, gauge or
// book, and the mass then follows from that choice.
TEST(TankRules, OneReading)
{
    struct Case {
        const char* name;
        bool calibrated;
        // The braces fill the fields in order: status, level, temperature, density, water, volume,
        // mass. Inserting or moving a field in the struct would silently shift every row below.
        TTankReading reading;
        int level;
        const char* volume;
        // False whenever the book volume stands in for a missing measurement. Only a volume of -1
        // counts as missing, so -0.5 is still taken as measured.
        bool measured;
        int density;
        // With calibration on, the mass is computed from the chosen volume and the rounded
        // density: 9600 x 800 / 1000 = 7680, or 5000 x 800 / 1000 = 4000 from the book volume.
        // Without a temperature it stays unmeasured. With calibration off, the gauge's own mass is
        // taken.
        const char* mass;   // "-1": not measured
    };
    const Case cases[] = {
        {"volume from the table, capped at the capacity", true, {3, 1500, 15, 745.6, 12, 7000, 5200}, 1500, "10000", true, 746, "7460"},
        {"volume from the table, mass computed", true, {3, 1200, 15, 800, 12, 7000, 5200}, 1200, "9600", true, 800, "7680"},
        {"no temperature: no mass from the table", true, {3, 1200, -100, 800, 12, -1, -1}, 1200, "9600", true, 800, "-1"},
        {"no level: the book volume", true, {3, -1, 15, 800, 12, 7000, 5200}, -1, "5000", false, 800, "4000"},
        {"volume and mass from the gauge", false, {3, 1500, 15, 745.5, 12, 7000, 5200}, 1500, "7000", true, 746, "5200"},
        {"density halves away from zero", false, {3, 1500, 15, -1.5, 12, 7000, 5200}, 1500, "7000", true, -2, "5200"},
        {"no volume from the gauge: the book volume", false, {3, 1500, 15, 745, 12, -1, -1}, 1500, "5000", false, 745, "-1"},
        {"volume just above -1 is measured", false, {3, 1500, 15, 745, 12, -0.5, -1}, 1500, "-0.5", true, 745, "-1"},
        {"a level above the height is kept at the height", false, {3, 3000, 15, 745, 12, 7000, 5200}, 2000, "7000", true, 745, "5200"},
        {"a failing gauge still measures", false, {2, 1500, 15, 745, 12, 7000, 5200}, 1500, "7000", true, 745, "5200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tank t;
        t.m.IsCalibTable = c.calibrated;
        // This table gives 8 l per millimetre: 1200 mm is 9600 l, and 1500 mm is 12000 l, cut to
        // the capacity of 10000. It is loaded in the uncalibrated cases as well, which shows that
        // the flag decides and not the presence of rows.
        t.m.CalibTable = {{0, L(0)}, {2000, L(16000)}};
        t.m.Apply(c.reading);
        EXPECT_EQ(t.m.Level(), c.level);
        EXPECT_EQ(t.m.CurVolume(), L(c.volume));
        EXPECT_EQ(t.m.VolumeMeasured(), c.measured);
        EXPECT_EQ(t.m.Density(), c.density);
        EXPECT_EQ(t.m.Mass(), L(c.mass));
        EXPECT_EQ(t.m.Temperature(), c.reading.Temperature);
        EXPECT_EQ(t.m.Water(), c.reading.Water);
        // A reading must leave the book volume alone, whatever volume it brings.
        EXPECT_EQ(t.m.CalculVolume(), L(5000));
    }
}

// Apply returns the set of changes as flags, and the caller acts on them, so both a missing and a
// surplus flag matter here.
TEST(TankRules, ChangesAreToldOnce)
{
    Tank t;
    TTankReading r = Normal(1234);
    r.Volume = 6000;
    r.Temperature = 15;
    // The volume goes from the book value of 5000 to 6000 and the state from no data to normal.
    // Density, water and mass were not given, so they raise no flag.
    EXPECT_EQ(t.m.Apply(r), TTankModel::LevelChanged | TTankModel::CurVolumeChanged | TTankModel::TemperatureChanged
                                | TTankModel::StateChanged);
    // The same reading again changes nothing: nothing to repaint, publish or journal.
    EXPECT_EQ(t.m.Apply(r), TTankModel::NoChange);
    r.Level = 2500;
    EXPECT_EQ(t.m.Apply(r), TTankModel::LevelChanged | TTankModel::StateChanged);   // 2 000 mm: overflow
    // The comparison is made after capping: 2500 and 3000 are both stored as 2000, so the second
    // brings no change.
    r.Level = 3000;
    EXPECT_EQ(t.m.Apply(r), TTankModel::NoChange);

    // A gauge without data keeps the book volume and the receipt block; the values are reset.
    t.m.SetBlocked(true);
    const TTankReading none;
    // The flags name the volume and the state only, though the level also goes from 2000 to -1 and
    // the temperature from 15 to -100. The state moves from overflow to blocked, because the block
    // was set while overflow was hiding it.
    EXPECT_EQ(t.m.Apply(none), TTankModel::CurVolumeChanged | TTankModel::StateChanged);
    EXPECT_EQ(t.m.CurVolume(), L(5000));
    EXPECT_EQ(t.m.Level(), -1);
    EXPECT_EQ(t.m.Temperature(), -100);
    EXPECT_FALSE(t.m.VolumeMeasured());
    EXPECT_TRUE(t.m.Blocked());
    EXPECT_EQ(t.m.State(), tsBlocked);
    EXPECT_EQ(t.m.Apply(none), TTankModel::NoChange);
    EXPECT_TRUE(t.reports.isEmpty());
}

TEST(TankRules, FaultsAreReportedAndTheOperationGoesOn)
{
    {
        // A negative book volume shows an empty tank without a report; a negative measured
        // volume is reported and taken all the same.
        Tank t;
        EXPECT_EQ(t.m.SetCalculVolume(L(-300)),
                  TTankModel::CalculVolumeChanged | TTankModel::CurVolumeChanged | TTankModel::StateChanged);
        // The displayed volume of 0 l is below the 1000 l limit, so low fuel shows even though no
        // level was ever measured.
        EXPECT_EQ(t.m.State(), tsLowFuel);
        EXPECT_EQ(t.m.CurVolume(), Currency());
        EXPECT_TRUE(t.reports.isEmpty());
        t.m.SetCurVolume(L(-10));
        EXPECT_EQ(t.m.CurVolume(), L(-10));
        EXPECT_EQ(t.reports, QStringList{QStringLiteral("TTank.SetCurVolume: Объем не может быть отрицательный")});
    }
    {
        // A calibration table that cannot give a volume is reported and gives 0 l.
        Tank t;
        t.m.IsCalibTable = true;
        t.m.Apply(Normal(1500));
        EXPECT_EQ(t.m.CurVolume(), Currency());
        // The 0 l counts as a measurement. The model does not fall back to the book volume of
        // 5000, which would hide the missing table.
        EXPECT_TRUE(t.m.VolumeMeasured());
        EXPECT_EQ(t.reports, QStringList{QStringLiteral("TTank.LevelToVolume: Градуировочная таблица емкости пуста")});
    }
    {
        // Negative dead residues are reported and taken; too large ones are capped.
        Tank t;
        t.m.SetDeadResidue(-5);
        t.m.SetDeReLiter(L(-1));
        EXPECT_EQ(t.m.DeadResidue, -5);
        EXPECT_EQ(t.m.DeReLiter, L(-1));
        EXPECT_EQ(t.reports,
                  (QStringList{QStringLiteral("TTank.SetDeadResidue: Уровень мертвого остатка не может быть отрицательный"),
                               QStringLiteral("TTank.SetDeReLiter: Объем мертвого остатка не может быть отрицательный")}));
        t.m.SetDeadResidue(5000);
        t.m.SetDeReLiter(L(20000));
        EXPECT_EQ(t.m.DeadResidue, 2000);
        EXPECT_EQ(t.m.DeReLiter, L(10000));
    }
    {
        // A capacity or height not above 0 is refused and the last good one kept, values and all.
        Tank t;
        // Gives the model a reading first, so that the checks below can tell a refusal that
        // touches nothing from one that clears the values.
        t.m.SetLevel(1000);
        EXPECT_THROW(t.m.SetMaxVolume(Currency()), std::invalid_argument);
        EXPECT_THROW(t.m.SetMaxHeight(-5), std::invalid_argument);
        EXPECT_EQ(t.m.MaxVolume, L(10000));
        EXPECT_EQ(t.m.MaxHeight, 2000);
        EXPECT_EQ(t.m.Level(), 1000);
        // A height that is accepted does discard the reading: the level goes back to unknown even
        // though 1000 mm would fit under 2500.
        t.m.SetMaxHeight(2500);
        EXPECT_EQ(t.m.Level(), -1);
    }
}

// OfferDose also looks at the level, while OfferDoseByVolume weighs only the volume. At 1970 mm of
// 2000, which is 98.5 %, the first refuses a dose of 1 l and the second accepts it.
TEST(TankRules, DispenserQuestions)
{
    struct Case {
        const char* name;
        std::function<void(TTankModel&)> arrange;
        const char* dose;
        // Full does not imply a refusal: with a book volume of 9500 a dose of 0 l is still
        // offered, as 9500 + 0 does not exceed 95 % of the capacity.
        bool offer, offerByVolume, full, deadRest;
        // Volume above the dead residue: 5000 - 500 = 4500, and 0 once the book volume is down to
        // the residue. After Reset the capacity takes the place of the volume, 10000 - 500 = 9500.
        const char* available;
    };
    // Book volume 5 000 l of 10 000 l; 95 % is 9 500 l; dead residue 500 l / 100 mm.
    const Case cases[] = {
        {"a dose up to 95 %", [](TTankModel&) {}, "4500", true, true, false, false, "4500"},
        {"a dose beyond 95 %", [](TTankModel&) {}, "4500.0001", false, false, false, false, "4500"},
        {"a negative dose fits by volume", [](TTankModel&) {}, "-20000", true, true, false, false, "4500"},
        {"a level at 98.5 % is full", [](TTankModel& m) { m.SetLevel(1970); }, "1", false, true, true, false, "4500"},
        {"a level below 98.5 %", [](TTankModel& m) { m.SetLevel(1969); }, "1", true, true, false, false, "4500"},
        {"book volume at 95 % is full", [](TTankModel& m) { m.SetCalculVolume(L(9500)); }, "0", true, true, true, false, "9000"},
        {"level at the dead residue", [](TTankModel& m) { m.SetLevel(100); }, "1", true, true, false, true, "4500"},
        {"book volume at the dead residue", [](TTankModel& m) { m.SetCalculVolume(L(500)); }, "1", true, true, false, true, "0"},
        {"no dead residue volume", [](TTankModel& m) { m.SetDeReLiter(Currency()); m.SetCalculVolume(Currency()); },
         "1", true, true, false, false, "0"},
        {"a measured volume bounds the order",
         [](TTankModel& m) {
             TTankReading r = Normal(1000);
             // The measured 3000 l is less than the book volume of 5000, so it sets the limit:
             // 3000 - 500 = 2500.
             r.Volume = 3000;
             m.Apply(r);
         },
         "1", true, true, false, false, "2500"},
        {"nothing known: the capacity above the dead residue", [](TTankModel& m) { m.Reset(); }, "1", true, true, false, true, "9500"},
        // 95 % of 7 l is 6.65 l exactly; in binary fractions it is a little less.
        {"exactly 95 % of a capacity without a binary value",
         [](TTankModel& m) {
             m.SetMaxVolume(L(7));
             // With residue and book volume both at zero, the dose alone is compared with the
             // limit of 6.65 l.
             m.SetDeReLiter(Currency());
             m.SetCalculVolume(Currency());
         },
         "6.65", true, true, false, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tank t;
        c.arrange(t.m);
        EXPECT_EQ(t.m.OfferDose(L(c.dose)), c.offer);
        EXPECT_EQ(t.m.OfferDoseByVolume(L(c.dose)), c.offerByVolume);
        EXPECT_EQ(t.m.IsFull(), c.full);
        EXPECT_EQ(t.m.IsDeadRest(), c.deadRest);
        EXPECT_EQ(t.m.AvailableVolume(), L(c.available));
    }
}

} // namespace
