// The document import through its window: bills both ways and a transfer with new objects,
// posted and marked in the file; a second load asks; files that must be refused are refused
// with the place named and nothing changed.
#include "ExchangeFixture.h"

#include "platform/db/Database.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Paths.h"
#include "tests/support/Drive.h"

#include <QApplication>
#include <QCheckBox>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QPushButton>

using namespace exchange::test;

namespace {

// Drives one import frame as a user would, with the clock fixed so that load dates are known. The
// loader's statement hook collects the SQL texts, which lets a test prove that the contents of a
// file travel as parameters and not inside the SQL.
class Import : public ExchangeTest {
protected:
    void SetUp() override
    {
        // The base goes first: it writes the import folder into the ini file and installs the
        // responder, and both must be there when the frame opens.
        ExchangeTest::SetUp();
        lovir::Clock::setFixed(QDateTime(QDate(2026, 12, 5), QTime(10, 20, 30)));
        frame = std::make_unique<TImportDocFrame>();
        ASSERT_TRUE(frame->Open());
        // Only the text is kept. The values are expected to hold data of the file, so they are no
        // sign of trouble.
        frame->Loader()->OnStatement = [this](const QString& sql, const QVariantList& values) {
            statements << sql;
            Q_UNUSED(values);
        };
    }
    void TearDown() override
    {
        // The frame goes while the plug-ins and the database are still up; the base takes both
        // down.
        frame.reset();
        lovir::Clock::reset();
        ExchangeTest::TearDown();
    }

    // No statement the loader ran holds any of these texts of the file.
    void ExpectNoValuesInStatements(const QStringList& values)
    {
        // A hit means that a text of the file was pasted into a statement. With no statements
        // collected the check passes, so it says something only for loads that got as far as the
        // database.
        for (const QString& sql : std::as_const(statements))
            for (const QString& v : values) EXPECT_FALSE(sql.contains(v)) << sql.toStdString() << " holds " << v.toStdString();
    }

