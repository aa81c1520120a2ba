/*
 * Shows the shift settings and carries them between the controls, the local ini file and the
 * ProgConfig table. Being placed into a parent triggers the load and being taken out triggers the
 * save, both from changeEvent. The constructor builds the fixed list and box items, whose order
 * and data the load and the save rely on. The ini values are rewritten at each save, while the two
 * station values are compared with what was loaded and written only on a difference.
 */
#include "SessionSetupFr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/LawUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Paths.h"
#include "ui_SessionSetupFr.h"

#include <QDir>
#include <QEvent>

namespace {
const QString SetupLocalSetting = QStringLiteral("ini\\LocalSetting.ini");
const QString Sessions = QStringLiteral("Sessions");

// The file names of a folder's ini files, sorted, with the four characters of ".ini" cut off:
// "Стандартный.ini" becomes "Стандартный". A folder that doesn't exist gives an empty list.
QStringList FormNames(const QString& folder)
{
    QStringList names;
    for (const QString& f : QDir(lovir::ResolvePath(folder)).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name))
        names << f.left(f.size() - 4);
    return names;
}

// The value as the table holds it now (the common data module keeps what it read at start).
QVariant StoredConfig(const QString& name)
{
    return Query::scalarOnce(CommonDM->Database,
                             QStringLiteral(R"(SELECT "IntegerValue" FROM "ProgConfig" WHERE "Name" = :Name)"),
                             {{QStringLiteral("Name"), name}});
}

// Selects the item whose data is Value; a stored value no item offers selects nothing.
void SelectByData(QComboBox* box, const QVariant& value)
{
    // findData gives -1 for a value that no item carries, which clears the selection: a stored 5
    // in a box offering 0 and 1 shows nothing. currentData is then invalid, and SaveSettings takes
    // that as nothing to write.
    box->setCurrentIndex(value.isValid() ? box->findData(value) : -1);
}
} // namespace

// A parent passed here is set by the QWidget constructor, before this class's changeEvent can be
// reached, so it loads nothing. Create the frame without a parent and place it afterwards, as
// TSessions::Frame does.
TSessionSetupFrame::TSessionSetupFrame(QWidget* parent) : QWidget(parent), FUi(std::make_unique<Ui::TSessionSetupFrame>())
{
    FUi->setupUi(this);
    // The order matters: LoadSettings and SaveSettings reach these entries by index, 0 for
    // AutoCashCollect and 1 for Auto1CExport. A new entry belongs at the end.
    for (const char* t : {"Автоматическая инкассация в конце смены", "Автоматическая выгрузка сменных документов"}) {
        auto* item = new QListWidgetItem(QString::fromUtf8(t), FUi->SessionFlagsChkLst);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // The item data, not the item position, is what ProgConfig stores, so items may be reordered
    // but their numbers must stay.
    FUi->EquationVolumeTypeCmb->addItem(QStringLiteral("Отключено"), 0);
    FUi->EquationVolumeTypeCmb->addItem(QStringLiteral("Автоматически"), 1);
    // Here -1 is a real stored value with an item of its own, not to be confused with the index -1
    // that means no selection.
    FUi->DominantAccountingTypeCmb->addItem(QStringLiteral("Все"), -1);
    FUi->DominantAccountingTypeCmb->addItem(QStringLiteral("По объему"), 0);
    FUi->DominantAccountingTypeCmb->addItem(QStringLiteral("По массе"), 1);
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
TSessionSetupFrame::~TSessionSetupFrame() = default;

// Qt sends ParentChange after the parent has been switched, so parentWidget() already tells
// whether the frame was placed or taken out. FLoaded keeps a frame whose load never succeeded from
// writing its unfilled controls over the stored settings.
void TSessionSetupFrame::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ParentChange) return;
    if (parentWidget())
        LoadSettings();
    else if (FLoaded)
        SaveSettings();
}

