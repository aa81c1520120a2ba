// The XML data-set file: read into a table, and a table read whole is written and read again.
#include "FuzzSupport.h"
#include "platform/xml/DataPacket.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApp();
    const QString path = fuzz::AsFile(data, size, "list.xml");
    lovir::DataPacketTable table;
    lovir::DataPacket packet;
    try {
        packet.loadFromFile(table, path);
    } catch (const lovir::DataPacketError&) {
        return 0;
    }
    for (int r = 0; r < table.rowCount(); ++r)
        for (int f = 0; f < table.fieldCount(); ++f) table.text(r, f);
    QByteArray bytes;
    try {
        bytes = packet.toBytes(table);
    } catch (const lovir::DataPacketError&) {
        return 0;   // a value the writer refuses to put where it could not be read back
    }
    const QString again = fuzz::AsFile(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), "again.xml");
    lovir::DataPacketTable copy;
    try {
        lovir::DataPacket().loadFromFile(copy, again);
    } catch (const lovir::DataPacketError&) {
        std::abort();
    }
    if (copy.rowCount() != table.rowCount()) std::abort();
    return 0;
}
