/*
 * Enters the document import and the reference export in the plug-in table, each with a lambda
 * that builds the plug-in and one that fills in its info. Building a plug-in makes no widgets yet;
 * ShowModal and NewInterface do that.
 */
#include "backoffice/Exchange/ExchangePlugins.h"

#include "backoffice/Exchange/ExportDocFrm.h"
#include "backoffice/Exchange/ImportDocFrm.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"

void RegisterExchangePlugins()
{
    RegisterPlugin(PluginIndexByID(ImportDocPluginGUID),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TImportDocPlug>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TImportDocPlug::Info(); });
    RegisterPlugin(PluginIndexByID(ExportDocPluginGUID),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TExportDocPlug>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TExportDocPlug::Info(); });
}
