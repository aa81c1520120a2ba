/*
 * Ties three widgets to one dispenser controller. A change made by the user goes through the
 * device's setters, and Refresh copies the device's values back. SetSpeed and SetRoundType call
 * Refresh themselves once the device has a frame, so control runs both ways and Refresh has to
 * stay silent.
 */
#include "VirtualTRKSetupForm.h"

#include "core/ErrorUnit.h"
#include "devices/VirtualTRK/VirtualTRKUnit.h"
#include "platform/ui/MessageBox.h"
#include "ui_VirtualTRKSetupFrame.h"

TVirtualTRKSetupForm::TVirtualTRKSetupForm(TVirtualTRKSetupFrame* Device)
    : ui(new Ui::VirtualTRKSetupFrame), m_device(Device)
{
    ui->setupUi(this);
    ui->RoundTypeCmb->addItems(RoundTypeNames());
    ui->DriverDescription_lbl->setText(lovir::DisplayText(TVirtualTRKSetupFrame::Info().Description));
    Refresh();
    connect(ui->SpeedTrackBar, &QSlider::valueChanged, this, [this](int v) {
        try {
            m_device->SetSpeed(v);
        } catch (...) {
            ShowError(ErrorMsg("TVirtualTRKSetupFrame.SpeedTrackBarChange", "D6D30101"));
        }
    });
    connect(ui->RoundTypeCmb, &QComboBox::currentIndexChanged, this, [this](int i) {
        try {
            // List positions start at 0 and rounding types at 1, so the third entry stores 3.
            // Index -1 means no selection.
            if (i >= 0) m_device->SetRoundType(i + 1);
        } catch (...) {
            ShowError(ErrorMsg("TVirtualTRKSetupFrame.RoundTypeCmbChange", "D6D30102"));
        }
    });
    connect(ui->TotalizerChk, &QCheckBox::toggled, this, [this](bool on) {
        try {
            m_device->SetTotalizer(on);
        } catch (...) {
            ShowError(ErrorMsg("TVirtualTRKSetupFrame.TotalizerChkClick", "D6D30103"));
        }
    });
}

TVirtualTRKSetupForm::~TVirtualTRKSetupForm() = default;

void TVirtualTRKSetupForm::Refresh()
{
    // Without the blockers, setting a value here would call the device's setters, which call
    // Refresh again.
    QSignalBlocker b1(ui->SpeedTrackBar), b2(ui->RoundTypeCmb), b3(ui->TotalizerChk);
    ui->TotalizerChk->setChecked(m_device->Totalizer());
    ui->SpeedTrackBar->setValue(m_device->Speed());
    ui->RoundTypeCmb->setCurrentIndex(m_device->RoundType() - 1);
}
