/*
 * Shows the stored description of a screen in a modal window. ShowDescription asks the plugin
 * manager for the plugin by its GUID, has it load the text for one number, and runs the dialog it
 * gets back. The plugin keeps one form and reuses it, and the form reads through a transaction of
 * its own. RegisterDescriptionPlugin must have run first, or the lookup has nothing to find.
 */
#include "core/DescriptionUnit.h"

#include "ui_DescriptionUnit.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowLayout.h"

#include <QPlainTextEdit>

namespace {
QString LayoutFile()
{
    return lovir::ResolvePath(QStringLiteral("ini\\Descriptions.ini"));
}
const QString LayoutSection = QStringLiteral("Descriptions");
} // namespace

TDescriptionForm::TDescriptionForm(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TDescriptionForm>())
{
    ui->setupUi(this);
    Description_mem = ui->Description_mem;
    FTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    lovir::RestoreWindowLayout(this, LayoutFile(), LayoutSection);
}

TDescriptionForm::~TDescriptionForm()
{
    try {
        lovir::SaveWindowLayout(this, LayoutFile(), LayoutSection);
        if (FTr->inTransaction()) FTr->commit();
    } catch (...) {
        ShowError(ErrorMsg("TDescriptionForm.FormDestroy", "5A7E0201"));
    }
}

void TDescriptionForm::Open(int DescriptionID)
{
    const QVariant text = Query::scalar(FTr.get(),
        QStringLiteral(R"(SELECT "Description" FROM "sysDescriptions" WHERE "DescriptionID" = :DescriptionID)"),
        {{QStringLiteral("DescriptionID"), DescriptionID}});
    // Ended at once, so that a window left open holds no transaction while the operator reads.
    if (FTr->inTransaction()) FTr->commit();
    Description_mem->setPlainText(text.toString());
}

TDescriptionPlugin::TDescriptionPlugin(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
}

TDescriptionPlugin::~TDescriptionPlugin()
{
    // The form has no parent, so the plugin owns it. If it was destroyed elsewhere, the QPointer
    // is null and the delete does nothing.
    delete FForm.data();
}

TPluginInfo TDescriptionPlugin::Info()
{
    TPluginInfo info = ModuleInfo(QStringLiteral("Description form plugin"), QString::fromLatin1(DescriptionPluginGUID));
    info.Version = QStringLiteral("1.0");
    info.Description = QStringLiteral("Форма описаний объектов системы.");
    return info;
}

QWidget* TDescriptionPlugin::Form(int DescriptionID)
{
    // Made at first use, and again if the earlier window has been destroyed.
    if (!FForm) FForm = new TDescriptionForm;
    FForm->Open(DescriptionID);
    return FForm.data();
}

void ShowDescription(int DescriptionID)
{
    std::shared_ptr<IPlugin> plugin =
        PluginManager ? PluginManager->PluginByID(QString::fromLatin1(DescriptionPluginGUID), true) : nullptr;
    // A cross-cast between the plugin's two base classes; a null plugin gives null too, so both
    // cases end in the notice. The pointer also keeps the plugin, and with it the window, alive
    // while the dialog runs.
    auto form = std::dynamic_pointer_cast<IDescriptionForm>(plugin);
    if (!form) {
        lovir::ShowMessage(QStringLiteral("Модуль описаний объектов системы не найден."), QStringLiteral("Информация"),
                           lovir::MsgIcon::Information, lovir::Ok);
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(form->Form(DescriptionID)))
        lovir::RunModal(dialog);
}

void RegisterDescriptionPlugin()
{
    RegisterPlugin(PluginIndexByID(QString::fromLatin1(DescriptionPluginGUID)),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TDescriptionPlugin>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TDescriptionPlugin::Info(); });
}
