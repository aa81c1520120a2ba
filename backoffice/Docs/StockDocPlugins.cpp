/*
 * Registers five stock document kinds as plug-ins, each with a factory for its list form and a
 * callback that fills its plug-in info.
 */
#include "backoffice/Docs/StockDocPlugins.h"

#include "backoffice/Docs/ActUnits.h"
#include "backoffice/Docs/DebtRestListUnit.h"
#include "backoffice/Docs/ItemRestListUnit.h"
#include "backoffice/Docs/MoveItemUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"

namespace {
// Both callbacks keep Kind by reference, so it must outlive the registration; a temporary
// descriptor would leave them dangling.
template <class T>
void RegisterStockKind(const TTradeDocKind& Kind)
{
    RegisterPlugin(PluginIndexByID(Kind.PluginGUID),
        [&Kind](std::shared_ptr<IPluginManager> m, bool f) { return TradeDocFactory<T>(Kind, std::move(m), f); },
        [&Kind](TPluginInfo& info) { info = TTradeDocListForm::Info(Kind); });
}
} // namespace

void RegisterStockDocPlugins()
{
    // The form type and the descriptor must belong together; the template does not check it.
    RegisterStockKind<TMoveItemListForm>(MoveItemKind());
    RegisterStockKind<TItemRestListForm>(ItemRestKind());
    RegisterStockKind<TDebtRestListForm>(DebtRestKind());
    RegisterStockKind<TInActListForm>(InActKind());
    RegisterStockKind<TOutActListForm>(OutActKind());
}
