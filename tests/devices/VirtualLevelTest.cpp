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
    EXPECT_TRUE(g->ApplyTable({{"0", "3000", "100", "5"}, {"1", "4000", "150", "7,5"}, {"2", "2500", "120", "2"}}));
    return g;
}

// Opens the editor of a cell (its text replaced by start) and types keys into it; '\b' is
// Backspace.
QLineEdit* TypeIntoCell(TVirtualLevelSetupForm* s, int row, int col, const QString& start, const QString& keys)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // the editors closed before
    s->ui->sgParam->item(row, col)->setText(start);
    s->ui->sgParam->setCurrentCell(row, col);
    s->ui->sgParam->editItem(s->ui->sgParam->item(row, col));
    auto* editor = s->ui->sgParam->viewport()->findChild<QLineEdit*>();
    if (!editor) return nullptr;
    editor->end(false);
    for (QChar k : keys) {
        if (k == QLatin1Char('\b'))
            QTest::keyClick(editor, Qt::Key_Backspace);
        else
            QTest::keyClicks(editor, QString(k));
    }
    return editor;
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

TEST(VirtualLevel, TableRowsAreAddedAndDeletedInTheFrame)
{
    auto g = NewGauge();
    auto* s = qobject_cast<TVirtualLevelSetupForm*>(g->Setup());
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->ui->sbDelete->isEnabled());
    EXPECT_EQ(s->ui->sgParam->horizontalHeaderItem(3)->text(), QStringLiteral("Объем на 1 мм (л/мм)"));
    s->ui->sbAdd->click();
    s->ui->sbAdd->click();
    EXPECT_TRUE(s->ui->sbDelete->isEnabled());
    EXPECT_EQ(s->ui->sgParam->currentRow(), 2);
    s->ui->sgParam->item(2, 1)->setText(QStringLiteral("7000"));
    s->ui->sgParam->item(2, 2)->setText(QStringLiteral("300"));
    s->ui->sgParam->item(2, 3)->setText(QStringLiteral("12,5"));
    // Deleting the middle row keeps the addresses and moves the third row's values up.
    s->ui->sgParam->setCurrentCell(1, 0);
    s->ui->sbDelete->click();
    const QList<QStringList> expected = {{"0", "5000", "200", "10"}, {"1", "7000", "300", "12,5"}};
    EXPECT_EQ(s->EditedTable(), expected);
    // Nothing reaches the gauge before the frame is left.
    EXPECT_EQ(g->ChannelCount(), 1);
    EXPECT_EQ(g->Table().size(), 1);
    EXPECT_TRUE(s->Apply(false));
    EXPECT_EQ(g->Table(), expected);
    EXPECT_EQ(g->ChannelCount(), 2);
    ASSERT_TRUE(g->Channel(1));
    EXPECT_EQ(g->Channel(1)->GetName(), 1);
    EXPECT_EQ(g->Channels().at(1)->Height, 7000);
    s->ui->sgParam->setCurrentCell(1, 0);
    s->ui->sbDelete->click();
    EXPECT_FALSE(s->ui->sbDelete->isEnabled());
    EXPECT_TRUE(s->Apply(false));
    EXPECT_EQ(g->ChannelCount(), 1);
    EXPECT_EQ(g->Channel(1), nullptr);
}

// A bad cell keeps the frame shown with the cell selected, and the gauge as it was: its table,
// its channels and the options it saves.
TEST(VirtualLevel, ABadCellNeverReachesTheGauge)
{
    auto g = ThreeChannels();
    g->Channels().at(1)->Level = 1500;
    auto* s = qobject_cast<TVirtualLevelSetupForm*>(g->Setup());
    const QString before = g->Options();
    const QList<QStringList> table = g->Table();
    struct Case { int row, col; const char* text; };
    for (const Case& c : {Case{1, 2, "x"}, Case{0, 1, ""}, Case{2, 0, "-"}, Case{1, 3, "1,2,3"}, Case{2, 3, "7.5.1"}}) {
        SCOPED_TRACE(c.text);
        s->Refresh();
        s->ui->sgParam->item(c.row, c.col)->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(g->Table(), table);
        Responder r;
        r.answer(QStringLiteral("Не верное значение."), lovir::Ok);
        EXPECT_FALSE(s->Apply(false));
        EXPECT_EQ(r.pendingAnswers(), 0);
        EXPECT_EQ(s->ui->sgParam->currentRow(), c.row);
        EXPECT_EQ(s->ui->sgParam->currentColumn(), c.col);
        EXPECT_EQ(g->Options(), before);
        EXPECT_EQ(g->Table(), table);
        EXPECT_EQ(g->Channel(1)->GetLevel(), 1500);
        // The cell stays as typed, for the operator to mend.
        EXPECT_EQ(s->ui->sgParam->item(c.row, c.col)->text(), QString::fromUtf8(c.text));
    }
    // When the page must go all the same (the settings window closes), the edits are dropped.
    Responder quiet;
    EXPECT_TRUE(s->Apply(true));
    EXPECT_TRUE(quiet.shown().isEmpty());
    EXPECT_EQ(s->EditedTable(), table);
    EXPECT_EQ(g->Options(), before);
    // Mended, the table is applied and the channels keep their values.
    s->ui->sgParam->item(1, 1)->setText(QStringLiteral("4200"));
    EXPECT_TRUE(s->Apply(false));
    EXPECT_EQ(g->Channels().at(1)->Height, 4200);
    EXPECT_EQ(g->Channel(1)->GetLevel(), 1500);
}

TEST(VirtualLevel, KeysTypedIntoACell)
{
    auto g = NewGauge();
    auto* s = qobject_cast<TVirtualLevelSetupForm*>(g->Setup());
    s->show();
    Responder noBox;
    struct Case { int col; const char* start; const char* keys; const char* shown; };
    const Case cases[] = {
        {3, "", "12.5x", "12,5"},   // a point becomes a comma; a letter is dropped
        {3, "", ".", "0,"},         // a number begun with its separator gets its zero
        {3, "10", "\b\b", "0"},     // emptied, the cell holds a zero
        {1, "", "x", "0"},          // an empty cell becomes "0" when a key is typed into it
        {1, "", "x7", "7"},         // ... and the next digit takes the zero's place
        {1, "50", "0x,", "500"},
        {0, "", "-3", "-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.keys);
        QLineEdit* editor = TypeIntoCell(s, 0, c.col, QString::fromUtf8(c.start), QString::fromUtf8(c.keys));
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->text(), QString::fromUtf8(c.shown));
        s->ui->sgParam->setCurrentCell(0, c.col == 0 ? 1 : 0);   // commits the editor
        EXPECT_EQ(s->ui->sgParam->item(0, c.col)->text(), QString::fromUtf8(c.shown));
    }
    // A cell still being typed in is taken when the frame is left.
    TypeIntoCell(s, 0, 3, QStringLiteral("10"), QStringLiteral(".5"));
    EXPECT_TRUE(s->Apply(false));
    EXPECT_EQ(g->Table().at(0).at(3), QStringLiteral("10,5"));
    EXPECT_DOUBLE_EQ(g->Channels().at(0)->LitresPerMm, 10.5);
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
