#pragma once
// Registers the list plug-ins of stock transfers, opening stock and settlement balances and the
// receipt and write-off acts.
void RegisterStockDocPlugins();
