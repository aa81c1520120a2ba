// The calibration tables page: reading a table file, the checks of a table in force, point
// edits, clearing, and export then import.
#include "StationFixture.h"

#include "forecourt/CalibTablesSettingFr.h"
#include "platform/db/DataSet.h"
#include "platform/sys/FormatSettings.h"

#include <QCheckBox>
#include <QPushButton>

namespace {

using lovir::Currency;

// Feeds raw text straight to the parser, without a page or a database, and then checks what the
// formatter writes back.
TEST(CalibTableFile, LinesTokensAndLevels)
{
    // points is the number of rows expected back. A refused text gives 0, although its first line
    // "0 0" is valid, so a caller can't take half a table. Line numbers in the messages start at
    // 0: the bad line in "0 0\r\n1;2;3" is the second one and is reported as number 1.
    const struct { const char* text; int points; const char* error; } cases[] = {
        {"0 0\r\n1000 5000,5\r\n2000 10000\r\n", 3, ""},
        {"0 0\n1000 5000.5\n2000 10000", 3, ""},
        {"уровень 0 объем 0\r\n", 1, ""},   // other characters are ignored
        {"0 0\r\n1;2;3\r\n", 0, "В строке номер 1 текстового документа неправильное количество параметров ! Имеется 3 ,а требуется 2."},
        {"0 0\r\n\r\n5 5\r\n", 0, "В строке номер 1 текстового документа неправильное количество параметров ! Имеется 0"},
        {"0 0\r\n12.5 100\r\n", 0, "Уровень в мм. не может быть дробным !"},
        {"0 0\r\n10 .\r\n", 0, "Ошибка в колонке уровня в л."},
        {"0 0\r\n10 5\r\n10 6\r\n", 0, "не должны повторяться!"},
        {"0 0\r\n20 5\r\n10 6\r\n", 0, "Уровни калибровочной таблицы должны расти"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto points = ParseCalibTable(QString::fromUtf8(c.text), &error);
        EXPECT_EQ(points.size(), c.points);
        // Only a fragment of the message is compared, so a case may quote its start or its end. A
        // case without a message also requires that the parser leaves error empty.
        if (*c.error) EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
        else EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    QString error;
    // The third decimal is rounded at parsing, 5000,555 to 5000.56, so the formatter already gets
    // two decimals. It writes whole volumes without a fraction and ends lines with CRLF even when
    // the input had bare LF.
    const auto points = ParseCalibTable("0 0\n1000 5000,555\n", &error);
    EXPECT_EQ(points[1].Volume, Currency::fromString("5000.56"));   // the field's two decimals
    EXPECT_EQ(FormatCalibTable(points, QLatin1Char(',')), QStringLiteral("0 0\r\n1000 5000,56\r\n"));
}

// Opens the page on two tanks of equal volume but different height, 2000 and 2500 mm, so that one
// table can fit the first and fail on the second.
class CalibPage : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // The export test changes the current decimal separator and may leave early through an
        // ASSERT, so the Russian settings are set again before each test.
        lovir::FormatSettings::useRussian();
        Exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "Price", "RegSection") VALUES (1, 1, 'ДТ', 60, 1))");
        Exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "Address") VALUES (1, 1, 1, 10000, 2000, 1))");
        Exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "Address") VALUES (2, 2, 1, 10000, 2500, 2))");
    }
    void TearDown() override
    {
        // The page is a child of host and dies with it. That has to happen while the plug-in that
        // made the page and the station beneath it still exist.
        host.reset();
        plugin.reset();
        StationTest::TearDown();
    }
    // The returned page belongs to host, so the pointer is good until host is reset. A test that
    // calls this twice resets host and then plugin first; otherwise the assignment below would
    // drop the old plug-in while its page is still alive.
    TCalibTablesSettingFrame* Show()
    {
        plugin = Plugin<ISettingPlugin>(CalibTablesPluginGUID);
        auto* page = qobject_cast<TCalibTablesSettingFrame*>(plugin->Frame(nullptr));
        host = std::make_unique<QWidget>();
        page->setParent(host.get());
        host->show();
        return page;
    }
    void Import(TCalibTablesSettingFrame* page, const QByteArray& content)
    {
        dir->writeFile("table.txt", content);
        // The file dialog is answered by this handler, which has to be in place before ImportClick
        // asks for a name.
        responder->openFile([this](const QString&, const QString&) { return dir->filePath("table.txt"); });
        page->ImportClick();
    }
    // Reads the stored rows, not the page's, as "level=volume" pairs in level order, for example
    // "0=0.00 1000=5000.50". LIST over no rows is NULL, which becomes an empty string, so a
    // cleared table compares equal to QString().
    QString Points(int tank)
    {
        return Scalar(R"(SELECT LIST("Level" || '=' || "Volume", ' ') FROM
                         (SELECT "Level", "Volume" FROM "dcCalibTables" WHERE "TankID" = :t ORDER BY "Level"))",
                      {{"t", tank}}).toString();
    }
    // The stored switch of the tank; the page's check box can differ from it until the page is
    // applied.
    int Flag(int tank) { return Scalar(R"(SELECT "IsCalibTable" FROM "dcTanks" WHERE "TankID" = :t)", {{"t", tank}}).toInt(); }

    std::shared_ptr<ISettingPlugin> plugin;
    std::unique_ptr<QWidget> host;
    // Ends at 2000 mm and 10000, exactly the height and volume of the first tank.
    const QByteArray table = "0 0\r\n1000 5000,5\r\n2000 10000\r\n";
};

