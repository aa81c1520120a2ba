#pragma once
// Facts about this machine: its name, memory, disk, system and serial ports.
#include <QString>
#include <QStringList>

namespace lovir {

// The workplace's name as stored with journal rows: the host name cut to 15 characters.
QString ComputerName();
void SetComputerNameForTests(const QString& name); // empty restores the host name

quint64 AvailablePhysicalMemory();  // bytes
quint64 DiskFreeBytes(const QString& path); // free bytes of the drive holding path
QString SystemDescription();        // e.g. "Linux 6.1.0 Debian GNU/Linux 12 (bookworm)"
QStringList SerialPortNames();      // as the system lists them
// Starts reading the port list in the background; the next SerialPortNames() returns it.
void PrefetchSerialPortNames();
int ProcessorLevel();
int ProcessorRevision();

} // namespace lovir
