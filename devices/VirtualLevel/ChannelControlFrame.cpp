/*
 * Shows and edits one gauge channel at a time, the one whose tab is current. Data runs two ways:
 * Refresh lines the tabs up with the gauge's channels and LoadChannel copies the chosen channel
 * into the widgets, while a user's edit goes through WriteValues into the channel, after which
 * Recompute derives volume and mass and notifies the gauge. m_loading keeps the two directions
 * apart: while it is set, widget signals write nothing back. A switched-off value is stored as -1,
 * or -100 for the two temperatures, and appears as a cleared box.
 */
#include "ChannelControlFrame.h"

#include "core/ErrorUnit.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "ui_ChannelControlFrame.h"

#include <QPalette>

namespace {
// The lowest byte is red and the third is blue: 12905156 (0xC4EAC4) gives red 196, green 234, blue
// 196.
QColor FromBgr(int v)
{
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}
} // namespace

TChannelControlFrame::TChannelControlFrame(TVirtualLevelFrame* Gauge)
    : ui(new Ui::ChannelControlFrame), m_gauge(Gauge)
{
    ui->setupUi(this);
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    QPalette p = palette();
    p.setColor(QPalette::Window, FromBgr(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("PanelColor"), 12632256)));
    setPalette(p);
    QPalette pm = ui->pMain->palette();
    pm.setColor(QPalette::Window, FromBgr(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("BackFontColor"), 12905156)));
    ui->pMain->setPalette(pm);

    const std::pair<QSpinBox*, QSlider*> pairs[] = {
        {ui->seLevel, ui->tbLevel}, {ui->seTemperature, ui->tbTemperature},
        {ui->seExtTemperature, ui->tbExtTemperature}, {ui->seDensity, ui->tbDensity},
        {ui->seWaterLevel, ui->tbWaterLevel}};
    for (auto [spin, slider] : pairs) {
        // A dragged slider only sets its number field; the field's handler below does the writing,
        // so both ways of editing share one path.
        connect(slider, &QSlider::valueChanged, spin, [spin](int v) { spin->setValue(v); });
        connect(spin, &QSpinBox::valueChanged, this, [this, slider](int v) {
            try {
                // The slider may clamp v to its own range. With a slider starting at 200 and 50 in
                // the field, an unblocked signal would send 200 back over the 50.
                QSignalBlocker b(slider);
                slider->setValue(v);
                if (!m_loading) WriteValues();
            } catch (...) {
                ShowError(ErrorMsg("TChannelControlFrame.seChange", "D6D60101"));
            }
        });
    }
    QCheckBox* boxes[] = {ui->VolumeEnabledChc, ui->MassEnabledChc, ui->TemperEnabledChc,
                          ui->ExtTemperEnabledChc, ui->DensityEnabledChc, ui->WaterEnabledChc};
    for (QCheckBox* box : boxes)
        connect(box, &QCheckBox::toggled, this, [this] {
            try {
                if (!m_loading) WriteValues();
            } catch (...) {
                ShowError(ErrorMsg("TChannelControlFrame.EnabledChcClick", "D6D60102"));
            }
        });
    // The level box takes the volume and mass boxes along. m_loading mutes their handlers
    // meanwhile, so one click ends in a single WriteValues.
    connect(ui->LevelEnabledChc, &QCheckBox::toggled, this, [this](bool on) {
        try {
            if (m_loading) return;
            m_loading = true;
            ui->VolumeEnabledChc->setChecked(on);
            ui->MassEnabledChc->setChecked(on);
            m_loading = false;
            WriteValues();
        } catch (...) {
            // Left set, the flag would make the panel ignore edits until the next load.
            m_loading = false;
            ShowError(ErrorMsg("TChannelControlFrame.LevelEnabledChcClick", "D6D60103"));
        }
    });
    connect(ui->tcChannels, &QTabBar::currentChanged, this, [this] {
        try {
            if (!m_loading) LoadChannel();
        } catch (...) {
            ShowError(ErrorMsg("TChannelControlFrame.tcChannelsChange", "D6D60104"));
        }
    });
    Refresh();
}

TChannelControlFrame::~TChannelControlFrame() = default;

// A differing count rebuilds the tabs; an equal one only renames them, which keeps the current
// tab. currentChanged can fire while tabs go and come, so m_loading holds it off and LoadChannel
// runs once at the end.
void TChannelControlFrame::Refresh()
{
    const auto& channels = m_gauge->Channels();
    m_loading = true;
    if (ui->tcChannels->count() != channels.size()) {
        while (ui->tcChannels->count() > 0) ui->tcChannels->removeTab(0);
        for (const auto& ch : channels) ui->tcChannels->addTab(QStringLiteral("Канал %1").arg(ch->Address));
    } else {
        for (int i = 0; i < channels.size(); ++i)
            ui->tcChannels->setTabText(i, QStringLiteral("Канал %1").arg(channels.at(i)->Address));
    }
    m_loading = false;
    LoadChannel();
}

