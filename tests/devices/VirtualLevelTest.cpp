#include "DevicesTestUtil.h"

#include "devices/VirtualLevel/ChannelControlFrame.h"
#include "devices/VirtualLevel/VirtualLevelSetupForm.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "platform/sys/Clock.h"
#include "tests/support/TestSupport.h"
#include "ui_ChannelControlFrame.h"
#include "ui_VirtualLevelSetupFrame.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

std::shared_ptr<TVirtualLevelFrame> NewGauge(const QString& options = QString())
{
    auto g = std::make_shared<TVirtualLevelFrame>(nullptr);
    g->SetDeviceName(QStringLiteral("Уровнемер"));
    EXPECT_EQ(g->SetOptions(options), 0);
    return g;
}

// Three channels 0, 1, 2 with different tanks.
std::shared_ptr<TVirtualLevelFrame> ThreeChannels()
{
    auto g = NewGauge();
    auto* s = qobject_cast<TVirtualLevelSetupForm*>(g->Setup());
    s->AddRow();
    s->AddRow();
    g->SetTable({{"0", "3000", "100", "5"}, {"1", "4000", "150", "7,5"}, {"2", "2500", "120", "2"}});
    EXPECT_TRUE(g->ApplyTable());
    return g;
}

} // namespace

TEST(VirtualLevel, NewGaugeHasOneChannelWithEverythingAbsent)
{
    auto g = NewGauge();
    EXPECT_EQ(g->ChannelCount(), 1);
    auto ch = g->Channel(0);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->GetName(), 0);
    EXPECT_EQ(ch->GetLevel(), -1);
    EXPECT_EQ(ch->GetVolume(), -1);
    EXPECT_EQ(ch->GetMass(), -1);
    EXPECT_EQ(ch->GetDensity(), -1);
    EXPECT_EQ(ch->GetTemperature(), -100);
    EXPECT_EQ(ch->GetPointTemperature(3), -100);
    EXPECT_EQ(ch->GetExtTemperature(), -100);
    EXPECT_EQ(ch->GetWaterLevel(), -1);
    EXPECT_EQ(ch->GetStatus(), 3);
    EXPECT_EQ(ch->GetPointCount(), 1);
    EXPECT_FALSE(ch->Locked());
    EXPECT_EQ(ch->Lock(), 0);
    EXPECT_TRUE(ch->Locked());
    EXPECT_EQ(g->Channel(1), nullptr);
    EXPECT_EQ(g->Channel(-1), nullptr);
    // A zero volume reads as absent.
    std::static_pointer_cast<TLevelGageChannel>(ch)->Volume = 0;
    EXPECT_EQ(ch->GetVolume(), -1);
}

TEST(VirtualLevel, OptionsRoundTripAndAreHexCoded)
{
    auto g = ThreeChannels();
    auto c1 = g->Channels().at(1);
    c1->Level = 1234;
    c1->Volume = 9255.5;
    c1->Mass = 7000.25;
    c1->Density = 756.3;
    c1->Temperature = -12;
    c1->ExtTemperature = 31;
    c1->WaterLevel = 40;
    const QString text = g->Options();
    EXPECT_TRUE(text.startsWith(QStringLiteral("ChannelCount=33\rCol01=30\rCol02=31\rCol03=32\rCol11=")));
    EXPECT_TRUE(text.contains(QStringLiteral("Col32=372E35\r")));   // "7.5": numbers are stored with a point
    EXPECT_TRUE(text.contains(QStringLiteral("Channel1FDensity=3735362E33\r")));

    auto copy = NewGauge(text);
    ASSERT_EQ(copy->ChannelCount(), 3);
    EXPECT_EQ(copy->Options(), text);
    auto r1 = copy->Channel(1);
    EXPECT_EQ(r1->GetName(), 1);
    EXPECT_EQ(r1->GetLevel(), 1234);
    EXPECT_DOUBLE_EQ(r1->GetVolume(), 9255.5);
    EXPECT_DOUBLE_EQ(r1->GetMass(), 7000.25);
    EXPECT_DOUBLE_EQ(r1->GetDensity(), 756.3);
    EXPECT_EQ(r1->GetTemperature(), -12);
    EXPECT_EQ(r1->GetExtTemperature(), 31);
    EXPECT_EQ(r1->GetWaterLevel(), 40);
    EXPECT_DOUBLE_EQ(copy->Channels().at(1)->LitresPerMm, 7.5);
    EXPECT_EQ(copy->Table().at(1).at(3), QStringLiteral("7,5"));   // shown with the regional separator
    EXPECT_EQ(copy->Channels().at(2)->Height, 2500);
}

