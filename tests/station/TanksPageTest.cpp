// The tanks page in a host: adding and removing to the limits, the checks of a tank, the
// calibration flag cleared by a size change, a row held elsewhere, and the rights.
#include "StationFixture.h"

#include "forecourt/TanksSettingFr.h"
#include "platform/db/DataSet.h"
#include "platform/ui/RtDBGroupGrid.h"

#include <QLabel>
#include <QPushButton>

namespace {

// The page and its host are kept as members because a test goes on using the page after Show
// returns, and TearDown has to end them in a set order.
class TanksPage : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // The two fuels have their keys and their HotKey numbers in opposite order. A new tank
        // that takes FuelID 2 therefore shows that the choice goes by HotKey and not by FuelID.
        Exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "Price", "RegSection") VALUES (1, 2, 'ДТ', 60, 1))");
        Exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "Price", "RegSection") VALUES (2, 1, 'АИ-92', 50, 1))");
        // The tank is valid as it stands: the water alarm of 50 is under the dead residue of 100,
        // which is under the height of 2500. A case that changes one field thus breaks one rule.
        Exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "DeadRest", "DeadRestLiter",
                "WaterAlarm", "CalculVolume", "Address", "IsCalibTable") VALUES (1, 1, 1, 20000, 2500, 100, 300, 50, 5000, 1, 0))");
        SkipKeys();
    }
    void TearDown() override
    {
        // The host goes first and takes the page with it while the plug-in is still alive; both
        // are gone before the fixture beneath them is taken down.
        host.reset();
        plugin.reset();
        StationTest::TearDown();
    }
    // The page belongs to the host once it is placed there, so the returned pointer is good until
    // the host is reset. A test that shows the page twice resets host and plugin first, in that
    // order.
    TTanksSettingFrame* Show()
    {
        plugin = Plugin<ISettingPlugin>(TanksSettingPluginGUID);
        auto* page = qobject_cast<TTanksSettingFrame*>(plugin->Frame(nullptr));
        host = std::make_unique<QWidget>();
        host->resize(900, 500);
        page->setParent(host.get());
        host->show();
        return page;
    }
    // Joins the stored columns so that one comparison covers the row. A null in one of them makes
    // the whole SQL concatenation null, and the result is then an empty string.
    QString Tank(int id)
    {
        return Scalar(R"(SELECT "MaxVolume" || '|' || "MaxHeight" || '|' || "DeadRest" || '|' || "DeadRestLiter" || '|' ||
                         "WaterAlarm" || '|' || "IsCalibTable" || '|' || "Deleted" FROM "dcTanks" WHERE "TankID" = :id)",
                      {{"id", id}}).toString();
    }
    std::shared_ptr<ISettingPlugin> plugin;
    std::unique_ptr<QWidget> host;
};

TEST_F(TanksPage, ChecksOfATankLeaveTheRowAsItWas)
{
    // The values stand just past a limit, or on it where equality is refused too: 499,99 against a
    // least volume of 500, 20000,01 litres against the tank's 20000, a dead residue of 2500
    // against the height of 2500. Both the comma and the point occur as decimal signs.
    const struct { const char* field; const char* value; const char* message; } cases[] = {
        {"MaxVolume", "499,99", "Максимальный объем емкости\"\rдолжно быть 500..10000000!"},
        {"MaxVolume", "10000000.01", "Максимальный объем емкости\"\rдолжно быть 500..10000000!"},
        {"DeadRestLiter", "20000,01", "не должно быть больше\r\"Максимального объема"},
        {"MaxHeight", "20001", "Максимальная высота емкости\"\rдолжно быть 500..20000"},
        {"MaxHeight", "", "Максимальная высота емкости\"\rдолжно быть 500..20000"},
        {"DeadRest", "2500", "чем мертвый остаток емкости!"},
        {"DeadRestLiter", "-1", "не должно быть меньше 0 л.!"},
        {"CalculVolume", "", "Вычисленный объем\" не должно быть пустым!"},
        {"WaterAlarm", "100", "чем мертвый оcтаток емкости!"},   // equal to the dead residue
        {"WaterAlarm", "", "Аварийный уровень воды\" не должно быть меньше 0 мм.!"},
    };
    TTanksSettingFrame* page = Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        const QString before = Tank(1);
        ASSERT_TRUE(page->Type(0, c.field, QString::fromLatin1(c.value)));
        // Queued after Type and before PostClick, since these checks speak when the row is posted,
        // not while the value is typed.
        responder->answer(QString::fromUtf8(c.message), lovir::Ok);
        EXPECT_FALSE(page->PostClick());
        // No answer left over means that the box with this text really came up.
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(Tank(1), before);
        EXPECT_TRUE(page->Tanks().isEditing());
        // A refused post leaves the row in editing. Cancelling brings back the stored values, so
        // that the next case does not inherit this one's bad value.
        page->CancelClick();
    }
}

