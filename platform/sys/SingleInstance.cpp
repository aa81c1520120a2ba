#include "platform/sys/SingleInstance.h"

#include <QDir>
#include <QLockFile>

namespace lovir {

SingleInstance::SingleInstance(const QString& name)
{
    QString file = name;
    file.replace(QLatin1Char('\\'), QLatin1Char('_'));
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    m_path = QDir(lockDir()).filePath(file + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    if (m_lock && m_lock->isLocked()) return true;
    m_lock = std::make_unique<QLockFile>(m_path);
    // The lock lives as long as the process; a lock whose owner died is taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) return true;
    if (m_lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        if (m_lock->getLockInfo(&pid, &host, &app) && pid > 0) return false;
        if (m_lock->removeStaleLockFile() && m_lock->tryLock(0)) return true;
    }
    return false;
}

QString SingleInstance::lockDir()
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_LOCK_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        return dir;
    }
    return QDir::tempPath();
}

} // namespace lovir
