/*
 * Presents the rows of a DataSet as a Qt table model and passes grid edits, sorting, filtering and
 * cursor moves back to it. The model keeps no rows: a read goes from column to field name to field
 * index to the data set's value, and shownValue() then makes the text. Changes are written to the
 * data set, whose signals, wired in setDataSet(), tell the views what to redraw. Column settings
 * are hashed by field name, so they can be set before the data set opens and survive a change of
 * it. Filter texts are kept here, while the matching runs in a closure handed to the data set.
 */
#include "DataSetModel.h"

#include "platform/sys/FormatSettings.h"
#include "platform/ui/FailureReporter.h"

#include <QCollator>
#include <algorithm>
#include <map>

DataSetModel::DataSetModel(DataSet *dataSet, QObject *parent) : lovir::CursorTableModel(parent)
{
    setDataSet(dataSet);
}

void DataSetModel::setDataSet(DataSet *ds)
{
    // The swap sits inside a reset because rows and columns may both differ afterwards. A null ds
    // is allowed and leaves a model without rows.
    beginResetModel();
    // The old connections go first; otherwise signals of the former data set would still start
    // resets and row changes on this model.
    for (const auto &c : std::as_const(m_conns))
        disconnect(c);
    m_conns.clear();
    m_ds = ds;
    if (ds) {
        // Each "about to" signal opens a model change and its partner closes it, so the data set
        // must emit them in pairs around the real change, as Qt's begin/end calls require.
        m_conns << connect(ds, &DataSet::aboutToReset, this, [this] { beginResetModel(); })
                << connect(ds, &DataSet::resetDone, this, [this] { endResetModel(); })
                << connect(ds, &DataSet::rowsAboutToBeInserted, this,
                           [this](int f, int l) { beginInsertRows({}, f, l); })
                << connect(ds, &DataSet::rowsInserted, this, [this] { endInsertRows(); })
                << connect(ds, &DataSet::rowsAboutToBeRemoved, this,
                           [this](int f, int l) { beginRemoveRows({}, f, l); })
                << connect(ds, &DataSet::rowsRemoved, this, [this] { endRemoveRows(); })
                << connect(ds, &DataSet::rowChanged, this,
                           [this](int r) {
                               // A row outside the current range, or a model with no columns,
                               // would give invalid indexes, so such a change is not announced.
                               if (r >= 0 && r < rowCount() && columnCount() > 0)
                                   emit dataChanged(index(r, 0), index(r, columnCount() - 1));
                           })
                << connect(ds, &DataSet::currentRowChanged, this, &DataSetModel::currentRowChanged);
    }
    endResetModel();
}

void DataSetModel::setColumns(const QStringList &fields)
{
    // A full reset, since the number and the meaning of the columns change together.
    beginResetModel();
    m_columns = fields;
    endResetModel();
}

QStringList DataSetModel::columns() const
{
    // The condition groups as (no named columns and a data set) ? its fields : the named list, so
    // without a data set the answer is the named list, possibly empty.
    return m_columns.isEmpty() && m_ds ? m_ds->fieldNames() : m_columns;
}