    std::unique_ptr<TImportDocFrame> frame;
    QStringList statements;
};

TEST_F(Import, BillsBothWaysAndATransferAreStoredPostedAndMarked)
{
    PutFile("bills.xml", DataFile("bills.xml"));
    Choose(*frame, "bills");
    EXPECT_EQ(frame->DocTypes(), (QStringList{"trInBillH", "trOutBillH", "trMoveItemH"}));
    QStringList captions;
    for (int i = 0; i < frame->ui()->DocTypeListBox->count(); ++i) captions << frame->ui()->DocTypeListBox->item(i)->text();
    EXPECT_EQ(captions, (QStringList{"Приход товара", "Расход товара", "Премещение товара"}));

    // The incoming bill goes first, so the tea and its stock are there when the outgoing bill and
    // the transfer draw on them.
    for (const char* kind : {"trInBillH", "trOutBillH", "trMoveItemH"}) {
        // Choose lists the folder again and selects the file anew, which matters because each load
        // rewrites it.
        Choose(*frame, "bills", kind);
        ASSERT_EQ(frame->ui()->DocGrd->rowCount(), 1);
        EXPECT_EQ(frame->ui()->DocGrd->item(0, 0)->checkState(), Qt::Checked);
        frame->ui()->LoadBtn->click();
        ASSERT_TRUE(boxes.last().contains("Загрузка документов произведена успешно.")) << AllBoxes().toStdString();
        // the list is read again from the rewritten file: loaded, so yellow and unticked
        ASSERT_EQ(frame->ui()->DocGrd->rowCount(), 1);
        EXPECT_EQ(frame->ui()->DocGrd->item(0, 0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(frame->ui()->DocGrd->item(0, 1)->background().color(), QColor(Qt::yellow));
        EXPECT_EQ(frame->ui()->DocGrd->item(0, 3)->text(), "05.12.2026 10:20:30");
    }
    // The three kinds share a file, yet loading one must not make the next look loaded: the stamps
    // belong to the documents, not to the file.
    EXPECT_EQ(questions, 0);

    // new objects came from the file once each, with their links
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcItems" WHERE "ExtCode" = 'IT-TEA')").toInt(), 1);
    EXPECT_EQ(Scalar(R"(SELECT g."Name" FROM "dcItems" i JOIN "dcItemsGrps" g ON g."ItemsGrpID" = i."ItemsGrpID"
                        WHERE i."ExtCode" = 'IT-TEA')").toString(), "Напитки");
    EXPECT_EQ(Scalar(R"(SELECT "IsSet" FROM "dcItems" WHERE "ExtCode" = 'IT-TEA')").toInt(), 0) << "IsSet is never taken from a file";
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcItemUnits" u JOIN "dcItems" i ON i."ItemID" = u."ItemID"
                        JOIN "dcUnits" n ON n."UnitID" = u."UnitID" WHERE i."ExtCode" = 'IT-TEA' AND n."ExtCode" = 'U-BOX'
                        AND u."Factor" = 20)").toInt(), 1);
    EXPECT_EQ(Scalar(R"(SELECT "Rem" FROM "trInBillH" WHERE "NDoc" = 101)").toString(), "Приход чая от поставщика");
    EXPECT_EQ(Scalar(R"(SELECT CAST("DateDoc" AS DATE) FROM "trInBillH" WHERE "NDoc" = 101)").toDate(), QDate(2026, 12, 1));
    // Amounts are compared as text with two decimals, which keeps binary rounding out of the
    // check.
    auto money = [&](const QString& sql) { return Scalar(sql).value<lovir::Currency>().toPlainString(2); };
    EXPECT_EQ(money(R"(SELECT "Price" FROM "trInBillD")"), "150.50");

    // posted: stock in base units (boxes of 20) per storage, and the settlements
    auto stock = [&](const QString& storage) {
        return Scalar(R"(SELECT CAST(SUM(r."Quantity") AS INTEGER) FROM "rgItemRests" r
                         JOIN "dcItems" i ON i."ItemID" = r."ItemID" JOIN "dcStorages" s ON s."StorageID" = r."StorageID"
                         WHERE i."ExtCode" = 'IT-TEA' AND s."ExtCode" = :s)", {{"s", storage}}).toInt();
    };
    // Ten boxes of 20 came in, which makes 200; the sale takes 40 and the transfer 20, leaving
    // 140. The 20 moved turn up in ST-KIOSK, a storage whose code the fixture does not set, so it
    // came from the file.
    EXPECT_EQ(stock("ST1"), 200 - 40 - 20);
    EXPECT_EQ(stock("ST-KIOSK"), 20);
    // Ten boxes at 150.50 make 1505.00. What is owed to the supplier is stored as negative, what
    // the buyer owes as positive.
    EXPECT_EQ(money(R"(SELECT "Amount" FROM "rgDebts" WHERE "PartnerID" = 2 AND "DocTypeID" = 1)"), "-1505.00");
    EXPECT_EQ(money(R"(SELECT "Amount" FROM "rgDebts" WHERE "PartnerID" = 1 AND "DocTypeID" = 2)"), "600.00");

    // the file now carries the load date on every header and line
    lovir::XmlDocument marked;
    // Read after the last of the three rewrites, so this also shows that a later load keeps the
    // stamps of the earlier ones.
    marked.loadBytes(ReadFile("bills.xml"), true);
    int stamps = 0;
    for (lovir::XmlElement s = lovir::XmlDocument::child(marked.root(), "documents").firstChildElement(); !s.isNull();
         s = s.nextSiblingElement()) {
        const lovir::XmlElement row = s.firstChildElement();
        // The file holds a two-digit year, while the grid shows the same moment with four digits.
        EXPECT_EQ(lovir::XmlDocument::childText(row, "LoadDocDate"), "05.12.26 10:20:30");
        const lovir::XmlElement line = lovir::XmlDocument::child(row, "rows").firstChildElement();
        EXPECT_EQ(lovir::XmlDocument::childText(line, "LoadDocDate"), "05.12.26 10:20:30");
        stamps += 2;
    }
    // Three sections, each with a header and a line checked, make 6. The count also fails the test
    // if the loop found no sections at all.
    EXPECT_EQ(stamps, 6);
    ExpectNoValuesInStatements({"IT-TEA", "SUP", "150.50", "Приход чая", "01.12.26", "U-BOX", "ST-KIOSK"});
    // the statements with their values went to the journal
    EXPECT_GE(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 114
                        AND "EventString" STARTING WITH 'Загрузка документа: insert into "trInBillD"')").toInt(), 1);
}

// From the keyboard: Tab leaves the list of documents for the buttons below it.
TEST_F(Import, TabLeavesTheDocumentListForTheButtons)
{
    PutFile("bills.xml", DataFile("bills.xml"));
    Choose(*frame, "bills");
    frame->show();
    // Keyboard focus moves only in an active window, so the frame is shown and activated before
    // any Tab.
    ASSERT_TRUE(lovir::test::Activate(frame.get()));
    ASSERT_TRUE(lovir::test::TabTo(frame->ui()->DocGrd));
    // A Qt table by default keeps Tab for moving between its cells, and the focus would then not
    // get out of the list.
    EXPECT_TRUE(lovir::test::TabTo(frame->ui()->LoadBtn));
}

TEST_F(Import, LoadingAgainAsksAndDecliningRollsBackAndLeavesTheFileAlone)
{
    PutFile("bills.xml", DataFile("bills.xml"));
    Choose(*frame, "bills", "trInBillH");
    frame->ui()->LoadBtn->click();
    ASSERT_TRUE(boxes.last().contains("успешно")) << AllBoxes().toStdString();
    // Taken after the first load, so it already holds the load date. A declined reload must leave
    // exactly these bytes.
    const QByteArray marked = ReadFile("bills.xml");
    const auto before = Counts();

    // After a load the list comes back with the row unticked, so a repeat has to be ticked by
    // hand.
    frame->ui()->DocGrd->item(0, 0)->setCheckState(Qt::Checked);
    // The responder now answers a question box with Cancel.
    confirm = false;
    frame->ui()->LoadBtn->click();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(AllBoxes().contains("Подтвердите повторную загрузку документа \"101\"!"));
    EXPECT_TRUE(boxes.last().contains("Загрузка прервана пользователем"));
    // The rollback must take the goods, stock and debts with it, not just the bill; Counts covers
    // them all.
    EXPECT_EQ(Counts(), before);
    EXPECT_EQ(ReadFile("bills.xml"), marked);

    // confirmed, the same document is loaded a second time
    confirm = true;
    frame->ui()->DocGrd->item(0, 0)->setCheckState(Qt::Checked);
    frame->ui()->LoadBtn->click();
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(boxes.last().contains("успешно")) << AllBoxes().toStdString();
    // The counts were taken after the first load, so one more bill means that the repeat is stored
    // beside the first and does not replace it.
    EXPECT_EQ(Count("trInBillH"), before.value("trInBillH") + 1);
}

TEST_F(Import, AFileThatCannotBeMarkedAfterTheCommitIsReported)
{
    PutFile("bills.xml", DataFile("bills.xml"));
    Choose(*frame, "bills", "trOutBillH");
    // The hook runs between the commit and the marking of the file. A folder of the same name then
    // stands in the way, so the marking fails at a point where the database can no longer be
    // rolled back.
    frame->Loader()->OnCommitted = [this] {
        QFile::remove(importDir + "bills.xml");
        QDir().mkpath(importDir + "bills.xml");   // the marked file can no longer take its place
    };
    frame->ui()->LoadBtn->click();
    EXPECT_TRUE(AllBoxes().contains("Документы загружены, но файл импорта не отмечен датой загрузки")) << AllBoxes().toStdString();
    // The user must not be told of a plain success: without the date in the file, another load of
    // it would not be recognised as a repeat.
    EXPECT_FALSE(AllBoxes().contains("успешно")) << AllBoxes().toStdString();
    EXPECT_EQ(Count("trOutBillH"), 1) << "the documents stay loaded";
    EXPECT_TRUE(QFileInfo(importDir + "bills.xml").isDir());
    // The folder that took the file's name is not counted among files, so any entry here would be
    // a leftover of the marking.
    EXPECT_EQ(QDir(importDir).entryList(QDir::Files).size(), 0) << "no temporary file is left";
}

TEST_F(Import, NothingTickedLoadsNothing)
{
    PutFile("bills.xml", DataFile("bills.xml"));
    Choose(*frame, "bills", "trOutBillH");
    // The list ticks fresh documents by itself, so the tick has to be taken off.
    frame->ui()->DocGrd->item(0, 0)->setCheckState(Qt::Unchecked);
    const auto before = Counts();
    frame->ui()->LoadBtn->click();
    EXPECT_TRUE(boxes.last().contains("Нет загруженных документов!")) << AllBoxes().toStdString();
    EXPECT_EQ(Counts(), before);
}

// One record per file row: an unreadable row is listed unticked, cannot be loaded, and the
// ticks of the rows after it stay with their own documents.
TEST_F(Import, AnUnreadableRowKeepsItsPlaceAndIsNeverLoaded)
{
    QByteArray bytes = DataFile("bills.xml");
    const QByteArray header = "  <trOutBillH generatorName=\"trGenOutBillHID\" keyField=\"OutBillHID\">\r\n";
    ASSERT_TRUE(bytes.contains(header));
    // The new row goes in front of the existing one, so document 202 moves to the second place. 31
    // February does not exist, which makes the date unreadable while the number can still be read
    // and named.
    bytes.replace(header, header + "   <row><NDoc>201</NDoc><DateDoc>31.02.26</DateDoc></row>\r\n");
    PutFile("odd.xml", bytes);
    Choose(*frame, "odd", "trOutBillH");
    ASSERT_EQ(frame->ui()->DocGrd->rowCount(), 2);
    EXPECT_TRUE(AllBoxes().contains("Ошибка структуры файла загрузки!")) << AllBoxes().toStdString();
    // The message counts rows from 1 as they stand in the file, and the inserted row is the first.
    EXPECT_TRUE(AllBoxes().contains("строка 1, документ № «201»")) << AllBoxes().toStdString();
    EXPECT_EQ(frame->ui()->DocGrd->item(0, 0)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(frame->ui()->DocGrd->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    // If the unreadable row were dropped from the list, the tick of grid row 1 would belong to
    // another document in the file.
    EXPECT_EQ(frame->ui()->DocGrd->item(1, 1)->text(), "   202");
    EXPECT_EQ(frame->ui()->DocGrd->item(1, 0)->checkState(), Qt::Checked);
    // Qt lets code set a state that the user cannot, so this reaches the loader with the bad row
    // ticked.
    frame->ui()->DocGrd->item(0, 0)->setCheckState(Qt::Checked);   // even forced, the row stays out
    // Clears away the structure error shown while listing, so that the boxes below come from the
    // load alone.
    boxes.clear();
    frame->ui()->LoadBtn->click();
    EXPECT_TRUE(AllBoxes().contains("Загрузка документов произведена успешно.")) << AllBoxes().toStdString();
    // LIST joins all the numbers in the table with commas, so a plain "202" also proves that 201
    // was not stored.
    EXPECT_EQ(Scalar(R"(SELECT LIST("NDoc") FROM "trOutBillH")").toString(), "202");
}

// One way to break the sample file. The test loop makes the file, picks the kind, presses the load
// button and looks for the expected texts in the boxes.
struct Refusal {
    // Names the case in failures, and the file too, with ".xml" added.
    const char* name;
    const char* kind;   // the document kind chosen; empty: the file itself cannot be read
    // The state of the goods box. With no kind chosen and this set, the goods are loaded by
    // themselves, as "goods-refused" does.
    bool items;
    // Gets the bytes of the good sample and returns the broken ones. The argument is a copy, so no
    // case sees the damage of another.
    std::function<QByteArray(QByteArray)> make;
    QStringList place;  // texts the messages must hold
};

QByteArray Replaced(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    // If the sample changes and the text is no longer in it, the case would go on with a good
    // file. This names the missing text instead.
    EXPECT_TRUE(bytes.contains(from)) << from.toStdString();
    return bytes.replace(from, to);
}

TEST_F(Import, RefusedFilesNameThePlaceAndChangeNothing)
{
    // The quantity is part of the match, so the code is changed in a line of ten pieces and other
    // mentions of IT-TEA stay as they are.
    const QByteArray teaLine = "      <objLink field=\"ItemID\">IT-TEA</objLink>\r\n      <Quantity>10</Quantity>";
    const std::vector<Refusal> cases = {
        {"truncated", "", false, [](QByteArray b) { return b.left(b.indexOf("<objects>") + 20); }, {"строка"}},
        // 2 MB of nesting: refused at the limit with the file's name, in the list and on loading
        {"nested-deep", "", false,
         [](QByteArray b) {
             // Each level takes 7 bytes, 3 to open and 4 to close, so 300000 levels make 2.1 MB
             // against a limit of 256.
             return Replaced(b, "<Rem>", "<Rem>" + QByteArray("<a>").repeated(300000) + QByteArray("</a>").repeated(300000));
         },
         {"не прочитан: вложенность элементов глубже 256 уровней", "nested-deep.xml", "Ошибка загрузки файла импорта документов!"}},
        // 20 000 attributes of one element: refused by their count before they are read
        {"many-attributes", "", false,
         [](QByteArray b) {
             QByteArray attributes;
             for (int i = 0; i < 20000; ++i) attributes += " a" + QByteArray::number(i) + "=\"\"";
             // The attributes go inside the opening tag, so the element stays well formed and its
             // number of attributes is the sole reason to refuse it.
             return Replaced(b, "<Rem>", "<Rem" + attributes + ">");
         },
         {"many-attributes.xml» не прочитан: у элемента <Rem> больше 256 атрибутов", "Ошибка загрузки файла импорта документов!"}},
        {"bad-bytes", "", false,
         [](QByteArray b) { return Replaced(b, "<Rem>", "<Rem>\x98"); },
         {"0x98", "строка 12, позиция 10"}},
        {"unknown-goods", "trInBillH", false,
         [&](QByteArray b) { return Replaced(b, teaLine, "      <objLink field=\"ItemID\">IT-NONE</objLink>\r\n      <Quantity>10</Quantity>"); },
         {"dcItems - Нет объекта с заданным внешним кодом IT-NONE", "документ № «101»", "раздел «trInBillD», строка 1"}},
        {"unit-twice", "trInBillH", false,
         [](QByteArray b) {
             // The second unit link is put into the same itemUnit. Taking either one silently
             // could store a wrong quantity, so the line must be refused.
             return Replaced(b, "       <objLink field=\"UnitID\">U-BOX</objLink>\r\n       <Factor>20</Factor>\r\n      </itemUnit>\r\n      <Price>150.50",
                             "       <objLink field=\"UnitID\">U-BOX</objLink>\r\n       <objLink field=\"UnitID\">U1</objLink>\r\n"
                             "       <Factor>20</Factor>\r\n      </itemUnit>\r\n      <Price>150.50");
         },
         {"указаны дважды", "документ № «101»", "раздел «trInBillD», строка 1"}},
        {"one-key-twice", "trInBillH", false,
         [](QByteArray b) {
             // U-BOX is already in the section, which makes the added object the second row with
             // that code.
             return Replaced(b, "  </dcUnits>", "   <obj><ExtCode>U-BOX</ExtCode><Name>box</Name></obj>\r\n  </dcUnits>");
         },
         {"Два объекта с одним внешним кодом «U-BOX»", "раздел «dcUnits», строка 2"}},
        {"sql-breaking", "trInBillH", false,
         [](QByteArray b) { return Replaced(b, "<Quantity>10</Quantity>", "<Quantity>10'); DELETE FROM \"dcItems\"; --</Quantity>"); },
         {"Ошибка выполнения запроса БД", "документ № «101»", "раздел «trInBillD», строка 1"}},
        {"system-table", "sysUsers", false,
         [](QByteArray b) {
             // The list of kinds is built from the sections in the file, so Choose does find
             // sysUsers there. The refusal has to come from the loader, before any row of the
             // table is written.
             return Replaced(b, " </documents>", "  <sysUsers><row><UserID>77</UserID><Login>x</Login></row></sysUsers>\r\n </documents>");
         },
         {"Таблица «sysUsers» не принимает загрузку", "раздел «sysUsers», строка 1"}},
        {"rows-without-table", "trInBillH", false,
         [](QByteArray b) { return Replaced(b, "<rows tableName=\"trInBillD\" generatorName", "<rows generatorName"); },
         {"tableName", "документ № «101»"}},
        {"goods-refused", "", true,
         [](QByteArray b) {
             // The value has two commas and is no number. The price is refused, and its goods are
             // named as not loaded.
             return Replaced(b, "  <dcItemPrices>\r\n",
                             "  <dcItemPrices>\r\n   <obj><objLink field=\"ItemID\">IT-TEA</objLink><objLink field=\"PriceID\">P1</objLink>"
                             "<Value>12,5,5</Value></obj>\r\n");
         },
         {"Товар с внешним кодом «IT-TEA» не загружен", "раздел «dcItemPrices», строка 1"}},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = QString::fromLatin1(c.name);
        const QByteArray bytes = c.make(DataFile("bills.xml"));
        PutFile(file + ".xml", bytes);
        // Cleared before the file is chosen, so the texts looked for may come from listing it or
        // from loading it.
        boxes.clear();
        statements.clear();
        // Counted anew for each case, so a case that did change something does not fail the ones
        // after it.
        const auto before = Counts();
        Choose(*frame, file, QString::fromLatin1(c.kind));
        frame->ui()->ItemsChc->setChecked(c.items);
        frame->ui()->LoadBtn->click();
        const QString all = AllBoxes();
        for (const QString& part : c.place) EXPECT_TRUE(all.contains(part)) << part.toStdString() << " in\n" << all.toStdString();
        EXPECT_FALSE(all.contains("успешно")) << all.toStdString();
        EXPECT_FALSE(all.contains("Номенклатура внесена.")) << all.toStdString();
        EXPECT_EQ(Counts(), before);
        // A refused file must not be stamped or rewritten in any way.
        EXPECT_EQ(ReadFile(file + ".xml"), bytes);
        // Pieces such as "IT-" catch any goods code of the sample, and "DELETE" catches the text
        // planted by the "sql-breaking" case.
        ExpectNoValuesInStatements({"DELETE", "IT-", "U-BOX", "150.50", "12,5"});
        frame->ui()->ItemsChc->setChecked(false);
    }
    // The loader, given the deep file with a section chosen, refuses it the same way.
    boxes.clear();
    const auto before = Counts();
    // The file is still in the folder from its case above. The window cannot offer sections of a
    // file it could not read, so the loader is called directly with one.
    EXPECT_EQ(frame->Loader()->Load(QDir(importDir).filePath("nested-deep.xml"), "trInBillH", {true}, true),
              TImportDocLoader::Result::Failed);
    const QString all = AllBoxes();
    EXPECT_TRUE(all.startsWith(QStringLiteral("Ошибка импорта документов!"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Файл «%1» не прочитан: вложенность элементов глубже 256 уровней")
                                 .arg(QDir(importDir).filePath("nested-deep.xml"))))
        << all.toStdString();
    EXPECT_EQ(Counts(), before);
}

// The load's journal is written after its commit, told step by step to the progress window,
// where a cancel is no longer heard: every line is stored.
TEST_F(Import, TheJournalOfALoadIsToldLineByLineAndACancelThereIsNotHeard)
{
    PutFile("bills.xml", DataFile("bills.xml"));
    const QString stage = QStringLiteral("Запись журнала загрузки");
    const int before = Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 114)").toInt();
    // The totals start at -1, so a load that did not report this stage fails the checks below.
    qint64 told = 0, of = -1;
    frame->Loader()->OnProgress = [&](const QString& at, qint64 done, qint64 total) {
        // Other stages get true and go on; a false there would cancel the load before its commit.
        if (at != stage) return true;
        // The count is of lines already done: the first call says 0, the next 1.
        EXPECT_EQ(done, told);
        ++told;
        of = total;
        // False asks for a cancel. The documents are committed by now, so stopping here would
        // leave a load with half a journal.
        return false;
    };
    EXPECT_EQ(frame->Loader()->Load(importDir + "bills.xml", "trInBillH", {true}, false), TImportDocLoader::Result::Loaded);
    // The hook refers to local variables of the test and is taken off while they still exist.
    frame->Loader()->OnProgress = nullptr;
    EXPECT_GT(of, 0);
    EXPECT_EQ(told, of);
    // The number announced must match the rows really added to the journal, not just the calls
    // made.
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 114)").toInt() - before, of);
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trInBillH" WHERE "NDoc" = 101)").toInt(), 1);
}

