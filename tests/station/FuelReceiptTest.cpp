// The fuel receipt window over a real tank strip and the level-gauge emulator: measurement,
// registration with its row, book volume, journal and handler document, the refusals, and the
// printed purchase receipt on the registrar emulator.
#include "StationFixture.h"

#include "core/GUIDInfo.h"
#include "core/PostProcessUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "forecourt/CalibTablesSettingFr.h"
#include "forecourt/GetFuelFrm.h"
#include "forecourt/Tank.h"
#include "forecourt/TanksFrm.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using lovir::Currency;

namespace {

// Instance ID that ties the emulator to tank 1: it is stored in the tank's LevelGauge column and
// given to the gauge when it is created.
const QString GaugeID = QStringLiteral("{5D4A39C7-1B2E-4F60-9A8B-7C6D5E4F3A21}");
// The driver IDs choose which emulator the manager creates; the instance IDs tell the created
// devices apart.
const QString LevelDriver = QStringLiteral("{82CA6EC6-D522-4BCE-B1A1-7FCD640C64D0}");
const QString RegistrarDriver = QStringLiteral("{BAF94BEB-AF1C-461B-B32E-FF16A3324E86}");
// Instance ID of the registrar, which ReceiptRoles returns and both printing tests give to their
// device.
const QString FrID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}");

// Stands in for the handler of registered receipts and keeps each document it is given, in order,
// for the test to read.
class Recorder : public IFuelReceptPostProcess {
public:
    void PostProcess(const QString& Xml) override { Documents << Xml; }
    QStringList Documents;
};

// The device roles: the registrar of fuel receipts.
class ReceiptRoles : public IPlugin, public IDrvAlias {
public:
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return nullptr; }
    bool GetFreeOnRelease() override { return true; }
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return nullptr; }
    // The one role that names a device here. The window finds its registrar through this ID, so
    // the emulator must be created under the same one.
    QString FuelReceptRegGUID() override { return FrID; }
    QString TradeIdentGUID() override { return QString(); }
    QString TradeRegGUID() override { return QString(); }
    QString AgentIdentGUID() override { return QString(); }
    QString ReportRegGUID() override { return QString(); }
    QString TableauGUID() override { return QString(); }
};

// The registrar emulator whose payment step fails, as a registrar out of paper would.
class StuckAtTotal : public TVirtualFRSetupFrame {
public:
    using TVirtualFRSetupFrame::TVirtualFRSetupFrame;
    // Zero is success in these calls, so -1 is a failure. The other steps are the emulator's own,
    // which puts the refusal in the middle of a receipt rather than before it.
    int SetTotal(Currency, int) override { return -1; }
};