TEST_F(TanksPage, ApplyKeepsThePageOnARefusedEditUnlessForced)
{
    TTanksSettingFrame* page = Show();
    auto apply = std::dynamic_pointer_cast<ISettingApply>(plugin);
    page->Type(0, "MaxHeight", "20001");
    responder->answer(QStringLiteral("должно быть 500..20000"), lovir::Ok);
    EXPECT_FALSE(apply->Apply(false));
    EXPECT_TRUE(page->Tanks().isEditing());
    // The forced apply runs the same check and shows the same box, so it needs an answer of its
    // own; it returns true in spite of the refusal.
    responder->answer(QStringLiteral("должно быть 500..20000"), lovir::Ok);
    EXPECT_TRUE(apply->Apply(true));
    page->Type(0, "MaxHeight", "2400");
    EXPECT_TRUE(apply->Apply(false));
    EXPECT_EQ(Tank(1), QStringLiteral("20000.00|2400|100|300.00|50|0|0"));
    EXPECT_TRUE(page->Tanks().isOpen());   // the page stays shown after an apply
}

TEST_F(TanksPage, ASizeChangeSwitchesTheCalibrationTableOff)
{
    // Set before the page is shown, so that the page reads the flag as on.
    Exec(R"(UPDATE "dcTanks" SET "IsCalibTable" = 1)");
    TTanksSettingFrame* page = Show();
    // Here the box comes while the size is being typed, so the answer has to be waiting before
    // Type.
    responder->answer(QStringLiteral("Калибровочная таблица для емкости №1 отключена!"), lovir::Ok);
    ASSERT_TRUE(page->Type(0, "MaxVolume", "21000"));
    EXPECT_EQ(page->Tanks().fieldByName("IsCalibTable").toInt(), 0);
    page->CancelClick();
    // The flag was cleared in the edited row alone, so cancelling the size brings it back along
    // with the old volume.
    EXPECT_EQ(page->Tanks().fieldByName("IsCalibTable").toInt(), 1);

    responder->answer(QStringLiteral("отключена!"), lovir::Ok);
    page->Type(0, "MaxHeight", "2600");
    EXPECT_TRUE(page->PostClick());
    // The sixth figure is the calibration flag, now stored as 0. The volume is still 20000.00
    // because the 21000 typed earlier was cancelled.
    EXPECT_EQ(Tank(1), QStringLiteral("20000.00|2600|100|300.00|50|0|0"));
    // Leaving the page and a fresh page on the stored rows.
    page->Type(0, "CalculMass", "1234,5");
    // Neither PostClick nor Apply is called: taking the page out of its host is enough to store
    // the pending edit.
    page->setParent(nullptr);
    EXPECT_EQ(Scalar(R"(SELECT CAST("CalculMass" AS VARCHAR(20)) FROM "dcTanks" WHERE "TankID" = 1)").toString(), QStringLiteral("1234.50"));
}

