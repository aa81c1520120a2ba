// The generic export: the file read back gives exactly the rows, values and references the
// database holds, each row written once, secrets left out, names and values never pasted.
#include "ShiftFixture.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Win1251.h"
#include "tests/support/TestSupport.h"
#include "shifts/ExportUnit.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

using lovir::XmlDocument;
using lovir::XmlElement;
using namespace dataexport;

namespace {

// Gives each test a small station whose rows are known, and three checks that build on each other:
// ReadTables checks the file by itself and returns its tables, CheckRowsAgainstDatabase compares
// their rows with the database, and CheckReference walks an object's tree with the help of the
// references found.
class DataPacketTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        lovir::FormatSettings::useRussian();
        // The export's Date attribute comes from this clock; a running one would make the
        // comparison with the kept file fail on every run.
        lovir::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0)));
        auto exec = [this](const QString& sql) { Exec(sql); };
        office::test::AddStation(this, exec);
        office::test::AddShift(exec);
        Exec(R"(INSERT INTO "dcItems" ("ItemID", "ExtCode", "Name", "FullName", "ItemsGrpID", "NdsID", "UnitID") VALUES (102, 'I102', 'Щётка', 'Щётка', 0, 0, 1))");
        // An incoming bill of three lines over two goods, stamped at midnight; a bill without lines.
        Exec(R"(INSERT INTO "trInBillH" ("InBillHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "IsReturn", "WithinNDS")
                VALUES (1, 11, '2026-03-01 00:00:00', 2, 5, 1, 0, 1))");
        Exec(R"(INSERT INTO "trInBillH" ("InBillHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "IsReturn", "WithinNDS")
                VALUES (2, 12, '2026-03-01 10:15:00', 2, 5, 1, 0, 1))");
        const char* lines[] = {
            R"(INSERT INTO "trInBillD" ("InBillDID", "InBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NpID", "Total")
               VALUES (1, 1, 101, 1.5, 0, 12.5, 18.75, 1, 0, 18.75))",
            R"(INSERT INTO "trInBillD" ("InBillDID", "InBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NpID", "Total")
               VALUES (2, 1, 102, 2, 0, 3, 6, 0, 0, 6))",
            R"(INSERT INTO "trInBillD" ("InBillDID", "InBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NpID", "Total")
               VALUES (3, 1, 101, 0.125, 0, 12.5, 1.56, 1, 0, 1.56))",
        };
        for (const char* l : lines) Exec(QString::fromUtf8(l));
        SetExportDatabase(CommonDM->Database);
    }
    void TearDown() override
    {
        // The export's database and the clock are set outside this object, so both are put back
        // before the base class tears down and the next test starts without them.
        SetExportDatabase(nullptr);
        lovir::Clock::reset();
        CoreTest::TearDown();
    }

    // One table as the file describes it. Fields keep the file's order with the key first, and
    // Rows are sorted by RowID, so first() and last() mean the lowest and highest number in the
    // table.
    struct Table {
        QStringList Fields;
        QMap<QString, QString> Refs;        // local column -> table
        QMap<QString, QString> RefKeys;     // local column -> the referenced column
        QMap<int, XmlElement> Rows;         // RowID -> data row
    };
    // The file's tables, and every check that needs only the file.
    static QMap<QString, Table> ReadTables(const XmlDocument& doc, QStringList* order = nullptr)
    {
        QMap<QString, Table> out;
        // Row numbers run through the whole file, not through each table, so one set gathers them
        // across all tables.
        QSet<int> ids;
        for (XmlElement t = XmlDocument::child(doc.root(), "Tables").firstChildElement(); !t.isNull(); t = t.nextSiblingElement()) {
            Table table;
            const XmlElement meta = XmlDocument::child(t, "Metadata");
            for (XmlElement f = XmlDocument::child(meta, "Fields").firstChildElement(); !f.isNull(); f = f.nextSiblingElement())
                table.Fields << f.attribute("Name");
            const XmlElement cons = XmlDocument::child(meta, "Constraints");
            // The key has to be the first field: the other checks take a row's key from its first
            // child element.
            EXPECT_EQ(XmlDocument::child(cons, "PrimaryKey").attribute("Field"), table.Fields.value(0));
            for (XmlElement k = XmlDocument::child(cons, "ForeignKeys").firstChildElement(); !k.isNull(); k = k.nextSiblingElement()) {
                // Compared as a list, so a missing, an additional or a reordered attribute fails.
                EXPECT_EQ(k.attributeNames(), QStringList({"Field", "FKTable", "FKField"}));
                // A column of this table, referring to a column of its own name or, where two
                // columns refer to one table, to that table's key under another name.
                EXPECT_TRUE(table.Fields.contains(k.attribute("Field"))) << t.tagName().toStdString() << "." << k.attribute("Field").toStdString();
                table.Refs.insert(k.attribute("Field"), k.attribute("FKTable"));
                table.RefKeys.insert(k.attribute("Field"), k.attribute("FKField"));
            }
            for (XmlElement r = XmlDocument::child(t, "Rows").firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
                const int id = r.attribute("RowID").toInt();
                EXPECT_FALSE(ids.contains(id)) << "RowID " << id << " twice";
                ids.insert(id);
                table.Rows.insert(id, r);
            }
            // The returned map is sorted by table name, so the order in the file has to be handed
            // out separately.
            if (order) *order << t.tagName();
            out.insert(t.tagName(), table);
        }
        // With n different numbers, finding all of 1 to n leaves no room for a gap or a number
        // beyond. Numbers 1, 2 and 4 give n = 3, and 3 is reported missing.
        for (int i = 1; i <= ids.size(); ++i) EXPECT_TRUE(ids.contains(i)) << "RowID " << i << " missing";
        return out;
    }
    // Every data row equals its database row, column by column, in the file's text forms.
    void CheckRowsAgainstDatabase(const QMap<QString, Table>& tables)
    {
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        for (auto t = tables.begin(); t != tables.end(); ++t) {
            for (const XmlElement& row : t->Rows) {
                const XmlElement first = row.firstChildElement();
                // The row is looked up by its first element, the key. SELECT * returns the columns
                // in the table's own order, so walking elements and columns in step checks names
                // and order along with the values.
                Query q(&tr, QStringLiteral("SELECT * FROM \"%1\" WHERE \"%2\" = :V").arg(t.key(), first.tagName()));
                q.setParam("V", first.text());
                q.execute();
                // An ASSERT ends this helper, not the test that called it; the test goes on with
                // the failure recorded.
                ASSERT_TRUE(q.next()) << t.key().toStdString() << " " << first.text().toStdString();
                XmlElement c = first;
                for (int i = 0; i < q.fieldCount(); ++i, c = c.nextSiblingElement()) {
                    ASSERT_FALSE(c.isNull());
                    EXPECT_EQ(c.tagName(), q.fieldName(i));
                    // A secret column keeps its element, so the row still has every column, but
                    // its text must be empty whatever the database holds.
                    const bool secret = (t.key() == "dcAgents" && q.fieldName(i) == "Password") ||
                                        (t.key() == "sysUsers" && q.fieldName(i) == "PswHash");
                    EXPECT_EQ(c.text(), secret ? QString() : ExportValueText(q.value(i)))
                        << t.key().toStdString() << "." << q.fieldName(i).toStdString();
                }
                // After the last column no element may be left, or the file would carry something
                // the table does not have.
                EXPECT_TRUE(c.isNull());
            }
        }
    }
    // A reference row's children are the rows its data row refers to, in column order.
    static void CheckReference(const QMap<QString, Table>& tables, const XmlElement& ref, QSet<int> path, int* count)
    {
        // Counts each reference met, including those cut short. The path is passed by value, so
        // each branch has its own: a row reached through two branches is followed in both, and
        // just a row that is its own ancestor stops the walk.
        ++*count;
        const int id = ref.attribute("RowID").toInt();
        QString tableName;
        XmlElement data;
        // The reference gives a number without a table, which is enough because numbers are unique
        // in the file. A missing RowID reads as 0, belongs to no row and fails below.
        for (auto t = tables.begin(); t != tables.end(); ++t)
            if (t->Rows.contains(id)) { tableName = t.key(); data = t->Rows.value(id); }
        ASSERT_FALSE(data.isNull()) << "RowID " << id;
        if (path.contains(id)) {   // a row already on the path is referenced, not followed
            EXPECT_EQ(ref.childNodeCount(), 0);
            return;
        }
        path.insert(id);
        XmlElement child = ref.firstChildElement();
        // Data columns and child references are walked together. A column that is no reference, or
        // is empty because the database holds null, has no child, so the child pointer moves on
        // just for the columns that are followed.
        for (XmlElement c = data.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            const QString target = tables[tableName].Refs.value(c.tagName());
            if (target.isEmpty() || c.text().isEmpty()) continue;
            ASSERT_FALSE(child.isNull()) << tableName.toStdString() << "." << c.tagName().toStdString();
            // Looked up in the table the column refers to, so a number that belongs to a row of
            // another table fails here.
            const XmlElement pointed = tables[target].Rows.value(child.attribute("RowID").toInt());
            ASSERT_FALSE(pointed.isNull()) << target.toStdString();
            // The right table is not enough: the key of the row pointed at must equal the value in
            // the referring column.
            EXPECT_EQ(pointed.firstChildElement().text(), c.text());
            CheckReference(tables, child, path, count);
            child = child.nextSiblingElement();
        }
        // A child left over would be a reference that no column of the row accounts for.
        EXPECT_TRUE(child.isNull());
    }
};

