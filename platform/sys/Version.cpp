/*
 * Answers version questions from numbers and strings fixed at build time, with a process-wide
 * table of replacements consulted first for named values.
 */
#include "platform/sys/Version.h"

#include <QHash>

namespace lovir {

namespace {
QHash<QString, QString>& overrides()
{
    static QHash<QString, QString> h;
    return h;
}
} // namespace

FileVersion ProgramFileVersion()
{
    // Replacements do not reach this: a replaced "FileVersion" shows only through VersionValue.
    return FileVersion{LOVIRAZS_VERSION_MAJOR, LOVIRAZS_VERSION_MINOR, LOVIRAZS_VERSION_PATCH, LOVIRAZS_VERSION_TWEAK};
}

QString ProgramFileVersionString()
{
    const FileVersion v = ProgramFileVersion();
    return QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build);
}

QString VersionValue(const QString& name)
{
    // Looked up before the built-in names, so a replacement can also supply a name that has no
    // built-in value.
    auto it = overrides().constFind(name);
    if (it != overrides().constEnd()) return *it;
    if (name == QLatin1String("MainBaseVersion")) return QStringLiteral(LOVIRAZS_MAIN_BASE_VERSION);
    if (name == QLatin1String("FileVersion")) return ProgramFileVersionString();
    if (name == QLatin1String("ProductName")) return QStringLiteral("Ловир-АЗС Демо");
    return QString();
}

void OverrideVersionValue(const QString& name, const QString& value)
{
    if (value.isEmpty()) overrides().remove(name);
    else overrides().insert(name, value);
}

} // namespace lovir