void DataSetModel::setColumnTitle(const QString &field, const QString &title)
{
    // The hash matches the field name exactly, while columnOf() ignores case. A title is found
    // again only under the spelling fieldAt() returns; the same holds for the other column
    // settings.
    m_titles.insert(field, title);
    const int c = columnOf(field);
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

void DataSetModel::setColumnEditable(const QString &field, bool editable)
{
    m_editable.insert(field, editable);
}

void DataSetModel::setColumnCheckBox(const QString &field, bool checkBox)
{
    m_checkBox.insert(field, checkBox);
}

bool DataSetModel::isCheckBox(int column) const
{
    return m_checkBox.value(fieldAt(column), false);
}

void DataSetModel::setColumnCurrency(const QString &field, bool currency)
{
    m_currency.insert(field, currency);
    const int c = columnOf(field);
    if (c >= 0 && rowCount() > 0)
        emit dataChanged(index(0, c), index(rowCount() - 1, c), {Qt::DisplayRole});
}

// An index out of range gives an empty name rather than an error, and the hash lookups made with
// it then fall back to their defaults.
QString DataSetModel::fieldAt(int column) const
{
    // asked for every cell drawn: no list of all the names is made for it
    if (!m_columns.isEmpty() || !m_ds)
        return m_columns.value(column);
    const QVector<DbField> &fields = m_ds->fields();
    return column >= 0 && column < fields.size() ? fields[column].name : QString();
}

int DataSetModel::columnOf(const QString &field) const
{
    // The list is copied on each call, so this suits setters rather than painting. The first match
    // wins, and -1 means the field is not shown.
    const QStringList cols = columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataSetModel::fieldOfColumn(int column) const
{
    // The -1 for a missing data set lets data() test just the index before it touches m_ds.
    if (!m_ds)
        return -1;
    return m_ds->fieldIndex(fieldAt(column));
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, hence 0 under any valid parent.
    return parent.isValid() || !m_ds ? 0 : m_ds->recordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    // While the data set is closed or missing, columns named by setColumns() still count, so their
    // headers can be shown before it opens; without named columns the count is 0.
    if (parent.isValid() || !m_ds || !m_ds->isOpen())
        return m_columns.size();
    return m_columns.isEmpty() ? m_ds->fieldCount() : m_columns.size();
}

std::shared_ptr<const LookupList> LookupList::fromDataSet(DataSet &ds, const QString &keyField, const QString &textField)
{
    auto list = std::make_shared<LookupList>();
    // All pages are fetched first, because the loop below runs only to recordCount().
    ds.fetchAll();
    const int k = ds.fieldIndex(keyField), t = ds.fieldIndex(textField);
    if (k < 0 || t < 0)
        throw DbError(DbError::Kind::General, QStringLiteral("Нет поля %1").arg(k < 0 ? keyField : textField));
    for (int r = 0; r < ds.recordCount(); ++r) {
        // Keys and texts grow together, so one index serves both lists; indexOfKey() and the two
        // lookup roles depend on this.
        list->keys << ds.value(r, k);
        list->texts << ds.value(r, t).toString();
    }
    return list;
}

int LookupList::indexOfKey(const QVariant &key) const
{
    // An invalid key matches nothing, not even an invalid entry in the list.
    if (!key.isValid())
        return -1;
    for (int i = 0; i < keys.size(); ++i) {
        const QVariant &k = keys[i];
        // The comparison of texts lets a key match across types: a number 7 in the list is found
        // by the string "7". The scan is linear and the first match wins.
        if (k == key || (k.isValid() && k.toString() == key.toString()))
            return i;
    }
    return -1;
}

void DataSetModel::setColumnFormat(const QString &field, const QString &format)
{
    m_formats.insert(field, format);
    if (columnOf(field) >= 0 && rowCount() > 0)
        emit dataChanged(index(0, columnOf(field)), index(rowCount() - 1, columnOf(field)), {Qt::DisplayRole});
}

void DataSetModel::setColumnLookup(const QString &field, std::shared_ptr<const LookupList> list)
{
    // A null list takes the lookup away, and the column shows its plain values again.
    if (list)
        m_lookups.insert(field, std::move(list));
    else
        m_lookups.remove(field);
    if (columnOf(field) >= 0)
        emit dataChanged(index(0, columnOf(field)), index(std::max(0, rowCount() - 1), columnOf(field)));
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    // Answered before the check-box and text branches. Both roles keep the list's order, so an
    // editor can use the position of the chosen text to find its key.
    if (index.isValid() && (role == LookupTextsRole || role == LookupKeysRole)) {
        const auto lookup = m_lookups.value(fieldAt(index.column()));
        if (!lookup)
            return {};
        if (role == LookupTextsRole)
            return lookup->texts;
        return QVariantList(lookup->keys.cbegin(), lookup->keys.cend());
    }
    // The style hook is not asked for the text, edit or check roles, so it cannot replace the
    // cell's value. An invalid answer falls through to the branches below.
    if (index.isValid() && cellStyle && role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole) {
        const QVariant style = cellStyle(index.row(), fieldAt(index.column()), role);
        if (style.isValid())
            return style;
    }
    if (index.isValid() && isCheckBox(index.column())) {
        const int f = fieldOfColumn(index.column());
        // Every role but the check state is empty here, so the stored 1 or 0 is not drawn as text
        // beside the box.
        if (role != Qt::CheckStateRole || f < 0)
            return {};
        const QVariant v = m_ds->value(index.row(), f);
        // Only 1 counts as checked: 0, 2 and a missing value all show an empty box.
        return v.isValid() && v.toInt() == 1 ? Qt::Checked : Qt::Unchecked;
    }
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int f = fieldOfColumn(index.column());
    if (f < 0)
        return {};
    const QVariant v = m_ds->value(index.row(), f);
    // Editors get the raw value, which for a lookup column is the key and not its text.
    if (role != Qt::DisplayRole)
        return v;
    // A display function goes before lookup, format and currency, and gets the row number instead
    // of the value.
    if (const auto display = m_displays.value(fieldAt(index.column())))
        return display(index.row());
    return shownValue(fieldAt(index.column()), f, v);
}

// The text a cell shows for a value of its field (f: the field's index in the data set).
QVariant DataSetModel::shownValue(const QString &field, int f, const QVariant &v) const
{
    if (const auto lookup = m_lookups.value(field)) {
        // a key the list does not hold (a line whose goods are not chosen yet) names nothing
        const int at = lookup->indexOfKey(v);
        return at >= 0 ? lookup->texts.at(at) : QVariant();
    }
    // The settings are read on every call, so a cell drawn later uses whatever is current then.
    const lovir::FormatSettings &fs = lovir::FormatSettings::current();
    const QString format = m_formats.value(field);
    // The format is used only for date values; on a column of another type it is ignored.
    if (!format.isEmpty() && v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(format);
    if (!format.isEmpty() && v.typeId() == QMetaType::QDate)
        return v.toDate().toString(format);
    // Here f must be a valid field index, because it picks the scale from the field list.
    if (v.typeId() == qMetaTypeId<lovir::Currency>()) {
        const lovir::Currency c = v.value<lovir::Currency>();
        if (m_currency.value(field, false))
            return fs.formatCurrency(c);
        return fs.formatFloat(c, -m_ds->fields().at(f).scale);
    }
    if (v.typeId() == qMetaTypeId<DbNumeric>()) {
        QString s = v.value<DbNumeric>().toString();
        // The number's text has a point, which gives way to the regional separator: 12.50 becomes
        // 12,50 where that is a comma. Digits are kept as they are, with no rounding through a
        // double.
        s.replace(QLatin1Char('.'), fs.decimalSeparator);
        return s;
    }
    return v;
}

void DataSetModel::setColumnDisplay(const QString &field, std::function<QVariant(int row)> display)
{
    if (display)
        m_displays.insert(field, std::move(display));
    else
        m_displays.remove(field);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !m_ds)
        return false;
    const bool tick = isCheckBox(index.column());
    // A check-box column accepts only the check-state role and any other column only the edit
    // role; flags() adds the editable setting and the data set's own permission.
    if (tick ? role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable)
             : role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    try {
        // The data set edits its current row, so the cursor must stand on the cell's row before
        // edit() is called.
        if (m_ds->currentRow() != index.row())
            m_ds->moveTo(index.row());
        m_ds->edit();
        // A tick arrives as a Qt::CheckState, where Checked is 2, and is stored as 1; any other
        // state is stored as 0.
        m_ds->setFieldValue(fieldAt(index.column()),
                            tick ? QVariant(value.toInt() == Qt::Checked ? 1 : 0) : value);
        m_ds->post();
        return true;
    } catch (const DbError &e) {
        // cancel() may throw as well. That second error is swallowed here, so the one reported is
        // the error that stopped the edit.
        try { m_ds->cancel(); } catch (...) {}
        report(e, "TDataSetModel.setData", "5C2E7A90");
    } catch (const std::exception &e) {
        try { m_ds->cancel(); } catch (...) {}
        report(DbError(DbError::Kind::General, QString::fromUtf8(e.what())), "TDataSetModel.setData", "5C2E7A90");
    }
    return false;
}

namespace {

// A value of a number column as money, for comparing it with a typed number.
bool AsNumber(const QVariant &v, lovir::Currency &out)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        out = lovir::Currency::fromInt(v.toLongLong());
        return true;
    case QMetaType::Double:
        out = lovir::Currency::fromDouble(v.toDouble());
        return true;
    default:
        break;
    }
    // These types get their ids at run time, so they cannot be case labels in the switch above.
    if (v.typeId() == qMetaTypeId<lovir::Currency>()) {
        out = v.value<lovir::Currency>();
        return true;
    }
    if (v.typeId() == qMetaTypeId<DbNumeric>()) {
        // A numeric that does not convert to Currency counts as no number, and the callers then
        // compare it by its text.
        bool ok = false;
        out = lovir::Currency::fromString(v.value<DbNumeric>().toString(), &ok);
        return ok;
    }
    return false;
}

// The date part of a date-and-time format ("dd/MM/yyyy hh:mm:ss" -> "dd/MM/yyyy").
QString DatePart(const QString &format)
{
    // Without a space, section() returns the whole string, so a format with only a date passes
    // unchanged.
    return format.isEmpty() ? QStringLiteral("dd/MM/yyyy") : format.section(QLatin1Char(' '), 0, 0);
}

} // namespace

