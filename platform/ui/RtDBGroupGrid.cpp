/*
 * Sorts record numbers into rows of equal group value and shows a model's rows as child panels,
 * placed by that table or, without grouping, by plain counting. A record number is at once the
 * model row, the number in the group table and the index of the panel, so RebuildGroups renews
 * table and panels together, then goes on to Relayout and RefreshPanels. Keys, mouse presses and
 * focus changes inside the panels lead to setCurrentRecord, which repaints, scrolls and signals.
 * BuildPanel and ShowRecord have to be set before the model, because setModel makes and fills the
 * panels at once.
 */
#include "platform/ui/RtDBGroupGrid.h"

#include "platform/ui/CursorLink.h"
#include "platform/ui/CursorTableModel.h"
#include "platform/ui/GridKeys.h"

#include <algorithm>

#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

// ---------------------------------------------------------------- group table

void TRtDArray::Add(const QVariant& Value)
{
    // MaxRecordNumber gives 0 both for an empty table and for one that holds just record 0, so
    // emptiness is tested apart; otherwise the first record would get number 1. Adding A, B, A
    // gives row A with 0 and 2, and row B with 1.
    bool any = false;
    for (const auto& row : FRows) any = any || !row.isEmpty();
    const int number = any ? MaxRecordNumber() + 1 : 0;
    for (auto& row : FRows)
        if (!row.isEmpty() && row.first().Value == Value) {
            row.append({Value, number});
            return;
        }
    FRows.append({TRtStruct{Value, number}});
}

int TRtDArray::MaxRecordNumber() const
{
    int m = 0;
    for (const auto& row : FRows)
        for (const TRtStruct& s : row) m = std::max(m, s.Number);
    return m;
}

int TRtDArray::ColCount() const
{
    int m = 0;
    for (const auto& row : FRows) m = std::max(m, int(row.size()));
    return m;
}

std::optional<std::pair<int, int>> TRtDArray::Position(int Number) const
{
    for (int r = 0; r < FRows.size(); ++r)
        for (int i = 0; i < FRows[r].size(); ++i)
            if (FRows[r][i].Number == Number) return std::make_pair(r, i);
    return std::nullopt;
}

// Gives back Number itself when there is nowhere to go or the number is unknown, so a caller can
// use the result as the new current record without a check.
int TRtDArray::Neighbour(int Number, Direction D) const
{
    const auto at = Position(Number);
    if (!at) return Number;
    const auto [row, index] = *at;
    switch (D) {
    case Direction::PriorRow:
    case Direction::NextRow: {
        const int target = D == Direction::PriorRow ? row - 1 : row + 1;
        if (target < 0 || target >= FRows.size() || FRows[target].isEmpty()) return Number;
        const auto& r = FRows[target];
        // The place in the row is kept, and a shorter row gives its last record. With the rows 0,
        // 2, 3 and 1, NextRow from 3 gives 1, but PriorRow from 1 gives 0, not 3.
        return index < r.size() ? r[index].Number : r.last().Number;
    }
    case Direction::NextInRow:
        return index + 1 < FRows[row].size() ? FRows[row][index + 1].Number : Number;
    case Direction::PriorInRow:
        return index > 0 ? FRows[row][index - 1].Number : Number;
    }
    return Number;
}

// ---------------------------------------------------------------- the grid

TRtDBGroupGrid::TRtDBGroupGrid(QWidget* Parent) : QScrollArea(Parent)
{
    FCanvas = new QWidget;
    FCanvas->setAutoFillBackground(true);
    setWidget(FCanvas);
    // The canvas now belongs to the scroll area. It must not follow the viewport's size, since
    // Relayout sizes it from the cells.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    FPanelColor = palette().color(QPalette::Window);
    FSelectedColor = FPanelColor;
    // over a data set's model the current record is the data set's current row, both ways
    FCursor = new lovir::CursorLink(this, [this] { return FCurrent; }, [this](int r) { setCurrentRecord(r); });
    connect(this, &TRtDBGroupGrid::currentRecordChanged, FCursor, &lovir::CursorLink::viewMoved);
}

void TRtDBGroupGrid::setModel(QAbstractItemModel* Model)
{
    // The old model is cut off first, so its signals can no longer rebuild the panels. modelComing
    // runs while FModel is still the old model, and modelTaken once the panels and FCurrent fit
    // the new one; keep this order.
    for (const auto& c : std::as_const(FConns)) disconnect(c);
    FConns.clear();
    FCursor->modelComing(Model);
    FModel = Model;
    if (Model) {
        auto rebuild = [this] { RebuildGroups(); };
        // Inserted or removed rows shift the numbers of the rows after them, so the panels are
        // made anew. A data change leaves the numbers alone and just refills the panels of its
        // rows.
        FConns << connect(Model, &QAbstractItemModel::modelReset, this, rebuild)
               << connect(Model, &QAbstractItemModel::rowsInserted, this, rebuild)
               << connect(Model, &QAbstractItemModel::rowsRemoved, this, rebuild)
               << connect(Model, &QAbstractItemModel::dataChanged, this,
                          [this](const QModelIndex& a, const QModelIndex& b) { RefreshPanels(a.row(), b.row()); });
    }
    RebuildGroups();
    FCursor->modelTaken();
}

