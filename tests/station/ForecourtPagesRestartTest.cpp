// The forecourt's settings pages on the demo station: edited through their own controls, then
// read back by fresh pages after the workplace started again on a new connection; rows held by
// another workplace; the dispenser page without the write right.
#include "StationFixture.h"

#include "forecourt/CalibTablesSettingFr.h"
#include "forecourt/FuelsSettingFr.h"
#include "forecourt/PumpsSettingFr.h"
#include "forecourt/TanksSettingFr.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ui/RtDBGroupGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>

namespace {

// Fixture that shows one settings page at a time. A plug-in hands out the page, host shows it, and
// Leave gives it back before the next one opens. Page pointers held by a test are good only until
// the following Leave.
class ForecourtPagesRestart : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        LoadDemoStation();
        SkipKeys();
    }
    void TearDown() override
    {
        // The page goes back while its plug-in still exists and before the base class tears down
        // the station; the fixture's members themselves die only after TearDown.
        Leave();
        StationTest::TearDown();
    }
    // The settings window's host: the page placed in it and shown.
    template <class T> T* Place(QWidget* page)
    {
        // Assigning a new host destroys the previous one together with a page still inside it, so
        // Leave has to come before the next Place.
        host = std::make_unique<QWidget>();
        host->resize(900, 600);
        page->setParent(host.get());
        host->show();
        // Delivers the pending show and layout events, so the controls are in their shown state
        // when the test reaches for them.
        QCoreApplication::processEvents();
        // A page of another class comes back as null.
        return qobject_cast<T*>(page);
    }
    template <class T> T* Page(const char* guid)
    {
        // Kept in a member so that the plug-in outlives this call while its page is on screen; the
        // next Page call replaces it.
        plugin = Plugin<ISettingPlugin>(guid);
        return Place<T>(plugin->Frame(nullptr));
    }
    // Opens a page of the dispenser plug-in, which is made on first use and then shared by later
    // calls until Restart drops it. The page is chosen through the child nodes under root, matched
    // by the code in their user data. If no child carries the code, node stays null and Frame is
    // asked with null.
    template <class T> T* PumpsPage(int code)
    {
        if (!pumps) {
            pumps = NewPumpsSettingPlugin();
            root = std::make_unique<QTreeWidgetItem>(QStringList{QStringLiteral("ТРК")});
            pumps->AssignNode(root.get());
        }
        QTreeWidgetItem* node = nullptr;
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->data(0, Qt::UserRole).toInt() == code) node = root->child(i);
        return Place<T>(pumps->Frame(node));
    }
    // The host takes the page back: it stores what was typed.
    void Leave()
    {
        // A QWidget deletes its children, so the page is detached before the host is destroyed.
        // With no host this does nothing, which lets TearDown call Leave again after a test has
        // already done so.
        if (host)
            for (QWidget* page : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) page->setParent(nullptr);
        host.reset();
    }
    // The workplace closes and starts again: a new connection, journal and plug-ins.
    void Restart()
    {
        // Takes things down in the reverse of the order they are built below: page, plug-ins,
        // plug-in manager, journal, and the connection last.
        Leave();
        plugin.reset();
        pumps.reset();
        PluginManager.reset();
        delete EventLog;
        // Cleared at once, so the global does not point at a deleted journal while the connection
        // is being replaced.
        EventLog = nullptr;
        delete CommonDM;
        CommonDM = new TCommonDM();
        EventLog = new TEventLog();
        PluginManager = std::make_shared<TPluginManager>();
    }
    // Types into a grid cell through its editor, as the operator does.
    static void TypeInGrid(QTableView* grid, int row, const QString& field, const QString& text)
    {
        // The cast is unchecked: the grid must be driven by a DataSetModel, which also turns the
        // field name into a column.
        auto* model = static_cast<DataSetModel*>(grid->model());
        const QModelIndex at = model->index(row, model->columnOf(field));
        grid->setCurrentIndex(at);
        grid->edit(at);
        // An item view makes its editor a direct child of the viewport. Hidden widgets are passed
        // over because an editor closed earlier may still be waiting there for its deferred
        // deletion.
        QWidget* editor = nullptr;
        for (QWidget* w : grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w))) editor = w;
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_NE(editor, nullptr) << field.toStdString();
        if (auto* box = qobject_cast<QComboBox*>(editor)) box->setEditText(text);
        else if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(text);
        // Return ends the editing and passes the value on; until then the text is only in the
        // editor.
        QTest::keyClick(editor, Qt::Key_Return);
    }
    static void TypeInPanel(QFrame* panel, const char* field, const QString& text)
    {
        // The panel's editors carry the field name as their object name.
        auto* edit = panel->findChild<QLineEdit*>(QString::fromLatin1(field));
        ASSERT_NE(edit, nullptr) << field;
        // With the old text selected, the typed keys replace it instead of being added to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Gives the display text of a cell, so numbers are compared in the form the operator sees, for
    // example 58,15 with a comma.
    static QString Cell(QTableView* grid, int row, const QString& field)
    {
        auto* model = static_cast<DataSetModel*>(grid->model());
        return model->index(row, model->columnOf(field)).data().toString();
    }

    // Parent window of the shown page, null between pages.
    std::unique_ptr<QWidget> host;
    // plugin is the maker of the page opened last through Page; pumps serves the dispenser pages
    // and is kept from one to the next.
    std::shared_ptr<ISettingPlugin> plugin, pumps;
    // Tree node given to pumps; its children are the nodes PumpsPage searches.
    std::unique_ptr<QTreeWidgetItem> root;
};

