#pragma once
// Fills the plug-in table's rows of the two exports (the generic "DataPacket" export window and
// the shift export for the accounting system). The start-up calls it once.
void RegisterExportPlugins();