// A generated file of that many bill rows, the last one with a column no table has.
QByteArray ManyRows(int rows)
{
    QByteArray b = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<content>\r\n <documents>\r\n"
                   "  <trInBillH generatorName=\"trGenInBillHID\" keyField=\"InBillHID\">\r\n";
    // The rows count from 1, so a row's place in the file and its document number are the same.
    // The bills have no lines, which keeps the rows alike and small.
    for (int i = 1; i <= rows; ++i) {
        b += "   <row><NDoc>" + QByteArray::number(i) + "</NDoc><DateDoc>01.12.26</DateDoc><WithinNDS>1</WithinNDS>"
             "<Rem>row</Rem>" + (i == rows ? QByteArray("<NoSuchColumn>1</NoSuchColumn>") : QByteArray()) + "</row>\r\n";
    }
    return b + "  </trInBillH>\r\n </documents>\r\n</content>\r\n";
}

// Each load journals its own lines: a second load by the same loader, of a file of the same
// shape, tells and stores as many lines as the first, none of the first's again.
TEST_F(Import, EachLoadJournalsItsOwnLinesOnly)
{
    const QString stage = QStringLiteral("Запись журнала загрузки");
    const QString journalled = QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 114)");
    QList<qint64> lines;
    for (const char* name : {"first.xml", "second.xml"}) {
        SCOPED_TRACE(name);
        // Removing the unknown column turns the generated file into one that loads.
        PutFile(name, ManyRows(2).replace("<NoSuchColumn>1</NoSuchColumn>", ""));
        qint64 of = -1;
        // Only the total of the journal stage is kept; true lets the load run on.
        frame->Loader()->OnProgress = [&](const QString& at, qint64, qint64 total) {
            if (at == stage) of = total;
            return true;
        };
        const int before = Scalar(journalled).toInt();
        EXPECT_EQ(frame->Loader()->Load(importDir + name, "trInBillH", {true, true}, false), TImportDocLoader::Result::Loaded);
        frame->Loader()->OnProgress = nullptr;
        // The difference is measured around one load, so lines of the first written again by the
        // second would show up here.
        EXPECT_EQ(Scalar(journalled).toInt() - before, of);
        lines << of;
    }
    // Equal totals alone would also fit two loads that journalled nothing.
    EXPECT_GT(lines.at(0), 0);
    EXPECT_EQ(lines.at(1), lines.at(0));
}

