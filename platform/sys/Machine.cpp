#include "platform/sys/Machine.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSysInfo>

#include <future>

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lovir {

namespace {
QString& computerOverride()
{
    static QString s;
    return s;
}

QString cpuInfoField(const char* key)
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QByteArray k(key);
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (line.startsWith(k)) {
            const int colon = line.indexOf(':');
            if (colon > 0) return QString::fromLatin1(line.mid(colon + 1).trimmed());
        }
    }
    return QString();
}
} // namespace

QString ComputerName()
{
    // Asked for every journal row and order mark: the host's name is looked up once, as the
    // workplace's name does not change while the program runs.
    static const QString host = [] {
        QString name = QSysInfo::machineHostName();
        if (name.isEmpty()) {
            char buf[256] = {};
            if (gethostname(buf, sizeof buf - 1) == 0) name = QString::fromLocal8Bit(buf);
        }
        return name;
    }();
    const QString& name = computerOverride().isEmpty() ? host : computerOverride();
    // The journal's column holds 15 characters, as a NetBIOS name does.
    return name.left(15);
}

void SetComputerNameForTests(const QString& name)
{
    computerOverride() = name;
}

quint64 AvailablePhysicalMemory()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            if (line.startsWith("MemAvailable:")) {
                const QList<QByteArray> parts = line.simplified().split(' ');
                if (parts.size() >= 2) return parts[1].toULongLong() * 1024ULL;
            }
        }
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? quint64(pages) * quint64(size) : 0;
}

quint64 DiskFreeBytes(const QString& path)
{
    // statvfs of the folder itself: QStorageInfo reads the whole mount table first.
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return quint64(st.f_bavail) * quint64(st.f_frsize);
}

QString SystemDescription()
{
    QString kernel = QSysInfo::kernelType();
    if (!kernel.isEmpty()) kernel[0] = kernel[0].toUpper();
    return QStringLiteral("%1 %2 %3").arg(kernel, QSysInfo::kernelVersion(), QSysInfo::prettyProductName()).trimmed();
}

namespace {
std::future<QStringList>& portPrefetch()
{
    static std::future<QStringList> f;
    return f;
}

QStringList readSerialPortNames()
{
    // The kernel lists every tty; those backed by a device are the machine's ports. The names
    // are read bare and each device link is looked up relative to the folder: a stat of every
    // entry through QDir cost a millisecond and a half while the operator waits for the start
    // form, and the udev walk of QSerialPortInfo twenty.
    QStringList names;
    if (DIR* dir = ::opendir("/sys/class/tty")) {
        const int fd = ::dirfd(dir);
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const QByteArray link = QByteArray(e->d_name) + "/device";
            if (::faccessat(fd, link.constData(), F_OK, 0) == 0) names << QString::fromLocal8Bit(e->d_name);
        }
        ::closedir(dir);
        QCollator c;
        c.setNumericMode(true);
        std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return c.compare(a, b) < 0; });
        return names;
    }
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports) names << p.portName();
    return names;
}
} // namespace

void PrefetchSerialPortNames()
{
    portPrefetch() = std::async(std::launch::async, readSerialPortNames);
}

QStringList SerialPortNames()
{
    std::future<QStringList>& f = portPrefetch();
    if (f.valid()) return f.get();
    return readSerialPortNames();
}

int ProcessorLevel()
{
    return cpuInfoField("cpu family").toInt();
}

int ProcessorRevision()
{
    return cpuInfoField("model\t").toInt() * 256 + cpuInfoField("stepping").toInt();
}

} // namespace lovir