void TRtDBGroupGrid::setGroupColumn(int Column)
{
    FGroupColumn = Column;
    RebuildGroups();
}

void TRtDBGroupGrid::setColCount(int N)
{
    // With a group column set, the next RebuildGroups replaces this value by the length of the
    // longest group.
    FColCount = std::clamp(N, 1, 100);
    Relayout();
}

void TRtDBGroupGrid::setRowCount(int N)
{
    FRowCount = std::clamp(N, 1, 100);
    Relayout();
}

void TRtDBGroupGrid::setPanelSize(int Width, int Height)
{
    FPanelWidth = std::clamp(Width, 1, 65535);
    FPanelHeight = std::clamp(Height, 1, 65535);
    Relayout();
}

void TRtDBGroupGrid::setOrientation(Orientation O)
{
    FOrientation = O;
    Relayout();
}

void TRtDBGroupGrid::setSelectedColor(const QColor& C)
{
    FSelectedColor = C;
    Repaint();
}

void TRtDBGroupGrid::setPanelColor(const QColor& C)
{
    FPanelColor = C;
    QPalette p = FCanvas->palette();
    p.setColor(QPalette::Window, C);
    FCanvas->setPalette(p);
    Repaint();
}

int TRtDBGroupGrid::recordCount() const
{
    // FModel is a QPointer, so a model destroyed elsewhere counts as no model and gives 0.
    return FModel ? FModel->rowCount() : 0;
}

int TRtDBGroupGrid::GroupRecordCount(int N) const
{
    return N >= 1 && N <= FGroups.RowCount() ? FGroups.RowLength(N - 1) : 0;
}

void TRtDBGroupGrid::RebuildGroups()
{
    FGroups.Clear();
    const int n = recordCount();
    if (FGroupColumn >= 0) {
        // Adding in model order from an empty table makes the table's numbers equal the model
        // rows. Without a model n is 0 and FModel is not touched.
        for (int r = 0; r < n; ++r) FGroups.Add(FModel->data(FModel->index(r, FGroupColumn), Qt::EditRole));
        FRowCount = std::clamp(FGroups.RowCount(), 1, 100);
        FColCount = std::clamp(FGroups.ColCount(), 1, 100);
    }
    qDeleteAll(FPanels);
    FPanels.clear();
    for (int r = 0; r < n; ++r) {
        auto* p = new QFrame(FCanvas);
        p->setObjectName(QStringLiteral("Panel%1").arg(r));
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Raised);
        p->setAutoFillBackground(true);
        p->installEventFilter(this);
        if (BuildPanel) BuildPanel(p);
        // The filter must sit on the controls themselves, as keys and focus go to them and not to
        // the panel. Controls added after BuildPanel returns are not watched.
        for (QWidget* child : p->findChildren<QWidget*>()) child->installEventFilter(this);
        FPanels << p;
    }
    // After removals the current record falls back to the last one, and to -1 when none are left;
    // the first records to arrive make 0 current. currentRecordChanged is not emitted here.
    if (FCurrent >= n) FCurrent = n - 1;
    if (FCurrent < 0 && n > 0) FCurrent = 0;
    Relayout();
    RefreshPanels(0, n - 1);
}

QPoint TRtDBGroupGrid::cellOf(int Record) const
{
    if (FGroupColumn >= 0)
        if (const auto at = FGroups.Position(Record)) return QPoint(at->second, at->first);
    // Vertical fills row by row, Horizontal column by column. Record 7 is at column 1, row 2 with
    // three columns, and at column 2, row 1 with three rows.
    if (FOrientation == Orientation::Vertical) return QPoint(Record % FColCount, Record / FColCount);
    return QPoint(Record / FRowCount, Record % FRowCount);
}