TEST_F(Import, TwentyThousandRowsAreCheckedInLinearTimeAndACancelWritesNothing)
{
    // Every row is checked before any statement: the refusal of the last row takes the
    // processor a small factor of reading the file, not a walk from the first row for each row.
    const int rows = 20000;
    PutFile("many.xml", ManyRows(rows));
    const QString path = importDir + "many.xml";
    double cpu = lovir::test::ThreadCpuSeconds();
    {
        // The document is freed inside the block, so the time measured covers both building it and
        // letting it go.
        lovir::XmlDocument doc;
        doc.loadFile(path, true);
    }
    // Processor time of this thread, not time on the wall, so other work on the machine weighs
    // less on the result.
    const double parsed = lovir::test::ThreadCpuSeconds() - cpu;
    cpu = lovir::test::ThreadCpuSeconds();
    QList<bool> all;
    for (int i = 0; i < rows; ++i) all << true;
    const auto before = Counts();
    qint64 lastDone = -1, total = 0;
    frame->Loader()->OnProgress = [&](const QString&, qint64 done, qint64 of) {
        lastDone = done;
        total = of;
        return true;
    };
    EXPECT_EQ(frame->Loader()->Load(path, "trInBillH", all, false), TImportDocLoader::Result::Failed);
    const double checked = lovir::test::ThreadCpuSeconds() - cpu;
    // With 0.4 s of reading and a slowdown of 1 the limit is 5 * 0.4 + 2 = 4 s. The fixed part
    // keeps very quick readings from making it too tight. The load reads the file itself, so its
    // time includes one reading.
    EXPECT_LT(checked, 5 * parsed + 2.0 * lovir::test::SlowDown()) << "read in " << parsed << " s, read and checked in " << checked << " s of processor time";
    EXPECT_EQ(total, rows);
    // Progress counts finished rows, so the last one is told as 19999 of 20000, and the refusal
    // there ends the load with no further call.
    EXPECT_EQ(lastDone, rows - 1);
    const QString all1 = AllBoxes();
    EXPECT_TRUE(all1.contains("«NoSuchColumn»")) << all1.toStdString();
    // The row's place and the document number are equal in this file, so one argument fills both
    // marks.
    EXPECT_TRUE(all1.contains(QStringLiteral("раздел «trInBillH», строка %1, документ № «%1»").arg(rows))) << all1.toStdString();
    EXPECT_EQ(Counts(), before);

    // Stopped halfway through the check, nothing is written and the load says it was stopped.
    PutFile("many.xml", ManyRows(rows).replace("<NoSuchColumn>1</NoSuchColumn>", ""));
    const QByteArray bytes = ReadFile("many.xml");
    boxes.clear();
    frame->Loader()->OnProgress = [&](const QString& stage, qint64 done, qint64) {
        // Stops at 10000 rows done, and just in the check, which comes before the first statement.
        return !(stage.startsWith(QStringLiteral("Проверка")) && done == rows / 2);
    };
    // A stop by the user has a result of its own, apart from Failed, with its own message.
    EXPECT_EQ(frame->Loader()->Load(path, "trInBillH", all, false), TImportDocLoader::Result::Cancelled);
    EXPECT_TRUE(boxes.last().contains("Загрузка прервана пользователем")) << AllBoxes().toStdString();
    // The counts from before the first load still serve, as that load was refused and wrote
    // nothing.
    EXPECT_EQ(Counts(), before);
    EXPECT_EQ(ReadFile("many.xml"), bytes);
}