TEST(VirtualLevel, BadOptionsLeaveTheGaugeAsItWas)
{
    auto g = ThreeChannels();
    g->Channels().at(0)->Level = 500;
    const QString before = g->Options();
    QString noNumber = before;
    noNumber.replace(QStringLiteral("Channel2FLevel=2D31"), QStringLiteral("Channel2FLevel=4142"));   // "AB"
    QString missing = before;
    missing.remove(QStringLiteral("Col22=313530\r"));
    QString commaDensity = before;
    commaDensity.replace(QStringLiteral("Channel0FDensity=2D31"), QStringLiteral("Channel0FDensity=3834302C35"));   // "840,5"
    Responder r;
    r.answer(QString(), lovir::No).answer(QString(), lovir::No);
    EXPECT_EQ(g->SetOptions(noNumber), -1);
    EXPECT_EQ(g->SetOptions(missing), -1);
    EXPECT_EQ(g->Options(), before);
    EXPECT_EQ(g->Channel(0)->GetLevel(), 500);
    EXPECT_TRUE(r.lastText().contains(QStringLiteral("TVirtualLevelFrame.SetOptions")));
    EXPECT_EQ(g->SetOptions(commaDensity), 0);
    EXPECT_DOUBLE_EQ(g->Channel(0)->GetDensity(), 840.5);
}

TEST(VirtualLevel, MassIsAbsentWithoutDensity)
{
    auto g = ThreeChannels();
    QString text = g->Options();
    text.replace(QStringLiteral("Channel0FMass=2D31"), QStringLiteral("Channel0FMass=353030"));   // a mass, but no density
    EXPECT_EQ(g->SetOptions(text), 0);
    EXPECT_EQ(g->Channel(0)->GetMass(), -1);
}

TEST(VirtualLevel, TableRowsAreAddedAndDeleted)
{
    auto g = NewGauge();
    auto* s = qobject_cast<TVirtualLevelSetupForm*>(g->Setup());
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->ui->sbDelete->isEnabled());
    EXPECT_EQ(s->ui->sgParam->horizontalHeaderItem(3)->text(), QStringLiteral("Объем на 1 мм (л/мм)"));
    s->ui->sbAdd->click();
    s->ui->sbAdd->click();
    EXPECT_TRUE(s->ui->sbDelete->isEnabled());
    EXPECT_EQ(g->ChannelCount(), 3);
    s->ui->sgParam->item(2, 1)->setText(QStringLiteral("7000"));
    s->ui->sgParam->item(2, 2)->setText(QStringLiteral("300"));
    s->ui->sgParam->item(2, 3)->setText(QStringLiteral("12,5"));
    s->ui->sgParam->setCurrentCell(1, 0);
    s->ui->sbDelete->click();
    const QList<QStringList> expected = {{"0", "5000", "200", "10"}, {"1", "7000", "300", "12,5"}};
    EXPECT_EQ(g->Table(), expected);
    EXPECT_EQ(g->ChannelCount(), 2);
    s->ui->sgParam->setCurrentCell(1, 0);
    s->ui->sbDelete->click();
    EXPECT_FALSE(s->ui->sbDelete->isEnabled());

    // Taking the frame away applies the table; a bad cell is shown and selected.
    QWidget host;
    s->setParent(&host);
    s->ui->sbAdd->click();
    s->setParent(nullptr);
    EXPECT_EQ(g->Channels().size(), 2);
    EXPECT_EQ(g->Channel(1)->GetName(), 1);
    s->ui->sgParam->item(1, 2)->setText(QStringLiteral("x"));
    Responder r;
    r.answer(QStringLiteral("Не верное значение."), lovir::Ok);
    s->setParent(&host);
    s->setParent(nullptr);
    EXPECT_EQ(r.pendingAnswers(), 0);
    EXPECT_EQ(s->ui->sgParam->currentRow(), 1);
    EXPECT_EQ(s->ui->sgParam->currentColumn(), 2);
}

TEST(VirtualLevel, TypedPointBecomesAComma)
{
    auto g = NewGauge();
    auto* s = qobject_cast<TVirtualLevelSetupForm*>(g->Setup());
    s->show();
    s->ui->sgParam->setCurrentCell(0, 3);
    s->ui->sgParam->editItem(s->ui->sgParam->item(0, 3));
    auto* editor = s->ui->sgParam->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("12.5x"));
    EXPECT_EQ(editor->text(), QStringLiteral("12,5"));
    s->ui->sgParam->setCurrentCell(0, 1);   // commits the editor
    EXPECT_EQ(g->Table().at(0).at(3), QStringLiteral("12,5"));
    s->hide();
}

