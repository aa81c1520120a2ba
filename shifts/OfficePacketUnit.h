#pragma once
// The office packets: the request document "Packet", the packed form of the bytes that travel
// to the office, the wire frame around them, and which requests wait in the database for the
// outside sender instead of being sent.
#include "platform/xml/XmlDocument.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>
#include <stdexcept>

namespace office {

// A failure of building, packing or reading a packet; its text is shown to the operator.
struct PacketError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr quint32 PackMarker = 43690;   // 0x0000AAAA, little-endian before the zlib stream
// No packet of this system comes near this; a payload inflating beyond it is refused.
inline constexpr qint64 MaxUnpackedSize = 64ll * 1024 * 1024;
// The longest frame such a packet can make: the marker and zlib's worst case for bytes that do
// not pack (its compressBound); the transformation step keeps the length. A frame announcing
// more is refused at its length, before any of it is held.
inline constexpr qint64 MaxFrameLength =
    4 + MaxUnpackedSize + (MaxUnpackedSize >> 12) + (MaxUnpackedSize >> 14) + (MaxUnpackedSize >> 25) + 13;

// Root "Packet": one element per parameter, then "Data" with one element per data item.
// Raises PacketError when names and values differ in number.
lovir::XmlDocument BuildPacket(const QStringList& ParamNames, const QVariantList& ParamValues,
                               const QStringList& DataNames, const QVariantList& DataValues);
// The text of a value as the packet carries it.
QString PacketValueText(const QVariant& Value);

// The marker followed by the zlib stream (level 9) of Bytes.
QByteArray Pack(const QByteArray& Bytes);
// The inverse; raises PacketError "Ошибка CRC" on a wrong marker and "Ошибка распаковки пакета"
// on a broken or truncated stream or one that inflates beyond MaxUnpackedSize.
QByteArray Unpack(const QByteArray& Bytes);

// The wire frame: 0x02, the signed 32-bit little-endian payload length, the payload, 0x03.
QByteArray Frame(const QByteArray& Payload);

// Reads one frame from bytes as they arrive.
class FrameReader {
public:
    enum State { NeedMore, Done, Broken };
    // Feeds bytes; answers Done when a whole frame is read (Payload holds it; bytes after the
    // frame are left unread), Broken with Error set when the frame cannot be valid.
    State Feed(const QByteArray& Bytes);
    State state() const { return FState; }
    // How many bytes the frame still takes at least, never more than it takes: a reader that
    // reads no more than this leaves whatever follows the frame where it was.
    qint64 Wanted() const;
    QByteArray Payload;
    QString Error;
    // What the reader has passed, for the link's trace: "STX", "Data", "ETX".
    QStringList Steps;

private:
    State FState = NeedMore;
    QByteArray FHead;   // STX and length
    qint64 FLength = -1;
};

// Whether a request waits for the outside sender (while the link allows it) and with which
// priority; by its "CmdClass" and "Cmd".
bool IsDeferred(const lovir::XmlDocument& Request, int& Priority);
bool IsDeferredPair(int CmdClass, int Cmd, int& Priority);

// A child of the root read as a whole number; -1 when missing or not a number.
int ReadPacketInt(const lovir::XmlDocument& Doc, const QString& Name);

// The 16-byte field: a GUID in its usual binary layout (first three groups little-endian).
QByteArray GuidToBytes(const QString& Guid);    // raises PacketError on bad text
QString GuidFromBytes(const QByteArray& Bytes); // "{XXXXXXXX-...}"

// The text of a reply in its declared encoding; raises PacketError when the bytes are not in it
// or the XML is not well-formed, XmlStoppedError when Stop asks to end the reading.
lovir::XmlDocument ParseReply(const QByteArray& Bytes, lovir::XmlStopCheck Stop = nullptr);

// A reply as the link reads it: the unpacked payload (the 16-byte field, then the document)
// and the four values every reply carries.
struct Reply {
    QByteArray Field;   // the 16-byte field before the document
    lovir::XmlDocument Doc;
    int CmdClass = -1;
    int Cmd = -1;
    int Result = -1;
    QString Message;
    bool Done() const { return CmdClass == 0 && Cmd == 0 && Result == 0; }
};
// Raises PacketError when the payload does not unpack or holds no readable reply.
Reply DecodeReply(const QByteArray& Packed, lovir::XmlStopCheck Stop = nullptr);
// Why a reply is not the answer to the request sent with SentField and SentPacketID (the
// request's "RemitPacketID", empty when it has none); empty when it is. A reply answers it when
// its field is zero, the one sent or a session key (Keys), and it names no other packet.
QString ReplyMismatch(const Reply& Answer, const QByteArray& SentField, const QString& SentPacketID,
                      const QList<QByteArray>& Keys);

// Why the office refused a request, in the words kept beside a packet set aside.
QString RefusalReason(const Reply& Answer);
// The session key a key reply carries ("Data"/"SessionKey") and whether it asks for the field
// step ("Data"/"NeedSign"); raises PacketError when the key is no GUID.
QByteArray SessionKeyOf(const lovir::XmlDocument& Answer, bool& NeedSign);

} // namespace office
