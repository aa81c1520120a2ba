// Every grid of the program over a data set, on the demo station: the cursor moved by keys is
// the data set's current row, and a move of the data set moves the highlight.
#include "tests/cursor/CursorFixture.h"

#include "backoffice/Books/BookFrame.h"
#include "backoffice/Books/ReferenceBooks.h"
#include "backoffice/Docs/TradeDocListFrm.h"
#include "core/CommonDMUnit.h"
#include "core/EventsFrm.h"
#include "core/OrdersSDK.h"
#include "core/UsersLawFrm.h"
#include "core/PluginSDKUnit.h"
#include "forecourt/CalibTablesSettingFr.h"
#include "forecourt/FuelsSettingFr.h"
#include "forecourt/OrdersFrm.h"
#include "forecourt/PumpsSettingFr.h"
#include "payments/Agents/AgentConfigPage.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Transaction.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/RtDBGroupGrid.h"
#include "shifts/SessionsViewFr.h"

#include <QAbstractProxyModel>

using namespace lovir::test;

namespace {

// Fills the demo station with enough rows for the checks, which pass over any data set with fewer
// than two.
class GridsFollow : public CursorTest {
protected:
    void SetUp() override
    {
        // The base class makes the database and its operator first; the station's data and the
        // rows below go into it.
        CursorTest::SetUp();
        LoadDemoStation();
        // A finished shift, from midnight two days ago to midnight yesterday.
        Exec(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime", "EndDateTime", "UserID")
                VALUES (5, 2, 'Петрова А.С.', CAST(CURRENT_DATE - 2 AS TIMESTAMP), CAST(CURRENT_DATE - 1 AS TIMESTAMP), 1))");
        // more events than the journal viewer's first page
        Exec(R"(EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN
                  WHILE (i < 150) DO BEGIN
                    INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
                    VALUES (CURRENT_TIMESTAMP, 1, 'Событие ' || :i, 'KASSA');
                    i = i + 1; END END)");
    }
};

// Finds the data set behind a view's model by unwrapping sorting or filtering proxies, however
// many are stacked. Gives null for a null model or one that is not a DataSetModel, so callers test
// the result before using it.
DataSet* DataSetOf(QAbstractItemModel* m)
{
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(m)) m = proxy->sourceModel();
    auto* dsm = qobject_cast<DataSetModel*>(m);
    return dsm ? dsm->dataSet() : nullptr;
}

// Each grid over a data set of two rows or more in the window: keys move both, and so does the
// data set. Answers the names of the grids checked.
QStringList CheckGrids(QWidget* window)
{
    QStringList checked;
    for (lovir::DbGrid* grid : window->findChildren<lovir::DbGrid*>()) {
        DataSet* ds = DataSetOf(grid->model());
        // Grids that cannot show a move are skipped without a failure, which is why the caller
        // must check that the returned list is not empty. The null test stands before the calls on
        // the data set.
        if (!grid->isVisible() || !ds || !ds->isOpen() || ds->recordCount() < 2) continue;
        SCOPED_TRACE(grid->objectName().toStdString());
        checked << grid->objectName();
        EXPECT_EQ(HighlightedRow(grid), ds->currentRow()) << "on opening";
        grid->setFocus();
        // Start from a known row: the steps below expect exact row numbers.
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(HighlightedRow(grid), 0);
        EXPECT_EQ(ds->currentRow(), 0);
        QTest::keyClick(grid, Qt::Key_Down);
        EXPECT_EQ(HighlightedRow(grid), 1);
        EXPECT_EQ(ds->currentRow(), 1);
        // a paged grid goes to the last row it holds, and reaching it fetches the next page
        const int last = grid->model()->rowCount() - 1;
        // The target was taken before the key press, because arriving there may load more rows. If
        // the grid held 60 rows, the cursor must land on row 59 even when the model has grown by
        // the time it is compared.
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(ds->currentRow(), HighlightedRow(grid));
        EXPECT_EQ(ds->currentRow(), last);
        // With the minimum of two rows, last is 1 and this step goes back to row 0.
        QTest::keyClick(grid, Qt::Key_Up);
        EXPECT_EQ(ds->currentRow(), last - 1);
        EXPECT_EQ(HighlightedRow(grid), ds->currentRow());
        // the other way: the data set moves, the highlight goes with it
        ds->first();
        EXPECT_EQ(HighlightedRow(grid), 0);
        ds->last();
        // The count is read after the move, so rows fetched on the way to the end are included.
        EXPECT_EQ(HighlightedRow(grid), ds->recordCount() - 1);
    }
    return checked;
}