// Fixture with two tanks of one fuel, an open session and an emulated gauge. The windows are not
// built in SetUp: a test first writes its settings and handlers, then calls Open.
class FuelReceipt : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // Russian formats give the decimal comma in the editors' texts that the tests compare.
        lovir::FormatSettings::useRussian();
        // A fixed time lets the handler document be checked to the second: it must carry 26.12.12,
        // year first, and 09:30:00.
        lovir::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(9, 30, 0)));
        Exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "Price", "RegSection", "ExtCode") VALUES (1, 1, 'АИ-92', 50.5, 1, '92'))");
        // Tank 1 reads its level from the gauge and holds 15000 of 20000 by the book, so 5000 more
        // fits.
        Exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "DeadRest", "DeadRestLiter",
                "WaterAlarm", "CalculVolume", "Address", "LevelGauge", "GaugeAddress", "ExtCode")
                VALUES (1, 1, 1, 20000, 2500, 100, 500, 50, 15000, 1, :g, 0, 'T1'))", {{"g", GaugeID}});
        // Tank 2 has no gauge but has a calibration table switched on, so its levels are typed and
        // its volumes come from the table.
        Exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "DeadRest", "DeadRestLiter",
                "WaterAlarm", "CalculVolume", "Address", "IsCalibTable", "ExtCode")
                VALUES (2, 2, 1, 20000, 2000, 100, 500, 50, 3000, 2, 1, 'T2'))");
        // A straight table, ten units of volume to one of level, so expected volumes can be worked
        // out in the head: 1500 gives 15000.
        for (const auto& [l, v] : {std::pair{0, 0}, {1000, 10000}, {2000, 20000}})
            Exec(R"(INSERT INTO "dcCalibTables" VALUES (2, :l, :v))", {{"l", l}, {"v", v}});
        Exec(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime") VALUES (7, 7, 'test', CURRENT_TIMESTAMP))");
        // Must match the session row just inserted, as the receipt and the session's tank totals
        // are checked under number 7.
        CurrentSessionID = 7;
        CreateDriverManager();
        manager = std::dynamic_pointer_cast<TDriverManager>(DriverManager);
        gauge = std::dynamic_pointer_cast<TVirtualLevelFrame>(
            manager->CreateNewInstance(LevelDriver, QStringLiteral("Уровнемер 1"), GaugeID, QString()));
        // A fatal failure in SetUp keeps the test body from running, so the tests use gauge
        // without checking it again.
        ASSERT_TRUE(gauge);
        ASSERT_TRUE(gauge->ApplyTable({QStringList{"0", "3000", "200", "10"}}));
        // Printed documents are swallowed instead of being shown. The presenter is static and
        // outlives the test, so TearDown sets it back to null.
        TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    }
    void TearDown() override
    {
        // The receipt window goes before the tank strip it was built on, and the device pointers
        // are let go before the driver manager is released.
        form.reset();
        tanks.reset();
        PostProcessHandler.reset();
        TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
        gauge.reset();
        fr.reset();
        manager.reset();
        ReleaseDriverManager();
        UnregisterPlugin(PluginIndexByID(DrvAliasPluginID));
        lovir::Clock::reset();
        StationTest::TearDown();
    }
    // Builds the strip first, because the receipt window is given a raw pointer to it; the strip
    // has to outlive the window.
    void Open()
    {
        tanks = std::make_unique<TTanksForm>();
        form = std::make_unique<TGetFuelForm>(tanks.get());
        form->show();
    }
    // Puts a reading on the first channel and fires the change timer by hand, so the new level
    // reaches the tank without waiting in real time.
    void Gauge(int level, double volume)
    {
        gauge->Channels()[0]->Level = level;
        gauge->Channels()[0]->Volume = volume;
        gauge->ChannelChanged();
        ASSERT_TRUE(lovir::FireTimer(gauge->ChangeTimer()));
    }
    // Fills the delivery papers only. The measured volume is left alone: it comes from a
    // measurement or is set by the test itself.
    void Waybill(const QString& volume, const QString& price = QStringLiteral("45,50"))
    {
        form->DocNum_edt->setText(QStringLiteral("Н-17"));
        form->DocNumCar_edt->setText(QStringLiteral("А123ВС"));
        form->DocDensity_edt->setText(QStringLiteral("745,5"));
        form->DocMass_edt->setText(QStringLiteral("2980,2"));
        form->DocTemperatute_edt->setValue(12);
        form->FuelPrice_edt->setText(price);
        form->DocVolume_edt->setText(volume);
    }
    // Turns on receipt printing and supplies the device roles. It has to run before Open, so that
    // the window is built with both in place.
    void Printing()
    {
        // This text is the whole settings file, so the dose pass switch is repeated here beside
        // the printing one.
        dir->writeFile("ini/LocalSetting.ini", "[FuelRecept]\r\nIsPrintReceptCheck=1\r\n[Common]\r\nUseDosePass=1\r\n");
        RegisterPlugin(PluginIndexByID(DrvAliasPluginID), [](std::shared_ptr<IPluginManager>, bool) {
            return std::make_shared<ReceiptRoles>();
        }, {});
        // A new manager is made after the registration, so it is built with the roles plug-in
        // already known.
        PluginManager = std::make_shared<TPluginManager>();
    }
    int Rows() { return Scalar(R"(SELECT COUNT(*) FROM "flRecepts")").toInt(); }
    // Book volume of a tank as text. The cast keeps the column's two decimals, so the comparison
    // is exact and involves no floating point.
    QString Book(int tank)
    {
        return Scalar(R"(SELECT CAST("CalculVolume" AS VARCHAR(20)) FROM "dcTanks" WHERE "TankID" = :t)", {{"t", tank}}).toString();
    }

    std::shared_ptr<TDriverManager> manager;
    std::shared_ptr<TVirtualLevelFrame> gauge;
    // Filled only by the printed receipt test; elsewhere it stays null and resetting it is
    // harmless.
    std::shared_ptr<TVirtualFRSetupFrame> fr;
    std::unique_ptr<TTanksForm> tanks;
    std::unique_ptr<TGetFuelForm> form;
};

