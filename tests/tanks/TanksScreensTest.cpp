// The strip and the tanks window driven by the level-gauge emulator: twelve tanks, and the demo
// station's tanks on the demo gauge. Pictures are written to $LOVIRAZS_SCREENSHOT_DIR when it is
// set; the last test runs the others on an Xvfb display with that set and checks the pictures.
#include "TanksFixture.h"

#include "devices/DriverManagerUnit.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "forecourt/GaugeTank.h"
#include "forecourt/Tank.h"
#include "forecourt/TanksFrm.h"
#include "platform/sys/Clock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolButton>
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

    // The demo station's fuels, tanks and calibration tables, as the demo database has them.
    void AddDemoTanks()
    {
        QFile script(lovir::test::SourceDir() + QStringLiteral("/database/demo/01-station.sql"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(script.readAll());
        text.remove(QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"), QRegularExpression::DotMatchesEverythingOption));
        const QRegularExpression tankTables(QStringLiteral(R"re("(dcFuels|dcTanks|dcCalibTables)")re"));
        int statements = 0;
        for (const QString& statement : text.split(QLatin1Char(';'))) {
            if (!statement.contains(tankTables)) continue;
            Exec(statement.trimmed());
            ++statements;
        }
        ASSERT_GT(statements, 0);
    }
};

void Save(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name);
}

// The strip at the top of a window 1024 px wide, as the main window takes it over.
void TakeOverStrip(QWidget& Host, TTanksForm& Form)
{
    Host.resize(1024, 92);
    auto* layout = new QVBoxLayout(&Host);
    layout->setContentsMargins(0, 0, 0, 0);
    Form.SetMonitorWidth(1024);
    Form.StripPanel()->setParent(&Host);
    layout->addWidget(Form.StripPanel());
    Form.StripPanel()->show();
    Host.show();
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
    ASSERT_TRUE(gauge->ApplyTable(table));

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
    TTanksForm form;
    TakeOverStrip(host, form);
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

TEST_F(TanksScreens, TheDemoStationOnTheDemoGauge)
{
    // The devices of the demo station as the program finds them beside itself.
    QFile demo(lovir::test::SourceDir() + QStringLiteral("/data/Instance.xml"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    dir->writeFile(QStringLiteral("Instance.xml"), demo.readAll());
    CreateDriverManager();
    ASSERT_EQ(DriverManager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    const QString gaugeID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A02}");
    auto gauge = std::dynamic_pointer_cast<TVirtualLevelFrame>(DriverManager->InstanceByID(gaugeID));
    ASSERT_TRUE(gauge);
    AddDemoTanks();

    QWidget host;
    TTanksForm form;
    TakeOverStrip(host, form);

    // Every demo tank stands on the one demo gauge, at the channel its row names.
    ASSERT_EQ(form.Tanks().size(), 3u);
    ASSERT_EQ(form.Gauges().size(), 1);
    EXPECT_EQ(form.Gauges().front()->InstanceID(), gaugeID);
    EXPECT_FALSE(gauge->Locked());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(form.Tanks()[i]->LevelGage);
        EXPECT_EQ(form.Tanks()[i]->GaugeAddress, i + 1);
        EXPECT_TRUE(gauge->Channels()[i + 1]->Locked());
    }
    EXPECT_FALSE(gauge->Channels()[0]->Locked());

    gauge->ChannelChanged();
    ASSERT_TRUE(lovir::FireTimer(gauge->ChangeTimer()));
    QApplication::processEvents();

    // The levels of the demo gauge turned into litres by the demo calibration tables.
    struct Case { int level; double volume; int density; int temperature; int water; double mass; };
    const Case cases[] = {
        {1685, 12501.25, 730, 12, 20, 9125.9125},   // 11 800 + 85 / 400 x 3 300
        {1350, 9612.5, 740, 12, 15, 7113.25},       // 8 300 + 150 / 400 x 3 500
        {1920, 17120, 830, 11, 25, 14209.6},        // 12 500 + 420 / 500 x 5 500
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TTank* t = form.Tanks()[i].get();
        EXPECT_EQ(t->Level(), cases[i].level);
        EXPECT_TRUE(t->VolumeMeasured());
        EXPECT_EQ(t->CurVolume(), lovir::Currency::fromDouble(cases[i].volume));
        EXPECT_EQ(t->Density(), cases[i].density);
        EXPECT_EQ(t->Temperature(), cases[i].temperature);
        EXPECT_EQ(t->Water(), cases[i].water);
        EXPECT_EQ(t->Mass(), lovir::Currency::fromDouble(cases[i].mass));
        EXPECT_EQ(t->State(), tsNormal);
        EXPECT_TRUE(t->MiniTankVisible());
    }
    EXPECT_TRUE(form.NextButton()->isHidden());

    const QImage strip = host.grab().toImage();
    Save(strip, QStringLiteral("tank-strip-demo.png"));
    EXPECT_GT(Count(strip, ColorFromRef(4227072)), 200);    // АИ-92
    EXPECT_GT(Count(strip, ColorFromRef(16744448)), 200);   // АИ-95
    form.StripPanel()->setParent(&form);
    EXPECT_TRUE(responder->shown().isEmpty());
}

// The tests above once more on a real X display (Xvfb), each picture written and looked at.
TEST(TanksScreensXvfb, PicturesOfTheStripAndTheWindow)
{
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("tanks-screens"));
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("TanksScreens.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    struct Picture { const char* name; quint32 fuel; int pixels; };
    const Picture pictures[] = {
        {"tank-strip.png", 4227072, 200},
        {"tank-strip-page2.png", 4227072, 200},
        {"tanks-window.png", 16744448, 500},
        {"tank-strip-demo.png", 33023, 200},
    };
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(p.name)));
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(Count(image.convertToFormat(QImage::Format_RGB32), ColorFromRef(p.fuel)), p.pixels);
    }
}

} // namespace
