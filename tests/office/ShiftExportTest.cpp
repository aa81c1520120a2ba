// The shift export for the accounting system: the document of a shift with rows in every
// section, checked field by field, and the window's file name, folder and ".xml" rules.
#include "ShiftFixture.h"

#include "core/CommonDMUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "shifts/ShiftExportUnit.h"
#include "shifts/XmlExport1CFrm.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

// Checks the shift export from both ends: the document that the builder makes straight from the
// database, and the file and messages that the export window makes from it. SetUp lays down one
// station and one shift under a fixed clock, so dates, sums and file names can be compared as
// literal text. Children and Attrs flatten an element into strings, which lets one comparison
// cover presence, order and value together. The tests that need another state, such as an empty
// shift, another time or no shift at all, change the database, clock or settings before the
// builder or form is made.
class ShiftExportTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        // The base goes first: the station, the shift and the configuration value below are
        // written through the database and CommonDM.
        CoreTest::SetUp();
        // The expected texts use a decimal comma and day-first dates, as in "9960,25" and
        // "01.03.2026".
        lovir::FormatSettings::useRussian();
        // One hour after the shift's end at 20:00. It reappears as the root's DateTime,
        // "01.03.2026 21:00:00", which no literal could match on a running clock.
        lovir::Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(21, 0, 0)));
        auto exec = [this](const QString& sql) { Exec(sql); };
        office::test::AddStation(this, exec);
        office::test::AddShift(exec);
        // Comes back as the root's AZSCode attribute.
        CommonDM->SetProgConfig("AZSCode", "AZS-17");
    }
    void TearDown() override
    {
        // The fixed time is static state, not part of the fixture object, so it would otherwise
        // stay in force for later tests in the same process.
        lovir::Clock::reset();
        CoreTest::TearDown();
    }
    // Tag names of the direct children in document order, duplicates kept and grandchildren left
    // out. An element without child elements gives an empty list.
    static QStringList Children(const XmlElement& e)
    {
        QStringList out;
        for (XmlElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) out << c.tagName();
        return out;
    }
    // Joins "name=value" pairs with "|" in the order attributeNames gives them, so a missing,
    // extra or moved attribute changes the string. An attribute with no value still shows, as in
    // "CardCode=|", and so differs from one that is absent.
    static QString Attrs(const XmlElement& e)
    {
        QStringList out;
        for (const QString& a : e.attributeNames()) out << a + "=" + e.attribute(a);
        return out.join("|");
    }
};