TEST_F(CalibPage, ImportedTableSwitchedOnAndApplied)
{
    TCalibTablesSettingFrame* page = Show();
    Import(page, table);
    // The rows are already in the database here, before ApplyClick: import stores points itself,
    // while the switch waits for Apply.
    EXPECT_EQ(Points(1), QStringLiteral("0=0.00 1000=5000.50 2000=10000.00"));
    EXPECT_EQ(page->Points().recordCount(), 3);
    page->Use_chk->click();
    EXPECT_TRUE(page->ApplyClick());
    EXPECT_EQ(Flag(1), 1);

    // The same table does not reach the top of a 2500 mm tank.
    page->NextTank();
    Import(page, table);
    page->Use_chk->click();
    // Answers are queued before the call that raises the message, since the call doesn't return
    // until the message is answered.
    responder->answer(QStringLiteral("Самый верхний уровень должен быть\rравен максимальному уровню емкости!"), lovir::Ok);
    EXPECT_FALSE(page->ApplyClick());
    EXPECT_EQ(Flag(2), 0);
}

// Starts from a valid table in force, so a refused import could do damage in two ways: lose the
// old rows or switch the table off.
TEST_F(CalibPage, ARefusedFileChangesNothing)
{
    Exec(R"(INSERT INTO "dcCalibTables" VALUES (1, 0, 0))");
    Exec(R"(INSERT INTO "dcCalibTables" VALUES (1, 2000, 10000))");
    Exec(R"(UPDATE "dcTanks" SET "IsCalibTable" = 1 WHERE "TankID" = 1)");
    TCalibTablesSettingFrame* page = Show();
    // One file for each kind of refusal: a wrong number of values, a fractional level, a repeated
    // level and a falling level.
    for (const QByteArray& bad : {QByteArray("0 0\r\n1;2;3\r\n"), QByteArray("0 0\r\n12.5 100\r\n"),
                                  QByteArray("0 0\r\n100 5\r\n100 7\r\n"), QByteArray("0 0\r\n100 5\r\n50 7\r\n")}) {
        SCOPED_TRACE(bad.constData());
        responder->answer(QString(), lovir::Ok);
        Import(page, bad);
        // Nothing left in the queue proves that the refusal was really shown to the user and not
        // swallowed.
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(Points(1), QStringLiteral("0=0.00 2000=10000.00"));
        EXPECT_EQ(Flag(1), 1);
    }
}

TEST_F(CalibPage, ExportThenImportWithEitherSeparator)
{
    Exec(R"(INSERT INTO "dcCalibTables" VALUES (1, 0, 0))");
    Exec(R"(INSERT INTO "dcCalibTables" VALUES (1, 700, 3250.75))");
    Exec(R"(INSERT INTO "dcCalibTables" VALUES (1, 2000, 10000))");
    for (const QChar separator : {QLatin1Char(','), QLatin1Char('.')}) {
        // The separator governs what export writes. Import has to accept both, as the parser cases
        // above do.
        lovir::FormatSettings::current().decimalSeparator = separator;
        TCalibTablesSettingFrame* page = Show();
        const QString file = dir->filePath(QStringLiteral("export%1.txt").arg(separator == ',' ? 1 : 2));
        responder->saveFile([&](const QString&, const QString&) { return file; });
        page->ExportClick();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The file is compared byte by byte, so CRLF and the separator count: 3250,75 in the first
        // round and 3250.75 in the second.
        EXPECT_EQ(f.readAll(), QStringLiteral("0 0\r\n700 3250%1\r\n2000 10000\r\n").arg(separator + QStringLiteral("75")).toUtf8());
        page->NextTank();
        responder->openFile([&](const QString&, const QString&) { return file; });
        page->ImportClick();
        // The table ends at 2000 mm and the second tank is 2500 mm high, yet import takes it: the
        // limits are checked when a table is switched on and applied.
        EXPECT_EQ(Points(2), Points(1));
        // Empties the second tank so that the next round can't pass on rows left by this one.
        Exec(R"(DELETE FROM "dcCalibTables" WHERE "TankID" = 2)");
        host.reset();
        plugin.reset();
    }
    lovir::FormatSettings::useRussian();
}