// The whole path with a discrepancy: 10020.5 less 6000 is 4020.5 measured, against 4000 on the
// waybill, which leaves 20.5. The book volume rises by the waybill's 4000, from 15000 to 19000,
// not by the measured figure.
TEST_F(FuelReceipt, MeasuredOnTheGaugeAndRegistered)
{
    dir->writeFile("ini/LocalSetting.ini", "[Common]\r\nUseDosePass=1\r\n");
    // The test keeps its own pointer beside the global one, so it can read the documents after
    // registration.
    auto recorder = std::make_shared<Recorder>();
    PostProcessHandler = recorder;
    Open();
    Gauge(1200, 6000);
    TTank* tank = form->CurrentTank();
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->parentWidget(), form.get());   // the tank's panel is in the window
    EXPECT_FALSE(form->PreviousTankBtn->isEnabled());

    // The same button starts and ends a measurement. The first click blocks the tank and takes the
    // starting level and volume from the gauge.
    form->GagingClick();
    EXPECT_TRUE(tank->Blocked());
    EXPECT_EQ(tank->State(), tsBlocked);
    EXPECT_EQ(form->StartLevel_ced->value(), 1200);
    EXPECT_EQ(form->StartVolume_ced->text(), QStringLiteral("6000"));
    EXPECT_EQ(EventCount(60, QStringLiteral(" Начать измерение в емкости №1\r при приеме нефтепродукта <АИ-92>")), 1);

    Gauge(1700, 10020.5);
    form->GagingClick();
    EXPECT_EQ(EventCount(62, QStringLiteral(" Закончить измерение в емкости №1")), 1);
    EXPECT_EQ(form->MeasuredVolume_ced->text(), QStringLiteral("4020,5"));
    // Both ends are taken, so a third click is not offered until a registration or a reset starts
    // the cycle anew.
    EXPECT_FALSE(form->Gaging_btBtn->isEnabled());

    // A finished measurement alone is not enough; the waybill has to be filled in as well.
    EXPECT_FALSE(form->RegistrFuel_btn->isEnabled());
    Waybill(QStringLiteral("4000"), QStringLiteral("45,555"));
    EXPECT_TRUE(form->RegistrFuel_btn->isEnabled());
    EXPECT_EQ(form->Discrepancy_cedt->text(), QStringLiteral("20,5"));
    // Answers are queued in the order of the questions: first the general confirmation, then the
    // one naming the discrepancy, asked because 20.5 is not zero.
    responder->answer(QStringLiteral("Вы действительно хотите принять нефтепродукт?"), lovir::Ok);
    responder->answer(QStringLiteral("Расхождение между фактическим и документальным\rобъемом составляет: 20,5 л."), lovir::Ok);
    form->RegistrClick();
    EXPECT_EQ(responder->pendingAnswers(), 0);

    // Joins the stored columns into one string, so a single comparison covers the row. Partner 2
    // was not chosen by the test; it is what the window had selected.
    EXPECT_EQ(Scalar(R"(SELECT "SessionID" || '|' || CAST("DocVolume" AS VARCHAR(20)) || '|' || CAST("Discrepancy" AS VARCHAR(20))
                        || '|' || "PartnerID" || '|' || "DocNumber" || '|' || "DocCarNumber" || '|' || CAST("DocDensity" AS VARCHAR(20))
                        || '|' || "DocTemperature" || '|' || "TankID" || '|' || CAST("Amount" AS VARCHAR(20)) FROM "flRecepts")").toString(),
              QStringLiteral("7|4000.00|20.50|2|Н-17|А123ВС|745.500|12|1|182220.00"));   // 45.555 × 4000, to kopecks
    EXPECT_EQ(Book(1), QStringLiteral("19000.00"));                                       // raised once, by the database
    // The tank object on screen must agree with the database without being opened again.
    EXPECT_EQ(tank->CalculVolume(), Currency::fromInt(19000));
    EXPECT_EQ(Scalar(R"(SELECT CAST("ReceptVolume" AS VARCHAR(20)) FROM "flSesTanks" WHERE "SessionID" = 7 AND "TankID" = 1)").toString(),
              QStringLiteral("4000.00"));
    // Written because the settings file above switches the dose pass on.
    EXPECT_EQ(Scalar(R"(SELECT CAST("Dose" AS VARCHAR(20)) FROM "flDosePass")").toString(), QStringLiteral("4000.00"));
    const QString journal = Scalar(R"(SELECT "EventString" FROM "sysEvents" WHERE "EventCategoryID" = 61)").toString();
    // The journal writes numbers with a point, 4020.5, while the window shows the same figure with
    // a comma.
    EXPECT_EQ(journal, QStringLiteral(" <АИ-92> в емкость №1\r Объем по документам: 4000 л\r Принятый объем: 4020.5 л\r"
                                      " Расхождение: 20.5 л\r Плотность по док.: 745.5 кг/м3\r Масса по док.: 2980.2 кг\r"
                                      " Температура по док.: 12 °С\r Номер накладной: Н-17\r Поставщик: Поставщик\r"
                                      " Гос. номер транспорта: А123ВС"));
    ASSERT_EQ(recorder->Documents.size(), 1);
    const QString xml = recorder->Documents.first();
    // The checks look for separate parts, so the order of the elements is left open. A partner
    // without an external code still gets its element, only empty.
    for (const char* part : {"<FuelReceptData>", "<Date>26.12.12</Date>", "<Time>09:30:00</Time>", "<Session>7</Session>",
                             "<TankExtCode>T1</TankExtCode>", "<FuelPrice>45.555</FuelPrice>", "<DocAmount>182220</DocAmount>",
                             "<DiscrepancyVolume>20.5</DiscrepancyVolume>", "<PartnerName>Поставщик</PartnerName>",
                             "<PartnerExtCode></PartnerExtCode>", "<DocTemperature>12</DocTemperature>"})
        EXPECT_TRUE(xml.contains(QString::fromUtf8(part))) << part << "\n" << xml.toStdString();

    // Unblocked, the waybill cleared, the measurement reset: the same waybill cannot go twice.
    EXPECT_FALSE(tank->Blocked());
    EXPECT_TRUE(form->DocNum_edt->text().isEmpty());
    EXPECT_FALSE(form->RegistrFuel_btn->isEnabled());
    EXPECT_FALSE(form->DocTemperatuteChk->isChecked());
    EXPECT_EQ(form->Gaging_btBtn->text(), QStringLiteral("Начать измерение"));
    EXPECT_TRUE(form->Gaging_btBtn->isEnabled());
    form->reject();
    // The window only borrows the tank's panel; closing it must give the panel up, or the strip
    // would lose it along with the window.
    EXPECT_NE(tank->parentWidget(), form.get());
}

