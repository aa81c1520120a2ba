#include "platform/sys/SingleInstance.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

namespace {
// The lock file is shared by every user of the machine, so the first start of any user must
// leave it usable by all: it is created readable by everyone whatever the umask, and an
// existing file is opened without O_CREAT and read-only when it is not ours. flock needs no
// write access, and O_CREAT on another user's file in a sticky folder such as /tmp is refused
// even to root where the kernel protects regular files there.
int openLockFile(const QByteArray& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == EACCES) fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);
            return fd;
        }
        if (errno != EEXIST) return -1;
        // another start made it between the two calls: open theirs
    }
    return -1;
}
} // namespace

bool SingleInstance::acquire()
{
    if (m_fd >= 0) return true;
    const int fd = openLockFile(QFile::encodeName(m_path));
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // who holds it, for a person looking; a read-only lock file simply keeps the old number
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
