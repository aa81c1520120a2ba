/*
 * Builds request packets and turns them into bytes, and turns the office's bytes back into a
 * checked reply. Outgoing, BuildPacket makes the XML, Pack compresses it behind a marker, and
 * Frame adds the start byte, length and end byte. Incoming, FrameReader collects a frame from
 * pieces, DecodeReply unpacks it and splits the 16-byte field from the XML, and ReplyMismatch
 * decides whether it answers the request sent. Bad data raises PacketError, except in FrameReader,
 * which stops in the Broken state and keeps the text in Error. The same unit decides which
 * requests may be deferred.
 */
#include "shifts/OfficePacketUnit.h"

#include "platform/sys/Currency.h"
#include "platform/sys/FormatSettings.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>
#include <QtEndian>
#include <zlib.h>

namespace office {

using lovir::XmlDocument;
using lovir::XmlElement;

// Dates follow the current format settings, so the text changes with them. Booleans become 1 or 0,
// since QVariant itself would write true or false; null becomes empty text.
QString PacketValueText(const QVariant& Value)
{
    if (!Value.isValid() || Value.isNull()) return {};
    if (Value.metaType() == QMetaType::fromType<QDateTime>())
        return lovir::FormatSettings::current().formatDateTime(Value.toDateTime());
    if (Value.metaType() == QMetaType::fromType<QDate>())
        return lovir::FormatSettings::current().formatDate(Value.toDate());
    if (Value.metaType() == QMetaType::fromType<bool>()) return Value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return Value.toString();
}

XmlDocument BuildPacket(const QStringList& ParamNames, const QVariantList& ParamValues,
                        const QStringList& DataNames, const QVariantList& DataValues)
{
    // Checked before anything is built, since the loops below index the values by the position of
    // the names.
    if (ParamNames.size() != ParamValues.size()) throw PacketError("Size of ParamName <> Size of ParamValue");
    if (DataNames.size() != DataValues.size()) throw PacketError("Size of DataName <> Size of DataValue");
    XmlDocument doc = XmlDocument::create(QStringLiteral("Packet"));
    for (int i = 0; i < ParamNames.size(); ++i)
        XmlDocument::setText(doc.root().appendChild(ParamNames[i]), PacketValueText(ParamValues[i]));
    // Made even when there are no data names, and placed after the parameters. The key request,
    // for example, becomes CmdClass 0 and Cmd 1, followed by Data with nextCmd and nextCmdClass.
    XmlElement data = doc.root().appendChild(QStringLiteral("Data"));
    for (int i = 0; i < DataNames.size(); ++i)
        XmlDocument::setText(data.appendChild(DataNames[i]), PacketValueText(DataValues[i]));
    return doc;
}

QByteArray Pack(const QByteArray& Bytes)
{
    // The largest size zlib can need for this input, so the buffer cannot prove too small. The
    // call replaces it with the real size: a bound of 100 allocates 104 bytes, and a result of 40
    // cuts them to 44.
    uLongf bound = compressBound(uLong(Bytes.size()));
    QByteArray out(int(4 + bound), Qt::Uninitialized);
    qToLittleEndian<quint32>(PackMarker, out.data());
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data() + 4), &bound,
                             reinterpret_cast<const Bytef*>(Bytes.constData()), uLong(Bytes.size()), 9);
    if (rc != Z_OK) throw PacketError("Ошибка упаковки пакета");
    out.resize(int(4 + bound));
    return out;
}

QByteArray Unpack(const QByteArray& Bytes)
{
    if (Bytes.size() < 4 || qFromLittleEndian<quint32>(Bytes.constData()) != PackMarker)
        throw PacketError("Ошибка CRC");
    // A marker with nothing behind it is taken as empty content; inflate would report it as an
    // error.
    if (Bytes.size() == 4) return {};
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw PacketError("Ошибка распаковки пакета");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Bytes.constData() + 4));
    zs.avail_in = uInt(Bytes.size() - 4);
    QByteArray out;
    char chunk[65536];
    int rc = Z_OK;
    // Inflated as it goes, so a stream claiming more than any packet holds stops early.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        // An error drops what this round produced; the check after the loop turns it into an
        // exception.
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(chunk, int(sizeof chunk - zs.avail_out));
        // Tested after each chunk, so the output can pass the limit by at most one chunk of 65536
        // bytes before it stops.
        if (out.size() > MaxUnpackedSize) { rc = Z_MEM_ERROR; break; }
        // Input used up with room left in the chunk and no end of stream means the data was cut
        // short. A completely filled chunk is not judged, because inflate may still hold output
        // for the next round.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) { rc = Z_BUF_ERROR; break; }
    }
    // Released before the result is judged, as the throw below would skip it.
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) throw PacketError("Ошибка распаковки пакета");
    return out;
}