// Refills the device and form lists before choosing in them, so that a repeated load shows the
// devices and files present now and doesn't double the entries.
void TSessionSetupFrame::LoadSettings()
{
    try {
        // Without the write right the whole frame is disabled. SaveSettings later asks isEnabled()
        // rather than the right itself, so this state also decides whether station values may be
        // written.
        setEnabled((GetLawMask(QString::fromLatin1(ShiftsModuleID)) & LawWrite) != 0);
        FUi->OptReportRegCmb->clear();
        // "0" stands for no device. It must stay the first item, because index 0 is the fallback
        // when the saved device isn't in the list.
        FUi->OptReportRegCmb->addItem(QStringLiteral("Не выбран"), QStringLiteral("0"));
        // DriverManager may be null, and then only the "0" item is offered. Of the devices, the
        // cast lets through just those that implement IRegistrator.
        if (DriverManager)
            for (int i = 0; i < DriverManager->InstanceCount(); ++i)
                if (auto reg = std::dynamic_pointer_cast<IRegistrator>(DriverManager->Instance(i)))
                    FUi->OptReportRegCmb->addItem(reg->DeviceName(), reg->InstanceID());
        FUi->OptReportRegCmb->setCurrentIndex(0);

        FUi->SessionReportCmb->clear();
        FUi->SessionReportCmb->addItems(FormNames(QStringLiteral("ReportPatterns\\Sessions\\Сменные")));
        FUi->PeriodReportCmb->clear();
        FUi->PeriodReportCmb->addItems(FormNames(QStringLiteral("ReportPatterns\\Sessions\\За период")));

        const lovir::IniFile ini(SetupLocalSetting);
        // The lists must be filled by now: in a box that can't be edited, setCurrentText only
        // picks an existing item and leaves the selection alone when no name matches.
        FUi->SessionReportCmb->setCurrentText(ini.readString(Sessions, QStringLiteral("SessionReport"), QStringLiteral("Стандартный")));
        FUi->PeriodReportCmb->setCurrentText(ini.readString(Sessions, QStringLiteral("PeriodReport"), QStringLiteral("Отчет за период")));
        const int reg = FUi->OptReportRegCmb->findData(ini.readString(Sessions, QStringLiteral("OptionalReportRegistrator"), QStringLiteral("0")));
        FUi->OptReportRegCmb->setCurrentIndex(reg >= 0 ? reg : 0);
        FUi->IsRegSectionReportChk->setChecked(ini.readBool(Sessions, QStringLiteral("SectionReport"), false));
        FUi->IsRegPaymentModeReportChk->setChecked(ini.readBool(Sessions, QStringLiteral("PaymentModeReport"), false));
        FUi->IsRegHoseReportChk->setChecked(ini.readBool(Sessions, QStringLiteral("HoseReport"), false));
        FUi->SessionFlagsChkLst->item(0)->setCheckState(ini.readBool(Sessions, QStringLiteral("AutoCashCollect"), false) ? Qt::Checked : Qt::Unchecked);
        FUi->SessionFlagsChkLst->item(1)->setCheckState(ini.readBool(Sessions, QStringLiteral("Auto1CExport"), false) ? Qt::Checked : Qt::Unchecked);

        // Read afresh every time the page is placed: another workplace may have changed them.
        FEquationVolumeType = StoredConfig(QStringLiteral("EquationVolumeType"));
        // Both fields keep the value as read, for the comparison in SaveSettings; the boxes are
        // searched with an int, the type of their item data.
        FDominantAccountingType = StoredConfig(QStringLiteral("DominantAccountingType"));
        SelectByData(FUi->EquationVolumeTypeCmb, FEquationVolumeType.isValid() ? QVariant(FEquationVolumeType.toInt()) : QVariant());
        SelectByData(FUi->DominantAccountingTypeCmb,
                     FDominantAccountingType.isValid() ? QVariant(FDominantAccountingType.toInt()) : QVariant());
        // Set last, so an exception anywhere above on the first load leaves it false and taking
        // the frame out saves nothing.
        FLoaded = true;
    } catch (...) {
        ShowError(ErrorMsg("TSessionSetupFrame.LoadSettings", "5E5510A1"));
    }
}

// The ini values are stored without comparing them with the old ones. The station values come
// last, so a failure in the ini part skips them too.
void TSessionSetupFrame::SaveSettings()
{
    try {
        lovir::IniFile ini(SetupLocalSetting);
        ini.writeString(Sessions, QStringLiteral("SessionReport"), FUi->SessionReportCmb->currentText());
        ini.writeString(Sessions, QStringLiteral("PeriodReport"), FUi->PeriodReportCmb->currentText());
        // No selection gives an invalid value, stored as "0", the same as the item for no device.
        const QVariant reg = FUi->OptReportRegCmb->currentData();
        ini.writeString(Sessions, QStringLiteral("OptionalReportRegistrator"), reg.isValid() ? reg.toString() : QStringLiteral("0"));
        ini.writeBool(Sessions, QStringLiteral("SectionReport"), FUi->IsRegSectionReportChk->isChecked());
        ini.writeBool(Sessions, QStringLiteral("PaymentModeReport"), FUi->IsRegPaymentModeReportChk->isChecked());
        ini.writeBool(Sessions, QStringLiteral("HoseReport"), FUi->IsRegHoseReportChk->isChecked());
        ini.writeBool(Sessions, QStringLiteral("AutoCashCollect"), FUi->SessionFlagsChkLst->item(0)->checkState() == Qt::Checked);
        ini.writeBool(Sessions, QStringLiteral("Auto1CExport"), FUi->SessionFlagsChkLst->item(1)->checkState() == Qt::Checked);

        // Station values: written only by an operator with the write right who changed them, and
        // never as -1 for a value no item offered.
        if (isEnabled()) {
            // The comparison is with the value read at load, not with the table now, so an
            // untouched page doesn't overwrite what another workplace stored meanwhile. Loaded 0
            // and chosen 1 writes 1; loaded 0 and still 0 writes nothing. A value absent from the
            // table at load stays unwritten whatever is chosen.
            const QVariant eq = FUi->EquationVolumeTypeCmb->currentData();
            if (eq.isValid() && FEquationVolumeType.isValid() && eq.toInt() != FEquationVolumeType.toInt())
                CommonDM->SetProgConfig(QStringLiteral("EquationVolumeType"), eq.toInt());
            // The same rule, but -1 can be written here when the operator picks "Все", since it
            // then comes from an item's data.
            const QVariant dom = FUi->DominantAccountingTypeCmb->currentData();
            if (dom.isValid() && FDominantAccountingType.isValid() && dom.toInt() != FDominantAccountingType.toInt())
                CommonDM->SetProgConfig(QStringLiteral("DominantAccountingType"), dom.toInt());
        }
    } catch (...) {
        ShowError(ErrorMsg("TSessionSetupFrame.SaveSettings", "5E5510A2"));
    }
}
