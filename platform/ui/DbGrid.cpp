#include "platform/ui/DbGrid.h"

#include "platform/ui/CursorLink.h"
#include "platform/ui/CursorTableModel.h"

#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/FailureReporter.h"
#include "platform/ui/GridKeys.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <optional>

namespace lovir {

namespace {

// The roles a data-set model answers for a lookup column (see DataSetModel).
constexpr int LookupTextsRole = Qt::UserRole + 40;
constexpr int LookupKeysRole = Qt::UserRole + 41;
// The header roles of the filter row (see DataSetModel).
constexpr int FilterTextRole = Qt::UserRole + 42;
constexpr int FilterValuesRole = Qt::UserRole + 43;

// The decimals of a number as typed back into a cell: the regional separator, no grouping.
QString EditText(const QVariant& v)
{
    if (v.typeId() == qMetaTypeId<Currency>()) {
        QString t = v.value<Currency>().toPlainString(4);
        // trailing zeros of the fraction say nothing the operator typed
        if (t.contains(QLatin1Char('.'))) {
            while (t.endsWith(QLatin1Char('0'))) t.chop(1);
            if (t.endsWith(QLatin1Char('.'))) t.chop(1);
        }
        return t.replace(QLatin1Char('.'), FormatSettings::current().decimalSeparator);
    }
    if (v.typeId() == QMetaType::Double) {
        QString t = QString::number(v.toDouble(), 'g', 15);
        return t.replace(QLatin1Char('.'), FormatSettings::current().decimalSeparator);
    }
    return v.toString();
}

bool IsNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Double:
        return true;
    default:
        return v.typeId() == qMetaTypeId<Currency>();
    }
}

// A column's value as money for the footer's sums; false when it is no number.
bool SumValue(const QVariant& v, Currency& out)
{
    if (!v.isValid() || v.isNull()) return false;
    if (v.typeId() == qMetaTypeId<Currency>()) {
        out = v.value<Currency>();
        return true;
    }
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Short) {
        out = Currency::fromInt(v.toLongLong());
        return true;
    }
    if (v.typeId() == QMetaType::Double) {
        out = Currency::fromDouble(v.toDouble());
        return true;
    }
    bool ok = false;
    out = Currency::fromString(v.toString(), &ok);
    return ok;
}

} // namespace

// ---- delegate ----

class DbGridDelegate : public QStyledItemDelegate {
public:
    explicit DbGridDelegate(DbGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant lookupTexts = index.data(LookupTextsRole);
        if (lookupTexts.isValid()) {
            if (m_grid->beforeDropDown) m_grid->beforeDropDown(index.column());
            auto* box = new QComboBox(parent);
            box->setProperty("lovirLookup", true);
            box->addItems(index.data(LookupTextsRole).toStringList());
            box->setFrame(false);
            box->installEventFilter(const_cast<DbGridDelegate*>(this));
            m_grid->m_editor = box;
            return box;
        }
        // the handler may give the column its list for this row only now
        if (m_grid->beforeDropDown) m_grid->beforeDropDown(index.column());
        if (m_grid->m_pickLists.contains(index.column())) {
            auto* box = new QComboBox(parent);
            box->addItems(m_grid->m_pickLists.value(index.column()));
            box->setFrame(false);
            box->installEventFilter(const_cast<DbGridDelegate*>(this));
            m_grid->m_editor = box;
            return box;
        }
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        m_grid->m_editor = edit;
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QVariant v = index.data(Qt::EditRole);
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            if (box->property("lovirLookup").toBool()) {
                const QVariantList keys = index.data(LookupKeysRole).toList();
                int at = -1;
                for (int i = 0; i < keys.size(); ++i)
                    if (keys[i] == v || (keys[i].isValid() && v.isValid() && keys[i].toString() == v.toString())) at = i;
                box->setCurrentIndex(at);
                return;
            }
            box->setCurrentIndex(box->findText(index.data(Qt::DisplayRole).toString()));
            return;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            edit->setText(EditText(v));
            edit->selectAll();
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        QString text;
        if (auto* box = qobject_cast<QComboBox*>(editor); box && box->property("lovirLookup").toBool()) {
            // a lookup stores the key of the chosen text
            const QVariantList keys = index.data(LookupKeysRole).toList();
            const int at = box->currentIndex();
            if (at < 0 || at >= keys.size()) return;
            m_grid->storeEdit(index, box->currentText(), keys.at(at));
            return;
        }
        if (auto* box = qobject_cast<QComboBox*>(editor))
            text = box->currentText();
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
            text = edit->text();
        QVariant value = text;
        if (IsNumber(index.data(Qt::EditRole)) || text.isEmpty()) {
            bool ok = false;
            const Currency c = Currency::fromString(text.trimmed(), &ok);
            if (ok) value = QVariant::fromValue(c);
            else if (text.trimmed().isEmpty()) value = QVariant();
        }
        m_grid->storeEdit(index, text, value);
    }

protected:
    // Down on a list being edited opens the list instead of moving to the next item.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (auto* box = qobject_cast<QComboBox*>(watched); box && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Down && !(key->modifiers() & Qt::AltModifier)) {
                if (m_grid->beforeDropDown && !box->property("lovirLookup").toBool())
                    m_grid->beforeDropDown(m_grid->currentIndex().column());
                box->showPopup();
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    DbGrid* m_grid;
};

// ---- footer ----

class DbGridFooter : public QWidget {
public:
    explicit DbGridFooter(DbGrid* grid) : QWidget(grid), m_grid(grid)
    {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QHeaderView* h = m_grid->horizontalHeader();
        const int left = m_grid->verticalHeader()->isVisible() ? m_grid->verticalHeader()->width() : 0;
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        p.setPen(palette().color(QPalette::ButtonText));
        for (int visual = 0; visual < h->count(); ++visual) {
            const int logical = h->logicalIndex(visual);
            if (h->isSectionHidden(logical)) continue;
            const int x = left + (logical < m_grid->frozenColumns() ? h->sectionPosition(logical)
                                                                     : h->sectionViewportPosition(logical));
            const QRect r(x + 3, 1, h->sectionSize(logical) - 6, height() - 2);
            const QString text = m_grid->footerText(logical);
            if (text.isEmpty()) continue;
            const bool sum = m_grid->m_footerSums.contains(logical);
            p.drawText(r, Qt::AlignVCenter | (sum ? Qt::AlignRight : Qt::AlignLeft), text);
        }
    }

private:
    DbGrid* m_grid;
};


