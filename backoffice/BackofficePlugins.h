#pragma once
// Fills the rows of the plug-in table that belong to the back office. The start-up calls it
// once, before the plug-in manager hands out anything. A back-office module that is not built
// keeps its row empty: no factory (the manager answers nil) and no description.
void RegisterBackofficePlugins();