TEST_F(TanksPage, AddingAndRemovingToTheLimits)
{
    // The limit is written before the page is made, so that the page finds it; with one tank
    // stored, two more can be added.
    dir->writeFile("ini/LocalSetting.ini", "[Tanks]\r\nMaximum=3\r\n");
    TTanksSettingFrame* page = Show();
    EXPECT_FALSE(page->Remove_btn->isEnabled());
    page->AddClick();
    EXPECT_EQ(Scalar(R"(SELECT "Num" || '|' || "Address" || '|' || "FuelID" || '|' || "MaxVolume" || '|' || "MaxHeight" || '|' ||
                        "DeadRest" || '|' || "DeadRestLiter" || '|' || "WaterAlarm" || '|' || "CalculMass"
                        FROM "dcTanks" WHERE "Num" = 2)").toString(),
              QStringLiteral("2|2|2|10000.00|2000|40|500.00|25|0.00"));   // the fuel with the lowest number
    page->AddClick();
    EXPECT_EQ(page->Count_lbl->text(), QStringLiteral("3"));
    EXPECT_FALSE(page->Add_btn->isEnabled());
    // Called directly, past the disabled button, to show that the method keeps the limit as well.
    page->AddClick();
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcTanks")").toInt(), 3);
    EXPECT_EQ(page->Tanks_grd->recordCount(), 3);

    // A hose of a live dispenser draws from tank 3.
    Exec(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address") VALUES (1, 1, 1))");
    // The third tank got its key from the generator, so the hose finds it by its number.
    Exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address")
            SELECT 1, 1, "TankID", 1, 1 FROM "dcTanks" WHERE "Num" = 3)");
    responder->answer(QStringLiteral("Нельзя удалить данную емкость,\rтак как на неё ссылается рукав."), lovir::Ok);
    page->RemoveClick();
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcTanks" WHERE "Deleted" = 0)").toInt(), 3);
    // A hose marked as deleted no longer holds its tank. Two removals then bring three tanks down
    // to one, and the last tank cannot be removed, not even by a direct call.
    Exec(R"(UPDATE "dcHoses" SET "Deleted" = 1)");
    page->RemoveClick();
    page->RemoveClick();
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcTanks" WHERE "Deleted" = 0)").toInt(), 1);
    EXPECT_FALSE(page->Remove_btn->isEnabled());
    page->RemoveClick();
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcTanks" WHERE "Deleted" = 0)").toInt(), 1);
}

TEST_F(TanksPage, ARowHeldElsewhereAndTheRights)
{
    Transaction other(CommonDM->Database, TransactionParams::readCommittedWrite());
    // Writing a number over itself changes nothing but keeps the row locked until the rollback
    // below, so the page's edit is refused at its start.
    Query hold(&other, R"(UPDATE "dcTanks" SET "Num" = "Num" WHERE "TankID" = 1)");
    hold.execute();
    TTanksSettingFrame* page = Show();
    responder->answer(QStringLiteral("Запись заблокирована другим пользователем"), lovir::Ok);
    EXPECT_FALSE(page->Type(0, "ExtCode", "X"));
    EXPECT_FALSE(page->Tanks().isEditing());
    other.rollback();
    // The first page is ended before the login, so that the second one is built under the new
    // operator's rights.
    host.reset();
    plugin.reset();

    LogInWithLaw(TanksSettingPluginGUID, true, false);
    page = Show();
    EXPECT_TRUE(page->Add_btn->isHidden());
    EXPECT_TRUE(page->Remove_btn->isHidden());
    QFrame* panel = page->Tanks_grd->panel(0);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->findChild<QWidget*>("MaxVolume")->isEnabled());
    // The level gauge's control stays usable without the right to write, unlike the volume.
    EXPECT_TRUE(panel->findChild<QWidget*>("LevelGauge")->isEnabled());
}

TEST_F(TanksPage, DescriptionOfThePage)
{
    TTanksSettingFrame* page = Show();
    QString text;
    // The handler is set before the click because the window runs inside it. The text is read
    // there, while the window still exists, and 1 is given back as the window's result.
    responder->modal([&](QWidget* w) {
        text = w->findChild<QWidget*>("Description_mem")->property("plainText").toString();
        return 1;
    });
    page->DescriptionClick();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Настройки емкостей")));
}

} // namespace
