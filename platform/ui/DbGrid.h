#pragma once
// DbGrid: the one data-aware grid. A QTableView over any table model (in the program a
// DataSetModel) with what the station's lists and editors expect of a grid:
// - two-level titles: a title "Upper|Lower" shows Lower under Upper, and adjacent columns with
//   the same upper part share one upper cell;
// - frozen leading columns that stay while the rest scrolls;
// - a footer row with fixed texts or the sums of columns, kept by every change of the model;
// - local sorting by a title click (the model's sort(); a DataSetModel sorts its data set);
// - incremental search while typing in one column, and a find dialog (F7);
// - update handlers: a handler gets the typed text and value of an edited cell and says
//   whether it took care of the value; the grid writes only values no handler took;
// - pick lists as cell editors, and lookup columns (a model answering the roles
//   Qt::UserRole + 40, the texts, and + 41, their keys) whose editor lists the texts and stores
//   the chosen key; Down opens the list of the cell being edited;
// - its column order and widths kept in an ini section;
// - a filter row inside the titles: an edit line with a drop-down value list under the title of
//   each filtered column. The model filters its rows by the texts (horizontal header data of
//   role Qt::UserRole + 42, which a DataSetModel applies to its data set locally) and offers the
//   value lists (role Qt::UserRole + 43). Enter, leaving the line or a value chosen from the list
//   applies the text; Esc clears it; Up on the first row goes up into the filter row, Down in
//   it opens the value list.
// - over a CursorTableModel (a DataSetModel, also behind proxy models) the grid's current row
//   and the model's are one: each follows the other at every move, by key, click or code.
#include "platform/sys/Currency.h"

#include <QHeaderView>
#include <QStyleOptionHeader>
#include <QHash>
#include <QVector>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <optional>

class QAbstractProxyModel;
class QComboBox;
class QElapsedTimer;

namespace lovir {

class DbGridFooter;
class CursorLink;
class CursorTableModel;

class DbGrid : public QTableView {
    Q_OBJECT
public:
    explicit DbGrid(QWidget* parent = nullptr);
    ~DbGrid() override;

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;
    using QTableView::edit;

    // Edit handler of a column: sets Handled when it stored the value itself (or refused it);
    // left false, the grid stores Value into the model.
    using UpdateHandler = std::function<void(const QString& Text, const QVariant& Value, bool& Handled)>;
    void setUpdateHandler(int column, UpdateHandler handler);
    UpdateHandler updateHandler(int column) const { return m_handlers.value(column); }
    // A pick list as the column's cell editor; the chosen text is the typed value.
    void setPickList(int column, const QStringList& items);
    QStringList pickList(int column) const { return m_pickLists.value(column); }
    // Called before a cell editor (other than a lookup's) is made and before a pick list drops
    // down, so that a column's pick list can be set for the current row.
    std::function<void(int column)> beforeDropDown;
    // Asked before a cell editor opens (say, to lock the row); false keeps the editor closed.
    std::function<bool(const QModelIndex& index)> beforeCellEdit;
    // Told when a cell editor closes without storing its text (Esc).
    std::function<void(const QModelIndex& index)> cellEditReverted;
    // Stores the text of an open cell editor as leaving the cell would, and closes it; false
    // when no editor was open.
    bool commitOpenEditor();
    // A cell editor is open.
    bool isEditingCell() const { return state() == QAbstractItemView::EditingState; }

    // Frozen leading columns (0: none).
    void setFrozenColumns(int count);
    int frozenColumns() const { return m_frozen; }

    // Footer row.
    void setFooterVisible(bool visible);
    bool footerVisible() const;
    void setFooterText(int column, const QString& text);
    // The sum of the column's values (Currency exactly), shown with Decimals decimals, or in the
    // currency format when Decimals < 0.
    void setFooterSum(int column, int decimals = 2);
    QString footerText(int column) const;
    Currency footerSum(int column) const;
    void refreshFooter();

    // Local sorting by a click on a title; a second click on the same title reverses it.
    void setTitleSort(bool on);
    bool titleSort() const { return m_titleSort; }

    // Incremental search: printable keys typed within a second of each other search the
    // column for a row whose text begins with them (case-insensitive). -1 switches it off.
    void setIncrementalSearchColumn(int column) { m_searchColumn = column; }
    // Typing searches even where the column could be edited (editing then starts with F2,
    // Enter or a double click).
    void setIncrementalSearchOverEditing(bool on) { m_searchOverEditing = on; }
    QString incrementalText() const { return m_typed; }

    // Finds the next row from FromRow (inclusive) whose text in Column (-1: any column) holds
    // Text; makes it current and answers its row, or -1.
    int findText(const QString& text, int column, Qt::CaseSensitivity cs, int fromRow, bool wholeCell = false);
    // The modal find dialog "Поиск" (F7 opens it too).
    void showFindDialog();

    // Column order and widths.
    bool saveLayout(const QString& iniPath, const QString& section) const;
    bool restoreLayout(const QString& iniPath, const QString& section);

