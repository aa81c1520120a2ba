// The strip and the tanks window with twelve tanks driven by the level-gauge emulator.
// Pictures are written to $LOVIRAZS_SCREENSHOT_DIR when it is set (run under Xvfb for the
// real window system).
#include "TanksFixture.h"

#include "devices/DriverManagerUnit.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "forecourt/GaugeTank.h"
#include "forecourt/Tank.h"
#include "forecourt/TanksFrm.h"
#include "platform/sys/Clock.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

class TanksScreens : public TanksDbTest {
protected:
    void TearDown() override
    {
        if (DriverManager) ReleaseDriverManager();
        TanksDbTest::TearDown();
    }
};

void Save(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name);
}

// Pixels of the colour in the image.
int Count(const QImage& image, const QColor& color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) ++n;
    return n;
}

TEST_F(TanksScreens, TwelveTanksDrivenByTheEmulator)
{
    const QString gaugeID = QStringLiteral("{0B7E5C1A-3D2F-4A6B-8C9D-E0F1A2B3C4D5}");
    CreateDriverManager();
    auto gauge = std::dynamic_pointer_cast<TVirtualLevelFrame>(DriverManager->CreateNewInstance(
        QStringLiteral("{82CA6EC6-D522-4BCE-B1A1-7FCD640C64D0}"), QStringLiteral("Уровнемер"), gaugeID, QString()));
    ASSERT_TRUE(gauge);
    QList<QStringList> table;
    for (int i = 0; i < 12; ++i)
        table << QStringList{QString::number(i), QStringLiteral("2800"), QStringLiteral("200"), QStringLiteral("10")};
    gauge->SetTable(table);
    ASSERT_TRUE(gauge->ApplyTable());

    const int colors[3] = {4227072, 16744448, 33023};
    const char* names[3] = {"АИ-92", "АИ-95", "ДТ"};
    for (int f = 0; f < 3; ++f) AddFuel(f + 1, QString::fromUtf8(names[f]), colors[f]);
    for (int i = 1; i <= 12; ++i) {
        TankRow r;
        r.TankID = r.Num = r.Address = i;
        r.FuelID = (i - 1) % 3 + 1;
        r.MaxVolume = 28000;
        r.MaxHeight = 2800;
        r.DeadRest = 150;
        r.DeadRestLiter = 1500;
        r.WaterAlarm = 60;
        r.CalculVolume = 1000 * i + 2000;
        r.LevelGauge = gaugeID;
        r.GaugeAddress = i - 1;
        AddTank(r);
    }
    // Levels from nearly empty to overflowing, one with much water, one without a measurement.
    for (int i = 0; i < 12; ++i) {
        auto ch = gauge->Channels()[i];
        if (i == 7) continue;
        ch->Level = 100 + i * 235;
        ch->Volume = ch->Level * 10.0;
        ch->Density = 740 + i * 5;
        ch->Temperature = 10 + i;
        ch->Mass = ch->Volume * ch->Density / 1000;
        ch->WaterLevel = i == 4 ? 80 : 10;
    }

    QWidget host;
    host.resize(1024, 92);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    TTanksForm form;
    form.SetMonitorWidth(1024);
    form.StripPanel()->setParent(&host);
    layout->addWidget(form.StripPanel());
    form.StripPanel()->show();
    host.show();
    gauge->ChannelChanged();
    ASSERT_TRUE(lovir::FireTimer(gauge->ChangeTimer()));
    QApplication::processEvents();

    EXPECT_EQ(form.Tanks()[11]->State(), tsOverflow);
    EXPECT_EQ(form.Tanks()[4]->State(), tsMuchWater);
    EXPECT_EQ(form.Tanks()[0]->State(), tsLowFuel);
    EXPECT_EQ(form.Tanks()[7]->State(), tsNoData);   // the channel measures nothing
    EXPECT_EQ(form.Tanks()[2]->State(), tsNormal);

    const QImage strip = host.grab().toImage();
    Save(strip, QStringLiteral("tank-strip.png"));
    EXPECT_GT(Count(strip, ColorFromRef(4227072)), 200);   // the first tank's fuel
    form.ScrollTanksNextClick();
    QApplication::processEvents();
    Save(host.grab().toImage(), QStringLiteral("tank-strip-page2.png"));

    form.resize(1024, 560);
    form.setWindowState(Qt::WindowNoState);
    form.show();
    QApplication::processEvents();
    const QImage window = form.grab().toImage();
    Save(window, QStringLiteral("tanks-window.png"));
    EXPECT_GT(Count(window, ColorFromRef(16744448)), 500);   // the second fuel
    form.StripPanel()->setParent(&form);
}

} // namespace