TEST_F(DataPacketTest, ReadBackGivesTheDatabaseRowsAndReferences)
{
    // A comma here, while the file must have points: the check for "12.5" below fails if the
    // writer follows this setting. The setting itself must come out of the export unchanged.
    lovir::FormatSettings::current().decimalSeparator = QLatin1Char(',');
    ASSERT_TRUE(CreateExportDocument());
    ExportObject(0, 1, "Приходная накладная №11");
    ExportObject(0, 2, "Приходная накладная №12");
    ExportObject(4, 1, "Быстрая продажа №17");
    ExportObject(5, 3, "Отпуск топлива");
    ExportObject(6, 1, "Прием топлива");
    ExportObject(8, 5, "ООО Ромашка");
    // This kind brings no rows, yet its object must still appear in the file, with type and
    // subtype 0.
    ExportObject(9, 1, "ничего");
    EXPECT_EQ(lovir::FormatSettings::current().decimalSeparator, QLatin1Char(','));
    const QString file = dir->path() + "/Export.XML";
    ASSERT_TRUE(SaveExportDocument(file));

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    // The bytes are decoded before the search, as the text looked for is Cyrillic and the file is
    // in windows-1251. Searching the whole file covers every table and object name at once.
    EXPECT_FALSE(lovir::FromWin1251(bytes).contains("тайна"));
    XmlDocument doc;
    doc.loadBytes(bytes);
    EXPECT_EQ(doc.root().tagName(), "DataPacket");
    EXPECT_EQ(doc.root().attribute("Version"), "1.7");
    EXPECT_EQ(doc.root().attribute("Date"), "02.03.2026 09:30:00");

    QStringList order;
    const auto tables = ReadTables(doc, &order);
    // The first object is a bill with lines, so its lines open the file and the header follows,
    // reached through them.
    EXPECT_EQ(order.mid(0, 2), QStringList({"trInBillD", "trInBillH"}));
    EXPECT_EQ(tables["trInBillD"].Rows.size(), 3);
    EXPECT_EQ(tables["trInBillH"].Rows.size(), 2);   // bill 1 through its lines, bill 2 directly
    EXPECT_EQ(tables["dcItems"].Rows.size(), 3);      // the two goods and row 0 of the unit row 0
    EXPECT_EQ(tables["dcPartners"].Rows.size(), 1);   // partner 5, once
    EXPECT_EQ(tables["dcAgents"].Fields.count("Password"), 1);
    CheckRowsAgainstDatabase(tables);

    // Values in the file's text forms.
    const XmlElement line1 = tables["trInBillD"].Rows.first();
    EXPECT_EQ(XmlDocument::childText(line1, "Price"), "12.5");
    EXPECT_EQ(XmlDocument::childText(line1, "Quantity"), "1.5");
    // A time of exactly midnight is left out of the text: bill 1, stamped 00:00:00, gives the bare
    // date, while bill 2 keeps its 10:15:00.
    EXPECT_EQ(XmlDocument::childText(tables["trInBillH"].Rows.first(), "DateDoc"), "01.03.2026");
    EXPECT_EQ(XmlDocument::childText(tables["trInBillH"].Rows.last(), "DateDoc"), "01.03.2026 10:15:00");
    for (const XmlElement& agent : tables["dcAgents"].Rows) EXPECT_EQ(XmlDocument::childText(agent, "Password"), "");

    // Objects: kinds, names and their trees.
    const struct { QString type, sub, name; int refs; } objects[] = {
        {"1", "1", "Приходная накладная №11", 3}, {"1", "1", "Приходная накладная №12", 1}, {"1", "5", "Быстрая продажа №17", 1},
        {"1", "6", "Отпуск топлива", 1},           {"1", "7", "Прием топлива", 1},          {"2", "1", "ООО Ромашка", 1},
        {"0", "0", "ничего", 0}};
    // i walks the objects in the order they were exported; refs adds up the references of all
    // their trees. The number in each entry above counts direct children: three for the bill with
    // three lines, one for the bill without lines, where the header itself stands in.
    int i = 0, refs = 0;
    for (XmlElement o = XmlDocument::child(doc.root(), "Objects").firstChildElement(); !o.isNull(); o = o.nextSiblingElement(), ++i) {
        // Stops before an unexpected eighth object would read past the end of the array.
        ASSERT_LT(i, 7);
        EXPECT_EQ(o.attributeNames(), QStringList({"Type", "SubType", "Name"}));
        EXPECT_EQ(o.attribute("Type"), objects[i].type);
        EXPECT_EQ(o.attribute("SubType"), objects[i].sub);
        EXPECT_EQ(o.attribute("Name"), objects[i].name);
        int n = 0;
        for (XmlElement r = o.firstChildElement(); !r.isNull(); r = r.nextSiblingElement(), ++n) CheckReference(tables, r, {}, &refs);
        EXPECT_EQ(n, objects[i].refs) << objects[i].name.toStdString();
    }
    EXPECT_EQ(i, 7);
    // The partner's data row is written once; the bills and the partner object point at it.
    const int partnerRow = tables["dcPartners"].Rows.lastKey();
    // The table was found to hold a single row, so its last key is that row's number. The partner
    // object is the sixth exported, five steps after the first.
    EXPECT_EQ(XmlDocument::childText(tables["dcPartners"].Rows.value(partnerRow), "PartnerID"), "5");
    const XmlElement partnerObject = XmlDocument::child(doc.root(), "Objects").firstChildElement().nextSiblingElement()
                                         .nextSiblingElement().nextSiblingElement().nextSiblingElement().nextSiblingElement();
    EXPECT_EQ(partnerObject.firstChildElement().attribute("RowID").toInt(), partnerRow);
    // A lower bound that shows the trees were followed beyond the objects' direct children, which
    // number 8 in all.
    EXPECT_GT(refs, 20);
}

