/*
 * Edits a list of "key=value" lines as a two-column table and gives it back in the same form.
 * Loading through setLines or setText and adding through addRow fill cells with m_busy set, so
 * onChanged ignores them; user edits pass through onChanged, which filters the text, refuses a
 * duplicate key and then sorts. Code here that writes cells has to hold m_busy, or each write
 * would be handled as an edit.
 */
#include "platform/ui/ValueListEditor.h"

#include "platform/ui/MessageBox.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <algorithm>

namespace lovir {

namespace {

// The editor of a filtered column refuses other characters as they are typed.
class FilterDelegate : public QStyledItemDelegate {
public:
    FilterDelegate(const ValueListEditor* owner, QObject* parent) : QStyledItemDelegate(parent), m_owner(owner) {}
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* e = qobject_cast<QLineEdit*>(editor);
        if (!e) return QStyledItemDelegate::setEditorData(editor, index);
        // Filters the text the editor is loaded with; what the user enters is filtered in
        // onChanged once it is committed.
        e->setText(m_owner->filtered(index.column(), index.data().toString()));
    }

private:
    const ValueListEditor* m_owner;
};

// A key cell remembers its accepted text, to go back to when a duplicate is refused.
QTableWidgetItem* keyItem(const QString& key)
{
    auto* i = new QTableWidgetItem(key);
    i->setData(Qt::UserRole, key);
    return i;
}

} // namespace

ValueListEditor::ValueListEditor(QWidget* parent) : QTableWidget(0, 2, parent)
{
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setVisible(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The table does not take ownership of a delegate, so the delegate is also made its child.
    setItemDelegate(new FilterDelegate(this, this));
    connect(this, &QTableWidget::itemChanged, this, &ValueListEditor::onChanged);
}

void ValueListEditor::setTitles(const QString& keyTitle, const QString& valueTitle)
{
    setHorizontalHeaderLabels({keyTitle, valueTitle});
}

void ValueListEditor::setCharFilter(int column, const QString& allowed)
{
    // An empty set of characters means no filter. Cells already filled are not checked again.
    if (column == 0 || column == 1) m_filter[column] = allowed;
}

QString ValueListEditor::filtered(int column, const QString& text) const
{
    if (column < 0 || column > 1 || m_filter[column].isEmpty()) return text;
    QString r;
    // Case matters here: with "0123456789abc" allowed, "12A-b" becomes "12b".
    for (const QChar c : text)
        if (m_filter[column].contains(c)) r += c;
    return r;
}

QString ValueListEditor::cell(int row, int column) const
{
    const QTableWidgetItem* i = item(row, column);
    return i ? i->text() : QString();
}

QStringList ValueListEditor::lines() const
{
    QStringList r;
    for (int row = 0; row < rowCount(); ++row) {
        const QString k = cell(row, 0), v = cell(row, 1);
        // A row with just a value is kept as "=value"; a row empty in both cells is dropped.
        if (k.isEmpty() && v.isEmpty()) continue;
        r << k + QLatin1Char('=') + v;
    }
    return r;
}

void ValueListEditor::setLines(const QStringList& list)
{
    m_busy = true;
    setRowCount(0);
    for (const QString& l : list) {
        if (l.trimmed().isEmpty()) continue;
        // The first "=" divides the line, so "a=b=c" gives key "a" and value "b=c". A line without
        // one becomes a key with an empty value, and lines() returns it with "=" added.
        const int eq = l.indexOf(QLatin1Char('='));
        const QString k = eq < 0 ? l : l.left(eq);
        const QString v = eq < 0 ? QString() : l.mid(eq + 1);
        const int row = rowCount();
        insertRow(row);
        setItem(row, 0, keyItem(k));
        setItem(row, 1, new QTableWidgetItem(v));
    }
    m_busy = false;
}

void ValueListEditor::setText(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A line break at the end of the text leaves an empty last piece, which setLines skips.
    setLines(t.split(QLatin1Char('\n')));
}

void ValueListEditor::addRow(const QString& key, const QString& value)
{
    // The new row goes to the bottom unsorted and takes its place after the next accepted edit.
    m_busy = true;
    const int row = rowCount();
    insertRow(row);
    setItem(row, 0, keyItem(key));
    setItem(row, 1, new QTableWidgetItem(value));
    m_busy = false;
    setCurrentCell(row, 0);
}

void ValueListEditor::deleteCurrentRow()
{
    if (currentRow() >= 0) removeRow(currentRow());
}

int ValueListEditor::findKey(const QString& key) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (cell(row, 0).compare(key, Qt::CaseInsensitive) == 0) return row;
    return -1;
}

void ValueListEditor::sortRows()
{
    if (!m_order) return;
    QList<QPair<QString, QString>> rows;
    for (int row = 0; row < rowCount(); ++row) rows << qMakePair(cell(row, 0), cell(row, 1));
    // m_order compares two keys and is negative when the first comes earlier; keys it holds equal
    // keep their order.
    std::stable_sort(rows.begin(), rows.end(),
                     [this](const auto& a, const auto& b) { return m_order(a.first, b.first) < 0; });
    m_busy = true;
    for (int row = 0; row < rows.size(); ++row) {
        // setItem deletes the item it replaces, so item pointers taken before sorting are no
        // longer valid.
        setItem(row, 0, keyItem(rows[row].first));
        setItem(row, 1, new QTableWidgetItem(rows[row].second));
    }
    m_busy = false;
}

void ValueListEditor::onChanged(QTableWidgetItem* changed)
{
    if (m_busy || !changed) return;
    // setText and setData below emit itemChanged again; m_busy keeps those calls, and changes made
    // while the message is open, from being handled.
    m_busy = true;
    const int column = changed->column();
    const QString text = filtered(column, changed->text());
    if (text != changed->text()) changed->setText(text);
    if (column == 0 && !text.isEmpty()) {
        for (int row = 0; row < rowCount(); ++row) {
            // The edited row is skipped, or the key would clash with itself. With "Host" and
            // "Port" in the list, changing "Port" to "HOST" is refused and "Port" comes back; a
            // new row goes back to empty.
            if (row == changed->row() || cell(row, 0).compare(text, Qt::CaseInsensitive) != 0) continue;
            ShowMessage(QStringLiteral("Значение \"%1\" уже есть в списке.").arg(text), QStringLiteral("Ошибка"),
                        MsgIcon::Error);
            changed->setText(changed->data(Qt::UserRole).toString());
            m_busy = false;
            return;
        }
    }
    if (column == 0) changed->setData(Qt::UserRole, changed->text());
    m_busy = false;
    // Must stay last, because sorting may delete the item that changed points to.
    sortRows();
}

void ValueListEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Insert) {
        addRow();
        return;
    }
    // Delete without Ctrl goes on to the table, so a row is not removed by that key alone.
    if (event->key() == Qt::Key_Delete && event->modifiers() & Qt::ControlModifier) {
        deleteCurrentRow();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

} // namespace lovir
