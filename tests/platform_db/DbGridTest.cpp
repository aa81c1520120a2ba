#include "DbTestUtil.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using lovir::Currency;
using lovir::DbGrid;

namespace {

// A small lines table edited through a data set, as a document editor's lines grid is.
class DbGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = tmp.connect();
        tmp.exec(*db, R"(CREATE TABLE "Line" ("LineID" INTEGER NOT NULL PRIMARY KEY, "Name" VARCHAR(40),
                         "Qty" NUMERIC(15,3), "Total" NUMERIC(15,2), "UnitID" INTEGER))");
        tmp.exec(*db, R"(CREATE TABLE "Unit" ("UnitID" INTEGER NOT NULL PRIMARY KEY, "Name" VARCHAR(20)))");
        tmp.exec(*db, R"(INSERT INTO "Unit" VALUES (1, 'шт'))");
        tmp.exec(*db, R"(INSERT INTO "Unit" VALUES (2, 'л'))");
        tmp.exec(*db, R"(INSERT INTO "Unit" VALUES (3, 'кг'))");
        tmp.exec(*db, R"(INSERT INTO "Line" VALUES (1, 'Масло', 1.5, 100.10, 2))");
        tmp.exec(*db, R"(INSERT INTO "Line" VALUES (2, 'Антифриз', 2, 200.20, 2))");
        tmp.exec(*db, R"(INSERT INTO "Line" VALUES (3, 'Щетки', 0.25, 0.70, 1))");
        read = std::make_unique<Transaction>(db.get(), TransactionParams::readCommittedRead());
        write = std::make_unique<Transaction>(db.get(), TransactionParams::readCommittedWrite());
        lines = std::make_unique<DataSet>(read.get(), write.get());
        lines->setSelectSql(R"(SELECT "LineID", "Name", "Qty", "Total", "UnitID" FROM "Line" ORDER BY "LineID")");
        lines->setUpdateSql(R"(UPDATE "Line" SET "Name" = :"Name", "Qty" = :"Qty", "Total" = :"Total",
                               "UnitID" = :"UnitID" WHERE "LineID" = :"OLD_LineID")");
        lines->setInsertSql(R"(INSERT INTO "Line" VALUES (:"LineID", :"Name", :"Qty", :"Total", :"UnitID"))");
        lines->setDeleteSql(R"(DELETE FROM "Line" WHERE "LineID" = :"OLD_LineID")");
        lines->setPostCommits(true);
        lines->open();
        model = std::make_unique<DataSetModel>(lines.get());
        model->setColumns({"Name", "Qty", "Total"});
        model->setColumnTitle("Name", QStringLiteral("Товар"));
        model->setColumnTitle("Qty", QStringLiteral("Строка|Кол-во"));
        model->setColumnTitle("Total", QStringLiteral("Строка|Сумма"));
        for (const char *f : {"Name", "Qty", "Total"})
            model->setColumnEditable(f, true);
        grid = std::make_unique<DbGrid>();
        grid->setModel(model.get());
        grid->resize(500, 300);
        grid->show();
    }
    void TearDown() override { lovir::ClearUiResponder(); }

    // Types into a cell the way the operator does: the cell, the text, Enter.
    void TypeInto(int row, int column, const QString &text)
    {
        grid->setFocus();
        grid->setCurrentIndex(model->index(row, column));
        QTest::keyClick(grid.get(), Qt::Key_F2);
        auto *edit = grid->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr) << "no cell editor opened";
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();   // the delegate commits on a queued call
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TempDatabase tmp;
    std::unique_ptr<Database> db;
    std::unique_ptr<Transaction> read, write;
    std::unique_ptr<DataSet> lines;
    std::unique_ptr<DataSetModel> model;
    std::unique_ptr<DbGrid> grid;
};

} // namespace

