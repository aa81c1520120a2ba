#pragma once
// The folders the import and the export work in, kept per workplace in ini\LocalSetting.ini.
#include <QString>

// The folder of key "FolderName" in Section, ending in a separator. When none is kept: the
// user's documents folder, the program's name and Ending ("ImportDoc"), written back. The
// folder is created when missing; empty when there is none or it cannot be made.
QString ExchangeFolderName(const QString& Section, const QString& Ending);
// Asks for a folder (starting at Current) and keeps the choice; empty when cancelled.
QString ChooseExchangeFolder(const QString& Section, const QString& Current);
