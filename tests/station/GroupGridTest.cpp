// The grouped panel grid: its group table alone, and the grid's layout and key steps over a
// plain model.
#include "platform/ui/RtDBGroupGrid.h"

#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using D = TRtDArray::Direction;

// Checks how equal values are gathered into rows of panels, first in the bare table and then in
// the grid that lays panels out from a model column. Table feeds values in record order, so a
// value's index is its record number, and Fill does the same for the model. The grid tests reuse
// the 7, 7, 9, 7 example, so layout and key steps can be compared with the table's answers.
TRtDArray Table(std::initializer_list<int> values)
{
    TRtDArray t;
    for (int v : values) t.Add(v);
    return t;
}

TEST(GroupTable, RowsByValueInOrderOfFirstAppearance)
{
    const TRtDArray t = Table({7, 7, 9, 7});
    EXPECT_EQ(t.RowCount(), 2);
    EXPECT_EQ(t.ColCount(), 3);
    EXPECT_EQ(t.RowLength(0), 3);
    EXPECT_EQ(t.RowLength(1), 1);
    // A row that doesn't exist has length 0 instead of being an error.
    EXPECT_EQ(t.RowLength(5), 0);
    EXPECT_EQ(t.MaxRecordNumber(), 3);
    // The pair is row, then place in the row: record 3 is the third 7. The grid's cellOf gives the
    // same cell as a point, column first, so (2, 0).
    EXPECT_EQ(t.Position(3), std::make_optional(std::make_pair(0, 2)));
    EXPECT_EQ(t.Position(2), std::make_optional(std::make_pair(1, 0)));
    EXPECT_FALSE(t.Position(4));
    EXPECT_EQ(TRtDArray().MaxRecordNumber(), 0);
}

TEST(GroupTable, Neighbours)
{
    // Row 0: records 0, 1, 3 (value 7); row 1: record 2 (value 9).
    const TRtDArray t = Table({7, 7, 9, 7});
    // A step with no target returns the record it started from, even for the unknown record 8.
    // Going down from record 3 in column 2 lands on record 2, since row 1 has only column 0.
    const struct { int from; D dir; int to; } cases[] = {
        {3, D::NextInRow, 3},  {0, D::PriorInRow, 0}, {1, D::NextInRow, 3}, {3, D::PriorInRow, 1},
        {0, D::PriorRow, 0},   {2, D::NextRow, 2},    {3, D::NextRow, 2},   {2, D::PriorRow, 0},
        {1, D::NextRow, 2},    {8, D::NextRow, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(t.Neighbour(c.from, c.dir), c.to) << c.from << " dir " << int(c.dir);
}

class GroupGrid : public ::testing::Test {
protected:
    void Fill(std::initializer_list<int> groups)
    {
        model.clear();
        for (int g : groups) model.appendRow({new QStandardItem(QString::number(g))});
    }
    QStandardItemModel model;
};

TEST_F(GroupGrid, LayoutAndKeySteps)
{
    Fill({7, 7, 9, 7});
    TRtDBGroupGrid grid;
    grid.setPanelSize(102, 32);
    grid.setGroupColumn(0);
    grid.setModel(&model);
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.cellOf(3), QPoint(2, 0));
    EXPECT_EQ(grid.cellOf(2), QPoint(0, 1));
    EXPECT_EQ(grid.GroupRecordCount(1), 3);
    EXPECT_EQ(grid.GroupRecordCount(2), 1);
    // Groups are counted from 1 here, so 0 and 3 both lie outside and give 0.
    EXPECT_EQ(grid.GroupRecordCount(0), 0);
    EXPECT_EQ(grid.GroupRecordCount(3), 0);
    // Nothing sits right of the second row's panel: the cell shows the grid's colour.
    EXPECT_EQ(grid.panel(2)->geometry(), QRect(0, 32, 102, 32));
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE(grid.panel(r)->geometry().intersects(QRect(102, 32, 204, 32))) << r;

    grid.show();
    grid.setFocus();
    // Each step starts where the previous one ended. Up from record 2 gives 0, not 3: the column
    // left behind isn't remembered.
    const struct { int key; int to; } steps[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Right, 3}, {Qt::Key_Right, 3},   // the last of its group stays
        {Qt::Key_Down, 2},                                            // onto a row of one panel
        {Qt::Key_Down, 2}, {Qt::Key_Left, 2}, {Qt::Key_Up, 0}, {Qt::Key_Up, 0}, {Qt::Key_Left, 0},
        {Qt::Key_End, 3}, {Qt::Key_Home, 0},
    };
    grid.setCurrentRecord(0);
    for (const auto& s : steps) {
        QTest::keyClick(&grid, Qt::Key(s.key));
        EXPECT_EQ(grid.currentRecord(), s.to) << "key " << s.key;
    }
}

TEST_F(GroupGrid, LimitsAndRebuildOnChange)
{
    for (int i = 0; i < 150; ++i) model.appendRow({new QStandardItem(QString::number(i))});
    TRtDBGroupGrid grid;
    grid.setGroupColumn(0);
    grid.setModel(&model);
    // All 150 values differ and would make 150 rows, but the grid stops at 100.
    EXPECT_EQ(grid.RowCount(), 100);
    EXPECT_EQ(grid.ColCount(), 1);
    grid.setColCount(0);
    EXPECT_EQ(grid.ColCount(), 1);
    // Sizes are clamped to 1..65535 instead of being refused.
    grid.setPanelSize(0, 70000);
    EXPECT_EQ(grid.PanelWidth(), 1);
    EXPECT_EQ(grid.PanelHeight(), 65535);

    // The grid stays attached while its model is refilled and must regroup by itself: two equal
    // values make one row of two.
    Fill({1, 1});
    EXPECT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(grid.RowCount(), 1);
    model.appendRow({new QStandardItem(QStringLiteral("2"))});
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.GroupRecordCount(2), 1);
}

} // namespace
