// The sender's reply reader: the office's answer to a deferred packet read as the link reads it
// (a frame arriving in pieces, the payload unpacked, the reply's values, a refusal's reason, a
// key reply's session key), whatever bytes the office sends.
#include "FuzzSupport.h"
#include "shifts/OfficePacketUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApp();
    const QByteArray in = fuzz::Bytes(data, size);
    // The first byte picks the piece size; the rest is either a frame or, when it does not
    // frame, packed as the office would pack it, so that the reply reader sees both.
    const int step = in.isEmpty() ? 1 : 1 + (uchar(in[0]) % 64);
    const QByteArray rest = in.mid(1);
    office::FrameReader reader;
    for (qsizetype pos = 0; pos < rest.size() && reader.state() == office::FrameReader::NeedMore; pos += step)
        reader.Feed(rest.mid(pos, step));
    const QByteArray payload = reader.state() == office::FrameReader::Done ? reader.Payload
                                                                           : office::Pack(QByteArray(16, '\0') + rest);
    try {
        const office::Reply r = office::DecodeReply(payload);
        if (r.Done()) {
            bool needSign = false;
            const QByteArray key = office::SessionKeyOf(r.Doc, needSign);
            if (key.size() != 16) std::abort();
        } else if (office::RefusalReason(r).isEmpty()) {
            std::abort();
        }
    } catch (const office::PacketError&) {
    } catch (const lovir::XmlError&) {
    }
    return 0;
}