TEST_F(FuelReceipt, LevelsTypedForATankWithoutGauge)
{
    Open();
    form->NextTankClick();
    TTank* tank = form->CurrentTank();
    ASSERT_EQ(tank->TankID, 2);
    // Tank 2 is the last one, so there is nowhere further to go.
    EXPECT_FALSE(form->NextTankBtn->isEnabled());
    form->GagingClick();
    EXPECT_TRUE(form->StartLevel_ced->isEnabled());
    // With no gauge the level is typed, and the table turns it into a volume at once: 1000 gives
    // 10000.
    form->StartLevel_ced->setValue(1000);
    EXPECT_EQ(form->StartVolume_ced->text(), QStringLiteral("10000"));
    form->GagingClick();
    // 1500 lies halfway between the table's points 1000 and 2000, so the volume is halfway between
    // 10000 and 20000.
    form->EndLevel_ced->setValue(1500);
    EXPECT_EQ(form->EndVolume_ced->text(), QStringLiteral("15000"));
    EXPECT_EQ(form->MeasuredVolume_ced->text(), QStringLiteral("5000"));
    form->DocVolume_edt->setText(QStringLiteral("5100"));
    // Measured less waybill, 5000 - 5100, and the sign is kept.
    EXPECT_EQ(form->Discrepancy_cedt->text(), QStringLiteral("-100"));
    responder->answer(QStringLiteral("принять нефтепродукт?"), lovir::Ok);
    // Cancelling the second question stops the registration: no row is stored and the tank stays
    // blocked with its measurement.
    responder->answer(QStringLiteral("составляет: -100 л."), lovir::Cancel);
    form->RegistrClick();
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(tank->Blocked());

    // Another tank's measurement is kept while the first is shown.
    form->PriorTankClick();
    EXPECT_TRUE(tank->Blocked());
    form->NextTankClick();
    EXPECT_EQ(form->StartLevel_ced->value(), 1000);
    EXPECT_EQ(form->EndLevel_ced->value(), 1500);
    // Coming back restores the stage of the measurement as well as its numbers: reset is offered
    // and the end level can still be corrected.
    EXPECT_TRUE(form->Reset_btn->isEnabled());
    EXPECT_TRUE(form->EndLevel_ced->isEnabled());

    // A refused reset must change nothing, neither the block nor the journal; only the confirmed
    // one below does.
    responder->answer(QStringLiteral("Вы действительно хотите отменить измерение?"), lovir::Cancel);
    form->ResetClick();
    EXPECT_TRUE(tank->Blocked());
    EXPECT_EQ(EventCount(62, QStringLiteral("Сброс измерений")), 0);
    responder->answer(QStringLiteral("Вы действительно хотите отменить измерение?"), lovir::Ok);
    form->ResetClick();
    EXPECT_FALSE(tank->Blocked());
    // A reset shares category 62 with a finished measurement, so the two are told apart by their
    // text.
    EXPECT_EQ(EventCount(62, QStringLiteral(" Сброс измерений в емкости №2")), 1);
}

