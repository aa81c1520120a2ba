// The reference export: its window, the refusals of objects without a code, and the demo's
// goods carried to a fresh station and exported back the same.
#include "ExchangeFixture.h"

#include "backoffice/Exchange/ExportDocFrm.h"
#include "backoffice/Exchange/RefExporter.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"

#include "ui_ExportDocFrm.h"

#include <QCheckBox>
#include <QProcess>
#include <QPushButton>

using namespace exchange::test;
using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

class Export : public ExchangeTest {
protected:
    void TearDown() override
    {
        // The tests below fix the clock to get known file names; it is released here even when an
        // assertion ended the test early.
        lovir::Clock::reset();
        ExchangeTest::TearDown();
    }
};

// Each object of a section as "name=text" lines of its children (links as "@field=code"),
// keyed by what identifies it across stations.
QMap<QString, QStringList> Objects(const XmlDocument& doc, const QString& table)
{
    QMap<QString, QStringList> out;
    // Sections lie under "objects", named by their table. One without objects gives an empty map,
    // so callers that compare two files must also check sizes.
    const XmlElement section = XmlDocument::child(XmlDocument::child(doc.root(), "objects"), table);
    for (XmlElement o = section.firstChildElement(); !o.isNull(); o = o.nextSiblingElement()) {
        QStringList children;
        QMap<QString, QString> links;
        for (XmlElement c = o.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            // A link holds the external code of the object it points to, not a key, which is why
            // it can be compared between stations whose keys differ.
            if (c.tagName() == "objLink") {
                links[c.attribute("field")] = c.text();
                children << "@" + c.attribute("field") + "=" + c.text();
            } else {
                children << c.tagName() + "=" + c.text();
            }
        }
        // Sorting makes the result independent of the order of the children in the file. By
        // character code "@" comes before the letters, so links stand first in the expected lists.
        children.sort();
        QString key = XmlDocument::childText(o, "ExtCode");
        // Prices and pack units have no code of their own. The pair of linked codes identifies
        // them, as in "IT-TEA/P1" for the goods IT-TEA in price category P1.
        if (table == "dcItemPrices") key = links.value("ItemID") + "/" + links.value("PriceID");
        if (table == "dcItemUnits") key = links.value("ItemID") + "/" + links.value("UnitID");
        // The map would silently keep the last of two equal keys, so a repeated object is reported
        // before it is stored.
        EXPECT_FALSE(out.contains(key)) << table.toStdString() << " " << key.toStdString() << " written twice";
        out[key] = children;
    }
    return out;
}