TEST_F(Import, ALongLoadShowsItsProgressServesTheEventsAndEscStopsItLeavingNothing)
{
    // Two thousand bills of the sample file: the load takes a while, a progress window comes
    // up over the import window, a timer of the desk keeps ticking meanwhile, and Esc in the
    // progress window stops the load with nothing written and the file as it was.
    QByteArray bytes = DataFile("bills.xml");
    // The search starts at the incoming section, so the first row found is an incoming bill.
    const int open = bytes.indexOf("   <row>", bytes.indexOf("<trInBillH"));
    // The end mark has exactly three spaces of indent, so a closing tag deeper inside the bill
    // does not match. Its length is added so that the copy takes in the line end too.
    const int close = bytes.indexOf("\r\n   </row>\r\n", open) + int(strlen("\r\n   </row>\r\n"));
    const QByteArray row = bytes.mid(open, close - open);
    ASSERT_TRUE(row.contains("<NDoc>101</NDoc>"));
    QByteArray rows;
    // Each copy gets a number of its own, from 1000 to 2999, so the file holds 2000 different
    // documents.
    for (int i = 0; i < 2000; ++i) rows += QByteArray(row).replace("<NDoc>101</NDoc>", "<NDoc>" + QByteArray::number(1000 + i) + "</NDoc>");
    bytes.replace(open, close - open, rows);
    PutFile("long.xml", bytes);
    Choose(*frame, "long", "trInBillH");
    ASSERT_EQ(frame->ui()->DocGrd->rowCount(), 2000);
    const auto before = Counts();
    boxes.clear();

    // The desk's clock ticks on while the progress is up; after five ticks Esc goes to it.
    int ticks = 0, ticksSeen = -1;
    QTimer clock;
    // The button's click returns when the load is over, so this can count meanwhile only if the
    // load lets events through.
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(20);
    QString label;
    bool escaped = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            // Other windows are on the screen as well. Once Esc is sent nothing more is done, even
            // if the progress window lingers.
            if (!progress || !progress->isVisible() || escaped) continue;
            // The first sight of the window fixes the tick count to start from, so that ticks from
            // before it came up do not count.
            if (ticksSeen < 0) {
                ticksSeen = ticks;
                EXPECT_EQ(progress->windowTitle(), QStringLiteral("Импорт документов"));
                EXPECT_TRUE(progress->isModal());
            }
            // Five ticks of 20 ms make at least about a tenth of a second of events served with
            // the window up.
            if (ticks < ticksSeen + 5) continue;
            // Read before the key is sent, since the window may be gone right after it.
            label = progress->labelText();
            escaped = true;
            // A key goes to the widget with the focus, as it would from a keyboard, or to the
            // window itself when none has it.
            QTest::keyClick(progress->focusWidget() ? progress->focusWidget() : progress, Qt::Key_Escape);
        }
    });
    watch.start(10);
    frame->ui()->LoadBtn->click();
    watch.stop();
    clock.stop();
    EXPECT_TRUE(escaped) << "the load ended before the progress had been up for five ticks";
    // stopped while checking or loading, whichever the machine's pace met
    static const QRegularExpression stage(QStringLiteral("^(Проверка раздела «\\w+»|Загрузка документов): \\d+ из \\d+$"));
    EXPECT_TRUE(stage.match(label).hasMatch()) << label.toStdString();
    EXPECT_TRUE(boxes.last().contains("Загрузка прервана пользователем")) << AllBoxes().toStdString();
    EXPECT_EQ(Counts(), before);
    EXPECT_EQ(ReadFile("long.xml"), bytes);
    // Hidden windows are in this list too, so the dialog must be destroyed and not merely closed.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<QProgressDialog*>(w)) << "the progress window is gone";
}