TEST_F(FuelReceipt, RefusalsOfCapacityAndOfATankInUse)
{
    Open();
    TTank* tank = form->CurrentTank();
    // Room left by the book: 20000 - 15000 = 5000. The test then asks for 5001, one more than
    // fits.
    const Currency room = tank->MaxVolume - tank->CalculVolume();
    form->DocVolume_edt->setText(lovir::FormatSettings::current().formatGeneral(room + Currency::fromInt(1)));
    // Only the refusal is queued, so the capacity check has to come before the question whether to
    // accept the fuel.
    responder->answer(QStringLiteral("Такой объем нефтепродукта не поместится в емкость!"), lovir::Ok);
    form->RegistrClick();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Rows(), 0);

    // Lock marks the tank as in use and is a different thing from Blocked, which a measurement
    // sets. While the tank is in use a measurement may not start, and nothing is journalled.
    tank->Lock();   // an order of a dispenser draws from it
    responder->answer(QStringLiteral("Обнаружено активное использование блокируемой емкости."), lovir::Ok);
    form->GagingClick();
    EXPECT_FALSE(tank->Blocked());
    EXPECT_EQ(EventCount(60), 0);
    tank->Unlock();
}

TEST_F(FuelReceipt, PrintedPurchaseReceipt)
{
    fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(
        manager->CreateNewInstance(RegistrarDriver, QStringLiteral("ФР-эмулятор"), FrID, QString()));
    ASSERT_TRUE(fr);
    // The registrar's session is opened before the window, so the receipt is not refused for want
    // of one.
    ASSERT_EQ(fr->OpenSession(1, QStringLiteral("Иванов"), QString()), 0);
    Printing();
    Open();
    ASSERT_NE(form->Registrator(), nullptr);
    // Remembers the length of the tape so far, so that only the lines printed by this registration
    // are examined.
    const int tape = int(fr->Tape().size());
    Waybill(QStringLiteral("1000"), QStringLiteral("40"));
    // Typed in place of a measurement. It equals the waybill's volume, so no discrepancy question
    // follows and one answer is enough.
    form->MeasuredVolume_ced->setText(QStringLiteral("1000"));
    responder->answer(QStringLiteral("принять нефтепродукт?"), lovir::Ok);
    form->RegistrClick();
    EXPECT_EQ(Rows(), 1);
    const QString printed = fr->Tape().mid(tape).join(QLatin1Char('\n'));
    EXPECT_TRUE(printed.contains(QStringLiteral("ПОКУПКА"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("1000,00 X 40,00"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("ЧЕК ЗАКРЫТ")));
    EXPECT_FALSE(fr->CheckOpened());

    // A fuel whose section the registrar does not know: refused, nothing kept.
    Exec(R"(UPDATE "dcFuels" SET "RegSection" = 17)");
    // The tank already on screen has its own copy of the section, so changing the table alone
    // would not reach it.
    form->CurrentTank()->RegSection = 17;
    Waybill(QStringLiteral("1000"), QStringLiteral("40"));
    form->MeasuredVolume_ced->setText(QStringLiteral("1000"));
    responder->answer(QStringLiteral("принять нефтепродукт?"), lovir::Ok);
    responder->answer(QStringLiteral("Не зарегистрировано из за проблем с регистратором."), lovir::Ok);
    form->RegistrClick();
    EXPECT_EQ(Rows(), 1);
    // 15000 plus the 1000 of the first receipt; the refused one added nothing.
    EXPECT_EQ(Book(1), QStringLiteral("16000.00"));
    EXPECT_FALSE(fr->CheckOpened());
}

// The registrar accepts the receipt and then fails at the total. The row, the book volume and the
// dose pass must all be as before, and no receipt may be left open on the device.
TEST_F(FuelReceipt, RegistrarFailingAtTheTotalLeavesNoRow)
{
    auto stuck = std::make_shared<StuckAtTotal>(std::static_pointer_cast<IPublicDeviceManager>(manager));
    stuck->SetInstanceID(FrID);
    // Adds a ready-made device to the manager instead of having a driver create it; the ID set
    // just above is how the role finds it.
    manager->AddTestInstance(stuck);
    ASSERT_EQ(stuck->OpenSession(1, QStringLiteral("Иванов"), QString()), 0);
    Printing();
    Open();
    Gauge(1200, 6000);
    form->GagingClick();
    // 8000 - 6000 = 2000 is exactly the waybill's volume, so the discrepancy question is not asked
    // and the next message is the refusal.
    Gauge(1400, 8000);
    form->GagingClick();
    Waybill(QStringLiteral("2000"), QStringLiteral("40"));
    responder->answer(QStringLiteral("принять нефтепродукт?"), lovir::Ok);
    responder->answer(QStringLiteral("Не зарегистрировано из за проблем с регистратором."), lovir::Ok);
    form->RegistrClick();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Book(1), QStringLiteral("15000.00"));
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "flDosePass")").toInt(), 0);
    // The measurement and the waybill stay for another try.
    EXPECT_TRUE(form->CurrentTank()->Blocked());
    EXPECT_EQ(form->EndLevel_ced->value(), 1400);
    EXPECT_EQ(form->DocNum_edt->text(), QStringLiteral("Н-17"));
    EXPECT_FALSE(stuck->CheckOpened());
    stuck->SetInstanceID(QString());
}

