// The tank object: calibration, states, measurements from a gauge channel, the dispensers'
// questions and the level journal.
#include "TanksFixture.h"

#include "forecourt/ColorStateIndicator.h"
#include "forecourt/GaugeTank.h"
#include "forecourt/Tank.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/Contrast.h"

#include <QGroupBox>
#include <QLabel>

using lovir::Currency;

namespace {

// Goes through a double, which is exact for the whole and half litres used with it. Amounts with
// other decimals belong in Currency::fromString, as in the litres test below.
Currency TankL(double v) { return Currency::fromDouble(v); }

// Puts one fuel and one tank with a two-row calibration table into the database. The tank objects
// are built separately by MakeTank, so changing a row does not change an object until it reads
// again.
class TankTest : public TanksDbTest {
protected:
    void SetUp() override
    {
        // Has to run first, because the rows added below go into the database that the base
        // fixture prepares.
        TanksDbTest::SetUp();
        AddFuel(1, QStringLiteral("АИ-92"));
        TankRow r;
        r.IsCalibTable = true;
        AddTank(r);
        AddCalibPoint(1, 1000, 10000);
        AddCalibPoint(1, 2000, 22000);
    }

    // A tank set up the way the strip does it.
    std::shared_ptr<TTank> MakeTank(double MaxVolume = 10000, int MaxHeight = 2000)
    {
        auto t = std::make_shared<TTank>();
        t->SetTankNum(QStringLiteral("1"));
        t->SetFuelName(QStringLiteral("АИ-92"));
        // Capacity and height precede the dead residue, which is capped by them.
        t->SetMaxVolume(TankL(MaxVolume));
        t->SetMaxHeight(MaxHeight);
        t->SetDeadResidue(100);
        t->SetDeReLiter(TankL(500));
        t->WaterAlarm = 50;
        t->SetCalculVolume(TankL(5000));
        t->Address = 1;
        // Setting the number also reads the calibration rows of that tank. Calling it again with
        // the same number reads them afresh, which the calibration test relies on.
        t->SetTankID(1);
        return t;
    }
};

TEST_F(TankTest, CalibrationTableReadForTheTank)
{
    // Larger than the default tank, so that level 2500 and its 28000 l lie within both limits and
    // the result is that of the table alone.
    auto t = MakeTank(30000, 3000);
    t->IsCalibTable = true;
    // The rows rise by 12 l per millimetre, so 1500 mm is 10000 + 500 x 12.
    EXPECT_EQ(t->LevelToVolume(1500), TankL(16000));
    EXPECT_EQ(t->LevelToVolume(2500), TankL(28000));

    // Read again when the tank is set: a table of one row gives that row's volume everywhere.
    Exec(QStringLiteral(R"(DELETE FROM "dcCalibTables" WHERE "Level" = 2000)"));
    // The same number is set again on purpose: the object must drop the rows it holds and fetch
    // the one that is left.
    t->SetTankID(1);
    EXPECT_EQ(t->LevelToVolume(2500), TankL(10000));
    EXPECT_TRUE(responder->shown().isEmpty());

    // A table in use without a row is a fault of the set-up: reported, and 0 l.
    Exec(QStringLiteral(R"(DELETE FROM "dcCalibTables")"));
    t->SetTankID(1);
    // The reply is queued before the call because the report asks for it during the call. The
    // check for no pending answers afterwards is what proves that the message came up.
    responder->answer(QStringLiteral("Градуировочная таблица емкости пуста"), lovir::No);
    EXPECT_EQ(t->LevelToVolume(1500), Currency());
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// Checks the way from a state to what the operator sees. The label and both lamps must follow the
// same state whether it came from a setter or from a gauge channel.
TEST_F(TankTest, EveryStateShowsItsTextAndLamps)
{
    struct Case {
        const char* name;
        // Receives the channel too, because link loss, failure and initialising can only arrive
        // through a gauge update and not through the tank's setters.
        std::function<void(TTank&, TStatusChannel&)> arrange;
        TTankState state;
        // Empty for normal and for no data alike; only the lamp number, 0 or 2, tells these two
        // apart.
        const char* text;
        int lamp;
    };
    // MaxVolume 10 000 l, MaxHeight 2 000 mm, dead residue 100 mm / 500 l, water alarm 50 mm.
    const Case cases[] = {
        {"overflow", [](TTank& t, TStatusChannel&) { t.SetBlocked(true); t.SetCurVolume(TankL(9600)); },
         tsOverflow, "Переполнение!", 5},
        {"blocked", [](TTank& t, TStatusChannel&) { t.SetBlocked(true); }, tsBlocked, "Блокирована!", 8},
        {"low fuel", [](TTank& t, TStatusChannel&) { t.SetLevel(150); }, tsLowFuel, "Мало топлива!", 6},
        {"much water", [](TTank& t, TStatusChannel&) { t.SetLevel(1000); t.SetWater(50); }, tsMuchWater, "Много воды!", 7},
        {"normal", [](TTank& t, TStatusChannel&) { t.SetLevel(1000); t.SetWater(10); }, tsNormal, "", 0},
        {"no data: only the book volume", [](TTank&, TStatusChannel&) {}, tsNoData, "", 2},
        {"gauge without link", [](TTank& t, TStatusChannel& c) { c.Status = 1; t.LevelGageUpdate(c.Ref()); },
         tsNoLink, "Нет связи", 3},
        {"gauge failure", [](TTank& t, TStatusChannel& c) { c.Status = 2; t.LevelGageUpdate(c.Ref()); },
         tsFailure, "Авария", 4},
        {"gauge initialising", [](TTank& t, TStatusChannel& c) { c.Status = 4; t.LevelGageUpdate(c.Ref()); },
         tsInitialising, "Инициализация", 1},
        {"no data from the gauge after normal",
         [](TTank& t, TStatusChannel& c) {
             c.Level = 1000;
             t.LevelGageUpdate(c.Ref());
             // The channel still holds level 1000 here. Status 0 alone has to take the tank back
             // to no data.
             c.Status = 0;
             t.LevelGageUpdate(c.Ref());
         },
         tsNoData, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = MakeTank();
        TStatusChannel channel;
        c.arrange(*t, channel);
        EXPECT_EQ(t->State(), c.state);
        // The integer form must equal the enum value, so renumbering TTankState changes what
        // callers of GetState receive.
        EXPECT_EQ(t->GetState(), int(c.state));
        EXPECT_EQ(t->StateLabel()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(t->Lamp()->ColorType(), c.lamp);
        EXPECT_EQ(t->MiniLamp()->ColorType(), c.lamp);
    }
    // The gauge reporting normal again lets the values speak.
    auto t = MakeTank();
    TStatusChannel channel;
    // Taken once, before the fields are filled in. Later changes to the channel are seen through
    // it, so one reference serves for the whole test.
    const auto ch = channel.Ref();
    channel.Status = 1;
    // Above 95 % of 2000 mm, so overflow is waiting behind the link fault and appears once the
    // status returns to normal.
    channel.Level = 1990;
    t->LevelGageUpdate(ch);
    EXPECT_EQ(t->State(), tsNoLink);
    EXPECT_EQ(t->StateLabel()->palette().color(QPalette::WindowText), ColorFromRef(16711935));
    channel.Status = 3;
    t->LevelGageUpdate(ch);
    EXPECT_EQ(t->State(), tsOverflow);
    // The text colour has to change together with the state and not keep the one used for the lost
    // link.
    EXPECT_EQ(t->StateLabel()->palette().color(QPalette::WindowText), ColorFromRef(255));
}

// Follows one channel through several updates of the same tank. The order matters: each step
// changes a few fields and depends on the values left by the step before.
TEST_F(TankTest, MeasurementFromAChannelWithAndWithoutCalibration)
{
    auto t = MakeTank();
    TStatusChannel channel;
    const auto ch = channel.Ref();
    channel.Level = 1500;
    channel.Temperature = 15;
    channel.Density = 745.6;
    channel.Water = 12;
    channel.Volume = 7000;
    channel.Mass = 5200;

    // With the table in use the gauge's own volume of 7000 and mass of 5200 are passed over, and
    // both figures are worked out from the level.
    t->IsCalibTable = true;
    t->LevelGageUpdate(ch);
    EXPECT_EQ(t->Level(), 1500);
    EXPECT_EQ(t->CurVolume(), TankL(10000));     // 16 000 l from the table, capped at the tank's capacity
    EXPECT_TRUE(t->VolumeMeasured());
    EXPECT_EQ(t->Density(), 746);
    EXPECT_EQ(t->Mass(), TankL(7460));           // 10 000 l x 746 kg/m3
    // The reference is kept across all later updates, so the labels must be changed in place and
    // not replaced by new ones.
    const TTank::TPanelValues& v = t->Values();
    EXPECT_EQ(v.Fuel->text(), QStringLiteral("1500 мм"));
    // The trailing spaces belong to the expected text.
    EXPECT_EQ(v.Density->text(), QStringLiteral("746  "));
    EXPECT_EQ(v.Temperature->text(), QStringLiteral("15 °С "));
    EXPECT_EQ(v.Water->text(), QStringLiteral("12 мм"));
    // Thousands are separated by a no-break space, written as an escape because it looks like an
    // ordinary space in the source. The mass below is shown without grouping.
    EXPECT_EQ(v.Measured->text(), QStringLiteral("10\u00A0000 л."));
    EXPECT_EQ(v.Mass->text(), QStringLiteral("7460 кг"));
    EXPECT_EQ(t->Gauge()->Volume(), TankL(10000));
    EXPECT_EQ(t->MiniGauge()->Water(), 12);

    t->IsCalibTable = false;
    t->LevelGageUpdate(ch);
    EXPECT_EQ(t->CurVolume(), TankL(7000));
    EXPECT_EQ(t->Mass(), TankL(5200));
    // Both figures start from the measured 7000 l: 7000 - 500 = 6500 can be given out, and 9500 -
    // 7000 = 2500 can still be received.
    EXPECT_EQ(v.ToGive->text(), QStringLiteral("6\u00A0500 л."));    // to give: above the dead residue
    EXPECT_EQ(v.ToTake->text(), QStringLiteral("2\u00A0500 л."));    // to take: 95 % of capacity
    EXPECT_EQ(t->MiniValues().ToGive->text(), QStringLiteral("6\u00A0500 л."));
    EXPECT_EQ(t->MiniValues().ToTake->text(), QStringLiteral("2\u00A0500 л."));
    EXPECT_EQ(t->MiniValues().Measured->text(), QStringLiteral("7\u00A0000 л."));
    EXPECT_EQ(v.Mass->text(), QStringLiteral("5200 кг"));

    // No volume from the gauge: the book volume, not measured.
    channel.Volume = -1;
    // -1 marks the mass as missing. It must reach the panel as words and not as a number.
    channel.Mass = -1;
    t->LevelGageUpdate(ch);
    EXPECT_FALSE(t->VolumeMeasured());
    EXPECT_EQ(t->CurVolume(), TankL(5000));
    EXPECT_EQ(v.Mass->text(), QStringLiteral("не измер."));
    channel.Water = -1;
    channel.Temperature = -100;
    t->LevelGageUpdate(ch);
    EXPECT_EQ(v.Water->text(), QStringLiteral("не измер."));
    // The label says the water was not measured, but the drawing needs a height and therefore gets
    // 0 instead of -1.
    EXPECT_EQ(t->Gauge()->Water(), 0);
    EXPECT_EQ(v.Temperature->text(), QStringLiteral("не измер."));

    // A level above the tank's height is kept at the height.
    channel.Level = 3000;
    t->LevelGageUpdate(ch);
    EXPECT_EQ(t->Level(), 2000);
    EXPECT_EQ(v.Fuel->text(), QStringLiteral("2000 мм"));
    EXPECT_TRUE(responder->shown().isEmpty());
}

// The strip's litres: whole ones, towards zero, the thousands grouped, the sign kept.
TEST(TankLitres, WholeTowardsZeroGrouped)
{
    // This test runs without the fixture, so it selects the number format itself; the grouping
    // character comes from there.
    lovir::FormatSettings::useRussian();
    const struct {
        const char* volume;
        // Digits after the point are cut and not rounded: 999.99 gives 999, and -1.5 gives -1.
        // When nothing is left, as with -0.9999, the minus sign goes as well.
        QString shown;
    } cases[] = {
        {"0", QStringLiteral("0")},
        {"0.9999", QStringLiteral("0")},
        {"-0.9999", QStringLiteral("0")},
        {"999.99", QStringLiteral("999")},
        {"1000", QStringLiteral("1\u00A0000")},
        {"-1.5", QStringLiteral("-1")},
        {"-1234.5", QStringLiteral("-1\u00A0234")},
        {"1234567.89", QStringLiteral("1\u00A0234\u00A0567")},
        {"922337203685477.5807", QStringLiteral("922\u00A0337\u00A0203\u00A0685\u00A0477")},
    };
    for (const auto& c : cases) {
        // Read from text because the largest case has 19 significant digits, more than a double
        // can hold.
        const Currency v = Currency::fromString(QString::fromLatin1(c.volume));
        EXPECT_EQ(TTank::WholeNumber(v), c.shown) << c.volume;
        EXPECT_EQ(TTank::WholeLitres(v), c.shown + QStringLiteral(" л.")) << c.volume;
    }
}

TEST_F(TankTest, NoDataFromTheGaugeKeepsTheBookVolumeAndTheReceiptBlock)
{
    auto t = MakeTank();
    TStatusChannel channel;
    const auto ch = channel.Ref();
    channel.Level = 1000;
    channel.Volume = 6000;
    t->LevelGageUpdate(ch);
    t->SetBlocked(true);
    // Level 1000 and volume 6000 remain in the channel, yet with status 0 neither may be used. The
    // volume therefore returns to 5000 and the level to -1.
    channel.Status = 0;
    t->LevelGageUpdate(ch);
    EXPECT_EQ(t->CalculVolume(), TankL(5000));
    EXPECT_EQ(t->CurVolume(), TankL(5000));
    EXPECT_FALSE(t->VolumeMeasured());
    EXPECT_EQ(t->Level(), -1);
    EXPECT_TRUE(t->Blocked());
    // An unknown level of -1 is numerically below the residue of 100 mm but must not count as a
    // low level, and the book volume of 5000 is well above 500 l.
    EXPECT_FALSE(t->IsDeadRest());
    EXPECT_EQ(t->State(), tsBlocked);
}

TEST_F(TankTest, NegativeBookVolumeShowsZeroWithoutAReport)
{
    auto t = MakeTank();
    t->SetCalculVolume(TankL(-300));
    EXPECT_EQ(t->CurVolume(), Currency());
    // The two labels part here: the displayed volume stops at zero, while the book figure keeps
    // its sign so that the shortage remains visible.
    EXPECT_EQ(t->Values().Measured->text(), QStringLiteral("0 л."));
    EXPECT_EQ(t->Values().Calculated->text(), QStringLiteral("-300 л."));
    EXPECT_EQ(t->MiniValues().Calculated->text(), QStringLiteral("-300 л."));
    EXPECT_TRUE(responder->shown().isEmpty());

    // A negative measured volume is reported and then shown all the same.
    responder->answer(QStringLiteral("Объем не может быть отрицательный"), lovir::No);
    t->SetCurVolume(TankL(-10));
    EXPECT_EQ(t->CurVolume(), TankL(-10));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(TankTest, DispenserQuestionsAndLocks)
{
    auto t = MakeTank();   // book volume 5 000 l of 10 000 l, dead residue 500 l / 100 mm
    EXPECT_TRUE(t->OfferDose(TankL(4500)));
    // 5000 + 4501 = 9501 l, one litre over 95 % of the capacity; 4500 reaches the limit exactly
    // and is accepted.
    EXPECT_FALSE(t->OfferDose(TankL(4501)));
    EXPECT_EQ(t->GetAvailableVolume(), TankL(4500));
    t->SetLevel(1980);
    EXPECT_TRUE(t->IsFull());
    t->SetLevel(100);
    EXPECT_TRUE(t->IsDeadRest());

    // An Unlock without a Lock must leave the count at 0. If it went to -1, the next Lock would
    // only bring it back to 0 and the tank would not be locked.
    t->Unlock();
    EXPECT_EQ(t->LockCount(), 0);
    t->Lock();
    EXPECT_TRUE(t->Locked());
    Exec(QStringLiteral(R"(UPDATE "dcTanks" SET "CalculVolume" = 3210 WHERE "TankID" = 1)"));
    t->SetCalculVolume(TankL(5000));
    // While the tank is locked the refresh must not take the 3210 l from the database, since that
    // would overwrite the volume in use. The same call after Unlock does take it.
    t->RefreshCalculVolume();
    EXPECT_EQ(t->GetCalculVolume(), TankL(5000));
    t->Unlock();
    t->RefreshCalculVolume();
    EXPECT_EQ(t->GetCalculVolume(), TankL(3210));
    t->DecCalculVolume(TankL(10.5));
    EXPECT_EQ(t->GetCalculVolume(), TankL(3199.5));
    // The object keeps 3210 - 10.5 = 3199.5 l, and only the label drops the half litre.
    EXPECT_EQ(t->Values().Calculated->text(), QStringLiteral("3\u00A0199 л."));
    EXPECT_EQ(t->GetTankNum(), 1);

    // A tank with no row: read again, then reported, and the volume shown is kept.
    t->SetTankID(99);
    responder->answer(QStringLiteral("Емкость не найдена"), lovir::No);
    t->RefreshCalculVolume();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(t->GetCalculVolume(), TankL(3199.5));
}

// The tank object turns the model's refusal into a report and carries on, so two refused values
// need two queued answers.
TEST_F(TankTest, CapacityOfZeroIsRefusedAndTheLastGoodOneKept)
{
    auto t = MakeTank();
    responder->answer(QStringLiteral("Верхний предел не должен быть ниже нижнего"), lovir::No)
        .answer(QStringLiteral("Верхний предел не должен быть ниже нижнего"), lovir::No);
    t->SetMaxVolume(Currency());
    t->SetMaxHeight(-5);
    EXPECT_EQ(t->MaxVolume, TankL(10000));
    EXPECT_EQ(t->MaxHeight, 2000);
    EXPECT_EQ(t->Gauge()->MaxVolume(), TankL(10000));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    t->SetCurVolume(TankL(2000));
    // The gauge still divides by the old capacity: 2000 of 10000 l is 20 %. A zero taken over here
    // would leave it nothing to divide by.
    EXPECT_EQ(t->Gauge()->Percent(), 20);
}

// A journal row is written on a change of the stored level and not on each callback, so a gauge
// that repeats itself does not fill the table.
TEST_F(TankTest, TenEqualLevelCallbacksJournalOneRow)
{
    auto t = MakeTank();
    t->SetUseLevelEvent(true);
    TStatusChannel channel;
    const auto ch = channel.Ref();
    channel.Level = 1234;
    for (int i = 0; i < 10; ++i) t->LevelGageUpdate(ch);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flTankLevelEvents" WHERE "TankID" = 1 AND "Level" = 1234)")).toInt(), 1);
    // Above the tank's height the stored level does not change, so nothing more is journalled.
    channel.Level = 2500;
    // The first of these callbacks moves the stored level from 1234 to the cap of 2000 and adds
    // the second row; the other nine find it unchanged.
    for (int i = 0; i < 10; ++i) t->LevelGageUpdate(ch);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flTankLevelEvents")")).toInt(), 2);
    // Off by default: nothing is journalled.
    auto quiet = MakeTank();
    // The level does change here, so the count staying at 2 is due to the journal switch alone.
    quiet->SetLevel(700);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flTankLevelEvents")")).toInt(), 2);
}

TEST_F(TankTest, HighlightReturnsToTheNamesOwnColour)
{
    // Written before the tank is made, so the colours are in place when its name label is set up.
    dir->writeFile(QStringLiteral("ini\\LocalSetting.ini"), "[Colors]\nFontColor=16777215\nHighlightTankColor=255\n");
    auto t = MakeTank();
    // Each colour as it reads on the strip.
    const auto shown = [&](quint32 ref) { return lovir::ReadableOn(ColorFromRef(ref), t->MiniName()->palette().color(QPalette::Window)); };
    EXPECT_EQ(t->MiniName()->palette().color(QPalette::WindowText), shown(16777215));
    t->Highlight();
    EXPECT_EQ(t->MiniName()->palette().color(QPalette::WindowText), shown(255));
    // Guards the test itself: if the contrast adjustment turned both colours into the same one,
    // the checks around it would pass without showing any highlight.
    EXPECT_NE(shown(255), shown(16777215));
    t->Unhighlight();
    EXPECT_EQ(t->MiniName()->palette().color(QPalette::WindowText), shown(16777215));
    EXPECT_EQ(t->Box()->title(), QStringLiteral(" <1> АИ-92 "));
}

} // namespace
