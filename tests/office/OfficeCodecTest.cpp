// The packet codec and the frame reader against every kind of broken input, and a seeded
// mutation run over whole replies.
#include "shifts/OfficePacketUnit.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace office;

namespace {

// Turns a call's outcome into a string the tests can compare: the text of a PacketError, decoded
// as UTF-8, or an empty string when nothing was thrown. Exceptions of other types pass through and
// fail the test.
QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const PacketError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Spells out a length field by hand, so the frame tests can declare a length that does not match
// the payload. The byte order is the same on every host: Le32(100) gives 64 00 00 00.
QByteArray Le32(qint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(v, b.data());
    return b;
}

TEST(OfficeCodec, PackRoundTripsAndKeepsItsMarker)
{
    const QByteArray empty = Pack({});
    // The explicit size 4 is needed because the marker ends in zero bytes; built from the bare
    // literal, the array would stop after the second AA.
    EXPECT_EQ(empty.left(4), QByteArray("\xAA\xAA\x00\x00", 4));
    EXPECT_GT(empty.size(), 4);   // an empty zlib stream follows
    EXPECT_TRUE(Unpack(empty).isEmpty());
    EXPECT_TRUE(Unpack(QByteArray("\xAA\xAA\x00\x00", 4)).isEmpty());

    QByteArray big(200000, '\0');
    // 251 is prime, so the pattern runs through every value from 0 to 250 before repeating, zero
    // bytes included.
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7 % 251);
    EXPECT_EQ(Unpack(Pack(big)), big);
    const QByteArray text = QStringLiteral("<Packet>Смена</Packet>").toUtf8();
    EXPECT_EQ(Unpack(Pack(text)), text);
}

TEST(OfficeCodec, BrokenPackedBytesAreRefusedWithTheirText)
{
    const QByteArray good = Pack(QByteArray(5000, 'x'));
    QByteArray corrupt = good;
    // Offset 10 lies past the 4-byte marker and the 2-byte zlib header. The marker stays valid, so
    // the refusal has to come from unpacking and not from the marker check.
    corrupt[10] = char(corrupt[10] ^ 0x5A);
    corrupt[11] = char(corrupt[11] ^ 0xA5);
    // A stream inflating far beyond any packet: 80 MiB of zeros packs to a few tens of KiB.
    QByteArray bomb(4, '\0');
    qToLittleEndian<quint32>(PackMarker, bomb.data());
    {
        const QByteArray zeros(80 * 1024 * 1024, '\0');
        // compressBound gives the worst-case size for the buffer. compress2 then overwrites n with
        // the real length, which is why only the first n bytes are appended below.
        uLongf n = compressBound(uLong(zeros.size()));
        QByteArray z(int(n), '\0');
        compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(zeros.constData()), uLong(zeros.size()), 1);
        bomb += z.left(int(n));
    }
    // The first four cases fail on the marker, and two of them carry an intact stream so that
    // nothing else can be the cause. The other four have a correct marker and fail while
    // inflating. Cutting five bytes removes the 4-byte zlib checksum and one byte of the data
    // before it.
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"empty", {}, "Ошибка CRC"},
        {"short marker", QByteArray("\xAA\xAA", 2), "Ошибка CRC"},
        {"wrong marker", QByteArray("\xAA\xAA\x00\x01", 4) + good.mid(4), "Ошибка CRC"},
        {"marker big-endian", QByteArray("\x00\x00\xAA\xAA", 4) + good.mid(4), "Ошибка CRC"},
        {"truncated zlib", good.left(good.size() - 5), "Ошибка распаковки пакета"},
        {"corrupt zlib", corrupt, "Ошибка распаковки пакета"},
        {"not zlib", QByteArray("\xAA\xAA\x00\x00garbage", 11), "Ошибка распаковки пакета"},
        {"inflates too far", bomb, "Ошибка распаковки пакета"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { Unpack(c.bytes); }), c.error) << c.name;
}