TEST_F(DbGridTest, FooterSumsStayExactThroughEditsInsertsAndDeletes)
{
    grid->setFooterVisible(true);
    grid->setFooterText(0, QStringLiteral("Итого"));
    grid->setFooterSum(1, 3);
    grid->setFooterSum(2, 2);
    EXPECT_EQ(grid->footerSum(1), Currency::fromString("3.75"));
    EXPECT_EQ(grid->footerSum(2), Currency::fromString("301"));
    EXPECT_EQ(grid->footerText(0), QStringLiteral("Итого"));
    EXPECT_EQ(grid->footerText(2), lovir::FormatSettings::current().formatFloat(Currency::fromString("301"), 2));

    TypeInto(2, 2, QStringLiteral("0,1"));      // the regional separator typed
    EXPECT_EQ(grid->footerSum(2), Currency::fromString("300.4"));
    lines->append();
    lines->setFieldValue("LineID", 4);
    lines->setFieldValue("Name", QStringLiteral("Ветошь"));
    lines->setFieldValue("Total", QVariant::fromValue(Currency::fromString("0.2")));
    lines->post();
    EXPECT_EQ(grid->footerSum(2), Currency::fromString("300.6")) << "0.1 + 0.2 stays exact";
    lines->first();
    lines->remove();
    EXPECT_EQ(grid->footerSum(2), Currency::fromString("200.5"));
    EXPECT_TRUE(grid->findChild<QWidget *>(QStringLiteral("footer"))->isVisible());

    // A change not read yet is summed at its own row when rows before it go or come.
    const auto setTotal = [&](const char *total) {
        lines->setFieldValue("Total", QVariant::fromValue(Currency::fromString(QString::fromLatin1(total))));
        lines->post();
    };
    lines->last();
    lines->edit();
    setTotal("7");        // 0.2 becomes 7, unread
    lines->first();
    lines->remove();      // 200.2 goes: 0.1 and 7 stay
    EXPECT_EQ(grid->footerSum(2), Currency::fromString("7.1"));
    lines->last();
    lines->edit();
    setTotal("2");        // 7 becomes 2, unread
    lines->first();
    lines->insert();      // a row comes before both
    EXPECT_EQ(grid->footerSum(2), Currency::fromString("2.1"));
    lines->setFieldValue("LineID", 5);
    lines->setFieldValue("Name", QStringLiteral("Ветошь"));
    setTotal("3");
    EXPECT_EQ(grid->footerSum(2), Currency::fromString("5.1"));
}

TEST_F(DbGridTest, UpdateHandlersDecideWhatIsStored)
{
    // The handler takes quantities, refusing those not above zero; names go to the grid.
    QStringList seen;
    grid->setUpdateHandler(1, [&](const QString &text, const QVariant &value, bool &handled) {
        handled = true;
        seen << text;
        const Currency q = value.value<Currency>();
        if (!value.isValid() || q <= Currency()) return;
        lines->edit();
        lines->setFieldValue("Qty", value);
        lines->setFieldValue("Total", QVariant::fromValue(q * Currency::fromInt(10)));
        lines->post();
    });
    TypeInto(0, 1, QStringLiteral("-1"));
    TypeInto(0, 1, QStringLiteral("abc"));
    EXPECT_EQ(seen, (QStringList{"-1", "abc"}));
    lines->first();
    EXPECT_EQ(lines->fieldByName("Qty").value<Currency>(), Currency::fromString("1.5")) << "refused values not stored";

    TypeInto(0, 1, QStringLiteral("3,5"));
    lines->first();
    EXPECT_EQ(lines->fieldByName("Qty").value<Currency>(), Currency::fromString("3.5"));
    EXPECT_EQ(lines->fieldByName("Total").value<Currency>(), Currency::fromString("35"));

    TypeInto(1, 0, QStringLiteral("Тосол"));     // no handler: the grid stores it
    lines->moveTo(1);
    EXPECT_EQ(lines->fieldByName("Name").toString(), QStringLiteral("Тосол"));
}

TEST_F(DbGridTest, TitleClickSortsTheDataSetAndTwoLevelTitlesShareTheirUpperCell)
{
    grid->setTitleSort(true);
    grid->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(lines->sortField(), QStringLiteral("Name"));
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Антифриз"));
    grid->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(lines->sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Щетки"));

    auto *header = qobject_cast<lovir::TwoLevelHeader *>(grid->horizontalHeader());
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->hasTwoLevels());
    EXPECT_EQ(DbGrid::splitTitle(QStringLiteral("Строка|Кол-во")), qMakePair(QStringLiteral("Строка"), QStringLiteral("Кол-во")));
    EXPECT_EQ(DbGrid::splitTitle(QStringLiteral("Товар")), qMakePair(QString(), QStringLiteral("Товар")));
    // painting the shared upper cell must not fail; the picture itself is not compared
    const QImage shot = grid->grab().toImage();
    EXPECT_FALSE(shot.isNull());

    grid->setFrozenColumns(1);
    auto *frozen = grid->findChild<QTableView *>(QStringLiteral("frozenColumns"));
    ASSERT_NE(frozen, nullptr);
    EXPECT_FALSE(frozen->isColumnHidden(0));
    EXPECT_TRUE(frozen->isColumnHidden(1));
    EXPECT_EQ(frozen->selectionModel(), grid->selectionModel()) << "one cursor for both parts";
}

