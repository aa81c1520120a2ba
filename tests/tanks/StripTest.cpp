// The tank strip: the tank list, the binding to the level-gauge emulator, the dispensers'
// dose question, the shift-end readings, the strip's pages and the window's grid.
#include "TanksFixture.h"

#include "core/GlobalUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "forecourt/ColorStateIndicator.h"
#include "forecourt/Tank.h"
#include "forecourt/TanksFrm.h"
#include "platform/sys/Clock.h"

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QLabel>
#include <QToolButton>

using lovir::Currency;

namespace {

Currency StripL(double v) { return Currency::fromDouble(v); }

// The identifier holds letters as well as digits, so its lower-case form is a different string.
// The third tank of the gauge test depends on that.
const QString GaugeID = QStringLiteral("{5D4A39C7-1B2E-4F60-9A8B-7C6D5E4F3A21}");
const QString LevelDriver = QStringLiteral("{82CA6EC6-D522-4BCE-B1A1-7FCD640C64D0}");

class StripTest : public TanksDbTest {
protected:
    // A test that never calls MakeGauge may have no driver manager, hence the check. A manager
    // that exists is released before the base fixture takes its own part down.
    void TearDown() override
    {
        if (DriverManager) ReleaseDriverManager();
        TanksDbTest::TearDown();
    }

    // A level gauge emulator with the given number of channels.
    std::shared_ptr<TVirtualLevelFrame> MakeGauge(int Channels)
    {
        // A second call in one test reuses the manager, so its gauges live side by side in it.
        if (!DriverManager) CreateDriverManager();
        auto dev = DriverManager->CreateNewInstance(LevelDriver, QStringLiteral("Уровнемер 1"), GaugeID, QString());
        auto gauge = std::dynamic_pointer_cast<TVirtualLevelFrame>(dev);
        EXPECT_TRUE(gauge);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // and null goes back. The caller has to assert on the pointer before using it.
        if (!gauge) return nullptr;
        QList<QStringList> table;
        // One row of text cells for each channel, the first cell being its number counted from 0.
        // GaugeAddress in the tank rows picks a channel by the same count.
        for (int i = 0; i < Channels; ++i)
            table << QStringList{QString::number(i), QStringLiteral("3000"), QStringLiteral("200"), QStringLiteral("10")};
        EXPECT_TRUE(gauge->ApplyTable(table));
        return gauge;
    }