TEST(OfficeCodec, FrameReaderTakesFramesCutAnywhereAndRefusesBrokenOnes)
{
    const QByteArray payload = Pack(QByteArray(16, '\x11') + "<Packet/>");
    const QByteArray frame = Frame(payload);
    // The six extra bytes are the start byte, the 4-byte little-endian length and the end byte.
    // The length counts the payload alone, as the next check shows.
    ASSERT_EQ(frame.size(), payload.size() + 6);
    EXPECT_EQ(frame.mid(1, 4), Le32(payload.size()));

    // Cut at every byte: the reader waits, then takes the whole frame.
    for (int cut = 0; cut <= frame.size(); ++cut) {
        FrameReader r;
        EXPECT_EQ(r.Feed(frame.left(cut)), cut == frame.size() ? FrameReader::Done : FrameReader::NeedMore) << cut;
        // When cut equals the frame size, the first Feed has already finished the frame and there
        // is no rest to feed.
        if (cut < frame.size()) {
            EXPECT_EQ(r.Feed(frame.mid(cut)), FrameReader::Done) << cut;
        }
        EXPECT_EQ(r.Payload, payload);
        EXPECT_EQ(r.Steps, QStringList({"STX", "Data", "ETX"}));
    }
    // Byte by byte.
    FrameReader one;
    for (char c : frame) one.Feed(QByteArray(1, c));
    EXPECT_EQ(one.state(), FrameReader::Done);
    // An empty payload is a frame too.
    FrameReader empty;
    EXPECT_EQ(empty.Feed(Frame({})), FrameReader::Done);

    // The length is judged as soon as its four bytes are in: the oversized cases carry no payload
    // and are still refused. A negative length of huge magnitude gets the "too large" text, while
    // -5 gets the "wrong length" one. With a declared length of 2, "ab" is the payload and "c"
    // stands where the end byte must be.
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
    } broken[] = {
        {"bad STX", "\x05" + frame.mid(1), "Неверное начало пакета"},
        {"bad ETX", frame.left(frame.size() - 1) + "\x04", "Неверное окончание пакета"},
        {"negative length", "\x02" + Le32(-5) + "abcde\x03", "Неверная длина пакета"},
        {"negative huge length", "\x02" + Le32(-0x7FFFFFFF), "Пакет слишком большой, возможно возникла ошибка передачи данных!"},
        {"huge length", "\x02" + Le32(0x40000001), "Пакет слишком большой, возможно возникла ошибка передачи данных!"},
        // more than any packet that unpacks within its limit can take
        {"a gibibyte", "\x02" + Le32(0x40000000), "Пакет слишком большой, возможно возникла ошибка передачи данных!"},
        {"one past the packet limit", "\x02" + Le32(qint32(MaxFrameLength + 1)),
         "Пакет слишком большой, возможно возникла ошибка передачи данных!"},
        {"length shorter than payload", "\x02" + Le32(2) + "abcde\x03", "Неверное окончание пакета"},
    };
    for (const auto& c : broken) {
        // Each case gets its own reader, so no state is carried over from the frame before it.
        FrameReader r;
        EXPECT_EQ(r.Feed(c.bytes), FrameReader::Broken) << c.name;
        EXPECT_EQ(r.Error, c.error) << c.name;
    }
    // The largest packet that unpacks fits the frame limit, whatever its bytes.
    EXPECT_GE(MaxFrameLength, 4 + qint64(compressBound(uLong(MaxUnpackedSize))));
    // With the check above, this holds the limit in a narrow band: room for the 4-byte marker plus
    // zlib's worst case, yet less than one percent above MaxUnpackedSize. Changing either constant
    // alone can break one side.
    EXPECT_LT(MaxFrameLength, MaxUnpackedSize + MaxUnpackedSize / 100);
    FrameReader atLimit;
    // The limit itself is still allowed, so the reader goes on waiting for the payload; one more
    // byte is refused in the table above.
    EXPECT_EQ(atLimit.Feed("\x02" + Le32(qint32(MaxFrameLength)) + "abc"), FrameReader::NeedMore);
    // A length longer than what comes waits (the link's time-out ends it).
    FrameReader longer;
    EXPECT_EQ(longer.Feed("\x02" + Le32(100) + "abc"), FrameReader::NeedMore);
}