TEST_F(Export, TheWindowWritesEachObjectOnceAndCountsTheRefusals)
{
    Exec(R"(INSERT INTO "dcPrices" ("PriceID", "Name", "BasePriceID", "ExtCode") VALUES (3, 'Оптовая', 0, 'P3'))");
    Exec(R"(INSERT INTO "dcItemsGrps" ("ItemsGrpID", "ParentID", "Name", "PriceID", "ExtCode") VALUES (-1, 0, 'Чай', 0, 'G-TEA'))");
    // The one group without an external code. It hangs under a coded parent, so the refusal comes
    // from its own missing code.
    Exec(R"(INSERT INTO "dcItemsGrps" ("ItemsGrpID", "ParentID", "Name", "PriceID") VALUES (-2, -1, 'Без кода', 1))");
    Exec(R"(INSERT INTO "dcUnits" ("UnitID", "Name", "ExtCode") VALUES (2, 'кор', 'U-BOX'))");
    Exec(R"(INSERT INTO "dcItems" ("ItemID", "ExtCode", "Name", "ItemsGrpID", "NdsID", "UnitID", "Rem")
            VALUES (10, 'IT-TEA', 'Чай', -1, 1, 1, 'Цейлон'))");
    // IT-ODD has a code but belongs to the group without one, and is expected to stay out together
    // with its prices and units.
    Exec(R"(INSERT INTO "dcItems" ("ItemID", "ExtCode", "Name", "ItemsGrpID", "NdsID", "UnitID") VALUES (11, 'IT-ODD', 'Мате', -2, 0, 1))");
    Exec(R"(INSERT INTO "dcItemUnits" ("ItemID", "UnitID", "Factor") VALUES (10, 2, 20))");
    Exec(R"(INSERT INTO "dcItemUnits" ("ItemID", "UnitID", "Factor") VALUES (11, 2, 10))");
    // No price row is inserted by this test: the update relies on the row being there once the
    // goods are. The same holds for the P2 and P3 prices and the base unit U1 expected below.
    Exec(R"(UPDATE "dcItemPrices" SET "Value" = 99.90 WHERE "ItemID" = 10 AND "PriceID" = 1)");

    auto plugin = PluginManager->PluginByID(ExportDocPluginGUID, true);
    auto modalForm = std::dynamic_pointer_cast<IModalForm>(plugin);
    ASSERT_TRUE(modalForm);
    lovir::Clock::setFixed(QDateTime(QDate(2026, 12, 5), QTime(10, 20, 30)));
    QString written;
    // The lambda runs inside ShowModal, so "written" is filled by the time that call returns. If
    // the window did not come up, the path stays empty and the name check after it fails.
    modal = [&](QWidget* w) {
        auto* f = w->findChild<TExportDocFrame*>();
        EXPECT_TRUE(f);
        if (!f) return 0;
        EXPECT_EQ(w->windowTitle(), "Экспорт документов");
        EXPECT_EQ(f->ui()->ExportFolderNameEdt->text(), exportDir);
        EXPECT_FALSE(f->ui()->InBillChc->isEnabled());
        // With no box ticked the export must stop at a message and leave the folder empty.
        f->ui()->ExportBtn->click();   // nothing chosen
        EXPECT_TRUE(boxes.last().contains("Не выбраны объекты экспорта!")) << AllBoxes().toStdString();
        EXPECT_TRUE(QDir(exportDir).entryList(QDir::Files).isEmpty());
        f->ui()->AllItemsChc->setChecked(true);
        f->ui()->ExportBtn->click();
        written = f->LastFile();
        f->ui()->CloseBtn->click();
        return int(QDialog::Rejected);
    };
    modalForm->ShowModal();
    // The name is "Doc" and the fixed time as yyMMddhhmmss: 5 December 2026, 10:20:30 gives
    // 261205102030.
    ASSERT_EQ(written, exportDir + "Doc261205102030.xml");
    EXPECT_TRUE(boxes.last().contains("Создан файл экспорта:\r" + written + "\r\rОшибок экспорта: 5")) << AllBoxes().toStdString();
    // All five events name the same group, so a refusal is counted each time the export runs into
    // it, not once for the group. ASCII_CHAR(13) matches the carriage returns in the stored text,
    // since an SQL literal has no escape for them.
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 141
                        AND "EventString" = 'Ошибка экспорта элемента таблицы dcItemsGrps' || ASCII_CHAR(13) || ' <Без кода> '
                                            || ASCII_CHAR(13) || 'Нет внешнего кода')").toInt(), 5);

    XmlDocument doc;
    doc.loadFile(written, true);
    EXPECT_EQ(doc.encoding(), "windows-1251");
    EXPECT_FALSE(XmlDocument::child(doc.root(), "documents").isNull());
    // Price categories are not written as objects. The prices refer to them by code, so the
    // receiving station must already have categories with those codes.
    EXPECT_TRUE(XmlDocument::child(XmlDocument::child(doc.root(), "objects"), "dcPrices").firstChildElement().isNull());
    const auto items = Objects(doc, "dcItems");
    EXPECT_EQ(items.keys(), QStringList{"IT-TEA"}) << "goods of a refused group stay out";
    // NULL columns, the key, NpID and Hash are not written; a link of 0 is a plain 0; no ParentID
    EXPECT_EQ(items.value("IT-TEA"), (QStringList{"@ItemsGrpID=G-TEA", "@NdsID=N20", "@UnitID=U1", "ExtCode=IT-TEA",
                                                   "FRDepartment=16", "IsService=0", "IsSet=0", "Name=Чай",
                                                   "Rem=Цейлон"}));
    EXPECT_EQ(Objects(doc, "dcItemsGrps").value("G-TEA"), (QStringList{"ExtCode=G-TEA", "Name=Чай", "PriceID=0"}));
    EXPECT_EQ(Objects(doc, "dcItemsGrps").size(), 1);
    // U-BOX is no base unit of the goods; it gets in through the pack row of IT-TEA.
    EXPECT_EQ(Objects(doc, "dcUnits").keys(), (QStringList{"U-BOX", "U1"}));
    EXPECT_EQ(Objects(doc, "dcNds").keys(), QStringList{"N20"});
    EXPECT_EQ(Objects(doc, "dcItemPrices").keys(), (QStringList{"IT-TEA/P1", "IT-TEA/P2", "IT-TEA/P3"}));
    EXPECT_EQ(Objects(doc, "dcItemPrices").value("IT-TEA/P1"), (QStringList{"@ItemID=IT-TEA", "@PriceID=P1", "Value=99.90"}));
    EXPECT_EQ(Objects(doc, "dcItemUnits").keys(), (QStringList{"IT-TEA/U-BOX", "IT-TEA/U1"}));
}