void TChannelControlFrame::LoadChannel()
{
    const int i = ui->tcChannels->currentIndex();
    const auto& channels = m_gauge->Channels();
    // Without tabs the index is -1: the editors are greyed and keep their contents.
    ui->pMain->setEnabled(i >= 0 && i < channels.size());
    if (i < 0 || i >= channels.size()) return;
    const auto ch = channels.at(i);
    // New limits can clamp the fields and fire valueChanged; without the flag that would write the
    // previous channel's numbers into this one.
    m_loading = true;
    ui->seLevel->setMaximum(ch->Height);
    ui->tbLevel->setMaximum(ch->Height);
    // qMin keeps the lower limit from passing the upper. Height 5000 with MaxWater 200 gives a
    // slider from 200 to 5000 and a tick every 250; qMax keeps the interval at 1 or more for small
    // heights.
    ui->tbLevel->setMinimum(qMin(ch->MaxWater, ch->Height));
    ui->tbLevel->setTickInterval(qMax(1, ch->Height / 20));
    ui->seWaterLevel->setMaximum(ch->MaxWater);
    ui->tbWaterLevel->setMaximum(ch->MaxWater);
    ui->tbWaterLevel->setTickInterval(qMax(1, ch->MaxWater / 20));
    // An absent value is not put into its field; the cleared box set further down shows the
    // absence.
    if (ch->Level >= 0) ui->seLevel->setValue(ch->Level);
    if (ch->Temperature > -100) ui->seTemperature->setValue(ch->Temperature);
    if (ch->ExtTemperature > -100) ui->seExtTemperature->setValue(ch->ExtTemperature);
    if (ch->Density >= 0) ui->seDensity->setValue(int(ch->Density));
    if (ch->WaterLevel >= 0) ui->seWaterLevel->setValue(ch->WaterLevel);
    ui->LevelEnabledChc->setChecked(ch->Level != -1);
    ui->VolumeEnabledChc->setChecked(ch->Volume != -1);
    ui->MassEnabledChc->setChecked(ch->Mass != -1);
    ui->DensityEnabledChc->setChecked(ch->Density != -1);
    ui->WaterEnabledChc->setChecked(ch->WaterLevel != -1);
    ui->TemperEnabledChc->setChecked(ch->Temperature != -100);
    ui->ExtTemperEnabledChc->setChecked(ch->ExtTemperature != -100);
    // Volume and mass end up following the level box, whatever was set above. The level box's
    // handler returns early during loading, so the coupling is repeated here.
    ui->VolumeEnabledChc->setChecked(ui->LevelEnabledChc->isChecked());
    ui->MassEnabledChc->setChecked(ui->LevelEnabledChc->isChecked());
    m_loading = false;
    const lovir::FormatSettings& fs = lovir::FormatSettings::current();
    ui->lVolume->setText(ch->Volume >= 0 ? fs.formatFloat(ch->Volume, 2) : QStringLiteral("-"));
    ui->lMass->setText(ch->Mass >= 0 ? fs.formatFloat(ch->Mass, 2) : QStringLiteral("-"));
    EnableEditors();
}

void TChannelControlFrame::EnableEditors()
{
    // A cleared box greys the editors of its value.
    struct Group { QCheckBox* box; QWidget* number; QWidget* slider; };
    // Volume and mass have no entry because they are derived and shown in labels, not edited.
    const Group groups[] = {
        {ui->LevelEnabledChc, ui->seLevel, ui->tbLevel},
        {ui->TemperEnabledChc, ui->seTemperature, ui->tbTemperature},
        {ui->ExtTemperEnabledChc, ui->seExtTemperature, ui->tbExtTemperature},
        {ui->DensityEnabledChc, ui->seDensity, ui->tbDensity},
        {ui->WaterEnabledChc, ui->seWaterLevel, ui->tbWaterLevel}};
    for (const Group& g : groups) {
        g.number->setEnabled(g.box->isChecked());
        g.slider->setEnabled(g.box->isChecked());
    }
}

void TChannelControlFrame::WriteValues()
{
    const int i = ui->tcChannels->currentIndex();
    const auto& channels = m_gauge->Channels();
    if (i < 0 || i >= channels.size()) return;
    const auto ch = channels.at(i);
    ch->Level = ui->LevelEnabledChc->isChecked() ? ui->seLevel->value() : -1;
    // Temperatures use -100 for "absent" because -1 is an ordinary reading.
    ch->Temperature = ui->TemperEnabledChc->isChecked() ? ui->seTemperature->value() : -100;
    ch->ExtTemperature = ui->ExtTemperEnabledChc->isChecked() ? ui->seExtTemperature->value() : -100;
    ch->Density = ui->DensityEnabledChc->isChecked() ? ui->seDensity->value() : -1;
    ch->WaterLevel = ui->WaterEnabledChc->isChecked() ? ui->seWaterLevel->value() : -1;
    Recompute();
}

// Needs a valid current tab, which WriteValues has checked. Level 2000 at 10 LitresPerMm gives a
// volume of 20000; with Density 800 the mass is 20000 * 800 / 1000 = 16000.
void TChannelControlFrame::Recompute()
{
    const int i = ui->tcChannels->currentIndex();
    const auto ch = m_gauge->Channels().at(i);
    const double volume = ch->Level >= 0 ? ch->Level * ch->LitresPerMm : -1;
    // Mass needs a density: without one it is absent, never negative.
    const double mass = (volume >= 0 && ch->Density >= 0) ? volume * ch->Density / 1000 : -1;
    // A cleared box withholds the figure from the channel only; the labels below still show what
    // was calculated.
    ch->Volume = ui->VolumeEnabledChc->isChecked() ? volume : -1;
    ch->Mass = ui->MassEnabledChc->isChecked() ? mass : -1;
    const lovir::FormatSettings& fs = lovir::FormatSettings::current();
    ui->lVolume->setText(volume >= 0 ? fs.formatFloat(volume, 2) : QStringLiteral("-"));
    ui->lMass->setText(mass >= 0 ? fs.formatFloat(mass, 2) : QStringLiteral("-"));
    EnableEditors();
    // Comes last, so the gauge is told when all the channel's fields have been updated.
    m_gauge->ChannelChanged();
}