// The length is little-endian and counts the payload alone. A payload of 300 bytes gets 2C 01 00
// 00 and makes a frame of 306.
QByteArray Frame(const QByteArray& Payload)
{
    QByteArray out;
    out.reserve(Payload.size() + 6);
    out.append('\x02');
    char len[4];
    qToLittleEndian<qint32>(qint32(Payload.size()), len);
    out.append(len, 4);
    out.append(Payload);
    out.append('\x03');
    return out;
}

// Keeps its place between calls, so a frame may arrive cut anywhere, even inside the length. Bytes
// after the end byte are dropped without notice, so a caller that needs them must pass no more
// than Wanted.
FrameReader::State FrameReader::Feed(const QByteArray& Bytes)
{
    int pos = 0;
    while (FState == NeedMore && pos < Bytes.size()) {
        // A negative length means the five head bytes are not complete; they are collected one by
        // one.
        if (FLength < 0) {
            FHead.append(Bytes[pos++]);
            if (FHead.size() == 1) {
                if (FHead[0] != '\x02') {
                    Error = QStringLiteral("Неверное начало пакета");
                    return FState = Broken;
                }
                Steps << QStringLiteral("STX");
            } else if (FHead.size() == 5) {
                const qint32 n = qFromLittleEndian<qint32>(FHead.constData() + 1);
                // Widened before taking the absolute value, because the smallest 32-bit number has
                // no positive counterpart. The size is refused here, before any payload is stored.
                if (qAbs(qint64(n)) > MaxFrameLength) {
                    Error = QStringLiteral("Пакет слишком большой, возможно возникла ошибка передачи данных!");
                    return FState = Broken;
                }
                if (n < 0) {
                    Error = QStringLiteral("Неверная длина пакета");
                    return FState = Broken;
                }
                FLength = n;
            }
            continue;
        }
        if (Payload.size() < FLength) {
            // With a length of 300, 120 bytes held and 500 more at hand, 180 are taken and the
            // next byte must be the end byte.
            const qint64 take = qMin<qint64>(FLength - Payload.size(), Bytes.size() - pos);
            Payload.append(Bytes.constData() + pos, int(take));
            pos += int(take);
            if (Payload.size() == FLength) Steps << QStringLiteral("Data");
            continue;
        }
        if (Bytes[pos++] != '\x03') {
            Error = QStringLiteral("Неверное окончание пакета");
            return FState = Broken;
        }
        Steps << QStringLiteral("ETX");
        return FState = Done;
    }
    // A frame of length 0 is whole after its head and closing byte.
    return FState;
}

// The most that can be read without passing the end of the frame. For a payload of 300 it starts
// at 5, then counts down from 300, then asks for 1; after the end or an error it is 0.
qint64 FrameReader::Wanted() const
{
    if (FState != NeedMore) return 0;
    if (FLength < 0) return 5 - FHead.size();
    if (Payload.size() < FLength) return FLength - Payload.size();
    return 1;
}

// Class 200 is deferred whatever its command; other classes need an exact pair. So 53 with 13
// gives priority 0, while 53 with 11 is not deferred, and Priority then keeps the caller's value.
bool IsDeferredPair(int CmdClass, int Cmd, int& Priority)
{
    struct Row { int cls, cmd, prio; };
    static const Row table[] = {{50, 2, 1}, {50, 3, 2}, {50, 6, 2}, {51, 2, 0}, {51, 3, 1}, {52, 2, 0},
                                {52, 3, 1}, {53, 10, 2}, {53, 13, 0}, {54, 9, 3}};
    if (CmdClass == 200) { Priority = 9; return true; }
    for (const Row& r : table)
        if (r.cls == CmdClass && r.cmd == Cmd) { Priority = r.prio; return true; }
    return false;
}