// ---- filter row ----

// A column's filter line: an editable list whose items are read from the model each time it
// drops down, so it offers the values as they are now.
class DbGridFilterBox : public QComboBox {
public:
    DbGridFilterBox(DbGrid* grid, int column, QWidget* parent) : QComboBox(parent), m_grid(grid), m_column(column)
    {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        setObjectName(QStringLiteral("filter%1").arg(column));
        setCompleter(nullptr);
        lineEdit()->installEventFilter(this);
        installEventFilter(this);
    }
    int column() const { return m_column; }

    void showPopup() override
    {
        const QString text = currentText();
        QSignalBlocker block(this);
        clear();
        if (QAbstractItemModel* m = m_grid->model())
            addItems(m->headerData(m_column, Qt::Horizontal, FilterValuesRole).toStringList());
        setCurrentIndex(findText(text));
        setEditText(text);
        QComboBox::showPopup();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return QComboBox::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_grid->setFilterText(m_column, currentText());
            m_grid->setFocus();
            return true;
        case Qt::Key_Escape:
            // clears the column's filter; the window does not close
            setEditText(QString());
            m_grid->setFilterText(m_column, QString());
            m_grid->setFocus();
            return true;
        case Qt::Key_Down:
            if (!(key->modifiers() & Qt::ControlModifier)) {
                showPopup();
                return true;
            }
            break;
        default:
            break;
        }
        return QComboBox::eventFilter(watched, event);
    }

private:
    DbGrid* m_grid;
    int m_column;
};

// ---- header ----

TwoLevelHeader::TwoLevelHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

bool TwoLevelHeader::hasTwoLevels() const
{
    if (!model()) return false;
    for (int i = 0; i < count(); ++i)
        if (!DbGrid::splitTitle(model()->headerData(i, Qt::Horizontal).toString()).first.isEmpty()) return true;
    return false;
}

QSize TwoLevelHeader::sizeHint() const
{
    // Qt measures every title again each time the grid gains a row; the titles, the sort mark
    // and the font are what the size depends on, so it is measured again only when they change.
    // They are compared in place: the grid asks for this size at every row it gains.
    const int sort = isSortIndicatorShown() ? sortIndicatorSection() : -1;
    const int n = model() ? count() : 0;
    const auto shownTitle = [this](int i) {
        return isSectionHidden(i) ? QString() : model()->headerData(i, Qt::Horizontal).toString();
    };
    bool same = m_measured && sort == m_sort && n == m_titles.size() && font() == m_font;
    for (int i = 0; same && i < n; ++i) same = shownTitle(i) == m_titles.at(i);
    if (!same) {
        m_titles.resize(n);
        m_two = false;
        for (int i = 0; i < n; ++i) {
            m_titles[i] = shownTitle(i);
            m_two = m_two || !DbGrid::splitTitle(m_titles.at(i)).first.isEmpty();
        }
        m_sort = sort;
        m_font = font();
        m_hint = QHeaderView::sizeHint();
        m_measured = true;
    }
    QSize s = m_hint;
    if (m_two) s.setHeight(s.height() * 2);
    s.setHeight(s.height() + m_band);
    return s;
}

QSize RowNumberHeader::sizeHint() const
{
    const int n = count();
    if (n == 0) return QHeaderView::sizeHint();
    const int digits = int(QString::number(n).size());
    if (digits != m_digits) {
        m_hint = sectionSizeFromContents(0).expandedTo(sectionSizeFromContents(n - 1));
        m_digits = digits;
    }
    return m_hint;
}

void TwoLevelHeader::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) m_measured = false;
    QHeaderView::changeEvent(e);
}

void RowNumberHeader::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) m_digits = 0;
    QHeaderView::changeEvent(e);
}

void TwoLevelHeader::setBottomBand(int height)
{
    if (m_band == height) return;
    m_band = height;
    updateGeometry();
    viewport()->update();
}

QStyleOptionHeader::SortIndicator TwoLevelHeader::sortMark(int logical) const
{
    if (!isSortIndicatorShown() || sortIndicatorSection() != logical) return QStyleOptionHeader::None;
    return sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
}

void TwoLevelHeader::paintSection(QPainter* painter, const QRect& full, int logical) const
{
    // the filter row lies under the titles
    const QRect rect = full.adjusted(0, 0, 0, -m_band);
    if (m_band > 0) painter->fillRect(full.left(), rect.bottom() + 1, full.width(), m_band, palette().button());
    if (!model() || !hasTwoLevels()) {
        QHeaderView::paintSection(painter, rect, logical);
        return;
    }
    const auto [upper, lower] = DbGrid::splitTitle(model()->headerData(logical, Qt::Horizontal).toString());
    const int half = rect.height() / 2;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.textAlignment = Qt::AlignCenter;
    opt.iconAlignment = Qt::AlignVCenter;
    opt.position = QStyleOptionHeader::Middle;
    opt.orientation = Qt::Horizontal;
    if (upper.isEmpty()) {
        opt.rect = rect;
        opt.section = logical;
        opt.text = lower;
        opt.sortIndicator = sortMark(logical);
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        return;
    }
    // The upper cell spans the neighbours in view order that share the upper title.
    const int visual = visualIndex(logical);
    int first = visual, last = visual;
    auto upperOf = [this](int v) {
        const int l = logicalIndex(v);
        if (l < 0 || isSectionHidden(l)) return QString();
        return DbGrid::splitTitle(model()->headerData(l, Qt::Horizontal).toString()).first;
    };
    while (first > 0 && upperOf(first - 1) == upper) --first;
    while (last + 1 < count() && upperOf(last + 1) == upper) ++last;
    int spanLeft = rect.left(), spanRight = rect.right();
    for (int v = first; v < visual; ++v) spanLeft -= sectionSize(logicalIndex(v));
    for (int v = visual + 1; v <= last; ++v) spanRight += sectionSize(logicalIndex(v));
    opt.rect = QRect(QPoint(spanLeft, rect.top()), QPoint(spanRight, rect.top() + half - 1));
    opt.section = logical;
    opt.text = upper;
    opt.sortIndicator = QStyleOptionHeader::None;
    painter->save();
    painter->setClipRect(QRect(rect.left(), rect.top(), rect.width(), half));
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
    opt.rect = QRect(rect.left(), rect.top() + half, rect.width(), rect.height() - half);
    opt.text = lower;
    opt.sortIndicator = sortMark(logical);
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
}