// The writer's bytes are its contract with the receiver: a fixed export (every object kind, a
// row cut on its own path, null and negative values, markup and characters the code page lacks
// in a text, a secret) must give the very file kept beside this test. After a deliberate change
// of the format or of the demo data, LOVIR_UPDATE_GOLDEN=1 rewrites that file.
TEST_F(DataPacketTest, AFixedExportIsTheSameFileByteForByte)
{
    // With this constraint every price row refers to itself, which puts a reference cut on its own
    // path into the kept file.
    Exec(R"(ALTER TABLE "dcPrices" ADD CONSTRAINT "FK_TestSelf" FOREIGN KEY ("PriceID") REFERENCES "dcPrices" ("PriceID"))");
    // One row for the awkward texts: markup characters, both kinds of quotes, a Cyrillic letter, a
    // null, and blanks at both ends of a value, which must survive the writing.
    Exec(R"(INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "PriceID", "Inn") VALUES (6, 'A&B <"Ъ"> ''q''', NULL, 1, '  x  '))");
    Exec(R"(INSERT INTO "trInBillH" ("InBillHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "IsReturn", "WithinNDS")
            VALUES (3, 13, '2026-03-01 23:59:59', 1, 6, 1, 1, 0))");
    // Negative numbers smaller than one, where a lost sign or leading zero would show, and a null
    // total.
    Exec(R"(INSERT INTO "trInBillD" ("InBillDID", "InBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NpID", "Total")
            VALUES (4, 3, 102, -0.005, 0, 0.01, -0.05, 1, 0, NULL))");
    // Read object by object, or announced first and read a run of keys at a time (with a key
    // never exported and a kind without documents): the same file.
    auto exportAll = [this](bool announced) {
        // Each call starts a new document, so equal bytes from the second call also prove that
        // neither row numbers nor rows already written carry over from the first. EXPECT is used
        // throughout because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(CreateExportDocument());
        if (announced) {
            // Key 7 is announced and not exported afterwards, and 4 and 3 below are announced in
            // the opposite order to their export. Neither may change the order or content of the
            // file.
            ExpectObjects(0, {1, 2, 3, 7});
            ExpectObjects(4, {1});
            ExpectObjects(5, {4, 3});
            ExpectObjects(6, {1});
            ExpectObjects(8, {5, 6});
            ExpectObjects(7, {99});
            ExpectObjects(9, {1});
        }
        ExportObject(0, 1, "Приходная накладная №11");
        ExportObject(0, 2, "Приходная накладная №12");
        ExportObject(0, 3, "Приходная & <накладная> \"№13\"");
        ExportObject(0, 1, "Приходная накладная №11");   // lines already in the file: the header again
        ExportObject(4, 1, "Быстрая продажа №17");
        ExportObject(5, 3, "Отпуск топлива");
        ExportObject(5, 4, "Отпуск топлива");
        ExportObject(6, 1, "Прием топлива");
        ExportObject(8, 5, "ООО Ромашка");
        ExportObject(8, 6, "A&B ✓ 😀");
        ExportObject(7, 99, "нет такого");
        ExportObject(9, 1, "ничего");
        const QString file = dir->path() + "/Export.XML";
        EXPECT_TRUE(SaveExportDocument(file));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    const QByteArray bytes = exportAll(false);
    EXPECT_EQ(exportAll(true), bytes);
    // \xda is the letter Ъ in windows-1251, written as its single byte. The double quotes are
    // escaped and the apostrophes are not.
    EXPECT_TRUE(bytes.contains("A&amp;B &lt;&quot;\xda&quot;&gt; 'q'"));
    // Characters missing from the code page become decimal references: U+2713 is 10003 and U+1F600
    // is 128512. A QString holds the second as two UTF-16 halves, which must come out as one
    // reference, not two.
    EXPECT_TRUE(bytes.contains("A&amp;B &#10003; &#128512;"));

    const QString golden = lovir::test::SourceDir() + "/tests/office/data/DataPacketGolden.xml";
    // When the variable is set the file is written first and then read back below, so the
    // comparison passes in that run and proves nothing about the change itself.
    if (qEnvironmentVariableIsSet("LOVIR_UPDATE_GOLDEN")) {
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QFile g(golden);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly)) << golden.toStdString();
    const QByteArray expected = g.readAll();
    // Finds the first differing byte, so that a failure shows up to 60 bytes before it and some
    // after, instead of two whole files. The contents are equal exactly when both sizes match and
    // this index reaches the end.
    qsizetype at = 0;
    while (at < bytes.size() && at < expected.size() && bytes[at] == expected[at]) ++at;
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(at, expected.size()) << "first difference at byte " << at << ": "
                                   << bytes.mid(qMax<qsizetype>(0, at - 60), 120).toStdString();
    EXPECT_EQ(ExportDocument().root().attribute("Date"), "02.03.2026 09:30:00");
}

