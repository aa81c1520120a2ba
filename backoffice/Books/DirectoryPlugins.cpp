/*
 * Enters the books' plug-ins into the plug-in table with two callbacks each, one that makes the
 * frame and one that fills in its description. Seven books differ only in their descriptor and
 * share TBookFrame; the goods book, the directories host and the constants page have frame classes
 * of their own and are registered one by one.
 */
#include "backoffice/Books/DirectoryPlugins.h"

#include "backoffice/Books/ConstsSetupUnit.h"
#include "backoffice/Books/DirectoriesSetupUnit.h"
#include "backoffice/Books/ItemSetupUnit.h"
#include "backoffice/Books/ReferenceBooks.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"

namespace {

// Describe is a plain function, so both callbacks can keep its pointer and call it later: each
// frame made gets a freshly built descriptor of its own.
void RegisterBook(TBookDescriptor (*Describe)())
{
    RegisterPlugin(PluginIndexByID(Describe().GUID),
                   [Describe](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
                       return MakeWidgetPlugin<TBookFrame>(std::move(m), f, Describe());
                   },
                   [Describe](TPluginInfo& Info) { Info = TBookFrame::Info(Describe()); });
}

} // namespace

void RegisterDirectoryPlugins()
{
    for (auto describe : {&FirmBook, &StorageBook, &NdsBook, &UnitsBook, &ItemGroupsBook, &PriceBook, &PartnerBook})
        RegisterBook(describe);
    RegisterPlugin(PluginIndexByID(ItemBookGUID),
                   [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
                       return MakeWidgetPlugin<TItemFrame>(std::move(m), f);
                   },
                   [](TPluginInfo& Info) { Info = TBookFrame::Info(ItemBook()); });
    RegisterPlugin(PluginIndexByID(DirectoriesPluginGUID),
                   [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
                       return MakeWidgetPlugin<TDirectoriesSetupFrame>(std::move(m), f);
                   },
                   [](TPluginInfo& Info) { Info = TDirectoriesSetupFrame::Info(); });
    RegisterPlugin(PluginIndexByID(ConstsPluginGUID),
                   [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
                       return MakeWidgetPlugin<TConstsFrame>(std::move(m), f);
                   },
                   [](TPluginInfo& Info) { Info = TConstsFrame::Info(); });
}