// ---- grid ----

DbGrid::DbGrid(QWidget* parent)
    : QTableView(parent),
      m_cursor(new CursorLink(this, [this] { return currentIndex().isValid() ? currentIndex().row() : -1; },
                              [this](int row) { highlightRow(row); }))
{
    setHorizontalHeader(new TwoLevelHeader(this));
    setVerticalHeader(new RowNumberHeader(this));
    setItemDelegate(new DbGridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DbGrid::titleClicked);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        updateFrozenGeometry();
        if (m_footer) m_footer->update();
        layoutFilterRow();
    });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
        if (m_footer) m_footer->update();
        layoutFilterRow();
    });
}

DbGrid::~DbGrid()
{
    // a model that outlives the grid tells nothing more to a grid half gone
    m_cursor->modelComing(nullptr);
    // the frozen view reads the grid's scroll bar and header while it lays out, which hiding it
    // in the base destructor would make it do with the grid half gone
    delete m_frozenView;
    m_frozenView = nullptr;
}

QPair<QString, QString> DbGrid::splitTitle(const QString& title)
{
    const int bar = title.indexOf(QLatin1Char('|'));
    if (bar < 0) return {QString(), title};
    return {title.left(bar), title.mid(bar + 1)};
}

void DbGrid::keepHeadersOffSelection(QTableView* view)
{
    // A header that marks no selected row or column has no use for the view's selection: with
    // it, every move of the cursor had each header work out the region of a highlight it never
    // paints, over rows whose places it counts again after each new row.
    for (QHeaderView* h : {view->horizontalHeader(), view->verticalHeader()}) {
        if (!h || h->highlightSections() || !h->model()) continue;
        QItemSelectionModel* before = h->selectionModel();
        const char* own = "lovirOwnSelection";
        if (before && before->property(own).toBool() && before->model() == h->model()) continue;
        auto* mine = new QItemSelectionModel(h->model(), h);
        mine->setProperty(own, true);
        h->setSelectionModel(mine);
        if (before && before->property(own).toBool()) delete before;
    }
}

void DbGrid::setSelectionModel(QItemSelectionModel* selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    keepHeadersOffSelection(this);
}

void DbGrid::setModel(QAbstractItemModel* model)
{
    for (const auto& c : std::as_const(m_cursorConns)) disconnect(c);
    m_cursorConns.clear();
    m_cursor->modelComing(model);
    QTableView::setModel(model);
    if (m_frozenView) {
        m_frozenView->setModel(model);
        m_frozenView->setSelectionModel(selectionModel());
    }
    connectModel();
    // after the view's own handler, so that an open cell editor is stored into the row it was
    // opened on before the model's cursor leaves that row
    if (model)
        m_cursorConns << connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                                 [this](const QModelIndex& now, const QModelIndex& before) {
                                     if (now.isValid() && (!before.isValid() || now.row() != before.row()))
                                         m_cursor->viewMoved(now.row());
                                 });
    m_cursor->modelTaken();
    setFrozenColumns(m_frozen);
    refreshFooter();
    fitTitles();
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
        it.value()->setEditText(model ? model->headerData(it.key(), Qt::Horizontal, FilterTextRole).toString() : QString());
}

void DbGrid::fitTitles()
{
    QHeaderView* h = horizontalHeader();
    if (!model() || !h) return;
    const QFontMetrics fm(h->font());
    const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) + 4;
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (h->isSectionHidden(c) || h->sectionSize(c) != h->defaultSectionSize()) continue;
        const QString lower = splitTitle(model()->headerData(c, Qt::Horizontal).toString()).second;
        int need = 0;
        for (const QString& line : lower.split(QLatin1Char('\n'))) need = std::max(need, fm.horizontalAdvance(line));
        if (need + margin > h->sectionSize(c)) h->resizeSection(c, need + margin);
    }
}

void DbGrid::connectModel()
{
    for (const auto& c : std::as_const(m_modelConns)) disconnect(c);
    m_modelConns.clear();
    if (!model()) return;
    // the sums follow each change by the rows it touched, so a long list costs no more per change;
    // rows changed before rows come or go are summed while they still have their places
    auto again = [this] { refreshFooter(); };
    m_modelConns << connect(model(), &QAbstractItemModel::headerDataChanged, this, [this] { fitTitles(); })
                 << connect(model(), &QAbstractItemModel::columnsInserted, this, [this] { fitTitles(); })
                 << connect(model(), &QAbstractItemModel::modelReset, this, [this] { fitTitles(); });
    m_modelConns << connect(model(), &QAbstractItemModel::dataChanged, this,
                            [this](const QModelIndex& tl, const QModelIndex& br) { footerRowsChanged(tl.row(), br.row()); })
                 << connect(model(), &QAbstractItemModel::rowsAboutToBeInserted, this,
                            [this](const QModelIndex& p) { if (!p.isValid()) takeChangedRows(); })
                 << connect(model(), &QAbstractItemModel::rowsInserted, this,
                            [this](const QModelIndex& p, int first, int last) { if (!p.isValid()) footerRowsInserted(first, last); })
                 << connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
                            [this](const QModelIndex& p, int first, int last) { if (!p.isValid()) footerRowsRemoved(first, last); })
                 << connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { if (m_footerStale) refreshFooter(); })
                 << connect(model(), &QAbstractItemModel::modelReset, this, again)
                 << connect(model(), &QAbstractItemModel::layoutChanged, this, again)
                 << connect(model(), &QAbstractItemModel::rowsMoved, this, again)
                 << connect(model(), &QAbstractItemModel::headerDataChanged, this, [this] {
                        horizontalHeader()->updateGeometry();
                        updateGeometries();
                        for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
                            if (!it.value()->hasFocus())
                                it.value()->setEditText(model()->headerData(it.key(), Qt::Horizontal, FilterTextRole).toString());
                    });
}

