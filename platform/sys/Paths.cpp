/*
 * Finds the program folder and turns stored paths into real ones and back. The folder is worked
 * out anew on each call: the override first, then the environment, then the executable's place.
 * Relative paths start from it, and the resolver walks them one component at a time, listing a
 * folder only when the spelling given is not there. Backslashes become slashes on the way in and
 * return only in relative paths made for storing.
 */
#include "platform/sys/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <dirent.h>

namespace lovir {

namespace {
// The names in a folder, in QDir's order (by name, case ignored), read bare: a listing through
// QDir stats every entry, and a setting's file that is not there is looked for this way each
// time it is read.
QStringList folderNames(const QString& dir)
{
    QStringList names;
    if (DIR* d = ::opendir(QFile::encodeName(dir).constData())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names << QFile::decodeName(e->d_name);
        }
        ::closedir(d);
    }
    // Names differing only in case are ordered by character code, "INI" before "ini", so the first
    // match does not depend on the order readdir gives.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QString& overrideDir()
{
    static QString dir;
    return dir;
}
} // namespace

QString ProgramDir()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    const QString home = qEnvironmentVariable("LOVIRAZS_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(QFileInfo(home).absoluteFilePath());
    if (QCoreApplication::instance())
        return QDir::cleanPath(QCoreApplication::applicationDirPath());
    // Before the application object exists, the link to the running executable is followed;
    // section drops the file name, so /opt/azs/prog gives /opt/azs.
    return QDir::cleanPath(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2));
}

void SetProgramDir(const QString& dir)
{
    // An empty name must stay empty, as it clears the override; absoluteFilePath would turn it
    // into the current folder.
    overrideDir() = dir.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
}

QString ProgramFilePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ProgramRelativePath(const QString& path)
{
    if (path.isEmpty() || QDir::isRelativePath(path)) return path;
    const QString home = ProgramDir();
    const QString full = QDir::cleanPath(path);
    // The added slash keeps a neighbour out: with home /opt/azs, /opt/azs2/x does not count as
    // inside.
    if (!full.startsWith(home + QLatin1Char('/'))) return path;
    QString relative = full.mid(home.size() + 1);
    relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return relative;
}

QString ResolvePath(const QString& systemPath)
{
    return ResolvePath(ProgramDir(), systemPath);
}

QString ResolvePathInside(const QString& baseDir, const QString& systemPath)
{
    QString p = systemPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Whole components are compared, so "a..b" passes while "a/../b" is refused, even where it
    // would end inside the base.
    if (p.isEmpty() || p.startsWith(QLatin1Char('/')) || p.split(QLatin1Char('/')).contains(QLatin1String(".."))) return {};
    return ResolvePath(baseDir, p);
}

QString ResolvePath(const QString& baseDir, const QString& systemPath)
{
    QString p = systemPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString current;
    if (p.startsWith(QLatin1Char('/'))) {
        current = QStringLiteral("/");
    } else {
        current = baseDir;
        if (p.startsWith(QLatin1String("./")))
            p = p.mid(2);
    }
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool exists = QFileInfo(current).isDir();
    for (const QString& part : parts) {
        if (part == QLatin1String(".")) continue;
        QString next;
        const QString joined = current.endsWith(QLatin1Char('/')) ? current + part : current + QLatin1Char('/') + part;
        if (exists && part != QLatin1String("..") && QFileInfo::exists(joined)) {
            // The spelling as given exists: no folder listing, and no second look (every
            // settings read comes here).
            current = joined;
            continue;
        }
        // A ".." is never looked up in a listing; it is appended as it stands and folded by
        // cleanPath at the end.
        if (exists && part != QLatin1String("..")) {
            const QStringList entries = folderNames(current);
            // An exact name can still turn up here, for instance a link whose target is gone; it
            // wins over a spelling in another case.
            if (entries.contains(part)) {
                next = part;
            } else {
                for (const QString& e : entries) {
                    if (e.compare(part, Qt::CaseInsensitive) == 0) { next = e; break; }
                }
            }
        }
        if (next.isEmpty()) {
            next = part;
        }
        current = current.endsWith(QLatin1Char('/')) ? current + next : current + QLatin1Char('/') + next;
        // Once one component is missing, the rest are appended as given with no more disk lookups.
        exists = exists && QFileInfo::exists(current);
    }
    return QDir::cleanPath(current);
}

} // namespace lovir
