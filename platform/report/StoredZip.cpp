/*
 * Builds a zip archive in memory. Entries are collected first, each with its checksum, and the
 * archive is then laid out in one pass that writes every entry's header, name and bytes while
 * gathering the matching directory records in a second buffer. That directory and a closing record
 * go last, and entries keep the order in which they were added.
 */
#include "StoredZip.h"

#include "ReportError.h"

#include <QDateTime>
#include <QtEndian>
#include <zlib.h>

namespace lovir::report {

namespace {

// Only the low 16 bits of v are kept, and they go out low byte first on any host: 0x0800 becomes
// 00 08.
void put16(QByteArray& out, quint32 v)
{
    const quint16 le = qToLittleEndian(quint16(v));
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void put32(QByteArray& out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

} // namespace

void StoredZip::add(const QString& name, const QByteArray& data)
{
    const quint32 crc = quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    m_entries.push_back({name.toUtf8(), data, crc});
}

QByteArray StoredZip::finish() const
{
    // MS-DOS time and date of the entries: now, local time
    const QDateTime now = QDateTime::currentDateTime();
    // Seconds are halved to fit five bits: 13:45:30 gives 13<<11 | 45<<5 | 15 = 28079.
    const quint32 dosTime = quint32(now.time().hour() << 11 | now.time().minute() << 5 | now.time().second() / 2);
    const quint32 dosDate = quint32(std::max(0, now.date().year() - 1980) << 9 | now.date().month() << 5 | now.date().day());
    constexpr quint32 Utf8Names = 0x0800;

    QByteArray out, central;
    for (const Entry& e : m_entries) {
        // Summed in 64 bits, so the total cannot wrap before it is compared.
        if (quint64(out.size()) + quint64(e.data.size()) >= 0xFFFFFFFFull)
            throw ReportError(QStringLiteral("файл отчета слишком велик для архива"));
        // Taken before the header is appended, since the directory record must point at the
        // header's first byte.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);                 // version needed
        put16(out, Utf8Names);
        put16(out, 0);                  // stored
        put16(out, dosTime);
        put16(out, dosDate);
        put32(out, e.crc);
        // Stored data has equal packed and unpacked sizes, hence the same value twice.
        put32(out, quint32(e.data.size()));
        put32(out, quint32(e.data.size()));
        put16(out, quint32(e.name.size()));
        put16(out, 0);                  // no extra field
        out += e.name;
        out += e.data;

        put32(central, 0x02014b50);
        put16(central, 20);             // made by
        put16(central, 20);             // needed
        put16(central, Utf8Names);
        put16(central, 0);
        put16(central, dosTime);
        put16(central, dosDate);
        put32(central, e.crc);
        put32(central, quint32(e.data.size()));
        put32(central, quint32(e.data.size()));
        put16(central, quint32(e.name.size()));
        put16(central, 0);              // extra
        put16(central, 0);              // comment
        put16(central, 0);              // disk
        put16(central, 0);              // internal attributes
        put32(central, 0);              // external attributes
        put32(central, offset);
        central += e.name;
    }
    // Read before the directory is appended: a single entry with an 8-byte name and 39 bytes of
    // data gives 30 + 8 + 39 = 77.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(m_entries.size()));
    put16(out, quint32(m_entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);                      // comment
    return out;
}

} // namespace lovir::report
