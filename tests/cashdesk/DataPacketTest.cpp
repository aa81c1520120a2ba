// The datapacket file: what is written reads back the same, what the scanner could not read
// back is refused before a byte changes, and malformed files are told, keeping whole rows.
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Win1251.h"
#include "platform/xml/DataPacket.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lovir;
using T = DataPacketTable::FieldType;

namespace {

// The tests address fields by number, so this order is fixed: 0 is Name, 1 is Price, 2 is Code.
DataPacketTable Table()
{
    DataPacketTable t;
    t.addField(QStringLiteral("Name"), T::String, 50);
    t.addField(QStringLiteral("Price"), T::Currency);
    t.addField(QStringLiteral("Code"), T::Integer);
    return t;
}

struct DataPacketFile : ::testing::Test {
    QTemporaryDir dir;
    QString path(const char* name = "list.xml") const { return dir.filePath(QLatin1String(name)); }
    // Windows-1251 takes one byte per character, so a byte offset in the file equals the
    // character's position in the text. A failed ASSERT leaves only this helper, not the test.
    void write(const QString& text, const char* name = "list.xml") const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ToWin1251(text));
    }
    QByteArray read(const char* name = "list.xml") const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Loads into a fresh table; the error text, empty when none.
    QString load(DataPacketTable& t, const char* name = "list.xml")
    {
        // Turning the exception into text lets a test compare success and failure alike with
        // EXPECT_EQ. Rows read before the throw stay in the table, where their number can be
        // checked.
        try {
            DataPacket().loadFromFile(t, path(name));
        } catch (const DataPacketError& e) {
            return e.text();
        }
        return QString();
    }
};

// The head must bring both opening tags, and the rows must end with their own line break: only the
// closing tags are added here.
QString Packet(const QString& head, const QString& rows)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n") + head + QStringLiteral("\r\n") + rows
           + QStringLiteral("</recorddata>\r\n</datapacket>\r\n");
}

// Size 6 counts the letters of the name, and size -1 with no value marks NULL. The same text
// serves as expected output and as input, so it must match what the writer produces exactly.
const QString Row1 = QStringLiteral("<row>\r\n<field name=\"Name\" size=\"6\">\r\n<![CDATA[Стекло]]>\r\n</field>\r\n"
                                    "<field name=\"Price\" value=\"12.5\"/>\r\n<field name=\"Code\" size=\"-1\"/>\r\n</row>\r\n");

} // namespace