TEST_F(ShiftExportTest, EverySectionFieldByField)
{
    // The lookup goes by the shift's id, not its number: the coupon row below carries
    // SessionID=10, while the Session element shows SessionNum=7.
    const XmlDocument doc = TShiftExportBuilder(CommonDM->Database).Build(office::test::kShiftID);
    const XmlElement root = doc.root();
    EXPECT_EQ(doc.encoding(), "windows-1251");
    EXPECT_EQ(Attrs(root).toStdString(), "Version=3.13|DateTime=01.03.2026 21:00:00|Type=Aggregated|AZSCode=AZS-17");
    EXPECT_EQ(Children(root), QStringList{"Sessions"});
    // Two levels down: the root's one child is Sessions, and the shift's element lies inside it.
    const XmlElement session = root.firstChildElement().firstChildElement("Session");
    EXPECT_EQ(Attrs(session).toStdString(), "SessionNum=7|StartDateTime=01.03.2026 08:00:00|EndDateTime=01.03.2026 20:00:00|UserName=Иванов");
    EXPECT_EQ(Children(session), TShiftExportBuilder::SectionNames());
    // The count is pinned separately, because the comparison above would still hold if a section
    // vanished from both the list and the document.
    EXPECT_EQ(TShiftExportBuilder::SectionNames().size(), 13);

    // Each section's rows in order, every attribute in order with its value.
    const QMap<QString, QStringList> expected = {
        {"Tanks", {"TankNum=1|StartFuelVolume=10000|EndFactVolume=9960,25|EndDensity=0,74|EndTemperature=12,5|EndHeight=1500|"
                   "EndMass=7370,59|EndWater=3|TankExtCode=T1|DeadRest=100|DeadRestLiter=150,5"}},
        {"Hoses", {"HoseNum=3|StartCounter=1000|EndCounter=1000|PumpNum=1|NumInPump=1|HoseType=1",
                   "HoseNum=2|StartCounter=500|EndCounter=1500|PumpNum=0|NumInPump=0|HoseType=2"}},
        {"OutcomesByRetail",
         {"TankNum=1|HoseName=3|FuelName=АИ-92|PaymentModeName=Наличные|AgentName=Нет представителя|CardCode=|"
          "PartnerName=Все контрагенты|PartnerINN=|TankExtCode=T1|FuelExtCode=F92|PaymentModeExtCode=PM1|AgentExtCode=|"
          "PartnerExtCode=|Volume=30,75|Amount=1552,88|Mass=22,76|OrigPrice=50,5",
          "TankNum=1|HoseName=3|FuelName=АИ-92|PaymentModeName=Наличные|AgentName=Петров|CardCode=CARD5|"
          "PartnerName=ООО Ромашка|PartnerINN=7700000001|TankExtCode=T1|FuelExtCode=F92|PaymentModeExtCode=PM1|AgentExtCode=A5|"
          "PartnerExtCode=P5|Volume=40|Amount=2020|Mass=29,6|OrigPrice=50,5",
          "TankNum=1|HoseName=3|FuelName=АИ-92|PaymentModeName=Офис|AgentName=Нет представителя|CardCode=|"
          "PartnerName=Все контрагенты|PartnerINN=|TankExtCode=T1|FuelExtCode=F92|PaymentModeExtCode=PMO|AgentExtCode=|"
          "PartnerExtCode=|Volume=11|Amount=555,5|Mass=8,14|OrigPrice=50,5"}},
        {"OutcomesByWholesale",
         {"TankNum=1|FuelName=АИ-92|PaymentModeName=Наличные|AgentName=Нет представителя|CardCode=|PartnerName=Все контрагенты|"
          "PartnerINN=|TankExtCode=T1|FuelExtCode=F92|PaymentModeExtCode=PM1|AgentExtCode=|PartnerExtCode=|Volume=1000|"
          "Amount=50500|Mass=740|Density=0,74|Temperature=11,5|AccountingType=0|OrigPrice=50,5"}},
        {"IncomesByDischarge",
         {"TankNum=1|TankExtCode=T1|FuelName=АИ-92|FuelExtCode=F92|Density=0,745|Mass=3700|Volume=5000|Amount=200000|"
          "PartnerName=ООО Ромашка|PartnerExtCode=P5"}},
        {"IncomesByWholesale",
         {"Volume=300|Amount=15150|FuelName=АИ-92|FuelExtCode=F92|TankNum=1|TankExtCode=T1|HoseNum=2|Mass=222|Density=0,74|"
          "Temperature=10|AccountingType=1"}},
        {"ItemOutcomesByRetail",
         {"ItemName=Масло|ItemFullName=Масло моторное|ItemExtCode=I101|ItemGroup=Все группы|ItemsGrpExtCode=|IsService=0|"
          "PaymentModeName=Наличные|PaymentModeExtCode=PM1|PartnerName=ООО Ромашка|PartnerExtCode=P5|PartnerINN=7700000001|"
          "ItemID=101|Nds=20|Unit=шт|FRDepartment=2|Hash=h101|ItemCode=4600000000001|IsReturn=0|Quantity=2|Amount=300,5|"
          "PriceFastTrade=150,25|PriceIn=0|PriceRetail=150,25"}},
        {"ItemOutcomesByPaysheet",
         {"PartnerID=5|PartnerName=ООО Ромашка|PartnerExtCode=P5|PartnerINN=7700000001|AgentID=5|AgentName=Петров|AgentExtCode=A5|"
          "IsReturn=0|ItemID=101|ItemName=Масло|ItemExtCode=I101|ItemCode=4600000000001|PaymentModeName=Наличные|"
          "PaymentModeExtCode=PM1|Quantity=2|Price=150,25|Amount=300,5"}},
        {"CashFlow", {"DocTypeID=6|DocTypeName=Отпуск топлива|CashID=1|CashName=Касса 1|Amount=1552,88"}},
        {"OutcomesByCoupon",
         {"Date=01.03.2026 16:00:00|SessionID=10|DocID=1|Volume=10|Amount=505|CouponCode=C1|CouponFuelName=АИ-92|CouponVolume=10|"
          "VolumeFact=9,5"}},
        {"OutcomesByOffice",
         {"Date=01.03.2026|Time=12:00:00|TankNum=1|TankExtCode=T1|HoseName=3|FuelName=АИ-92|FuelExtCode=F92|PaymentModeName=Офис|"
          "PaymentModeExtCode=PMO|Volume=5|Amount=252,5|Mass=3,7|OrigPrice=50,5",
          "Date=01.03.2026|Time=13:00:00|TankNum=1|TankExtCode=T1|HoseName=3|FuelName=АИ-92|FuelExtCode=F92|PaymentModeName=Офис|"
          "PaymentModeExtCode=PMO|Volume=6|Amount=303|Mass=4,44|OrigPrice=50,5"}},
        {"OutcomesByCards",
         {"Date=01.03.2026|Time=11:00:00|DocTypeID=6|TankNum=1|TankExtCode=T1|HoseName=3|FuelName=АИ-92|FuelExtCode=F92|"
          "PaymentModeName=Наличные|PaymentModeExtCode=PM1|CardCode=CARD5|Volume=40|Amount=2020|Price=50,5|RestDelta=-2020|"
          "RestAfter=7980"}},
        {"HosesLocking",
         {"LockNum=2|WorkbenchID=|UserName=Администратор|UserExtCode=|DateTime=01.03.2026 17:00:00|HoseID=3|HoseNum=3|PumpNum=1|"
          "HoseNumInPump=1|Action=1|Description=ремонт"}},
    };
    // The index moves in step with the sections, since RowNames is matched to them by position:
    // the row tag of the first section is RowNames()[0], and so on. Reordering one list without
    // the other fails here.
    int i = 0;
    for (XmlElement section = session.firstChildElement(); !section.isNull(); section = section.nextSiblingElement(), ++i) {
        // Names the section in a failure message, as the same checks run for all of them.
        SCOPED_TRACE(section.tagName().toStdString());
        QStringList rows;
        for (XmlElement r = section.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
            EXPECT_EQ(r.tagName(), TShiftExportBuilder::RowNames()[i]);
            rows << Attrs(r);
        }
        // Joining the rows makes a missing, extra or swapped row fail too. The expected figures
        // agree across sections: 30,75 at 50,5 is 1552,875, shown as 1552,88 in both the retail
        // row and CashFlow, and the two office orders, 5 and 6 for 252,5 and 303, add up to the
        // retail row of 11 for 555,5.
        EXPECT_EQ(rows.join("\n").toStdString(), expected.value(section.tagName()).join("\n").toStdString());
    }
    // The office order's property bag: both children of its root, in order; the empty bag adds nothing.
    const XmlElement office = XmlDocument::child(session, "OutcomesByOffice").firstChildElement();
    EXPECT_EQ(Children(office), QStringList({"Car", "Empty"}));
    EXPECT_EQ(XmlDocument::childText(office, "Car"), "А123");
    // The second row is the 13:00:00 order, which has its attributes but no child elements.
    EXPECT_TRUE(Children(office.nextSiblingElement()).isEmpty());
}