TEST_F(DataPacketTest, EveryDocumentKindExportsItsLinesAndReachesItsHeaderThroughThem)
{
    Exec(R"(INSERT INTO "trOutBillH" ("OutBillHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID") VALUES (1, 21, '2026-03-01 11:00:00', 1, 5, 1))");
    Exec(R"(INSERT INTO "trOutBillD" ("OutBillDID", "OutBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NpID", "Total")
            VALUES (1, 1, 101, 1, 0, 150.25, 150.25, 1, 0, 150.25))");
    Exec(R"(INSERT INTO "trItemRestH" ("ItemRestHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID") VALUES (1, 31, '2026-03-01 12:00:00', 1, 5, 1))");
    Exec(R"(INSERT INTO "trItemRestD" ("ItemRestDID", "ItemRestHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NpID", "Total")
            VALUES (1, 1, 101, 3, 0, 150.25, 450.75, 1, 0, 450.75))");
    Exec(R"(INSERT INTO "dcStorages" ("StorageID", "ExtCode", "Name", "FullName", "FirmID") VALUES (2, 'S2', 'Склад 2', 'Склад 2', 0))");
    // Source and destination are different storages, so a reference taken from the wrong one of
    // the two columns points at a row with the wrong key and fails in CheckReference.
    Exec(R"(INSERT INTO "trMoveItemH" ("MoveItemHID", "NDoc", "DateDoc", "SrcStorageID", "DstStorageID") VALUES (1, 41, '2026-03-01 13:00:00', 1, 2))");
    Exec(R"(INSERT INTO "trMoveItemD" ("MoveItemDID", "MoveItemHID", "ItemID", "Quantity", "ItemUnitID") VALUES (1, 1, 101, 2, 0))");
    Exec(R"(INSERT INTO "cmDebtRestH" ("DebtRestHID", "NDoc", "DateDoc") VALUES (1, 51, '2026-03-01 14:00:00'))");
    Exec(R"(INSERT INTO "cmDebtRestD" ("DebtRestDID", "DebtRestHID", "PartnerID", "IsCredit", "Amount") VALUES (1, 1, 5, 1, -12.5))");
    // The subtype in the file is the kind plus one for these document kinds, as 7 gives "8". The
    // table names let one loop check all four.
    const struct { quint8 kind; QString lines, header, subType; } kinds[] = {
        {1, "trOutBillD", "trOutBillH", "2"},
        {2, "trItemRestD", "trItemRestH", "3"},
        {3, "trMoveItemD", "trMoveItemH", "4"},
        {7, "cmDebtRestD", "cmDebtRestH", "8"},
    };
    ASSERT_TRUE(CreateExportDocument());
    for (const auto& k : kinds) ExportObject(k.kind, 1, k.header);
    // Read from the document in memory; nothing is saved in this test.
    const auto tables = ReadTables(ExportDocument());
    CheckRowsAgainstDatabase(tables);
    // Objects stand in the order of export, so this pointer moves along with the list of kinds,
    // one object for each.
    XmlElement o = XmlDocument::child(ExportDocument().root(), "Objects").firstChildElement();
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.header.toStdString());
        ASSERT_FALSE(o.isNull());
        EXPECT_EQ(o.attribute("Type"), "1");
        EXPECT_EQ(o.attribute("SubType"), k.subType);
        // One row in each table: the header reached through its line must not be written a second
        // time for the object.
        EXPECT_EQ(tables[k.lines].Rows.size(), 1);
        EXPECT_EQ(tables[k.header].Rows.size(), 1);
        const XmlElement line = o.firstChildElement();
        EXPECT_TRUE(line.nextSiblingElement().isNull());
        EXPECT_TRUE(tables[k.lines].Rows.contains(line.attribute("RowID").toInt()));
        // The header hangs under the line, through the line's reference to it.
        bool headerUnderLine = false;
        // The line refers to other tables too, so the header is looked for among all its
        // references, whatever the order of the columns.
        for (XmlElement r = line.firstChildElement(); !r.isNull(); r = r.nextSiblingElement())
            headerUnderLine |= tables[k.header].Rows.contains(r.attribute("RowID").toInt());
        EXPECT_TRUE(headerUnderLine);
        int refs = 0;
        CheckReference(tables, line, {}, &refs);
        o = o.nextSiblingElement();
    }
    EXPECT_EQ(XmlDocument::childText(tables["cmDebtRestD"].Rows.first(), "Amount"), "-12.5");

    // The transfer names its two storage columns as references and carries both storages.
    const Table& move = tables["trMoveItemH"];
    EXPECT_EQ(move.Refs.value("SrcStorageID"), "dcStorages");
    EXPECT_EQ(move.Refs.value("DstStorageID"), "dcStorages");
    EXPECT_EQ(move.RefKeys.value("SrcStorageID"), "StorageID");
    EXPECT_EQ(move.RefKeys.value("DstStorageID"), "StorageID");
    EXPECT_FALSE(move.Refs.contains("StorageID"));
    QStringList storages;
    for (const XmlElement& r : tables["dcStorages"].Rows) storages << XmlDocument::childText(r, "StorageID");
    EXPECT_TRUE(storages.contains("1") && storages.contains("2")) << storages.join(",").toStdString();
}