TEST_F(Import, RightsDecideWhatTheWindowOffers)
{
    const int user = int(CommonDM->Database->genId("sysGenUserID"));
    Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (:id, 'Читатель', '1'))", {{"id", user}});
    auto law = [&](bool read, bool write) {
        // The test inserts no rights row. The update relies on one being there for the new user
        // and the import module; without it the rights would not change.
        Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = :r, "WriteLaw" = :w WHERE "UserID" = :u
                AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = :p))",
             {{"r", read ? 1 : 0}, {"w", write ? 1 : 0}, {"u", user}, {"p", ImportDocPluginGUID}});
    };
    // Set before the frame is opened. The fixture's own frame was opened as user 0, so a new one
    // is needed to see these rights.
    CurrentUserID = user;
    law(true, false);
    PutFile("bills.xml", DataFile("bills.xml"));
    TImportDocFrame reader;
    ASSERT_TRUE(reader.Open());
    // Reading alone still lists the files but does not let the user load them.
    EXPECT_FALSE(reader.ui()->LoadBtn->isEnabled());
    EXPECT_EQ(reader.ui()->FileListBox->count(), 1);

    law(false, false);
    auto plugin = PluginManager->PluginByID(ImportDocPluginGUID, true);
    auto modalForm = std::dynamic_pointer_cast<IModalForm>(plugin);
    ASSERT_TRUE(modalForm);
    bool shown = false;
    // Records whether a window was put up at all; a result of 0 by itself would not tell.
    modal = [&](QWidget*) { shown = true; return 0; };
    EXPECT_EQ(modalForm->ShowModal(), 0);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(boxes.last().contains("Импорт документов")) << AllBoxes().toStdString();
    // The user is a global, so it goes back to the value the fixture starts with.
    CurrentUserID = 0;
}