// A table imported on the calibration page, switched on and applied, is what a new tank strip
// reads the gauge's level through.
TEST_F(FuelReceipt, AnImportedTableIsUsedByTheTank)
{
    auto page = Plugin<ISettingPlugin>(CalibTablesPluginGUID);
    auto* calib = qobject_cast<TCalibTablesSettingFrame*>(page->Frame(nullptr));
    // Declared after page and so destroyed before it. The calibration page is detached below, or
    // the host would delete it along with itself.
    QWidget host;
    calib->setParent(&host);
    dir->writeFile("table.txt", "0 0\r\n1000 8000\r\n2500 20000\r\n");
    // Answers the file dialog with the table just written, so the import runs without a window.
    responder->openFile([this](const QString&, const QString&) { return dir->filePath("table.txt"); });
    calib->ImportClick();
    // The table is imported, then switched on, then applied; the strip is opened only afterwards,
    // so it loads what was stored.
    calib->SetUseTable(true);
    ASSERT_TRUE(calib->ApplyClick());
    calib->setParent(nullptr);

    Open();
    Gauge(1750, 99999);   // the gauge's own volume is not used while a table is in force
    // 1750 is halfway between the points 1000 and 2500, so the volume is halfway between 8000 and
    // 20000, which is 14000.
    EXPECT_EQ(form->CurrentTank()->CurVolume(), Currency::fromInt(14000));
}

} // namespace

