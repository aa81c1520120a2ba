// A deferred request as the sender takes it from the store: its XML text read, the row id set,
// and the bytes packed for the wire, which must unpack to the same bytes.
#include "FuzzSupport.h"
#include "shifts/OfficePacketUnit.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApp();
    const QString xml = QString::fromUtf8(fuzz::Bytes(data, size));
    lovir::XmlDocument request;
    try {
        request.loadXml(xml);
    } catch (const lovir::XmlError&) {
        return 0;
    }
    if (request.isNull()) return 0;
    int priority = 0;
    office::IsDeferred(request, priority);
    lovir::XmlDocument::setChildText(request.root(), QStringLiteral("RemitPacketID"), QStringLiteral("17"));
    QByteArray bytes;
    try {
        bytes = request.toBytes();
    } catch (const lovir::XmlError&) {
        return 0;   // a name its code page cannot hold: refused, and the link reports the packet unsent
    }
    if (office::Unpack(office::Pack(bytes)) != bytes) std::abort();
    // What is written is read back.
    lovir::XmlDocument again;
    again.loadBytes(bytes);
    if (again.root().tagName() != request.root().tagName()) std::abort();
    return 0;
}