TEST_F(ForecourtPagesRestart, EditsSurviveARestart)
{
    {
        auto* fuels = Page<TFuelsSettingFrame>(FuelsSettingPluginGUID);
        TypeInGrid(fuels->Fuels_grd, 1, QStringLiteral("Price"), QStringLiteral("58,15"));
        TypeInGrid(fuels->Fuels_grd, 1, QStringLiteral("FullName"), QStringLiteral("Бензин Премиум-95"));
        Leave();
    }
    {
        auto* tanks = Page<TTanksSettingFrame>(TanksSettingPluginGUID);
        TypeInPanel(tanks->Tanks_grd->panel(1), "ExtCode", QStringLiteral("T-2"));
        TypeInPanel(tanks->Tanks_grd->panel(1), "WaterAlarm", QStringLiteral("70"));
        Leave();
    }
    {
        auto* calib = Page<TCalibTablesSettingFrame>(CalibTablesPluginGUID);
        // Moves on to the second tank. After the restart the first tank must still be ticked and
        // the second not, which shows that the change went to one row only.
        calib->Next_btn->click();
        // The click below toggles, so it switches the table off only if it starts switched on.
        ASSERT_TRUE(calib->Use_chk->isChecked());
        calib->Use_chk->click();
        Leave();
    }
    {
        auto* config = PumpsPage<TPumpsSettingFrame>(0);
        // One step up from the demo's four dispensers; the fresh page must show five, the new one
        // with a single hose.
        config->PumpCount_spn->stepUp();
        TypeInPanel(config->Pumps_grd->panel(0), "Address", QStringLiteral("17"));
        auto* tank = config->Hoses_grd->panel(0)->findChild<QComboBox*>(QStringLiteral("TankID"));
        ASSERT_NE(tank, nullptr);
        tank->setCurrentIndex(2);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand.
        emit tank->activated(2);
        Leave();
        auto* hoses = PumpsPage<THosesSettingFrame>(HosesPageCode);
        TypeInGrid(hoses->Hoses_grd, 0, QStringLiteral("Discrete"), QStringLiteral("0,5"));
        TypeInGrid(hoses->Hoses_grd, 0, QStringLiteral("Address"), QStringLiteral("21"));
        Leave();
        auto* options = PumpsPage<TPumpParamSettingFrame>(PumpParamPageCode);
        options->MaxOrderVolume_edt->setText(QStringLiteral("500"));
        options->HosePanelNumType_cmb->setCurrentIndex(1);
        options->Options_chl->item(3)->setCheckState(Qt::Unchecked);   // the big fuel name
        Leave();
    }

    // From here on the values come from the database through new pages; the objects that took the
    // edits are gone.
    Restart();

    auto* fuels = Page<TFuelsSettingFrame>(FuelsSettingPluginGUID);
    EXPECT_EQ(Cell(fuels->Fuels_grd, 1, QStringLiteral("Price")), QStringLiteral("58,15"));
    EXPECT_EQ(Cell(fuels->Fuels_grd, 1, QStringLiteral("FullName")), QStringLiteral("Бензин Премиум-95"));
    Leave();
    auto* tanks = Page<TTanksSettingFrame>(TanksSettingPluginGUID);
    EXPECT_EQ(tanks->Tanks_grd->panel(1)->findChild<QLineEdit*>(QStringLiteral("ExtCode"))->text(), QStringLiteral("T-2"));
    EXPECT_EQ(tanks->Tanks_grd->panel(1)->findChild<QLineEdit*>(QStringLiteral("WaterAlarm"))->text(), QStringLiteral("70"));
    Leave();
    auto* calib = Page<TCalibTablesSettingFrame>(CalibTablesPluginGUID);
    EXPECT_TRUE(calib->Use_chk->isChecked());
    calib->Next_btn->click();
    EXPECT_FALSE(calib->Use_chk->isChecked());
    Leave();
    auto* config = PumpsPage<TPumpsSettingFrame>(0);
    EXPECT_EQ(config->PumpCount_spn->value(), 5);
    EXPECT_EQ(config->Hoses_grd->RowCount(), 5);
    // Index 4 is the dispenser added before the restart.
    EXPECT_FALSE(config->HoseCount_spn[4]->isHidden());
    EXPECT_EQ(config->HoseCount_spn[4]->value(), 1);
    EXPECT_EQ(config->Pumps_grd->panel(0)->findChild<QLineEdit*>(QStringLiteral("Address"))->text(), QStringLiteral("17"));
    EXPECT_EQ(config->Hoses_grd->panel(0)->findChild<QComboBox*>(QStringLiteral("TankID"))->currentIndex(), 2);
    Leave();
    auto* hoses = PumpsPage<THosesSettingFrame>(HosesPageCode);
    EXPECT_EQ(Cell(hoses->Hoses_grd, 0, QStringLiteral("Address")), QStringLiteral("21"));
    // Reads the stored number itself, typed as 0,5 with a comma. One half is exact in binary, so
    // comparing doubles for equality is sound.
    EXPECT_EQ(Scalar(R"(SELECT "Discrete" FROM "dcHoses" WHERE "Num" = 1 AND "Deleted" = 0)").toDouble(), 0.5);
    EXPECT_EQ(Cell(hoses->Hoses_grd, 0, QStringLiteral("FuelName")), QStringLiteral("ДТ"));   // now drawn from tank 3
    Leave();
    auto* options = PumpsPage<TPumpParamSettingFrame>(PumpParamPageCode);
    EXPECT_EQ(options->MaxOrderVolume_edt->text(), QStringLiteral("500"));
    EXPECT_EQ(options->HosePanelNumType_cmb->currentIndex(), 1);
    EXPECT_EQ(options->Options_chl->item(3)->checkState(), Qt::Unchecked);
    EXPECT_EQ(options->Options_chl->item(4)->checkState(), Qt::Checked);

    // Nothing was stored twice or beside the rows edited.
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcFuels" WHERE "Deleted" = 0)").toInt(), 3);
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcTanks" WHERE "Deleted" = 0)").toInt(), 3);
    // The demo gives tanks 1 and 2 tables of equal length, so equal counts show that switching off
    // the second one neither added nor removed points.
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcCalibTables" WHERE "TankID" = 2)").toInt(),
              Scalar(R"(SELECT COUNT(*) FROM "dcCalibTables" WHERE "TankID" = 1)").toInt());
}

