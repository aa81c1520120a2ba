// The office link's input side: a frame read as bytes arrive (in pieces), its payload unpacked
// and the reply document read.
#include "FuzzSupport.h"
#include "shifts/OfficePacketUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApp();
    const QByteArray in = fuzz::Bytes(data, size);
    // The first byte picks the piece size the socket delivers.
    const int step = in.isEmpty() ? 1 : 1 + (uchar(in[0]) % 64);
    office::FrameReader reader;
    for (qsizetype pos = 0; pos < in.size() && reader.state() == office::FrameReader::NeedMore; pos += step)
        reader.Feed(in.mid(pos, step));
    const QByteArray payload = reader.state() == office::FrameReader::Done ? reader.Payload : in;
    try {
        // The reply: the request's 16-byte id, then the document.
        const QByteArray plain = office::Unpack(payload);
        office::GuidFromBytes(plain.left(16));
        const lovir::XmlDocument reply = office::ParseReply(plain.mid(16));
        int priority = 0;
        office::IsDeferred(reply, priority);
        office::ReadPacketInt(reply, QStringLiteral("Result"));
    } catch (const office::PacketError&) {
    } catch (const lovir::XmlError&) {
    }
    try {
        office::ParseReply(in);
    } catch (const office::PacketError&) {
    } catch (const lovir::XmlError&) {
    }
    return 0;
}