// The value a filter's value list offers for a value of the column: a day for a date and time.
QString DataSetModel::filterKey(const QString &field, const QVariant &v) const
{
    // An empty key makes headerData() skip the value, so nulls are not offered in the list.
    if (!v.isValid() || v.isNull())
        return {};
    // Two times on one day give the same key and so a single entry. A lookup column is left out
    // because its text comes from the list.
    if (!m_lookups.contains(field) && v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date().toString(DatePart(m_formats.value(field)));
    return shownValue(field, m_ds->fieldIndex(field), v).toString();
}

void DataSetModel::applyFilter()
{
    if (!m_ds)
        return;
    struct Condition {
        int field;
        QString fieldName;
        QString text;
        bool number;
        lovir::Currency value;
    };
    QVector<Condition> conditions;
    for (auto it = m_filterTexts.cbegin(); it != m_filterTexts.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        Condition c{-1, it.key(), it.value(), false, {}};
        conditions << c;
    }
    // With no condition left the filter is removed altogether, rather than run as one that passes
    // every row.
    if (conditions.isEmpty()) {
        m_ds->setRowFilter(nullptr);
        return;
    }
    // the filter is matched against the values as the grid shows them; nothing goes into SQL
    // a data set that outlives its model shows every row again
    QPointer<const DataSetModel> self(this);
    // The closure owns copies of the conditions, so a changed text takes effect only through
    // another applyFilter(). It is mutable because it stores the field indexes it finds.
    m_ds->setRowFilter([self, conditions](const QVector<QVariant> &row) mutable {
        if (!self || !self->m_ds)
            return true;
        const DataSetModel *m = self.data();
        // The conditions are joined by "and": the first one that fails hides the row.
        for (Condition &c : conditions) {
            // The index is looked up at the first row tested and then kept. A field the data set
            // does not have hides every row.
            if (c.field < 0) {
                c.field = m->m_ds->fieldIndex(c.fieldName);
                if (c.field < 0)
                    return false;
            }
            const QVariant &v = row.value(c.field);
            if (!v.isValid() || v.isNull())
                return false;
            lovir::Currency n;
            // Lookup columns are kept out of the number test, since their keys may be numbers
            // while the user types the text shown.
            if (!m->m_lookups.contains(c.fieldName) && AsNumber(v, n)) {
                bool ok = false;
                // A comma is accepted as the decimal sign: "12,5" is read as 12.5. The match is by
                // equality, so "12" does not find 120, and text that is no number finds no row in
                // a number column.
                const lovir::Currency typed = lovir::Currency::fromString(QString(c.text).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
                if (!ok || !(typed == n))
                    return false;
                continue;
            }
            if (!m->shownValue(c.fieldName, c.field, v).toString().contains(c.text, Qt::CaseInsensitive))
                return false;
        }
        return true;
    });
}

bool DataSetModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || role != FilterTextRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::setHeaderData(section, orientation, value, role);
    const QString field = fieldAt(section);
    const QString text = value.toString().trimmed();
    // An unchanged text does no work. That includes an empty text on a column that had no
    // condition.
    if (m_filterTexts.value(field) == text)
        return true;
    m_filterTexts.insert(field, text);
    try {
        // An open edit is posted before the filter changes which rows are visible.
        if (m_ds && m_ds->isEditing())
            m_ds->post();
        applyFilter();
    } catch (const DbError &e) {
        report(e, "TDataSetModel.ApplyFilter", "5C2E7A97");
    } catch (const std::exception &e) {
        report(DbError(DbError::Kind::General, QString::fromUtf8(e.what())), "TDataSetModel.ApplyFilter", "5C2E7A97");
    }
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == FilterTextRole)
        return m_filterTexts.value(fieldAt(section));
    if (orientation == Qt::Horizontal && role == FilterValuesRole) {
        const QString field = fieldAt(section);
        const int f = m_ds && m_ds->isOpen() ? m_ds->fieldIndex(field) : -1;
        if (f < 0)
            return QStringList();
        // distinct values, in the order of the values themselves (numbers and days as such)
        std::map<QString, QVariant> seen;
        // The first value seen for each key is kept for sorting. A date and time is cut to its
        // day, so the comparison below sees plain dates.
        auto take = [&](const QVariant &v) {
            const QString key = filterKey(field, v);
            if (!key.isEmpty() && !seen.count(key))
                seen.emplace(key, v.typeId() == QMetaType::QDateTime ? QVariant(v.toDateTime().date()) : v);
        };
        for (int r = 0; r < m_ds->recordCount(); ++r)
            take(m_ds->value(r, f));
        // Rows hidden by the filter count too; otherwise choosing one value would shrink the list
        // to that value.
        for (const QVector<QVariant> &row : m_ds->filteredOutRows())
            take(row.value(f));
        std::vector<std::pair<QString, QVariant>> items(seen.begin(), seen.end());
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        const bool byText = m_lookups.contains(field);
        // Numbers compare as numbers: 9, 10, 100, where plain text order would give 10, 100, 9.
        // Days compare as dates, and lookup texts and the rest go through the collator, ignoring
        // case.
        std::stable_sort(items.begin(), items.end(), [&](const auto &a, const auto &b) {
            lovir::Currency x, y;
            if (!byText && AsNumber(a.second, x) && AsNumber(b.second, y))
                return x < y;
            if (!byText && a.second.typeId() == QMetaType::QDate && b.second.typeId() == QMetaType::QDate)
                return a.second.toDate() < b.second.toDate();
            return collator.compare(a.first, b.first) < 0;
        });
        QStringList out;
        for (const auto &item : items)
            out << item.first;
        return out;
    }
    if (role != Qt::DisplayRole)
        return {};
    // Row headers count from 1, so section 0 shows 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    const QString field = fieldAt(section);
    return m_titles.value(field, field);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Columns are read-only unless marked editable. A check-box column gets the checkable flag
    // instead of the editable one, so it is ticked and opens no text editor.
    if (index.isValid() && m_editable.value(fieldAt(index.column()), false) && m_ds && m_ds->allows(DataSet::OpEdit))
        f |= isCheckBox(index.column()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_ds && m_ds->canFetchMore();
}

void DataSetModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_ds)
        return;
    try {
        // No beginInsertRows() here: the data set's row signals, connected in setDataSet(), make
        // the calls for the new page.
        m_ds->fetchMore();
    } catch (const DbError &e) {
        report(e, "TDataSetModel.fetchMore", "5C2E7A91");
    }
}