// The frozen column scrolls with the rows, and the grid keeps the new line in view, as lines
// are added one by one past the bottom the way a document's lines are; and again as the
// operator pages back, after a resize and at the last line.
TEST_F(DbGridTest, TheFrozenColumnStaysBesideItsRowsAsLinesAreAdded)
{
    grid->setFrozenColumns(1);
    grid->setFooterVisible(true);
    auto *frozen = grid->findChild<QTableView *>(QStringLiteral("frozenColumns"));
    ASSERT_NE(frozen, nullptr);
    const auto shown = [&](const char *when) {
        const QModelIndex at = grid->currentIndex().siblingAtColumn(0);
        EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex()).center())) << when;
        EXPECT_EQ(frozen->verticalScrollBar()->maximum(), grid->verticalScrollBar()->maximum()) << when;
        EXPECT_EQ(frozen->verticalScrollBar()->value(), grid->verticalScrollBar()->value()) << when;
        EXPECT_EQ(frozen->visualRect(at).top(), grid->visualRect(at).top()) << when;
    };
    for (int i = 0; i < 40; ++i) {
        lines->append();
        lines->setFieldValue("LineID", 100 + i);
        lines->setFieldValue("Name", QStringLiteral("Строка %1").arg(i));
        lines->post();
        if (i % 10 == 9) {   // the operator sees the grid when the events are through
            QApplication::processEvents();
            shown("as lines are added");
        }
    }
    ASSERT_EQ(grid->currentIndex().row(), 42);
    ASSERT_GT(grid->verticalScrollBar()->maximum(), 0) << "the rows go past the bottom";

    grid->setFocus();
    QTest::keyClick(grid.get(), Qt::Key_PageUp);
    QTest::keyClick(grid.get(), Qt::Key_PageUp);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    QApplication::processEvents();
    shown("after paging back");

    grid->resize(500, 180);
    QApplication::processEvents();
    shown("after a resize");
    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    shown("at the last line");

    // A header that marks the selected cell's row from the grid's own selection follows it; one
    // that marks nothing is left out of it, so a new line does not make it work out a highlight.
    const auto headersFollow = [](const DbGrid &g, const char *when) {
        auto *frozenOf = g.findChild<QTableView *>(QStringLiteral("frozenColumns"));
        for (const QTableView *view : {static_cast<const QTableView *>(&g), static_cast<const QTableView *>(frozenOf)})
            for (QHeaderView *h : {view->horizontalHeader(), view->verticalHeader()}) {
                EXPECT_EQ(h->selectionModel() == g.selectionModel(), h->highlightSections()) << when;
                if (!h->highlightSections()) EXPECT_TRUE(h->selectionModel()->selectedIndexes().isEmpty()) << when;
            }
    };
    headersFollow(*grid, "as the grid made them");
    DbGrid marking;
    marking.verticalHeader()->setHighlightSections(true);
    marking.setModel(model.get());
    marking.setFrozenColumns(1);
    headersFollow(marking, "with the row numbers marking the row");
}

