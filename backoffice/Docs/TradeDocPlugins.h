#pragma once
// Fills the plug-in table's rows of the trade document kinds built here.
void RegisterTradeDocPlugins();