    // One flag for each tank in the order of Tanks(), the same form as Shown() gives, so the two
    // can be compared whole.
    std::vector<bool> Visible(TTanksForm& f)
    {
        std::vector<bool> v;
        for (const auto& t : f.Tanks()) v.push_back(t->MiniTankVisible());
        return v;
    }
};

// The expected flags when tanks from..to are on the page, both counted from 1 and both included:
// Shown(12, 6, 10) sets indexes 5 to 9. The bounds are not checked, so from must be at least 1 and
// to at most count.
std::vector<bool> Shown(int count, int from, int to)
{
    std::vector<bool> v(count, false);
    for (int i = from; i <= to; ++i) v[i - 1] = true;
    return v;
}

TEST_F(StripTest, TwoTanksOnOneGaugeAreUpdatedByOneCallback)
{
    auto gauge = MakeGauge(2);
    ASSERT_TRUE(gauge);
    AddFuel(1, QStringLiteral("АИ-92"));
    TankRow a;
    a.LevelGauge = GaugeID;
    a.GaugeAddress = 0;
    AddTank(a);
    TankRow b = a;
    b.TankID = 2;
    b.Num = 2;
    b.Address = 2;
    b.GaugeAddress = 1;
    AddTank(b);
    // Copied from the first tank, so it names channel 0 as well. Only the spelling of the gauge
    // identifier keeps it unbound.
    TankRow c = a;
    c.TankID = 3;
    c.Num = 3;
    c.Address = 3;
    c.LevelGauge = GaugeID.toLower();   // another spelling names no gauge
    AddTank(c);

    TTanksForm form;
    ASSERT_EQ(form.Tanks().size(), 3u);
    // Two tanks name this gauge, yet the strip lists it once.
    ASSERT_EQ(form.Gauges().size(), 1);
    // The two pointers have different static types, and pointers to different bases of one object
    // may differ in value. Both are brought to IDevice before they are compared.
    EXPECT_EQ(dynamic_cast<IDevice*>(form.Gauges().front().get()), dynamic_cast<IDevice*>(gauge.get()));
    EXPECT_TRUE(form.Tanks()[0]->LevelGage);
    EXPECT_TRUE(form.Tanks()[1]->LevelGage);
    EXPECT_FALSE(form.Tanks()[2]->LevelGage);
    EXPECT_TRUE(gauge->Channels()[0]->Locked());
    EXPECT_TRUE(gauge->Channels()[1]->Locked());
    EXPECT_FALSE(gauge->Locked());   // started

    gauge->Channels()[0]->Level = 1000;
    gauge->Channels()[0]->Volume = 4000;
    gauge->Channels()[1]->Level = 800;
    gauge->Channels()[1]->Volume = 3000;
    gauge->Channels()[1]->Temperature = 12;
    // Both channels are filled first and announced by a single call. The values reach the tanks
    // when the change timer fires, which the test does by hand instead of waiting.
    gauge->ChannelChanged();
    ASSERT_TRUE(lovir::FireTimer(gauge->ChangeTimer()));

    EXPECT_EQ(form.Tanks()[0]->Level(), 1000);
    EXPECT_EQ(form.Tanks()[0]->CurVolume(), StripL(4000));
    EXPECT_EQ(form.Tanks()[1]->Level(), 800);
    EXPECT_EQ(form.Tanks()[1]->CurVolume(), StripL(3000));
    EXPECT_EQ(form.Tanks()[1]->Temperature(), 12);
    EXPECT_EQ(form.Tanks()[1]->State(), tsNormal);
    // The unbound tank shows its book volume.
    EXPECT_EQ(form.Tanks()[2]->Level(), -1);
    // The row sets no CalculVolume, so 5000 is the default of TankRow. The level of -1 stands for
    // "not measured".
    EXPECT_EQ(form.Tanks()[2]->CurVolume(), StripL(5000));
    EXPECT_FALSE(form.Tanks()[2]->VolumeMeasured());

    // Stopping the strip stops the gauge.
    form.TerminateLevelGageDRV();
    EXPECT_TRUE(gauge->Locked());
}

TEST_F(StripTest, QueryDoseAndTheTankList)
{
    AddFuel(1, QStringLiteral("ДТ"));
    TankRow r;
    r.CalculVolume = 1200;
    r.DeadRestLiter = 500;
    r.Address = 7;
    AddTank(r);
    TankRow deleted = r;
    deleted.TankID = 2;
    deleted.Num = 2;
    deleted.Address = 8;
    AddTank(deleted);
    // Marked after the insert but before the strip is made, so the form finds the mark already
    // there when it loads its list.
    Exec(QStringLiteral(R"(UPDATE "dcTanks" SET "Deleted" = 1 WHERE "TankID" = 2)"));

    TTanksForm form;
    ASSERT_EQ(form.Tanks().size(), 1u);
    TTank* t = form.FirstTank();
    EXPECT_EQ(t->GetFuelName(), QStringLiteral("ДТ"));
    EXPECT_EQ(t->GetPrice(), StripL(50.5));
    EXPECT_EQ(t->GetFuelExtCode(), QStringLiteral("1"));
    EXPECT_EQ(t->GetTankExtCode(), QStringLiteral("T1"));
    EXPECT_EQ(t->GetFuelColor(), 65535u);
    EXPECT_EQ(t->Values().DeadResidue->text(), QStringLiteral("100 мм"));
    EXPECT_EQ(form.GetFirstTank().get(), static_cast<ITank*>(t));
    EXPECT_FALSE(form.GetFirstTank()->GetNext());

    // The first argument is the tank's Address, not its TankID. The book volume of 1200 less the
    // dead residue of 500 leaves 700 litres: exactly 700 is granted, 701 refused. Address 8
    // belongs to the deleted tank, so even one litre is refused there.
    EXPECT_TRUE(form.QueryDose(7, StripL(700)));
    EXPECT_FALSE(form.QueryDose(7, StripL(701)));
    EXPECT_FALSE(form.QueryDose(8, StripL(1)));
    // At the dead residue by level nothing is given.
    t->SetLevel(90);
    // A level of 90 is under the dead residue of 100 mm, so one litre is refused although the book
    // volume would leave 700.
    EXPECT_FALSE(form.QueryDose(7, StripL(1)));
    // Before the first measurement the content is unknown, not negative: nothing is refused for it.
    t->Reset();
    EXPECT_TRUE(form.QueryDose(7, StripL(700)));
    // A refusal is only a false result; no message is shown for it.
    EXPECT_TRUE(responder->shown().isEmpty());
}

// Only the first of two tanks gets a measurement. The second must still have its row with the
// accounting type, but with nulls in place of readings.
TEST_F(StripTest, ShiftEndReadingsWriteNullsForWhatWasNotMeasured)
{
    AddFuel(1, QStringLiteral("АИ-95"));
    AddTanks(2);
    OpenShift(1);
    // Has to name the shift just opened, since the rows are looked up below by SessionID 1.
    CurrentSessionID = 1;
    CommonDM->SetProgConfig(QStringLiteral("DominantAccountingType"), 2, true);

    TTanksForm form;
    TStatusChannel channel;
    channel.Level = 1500;
    channel.Volume = 7000.5;
    channel.Density = 750;
    channel.Temperature = 14;
    channel.Water = 8;
    channel.Mass = 5250.38;
    form.Tanks()[0]->LevelGageUpdate(channel.Ref());
    form.UpdateParam();

    // A transaction of its own, so it sees only what UpdateParam has committed.
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT * FROM "flSesTanks" WHERE "SessionID" = 1 ORDER BY "TankID")"));
    q.execute();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("Height").toInt(), 1500);
    EXPECT_DOUBLE_EQ(q.value("FactFuelVolume").toDouble(), 7000.5);
    EXPECT_DOUBLE_EQ(q.value("Density").toDouble(), 750);
    EXPECT_DOUBLE_EQ(q.value("Temperature").toDouble(), 14);
    EXPECT_EQ(q.value("Water").toInt(), 8);
    EXPECT_DOUBLE_EQ(q.value("Mass").toDouble(), 5250.38);
    EXPECT_EQ(q.value("DominantAccountingType").toInt(), 2);
    ASSERT_TRUE(q.next());
    // Asked by isNull, because toInt() turns a null into 0, which would look like a measured zero.
    EXPECT_TRUE(q.isNull("Height"));
    EXPECT_TRUE(q.isNull("FactFuelVolume"));
    EXPECT_TRUE(q.isNull("Density"));
    EXPECT_TRUE(q.isNull("Temperature"));
    EXPECT_TRUE(q.isNull("Water"));
    EXPECT_TRUE(q.isNull("Mass"));
    EXPECT_EQ(q.value("DominantAccountingType").toInt(), 2);
    q.close();
    tr.commit();
    EXPECT_TRUE(responder->shown().isEmpty());
}

