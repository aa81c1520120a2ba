// The dispenser pages: dispensers and hoses added and removed to their limits with their
// through numbers, the hose parameters and their checks, and the workplace's options.
#include "StationFixture.h"

#include "forecourt/HoseLockingFr.h"
#include "forecourt/PumpsSettingFr.h"
#include "platform/db/DataSet.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/RtDBGroupGrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTableView>
#include <QTreeWidgetItem>

using lovir::Currency;

namespace {

// Takes the dispenser, hose and options pages through one settings plugin and checks their effect
// in the database and the local ini file. SetUp stores one dispenser with two hoses and two tanks,
// then lets the plugin hang its page nodes under root. Show picks a node by page code and hosts
// its page, while Hoses sums up the live hoses in one line. Detaching a page from its host counts
// as leaving it and saves what is pending, so several tests do that before they read the results.
class PumpsPages : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        Exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "Price", "RegSection") VALUES (1, 1, 'ДТ', 60, 1))");
        // Keys and numbers are crossed on purpose: tank key 5 is number 2 and key 6 is number 1,
        // so "lowest-numbered tank" can't be mistaken for "lowest key".
        Exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "Address") VALUES (5, 2, 1, 10000, 2000, 2))");
        Exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "Address") VALUES (6, 1, 1, 10000, 2000, 1))");
        Exec(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address") VALUES (1, 1, 1))");
        // This counter offset lies just below a million and the next hose combines 10 with -20,
        // which gives HoseParameters one wrap in each direction.
        Exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (1, 1, 5, 1, 1, 999999.50))");
        Exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder", "AdderOffset") VALUES (2, 1, 5, 2, 2, 10, -20))");
        // The hoses were inserted without their through number "Num", so it is recalculated before
        // a page reads them.
        Exec(R"(EXECUTE PROCEDURE "flHoseRecalculation")");
        SkipKeys();
        settings = NewPumpsSettingPlugin();
        root = std::make_unique<QTreeWidgetItem>(QStringList{QStringLiteral("ТРК")});
        settings->AssignNode(root.get());
    }
    void TearDown() override
    {
        // The page goes with its host while the plugin that made it still exists.
        host.reset();
        settings.reset();
        StationTest::TearDown();
    }
    // Finds the tree node by the page code in its user data; if no child carries the code, Frame
    // gets a null node. Assigning host destroys the previous one along with any page still in it,
    // so a page shown earlier must not be used after this unless it was detached.
    template <class T> T* Show(int code)
    {
        QTreeWidgetItem* node = nullptr;
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->data(0, Qt::UserRole).toInt() == code) node = root->child(i);
        auto* page = qobject_cast<T*>(settings->Frame(node));
        host = std::make_unique<QWidget>();
        host->resize(900, 600);
        page->setParent(host.get());
        host->show();
        return page;
    }
    // Each live hose reads as dispenser.hose=through number@tank key, so 1.2=2@5 is the second
    // hose of dispenser 1, number 2 overall, on tank key 5.
    QString Hoses()
    {
        return Scalar(R"(SELECT LIST(x, ' ') FROM (SELECT p."Num" || '.' || h."NumInPump" || '=' || h."Num" || '@' || h."TankID" AS x
                         FROM "dcHoses" h JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
                         WHERE h."Deleted" = 0 AND p."Deleted" = 0 ORDER BY p."Num", h."NumInPump"))").toString();
    }
    std::shared_ptr<ISettingPlugin> settings;
    std::unique_ptr<QTreeWidgetItem> root;
    std::unique_ptr<QWidget> host;
};

TEST_F(PumpsPages, TreeNodes)
{
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("Блокировки рукавов ТРК"));
    LogInWithLaw(HoseLockingModuleGUID, false, false);
    // Assigning the same root again replaces its children instead of adding to them: without
    // rights to the locking page two nodes remain and the options move up to place 1.
    settings->AssignNode(root.get());
    EXPECT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(1)->data(0, Qt::UserRole).toInt(), PumpParamPageCode);
}

