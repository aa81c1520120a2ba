#include "backoffice/BackofficePlugins.h"

#include "backoffice/Books/DirectoryPlugins.h"
#include "backoffice/Docs/DocsSetupFrmUnit.h"
#include "backoffice/Docs/StockDocPlugins.h"
#include "backoffice/Docs/TradeDocPlugins.h"
#include "backoffice/Exchange/ExchangePlugins.h"
#include "backoffice/Reports/BackofficeReports.h"
#include "core/PluginManagerUnit.h"

void RegisterBackofficePlugins()
{
    // Each back-office module adds its RegisterPlugin line here when it is built.
    RegisterBackofficeReportPlugins();
    RegisterTradeDocPlugins();
    RegisterStockDocPlugins();
    RegisterDocsSetupPlugin();
    RegisterDirectoryPlugins();
    RegisterExchangePlugins();
}