void TRtDBGroupGrid::Relayout()
{
    // The set counts are the least size of the canvas; records beyond them enlarge it, and the
    // scroll area scrolls over the rest.
    int cols = FColCount, rows = FRowCount;
    for (int r = 0; r < FPanels.size(); ++r) {
        const QPoint c = cellOf(r);
        cols = std::max(cols, c.x() + 1);
        rows = std::max(rows, c.y() + 1);
        FPanels[r]->setGeometry(c.x() * FPanelWidth, c.y() * FPanelHeight, FPanelWidth, FPanelHeight);
        // A child added to a parent that is already visible stays hidden until it is shown.
        FPanels[r]->show();
    }
    FCanvas->resize(cols * FPanelWidth, rows * FPanelHeight);
    if (FGroupColumn >= 0) {
        // A grid bound to groups shows every group in full.
        const int sw = FOrientation == Orientation::Vertical ? verticalScrollBar()->sizeHint().width() : 0;
        const int sh = FOrientation == Orientation::Horizontal ? horizontalScrollBar()->sizeHint().height() : 0;
        // Room is added for the frame on both sides and for one scroll bar, the vertical one in
        // Vertical orientation and the horizontal one otherwise.
        setFixedSize(FColCount * FPanelWidth + sw + 2 * frameWidth(), FRowCount * FPanelHeight + sh + 2 * frameWidth());
    }
    Repaint();
}

void TRtDBGroupGrid::Repaint()
{
    for (int r = 0; r < FPanels.size(); ++r) {
        QPalette p = FPanels[r]->palette();
        p.setColor(QPalette::Window, r == FCurrent ? FSelectedColor : FPanelColor);
        FPanels[r]->setPalette(p);
        // hasFocus is about the grid itself, so the thick line goes away while a control inside a
        // panel has the focus.
        FPanels[r]->setLineWidth(r == FCurrent && FShowFocus && hasFocus() ? 2 : 1);
    }
}

void TRtDBGroupGrid::RefreshPanels(int First, int Last)
{
    if (!ShowRecord) return;
    // The range is cut to the existing panels; an empty model passes 0 and -1 and the loop does
    // not run.
    for (int r = std::max(0, First); r <= Last && r < FPanels.size(); ++r) ShowRecord(r, FPanels[r]);
}

void TRtDBGroupGrid::setCurrentRecord(int Record)
{
    // Returning on an unchanged record also ends the round trip with FCursor: a record set back to
    // the same value sends no new signal.
    if (Record < 0 || Record >= recordCount() || Record == FCurrent) return;
    FCurrent = Record;
    Repaint();
    if (QFrame* p = panel(Record)) ensureWidgetVisible(p, 0, 0);
    emit currentRecordChanged(Record);
}

int TRtDBGroupGrid::stepTarget(int Key) const
{
    const int n = recordCount();
    if (FCurrent < 0 || n == 0) return FCurrent;
    using D = TRtDArray::Direction;
    if (FGroupColumn >= 0) {
        switch (Key) {
        case Qt::Key_Left: return FGroups.Neighbour(FCurrent, D::PriorInRow);
        case Qt::Key_Right: return FGroups.Neighbour(FCurrent, D::NextInRow);
        case Qt::Key_Up: return FGroups.Neighbour(FCurrent, D::PriorRow);
        case Qt::Key_Down: return FGroups.Neighbour(FCurrent, D::NextRow);
        }
    } else {
        // A step along the filling direction is one record, across it a full row or column. With
        // three columns and 8 records, Down from 6 aims at 9 and stops at 7; Up from 1 aims at -2
        // and stops at 0.
        const bool vertical = FOrientation == Orientation::Vertical;
        switch (Key) {
        case Qt::Key_Left: return std::max(0, FCurrent - (vertical ? 1 : FRowCount));
        case Qt::Key_Right: return std::min(n - 1, FCurrent + (vertical ? 1 : FRowCount));
        case Qt::Key_Up: return std::max(0, FCurrent - (vertical ? FColCount : 1));
        case Qt::Key_Down: return std::min(n - 1, FCurrent + (vertical ? FColCount : 1));
        }
    }
    if (Key == Qt::Key_Home) return 0;
    if (Key == Qt::Key_End) return n - 1;
    // A page is the number of cells in the set counts, with grouping too: 3 columns and 2 rows
    // step by 6 records.
    if (Key == Qt::Key_PageDown) return std::min(n - 1, FCurrent + FColCount * FRowCount);
    if (Key == Qt::Key_PageUp) return std::max(0, FCurrent - FColCount * FRowCount);
    return FCurrent;
}

void TRtDBGroupGrid::SetEditMode(bool On)
{
    FEditMode = On;
    QFrame* p = panel(FCurrent);
    if (On && p) {
        // The first enabled control that accepts focus gets it. A panel without one leaves the
        // focus on the grid, though FEditMode stays on.
        for (QWidget* w : p->findChildren<QWidget*>())
            if (w->focusPolicy() != Qt::NoFocus && w->isEnabled()) {
                w->setFocus();
                return;
            }
    }
    setFocus();
}