TEST_F(DataPacketTest, NothingExportedLeavesTheFrameAndAFailedSaveIsJournalled)
{
    ASSERT_TRUE(CreateExportDocument());
    const QString file = dir->path() + "/empty.xml";
    // An export without objects is valid: the file must hold both containers, each empty.
    ASSERT_TRUE(SaveExportDocument(file));
    XmlDocument doc;
    doc.loadFile(file);
    QStringList children;
    for (XmlElement c = doc.root().firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        children << c.tagName();
        EXPECT_EQ(c.childNodeCount(), 0);
    }
    EXPECT_EQ(children, QStringList({"Tables", "Objects"}));

    // The reply is prepared before the save, because the failing save shows its message before it
    // returns.
    responder->answer("Ошибка сохранения файла экспорта!", lovir::Ok);
    // A plain file stands where the path needs a folder, so the save cannot succeed, whatever
    // rights the test runs with.
    dir->writeFile("blocker", "a file, not a folder");
    EXPECT_FALSE(SaveExportDocument(dir->path() + "/blocker/x.xml"));
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 94 AND "EventString" STARTING WITH 'Ошибка сохранения файла экспорта!')").toInt(), 1);

    // A disk that fills up while the file is written: the file saved before stays as it was.
    ExportObject(0, 1, "Приходная накладная №11");
    // The content to be preserved is the empty frame saved above, while the document in memory now
    // holds a bill. A save that touched the old file would therefore show.
    const QByteArray before = dir->readFile("empty.xml");
    {
        // The failure is in force for this block alone; the save after it must work again.
        lovir::AtomicWriteFailure full(2000);
        responder->answer("Ошибка сохранения файла экспорта!", lovir::Ok);
        EXPECT_FALSE(SaveExportDocument(file));
    }
    EXPECT_EQ(dir->readFile("empty.xml"), before);
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 94 AND "EventString" CONTAINING 'на диске нет места')").toInt(), 1);
    // The failed attempt leaves the document in memory whole, so the same export can be saved
    // without being built again.
    EXPECT_TRUE(SaveExportDocument(file));
    // The whole export is larger than the 2000 given to the failure above, so that limit did lie
    // inside the file.
    EXPECT_GT(dir->readFile("empty.xml").size(), 2000);
}