TEST_F(StripTest, OneFailingTankDoesNotCostTheOthersTheirReadings)
{
    AddFuel(1, QStringLiteral("АИ-95"));
    AddTanks(3);
    OpenShift(1);
    CurrentSessionID = 1;
    // The second tank's row cannot be written.
    Exec(QStringLiteral(R"(CREATE TRIGGER "TestFailTank2" FOR "flSesTanks" ACTIVE BEFORE UPDATE POSITION 0 AS
                           BEGIN IF (NEW."TankID" = 2) THEN NEW."Height" = 1 / 0; END)"));

    TTanksForm form;
    TStatusChannel channel;
    channel.Level = 1200;
    for (const auto& t : form.Tanks()) t->LevelGageUpdate(channel.Ref());
    // The expected message is queued before the call that raises it. No pending answer afterwards
    // proves that the failure was reported.
    responder->answer(QStringLiteral("TTanksForm.UpdateParam"), lovir::No);
    form.UpdateParam();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // Three tanks were measured and the trigger stops one, which leaves two rows. Tank 3 is asked
    // for by itself below because it comes after the failing one.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flSesTanks" WHERE "Height" = 1200)")).toInt(), 2);
    EXPECT_TRUE(Scalar(QStringLiteral(R"(SELECT "Height" FROM "flSesTanks" WHERE "TankID" = 3)")).isValid());
}

TEST_F(StripTest, ABlockedTankIsFoundWhateverItShows)
{
    AddFuel(1, QStringLiteral("АИ-92"));
    TankRow r;
    AddTank(r);
    TTanksForm form;
    TTank* t = form.FirstTank();
    EXPECT_FALSE(form.ScanLockedTank());
    t->SetBlocked(true);
    EXPECT_TRUE(form.ScanLockedTank());
    // An overflow shown over a running receipt measurement does not hide it.
    t->SetCurVolume(StripL(9800));
    // The state now names the overflow and no longer tells of the block, so a scan that went by
    // State() alone would miss this tank.
    EXPECT_EQ(t->State(), tsOverflow);
    EXPECT_TRUE(form.ScanLockedTank());
    t->SetBlocked(false);
    EXPECT_FALSE(form.ScanLockedTank());
}

// A mini-tank takes 194 pixels: five need 970 of the 1024, a sixth would need 1164. Twelve tanks
// therefore make pages of 5, 5 and 2.
TEST_F(StripTest, TwelveTanksPageThroughTheStripFiveAtATime)
{
    AddFuel(1, QStringLiteral("АИ-92"));
    AddTanks(12);
    TTanksForm form;
    // The width is set by hand so that the page size does not depend on the display the test runs
    // on. Each change of width is followed by a new placing.
    form.SetMonitorWidth(1024);
    form.StripPanel()->resize(1024, 92);
    form.PlaceMiniTank();
    ASSERT_EQ(form.Tanks().size(), 12u);
    EXPECT_EQ(Visible(form), Shown(12, 1, 5));
    // Both buttons share one x, 971, just past the fifth mini-tank.
    EXPECT_EQ(form.NextButton()->x(), 5 * 194 + 1);
    EXPECT_EQ(form.PriorButton()->x(), 5 * 194 + 1);
    EXPECT_TRUE(form.NextButton()->isEnabled());
    EXPECT_FALSE(form.PriorButton()->isEnabled());
    // The visible mini-tanks stand side by side from the left.
    EXPECT_EQ(form.Tanks()[4]->MiniTank()->x(), 4 * 194);
    EXPECT_EQ(form.Tanks()[4]->MiniTank()->y(), 2);

    form.ScrollTanksNextClick();
    EXPECT_EQ(Visible(form), Shown(12, 6, 10));
    // Positions count from the start of the page: the sixth tank stands where the first one stood.
    EXPECT_EQ(form.Tanks()[5]->MiniTank()->x(), 0);
    EXPECT_TRUE(form.PriorButton()->isEnabled());
    form.ScrollTanksNextClick();
    EXPECT_EQ(Visible(form), Shown(12, 11, 12));
    EXPECT_FALSE(form.NextButton()->isEnabled());
    form.ScrollTanksNextClick();   // disabled: nothing moves
    EXPECT_EQ(Visible(form), Shown(12, 11, 12));
    form.ScrollTanksPriorClick();
    EXPECT_EQ(Visible(form), Shown(12, 6, 10));
    EXPECT_TRUE(form.NextButton()->isEnabled());
    form.ScrollTanksPriorClick();
    EXPECT_EQ(Visible(form), Shown(12, 1, 5));
    EXPECT_FALSE(form.PriorButton()->isEnabled());

    // Wide enough for all: no buttons.
    form.SetMonitorWidth(12 * 194 + 21);
    form.PlaceMiniTank();
    // Twelve mini-tanks take 2328 of the 2349 pixels.
    EXPECT_EQ(Visible(form), Shown(12, 1, 12));
    // isHidden() tells whether the button itself was hidden. isVisible() would be false here in
    // any case, as the window is never shown.
    EXPECT_TRUE(form.NextButton()->isHidden());
    EXPECT_FALSE(form.NextButton()->isEnabled());

    // The window lays the full panels out four to a row on that monitor.
    form.SetMonitorWidth(1024);
    form.PlaceTanks();
    EXPECT_EQ(form.Tanks()[0]->pos(), QPoint(4, 1));
    // Index 5 is column 1 of row 1 with four to a row, so the panel stands at (255, 163). Index 11
    // is column 3 of row 2, at (757, 325).
    EXPECT_EQ(form.Tanks()[5]->pos(), QPoint(1 * 251 + 4, 1 * 162 + 1));
    EXPECT_EQ(form.Tanks()[11]->pos(), QPoint(3 * 251 + 4, 2 * 162 + 1));
}

TEST_F(StripTest, WindowKeysScrollAndEscapeHides)
{
    AddFuel(1, QStringLiteral("АИ-92"));
    AddTanks(12);
    TTanksForm form;
    EXPECT_EQ(form.objectName(), QStringLiteral("TanksForm"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Состояние емкостей"));
    form.SetMonitorWidth(600);   // two panels to a row: six rows
    // A maximized window would not keep the small size that the scrolling needs.
    form.setWindowState(Qt::WindowNoState);
    form.resize(600, 300);
    form.show();
    auto* bar = form.findChild<QScrollArea*>(QStringLiteral("ScrollBox"))->verticalScrollBar();
    // With nothing to scroll, the bar would stay at 0 and both key checks below would pass without
    // proving anything.
    ASSERT_GT(bar->maximum(), 0);
    QTest::keyClick(&form, Qt::Key_Down);
    // One press moves ten single steps, or stops at the end of the bar when less is left.
    EXPECT_EQ(bar->value(), qMin(bar->maximum(), 10 * bar->singleStep()));
    QTest::keyClick(&form, Qt::Key_Up);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Tanks().size(), 12u);   // closing only hides the window
}

TEST_F(StripTest, TheTimerBlinksEveryAlarmLamp)
{
    AddFuel(1, QStringLiteral("АИ-92"));
    TankRow r;
    r.CalculVolume = 9900;   // overflow: red, blinking
    AddTank(r);
    TTanksForm form;
    TTank* t = form.FirstTank();
    ASSERT_EQ(t->State(), tsOverflow);
    EXPECT_EQ(form.Timer()->interval(), 500);
    std::vector<quint32> seen;
    for (int i = 0; i < 3; ++i) {
        // The colour is read before the timer fires, so the first one is the lamp's colour before
        // any tick. Each tick then swaps red and silver, and the lamp of the mini-tank has to stay
        // in step.
        seen.push_back(t->Lamp()->IndicColor());
        EXPECT_EQ(t->MiniLamp()->IndicColor(), t->Lamp()->IndicColor());
        ASSERT_TRUE(lovir::FireTimer(form.Timer()));
    }
    EXPECT_EQ(seen, (std::vector<quint32>{255, TColorStateIndicator::Silver, 255}));
}

} // namespace