// A missing element, text that is no whole number and one too large for an int all give -1, so
// callers cannot tell these from a written -1. Spaces around the number are allowed.
int ReadPacketInt(const XmlDocument& Doc, const QString& Name)
{
    const XmlElement e = XmlDocument::child(Doc.root(), Name);
    if (e.isNull()) return -1;
    bool ok = false;
    const int v = e.text().trimmed().toInt(&ok);
    return ok ? v : -1;
}

bool IsDeferred(const XmlDocument& Request, int& Priority)
{
    return IsDeferredPair(ReadPacketInt(Request, QStringLiteral("CmdClass")), ReadPacketInt(Request, QStringLiteral("Cmd")),
                          Priority);
}

// The first three groups are stored with their low byte first, the last eight bytes in reading
// order: 00112233-4455-6677-8899-AABBCCDDEEFF becomes 33 22 11 00 55 44 77 66 88 99 AA and so on.
// GuidFromBytes must keep the same order.
QByteArray GuidToBytes(const QString& Guid)
{
    static const QRegularExpression nullGuid(QStringLiteral("^\\{?0{8}-0{4}-0{4}-0{4}-0{12}\\}?$"));
    const QString t = Guid.trimmed();
    const QUuid u(t);
    // QUuid is null for unreadable text and for a GUID written in zeros alike; the pattern lets
    // the written one through.
    if (u.isNull() && !nullGuid.match(t).hasMatch()) throw PacketError("Неверный сетевой ключ");
    QByteArray b(16, '\0');
    qToLittleEndian<quint32>(u.data1, b.data());
    qToLittleEndian<quint16>(u.data2, b.data() + 4);
    qToLittleEndian<quint16>(u.data3, b.data() + 6);
    for (int i = 0; i < 8; ++i) b[8 + i] = char(u.data4[i]);
    return b;
}

QString GuidFromBytes(const QByteArray& Bytes)
{
    if (Bytes.size() < 16) return {};
    QUuid u(qFromLittleEndian<quint32>(Bytes.constData()), qFromLittleEndian<quint16>(Bytes.constData() + 4),
            qFromLittleEndian<quint16>(Bytes.constData() + 6), uchar(Bytes[8]), uchar(Bytes[9]), uchar(Bytes[10]),
            uchar(Bytes[11]), uchar(Bytes[12]), uchar(Bytes[13]), uchar(Bytes[14]), uchar(Bytes[15]));
    return u.toString(QUuid::WithBraces).toUpper();
}

XmlDocument ParseReply(const QByteArray& Bytes, lovir::XmlStopCheck Stop)
{
    // The declared encoding must hold: windows-1251 takes any byte; anything else is decoded
    // strictly.
    const int end = Bytes.indexOf("?>");
    QString enc;
    if (Bytes.startsWith("<?xml") && end > 0) {
        const QByteArray decl = Bytes.left(end);
        const int at = decl.indexOf("encoding");
        if (at >= 0) {
            int q1 = at;
            while (q1 < decl.size() && decl[q1] != '"' && decl[q1] != '\'') ++q1;
            // The closing quote must be of the same kind as the opening one. Without a complete
            // pair the encoding stays empty and the reply is held to UTF-8.
            const int q2 = q1 < decl.size() ? decl.indexOf(decl[q1], q1 + 1) : -1;
            if (q2 > q1) enc = QString::fromLatin1(decl.mid(q1 + 1, q2 - q1 - 1)).trimmed();
        }
    }
    const bool win1251 = enc.compare(QLatin1String("windows-1251"), Qt::CaseInsensitive) == 0 ||
                         enc.compare(QLatin1String("cp1251"), Qt::CaseInsensitive) == 0;
    if (!win1251) {
        // Decoded just to find errors; the text is thrown away and the parser gets the original
        // bytes. Without this check, wrongly encoded text could pass with replacement characters
        // in it.
        QStringDecoder dec(enc.isEmpty() ? "UTF-8" : enc.toLatin1().constData());
        if (!dec.isValid()) throw PacketError("Ответ офиса в неизвестной кодировке");
        (void)QString(dec.decode(Bytes));
        if (dec.hasError()) throw PacketError("Ответ офиса не в объявленной кодировке");
    }
    XmlDocument doc;
    try {
        doc.loadBytes(Bytes, false, Stop);
    } catch (const lovir::XmlStoppedError&) {
        throw;   // not the reply's fault
    } catch (const lovir::XmlError& e) {
        throw PacketError(std::string("Ответ офиса не разобран: ") + e.what());
    }
    if (doc.isNull()) throw PacketError("Ответ офиса пуст");
    return doc;
}