TEST_F(ShiftExportTest, AnEmptyShiftKeepsEverySection)
{
    // A shift still open: its end is NULL, which must come out as an empty EndDateTime.
    Exec(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime", "EndDateTime", "RegFault", "UserID")
            VALUES (11, 8, 'Петров', '2026-03-02 08:00:00', NULL, 0, 0))");
    // Whatever these three tables hold for shift 11 after the insert is removed, so that the
    // sections fed by shift rows have nothing to show.
    Exec(R"(DELETE FROM "flSesTanks" WHERE "SessionID" = 11)");
    Exec(R"(DELETE FROM "flSesHoses" WHERE "SessionID" = 11)");
    Exec(R"(DELETE FROM "flSesDucts" WHERE "SessionID" = 11)");
    int steps = 0;
    // The callback is counted to show that progress advances once per section, 13 in all, even
    // when no section has a row.
    const XmlDocument doc = TShiftExportBuilder(CommonDM->Database).Build(11, [&] { ++steps; });
    EXPECT_EQ(steps, 13);
    const XmlElement session = doc.root().firstChildElement().firstChildElement();
    EXPECT_EQ(session.attribute("EndDateTime"), "");
    EXPECT_EQ(Children(session), TShiftExportBuilder::SectionNames());
    // Nodes are counted rather than elements, so stray text inside a section would fail as well.
    for (XmlElement s = session.firstChildElement(); !s.isNull(); s = s.nextSiblingElement())
        EXPECT_EQ(s.childNodeCount(), 0) << s.tagName().toStdString();
}