TEST_F(Import, TheWindowListsXmlFilesOfAnyCaseAndTheFolderIsChosenThroughTheDialog)
{
    PutFile("bills.XML", DataFile("bills.xml"));
    PutFile("notes.txt", "x");
    // A folder whose name ends like a file's, to show that the list looks at the kind of entry and
    // not at the name alone.
    QDir().mkpath(importDir + "folder.xml");
    auto plugin = PluginManager->PluginByID(ImportDocPluginGUID, true);
    auto modalForm = std::dynamic_pointer_cast<IModalForm>(plugin);
    ASSERT_TRUE(modalForm);
    const QString other = dir->filePath("other");
    QDir().mkpath(other);
    // An empty file is enough, as the test checks its name in the list and does not choose it.
    QFile(other + "/second.xml").open(QIODevice::WriteOnly);
    // The responder hands this to the folder dialog as the user's choice.
    chosenFolder = other;
    modal = [&](QWidget* w) {
        auto* f = w->findChild<TImportDocFrame*>();
        EXPECT_TRUE(f);
        if (!f) return 0;
        EXPECT_EQ(w->windowTitle(), "Импорт документов");
        EXPECT_TRUE(f->ui()->CloseBtn->isVisible());
        EXPECT_FALSE(f->ui()->TitleLbl->isVisible());
        // Three entries are in the folder, but the text file and the subfolder stay out. The name
        // is shown without its extension, whatever its case.
        EXPECT_EQ(f->ui()->FileListBox->count(), 1);
        EXPECT_EQ(f->ui()->FileListBox->item(0)->text(), "bills");
        Choose(*f, "bills", "trMoveItemH");
        EXPECT_EQ(f->ui()->DocGrd->rowCount(), 1);
        // Called with a document on show, so the change of folder also has to replace the old file
        // list.
        f->FolderBtnClick();
        // The dialog gave the path without a closing slash, and the frame adds one.
        EXPECT_EQ(f->FolderName(), other + "/");
        EXPECT_EQ(f->ui()->FileListBox->count(), 1);
        EXPECT_EQ(f->ui()->FileListBox->item(0)->text(), "second");
        f->ui()->CloseBtn->click();
        return int(QDialog::Rejected);
    };
    EXPECT_EQ(modalForm->ShowModal(), int(QDialog::Rejected));
    // The choice is kept in the ini file although the window was closed with Rejected.
    EXPECT_EQ(lovir::IniFile(LocalSettingIni()).readString("ImportDoc", "FolderName"), other + "/");
}