TEST(VirtualLevel, ControlPanelValuesReachTheCallback)
{
    auto g = ThreeChannels();
    int notified = 0;
    std::shared_ptr<IDevice> who;
    g->SetCallBack([&](std::shared_ptr<IDevice> d) {
        ++notified;
        who = d;
    });
    auto group = std::dynamic_pointer_cast<IControlPanelGroup>(std::static_pointer_cast<IDevice>(g));
    auto panel = std::dynamic_pointer_cast<IControlPanel>(std::static_pointer_cast<IDevice>(g));
    ASSERT_TRUE(group && panel);
    EXPECT_TRUE(group->Init());
    EXPECT_EQ(panel->GetCaption(), QStringLiteral("Уровнемер"));
    QWidget host;
    panel->SetParent(&host);
    TChannelControlFrame* f = g->ControlFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->parentWidget(), &host);
    ASSERT_EQ(f->ui->tcChannels->count(), 3);
    EXPECT_EQ(f->ui->tcChannels->tabText(1), QStringLiteral("Канал 1"));
    f->ui->tcChannels->setCurrentIndex(1);
    EXPECT_FALSE(f->ui->LevelEnabledChc->isChecked());
    f->ui->LevelEnabledChc->setChecked(true);
    f->ui->DensityEnabledChc->setChecked(true);
    f->ui->seDensity->setValue(800);
    f->ui->seLevel->setValue(2000);
    EXPECT_EQ(f->ui->tbLevel->value(), 2000);
    f->ui->tbWaterLevel->setValue(30);
    f->ui->WaterEnabledChc->setChecked(true);
    f->ui->TemperEnabledChc->setChecked(true);
    f->ui->seTemperature->setValue(15);
    auto ch = g->Channel(1);
    EXPECT_EQ(ch->GetLevel(), 2000);
    EXPECT_DOUBLE_EQ(ch->GetVolume(), 15000);        // 2000 mm x 7,5 l/mm
    EXPECT_DOUBLE_EQ(ch->GetMass(), 12000);          // 15000 l x 800 / 1000
    EXPECT_EQ(ch->GetWaterLevel(), 30);
    EXPECT_EQ(ch->GetTemperature(), 15);
    EXPECT_EQ(f->ui->lVolume->text(), QStringLiteral("15000,00"));
    EXPECT_EQ(g->Channel(0)->GetLevel(), -1);

    // The change is told half a second later, while the gauge runs; then every 3 seconds.
    EXPECT_TRUE(g->Locked());
    EXPECT_EQ(g->ChangeTimer()->interval(), 500);
    FireTimer(g->ChangeTimer());
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(g->Unlock(), 0);
    FireTimer(g->ChangeTimer());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(who, std::static_pointer_cast<IDevice>(g));
    EXPECT_EQ(g->ChangeTimer()->interval(), 3000);
    f->ui->seLevel->setValue(2100);
    EXPECT_EQ(g->ChangeTimer()->interval(), 500);
    EXPECT_EQ(g->Lock(), 0);
    FireTimer(g->ChangeTimer());
    EXPECT_EQ(notified, 1);

    // Clearing the level box makes level, volume and mass absent at once.
    f->ui->LevelEnabledChc->setChecked(false);
    EXPECT_FALSE(f->ui->VolumeEnabledChc->isChecked());
    EXPECT_EQ(ch->GetLevel(), -1);
    EXPECT_EQ(ch->GetVolume(), -1);
    EXPECT_EQ(ch->GetMass(), -1);
    // Without density there is no mass, but the volume stays.
    f->ui->LevelEnabledChc->setChecked(true);
    f->ui->DensityEnabledChc->setChecked(false);
    EXPECT_GT(ch->GetVolume(), 0);
    EXPECT_EQ(ch->GetMass(), -1);

    // Values survive in the options of the gauge.
    auto copy = NewGauge(g->Options());
    EXPECT_EQ(copy->Channel(1)->GetLevel(), 2100);
    panel->SetParent(nullptr);
    EXPECT_EQ(f->parentWidget(), nullptr);
}

TEST(VirtualLevel, NotificationsFlowWithoutThePanel)
{
    auto g = NewGauge();
    int notified = 0;
    g->SetCallBack([&](std::shared_ptr<IDevice>) { ++notified; });
    EXPECT_EQ(g->ControlFrame(), nullptr);
    g->Unlock();
    EXPECT_TRUE(FireTimer(g->ChangeTimer()));
    EXPECT_TRUE(FireTimer(g->ChangeTimer()));
    EXPECT_EQ(notified, 2);
}

TEST(VirtualLevel, TwoGaugesKeepTheirOwnChannels)
{
    auto a = ThreeChannels();
    auto b = NewGauge();
    EXPECT_EQ(a->ChannelCount(), 3);
    EXPECT_EQ(b->ChannelCount(), 1);
}