TEST(OfficeCodec, BuilderTableAndKeyLayout)
{
    EXPECT_EQ(ErrorOf([] { BuildPacket({"CmdClass", "Cmd"}, {1}, {}, {}); }), "Size of ParamName <> Size of ParamValue");
    EXPECT_EQ(ErrorOf([] { BuildPacket({}, {}, {"a"}, {}); }), "Size of DataName <> Size of DataValue");
    const lovir::XmlDocument d = BuildPacket({"CmdClass", "Cmd"}, {200, 5}, {"AzsCode", "Stream"}, {17, "QUJD"});
    // Parameters become direct children of the root and data values go under Data, both in the
    // order given. Spaces are removed before comparing, so the sample values contain none.
    EXPECT_EQ(d.root().toString(-1).remove(' '),
              "<Packet><CmdClass>200</CmdClass><Cmd>5</Cmd><Data><AzsCode>17</AzsCode><Stream>QUJD</Stream></Data></Packet>");
    EXPECT_EQ(d.encoding(), "windows-1251");

    const struct { int cls, cmd; bool deferred; int prio; } table[] = {
        {50, 2, true, 1}, {50, 3, true, 2}, {50, 6, true, 2}, {51, 2, true, 0}, {51, 3, true, 1}, {52, 2, true, 0},
        {52, 3, true, 1}, {53, 10, true, 2}, {53, 13, true, 0}, {54, 9, true, 3}, {200, 5, true, 9}, {200, 77, true, 9},
        {50, 4, false, 0}, {0, 1, false, 0}, {54, 10, false, 0}, {-1, -1, false, 0}};
    for (const auto& t : table) {
        // No row expects -7, so a deferred pair whose priority was never written fails the check
        // below. For pairs that are not deferred, p is not examined.
        int p = -7;
        EXPECT_EQ(IsDeferredPair(t.cls, t.cmd, p), t.deferred) << t.cls << "/" << t.cmd;
        if (t.deferred) {
            EXPECT_EQ(p, t.prio) << t.cls << "/" << t.cmd;
        }
    }

    const QByteArray k = GuidToBytes("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // The first three groups are stored with their bytes reversed, the last eight bytes as
    // written: 00112233 becomes 33 22 11 00, 4455 becomes 55 44, and 8899 stays 88 99.
    EXPECT_EQ(k, QByteArray::fromHex("33221100554477668899AABBCCDDEEFF"));
    EXPECT_EQ(GuidFromBytes(k), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(GuidToBytes("{00000000-0000-0000-0000-000000000000}"), QByteArray(16, '\0'));
    EXPECT_EQ(ErrorOf([] { GuidToBytes("не ключ"); }), "Неверный сетевой ключ");
}

TEST(OfficeCodec, RepliesMustBeWellFormedInTheirDeclaredEncoding)
{
    EXPECT_EQ(ParseReply("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><Message>\xCF\xF0\xE8\xED\xFF\xF2\xEE</Message></Packet>")
                  .root().firstChildElement().text(),
              "Принято");
    EXPECT_EQ(ParseReply(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Packet>Да</Packet>").toUtf8()).root().text(), "Да");
    // In the third case CF opens a two-byte UTF-8 sequence, but F0 cannot continue it, so the
    // bytes contradict the declared encoding.
    const struct { const char* name; QByteArray bytes; } bad[] = {
        {"empty", ""},
        {"malformed", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><Cmd></Packet>"},
        {"utf-8 declared, windows-1251 sent", "<?xml version=\"1.0\" encoding=\"utf-8\"?><Packet>\xCF\xF0\xE8</Packet>"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-none\"?><Packet/>"},
        {"not XML", "\x01\x02\x03"},
    };
    // Only the presence of a PacketError text is required here, not its wording.
    for (const auto& c : bad) EXPECT_FALSE(ErrorOf([&] { ParseReply(c.bytes); }).isEmpty()) << c.name;
}

// Every step a reply goes through on the way in, fed with mutated replies: each ends in a
// document or a PacketError, never a crash or a hang (office_codec_asan runs it under
// AddressSanitizer).
TEST(OfficeCodec, SeededMutationsOfRepliesEndInAnAnswer)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><CmdClass>0</CmdClass><Cmd>0</Cmd>"
                           "<Result>0</Result><Message>\xCF\xF0\xE8\xED\xFF\xF2\xEE</Message><Data><SessionKey>"
                           "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}</SessionKey></Data></Packet>";
    // The 16 bytes in front of the XML stand for the prefix that the loop below skips with mid(16)
    // after unpacking.
    const QByteArray frame = Frame(Pack(QByteArray(16, '\x01') + xml));
    // A fixed seed repeats the same mutations on every run, so a failing round can be reproduced.
    QRandomGenerator rng(20261212);
    int done = 0, broken = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray m = frame;
        const int edits = 1 + int(rng.bounded(4));
        // A removal or a truncation at 0 can leave nothing, and the next edit would then have no
        // position to pick; the emptiness check ends the edits early.
        for (int e = 0; e < edits && !m.isEmpty(); ++e) {
            const int at = int(rng.bounded(m.size()));
            switch (rng.bounded(4)) {
            case 0: m[at] = char(rng.bounded(256)); break;
            case 1: m.remove(at, 1 + int(rng.bounded(8))); break;
            case 2: m.insert(at, QByteArray(1 + int(rng.bounded(8)), char(rng.bounded(256)))); break;
            default: m.truncate(at); break;
            }
        }
        FrameReader r;
        r.Feed(m);
        // A reader still waiting for bytes counts as broken too, since a shortened frame never
        // gets the rest.
        if (r.state() != FrameReader::Done) {
            ++broken;
            continue;
        }
        try {
            const QByteArray plain = Unpack(r.Payload);
            // Too short a result is turned into a PacketError, so it is counted like any other
            // refusal and ParseReply never sees a missing prefix as an empty reply.
            if (plain.size() < 16) throw PacketError("short");
            ParseReply(plain.mid(16));
            ++done;
        } catch (const PacketError&) {
            ++broken;
        }
    }
    // Each round raises exactly one counter, so the sum shows that all rounds were settled. The
    // split between the two is left open, because an edit may happen to write back the byte that
    // was already there.
    EXPECT_EQ(done + broken, 3000);
    EXPECT_GT(broken, 0);
}

} // namespace