void DbGrid::highlightRow(int row)
{
    const QModelIndex cur = currentIndex();
    int column = cur.isValid() ? cur.column() : -1;
    for (int v = 0; column < 0 && v < horizontalHeader()->count(); ++v)
        if (!isColumnHidden(horizontalHeader()->logicalIndex(v))) column = horizontalHeader()->logicalIndex(v);
    if (column < 0 || !model()) return;
    setCurrentIndex(model()->index(row, column));
}

void DbGrid::setUpdateHandler(int column, UpdateHandler handler)
{
    if (handler) m_handlers.insert(column, std::move(handler));
    else m_handlers.remove(column);
}

void DbGrid::setPickList(int column, const QStringList& items)
{
    if (items.isEmpty()) m_pickLists.remove(column);
    else m_pickLists.insert(column, items);
}

void DbGrid::storeEdit(const QModelIndex& index, const QString& text, const QVariant& value)
{
    // A handler acts on the model's current row: the value goes into its own row even when the
    // program moved the cursor while the cell was being edited, and the cursor goes back after.
    int back = -1;
    CursorTableModel* cursor = m_cursor->cursorModel();
    const int row = m_cursor->modelRow(index.row());
    if (cursor && cursor->cursorRow() != row) {
        back = cursor->cursorRow();
        m_cursor->hold();   // the highlight stays put while the value is stored
        cursor->setCurrentRow(row);
        m_cursor->release();
        cursor = m_cursor->cursorModel();
        if (!cursor || cursor->cursorRow() != row) return;
    }
    bool handled = false;
    if (auto h = m_handlers.value(index.column())) {
        try {
            h(text, value, handled);
        } catch (...) {
            // the grid cannot throw into Qt's event handling: the failure is reported and the
            // typed value is not stored
            ReportFailure("TDbGrid.UpdateData", "5C2E7A94");
            handled = true;
        }
    }
    if (!handled && model()) model()->setData(index, value, Qt::EditRole);
    if (back >= 0 && (cursor = m_cursor->cursorModel())) {
        m_cursor->hold();
        cursor->setCurrentRow(back);
        m_cursor->release();
        m_cursor->followLater();
    }
}

bool DbGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool opens = index.isValid() && model() && state() != QAbstractItemView::EditingState &&
                       (model()->flags(index) & Qt::ItemIsEditable) &&
                       (trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger));
    if (opens && trigger == QAbstractItemView::AnyKeyPressed && m_searchOverEditing && index.column() == m_searchColumn)
        return false;
    if (opens && beforeCellEdit) {
        bool allowed = false;
        try {
            allowed = beforeCellEdit(index);
        } catch (...) {
            ReportFailure("TDbGrid.BeforeEdit", "5C2E7A95");
        }
        if (!allowed) return false;
    }
    return QTableView::edit(index, trigger, event);
}

void DbGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const QModelIndex index = currentIndex();
    QTableView::closeEditor(editor, hint);
    if (hint == QAbstractItemDelegate::RevertModelCache && cellEditReverted) {
        try {
            cellEditReverted(index);
        } catch (...) {
            ReportFailure("TDbGrid.EditReverted", "5C2E7A96");
        }
    }
}

bool DbGrid::commitOpenEditor()
{
    QWidget* editor = m_editor.data();
    if (!editor || state() != QAbstractItemView::EditingState) return false;
    commitData(editor);
    // storing the value may have re-read the rows, which closes the editor by itself
    if (m_editor && state() == QAbstractItemView::EditingState) QTableView::closeEditor(m_editor, QAbstractItemDelegate::NoHint);
    return true;
}

// ---- frozen columns ----

namespace {

// The view of the frozen columns, beside the grid and scrolled with it. A new row changes
// nothing of its shape but the span of the rows, which the grid has just measured for the same
// height: the table's full layout, the larger half of what each new line of a document cost,
// runs only when the view's shape changes, and the rows' span is the grid's.
class FrozenColumnsView : public QTableView
{
public:
    explicit FrozenColumnsView(QTableView* grid) : QTableView(grid), m_grid(grid)
    {
        verticalHeader()->hide();   // the grid beside it numbers the rows
        verticalHeader()->setHighlightSections(false);
        // It scrolls with the grid, never by itself: its own scroll to a new current row, with
        // rows it had not yet laid out, took the grid back to the top.
        setAutoScroll(false);
    }

    // The rows' span and place taken from the grid beside it.
    void followRows()
    {
        QScrollBar* own = verticalScrollBar();
        const QScrollBar* rows = m_grid->verticalScrollBar();
        if (own->minimum() != rows->minimum() || own->maximum() != rows->maximum())
            own->setRange(rows->minimum(), rows->maximum());
        if (own->pageStep() != rows->pageStep()) own->setPageStep(rows->pageStep());
        alignRows();
    }

    void setSelectionModel(QItemSelectionModel* selectionModel) override
    {
        QTableView::setSelectionModel(selectionModel);
        DbGrid::keepHeadersOffSelection(this);
    }

protected:
    // The grid beside it scrolls to the current row and works out what its selection covers; here
    // the narrow strip of the frozen columns is painted again whole, once per turn of the events,
    // which spares asking the rows' header for places it would count again after each new row.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        if (state() == EditingState) {   // its own cell editor is stored and closed as usual
            QTableView::currentChanged(current, previous);
            return;
        }
        viewport()->update();
    }
    void selectionChanged(const QItemSelection&, const QItemSelection&) override { viewport()->update(); }

    void updateGeometries() override
    {
        if (m_shape && shape() == *m_shape) {
            followRows();
            QAbstractItemView::updateGeometries();
            return;
        }
        QTableView::updateGeometries();
        m_shape = shape();
    }

    // The grid scrolls to a new last row before this view has heard of the row: scrolled to the
    // end with one row less, its rows stood a row below the grid's.
    void rowsInserted(const QModelIndex& parent, int start, int end) override
    {
        QTableView::rowsInserted(parent, start, end);
        alignRows();
    }

private:
    void alignRows()
    {
        const int offset = m_grid->verticalHeader()->offset();
        if (verticalHeader()->offset() == offset) return;
        verticalHeader()->setOffset(offset);
        viewport()->update();
    }

    struct Shape
    {
        QSize size;
        int headerHeight = 0, headerLength = 0, columns = 0;
        ScrollMode mode = ScrollPerItem;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const Shape& o) const
        {
            return size == o.size && headerHeight == o.headerHeight && headerLength == o.headerLength &&
                   columns == o.columns && mode == o.mode && direction == o.direction;
        }
    };
    Shape shape() const
    {
        return {size(), horizontalHeader()->height(), horizontalHeader()->length(), model() ? model()->columnCount() : 0,
                verticalScrollMode(), layoutDirection()};
    }

    const QTableView* m_grid;       // the grid it stands in, and scrolls with
    std::optional<Shape> m_shape;   // as at the last full layout
};

} // namespace