// The same for each grouped panel grid: arrow keys step between panels.
QStringList CheckGroupGrids(QWidget* window)
{
    QStringList checked;
    for (TRtDBGroupGrid* grid : window->findChildren<TRtDBGroupGrid*>()) {
        DataSet* ds = DataSetOf(grid->model());
        if (!grid->isVisible() || !ds || !ds->isOpen() || ds->recordCount() < 2) continue;
        SCOPED_TRACE(grid->objectName().toStdString());
        checked << grid->objectName();
        EXPECT_EQ(grid->currentRecord(), ds->currentRow()) << "on opening";
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Home);
        EXPECT_EQ(grid->currentRecord(), 0);
        EXPECT_EQ(ds->currentRow(), 0);
        // Where an arrow leads depends on how the panels are laid out, so for arrows only the
        // agreement of grid and data set is checked. End has a fixed target and is checked against
        // it as well. It comes before Left and Up so that these have panels to step back to.
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_End, Qt::Key_Left, Qt::Key_Up}) {
            QTest::keyClick(grid, key);
            EXPECT_EQ(ds->currentRow(), grid->currentRecord()) << "key " << key;
            if (key == Qt::Key_End) {
                EXPECT_EQ(ds->currentRow(), ds->recordCount() - 1);
            }
        }
        ds->first();
        EXPECT_EQ(grid->currentRecord(), 0);
        ds->last();
        EXPECT_EQ(grid->currentRecord(), ds->recordCount() - 1);
    }
    return checked;
}