TEST_F(Import, BothWindowsServeAsSettingsPagesWithoutSubPages)
{
    PutFile("bills.xml", DataFile("bills.xml"));
    for (const QString& id : {ImportDocPluginGUID, QStringLiteral("{5984ECE6-A70F-4880-AB59-2699DEE3EF64}")}) {
        SCOPED_TRACE(id.toStdString());
        auto plugin = PluginManager->PluginByID(id, true);
        auto page = PluginInterface<ISettingPlugin>(plugin, IID_ISettingPlugin);
        ASSERT_TRUE(page);
        // Two pages from one plug-in must not share a frame, since each may be placed in a window
        // of its own.
        EXPECT_NE(page, PluginInterface<ISettingPlugin>(plugin, IID_ISettingPlugin)) << "a new frame for each request";
        QTreeWidgetItem node;
        // A child is put there beforehand, so the check shows that AssignNode clears old sub-pages
        // and not just that it adds none.
        new QTreeWidgetItem(&node);
        page->AssignNode(&node);
        EXPECT_EQ(node.childCount(), 0);
        QWidget host;
        QWidget* frame = page->Frame(&node);
        ASSERT_TRUE(frame);
        frame->setParent(&host);
        // The cast succeeds for the import page, which must have listed its folder without being
        // opened by the test.
        if (auto* import = qobject_cast<TImportDocFrame*>(frame)) {
            EXPECT_EQ(import->ui()->FileListBox->count(), 1);
        }
        // A Qt parent deletes its children, and the host is destroyed before the page. The frame
        // is taken out first, so the page is not left with a deleted one.
        frame->setParent(nullptr);
    }
}

TEST_F(Import, WithoutAKeptFolderTheDocumentsFolderIsUsedAndMade)
{
    const QString home = dir->filePath("home");
    QDir().mkpath(home);
    // The documents folder is looked up through these variables, so pointing them into the
    // temporary folder keeps the test out of the real home.
    lovir::test::ScopedEnv h("HOME", home.toUtf8());
    lovir::test::ScopedEnv x("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    lovir::test::ScopedEnv d("XDG_DOCUMENTS_DIR");
    // Wipes the folder the fixture stored, so the frame finds no kept one.
    lovir::IniFile(LocalSettingIni()).writeString("ImportDoc", "FolderName", "");
    // A new frame is needed, since the fixture's had read its folder before the setting was
    // emptied.
    TImportDocFrame f;
    ASSERT_TRUE(f.Open());
    // The program's own name is part of the path, so it is taken from the running file and not
    // written out here.
    const QString expected = home + "/Documents/" + QFileInfo(lovir::ProgramFilePath()).completeBaseName() + "/ImportDoc/";
    EXPECT_EQ(f.FolderName(), expected);
    EXPECT_TRUE(QDir(expected).exists());
    // The default is written back, so the next opening finds it as a kept folder.
    EXPECT_EQ(lovir::IniFile(LocalSettingIni()).readString("ImportDoc", "FolderName"), expected);
}

} // namespace