void DbGrid::setFrozenColumns(int count)
{
    m_frozen = qMax(0, count);
    if (m_frozen == 0) {
        delete m_frozenView;
        m_frozenView = nullptr;
        return;
    }
    if (!m_frozenView) {
        m_frozenView = new FrozenColumnsView(this);
        m_frozenView->setObjectName(QStringLiteral("frozenColumns"));
        m_frozenView->setFocusPolicy(Qt::NoFocus);
        m_frozenView->setHorizontalHeader(new TwoLevelHeader(m_frozenView));
        static_cast<TwoLevelHeader*>(m_frozenView->horizontalHeader())->setBottomBand(filterBand());
        m_frozenView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_frozenView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozenView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozenView->setVerticalScrollMode(verticalScrollMode());
        m_frozenView->setItemDelegate(itemDelegate());
        m_frozenView->setEditTriggers(editTriggers());
        m_frozenView->setSelectionBehavior(selectionBehavior());
        m_frozenView->setSelectionMode(selectionMode());
        m_frozenView->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
        connect(m_frozenView->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozenView->verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(verticalHeader(), &QHeaderView::sectionResized, this,
                [this](int row, int, int size) {
                    if (m_frozenView) m_frozenView->setRowHeight(row, size);
                });
    }
    if (model() && m_frozenView->model() != model()) {
        m_frozenView->setModel(model());
        m_frozenView->setSelectionModel(selectionModel());
    }
    if (model())
        for (int c = 0; c < model()->columnCount(); ++c) m_frozenView->setColumnHidden(c, c >= m_frozen);
    m_frozenView->show();
    updateFrozenGeometry();
}

void DbGrid::updateFrozenGeometry()
{
    if (!m_frozenView || !model()) return;
    // Every row's layout comes here: only what differs is set, as a header's default size
    // setter walks all its sections even when the size stays.
    int width = 0;
    for (int c = 0; c < m_frozen && c < model()->columnCount(); ++c) {
        const int w = columnWidth(c);
        if (m_frozenView->columnWidth(c) != w) m_frozenView->setColumnWidth(c, w);
        width += w;
    }
    if (m_frozenView->horizontalHeader()->height() != horizontalHeader()->height())
        m_frozenView->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    const int rowHeight = verticalHeader()->defaultSectionSize();
    if (m_frozenView->verticalHeader()->defaultSectionSize() != rowHeight)
        m_frozenView->verticalHeader()->setDefaultSectionSize(rowHeight);
    const int left = verticalHeader()->isVisible() ? verticalHeader()->width() : 0;
    m_frozenView->setGeometry(frameWidth() + left, frameWidth(), width + 1,
                              viewport()->height() + horizontalHeader()->height());
    static_cast<FrozenColumnsView*>(m_frozenView)->followRows();
}

void DbGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    if (m_inTableLayout) return;   // the layout places them when it ends
    updateFrozenGeometry();
    layoutFooter();
}

void DbGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (m_footer && dx != 0) m_footer->update();
    if (dx != 0) layoutFilterRow();
}

QModelIndex DbGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // Keep a cell moved to by the keyboard from hiding under the frozen columns.
    if (m_frozenView && cursorAction == MoveLeft && current.column() >= m_frozen &&
        visualRect(current).topLeft().x() < m_frozenView->width()) {
        const int shift = visualRect(current).topLeft().x() - m_frozenView->width() + 1;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + shift);
    }
    return current;
}

// Tab walks the cells of a grid one types into, as in any grid editor; but a grid that kept
// Tab to itself would leave the window's buttons out of the keys' reach. So Tab leaves a grid
// with nothing to type into at once, and any grid past its last cell (Shift+Tab before its
// first); Ctrl+Tab leaves from any cell (keyPressEvent). An open cell editor keeps its Tab for
// the next cell.
bool DbGrid::tabLeaves(bool next) const
{
    QAbstractItemModel* m = model();
    const QModelIndex current = currentIndex();
    if (!m || !current.isValid() || editTriggers() == QAbstractItemView::NoEditTriggers) return true;
    bool typable = false;
    for (int c = 0; c < m->columnCount() && !typable; ++c)
        typable = !isColumnHidden(c) && (m->flags(m->index(current.row(), c)) & Qt::ItemIsEditable);
    if (!typable) return true;
    const QHeaderView* h = horizontalHeader();
    int first = -1, last = -1;
    for (int v = 0; v < h->count(); ++v) {
        if (isColumnHidden(h->logicalIndex(v))) continue;
        if (first < 0) first = v;
        last = v;
    }
    const int at = h->visualIndex(current.column());
    if (next) return at >= last && current.row() >= m->rowCount() - 1 && !m->canFetchMore(QModelIndex());
    return at <= first && current.row() <= 0;
}

bool DbGrid::focusNextPrevChild(bool next)
{
    if (tabKeyNavigation() && state() != QAbstractItemView::EditingState && tabLeaves(next))
        return QAbstractScrollArea::focusNextPrevChild(next);
    return QTableView::focusNextPrevChild(next);
}

DbGrid::LayoutShape DbGrid::layoutShape() const
{
    const QHeaderView* rows = verticalHeader();
    const QHeaderView* titles = horizontalHeader();
    return {size(),
            viewport()->size(),
            viewportMargins(),
            rows->isHidden() ? -1 : rows->sizeHint().width(),
            titles->isHidden() ? -1 : titles->sizeHint().height(),
            titles->length(),
            titles->count(),
            titles->hiddenSectionCount(),
            verticalScrollMode(),
            horizontalScrollMode(),
            layoutDirection(),
            footerVisible()};
}

