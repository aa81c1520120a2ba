#pragma once
// DataSetModel: shows a DataSet in a grid (QTableView). Columns are the data set's fields,
// or the fields named by setColumns(); titles are set with setColumnTitle(). Rows arrive in
// the data set's pages (canFetchMore/fetchMore), so a long select never freezes the grid.
// Editing a cell (when the column is editable) edits the row, stores the value and posts at
// once; an error of that post cancels the edit and goes to errorHandler, or to the program's
// failure reporter when none is set (the model cannot throw into Qt). A check-box column
// (setColumnCheckBox) shows its field as a check box, checked when the field holds 1; when
// editable it is ticked instead of typed into, and a tick stores 1 or 0 the same way.
// The model's cursor is the data set's current row (CursorTableModel): a DbGrid over it
// highlights that row and moves it with its own cursor.
// Exact numerics (Currency, DbNumeric) show in DisplayRole through FormatSettings: with the
// regional decimal separator and the field's own decimals, or in the currency format for
// columns marked with setColumnCurrency(); EditRole gives the value itself.

#include "DataSet.h"
#include "platform/ui/CursorTableModel.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>

// A reference list read once (say from a reference data set): keys and the texts shown for them.
struct LookupList
{
    QVector<QVariant> keys;
    QStringList texts;
    // Reads every row of an open data set; nothing is queried per grid row later.
    static std::shared_ptr<const LookupList> fromDataSet(DataSet &ds, const QString &keyField, const QString &textField);
    int indexOfKey(const QVariant &key) const;
};

class DataSetModel : public lovir::CursorTableModel
{
    Q_OBJECT
public:
    // Roles a grid asks of a lookup column for its cell editor.
    static constexpr int LookupTextsRole = Qt::UserRole + 40;   // QStringList
    static constexpr int LookupKeysRole = Qt::UserRole + 41;    // QVariantList
    // Roles of a grid's filter row (horizontal header data). Setting FilterTextRole filters the
    // data set's rows locally: a number column keeps the rows equal to the typed number, any
    // other column the rows whose shown text holds the text (case-insensitive); an empty text
    // takes the column's condition away. FilterValuesRole answers the column's value list:
    // its distinct values over every fetched row, the filtered ones too (a date-and-time column
    // offers the days, in the date part of its format).
    static constexpr int FilterTextRole = Qt::UserRole + 42;    // QString
    static constexpr int FilterValuesRole = Qt::UserRole + 43;  // QStringList

    explicit DataSetModel(DataSet *dataSet = nullptr, QObject *parent = nullptr);

    void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const { return m_ds; }
    void setColumns(const QStringList &fields);        // empty: every field
    QStringList columns() const;
    void setColumnTitle(const QString &field, const QString &title);
    void setColumnEditable(const QString &field, bool editable);
    void setColumnCheckBox(const QString &field, bool checkBox = true);
    void setColumnCurrency(const QString &field, bool currency);
    // A date or date-and-time column shown in this QDateTime format ("dd/MM/yyyy hh:mm:ss").
    void setColumnFormat(const QString &field, const QString &format);
    // The column shows the list's text for the key in its field and, when edited, stores the
    // key of the text chosen. A key missing from the list shows as it is.
    void setColumnLookup(const QString &field, std::shared_ptr<const LookupList> list);
    QString fieldAt(int column) const;
    int columnOf(const QString &field) const;

    std::function<void(const DbError &)> errorHandler;
    // A column whose shown text is computed from its row (the field still holds the value
    // edited); say, a text looked up through a select kept per row.
    void setColumnDisplay(const QString &field, std::function<QVariant(int row)> display);
    // Roles beyond the text (Qt::ForegroundRole, Qt::FontRole ...) for a cell; an invalid
    // answer leaves the grid's default.
    std::function<QVariant(int row, const QString &field, int role)> cellStyle;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A title click of a sorting grid: the data set sorts its rows in memory.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    int cursorRow() const override;
    void setCurrentRow(int row) override;

private:
    void report(const DbError &e, const char *classDotMethod, const char *hexCode);
    int fieldOfColumn(int column) const;
    bool isCheckBox(int column) const;
    QVariant shownValue(const QString &field, int f, const QVariant &v) const;
    QString filterKey(const QString &field, const QVariant &v) const;
    void applyFilter();

    QPointer<DataSet> m_ds;
    QStringList m_columns;
    QHash<QString, QString> m_titles;
    QHash<QString, bool> m_editable;
    QHash<QString, bool> m_checkBox;
    QHash<QString, bool> m_currency;
    QHash<QString, QString> m_formats;
    QHash<QString, std::shared_ptr<const LookupList>> m_lookups;
    QHash<QString, std::function<QVariant(int)>> m_displays;
    QList<QMetaObject::Connection> m_conns;
    QHash<QString, QString> m_filterTexts;   // field -> text
};
