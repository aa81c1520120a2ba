#include "backoffice/BackofficePlugins.h"

#include "backoffice/Exchange/ExchangePlugins.h"
#include "core/PluginManagerUnit.h"

void RegisterBackofficePlugins()
{
    // Each back-office module adds its RegisterPlugin line here when it is built.
    RegisterExchangePlugins();
}
