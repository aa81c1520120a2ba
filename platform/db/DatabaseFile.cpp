/*
 * Tells server names from local paths, and guards the folder of a local database file against a
 * concurrent upgrade. DatabaseFolderUse holds a shared flock from construction to destruction, so
 * several programs can work in the folder together while an exclusive lock is kept out.
 * putBackLeftUpgrade() relies on the outcome of that lock and touches nothing when an upgrade was
 * found running.
 */
#include "platform/db/DatabaseFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lovir {

QString ServerOfName(const QString& name)
{
    if (name.startsWith(QLatin1String("\\\\"))) {
        const qsizetype end = name.indexOf(QLatin1Char('\\'), 2);
        // "\\host\path" gives "host"; without a second part there is no server.
        return end > 2 ? name.mid(2, end - 2) : QString();
    }
    const qsizetype scheme = name.indexOf(QLatin1String("://"));
    if (scheme > 0) {
        const QString protocol = name.left(scheme).toLower();
        if (protocol == QLatin1String("inet") || protocol == QLatin1String("inet4") || protocol == QLatin1String("inet6")
            || protocol == QLatin1String("wnet")) {
            const qsizetype end = name.indexOf(QLatin1Char('/'), scheme + 3);
            return name.mid(scheme + 3, end < 0 ? -1 : end - scheme - 3);
        }
        return QString();
    }
    // "[::1]:path": the colons of the address are inside the brackets.
    const qsizetype from = name.startsWith(QLatin1Char('[')) ? name.indexOf(QLatin1Char(']')) : 0;
    if (from < 0) return QString();
    const qsizetype colon = name.indexOf(QLatin1Char(':'), from);
    if (colon <= 1) return QString();   // none, or a drive letter
    const QString server = name.left(colon);
    // A colon inside a path, as in "/data/a:b.fdb", does not make it a server.
    if (server.startsWith(QLatin1Char('/')) || server.startsWith(QLatin1Char('.')) || server.contains(QLatin1Char('\\'))) return QString();
    return server;
}

bool NamesServer(const QString& name)
{
    return !ServerOfName(name).isEmpty();
}

DatabaseFolderUse::DatabaseFolderUse(const QString& path) : m_path(QFileInfo(path).absoluteFilePath())
{
    // Close-on-exec, because a child inheriting the descriptor would keep the lock alive after
    // this object is gone.
    m_folder = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) return;   // no folder: no file and no upgrade in it
    if (::flock(m_folder, LOCK_SH | LOCK_NB) != 0) {
        // Only a lock held by another means an upgrade; after any other failure the program goes
        // on without a lock.
        m_upgradeRunning = errno == EWOULDBLOCK;
        ::close(m_folder);
        m_folder = -1;
    }
}

DatabaseFolderUse::~DatabaseFolderUse()
{
    if (m_folder >= 0) ::close(m_folder);
}

QString DatabaseFolderUse::putBackLeftUpgrade()
{
    const QFileInfo file(m_path);
    if (m_upgradeRunning || file.exists()) return QString();
    QString stem = file.fileName();
    if (stem.endsWith(QLatin1String(".fdb"))) stem.chop(4);
    // Sorted newest first, so first() is the latest: "LovirAZS.fdb" looks for names such as
    // "LovirAZS-page4096.fdb".
    const QFileInfoList formers = QDir(file.absolutePath())
                                      .entryInfoList({stem + QStringLiteral("-page*.fdb")}, QDir::Files | QDir::Hidden | QDir::CaseSensitive,
                                                     QDir::Time);
    // Another program starting at the same time may have put it back first.
    if (formers.isEmpty()
        || ::rename(QFile::encodeName(formers.first().absoluteFilePath()).constData(), QFile::encodeName(m_path).constData()) != 0)
        return QString();
    return formers.first().absoluteFilePath();
}

} // namespace lovir
