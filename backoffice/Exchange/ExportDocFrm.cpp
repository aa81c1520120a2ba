/*
 * Offers the reference export as a settings page or as a modal window. Both ways pass through
 * TExportDocFrame::Open, which checks the rights and fills in the folder; the export button then
 * hands the folder and the switches to a TRefExporter. Open, the button handlers and the plug-in's
 * ShowModal turn exceptions into ShowError calls, each with its own code.
 */
#include "backoffice/Exchange/ExportDocFrm.h"

#include "ui_ExportDocFrm.h"

#include "backoffice/Exchange/ExchangeDialog.h"
#include "backoffice/Exchange/ExchangeFolder.h"
#include "backoffice/Exchange/RefExporter.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"

#include <QTreeWidgetItem>
#include <QVBoxLayout>

TExportDocFrame::TExportDocFrame(QWidget* Parent) : QWidget(Parent), FUi(std::make_unique<Ui::TExportDocFrame>())
{
    FUi->setupUi(this);
    const QDate today = lovir::Clock::today();
    FUi->StartDateEdt->setDateTime(QDateTime(today, QTime(0, 0)));
    FUi->EndDateEdt->setDateTime(QDateTime(today, QTime(23, 59)));
    connect(FUi->ExportBtn, &QPushButton::clicked, this, &TExportDocFrame::ExportBtnClick);
    connect(FUi->FolderBtn, &QToolButton::clicked, this, &TExportDocFrame::FolderBtnClick);
}

// Defined here because unique_ptr needs the complete Ui::TExportDocFrame to delete it, and the
// header only declares that type.
TExportDocFrame::~TExportDocFrame() = default;

bool TExportDocFrame::Open()
{
    try {
        const quint8 law = GetLawMask(ExportDocPluginGUID);
        // The write right decides the button alone: a user with only the read right can open the
        // page but not export.
        FUi->ExportBtn->setEnabled((law & LawWrite) != 0);
        if ((law & LawRead) == 0) {
            if (EventLog) EventLog->ToLog(97, QStringLiteral("Экспорт документов"));
            return false;
        }
        FUi->ExportFolderNameEdt->setText(ExchangeFolderName(QStringLiteral("ExportDoc"), QStringLiteral("ExportDoc")));
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TExportDocFrame.Open", "1E0E0001"));
    }
    return false;
}

// Deletes the node's children. takeChildren detaches them first, so the deletions do not change
// the list being walked.
void TExportDocFrame::AssignNode(QTreeWidgetItem* Node)
{
    if (!Node) return;
    for (QTreeWidgetItem* child : Node->takeChildren()) delete child;
}

// Runs Open on each request, so rights and folder are read anew; null when Open refuses.
QWidget* TExportDocFrame::Frame(QTreeWidgetItem*)
{
    return Open() ? this : nullptr;
}

void TExportDocFrame::FolderBtnClick()
{
    try {
        const QString folder = ChooseExchangeFolder(QStringLiteral("ExportDoc"), FUi->ExportFolderNameEdt->text());
        if (!folder.isEmpty()) FUi->ExportFolderNameEdt->setText(folder);
    } catch (...) {
        ShowError(ErrorMsg("TExportDocFrame.FolderBtnClick", "1E0E0002"));
    }
}

void TExportDocFrame::ExportBtnClick()
{
    try {
        TRefExporter exporter(CommonDM->Database);
        // FLastFile changes only when Export returns; if it throws, the earlier name stays.
        FLastFile = exporter.Export(FUi->ExportFolderNameEdt->text(), FUi->AllItemsChc->isChecked(),
                                    FUi->AllPartnersChc->isChecked(), FUi->InBillChc->isChecked(),
                                    FUi->OutBillChc->isChecked(), FUi->MoveItemsChc->isChecked());
    } catch (...) {
        ShowError(ErrorMsg("TExportDocFrame.ExportBtnClick", "1E0E0003"));
    }
}

TExportDocForm::TExportDocForm(QWidget* Parent) : QDialog(Parent)
{
    Exchange::PrepareExchangeDialog(this, QStringLiteral("Экспорт документов"));
}

int TExportDocForm::ShowModal()
{
    return Exchange::ShowFrameInDialog<TExportDocFrame>(this);
}

TPluginInfo TExportDocPlug::Info()
{
    return ModuleInfo(QStringLiteral("Export documents plugin"), ExportDocPluginGUID);
}

int TExportDocPlug::ShowModal()
{
    try {
        TExportDocForm form;
        return form.ShowModal();
    } catch (...) {
        ShowError(ErrorMsg("TExportDocPlug.ShowModal", "1E0E0004"));
    }
    return 0;
}

std::shared_ptr<void> TExportDocPlug::NewInterface(const QString& IID)
{
    // The cast comes before the type is erased to void: the frame has several base classes, so its
    // ISettingPlugin address can differ from its own, and the receiver must cast back to exactly
    // ISettingPlugin.
    if (IID == IID_ISettingPlugin)
        return std::static_pointer_cast<ISettingPlugin>(MakeWidgetPlugin<TExportDocFrame>());
    return nullptr;
}