// Rows added one by one are laid out as a whole new layout of the grid would lay them out: the
// rows' scroll range, its place, the rows' header and the footer's room under the rows.
// Each shape: the fixture's; a height the rows fill exactly; a width the columns fill exactly,
// so that the horizontal bar comes with the vertical one; both, where that bar takes a row's room.
class DbGridLayoutTest : public DbGridTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(DbGridLayoutTest, AddedRowsAreLaidOutAsAFullLayoutWould)
{
    grid->setFrozenColumns(1);
    grid->setFooterVisible(true);
    QApplication::processEvents();
    const bool exactHeight = GetParam() == 1 || GetParam() == 3, exactWidth = GetParam() >= 2;
    if (exactHeight) {
        const int row = grid->verticalHeader()->sectionSize(0);
        grid->resize(grid->width(), grid->height() - grid->viewport()->height() % row);
        QApplication::processEvents();
        ASSERT_EQ(grid->viewport()->height() % row, 0);
    }
    if (exactWidth) {
        const int columns = grid->horizontalHeader()->length() + (grid->verticalHeader()->isHidden() ? 0 : grid->verticalHeader()->width());
        grid->resize(columns + 2 * grid->frameWidth(), grid->height());
        QApplication::processEvents();
        ASSERT_FALSE(grid->horizontalScrollBar()->isVisible());
    }
    auto *footer = grid->findChild<QWidget *>(QStringLiteral("footer"));
    ASSERT_NE(footer, nullptr);
    struct Figures {
        int max, page, value, offset, viewportHeight, footerTop;
        bool operator==(const Figures &) const = default;
    };
    const auto figures = [&] {
        QScrollBar *bar = grid->verticalScrollBar();
        return Figures{bar->maximum(), bar->pageStep(), bar->value(), grid->verticalHeader()->offset(),
                       grid->viewport()->height(), footer->geometry().top()};
    };
    const auto text = [](const Figures &f) {
        return QStringLiteral("max %1 page %2 value %3 offset %4 viewport %5 footer at %6")
            .arg(f.max).arg(f.page).arg(f.value).arg(f.offset).arg(f.viewportHeight).arg(f.footerTop).toStdString();
    };
    for (int i = 0; i < 30; ++i) {
        lines->append();
        lines->setFieldValue("LineID", 100 + i);
        lines->setFieldValue("Name", QStringLiteral("Строка %1").arg(i));
        lines->post();
        if (i == 20) grid->setRowHidden(5, true);
        (void)grid->visualRect(grid->currentIndex());   // the layout the new row asked for, at once
        QApplication::processEvents();                    // and what a hidden row asks for later
        const Figures added = figures();
        EXPECT_EQ(added.footerTop, grid->viewport()->geometry().bottom() + 1) << "the footer sits under the rows";
        // a change of size makes the table lay itself out whole; the same size again gives the figures
        grid->resize(grid->width(), grid->height() + 1);
        grid->resize(grid->width(), grid->height() - 1);
        QApplication::processEvents();
        const Figures whole = figures();
        EXPECT_EQ(added, whole) << "after row " << i << ": " << text(added) << " against " << text(whole);
        auto *frozen = grid->findChild<QTableView *>(QStringLiteral("frozenColumns"));
        EXPECT_EQ(frozen->verticalScrollBar()->maximum(), grid->verticalScrollBar()->maximum()) << i;
    }
    ASSERT_GT(grid->verticalScrollBar()->maximum(), 0) << "the rows went past the bottom";
    if (exactWidth) EXPECT_TRUE(grid->horizontalScrollBar()->isVisible()) << "the vertical bar left the columns no room";
}

INSTANTIATE_TEST_SUITE_P(Shapes, DbGridLayoutTest, ::testing::Values(0, 1, 2, 3));

TEST_F(DbGridTest, FindDialogAndIncrementalSearch)
{
    EXPECT_EQ(grid->findText(QStringLiteral("щет"), -1, Qt::CaseInsensitive, 0), 2);
    EXPECT_EQ(grid->findText(QStringLiteral("щет"), -1, Qt::CaseSensitive, 0), -1);
    EXPECT_EQ(grid->findText(QStringLiteral("Масло"), 1, Qt::CaseInsensitive, 0), -1) << "only the column asked";

    QString result;
    lovir::UiResponder r;
    r.modal = [&](QWidget *w) {
        auto *dlg = qobject_cast<QDialog *>(w);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Поиск"));
        dlg->findChild<QLineEdit *>(QStringLiteral("findText"))->setText(QStringLiteral("Антифриз"));
        dlg->findChild<QPushButton *>(QStringLiteral("findNext"))->click();
        EXPECT_EQ(grid->currentIndex().row(), 1);
        dlg->findChild<QPushButton *>(QStringLiteral("findNext"))->click();
        result = dlg->findChild<QLabel *>(QStringLiteral("findResult"))->text();
        dlg->reject();
        return 0;
    };
    lovir::SetUiResponder(r);
    grid->setCurrentIndex(model->index(0, 0));
    QTest::keyClick(grid.get(), Qt::Key_F7);
    EXPECT_EQ(result, QStringLiteral("Текст не найден."));

    // a read-only grid searches as the operator types
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setIncrementalSearchColumn(0);
    grid->setCurrentIndex(model->index(0, 0));
    auto type = [&](const QString &letter) {   // Cyrillic letters, which QTest cannot click
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, letter);
        QApplication::sendEvent(grid.get(), &press);
    };
    type(QStringLiteral("щ"));
    EXPECT_EQ(grid->currentIndex().row(), 2);
    type(QStringLiteral("е"));
    EXPECT_EQ(grid->incrementalText(), QStringLiteral("ще"));
    EXPECT_EQ(grid->currentIndex().row(), 2);
}

