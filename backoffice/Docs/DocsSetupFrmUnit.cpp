/*
 * Shows a settings page whose buttons open the lists of trade documents. Each button carries a
 * number in its "Tag" property, which picks a plug-in identifier and a "not found" message from
 * two parallel tables. SpeedButtonClick asks the plug-in manager for that plug-in's form and runs
 * it as a modal window. RegisterDocsSetupPlugin makes the page itself available as a plug-in.
 */
#include "backoffice/Docs/DocsSetupFrmUnit.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "core/SettingPage.h"
#include "platform/ui/MessageBox.h"

#include "ui_DocsSetupFrm.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <stdexcept>

namespace {

// Indexed by the button's tag; entry 0 is unused.
const std::array<const char*, 8> DocsGUID = {
    nullptr,
    "{40AE33B0-3BBD-4041-A11A-6C6779058C96}",
    "{7EAD13B5-B360-4BE2-98BC-2C74B52B5F02}",
    "{C527E739-8F8E-4B4D-8CA8-EC68CB226E01}",
    "{9F591979-9B21-481E-A1CD-2201CA06A4DF}",
    "{85C82308-AE75-44CE-911C-8197ABACF8F6}",
    "{C51993D1-E348-4C93-9C4E-EBCC5D9AAB5A}",
    "{4BA8CEBB-08A0-4905-BFA1-43FF53A6BB80}",
};
// Must keep the order of DocsGUID: tag 6 takes the receipt act's identifier there and the receipt
// act's message here.
const std::array<const char*, 8> DocsNotFound = {
    nullptr,
    "Модуль приходных накладных не найден",
    "Модуль расходных накладных не найден",
    "Модуль внутренних перемещений не найден",
    "Модуль остатков номенклатуры не найден",
    "Модуль остатков взаиморасчетов не найден",
    "Модуль акта оприходования ТМЦ не найден",
    "Модуль акта списания ТМЦ не найден",
};

// Shared by GetInfo and the registration, so the page can be described without being created.
TPluginInfo DocsSetupInfo()
{
    return {QStringLiteral("DocsSetup"), QString::fromLatin1(DocsSetupPluginGUID), QStringLiteral("1.0"),
            QStringLiteral("Работа с торговыми документами"), QStringLiteral("DocsSetup")};
}

} // namespace

TDocListsFrm::TDocListsFrm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FUi(std::make_unique<Ui::TDocListsFrm>()), FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
    FUi->setupUi(this);
    FUi->MainLayout->insertWidget(0, NewPageTitle(QStringLiteral("Торговые документы"), this));
    for (QToolButton* b : FUi->GroupBox1->findChildren<QToolButton*>()) {
        // A button without the property yields 0, which SpeedButtonClick rejects.
        const int tag = b->property("Tag").toInt();
        connect(b, &QToolButton::clicked, this, [this, tag] { SpeedButtonClick(tag); });
    }
}

// Defined here, where Ui::TDocListsFrm is a complete type; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
TDocListsFrm::~TDocListsFrm() = default;

TPluginInfo TDocListsFrm::GetInfo()
{
    return DocsSetupInfo();
}

void TDocListsFrm::SpeedButtonClick(int Tag)
{
    try {
        // The tables have 8 entries and entry 0 is null, so only 1 to 7 may be used as an index.
        if (Tag < 1 || Tag >= int(DocsGUID.size()))
            throw std::out_of_range("TDocListsFrm: a button without a document kind");
        std::shared_ptr<IForm> form;
        if (FManager)
            form = PluginInterface<IForm>(FManager->PluginByID(QString::fromLatin1(DocsGUID[Tag]), true), IID_IForm);
        // A missing manager, an absent plug-in and one without IForm all end here with the message
        // of the chosen kind.
        if (!form) {
            ShowError(QString::fromUtf8(DocsNotFound[Tag]));
            return;
        }
        // The local shared pointer holds the form while its modal window runs.
        if (QWidget* w = form->Form()) lovir::RunModalWidget(w);
    } catch (...) {
        ShowError(ErrorMsg("TDocListsFrm.SpeedButtonClick", "C0B42001"));
    }
}

void RegisterDocsSetupPlugin()
{
    static const QString id = QString::fromLatin1(DocsSetupPluginGUID);
    RegisterPlugin(PluginIndexByID(id),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return MakeWidgetPlugin<TDocListsFrm>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = DocsSetupInfo(); });
}