TEST_F(ForecourtPagesRestart, RowsHeldElsewhereAreNotEdited)
{
    const QString locked = QStringLiteral("Запись заблокирована другим пользователем");
    // A snapshot of the columns the cases try to change. UNION ALL keeps equal values apart, so
    // duplicates do not hide a change.
    const QString before = Scalar(R"(SELECT LIST(x, ' ') FROM (SELECT "Address" AS x FROM "dcPumps" UNION ALL
                                     SELECT "Address" FROM "dcHoses" UNION ALL SELECT "Volume" FROM "dcCalibTables"
                                     UNION ALL SELECT "IsCalibTable" FROM "dcTanks"))").toString();
    // Each case has a statement that holds a row, an edit that must be refused, and a check for a
    // data set left in edit mode. The actions are lambdas because the page has to open after the
    // row is held.
    const struct {
        const char* hold;
        std::function<bool()> edit;
        std::function<bool()> editing;
    } cases[] = {
        {R"(UPDATE "dcPumps" SET "Address" = "Address" WHERE "PumpID" = 1)",
         [this] { return PumpsPage<TPumpsSettingFrame>(0)->TypePump(0, QStringLiteral("Address"), QStringLiteral("9")); },
         [this] { return host->findChild<TPumpsSettingFrame*>()->Pumps().isEditing(); }},
        {R"(UPDATE "dcHoses" SET "Address" = "Address" WHERE "HoseID" = 1)",
         [this] { return PumpsPage<TPumpsSettingFrame>(0)->TypeHose(0, QStringLiteral("TankID"), 3); },
         [this] { return host->findChild<TPumpsSettingFrame*>()->Hoses().isEditing(); }},
        {R"(UPDATE "dcHoses" SET "Address" = "Address" WHERE "HoseID" = 1)",
         [this] { return PumpsPage<THosesSettingFrame>(HosesPageCode)->Type(0, QStringLiteral("Address"), QStringLiteral("9")); },
         [this] { return host->findChild<THosesSettingFrame*>()->Hoses().isEditing(); }},
        {R"(UPDATE "dcCalibTables" SET "Volume" = "Volume" WHERE "TankID" = 1 AND "Level" = 400)",
         [this] {
             return Page<TCalibTablesSettingFrame>(CalibTablesPluginGUID)->TypePoint(1, QStringLiteral("Volume"), QStringLiteral("1950"));
         },
         [this] {
             auto* page = host->findChild<TCalibTablesSettingFrame*>();
             return page->Points().isEditing() || page->Tanks().isEditing();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold);
        // A second transaction plays the other workplace. Setting a column to itself changes no
        // value, but the uncommitted update keeps the row locked until the rollback.
        Transaction other(CommonDM->Database, TransactionParams::readCommittedWrite());
        Query hold(&other, QString::fromUtf8(c.hold));
        hold.execute();
        // Queued beforehand, because the message appears inside edit(); the zero count of pending
        // answers afterwards proves it was shown.
        responder->answer(locked, lovir::Ok);
        EXPECT_FALSE(c.edit());
        EXPECT_FALSE(c.editing());
        EXPECT_EQ(responder->pendingAnswers(), 0);
        // The page is left while the row is still held, and only then is the row released for the
        // next case.
        Leave();
        other.rollback();
    }
    EXPECT_EQ(Scalar(R"(SELECT LIST(x, ' ') FROM (SELECT "Address" AS x FROM "dcPumps" UNION ALL
                        SELECT "Address" FROM "dcHoses" UNION ALL SELECT "Volume" FROM "dcCalibTables"
                        UNION ALL SELECT "IsCalibTable" FROM "dcTanks"))").toString(), before);
}

TEST_F(ForecourtPagesRestart, DispenserPageWithoutTheWriteRight)
{
    Scalar(R"(SELECT GEN_ID("sysGenUserID", 100) FROM RDB$DATABASE)");   // past the demo's operators
    LogInWithLaw(PumpPluginGUID, true, false);
    auto* page = PumpsPage<TPumpsSettingFrame>(0);
    // In Qt a child of a disabled widget is disabled too, so the editor and the counter are
    // checked as the operator meets them.
    EXPECT_FALSE(page->isEnabled());
    EXPECT_FALSE(page->Pumps_grd->panel(0)->findChild<QLineEdit*>(QStringLiteral("Address"))->isEnabled());
    EXPECT_FALSE(page->PumpCount_spn->isEnabled());
    Leave();
    // Opening and leaving the disabled page has kept the demo's four dispensers.
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcPumps" WHERE "Deleted" = 0)").toInt(), 4);
}

} // namespace
