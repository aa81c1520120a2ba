/*
 * Edits how long journal events are kept, one program-wide setting. Each show reloads the
 * configuration and fills the spin box; the save button writes the value back and closes the
 * dialog.
 */
#include "core/EventSettingFrm.h"

#include "ui_EventSettingFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventsFrm.h"
#include "core/LawUnit.h"

#include <QPushButton>
#include <QSpinBox>

TEventSettingForm::TEventSettingForm(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TEventSettingForm>())
{
    ui->setupUi(this);
    Days_spn = ui->Days_spn;
    Save_btn = ui->Save_btn;
    Cancel_btn = ui->Cancel_btn;
    connect(Save_btn, &QPushButton::clicked, this, [this] {
        try {
            // When the write throws, accept() is skipped, so the dialog stays open with the
            // entered value.
            CommonDM->SetProgConfig(QStringLiteral("EventsArchiveTime"), Days_spn->value());
            accept();
        } catch (...) {
            ShowError(ErrorMsg("TEventSettingForm.SaveBtnClick", "5A7E0301"));
        }
    });
}

TEventSettingForm::~TEventSettingForm() = default;

void TEventSettingForm::showEvent(QShowEvent* E)
{
    QDialog::showEvent(E);
    try {
        // Another workplace may have changed the value since the start.
        CommonDM->ReloadProgConfig();
        const QVariant days = CommonDM->GetProgConfig(QStringLiteral("EventsArchiveTime"));
        if (days.isValid()) Days_spn->setValue(days.toInt());
        // Without the write right the value can be viewed but neither changed nor saved.
        const bool write = GetLawMask(QString::fromLatin1(EventsPluginGUID)) & LawWrite;
        Days_spn->setEnabled(write);
        Save_btn->setEnabled(write);
    } catch (...) {
        ShowError(ErrorMsg("TEventSettingForm.FormShow", "5A7E0302"));
    }
}
