#include "platform/sys/SingleInstance.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lovir {

SingleInstance::SingleInstance(const QString& name)
{
    QString file = name;
    file.replace(QLatin1Char('\\'), QLatin1Char('_'));
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    m_path = QDir(lockDir()).filePath(file + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance()
{
    release();
}

bool SingleInstance::acquire()
{
    if (m_fd >= 0) return true;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::write(fd, pid.constData(), size_t(pid.size()));
    }
    return true;
}

void SingleInstance::release()
{
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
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
