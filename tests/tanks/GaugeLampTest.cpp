// The tank gauge's geometry and repaint economy, and the state lamp's colours and blinking.
#include "forecourt/ColorStateIndicator.h"
#include "forecourt/GaugeTank.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using lovir::Currency;
using lovir::test::Responder;

namespace {

Currency GaugeL(double v) { return Currency::fromDouble(v); }

TEST(GaugeTank, FuelChordGeometry)
{
    struct Case { double volume; int theta; int y; int halfWidth; };
    const Case cases[] = {
        {500, 181, 50, 50},    // half full: exactly the lower half
        {0, 1, 100, 1},        // empty: a sliver at the very bottom
        {1000, 360, 0, 0},     // full: the whole circle
        {250, 133, 72, 50},    // a quarter: the chord below the centre
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        const auto chord = TGaugeTank::Segment(GaugeL(c.volume), GaugeL(1000), 100);
        EXPECT_EQ(chord.Theta, c.theta);
        EXPECT_EQ(chord.Y, c.y);
        EXPECT_EQ(chord.HalfWidth, c.halfWidth);
    }
}

TEST(GaugeTank, WaterChordAndDeadResidueLine)
{
    const auto w = TGaugeTank::WaterChord(100, 25, 100);
    EXPECT_EQ(w.Y, 75);
    EXPECT_EQ(w.X1, 7);    // r - sqrt(100*25 - 625) = 50 - 43.3
    EXPECT_EQ(w.X2, 95);   // round(43.3 + 50) + 2
    EXPECT_EQ(TGaugeTank::WaterChord(100, 0, 100).Y, 100);

    // The dead residue of half the volume draws its line through the centre.
    const auto half = TGaugeTank::Segment(GaugeL(500), GaugeL(1000), 100);
    const auto line = TGaugeTank::DeadResidueLine(100, half.Theta);
    EXPECT_EQ(line.Y, 49);
    EXPECT_EQ(line.X1, 2);
    EXPECT_EQ(line.X2, 100);
}

TEST(GaugeTank, RepaintsOnlyWhenTheWholePercentageChanges)
{
    Responder responder;
    TGaugeTank g;
    g.SetMaxVolume(GaugeL(1000));
    g.SetVolume(GaugeL(452));          // 45.2 %
    const int before = g.RepaintCount();
    g.SetVolume(GaugeL(459));          // 45.9 %: same whole percentage
    EXPECT_EQ(g.RepaintCount(), before);
    g.SetVolume(GaugeL(459));          // the same value: nothing at all
    EXPECT_EQ(g.RepaintCount(), before);
    g.SetVolume(GaugeL(460));          // 46.0 %
    EXPECT_EQ(g.RepaintCount(), before + 1);
    EXPECT_EQ(g.Percent(), 46);

    // Water repaints by its share of the height, the dead residue by its rounded share.
    g.SetMaxHeight(100);
    const int w = g.RepaintCount();
    g.SetWater(10);
    g.SetWater(10);
    EXPECT_EQ(g.RepaintCount(), w + 1);

    // Values are kept in range.
    g.SetVolume(GaugeL(-5));
    EXPECT_EQ(g.Volume(), Currency());
    g.SetVolume(GaugeL(5000));
    EXPECT_EQ(g.Volume(), GaugeL(1000));
    g.SetWater(500);
    EXPECT_EQ(g.Water(), 100);
    EXPECT_TRUE(responder.shown().isEmpty());
}

TEST(GaugeTank, CapacityOfZeroIsRefusedAndTheLastGoodOneKept)
{
    Responder responder;
    responder.answer(QStringLiteral("Верхний предел не должен быть ниже нижнего"), lovir::No)
        .answer(QStringLiteral("Верхний предел не должен быть ниже нижнего"), lovir::No);
    TGaugeTank g;
    g.SetMaxVolume(GaugeL(2000));
    g.SetVolume(GaugeL(1000));
    g.SetMaxVolume(Currency());
    EXPECT_EQ(g.MaxVolume(), GaugeL(2000));
    EXPECT_EQ(g.Percent(), 50);
    g.SetMaxHeight(0);
    EXPECT_EQ(g.MaxHeight(), 100);
    EXPECT_EQ(responder.pendingAnswers(), 0);
}

TEST(GaugeTank, PaintsFuelWaterAndWhitePercentage)
{
    Responder responder;
    TGaugeTank g;
    g.BackColor = 11579536;
    g.FuelColor = 65535;        // yellow
    g.WaterColor = 16711680;    // blue
    g.SetDiameter(100);
    g.SetMaxVolume(GaugeL(1000));
    g.SetMaxHeight(1000);
    g.SetVolume(GaugeL(500));
    g.SetWater(100);
    g.ShowText = false;
    QImage pic = g.Render();
    EXPECT_EQ(pic.pixelColor(50, 20), ColorFromRef(11579536));   // upper half: inside colour
    EXPECT_EQ(pic.pixelColor(50, 70), ColorFromRef(65535));      // lower half: fuel
    EXPECT_EQ(pic.pixelColor(50, 95), ColorFromRef(16711680));   // bottom tenth: water

    // The percentage is written white over the picture.
    g.ShowText = true;
    pic = g.Render();
    int white = 0;
    for (int y = 35; y < 65; ++y)
        for (int x = 25; x < 75; ++x)
            if (pic.pixelColor(x, y) == QColor(Qt::white)) ++white;
    EXPECT_GT(white, 5);

    // "!" shows the picture with its green and blue channels full: yellow fuel turns white.
    g.SetProblem(true);
    pic = g.Render();
    bool cyanOverBack = false;
    for (int y = 5; y < 50 && !cyanOverBack; ++y)
        for (int x = 30; x < 70; ++x) {
            const QColor c = pic.pixelColor(x, y);
            if (c.green() == 255 && c.blue() == 255 && c.red() == ColorFromRef(11579536).red()) cyanOverBack = true;
        }
    EXPECT_TRUE(cyanOverBack);
}

TEST(ColorStateIndicator, ColourTypesAndBlinking)
{
    Responder responder;
    const quint32 red = 255, green = 32768, blue = 16711680, silver = 12632256;
    struct Case { int type; std::vector<quint32> sequence; };
    const Case cases[] = {
        {5, {red, silver, red, silver}},
        {6, {green, silver, green, silver}},
        {7, {blue, silver, blue, silver}},
        {4, {red, red, red}},
        {0, {green, green}},
        {8, {33023, 33023}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TColorStateIndicator lamp;
        lamp.SetColorType(c.type);
        for (quint32 expected : c.sequence) {
            EXPECT_EQ(lamp.IndicColor(), expected);
            lamp.Blink();
        }
    }
    // A type without a colour keeps the colour and stops the blinking.
    TColorStateIndicator lamp;
    lamp.SetColorType(5);
    lamp.SetColorType(42);
    lamp.Blink();
    EXPECT_EQ(lamp.IndicColor(), red);
}

TEST(ColorStateIndicator, DiameterOutOfRangeIsReported)
{
    Responder responder;
    responder.answer(QStringLiteral("Диаметр должен быть 1..500"), lovir::No);
    TColorStateIndicator lamp;
    lamp.SetDiameter(600);
    EXPECT_EQ(lamp.width(), 600);
    EXPECT_EQ(responder.pendingAnswers(), 0);
    lamp.SetDiameter(15);
    lamp.Shape = 1;
    lamp.SetColorType(3);
    const QImage pic = lamp.Render();
    EXPECT_EQ(pic.pixelColor(7, 7), ColorFromRef(16711935));
}

} // namespace
