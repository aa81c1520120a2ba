#pragma once
// A two-column table of key=value lines that the operator edits in place: keys are unique (a
// duplicate is refused with a message and the cell keeps its old text), each column may keep
// only the characters of its filter, and a sort hook orders the rows after each accepted edit.
#include <QStringList>
#include <QTableWidget>
#include <functional>

namespace lovir {

class ValueListEditor : public QTableWidget {
    Q_OBJECT
public:
    // Compares two keys: below 0, 0 or above 0.
    using KeyOrder = std::function<int(const QString&, const QString&)>;

    explicit ValueListEditor(QWidget* parent = nullptr);
    void setTitles(const QString& keyTitle, const QString& valueTitle);
    // Characters a column keeps while edited (empty: any).
    void setCharFilter(int column, const QString& allowed);
    void setKeyOrder(KeyOrder order) { m_order = std::move(order); }

    // The rows as "key=value" lines, in their order; rows with both cells empty are left out.
    QStringList lines() const;
    void setLines(const QStringList& lines);
    QString text() const { return lines().join(QLatin1Char('\n')); }
    void setText(const QString& text);

    void addRow(const QString& key = QString(), const QString& value = QString());
    void deleteCurrentRow();
    // Keys compare as the platform's name-value lists compare them: ignoring letter case.
    int findKey(const QString& key) const;
    void sortRows();

    // What an edited cell becomes: the filtered text; the duplicate check happens here too.
    QString filtered(int column, const QString& text) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onChanged(QTableWidgetItem* item);
    QString cell(int row, int column) const;

    QString m_filter[2];
    KeyOrder m_order;
    bool m_busy = false;
};

} // namespace lovir