TEST_F(DataPacketFile, RoundTripOfTextMoneyAndNull)
{
    DataPacketTable t = Table();
    int r = t.appendRow();
    t.setValue(r, 0, QStringLiteral("Стекло"));
    t.setValue(r, 1, QVariant::fromValue(Currency::fromString(QStringLiteral("12.5"))));
    t.setValue(r, 2, QVariant());
    r = t.appendRow();
    t.setValue(r, 0, QString());   // empty, not NULL
    t.setValue(r, 1, QVariant::fromValue(Currency::fromString(QStringLiteral("-0.0001"))));
    t.setValue(r, 2, 7);
    DataPacket p;
    p.saveToFile(t, path());

    // The raw file is checked before it is loaded, because a writer and a reader sharing one
    // mistake would still agree with each other.
    const QString text = FromWin1251(read());
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                                               "<datapacket version=\"2.000\" Options=\"\">\r\n<recorddata count=\"2\">\r\n")));
    EXPECT_TRUE(text.contains(Row1)) << text.toStdString();
    // An empty text has size 0 and no CDATA section, which keeps it apart from NULL with its size
    // -1.
    EXPECT_TRUE(text.contains(QStringLiteral("<field name=\"Name\" size=\"0\">\r\n</field>")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</recorddata>\r\n</datapacket>\r\n")));

    DataPacketTable back = Table();
    ASSERT_EQ(load(back), QString());
    ASSERT_EQ(back.rowCount(), 2);
    for (int row = 0; row < 2; ++row)
        for (int f = 0; f < 3; ++f) EXPECT_EQ(back.value(row, f), t.value(row, f)) << row << " " << f;
    EXPECT_FALSE(back.value(0, 2).isValid());
    EXPECT_TRUE(back.value(1, 0).isValid());
}

TEST_F(DataPacketFile, MalformedFilesAreToldAndWholeRowsKept)
{
    const QString head = QStringLiteral("<datapacket version=\"2.000\" Options=\"\">\r\n<recorddata count=\"%1\">");
    // The rows member is the number of rows left after loading. In the edited case the name grows
    // to 7 characters while size still says 6, so the second row fails and one remains. With a
    // declared count of 3, the two rows present are kept and the shortage is reported.
    const struct {
        const char* what;
        QString text;
        const char* error;
        int rows;
    } cases[] = {
        {"version 3", Packet(QStringLiteral("<datapacket version=\"3.000\" Options=\"\">\r\n<recorddata count=\"1\">"), Row1),
         "Несовлестимая версия пакета", 0},
        {"count 3, two rows", Packet(head.arg(3), Row1 + Row1), "Insufficient Record Count Received", 2},
        {"count 0 is not checked", Packet(head.arg(0), Row1 + Row1), "", 2},
        {"CDATA edited", Packet(head.arg(2), Row1 + QString(Row1).replace(QStringLiteral("Стекло"), QStringLiteral("Стёкла!"))),
         "Unexpected CDATA Size", 1},
        {"three attributes", Packet(head.arg(1), QStringLiteral("<row>\r\n<field name=\"Code\" value=\"1\" size=\"1\"/>\r\n</row>\r\n")),
         "Insufficient number of parameters", 0},
        {"unknown pair", Packet(head.arg(1), QStringLiteral("<row>\r\n<field name=\"Code\" text=\"1\"/>\r\n</row>\r\n")),
         "Unexpected parameter(s)", 0},
        {"capital tags", Packet(QStringLiteral("<DATAPACKET Version=\"2.000\" Options=\"x\">\r\n<RecordData count=\"1\">"),
                                QString(Row1).replace(QStringLiteral("<row>"), QStringLiteral("<ROW>"))),
         "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        DataPacketTable t = Table();
        EXPECT_EQ(load(t), QString::fromUtf8(c.error));
        EXPECT_EQ(t.rowCount(), c.rows);
        if (c.rows > 0) {
            EXPECT_EQ(t.value(0, 0).toString(), QStringLiteral("Стекло"));
        }
    }
    DataPacketTable t = Table();
    EXPECT_EQ(load(t, "missing.xml"), QStringLiteral("Файл не существует"));
}

// What the scanner could not read back is refused; the file on disk stays as it was, also when
// the disk fails midway.
TEST_F(DataPacketFile, UnreadableTextsAndFailedWritesKeepTheOldFile)
{
    DataPacketTable good = Table();
    good.setValue(good.appendRow(), 0, QStringLiteral("Вода"));
    DataPacket().saveToFile(good, path());
    const QByteArray before = read();

    // The first four contain pieces of the file's own markup, the closing tag in capitals
    // included; the omega has no code in windows-1251.
    for (const char* bad : {"a]]>b", "x</field>y", "</ROW>", "<![CDATA[", "Ω"}) {
        SCOPED_TRACE(bad);
        DataPacketTable t = Table();
        t.setValue(t.appendRow(), 0, QString::fromUtf8(bad));
        EXPECT_THROW(DataPacket().saveToFile(t, path()), DataPacketError);
        EXPECT_EQ(read(), before);
    }
    // Options are written between double quotes, so a quote inside would end the attribute early.
    DataPacket withOptions;
    withOptions.setOptions(QStringLiteral("a\"b"));
    EXPECT_THROW(withOptions.saveToFile(good, path()), DataPacketError);
    EXPECT_EQ(read(), before);
    {
        // The block limits the simulated disk failure to one save; the save further down has to
        // succeed.
        AtomicWriteFailure full(10);
        EXPECT_THROW(DataPacket().saveToFile(Table(), path()), DataPacketError);
    }
    EXPECT_EQ(read(), before);

    // A double quote and a line break are fine inside a text.
    DataPacketTable quoted = Table();
    quoted.setValue(quoted.appendRow(), 0, QStringLiteral("\"Ёлка\"\r\n2"));
    DataPacket().saveToFile(quoted, path());
    DataPacketTable back = Table();
    ASSERT_EQ(load(back), QString());
    EXPECT_EQ(back.value(0, 0).toString(), QStringLiteral("\"Ёлка\"\r\n2"));

    // Field names go into a quoted attribute, so unfit ones are refused as soon as the field is
    // added, before a file is involved.
    DataPacketTable names;
    for (const char* name : {"a b", "a\"", "<x>", ""})
        EXPECT_THROW(names.addField(QString::fromLatin1(name), T::String), DataPacketError) << name;
}

TEST_F(DataPacketFile, Searches)
{
    // Positions to count with: the three words start at 4, 11 and 18, xyz at 25, and the file has
    // 28 bytes.
    write(QStringLiteral("abc ПРИВЕТ привет ПрИвЕт xyz"));
    SeekInXmlFile s;
    s.setFileName(path());
    const QByteArray word = ToWin1251(QStringLiteral("ПРИВЕТ"));
    const qint64 first = s.search(word, 0, s.size());
    EXPECT_EQ(first, 4);
    // searchNext goes on after the last hit with the pattern given to search, and returns -1 once
    // nothing is left.
    EXPECT_EQ(s.searchNext(), 11);
    EXPECT_EQ(s.searchNext(), 18);
    EXPECT_EQ(s.searchNext(), -1);
    // Both positions are included: 11 to 16 gives six bytes. A reversed pair gives an empty result
    // instead of an error.
    EXPECT_EQ(FromWin1251(s.copy(11, 16)), QStringLiteral("привет"));
    EXPECT_EQ(s.copy(5, 4), QByteArray());
    s.setCaseSensitive(true);
    EXPECT_EQ(s.search(word, 0, s.size()), 4);
    EXPECT_EQ(s.searchNext(), -1);
    EXPECT_EQ(s.search(word, 5, s.size()), -1);
    // The whole pattern must lie before the end.
    s.setCaseSensitive(false);
    // The end is exclusive: the word fills bytes 4 to 9, so an end of 9 cuts off its last letter
    // and 10 is the smallest that finds it.
    EXPECT_EQ(s.search(word, 0, 9), -1);
    EXPECT_EQ(s.search(word, 0, 10), 4);
    EXPECT_EQ(s.search("xyz", -5, 1000), 25);

    auto error = [&](const std::function<void()>& f) {
        try {
            f();
        } catch (const DataPacketError& e) {
            return e.text();
        }
        return QString();
    };
    // Equal positions are refused too, since the range would be empty.
    EXPECT_EQ(error([&] { s.search("a", 5, 5); }), QStringLiteral("Begin position can not exceed End position"));
    EXPECT_EQ(error([&] { s.search("", 0, 5); }), QStringLiteral("Nothing to search For..."));
    s.clear();
    EXPECT_EQ(error([&] { s.search("a", 0, 5); }), QStringLiteral("Nothing to search in..."));
    EXPECT_EQ(error([&] { s.setFileName(QString()); }), QStringLiteral("No FileName Given..."));
    EXPECT_EQ(error([&] { s.setFileName(path("none.xml")); }), path("none.xml") + QStringLiteral("\rDoes NOT Exist..."));
}
