#include "PumpPlug.h"

#include "PumpsFr.h"

#include "core/OrdersSDK.h"
#include "forecourt/OrdersFrm.h"
#include "forecourt/PumpsSettingFr.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"

TPluginInfo TPumpPlug::Info()
{
    return ModuleInfo(QStringLiteral("Pump plugin"), PumpPluginGUID);
}

std::shared_ptr<void> TPumpPlug::NewInterface(const QString& IID)
{
    try {
        if (IID == IID_IControlPanelGroup)
            return std::static_pointer_cast<void>(std::static_pointer_cast<IControlPanelGroup>(TPumpsFrame::Create()));
        if (IID == IID_ISettingPlugin) return std::static_pointer_cast<void>(NewPumpsSettingPlugin());
        if (IID == IID_IOrders) return std::static_pointer_cast<void>(CreateOrdersForm());
    } catch (...) {
        ShowError(ErrorMsg("TPumpPlug.QueryInterface", "9F5B0001"));
    }
    return nullptr;
}

void RegisterPumpPlugin()
{
    RegisterPlugin(PluginIndexByID(PumpPluginGUID),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            // The flag is kept and reported, but nothing else owns the object: it always goes
            // with its last reference, or it and the manager it holds would never be freed.
            return std::make_shared<TPumpPlug>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TPumpPlug::Info(); });
}
