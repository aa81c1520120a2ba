#include "backoffice/BackofficePlugins.h"

#include "backoffice/Books/DirectoryPlugins.h"
#include "core/PluginManagerUnit.h"

void RegisterBackofficePlugins()
{
    // Each back-office module adds its RegisterPlugin line here when it is built.
    RegisterDirectoryPlugins();
}