TEST_F(DbGridTest, ColumnOrderAndWidthsSurviveAndForeignLayoutsAreIgnored)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Layout.ini"));
    grid->horizontalHeader()->moveSection(2, 0);
    grid->setColumnWidth(0, 177);
    ASSERT_TRUE(grid->saveLayout(ini, QStringLiteral("Edit")));

    DbGrid again;
    again.setModel(model.get());
    ASSERT_TRUE(again.restoreLayout(ini, QStringLiteral("Edit")));
    EXPECT_EQ(again.horizontalHeader()->logicalIndex(0), 2);
    EXPECT_EQ(again.columnWidth(0), 177);

    DataSetModel fewer(lines.get());
    fewer.setColumns({"Name", "Qty"});
    DbGrid other;
    other.setModel(&fewer);
    EXPECT_FALSE(other.restoreLayout(ini, QStringLiteral("Edit"))) << "a layout of three columns does not fit two";
    EXPECT_EQ(other.horizontalHeader()->logicalIndex(0), 0);
}

TEST_F(DbGridTest, ALookupColumnShowsTextsAndStoresTheChosenKey)
{
    DataSet units(read.get());
    units.setSelectSql(R"(SELECT "UnitID", "Name" FROM "Unit" ORDER BY "UnitID")");
    units.open();
    DataSetModel withUnits(lines.get());
    withUnits.setColumns({"Name", "UnitID"});
    withUnits.setColumnEditable("UnitID", true);
    withUnits.setColumnLookup("UnitID", LookupList::fromDataSet(units, "UnitID", "Name"));
    units.close();    // read once: the grid never asks the reference again
    grid->setModel(&withUnits);
    EXPECT_EQ(withUnits.index(0, 1).data().toString(), QStringLiteral("л"));
    EXPECT_EQ(withUnits.index(2, 1).data().toString(), QStringLiteral("шт"));

    grid->setFocus();
    grid->setCurrentIndex(withUnits.index(0, 1));
    QTest::keyClick(grid.get(), Qt::Key_F2);
    auto *box = grid->findChild<QComboBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), QStringLiteral("л"));
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_TRUE(box->view()->isVisible()) << "Down opens the list";
    box->hidePopup();
    box->setCurrentIndex(2);
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    lines->first();
    EXPECT_EQ(lines->fieldByName("UnitID").toInt(), 3);
    EXPECT_EQ(withUnits.index(0, 1).data().toString(), QStringLiteral("кг"));

    // a key the list does not hold (a new line's 0) shows nothing, not the bare key
    DataSet some(read.get());
    some.setSelectSql(R"(SELECT "UnitID", "Name" FROM "Unit" WHERE "UnitID" <> 1)");
    some.open();
    withUnits.setColumnLookup("UnitID", LookupList::fromDataSet(some, "UnitID", "Name"));
    EXPECT_EQ(withUnits.index(2, 1).data().toString(), QString());
    EXPECT_EQ(withUnits.index(0, 1).data().toString(), QStringLiteral("кг"));
}

