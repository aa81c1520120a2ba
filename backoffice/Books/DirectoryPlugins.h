#pragma once
// Puts the reference books, the directories host and the constants page into the plug-in table.
void RegisterDirectoryPlugins();
