#pragma once
// Fills the rows of the document import and the reference export in the plug-in table.
void RegisterExchangePlugins();