bool DbGrid::followRowCount()
{
    // What the table's layout does for the rows when nothing else changed: the scroll bar's range
    // for the rows that fit, and the rows' header placed by it.
    const QHeaderView* rows = verticalHeader();
    const int height = viewport()->height();
    int fit = 0;
    for (int v = rows->count() - 1, taken = 0; v >= 0; --v) {
        const int logical = rows->logicalIndex(v);
        if (rows->isSectionHidden(logical)) continue;
        taken += rows->sectionSize(logical);
        if (taken > height) break;
        ++fit;
    }
    fit = qMax(fit, 1);
    const int shown = rows->count() - rows->hiddenSectionCount();
    QScrollBar* bar = verticalScrollBar();
    const QSize before = viewport()->size();
    bar->setRange(0, shown - fit);
    // the bar shown or hidden has changed the viewport: the full layout has run meanwhile
    if (viewport()->size() != before) return false;
    bar->setPageStep(fit);
    if (fit >= shown) verticalHeader()->setOffset(0);
    bar->setSingleStep(1);
    if (bar->maximum() > 0 && bar->value() == bar->maximum()) verticalHeader()->setOffsetToLastSection();
    else verticalHeader()->setOffsetToSectionPosition(bar->value());
    return true;
}

void DbGrid::updateGeometries()
{
    if (m_inTableLayout) {
        // The table's own layout has just taken the footer's room back and resized the viewport:
        // the room is given again at once, and the rest is placed once, when the layout ends.
        keepFooterRoom();
        return;
    }
    // A new row changes only the rows' scroll range: the table's full layout, which takes the
    // footer's room and gives it back, resizing the viewport twice, runs when the shape changes.
    if (verticalScrollMode() == ScrollPerItem && m_layoutShape && *m_layoutShape == layoutShape()) {
        if (!followRowCount()) return;
        QAbstractItemView::updateGeometries();
        updateFrozenGeometry();
        return;
    }
    {
        const QScopedValueRollback<bool> inTableLayout(m_inTableLayout, true);
        QTableView::updateGeometries();
    }
    keepFooterRoom();
    m_layoutShape = layoutShape();
    layoutFooter();
    updateFrozenGeometry();
    layoutFilterRow();
}

void DbGrid::keepFooterRoom()
{
    if (!m_footer || m_footer->isHidden()) return;
    // the table's own layout leaves no room at the bottom; the footer takes a row of it
    const QMargins m = viewportMargins();
    const int h = fontMetrics().height() + 6;
    if (m.bottom() != h) setViewportMargins(m.left(), m.top(), m.right(), h);
}

// ---- footer ----

void DbGrid::setFooterVisible(bool visible)
{
    if (visible && !m_footer) {
        m_footer = new DbGridFooter(this);
        m_footer->setObjectName(QStringLiteral("footer"));
    }
    if (m_footer) {
        m_footer->setVisible(visible);
        if (!visible) {
            const QMargins m = viewportMargins();
            setViewportMargins(m.left(), m.top(), m.right(), 0);
        }
    }
    updateGeometries();
    refreshFooter();
}

bool DbGrid::footerVisible() const
{
    return m_footer && !m_footer->isHidden();
}

void DbGrid::layoutFooter()
{
    if (!m_footer || m_footer->isHidden()) return;
    const int h = fontMetrics().height() + 6;
    const QRect vp = viewport()->geometry();
    m_footer->setGeometry(frameWidth(), vp.bottom() + 1, width() - 2 * frameWidth(), h);
    m_footer->raise();
}

void DbGrid::setFooterText(int column, const QString& text)
{
    m_footerSums.remove(column);
    m_footerTexts.insert(column, text);
    if (m_footer) m_footer->update();
}

void DbGrid::setFooterSum(int column, int decimals)
{
    m_footerTexts.remove(column);
    m_footerSums.insert(column, decimals);
    refreshFooter();
}

Currency DbGrid::footerSum(int column) const
{
    takeChangedRows();
    return m_sums.value(column);
}

QString DbGrid::footerText(int column) const
{
    if (m_footerSums.contains(column)) {
        const int decimals = m_footerSums.value(column);
        const Currency sum = footerSum(column);
        return decimals < 0 ? FormatSettings::current().formatCurrency(sum)
                            : FormatSettings::current().formatFloat(sum, decimals);
    }
    return m_footerTexts.value(column);
}

Currency DbGrid::footerCell(int row, int column) const
{
    Currency v;
    if (!SumValue(model()->index(row, column).data(Qt::EditRole), v)) v = Currency();
    return v;
}

void DbGrid::refreshFooter()
{
    m_footerStale = false;
    sumAll();
    if (m_footer) m_footer->update();
}

void DbGrid::sumAll() const
{
    m_sums.clear();
    m_rowValues.clear();
    m_changedFirst = m_changedLast = -1;
    if (!model() || m_footerSums.isEmpty()) return;
    const int rows = model()->rowCount();
    for (auto it = m_footerSums.cbegin(); it != m_footerSums.cend(); ++it) {
        Currency sum;
        QVector<Currency>& cache = m_rowValues[it.key()];
        cache.resize(rows);
        for (int r = 0; r < rows; ++r) {
            cache[r] = footerCell(r, it.key());
            sum += cache[r];
        }
        m_sums.insert(it.key(), sum);
    }
}

void DbGrid::footerRowsChanged(int first, int last)
{
    if (!model() || m_footerSums.isEmpty()) return;
    // A line's fields are set one by one, each a change of its row: its values are summed
    // once, when the sums are next read or shown.
    m_changedFirst = m_changedFirst < 0 ? first : std::min(m_changedFirst, first);
    m_changedLast = std::max(m_changedLast, last);
    if (m_footer) m_footer->update();
}

void DbGrid::takeChangedRows() const
{
    if (m_changedFirst < 0) return;
    const int first = m_changedFirst, last = m_changedLast;
    m_changedFirst = m_changedLast = -1;
    if (!model() || m_footerSums.isEmpty()) return;
    for (auto it = m_footerSums.cbegin(); it != m_footerSums.cend(); ++it) {
        QVector<Currency>& cache = m_rowValues[it.key()];
        if (cache.size() != model()->rowCount()) {
            sumAll();
            return;
        }
        Currency& sum = m_sums[it.key()];
        for (int r = std::max(first, 0); r <= last && r < cache.size(); ++r) {
            const Currency v = footerCell(r, it.key());
            sum = sum - cache[r] + v;
            cache[r] = v;
        }
    }
}

