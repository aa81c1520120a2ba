/*
 * Holds the program-wide plug-in manager reference, empty until something assigns it.
 */
#include "core/PluginSDKUnit.h"

std::shared_ptr<IPluginManager> PluginManager;