void DataSetModel::sort(int column, Qt::SortOrder order)
{
    // Qt passes column -1 for "no sort column"; it is ignored and the rows keep their order.
    if (!m_ds || !m_ds->isOpen() || column < 0 || column >= columnCount())
        return;
    try {
        // The open edit is posted before the rows move. If the post fails, its exception skips
        // sortRows().
        if (m_ds->isEditing())
            m_ds->post();
        m_ds->sortRows(fieldAt(column), order);
    } catch (const DbError &e) {
        report(e, "TDataSetModel.sort", "5C2E7A93");
    } catch (const std::exception &e) {
        report(DbError(DbError::Kind::General, QString::fromUtf8(e.what())), "TDataSetModel.sort", "5C2E7A93");
    }
}

int DataSetModel::cursorRow() const
{
    return m_ds && m_ds->isOpen() ? m_ds->currentRow() : -1;
}

void DataSetModel::setCurrentRow(int row)
{
    // Returning on an unchanged row ends the echo when a grid answers currentRowChanged by setting
    // the same row again.
    if (!m_ds || row == m_ds->currentRow())
        return;
    try {
        m_ds->moveTo(row);
    } catch (const DbError &e) {
        report(e, "TDataSetModel.setCurrentRow", "5C2E7A92");
    } catch (const std::exception &e) {
        report(DbError(DbError::Kind::General, QString::fromUtf8(e.what())), "TDataSetModel.setCurrentRow", "5C2E7A92");
    }
}

// Called from the catch block, so the reporter sees the exception itself.
void DataSetModel::report(const DbError &e, const char *classDotMethod, const char *hexCode)
{
    // The handler replaces the program's reporter and gets only the error, without the method name
    // and code.
    if (errorHandler)
        errorHandler(e);
    else
        lovir::ReportFailure(classDotMethod, hexCode);
}