namespace {
// The controls of a panel that take the focus, in the order they were built; a control's own
// parts (a spin box's line edit) are not counted apart.
QList<QWidget*> PanelControls(QFrame* Panel)
{
    QList<QWidget*> found;
    if (!Panel) return found;
    for (QWidget* w : Panel->findChildren<QWidget*>()) {
        // Visibility is asked relative to the panel, so the answer does not depend on whether the
        // grid itself is shown.
        if (w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(Panel)) continue;
        // findChildren lists a parent before its children, so a compound control is already in the
        // list when its parts come up.
        if (std::any_of(found.cbegin(), found.cend(), [w](QWidget* c) { return c->isAncestorOf(w); })) continue;
        found << w;
    }
    return found;
}

void LeaveGrid(QWidget* Grid, bool Back)
{
    QWidget* w = Grid;
    // Walks past the grid's own children to the next usable widget. Coming round to the grid again
    // leaves the focus where it was, and the count bounds the walk.
    for (int i = 0; i < 10000; ++i) {
        w = Back ? w->previousInFocusChain() : w->nextInFocusChain();
        if (!w || w == Grid) return;
        if (!Grid->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}
} // namespace

void TRtDBGroupGrid::keyPressEvent(QKeyEvent* E)
{
    // Tested before the other keys, so a key that leaves the grid is not also taken as a step or
    // an edit.
    if (lovir::LeavesGridKey(E)) {
        LeaveGrid(this, lovir::LeavesGridBackwards(E));
        return;
    }
    switch (E->key()) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
        setCurrentRecord(stepTarget(E->key()));
        return;
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_F2:
        SetEditMode(!FEditMode);
        return;
    case Qt::Key_Escape:
        if (CancelEdit) CancelEdit();
        SetEditMode(false);
        return;
    }
    QScrollArea::keyPressEvent(E);
}

bool TRtDBGroupGrid::eventFilter(QObject* O, QEvent* E)
{
    // The event is only observed here and still reaches the control, so a click both selects the
    // record and works the control under it.
    if (E->type() == QEvent::MouseButtonPress || E->type() == QEvent::FocusIn) {
        // A press or the focus on a panel makes its record current.
        for (QWidget* w = qobject_cast<QWidget*>(O); w; w = w->parentWidget()) {
            // compared as widgets: the widget met on the way up need not be a panel
            const auto panel = std::find(FPanels.cbegin(), FPanels.cend(), w);
            if (panel != FPanels.cend()) {
                // The position in FPanels is the record number.
                setCurrentRecord(int(panel - FPanels.cbegin()));
                break;
            }
            if (w == FCanvas) break;
        }
    }
    if (E->type() == QEvent::KeyPress && O != this) {
        auto* k = static_cast<QKeyEvent*>(E);
        if (lovir::LeavesGridKey(k)) {
            SetEditMode(false);
            LeaveGrid(this, lovir::LeavesGridBackwards(k));
            return true;
        }
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            using D = TRtDArray::Direction;
            const bool back = k->key() == Qt::Key_Backtab;
            // Tab first walks the controls of the panel, so none past the first is out of reach.
            const QList<QWidget*> controls = PanelControls(panel(FCurrent));
            const auto at = std::find_if(controls.cbegin(), controls.cend(), [O](QWidget* c) {
                // The key may come from an inner part of a compound control, which counts as that
                // control.
                return c == O || c->isAncestorOf(qobject_cast<QWidget*>(O));
            });
            if (at != controls.cend()) {
                const qsizetype next = (at - controls.cbegin()) + (back ? -1 : 1);
                if (next >= 0 && next < controls.size()) {
                    controls.at(next)->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                    return true;
                }
            }
            // Past the panel's last control Tab goes to the next record. At the end of a group the
            // target is the same record, so Tab returns to the first control of that panel and a
            // backward Tab to its last.
            const int target = FGroupColumn >= 0 ? FGroups.Neighbour(FCurrent, back ? D::PriorInRow : D::NextInRow)
                                                 : stepTarget(back ? Qt::Key_Left : Qt::Key_Right);
            setCurrentRecord(target);
            SetEditMode(true);
            // Backwards the previous panel is entered at its last control.
            if (const QList<QWidget*> prior = PanelControls(panel(FCurrent)); back && !prior.isEmpty())
                prior.last()->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        if (k->key() == Qt::Key_F2) {
            SetEditMode(!FEditMode);
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            // CancelEdit runs before the focus goes back to the grid, so the page drops the edit
            // before the control loses the focus.
            if (CancelEdit) CancelEdit();
            SetEditMode(false);
            return true;
        }
    }
    // The base class must see the event too: it watches the canvas for resizing to adjust the
    // scroll bars.
    return QScrollArea::eventFilter(O, E);
}
