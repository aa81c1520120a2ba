#include "platform/sys/Machine.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStorageInfo>
#include <QSysInfo>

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
    QString name = computerOverride().isEmpty() ? QSysInfo::machineHostName() : computerOverride();
    if (name.isEmpty()) {
        char buf[256] = {};
        if (gethostname(buf, sizeof buf - 1) == 0) name = QString::fromLocal8Bit(buf);
    }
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
    QStorageInfo info(path);
    return info.isValid() ? quint64(info.bytesAvailable()) : 0;
}

QString SystemDescription()
{
    QString kernel = QSysInfo::kernelType();
    if (!kernel.isEmpty()) kernel[0] = kernel[0].toUpper();
    return QStringLiteral("%1 %2 %3").arg(kernel, QSysInfo::kernelVersion(), QSysInfo::prettyProductName()).trimmed();
}

QStringList SerialPortNames()
{
    // The kernel lists every tty; those backed by a device are the machine's ports. Reading
    // sysfs directly costs a millisecond where the udev walk of QSerialPortInfo costs twenty,
    // and the list is read while the operator waits for the start form.
    QStringList names;
    const QDir dir(QStringLiteral("/sys/class/tty"));
    if (dir.exists()) {
        for (const QString& e : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
            if (QFileInfo::exists(dir.filePath(e + QStringLiteral("/device")))) names << e;
        }
        QCollator c;
        c.setNumericMode(true);
        std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return c.compare(a, b) < 0; });
        return names;
    }
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports) names << p.portName();
    return names;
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