TEST_F(DataPacketTest, RowsOnTheirOwnPathAreReferencedNotFollowed)
{
    // A table whose key column also names the table it refers to: every row refers to itself.
    Exec(R"(ALTER TABLE "dcPrices" ADD CONSTRAINT "FK_TestSelf" FOREIGN KEY ("PriceID") REFERENCES "dcPrices" ("PriceID"))");
    // The document is created after the constraint is added, so that the constraint is among the
    // references the export finds. Following such a row without a stop would not end.
    ASSERT_TRUE(CreateExportDocument());
    ExportObject(0, 1, "Приходная накладная №11");
    const auto tables = ReadTables(ExportDocument());
    EXPECT_EQ(tables["dcPrices"].Refs.value("PriceID"), "dcPrices");
    int refs = 0;
    for (XmlElement r = XmlDocument::child(ExportDocument().root(), "Objects").firstChildElement().firstChildElement(); !r.isNull();
         r = r.nextSiblingElement())
        CheckReference(tables, r, {}, &refs);
    // The bill has three lines, each counted once, so more than three means that the walk went
    // below the lines.
    EXPECT_GT(refs, 3);
}

TEST_F(DataPacketTest, NamesAreQuotedValuesBoundAndNullReferencesNotFollowed)
{
    ASSERT_TRUE(CreateExportDocument());
    // A pipeline without a tank: its reference is written empty and leads nowhere.
    Exec(R"(INSERT INTO "dcDucts" ("DuctID", "Number", "DuctTypeID", "Name", "TankID", "FuelID") VALUES (2, 3, 2, 'Без резервуара', NULL, 1))");
    // Receives the reference elements as bare bytes, without a root or a declaration around them.
    QByteArray holder;
    EXPECT_EQ(ExportRows(holder, "dcDucts", "DuctID", 2), 1);
    const XmlElement tables = XmlDocument::child(ExportDocument().root(), "Tables");
    const XmlElement duct = XmlDocument::child(XmlDocument::child(tables, "dcDucts"), "Rows").firstChildElement();
    EXPECT_EQ(XmlDocument::childText(duct, "TankID"), "");
    // Nothing else exported here refers to a tank, so even the table's element must be missing.
    EXPECT_TRUE(XmlDocument::child(tables, "dcTanks").isNull());
    XmlDocument refs;
    // The declaration and the root element H make the fragment a document that can be parsed, in
    // the encoding the writer uses.
    refs.loadBytes("<?xml version=\"1.0\" encoding=\"windows-1251\"?><H>" + holder + "</H>");
    EXPECT_EQ(refs.root().firstChildElement().childNodeCount(), 1);   // the fuel only

    // A hostile key text travels as a value, a hostile name as a quoted identifier.
    QByteArray sink;
    // Bound as a value, the text cannot be converted to the numeric key and the query fails.
    // Pasted into the statement, it would be a condition that is true for every row.
    EXPECT_THROW(ExportRows(sink, "dcPartners", "PartnerID", "5 OR 1=1"), DbError);
    // The quote inside the name must stay part of the identifier, which then names no table. Any
    // exception will do here.
    EXPECT_ANY_THROW(ExportRows(sink, "dcPartners\" WHERE 1=1 --", "PartnerID", 5));
    // Partner 5 is written now for the first time, so this 1 also shows that the two failed calls
    // left no row marked as exported.
    EXPECT_EQ(ExportRows(sink, "dcPartners", "PartnerID", 5), 1);
    EXPECT_EQ(ExportRows(sink, "dcPartners", "PartnerID", 5), 0);   // already in the file
}

} // namespace
