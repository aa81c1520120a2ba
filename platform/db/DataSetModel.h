#pragma once
// DataSetModel: shows a DataSet in a grid (QTableView). Columns are the data set's fields,
// or the fields named by setColumns(); titles are set with setColumnTitle(). Rows arrive in
// the data set's pages (canFetchMore/fetchMore), so a long select never freezes the grid.
// Editing a cell (when the column is editable) edits the row, stores the value and posts at
// once; an error of that post cancels the edit and goes to errorHandler, or to the program's
// failure reporter when none is set (the model cannot throw into Qt). A check-box column
// (setColumnCheckBox) shows its field as a check box, checked when the field holds 1; when
// editable it is ticked instead of typed into, and a tick stores 1 or 0 the same way.
// currentRowChanged() follows the data set's current row; setCurrentRow() moves the data set
// when the grid's selection moves.
// Exact numerics (Currency, DbNumeric) show in DisplayRole through FormatSettings: with the
// regional decimal separator and the field's own decimals, or in the currency format for
// columns marked with setColumnCurrency(); EditRole gives the value itself.

#include "DataSet.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <functional>

class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DataSetModel(DataSet *dataSet = nullptr, QObject *parent = nullptr);

    void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const { return m_ds; }
    void setColumns(const QStringList &fields);        // empty: every field
    QStringList columns() const;
    void setColumnTitle(const QString &field, const QString &title);
    void setColumnEditable(const QString &field, bool editable);
    void setColumnCheckBox(const QString &field, bool checkBox = true);
    void setColumnCurrency(const QString &field, bool currency);
    QString fieldAt(int column) const;
    int columnOf(const QString &field) const;

    std::function<void(const DbError &)> errorHandler;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A title click of a sorting grid: the data set sorts its rows in memory.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

public slots:
    void setCurrentRow(int row);

signals:
    void currentRowChanged(int row);

private:
    void report(const DbError &e, const char *classDotMethod, const char *hexCode);
    int fieldOfColumn(int column) const;
    bool isCheckBox(int column) const;

    QPointer<DataSet> m_ds;
    QStringList m_columns;
    QHash<QString, QString> m_titles;
    QHash<QString, bool> m_editable;
    QHash<QString, bool> m_checkBox;
    QHash<QString, bool> m_currency;
    QList<QMetaObject::Connection> m_conns;
};