TEST_F(CalibPage, PointEditsAndTheChecksOfATableInForce)
{
    Exec(R"(INSERT INTO "dcCalibTables" VALUES (1, 0, 0))");
    Exec(R"(INSERT INTO "dcCalibTables" VALUES (1, 1000, 6000))");
    Exec(R"(INSERT INTO "dcCalibTables" VALUES (1, 2000, 10000))");
    Exec(R"(UPDATE "dcTanks" SET "IsCalibTable" = 1 WHERE "TankID" = 1)");
    TCalibTablesSettingFrame* page = Show();

    // A repeated level: refused, the table switched off.
    page->AddPoint();
    page->TypePoint(page->Points().currentRow(), "Level", "1000");
    page->TypePoint(page->Points().currentRow(), "Volume", "100");
    responder->answer(QStringLiteral("не должны повторяться!"), lovir::Ok);
    EXPECT_FALSE(page->PostPoint());
    EXPECT_FALSE(page->Use_chk->isChecked());
    // Apply succeeds because the refused point has switched the table off, and a table not in
    // force isn't checked. The stored rows still hold one 1000.
    EXPECT_TRUE(page->ApplyClick());
    EXPECT_EQ(Flag(1), 0);
    EXPECT_EQ(Points(1), QStringLiteral("0=0.00 1000=6000.00 2000=10000.00"));

    // A volume that falls as the level rises is no table to switch on.
    page->TypePoint(1, "Volume", "12000");
    EXPECT_TRUE(page->PostPoint());
    page->Use_chk->click();
    responder->answer(QStringLiteral("На уровне 2000 мм объем меньше"), lovir::Ok);
    EXPECT_FALSE(page->ApplyClick());
    EXPECT_EQ(Flag(1), 0);
    // Drops the pending change of the switch left by the refused Apply, so the next check starts
    // clean.
    page->Tanks().cancel();

    // The statements build on each other and can't be reordered. Those with nullptr only put a
    // valid value back: 12000 returns to 6000, and the lowest volume returns to 0. That way each
    // message has a single cause. The last one shows that an empty table is refused as one without
    // a zero level.
    const struct { const char* sql; const char* message; } checks[] = {
        {R"(UPDATE "dcCalibTables" SET "Volume" = 6000 WHERE "Level" = 1000)", nullptr},
        {R"(UPDATE "dcCalibTables" SET "Level" = 1 WHERE "Level" = 0)", "Самый нижний уровень должен быть нулевой!"},
        {R"(UPDATE "dcCalibTables" SET "Level" = 0, "Volume" = 1 WHERE "Level" = 1)", "Самый минимальный объем должен быть нулевой!"},
        {R"(UPDATE "dcCalibTables" SET "Volume" = 0 WHERE "Level" = 0)", nullptr},
        {R"(UPDATE "dcCalibTables" SET "Volume" = 9999 WHERE "Level" = 2000)", "Самый максимальный объем должен быть\rравен"},
        {R"(DELETE FROM "dcCalibTables")", "Самый нижний уровень должен быть нулевой!"},
    };
    for (const auto& c : checks) {
        // Changes the rows behind the open page, so the checks have to see the stored table and
        // not what the page loaded earlier.
        Exec(QString::fromUtf8(c.sql));
        if (!c.message) continue;
        SCOPED_TRACE(c.message);
        page->SetUseTable(true);
        responder->answer(QString::fromUtf8(c.message), lovir::Ok);
        EXPECT_FALSE(page->ApplyClick());
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(Flag(1), 0);
        page->Tanks().cancel();
    }
}

// Clearing needs a confirmation, empties the rows at once and switches the table off; the second
// half covers a user who may read but not write.
TEST_F(CalibPage, ClearingAskedAndRights)
{
    Exec(R"(INSERT INTO "dcCalibTables" VALUES (1, 0, 0))");
    Exec(R"(INSERT INTO "dcCalibTables" VALUES (1, 2000, 10000))");
    Exec(R"(UPDATE "dcTanks" SET "IsCalibTable" = 1 WHERE "TankID" = 1)");
    TCalibTablesSettingFrame* page = Show();
    responder->answer(QStringLiteral("Очистить калибровочную таблицу?"), lovir::Cancel);
    page->ClearClick();
    // Cancel has to leave every point in place.
    EXPECT_EQ(Points(1), QStringLiteral("0=0.00 2000=10000.00"));
    responder->answer(QStringLiteral("Очистить калибровочную таблицу?"), lovir::Ok);
    page->ClearClick();
    EXPECT_EQ(Points(1), QString());
    EXPECT_EQ(page->Points().recordCount(), 0);
    page->setParent(nullptr);   // leaving the page stores the switched-off flag
    EXPECT_EQ(Flag(1), 0);
    host.reset();
    plugin.reset();

    // Rights are changed before the page is made again, because the buttons are checked straight
    // after it opens.
    LogInWithLaw(CalibTablesPluginGUID, true, false);
    page = Show();
    for (QWidget* b : std::initializer_list<QWidget*>{page->Add_btn, page->Post_btn, page->Cancel_btn, page->Delete_btn,
                                                      page->Apply_btn, page->Clear_btn, page->Import_btn})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // Export changes nothing in the station, so the read right is enough for it.
    EXPECT_TRUE(page->Export_btn->isEnabled());
}

} // namespace