void DbGrid::footerRowsInserted(int first, int last)
{
    if (!model() || m_footerSums.isEmpty()) return;
    for (auto it = m_footerSums.cbegin(); it != m_footerSums.cend(); ++it) {
        QVector<Currency>& cache = m_rowValues[it.key()];
        if (cache.size() + (last - first + 1) != model()->rowCount() || first > cache.size()) {
            refreshFooter();
            return;
        }
        Currency& sum = m_sums[it.key()];
        for (int r = first; r <= last; ++r) {
            const Currency v = footerCell(r, it.key());
            cache.insert(r, v);
            sum += v;
        }
    }
    if (m_footer) m_footer->update();
}

void DbGrid::footerRowsRemoved(int first, int last)
{
    if (!model() || m_footerSums.isEmpty()) return;
    takeChangedRows();
    for (auto it = m_footerSums.cbegin(); it != m_footerSums.cend(); ++it) {
        QVector<Currency>& cache = m_rowValues[it.key()];
        if (last >= cache.size()) {
            m_footerStale = true;   // summed again once the rows are gone
            return;
        }
        Currency& sum = m_sums[it.key()];
        for (int r = first; r <= last; ++r) sum -= cache[r];
        cache.remove(first, last - first + 1);
    }
    if (m_footer) m_footer->update();
}

// ---- sorting ----

void DbGrid::setTitleSort(bool on)
{
    m_titleSort = on;
    horizontalHeader()->setSortIndicatorShown(on);
    if (!on) m_sortColumn = -1;
}

void DbGrid::titleClicked(int section)
{
    if (!m_titleSort || !model()) return;
    m_sortOrder = section == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                : Qt::AscendingOrder;
    m_sortColumn = section;
    horizontalHeader()->setSortIndicator(section, m_sortOrder);
    if (m_frozenView) m_frozenView->horizontalHeader()->setSortIndicator(section, m_sortOrder);
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    model()->sort(section, m_sortOrder);
    // the model keeps its current row; the view follows it
    if (model()->rowCount() > 0 && !currentIndex().isValid()) setCurrentIndex(model()->index(0, column));
}

// ---- search ----

int DbGrid::findText(const QString& text, int column, Qt::CaseSensitivity cs, int fromRow, bool wholeCell)
{
    if (!model() || text.isEmpty()) return -1;
    for (int r = qMax(0, fromRow);; ++r) {
        if (r >= model()->rowCount()) {
            if (!model()->canFetchMore(QModelIndex())) return -1;
            model()->fetchMore(QModelIndex());
            if (r >= model()->rowCount()) return -1;
        }
        for (int c = 0; c < model()->columnCount(); ++c) {
            if (column >= 0 && c != column) continue;
            if (isColumnHidden(c)) continue;
            const QString cell = model()->index(r, c).data(Qt::DisplayRole).toString();
            const bool hit = wholeCell ? cell.compare(text, cs) == 0 : cell.contains(text, cs);
            if (hit) {
                setCurrentIndex(model()->index(r, c));
                scrollTo(currentIndex());
                return r;
            }
        }
    }
}

void DbGrid::showFindDialog()
{
    if (!model()) return;
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("DbGridFindDialog"));
    dlg.setWindowTitle(QStringLiteral("Поиск"));
    auto* form = new QFormLayout;
    auto* text = new QLineEdit(m_findText, &dlg);
    text->setObjectName(QStringLiteral("findText"));
    auto* where = new QComboBox(&dlg);
    where->setObjectName(QStringLiteral("findColumn"));
    where->addItem(QStringLiteral("Все столбцы"), -1);
    for (int c = 0; c < model()->columnCount(); ++c)
        if (!isColumnHidden(c)) {
            const auto [upper, lower] = splitTitle(model()->headerData(c, Qt::Horizontal).toString());
            where->addItem(upper.isEmpty() ? lower : upper + QLatin1Char(' ') + lower, c);
        }
    where->setCurrentIndex(qMax(0, where->findData(m_findColumn)));
    auto* matchCase = new QCheckBox(QStringLiteral("С учетом регистра"), &dlg);
    matchCase->setObjectName(QStringLiteral("findCase"));
    matchCase->setChecked(m_findCase);
    form->addRow(QStringLiteral("Текст:"), text);
    form->addRow(QStringLiteral("Где искать:"), where);
    form->addRow(QString(), matchCase);
    auto* notFound = new QLabel(&dlg);
    notFound->setObjectName(QStringLiteral("findResult"));
    auto* buttons = new QDialogButtonBox(&dlg);
    QPushButton* next = buttons->addButton(QStringLiteral("Найти далее"), QDialogButtonBox::ActionRole);
    next->setObjectName(QStringLiteral("findNext"));
    next->setDefault(true);
    QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("findClose"));
    auto* layout = new QVBoxLayout(&dlg);
    layout->addLayout(form);
    layout->addWidget(notFound);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    connect(next, &QPushButton::clicked, &dlg, [&] {
        m_findText = text->text();
        m_findColumn = where->currentData().toInt();
        m_findCase = matchCase->isChecked();
        const int from = currentIndex().isValid() ? currentIndex().row() + 1 : 0;
        const int row = findText(m_findText, m_findColumn, m_findCase ? Qt::CaseSensitive : Qt::CaseInsensitive, from);
        notFound->setText(row < 0 ? QStringLiteral("Текст не найден.") : QString());
    });
    RunModal(&dlg);
}