// The waybill's numbers are checked before anything is asked or stored: text that is no number
// and values out of an editor's range are refused by name, and the amount is price x volume
// rounded once, as the registrar's line.
TEST_F(FuelReceipt, WaybillNumbersRefusedOutOfRangeAndTheAmountRoundedOnce)
{
    // Expected values are written with a point and parsed apart from the function under test.
    const auto M = [](const char* text) { return Currency::fromString(QString::fromLatin1(text)); };
    const struct {
        const lovir::FieldRange& field;
        const char* text;
        bool ok;
        const char* value;
    } parsed[] = {
        {ReceptField(TReceptEditor::Density), "745,5", true, "745.5"},      {ReceptField(TReceptEditor::Density), "1400", true, "1400"},
        {ReceptField(TReceptEditor::Density), "5000", false, "0"},          {ReceptField(TReceptEditor::Density), "-0,001", false, "0"},
        {ReceptField(TReceptEditor::Price), "", true, "0"},                 {ReceptField(TReceptEditor::Price), "-5", false, "0"},
        {ReceptField(TReceptEditor::Price), "1 234.5", true, "1234.5"},     {ReceptField(TReceptEditor::Price), "99999,01", false, "0"},
        {ReceptField(TReceptEditor::Mass), "12x", false, "0"},              {ReceptField(TReceptEditor::Mass), "-1000000", true, "-1000000"},
        {ReceptField(TReceptEditor::Volume), "10000001", false, "0"},       {ReceptField(TReceptEditor::Measured), "1e3", false, "0"},
    };
    for (const auto& c : parsed) {
        SCOPED_TRACE(c.field.Caption.toStdString() + " " + c.text);
        // Starts from a value no case expects, so a refusal is seen to set zero rather than leave
        // the old number in place.
        Currency v = M("7");
        QString error;
        EXPECT_EQ(ParseReceptField(QString::fromUtf8(c.text), c.field, v, error), c.ok);
        EXPECT_EQ(v, M(c.value));
        // There is an error text exactly when the number is refused.
        EXPECT_EQ(error.isEmpty(), c.ok);
    }
    QString error;
    Currency v;
    ParseReceptField(QStringLiteral("5000"), ReceptField(TReceptEditor::Density), v, error);
    EXPECT_EQ(error, QStringLiteral("Значение поля \"Плотность\"\rдолжно быть в диапазоне 0..1400"));
    // Text that is no number gets the same message as a value out of range, with the field's
    // caption and limits.
    ParseReceptField(QStringLiteral("abc"), ReceptField(TReceptEditor::Mass), v, error);
    EXPECT_EQ(error, QStringLiteral("Значение поля \"Масса\"\rдолжно быть в диапазоне -1000000..1000000"));

    // Through the window: each slip is named, nothing is asked or stored, the editor has the focus.
    Open();
    // The rows hold pointers to the window's own editors, so the table can be built only after
    // Open.
    const struct {
        QLineEdit* edit;
        const char* text;
        const char* message;
    } refused[] = {
        {form->FuelPrice_edt, "-5", "Значение поля \"Приходная цена\"\rдолжно быть в диапазоне 0..99999"},
        {form->DocDensity_edt, "5000", "Значение поля \"Плотность\"\rдолжно быть в диапазоне 0..1400"},
        {form->DocMass_edt, "2980,2кг", "Значение поля \"Масса\"\rдолжно быть в диапазоне -1000000..1000000"},
        {form->DocVolume_edt, "99999999999999999999", "Значение поля \"Объем нефтепродукта\"\rдолжно быть в диапазоне -10000000..10000000"},
        {form->FuelPrice_edt, "922337203685477,5808", "Значение поля \"Приходная цена\"\rдолжно быть в диапазоне 0..99999"},
        // the waybill's numbers fill columns of ten characters: a longer one is refused, never cut
        {form->DocNum_edt, "НК-12345678", "Значение поля \"Номер накладной\"\rне может быть длиннее 10 символов (введено 11)"},
        {form->DocNumCar_edt, "А123ВС777RUS", "Значение поля \"Гос. номер транспорта\"\rне может быть длиннее 10 символов (введено 12)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        // Every row starts from a complete, valid waybill and spoils one field, so the message can
        // only come from that field.
        Waybill(QStringLiteral("1000"), QStringLiteral("40"));
        form->MeasuredVolume_ced->setText(QStringLiteral("1000"));
        c.edit->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(c.edit->text(), QString::fromUtf8(c.text));   // taken whole
        responder->answer(QString::fromUtf8(c.message), lovir::Ok);
        // Moves the focus away from the editor, so finding it there afterwards shows that the
        // refusal put it back.
        form->RegistrFuel_btn->setFocus();
        // Presses the real button by keyboard, which works only while it is enabled, unlike the
        // direct calls of RegistrClick elsewhere.
        QTest::keyClick(form->RegistrFuel_btn, Qt::Key_Space);
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(Rows(), 0);
        // focusWidget names the child chosen within the window, and does not need the window to be
        // active as hasFocus would.
        EXPECT_EQ(form->focusWidget(), c.edit);
    }
    EXPECT_EQ(Book(1), QStringLiteral("15000.00"));

    // 52,99 x 1000,5 = 53016,495: the half goes up.
    Waybill(QStringLiteral("1000,5"), QStringLiteral("52,99"));
    // Equal to the waybill again, so that the confirmation is the only question.
    form->MeasuredVolume_ced->setText(QStringLiteral("1000,5"));
    responder->answer(QStringLiteral("принять нефтепродукт?"), lovir::Ok);
    QTest::keyClick(form->RegistrFuel_btn, Qt::Key_Space);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Scalar(R"(SELECT CAST("Amount" AS VARCHAR(20)) FROM "flRecepts")").toString(), QStringLiteral("53016.50"));
    // 52,99 x 1000,005 = 52990,26495: rounded once it is 52990,26; through four decimals it was ,27.
    EXPECT_EQ(ReceptAmount(M("52.99"), M("1000.005")), M("52990.26"));
}
