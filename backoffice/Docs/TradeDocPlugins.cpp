/*
 * Gives the plug-in table a factory and an info function for two trade document kinds, InBill and
 * OutBill.
 */
#include "backoffice/Docs/TradeDocPlugins.h"

#include "backoffice/Docs/InBillUnit.h"
#include "backoffice/Docs/OutBillUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"

namespace {
template <class T>
void RegisterKind(const TTradeDocKind& Kind)
{
    // Both lambdas hold Kind by reference, so the kind object must outlive the table row.
    RegisterPlugin(PluginIndexByID(Kind.PluginGUID),
        [&Kind](std::shared_ptr<IPluginManager> m, bool f) { return TradeDocFactory<T>(Kind, std::move(m), f); },
        [&Kind](TPluginInfo& info) { info = TTradeDocListForm::Info(Kind); });
}
} // namespace

void RegisterTradeDocPlugins()
{
    RegisterKind<TInBillListForm>(InBillKind());
    RegisterKind<TOutBillListForm>(OutBillKind());
}