TEST_F(PumpsPages, DispensersAndHosesToTheLimits)
{
    auto* page = Show<TPumpsSettingFrame>(0);
    EXPECT_EQ(page->PumpCount_spn->value(), 1);
    EXPECT_EQ(page->HoseCount_spn[0]->value(), 2);
    // Spin boxes of dispensers that don't exist are hidden.
    EXPECT_TRUE(page->HoseCount_spn[1]->isHidden());

    page->PumpCount_spn->stepUp();
    // Numbered one above the count, address 0, one hose on the lowest-numbered tank.
    EXPECT_EQ(Scalar(R"(SELECT "Num" || '|' || "Address" FROM "dcPumps" WHERE "Num" = 2)").toString(), QStringLiteral("2|0"));
    // The new hose takes through number 3 and tank key 6, the tank whose number is 1.
    EXPECT_EQ(Hoses(), QStringLiteral("1.1=1@5 1.2=2@5 2.1=3@6"));
    EXPECT_EQ(page->Hoses_grd->RowCount(), 2);
    EXPECT_EQ(page->HoseCount_spn[1]->value(), 1);
    EXPECT_FALSE(page->HoseCount_spn[1]->isHidden());

    for (int i = 0; i < 3; ++i) page->HoseCount_spn[0]->stepUp();
    EXPECT_EQ(page->Hoses_grd->GroupRecordCount(1), 4);   // no fifth
    // Hoses added to dispenser 1 push the later ones along: hose 2.1 goes from number 3 to 5, and
    // back to 4 once a hose is removed below.
    EXPECT_EQ(Hoses(), QStringLiteral("1.1=1@5 1.2=2@5 1.3=3@6 1.4=4@6 2.1=5@6"));
    page->HoseCount_spn[1]->stepDown();
    EXPECT_EQ(page->Hoses_grd->GroupRecordCount(2), 1);   // a dispenser keeps its hose
    responder->answer(QStringLiteral("Удалить рукав 4 заправочного поста №1?"), lovir::Yes);
    page->HoseCount_spn[0]->stepDown();
    EXPECT_EQ(Hoses(), QStringLiteral("1.1=1@5 1.2=2@5 1.3=3@6 2.1=4@6"));

    while (page->PumpCount_spn->value() < MaxPumps) page->PumpCount_spn->stepUp();
    // One step past the limit must change nothing; the count stays at 20.
    page->PumpCount_spn->stepUp();
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcPumps" WHERE "Deleted" = 0)").toInt(), 20);
    // Never a dispenser without its hose.
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcPumps" p WHERE NOT EXISTS (SELECT 1 FROM "dcHoses" h WHERE h."PumpID" = p."PumpID"))").toInt(), 0);

    // A removed dispenser's hoses make no group and no hose-page row.
    for (int n = MaxPumps; n > 1; --n) responder->answer(QStringLiteral("Удалить заправочный пост №%1 с его рукавами?").arg(n), lovir::Yes);
    while (page->PumpCount_spn->value() > 1) page->PumpCount_spn->stepDown();
    // Dispensers go from the highest number down, one question each, so all 19 answers queued for
    // 20 to 2 have been used up.
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The last dispenser stays. No answer is queued, as no question is expected.
    page->PumpCount_spn->stepDown();
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcPumps" WHERE "Deleted" = 0)").toInt(), 1);
    EXPECT_EQ(page->Hoses_grd->RowCount(), 1);
    EXPECT_EQ(page->Hoses().recordCount(), 3);
    // Detached before the next Show replaces the host, which would otherwise delete it.
    page->setParent(nullptr);
    auto* hoses = Show<THosesSettingFrame>(HosesPageCode);
    EXPECT_EQ(hoses->Hoses().recordCount(), 3);
}

TEST_F(PumpsPages, AddressesAndTheTankOfAHose)
{
    auto* page = Show<TPumpsSettingFrame>(0);
    responder->answer(QStringLiteral("Значение поля \"Адрес поста\"\rдолжно быть 0..254"), lovir::Ok);
    EXPECT_FALSE(page->TypePump(0, "Address", "255"));
    EXPECT_TRUE(page->TypePump(0, "Address", "254"));
    // Row 1 is hose 1.2; it moves from tank key 5 to 6.
    EXPECT_TRUE(page->TypeHose(1, "TankID", 6));
    page->setParent(nullptr);   // leaving posts the pending edits
    EXPECT_EQ(Scalar(R"(SELECT "Address" FROM "dcPumps" WHERE "PumpID" = 1)").toInt(), 254);
    EXPECT_EQ(Hoses(), QStringLiteral("1.1=1@5 1.2=2@6"));
}