void DbGrid::keyPressEvent(QKeyEvent* event)
{
    // Qt's own view would take Ctrl+Tab for the next cell.
    if (lovir::LeavesGridKey(event)) {
        QAbstractScrollArea::focusNextPrevChild(!lovir::LeavesGridBackwards(event));
        return;
    }
    if (event->key() == Qt::Key_F7 && event->modifiers() == Qt::NoModifier) {
        showFindDialog();
        return;
    }
    if (event->key() == Qt::Key_Up && event->modifiers() == Qt::NoModifier && state() == QAbstractItemView::NoState &&
        (!currentIndex().isValid() || currentIndex().row() == 0) &&
        focusFilterRow(currentIndex().isValid() ? currentIndex().column() : -1))
        return;
    if (state() == QAbstractItemView::NoState && m_searchColumn >= 0 && model()) {
        const QString t = event->text();
        const bool printable = !t.isEmpty() && t.at(0).isPrint() &&
                               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        const bool readOnly = m_searchOverEditing || editTriggers() == QAbstractItemView::NoEditTriggers ||
                              !(model()->flags(model()->index(qMax(0, currentIndex().row()), m_searchColumn)) &
                                Qt::ItemIsEditable);
        if (printable && readOnly) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (now - m_lastTyped > 1000) m_typed.clear();
            m_lastTyped = now;
            m_typed += t;
            for (int r = 0;; ++r) {
                if (r >= model()->rowCount()) {
                    if (!model()->canFetchMore(QModelIndex())) break;
                    model()->fetchMore(QModelIndex());
                    if (r >= model()->rowCount()) break;
                }
                const QString cell = model()->index(r, m_searchColumn).data(Qt::DisplayRole).toString();
                if (cell.startsWith(m_typed, Qt::CaseInsensitive)) {
                    setCurrentIndex(model()->index(r, currentIndex().isValid() ? currentIndex().column() : m_searchColumn));
                    scrollTo(currentIndex());
                    break;
                }
            }
            return;
        }
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Backspace) m_typed.clear();
    }
    QTableView::keyPressEvent(event);
}


// ---- filter row ----

int DbGrid::filterBand() const
{
    if (m_filters.isEmpty()) return 0;
    return m_filters.cbegin().value()->sizeHint().height();
}

void DbGrid::setColumnFilter(int column, bool on)
{
    if (on == m_filters.contains(column)) return;
    if (on) {
        auto* box = new DbGridFilterBox(this, column, horizontalHeader());
        connect(box->lineEdit(), &QLineEdit::editingFinished, this, [this, column] { filterEdited(column); });
        connect(box, &QComboBox::activated, this, [this, column] { filterEdited(column); });
        if (model()) box->setEditText(model()->headerData(column, Qt::Horizontal, FilterTextRole).toString());
        m_filters.insert(column, box);
        box->show();
    } else {
        setFilterText(column, QString());
        delete m_filters.take(column);
    }
    const int band = filterBand();
    static_cast<TwoLevelHeader*>(horizontalHeader())->setBottomBand(band);
    if (m_frozenView) static_cast<TwoLevelHeader*>(m_frozenView->horizontalHeader())->setBottomBand(band);
    updateGeometries();
}

void DbGrid::filterEdited(int column)
{
    if (QComboBox* box = m_filters.value(column)) setFilterText(column, box->currentText());
}

void DbGrid::setFilterText(int column, const QString& text)
{
    const QString t = text.trimmed();
    if (QComboBox* box = m_filters.value(column); box && box->currentText() != t) box->setEditText(t);
    if (!model() || model()->headerData(column, Qt::Horizontal, FilterTextRole).toString() == t) return;
    const int at = currentIndex().isValid() ? currentIndex().column() : 0;
    model()->setHeaderData(column, Qt::Horizontal, t, FilterTextRole);
    // the rows were read again: the first one that passes is current
    if (model()->rowCount() > 0 && !currentIndex().isValid()) setCurrentIndex(model()->index(0, at));
}

QString DbGrid::filterText(int column) const
{
    if (model() && m_filters.contains(column)) return model()->headerData(column, Qt::Horizontal, FilterTextRole).toString();
    return QString();
}

bool DbGrid::focusFilterRow(int column)
{
    if (m_filters.isEmpty()) return false;
    QComboBox* box = m_filters.value(column);
    if (!box) {
        // the first filtered column in view order
        for (int v = 0; v < horizontalHeader()->count() && !box; ++v) box = m_filters.value(horizontalHeader()->logicalIndex(v));
    }
    if (!box) return false;
    box->setFocus(Qt::ShortcutFocusReason);
    box->lineEdit()->selectAll();
    return true;
}

void DbGrid::layoutFilterRow()
{
    if (m_filters.isEmpty()) return;
    const int band = filterBand();
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
        const int c = it.key();
        QComboBox* box = it.value();
        // a frozen column's line sits in the frozen part's titles
        QHeaderView* h = m_frozenView && c < m_frozen ? m_frozenView->horizontalHeader() : horizontalHeader();
        if (box->parentWidget() != h) {
            box->setParent(h);
            box->show();
        }
        if (c >= h->count() || h->isSectionHidden(c)) {
            box->hide();
            continue;
        }
        box->setGeometry(h->sectionViewportPosition(c), h->height() - band, h->sectionSize(c), band);
        box->show();
    }
}

// ---- layout ----

bool DbGrid::saveLayout(const QString& iniPath, const QString& section) const
{
    if (!model()) return false;
    IniFile ini(iniPath);
    QStringList order, widths;
    for (int c = 0; c < model()->columnCount(); ++c) {
        order << QString::number(horizontalHeader()->visualIndex(c));
        widths << QString::number(columnWidth(c));
    }
    ini.writeString(section, QStringLiteral("ColumnOrder"), order.join(QLatin1Char(',')));
    ini.writeString(section, QStringLiteral("ColumnWidths"), widths.join(QLatin1Char(',')));
    return ini.save();
}

bool DbGrid::restoreLayout(const QString& iniPath, const QString& section)
{
    if (!model()) return false;
    const IniFile ini(iniPath);
    const QStringList order = ini.readString(section, QStringLiteral("ColumnOrder")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QStringList widths = ini.readString(section, QStringLiteral("ColumnWidths")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const int n = model()->columnCount();
    // a layout of another set of columns would scramble this one
    if (order.size() != n || widths.size() != n) return false;
    QVector<int> visualOf(n);
    QVector<bool> seen(n, false);
    for (int c = 0; c < n; ++c) {
        bool ok = false;
        const int v = order[c].toInt(&ok);
        if (!ok || v < 0 || v >= n || seen[v]) return false;
        seen[v] = true;
        visualOf[c] = v;
    }
    for (int v = 0; v < n; ++v) {
        const int logical = int(std::find(visualOf.begin(), visualOf.end(), v) - visualOf.begin());
        horizontalHeader()->moveSection(horizontalHeader()->visualIndex(logical), v);
    }
    for (int c = 0; c < n; ++c) {
        bool ok = false;
        const int w = widths[c].toInt(&ok);
        if (ok && w > 0) setColumnWidth(c, w);
    }
    updateFrozenGeometry();
    return true;
}

} // namespace lovir