TEST_F(ShiftExportTest, WindowFileNameFolderAndResultText)
{
    // Registered before the manager is made and asked for the plug-in by its GUID.
    RegisterXmlExport1CPlugin();
    auto manager = std::make_shared<TPluginManager>();
    // No ExportPath: "Export" beside the program, created; the name from the clock.
    lovir::Clock::setFixed(QDateTime(QDate(2024, 5, 17), QTime(21, 3, 9)));
    auto plugin = manager->PluginByID(XmlExport1CPluginGUID, true);
    auto form = std::dynamic_pointer_cast<TfrXmlExport>(plugin);
    // Stops the test here, since a null form would be dereferenced on the next line.
    ASSERT_TRUE(form);
    EXPECT_EQ(form->GetInfo().Description, "Модуль экспорта для 1С");
    EXPECT_TRUE(QDir(dir->path() + "/Export").exists());
    EXPECT_EQ(form->FileName(), dir->path() + "/Export/SesDataExport_24.05.17_21-03-09.xml");
    EXPECT_EQ(form->windowTitle(), "Экспорт данных");
    // Another hard stop: front() on an empty list is undefined.
    ASSERT_FALSE(form->Shifts().isEmpty());
    EXPECT_EQ(form->Shifts().front().SessionNum, 7);

    // The file holds exactly what ResultText answers.
    auto exec = std::dynamic_pointer_cast<IExecute>(plugin);
    form->Execute();
    QFile f(form->FileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    XmlDocument saved;
    saved.loadBytes(f.readAll());
    // The file is parsed and written out again, so the comparison is of document text and not of
    // raw bytes. ResultText is asked after the file was saved; the fixed clock keeps the DateTime
    // of both equal.
    EXPECT_EQ(saved.xml(), exec->ResultText({}, {}));
    EXPECT_EQ(form->Progress(), 0);

    // ".xml" appended unless the name ends in it exactly.
    const struct { QString typed, saved; } names[] = {
        {"report", "report.xml"}, {"report.XML", "report.XML.xml"}, {"done.xml", "done.xml"}};
    // The check is case-sensitive: "report.XML" does not count as ending in ".xml" and becomes
    // "report.XML.xml", while "done.xml" stays as typed.
    for (const auto& n : names) {
        form->SetFileName(dir->path() + "/" + n.typed);
        form->Execute();
        EXPECT_TRUE(QFile::exists(dir->path() + "/" + n.saved)) << n.saved.toStdString();
    }
    // A folder that does not exist: the box, no file.
    form->SetFileName(dir->path() + "/missing/x.xml");
    // Queued before Execute, because the box opens during that call and needs its answer ready.
    responder->answer("Указанный каталог не существует.", lovir::Ok);
    form->Execute();
    EXPECT_FALSE(QFile::exists(dir->path() + "/missing/x.xml"));
    // Nothing left in the queue proves that the box was really shown.
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(ShiftExportTest, NoShiftIsReported)
{
    // Marks every shift as deleted, which leaves the form's list empty.
    Exec(R"(UPDATE "sysSessions" SET "Deleted" = 1)");
    // Must be on disk before the form is constructed. The relative path, written with a backslash,
    // is resolved under the test folder as "Out/Shifts".
    dir->writeFile("ini\\LocalSetting.ini", "[XmlExport1C]\r\nExportPath=Out\\Shifts\r\n");
    TfrXmlExport form(nullptr, true);
    EXPECT_TRUE(QDir(dir->path() + "/Out/Shifts").exists());
    EXPECT_TRUE(form.Shifts().isEmpty());
    responder->answer("TfrXmlExport.ResultText", lovir::No);
    // With no shift to export the answer is an empty string, after a message that the queued reply
    // closes.
    EXPECT_EQ(form.ResultText({}, {}), "");
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

} // namespace