TEST_F(PumpsPages, HoseParameters)
{
    // The counter wraps at a million: 999999.50 + 1 gives 0.50, and 10 - 20 = -10 gives 999990.
    EXPECT_EQ(CorrectAdder(Currency::fromString("999999.50"), Currency::fromInt(1)), Currency::fromString("0.50"));
    EXPECT_EQ(CorrectAdder(Currency::fromInt(10), Currency::fromInt(-20)), Currency::fromInt(999990));
    auto* page = Show<THosesSettingFrame>(HosesPageCode);
    QAbstractItemModel* m = page->Hoses_grd->model();
    // Column 9 shows the corrected value, here for the second hose with its 10 and -20.
    EXPECT_EQ(m->index(1, 9).data().toString(), QStringLiteral("999990,00"));
    const struct { const char* field; const char* value; const char* message; } refused[] = {
        {"Address", "255", "Значение поля \"Адрес рукава\"\rдолжно быть 0..254"},
        {"Discrete", "0", "Не задана дискретность"},
        {"Discrete", "", "Не задана дискретность"},
        {"AdderOffset", "1000000", "Смещение счетчика"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.field);
        responder->answer(QString::fromUtf8(r.message), lovir::Ok);
        // These values are refused on entry, before any post.
        EXPECT_FALSE(page->Type(0, r.field, QString::fromLatin1(r.value)));
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
    EXPECT_TRUE(page->Type(0, "Discrete", "0,5"));
    EXPECT_TRUE(page->Type(0, "AdderOffset", "1"));
    EXPECT_TRUE(page->PostHose());
    EXPECT_EQ(Scalar(R"(SELECT "Discrete" FROM "dcHoses" WHERE "HoseID" = 1)").toDouble(), 0.5);
    // Hose 1 now has offset 1, so the displayed sum wraps from 999999.50 to 0,50.
    EXPECT_EQ(m->index(0, 9).data().toString(), QStringLiteral("0,50"));

    page->setParent(nullptr);
    host.reset();
    settings = NewPumpsSettingPlugin();
    settings->AssignNode(root.get());
    // The rights are reduced before the page is shown again from a new plugin, so its cells are
    // built read-only.
    LogInWithLaw(HosesSettingGUID, true, false);
    page = Show<THosesSettingFrame>(HosesPageCode);
    m = page->Hoses_grd->model();
    EXPECT_FALSE(m->flags(m->index(0, 5)) & Qt::ItemIsEditable);
}

TEST_F(PumpsPages, OptionsDefaultsAndTheFullTankMessageOnce)
{
    auto* page = Show<TPumpParamSettingFrame>(PumpParamPageCode);
    EXPECT_EQ(page->DefaultOrderType_cmb->currentIndex(), 1);
    EXPECT_EQ(page->MaxOrderVolume_edt->text(), QStringLiteral("990"));
    EXPECT_EQ(page->HosePanelNumType_cmb->currentIndex(), 3);
    // Makes the full-tank order the default while the loop below switches that order off. The two
    // contradict each other, which is settled on leaving.
    page->DefaultOrderType_cmb->setCurrentIndex(0);
    for (int i = 0; i < page->Options_chl->count(); ++i)
        if (page->Options_chl->item(i)->data(Qt::UserRole).toString() == QLatin1String("FullTankEnabled"))
            page->Options_chl->item(i)->setCheckState(Qt::Unchecked);
    page->MaxOrderVolume_edt->setText(QStringLiteral("500,7"));
    responder->answer(QStringLiteral("Заказ до полного бака не может быть применен по умолчанию"), lovir::Ok);
    page->setParent(nullptr);
    EXPECT_EQ(responder->shown().size(), 1);
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    // The default went back to 1 instead of the 0 chosen, and the volume 500,7 was stored as the
    // whole number 500.
    EXPECT_EQ(ini.readInteger("Pumps", "DefaultOrderType", -1), 1);
    EXPECT_EQ(ini.readInteger("Pumps", "MaxOrderVolume", -1), 500);
    EXPECT_FALSE(ini.readBool("Pumps", "FullTankEnabled", true));
    // This option was never touched, yet it reads true against a fallback of false, so leaving the
    // page writes the defaults too.
    EXPECT_TRUE(ini.readBool("Pumps", "ShowBigFuelName", false));

    LogInWithLaw(PumpParamSettingGUID, true, false);
    // Showing the same page again makes it apply the new rights.
    page->setParent(host.get());
    EXPECT_FALSE(page->Options_chl->isEnabled());
    EXPECT_FALSE(page->Values_grp->isEnabled());
    ini.writeInteger("Pumps", "MaxOrderAmount", 1234);
    page->setParent(nullptr);   // written back even without the right
    // Read through a new IniFile object. The 1234 written behind the page is replaced by the 9999
    // it still held.
    EXPECT_EQ(lovir::IniFile(QStringLiteral("ini\\LocalSetting.ini")).readInteger("Pumps", "MaxOrderAmount", -1), 9999);
    // The total covers both departures: the second raised no message, since the default order is
    // valid by now.
    EXPECT_EQ(responder->shown().size(), 1);
}

} // namespace