TEST_F(Export, DemoGoodsGoToAFreshStationAndComeBackTheSame)
{
    const QString demoPath = dir->filePath("demo/LovirAZS.fdb");
    // The demo database gets a folder of its own below the temporary one, apart from the station's
    // database.
    QDir().mkpath(QFileInfo(demoPath).absolutePath());
    QProcess build;
    build.start(lovir::test::SourceDir() + "/database/build-db.sh", {demoPath, "--demo"});
    // The limit is in milliseconds: three minutes for the script to build the database.
    ASSERT_TRUE(build.waitForFinished(180000));
    ASSERT_EQ(build.exitCode(), 0) << build.readAllStandardError().toStdString();
    Database demo;
    demo.open(demoPath, "SYSDBA", "masterkey");
    {
        // the accounting system's codes on every reference row, and the same categories as here
        Transaction tr(&demo, TransactionParams::readCommittedWrite());
        for (const auto& [table, key] : {std::pair{"dcItems", "ItemID"}, {"dcItemsGrps", "ItemsGrpID"}, {"dcUnits", "UnitID"},
                                          {"dcNds", "NdsID"}}) {
            // COALESCE keeps codes the demo already has and makes the rest from the key, so row 7
            // without a code becomes D7. Row 0 is left out, as a link of 0 is written as a plain 0
            // and needs no code.
            Query q(&tr, QStringLiteral(R"(UPDATE "%1" SET "ExtCode" = COALESCE("ExtCode", 'D' || "%2") WHERE "%2" <> 0)")
                             .arg(QString::fromLatin1(table), QString::fromLatin1(key)));
            q.execute();
        }
        // The same rule as in the fixture, so category 1 is P1 in both databases and the price
        // links meet.
        Query prices(&tr, R"(UPDATE "dcPrices" SET "ExtCode" = 'P' || "PriceID" WHERE "PriceID" > 0)");
        prices.execute();
        // This reads the demo while the Exec in the loop writes to the station. Categories 1 and 2
        // are skipped because the station has them already.
        Query categories(&tr, R"(SELECT "PriceID", "Name", "BasePriceID" FROM "dcPrices" WHERE "PriceID" > 2 ORDER BY "PriceID")");
        categories.execute();
        while (categories.next())
            Exec(R"(INSERT INTO "dcPrices" ("PriceID", "Name", "BasePriceID", "ExtCode") VALUES (:id, :name, :base, :code))",
                 {{"id", categories.value(0)}, {"name", categories.value(1)}, {"base", categories.value(2)},
                  {"code", "P" + categories.value(0).toString()}});
        // The exporter is given the database and not this transaction, so the codes must be
        // committed before it reads the rows.
        tr.commit();
    }
    lovir::Clock::setFixed(QDateTime(QDate(2026, 12, 5), QTime(10, 0, 0)));
    TRefExporter fromDemo(&demo);
    const QString first = fromDemo.Export(exportDir, true, false, false, false, false);
    ASSERT_FALSE(first.isEmpty()) << AllBoxes().toStdString();
    EXPECT_EQ(fromDemo.ErrorCount, 0);

    TImportDocLoader loader(CommonDM->Database);
    // No section and no ticks, with the goods flag set: the goods are loaded alone, and the result
    // says so.
    EXPECT_EQ(loader.Load(first, QString(), {}, true), TImportDocLoader::Result::ItemsOnly) << AllBoxes().toStdString();
    EXPECT_TRUE(boxes.last().contains("Номенклатура внесена.")) << AllBoxes().toStdString();

    // One second later gives the second file another name, ending in 100001 instead of 100000; at
    // the same time both exports would claim one name.
    lovir::Clock::setFixed(QDateTime(QDate(2026, 12, 5), QTime(10, 0, 1)));
    TRefExporter fromHere(CommonDM->Database);
    const QString second = fromHere.Export(exportDir, true, false, false, false, false);
    ASSERT_FALSE(second.isEmpty());
    ASSERT_NE(first, second);
    EXPECT_EQ(fromHere.ErrorCount, 0);

    XmlDocument a, b;
    a.loadFile(first, true);
    b.loadFile(second, true);
    // Two empty maps would compare equal, so the sizes are checked before the contents.
    EXPECT_GE(Objects(a, "dcItems").size(), 4);
    EXPECT_GE(Objects(a, "dcItemUnits").size(), 5) << "the base units and the water's pack";
    // a set's mark follows its composition, which does not travel: it is never taken from a file
    auto withoutSetMark = [](QMap<QString, QStringList> objects) {
        for (QStringList& children : objects)
            children.removeIf([](const QString& c) { return c.startsWith("IsSet="); });
        return objects;
    };
    for (const char* table : {"dcItems", "dcItemsGrps", "dcUnits", "dcNds", "dcItemPrices", "dcItemUnits", "dcPrices"}) {
        SCOPED_TRACE(table);
        // Keys may differ between the two databases, but they are not in the files. What is
        // compared is codes, names and values, whatever the order of the objects.
        EXPECT_EQ(withoutSetMark(Objects(a, table)), withoutSetMark(Objects(b, table)));
    }
    // importing the same file again changes nothing: goods the station has are never touched
    const auto before = Counts();
    // The first file is loaded again, this time into a station that already has everything in it.
    EXPECT_EQ(loader.Load(first, QString(), {}, true), TImportDocLoader::Result::ItemsOnly);
    EXPECT_EQ(Counts(), before);
}

} // namespace
