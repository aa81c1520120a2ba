/*
 * Finds, creates and remembers the folders for import and export. Both functions use the
 * FolderName key of the caller's section, so a folder picked in ChooseExchangeFolder is the one
 * ExchangeFolderName starts from next time. Returned paths end in '/', so a file name can be
 * appended directly.
 */
#include "backoffice/Exchange/ExchangeFolder.h"

#include "core/SettingPage.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString withSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
} // namespace

QString ExchangeFolderName(const QString& Section, const QString& Ending)
{
    lovir::IniFile ini(LocalSettingIni());
    QString folder = ini.readString(Section, QStringLiteral("FolderName"));
    if (folder.isEmpty()) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty() || !QDir().mkpath(documents)) return QString();
        // With documents folder /home/u/Documents, program file desk.exe and Ending ImportDoc this
        // gives /home/u/Documents/desk/ImportDoc/.
        folder = withSeparator(documents) + QFileInfo(lovir::ProgramFilePath()).completeBaseName() + QLatin1Char('/') + Ending
                 + QLatin1Char('/');
        ini.writeString(Section, QStringLiteral("FolderName"), folder);
    }
    // The path is resolved again on each call; the ini keeps the text as it was written.
    folder = withSeparator(lovir::ResolvePath(folder));
    if (!QDir().mkpath(folder)) return QString();
    return folder;
}

QString ChooseExchangeFolder(const QString& Section, const QString& Current)
{
    const QString chosen = lovir::GetExistingDirectory(QString(), Current);
    if (chosen.isEmpty()) return QString();
    const QString folder = withSeparator(chosen);
    lovir::IniFile(LocalSettingIni()).writeString(Section, QStringLiteral("FolderName"), folder);
    return folder;
}