// The inverse of what SendPacket puts together: 16 bytes of field, then the XML. Numbers that are
// missing stay -1, and judging them is left to the caller.
Reply DecodeReply(const QByteArray& Packed, lovir::XmlStopCheck Stop)
{
    const QByteArray plain = Unpack(Packed);
    if (plain.size() < 16) throw PacketError("Пакет короче сетевого ключа");
    Reply r;
    r.Field = plain.left(16);
    r.Doc = ParseReply(plain.mid(16), Stop);
    r.CmdClass = ReadPacketInt(r.Doc, QStringLiteral("CmdClass"));
    r.Cmd = ReadPacketInt(r.Doc, QStringLiteral("Cmd"));
    r.Result = ReadPacketInt(r.Doc, QStringLiteral("Result"));
    r.Message = XmlDocument::childText(r.Doc.root(), QStringLiteral("Message"));
    return r;
}

// Empty text means the reply belongs to the request. The packet id is compared first, then the
// field; a reply that names no packet is judged by its field alone.
QString ReplyMismatch(const Reply& Answer, const QByteArray& SentField, const QString& SentPacketID,
                      const QList<QByteArray>& Keys)
{
    const XmlElement id = XmlDocument::child(Answer.Doc.root(), QStringLiteral("RemitPacketID"));
    // Naming a packet when none was sent is a mismatch too, since such a reply must answer
    // something else.
    if (!id.isNull() && id.text().trimmed() != SentPacketID.trimmed()) {
        QString named = id.text().trimmed();   // the office's text, held to a readable length
        if (named.size() > 40) named = named.left(40) + QStringLiteral("…");
        return SentPacketID.isEmpty()
                   ? QStringLiteral("ответ офиса относится к пакету %1, а отправлен запрос без пакета").arg(named)
                   : QStringLiteral("ответ офиса относится к пакету %1, а отправлен пакет %2").arg(named, SentPacketID);
    }
    const QByteArray field = Answer.Field.left(16);
    // A field of zeros names no key and is accepted, as is the one the request was sent with.
    // Otherwise it must equal one of the known keys; keys shorter than 16 bytes are passed over.
    if (field.count('\0') == field.size() || field == SentField.left(16)) return {};
    for (const QByteArray& k : Keys)
        if (k.size() >= 16 && field == k.left(16)) return {};
    return QStringLiteral("ответ офиса пришел с сетевым ключом %1, а запрос отправлен с ключом %2")
        .arg(GuidFromBytes(field), GuidFromBytes(SentField));
}

QString RefusalReason(const Reply& Answer)
{
    QString why = Answer.Message.trimmed();
    if (why.isEmpty()) why = QStringLiteral("без объяснения");
    // The office's text is put in last, so a percent sign with a digit inside it is not taken for
    // a place to fill.
    return QStringLiteral("Офис отказал в приеме пакета (код %1): %2").arg(Answer.Result).arg(why);
}

QByteArray SessionKeyOf(const lovir::XmlDocument& Answer, bool& NeedSign)
{
    const XmlElement data = XmlDocument::child(Answer.root(), QStringLiteral("Data"));
    // The presence of the element decides, not its content: a NeedSign holding 0 still asks for
    // signing. It is set before the key is converted, so the caller has it even when that throws.
    NeedSign = !XmlDocument::child(data, QStringLiteral("NeedSign")).isNull();
    return GuidToBytes(XmlDocument::childText(data, QStringLiteral("SessionKey")));
}

} // namespace office