// Opens the windows one at a time, runs both checks on each and closes it before the next. The
// table holds functions that open a window, not the windows themselves, so nothing is built before
// its turn.
TEST_F(GridsFollow, EveryGridOverADataSetMovesItsCurrentRow)
{
    struct Screen {
        const char* name;
        std::function<std::shared_ptr<QWidget>()> open;
    };
    std::vector<std::shared_ptr<ISettingPlugin>> plugins;   // a page goes before its plug-in
    // Builds an opener for a settings page inside a host widget. The GUID is kept as a bare
    // pointer, so it must outlive the table; the plug-in list is shared by reference. A plug-in or
    // page that is not found gives an empty pointer, which the loop reports as a failure.
    auto settingPage = [&plugins](const char* guid) {
        return [&plugins, guid]() -> std::shared_ptr<QWidget> {
            auto plugin = PluginInterface<ISettingPlugin>(PluginManager->PluginByID(QString::fromLatin1(guid), true), IID_ISettingPlugin);
            if (!plugin) return {};
            auto host = std::make_shared<QWidget>();
            host->resize(900, 600);
            QWidget* page = plugin->Frame(nullptr);
            if (!page) return {};
            // The host now owns the page and deletes it; the plug-in is kept in the list so that
            // it is still alive when that happens.
            page->setParent(host.get());
            plugins.push_back(plugin);
            return host;
        };
    };
    auto book = [](const QString& guid) {
        return [guid]() -> std::shared_ptr<QWidget> {
            auto frame = std::dynamic_pointer_cast<TBookFrame>(PluginManager->PluginByID(guid, true));
            if (!frame) return {};
            // Called for its effect only: the frame object itself is the widget handed back.
            frame->Frame();
            return frame;
        };
    };
    const Screen screens[] = {
        {"reference book: units", book(UnitsBookGUID)},
        {"reference book: storages", book(StorageBookGUID)},
        {"reference book: prices", book(PriceBookGUID)},
        {"reference book: goods", book(ItemBookGUID)},
        {"reference book: partners", book(PartnerBookGUID)},
        {"fuels", settingPage(FuelsSettingPluginGUID)},
        {"calibration", settingPage(CalibTablesPluginGUID)},
        {"agents", [] {
             auto page = std::make_shared<Agents::TfrAgentConfig2>();
             page->Notify(true, true);   // as the settings window shows the page
             return page;
         }},
        {"order journal", [this] {
             auto orders = PluginInterface<IOrders>(PluginManager->PluginByID(OrdersPumpPluginID, true), IID_IOrders);
             if (!orders) return std::shared_ptr<QWidget>();
             auto* form = dynamic_cast<TOrdersForm*>(orders.get());
             // Takes the lowest shift number that has orders, so the journal opens on a shift with
             // rows in it.
             const int session = Scalar(R"(SELECT MIN("SessionID") FROM "flOrders")").toInt();
             orders->SetSession(session, 1);
             orders->ShowOrders();
             // Shares ownership of the plug-in while pointing at its form, so the window keeps the
             // plug-in alive. If the cast above failed, the pointer is null and the loop's
             // assertion stops the test.
             return std::shared_ptr<QWidget>(orders, form);
         }},
        {"journal viewer", [] {
             auto events = std::dynamic_pointer_cast<TEventsPlugin>(
                 PluginManager->PluginByID(QString::fromLatin1(EventsPluginGUID), true));
             if (!events) return std::shared_ptr<QWidget>();
             // Shared ownership as for the order journal: the plug-in is the owner, the form is
             // what the pointer gives.
             return std::shared_ptr<QWidget>(events, events->Form());
         }},
        {"user rights", [] {
             auto* tr = new Transaction(CommonDM->Database, TransactionParams::readCommittedWrite());
             auto* host = new QWidget;
             host->resize(900, 600);
             auto* page = new TUsersLawFrame(tr, host);
             page->resize(900, 600);
             page->OpenUsers();
             // The page was given this transaction, so the deleter removes the host and its page
             // first and the transaction after them.
             return std::shared_ptr<QWidget>(host, [tr](QWidget* w) {
                 delete w;
                 delete tr;
             });
         }},
        {"dispensers and hoses", [] {
             // The host is the frame's parent and deletes it, so one shared pointer is enough for
             // the whole window.
             auto host = std::make_shared<QWidget>();
             host->resize(1000, 700);
             (new TPumpsSettingFrame)->setParent(host.get());
             return host;
         }},
        {"hoses", [] {
             auto host = std::make_shared<QWidget>();
             host->resize(1000, 700);
             (new THosesSettingFrame)->setParent(host.get());
             return host;
         }},
        {"shift list", [] {
             auto host = std::make_shared<QWidget>();
             (new TSessionsViewFrame)->setParent(host.get());
             return host;
         }},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        std::shared_ptr<QWidget> w = s.open();
        // A window that does not open ends the test here. The checks further down use EXPECT, so a
        // failing grid does not hide the results of the others.
        ASSERT_TRUE(w);
        w->show();
        // The checks skip invisible grids, so the window must be shown and its pending events
        // handled first.
        QCoreApplication::processEvents();
        // Gathered for the failure message only: name, visibility and row count of each grid, with
        // -1 for no data set. An entry ending in ":1:1" is a visible grid with a single row, too
        // few to check.
        QStringList seen;
        for (lovir::DbGrid* g : w->findChildren<lovir::DbGrid*>())
            seen << QStringLiteral("%1:%2:%3").arg(g->objectName()).arg(g->isVisible()).arg(DataSetOf(g->model()) ? DataSetOf(g->model())->recordCount() : -1);
        for (TRtDBGroupGrid* g : w->findChildren<TRtDBGroupGrid*>())
            seen << QStringLiteral("%1:%2:%3").arg(g->objectName()).arg(g->isVisible()).arg(DataSetOf(g->model()) ? DataSetOf(g->model())->recordCount() : -1);
        // An empty result means that every grid was skipped, so the window would have passed
        // without being tested.
        EXPECT_FALSE((CheckGrids(w.get()) + CheckGroupGrids(w.get())).isEmpty()) << "no grid of two rows: " << seen.join(QLatin1Char(' ')).toStdString();
        // Destroys the window while the plug-in behind its page is still held; the list is cleared
        // only after the last window is gone.
        w.reset();
    }
    plugins.clear();
}

} // namespace