TEST_F(DbGridTest, FilterRowNarrowsTheRowsFromTheKeyboard)
{
    tmp.exec(*db, R"(INSERT INTO "Line" VALUES (4, 'Масло "Люкс" О''Нил', 1.5, 10, 3))");
    lines->refresh();
    DataSet units(read.get());
    units.setSelectSql(R"(SELECT "UnitID", "Name" FROM "Unit")");
    units.open();
    model->setColumns({"Name", "Qty", "Total", "UnitID"});
    model->setColumnLookup("UnitID", LookupList::fromDataSet(units, "UnitID", "Name"));
    grid->setModel(model.get());
    grid->setColumnFilter(0);
    grid->setColumnFilter(1);
    grid->setColumnFilter(3);
    ASSERT_NE(grid->filterEditor(0), nullptr);
    EXPECT_EQ(grid->filterEditor(2), nullptr);
    EXPECT_TRUE(grid->filterEditor(0)->isVisible());
    EXPECT_GE(grid->filterEditor(0)->geometry().top(), grid->horizontalHeader()->height() / 2)
        << "the line lies under the title";

    // Up on the first row goes into the filter row; the typed text applies on Enter
    grid->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
    grid->setFocus();
    grid->setCurrentIndex(model->index(0, 0));
    QTest::keyClick(grid.get(), Qt::Key_Up);
    QComboBox *name = grid->filterEditor(0);
    ASSERT_TRUE(name->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    for (const QChar ch : QStringLiteral("масло")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(name->lineEdit(), &key);   // Cyrillic keys as a keyboard gives them
    }
    QTest::keyClick(name->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(model->rowCount(), 2) << "case-insensitive in Cyrillic";
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(lines->fieldByName("LineID").toInt(), 1) << "the current row is a row shown";

    // filter texts are only compared, never run: quotes and SQL stay text
    struct Case {
        const char *text;
        int rows;
    } cases[] = {{"о'нил", 1}, {"\"люкс\"", 1}, {"'; DELETE FROM \"Line\"; --", 0}, {"", 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        grid->setFilterText(0, QString::fromUtf8(c.text));
        EXPECT_EQ(model->rowCount(), c.rows);
        EXPECT_EQ(lines->recordCount(), c.rows);
    }
    EXPECT_EQ(Query::scalarOnce(db.get(), R"(SELECT COUNT(*) FROM "Line")").toInt(), 4);

    // a number column keeps the equal numbers, typed with either separator; a lookup its texts
    grid->setFilterText(1, QStringLiteral("1,5"));
    EXPECT_EQ(model->rowCount(), 2);
    grid->setFilterText(3, QStringLiteral("КГ"));
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(lines->fieldByName("LineID").toInt(), 4);
    grid->setFilterText(1, QStringLiteral("abc"));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(lines->isEmpty()) << "nothing hidden stays current";

    // the value list offers the values of every row, the filtered ones too, in their order
    grid->setFilterText(3, QString());
    QComboBox *qty = grid->filterEditor(1);
    qty->setFocus();
    QTest::keyClick(qty->lineEdit(), Qt::Key_Down);
    EXPECT_TRUE(qty->view()->isVisible()) << "Down opens the value list";
    QStringList offered, expected;
    for (int i = 0; i < qty->count(); ++i) offered << qty->itemText(i);
    for (const char *v : {"0.25", "1.5", "2"}) expected << lovir::FormatSettings::current().formatFloat(Currency::fromString(v), 3);
    EXPECT_EQ(offered, expected) << offered.join(QLatin1Char('|')).toStdString();
    // a value chosen from the list applies at once
    qty->view()->setCurrentIndex(qty->model()->index(2, 0));
    QTest::keyClick(qty->view(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(lines->fieldByName("LineID").toInt(), 2);
    EXPECT_EQ(grid->filterText(1), expected.value(2));

    // Esc clears the line's filter
    qty->setFocus();
    QTest::keyClick(qty->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(grid->filterText(1), QString());
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_TRUE(qty->currentText().isEmpty());
}

TEST_F(DbGridTest, TheCursorIsTheDataSetsCurrentRowBothWays)
{
    QStringList errors;
    model->errorHandler = [&](const DbError &e) { errors << QString::fromUtf8(e.what()); };
    grid->setFocus();
    EXPECT_EQ(grid->currentIndex().row(), lines->currentRow()) << "on opening";

    // keys move the data set
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(lines->currentRow(), 1);
    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(lines->currentRow(), 2);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    EXPECT_EQ(lines->currentRow(), 1);
    // the data set moves the highlight
    lines->first();
    EXPECT_EQ(grid->currentIndex().row(), 0);
    lines->last();
    EXPECT_EQ(grid->currentIndex().row(), 2);

    // a handler acting on the current row stores into the highlighted one
    grid->setUpdateHandler(1, [&](const QString &, const QVariant &value, bool &handled) {
        handled = true;
        lines->edit();
        lines->setFieldValue("Qty", value);
        lines->post();
    });
    grid->setCurrentIndex(model->index(0, 1));
    QTest::keyClick(grid.get(), Qt::Key_Down);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    auto *edit = grid->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("7"));
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Query::scalarOnce(db.get(), R"(SELECT LIST(CAST("Qty" AS INTEGER), ',') FROM (SELECT "Qty" FROM "Line" ORDER BY "LineID"))").toString(),
              QStringLiteral("2,7,0"));

    // rows going and coming: the highlight stays on the data set's row
    lines->remove();
    EXPECT_EQ(grid->currentIndex().row(), lines->currentRow());
    lines->append();
    EXPECT_EQ(grid->currentIndex().row(), lines->recordCount() - 1);
    lines->setFieldValue("LineID", 9);
    lines->post();
    EXPECT_EQ(grid->currentIndex().row(), lines->currentRow());
    grid->setTitleSort(true);
    lines->first();
    const QVariant first = lines->fieldByName("LineID");
    model->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(lines->fieldByName("LineID"), first);
    EXPECT_EQ(grid->currentIndex().row(), lines->currentRow());

    // a row that cannot be left (its post is refused) keeps both where they were
    lines->moveTo(0);
    lines->edit();
    lines->setFieldValue("Name", QStringLiteral("Ветошь"));
    lines->beforePost = [](DataSet &) { throw DbError(DbError::Kind::Check, QStringLiteral("Строка не сохранена")); };
    QTest::keyClick(grid.get(), Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_EQ(lines->currentRow(), 0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    lines->beforePost = nullptr;
    lines->cancel();
}

TEST_F(DbGridTest, BehindAProxyTheCursorFollowsTheMappedRow)
{
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    proxy.sort(0, Qt::AscendingOrder);   // Антифриз, Масло, Щетки: rows 1, 0, 2 of the data set
    grid->setModel(&proxy);
    grid->setFocus();
    grid->setCurrentIndex(proxy.index(0, 0));
    EXPECT_EQ(lines->currentRow(), 1);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(lines->fieldByName("Name").toString(), QStringLiteral("Масло"));
    lines->moveTo(2);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(grid->currentIndex().data().toString(), QStringLiteral("Щетки"));
    grid->setModel(nullptr);
}

// Tab in a window: cell to cell while there is a cell to type into, out of the grid past the
// last one and at once from a grid with nothing to type into; Shift+Tab the same way back;
// Ctrl+Tab out from any cell.
TEST_F(DbGridTest, TabWalksTheCellsAndLeavesTheGridPastTheLast)
{
    QWidget window;
    auto *before = new QLineEdit(&window);
    grid->setParent(&window);
    DbGrid *g = grid.release();   // the window owns it now
    auto *after = new QPushButton(QStringLiteral("Сохранить"), &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(g);
    layout->addWidget(after);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case {
        const char *what;
        bool readOnly;
        int row, column;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QWidget *focus;          // nullptr: stays in the grid
        int toRow, toColumn;
    };
    const Case cases[] = {
        {"Tab to the next cell", false, 0, 0, Qt::Key_Tab, Qt::NoModifier, nullptr, 0, 1},
        {"Tab from a row's last cell to the next row", false, 0, 2, Qt::Key_Tab, Qt::NoModifier, nullptr, 1, 0},
        {"Tab past the last cell", false, 2, 2, Qt::Key_Tab, Qt::NoModifier, after, 2, 2},
        {"Shift+Tab to the cell before", false, 1, 0, Qt::Key_Backtab, Qt::ShiftModifier, nullptr, 0, 2},
        {"Shift+Tab before the first cell", false, 0, 0, Qt::Key_Backtab, Qt::ShiftModifier, before, 0, 0},
        {"Tab out of a read-only grid", true, 0, 0, Qt::Key_Tab, Qt::NoModifier, after, 0, 0},
        {"Shift+Tab out of a read-only grid", true, 1, 1, Qt::Key_Backtab, Qt::ShiftModifier, before, 1, 1},
        {"Ctrl+Tab out from a middle cell", false, 1, 1, Qt::Key_Tab, Qt::ControlModifier, after, 1, 1},
        {"Ctrl+Shift+Tab out from a middle cell", false, 1, 1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, before, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g->setEditTriggers(c.readOnly ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AnyKeyPressed);
        g->setFocus();
        g->setCurrentIndex(model->index(c.row, c.column));
        ASSERT_TRUE(g->hasFocus());
        QTest::keyClick(g, c.key, c.mods);
        EXPECT_EQ(QApplication::focusWidget(), c.focus ? c.focus : static_cast<QWidget *>(g));
        EXPECT_EQ(g->currentIndex(), model->index(c.toRow, c.toColumn));
    }
}
