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
            auto* plug = new TPumpPlug(std::move(m), f);
            // Without free-on-release the object outlives its last reference, as the table asks.
            return std::shared_ptr<IPlugin>(plug, [](IPlugin* p) {
                if (static_cast<TPumpPlug*>(p)->GetFreeOnRelease()) delete p;
            });
        },
        [](TPluginInfo& info) { info = TPumpPlug::Info(); });
}