    // Filter row: a filter line under the column's title (the row shows while any column has one).
    void setColumnFilter(int column, bool on = true);
    bool hasColumnFilter(int column) const { return m_filters.contains(column); }
    // Sets the line's text and filters the rows by it (empty: the column filters nothing).
    void setFilterText(int column, const QString& text);
    QString filterText(int column) const;
    // The filter line of a column (nullptr when it has none).
    QComboBox* filterEditor(int column) const { return m_filters.value(column); }
    // Moves the focus into the filter row, at the column (or the first filtered one).
    bool focusFilterRow(int column = -1);

    // The upper and lower parts of a two-level title ("Upper|Lower"); upper empty for one level.
    static QPair<QString, QString> splitTitle(const QString& title);
    // Gives the headers of View that mark no selection a selection of their own, after the view
    // handed them its own.
    static void keepHeadersOffSelection(QTableView* view);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    bool focusNextPrevChild(bool next) override;
    void updateGeometries() override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class DbGridDelegate;
    friend class DbGridFooter;
    void connectModel();
    // A column never given a width is made as wide as its own title needs.
    void fitTitles();
    // Tab (next) or Shift+Tab here goes to the window's next or previous control.
    bool tabLeaves(bool next) const;
    // Moves the grid's cursor to a row, in the current column (or the first shown one).
    void highlightRow(int row);
    void updateFrozenGeometry();
    void layoutFooter();
    void keepFooterRoom();
    void titleClicked(int section);
    void storeEdit(const QModelIndex& index, const QString& text, const QVariant& value);
    Currency footerCell(int row, int column) const;
    void footerRowsChanged(int first, int last);
    void sumAll() const;
    void takeChangedRows() const;
    void footerRowsInserted(int first, int last);
    void footerRowsRemoved(int first, int last);
    void layoutFilterRow();
    void filterEdited(int column);
    int filterBand() const;

    QHash<int, UpdateHandler> m_handlers;
    QHash<int, QStringList> m_pickLists;
    QHash<int, QString> m_footerTexts;
    QHash<int, int> m_footerSums;          // column -> decimals
    // The sums are caches: a reader takes the rows changed since they were last summed.
    mutable QHash<int, Currency> m_sums;
    mutable QHash<int, QVector<Currency>> m_rowValues;   // column -> each row's value in its sum
    mutable int m_changedFirst = -1, m_changedLast = -1;   // rows changed and not summed yet
    bool m_footerStale = false;
    DbGridFooter* m_footer = nullptr;
    bool m_inTableLayout = false;   // inside QTableView::updateGeometries
    // What the table's full layout depends on but the rows; a layout with the same shape only
    // follows the row count.
    struct LayoutShape {
        QSize size, viewport;
        QMargins margins;
        int rowsWidth = 0, titlesHeight = 0, titlesLength = 0, columns = 0, hiddenColumns = 0;
        ScrollMode rowScroll = ScrollPerItem, columnScroll = ScrollPerItem;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool footer = false;
        bool operator==(const LayoutShape&) const = default;
    };
    LayoutShape layoutShape() const;
    // Sets the rows' scroll range as the full layout would; false when that ran meanwhile.
    bool followRowCount();
    std::optional<LayoutShape> m_layoutShape;   // as at the last full layout
    QTableView* m_frozenView = nullptr;
    int m_frozen = 0;
    bool m_titleSort = false;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_searchColumn = -1;
    bool m_searchOverEditing = false;
    QPointer<QWidget> m_editor;
    QString m_typed;
    qint64 m_lastTyped = 0;
    QList<QMetaObject::Connection> m_modelConns;
    CursorLink* m_cursor;
    QList<QMetaObject::Connection> m_cursorConns;
    QString m_findText;
    int m_findColumn = -1;
    bool m_findCase = false;
    QHash<int, QComboBox*> m_filters;
};

// Paints two-level titles; used by DbGrid for its horizontal header.
class TwoLevelHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TwoLevelHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hasTwoLevels() const;
    // Room kept under the titles (the grid's filter row).
    void setBottomBand(int height);
    int bottomBand() const { return m_band; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void changeEvent(QEvent* e) override;

private:
    QStyleOptionHeader::SortIndicator sortMark(int logical) const;
    int m_band = 0;
    // what the size was measured for (the shown titles, the sort mark, the font), and the size
    mutable bool m_measured = false;
    mutable QStringList m_titles;
    mutable int m_sort = -1;
    mutable QFont m_font;
    mutable bool m_two = false;
    mutable QSize m_hint;
};

// The row numbers' header: its width is the widest number's, measured on the first and the last
// row, where Qt's own measures a hundred rows again each time a row comes or goes.
class RowNumberHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit RowNumberHeader(QWidget* parent = nullptr) : QHeaderView(Qt::Vertical, parent) {}
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* e) override;

private:
    // measured for numbers of this many digits
    mutable int m_digits = 0;
    mutable QSize m_hint;
};

} // namespace lovir
