/*
 * Finds fields by name and serves rows held in memory. setParameters chooses between all rows and
 * the row numbers its hash index gives for one set of values; eof, next and value then walk that
 * choice through m_pos. appendRow drops the index, so the next call with parameters builds it
 * again.
 */
#include "ReportDataSet.h"

#include "ReportError.h"
#include "ReportExpression.h"

namespace lovir::report {

int ReportDataSet::fieldIndex(const QString& name) const
{
    const QStringList f = fieldNames();
    for (int i = 0; i < f.size(); ++i)
        if (f[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

MemoryDataSet::MemoryDataSet(QStringList fields) : m_fields(std::move(fields)) {}

void MemoryDataSet::appendRow(QVector<QVariant> row)
{
    if (row.size() != m_fields.size())
        throw ReportError(QStringLiteral("строка набора данных: %1 значений на %2 полей").arg(row.size()).arg(m_fields.size()));
    m_rows.push_back(std::move(row));
    m_index.clear();
    m_indexKey.clear();
}

void MemoryDataSet::first() { m_pos = 0; }
void MemoryDataSet::next()
{
    if (!eof()) ++m_pos;
}
bool MemoryDataSet::eof() const { return m_pos >= (m_filtered ? m_filteredRows.size() : m_rows.size()); }

QVariant MemoryDataSet::value(int fieldIndex) const
{
    if (eof()) return QVariant();
    const int row = m_filtered ? m_filteredRows.at(m_pos) : m_pos;
    return m_rows.at(row).at(fieldIndex);
}

// Keys compare by text so an integer parameter finds a field read as a 64-bit number.
static QString keyPart(const QVariant& v) { return v.isNull() ? QStringLiteral("\x01") : valueToText(v); }

void MemoryDataSet::setParameters(const QVariantMap& params)
{
    m_pos = 0;
    if (params.isEmpty()) {
        m_filtered = false;
        return;
    }
    // A QVariantMap runs in key order, so the names here and the values below line up with
    // m_indexFields.
    const QString key = QStringList(params.keys()).join(QLatin1Char('\n')).toUpper();
    if (key != m_indexKey) {
        m_indexFields.clear();
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            const int fi = fieldIndex(it.key());
            if (fi < 0) throw ReportError(QStringLiteral("в наборе данных нет поля «%1» для параметра").arg(it.key()));
            m_indexFields << fi;
        }
        m_index.clear();
        for (int r = 0; r < m_rows.size(); ++r) {
            QString k;
            for (int fi : m_indexFields) k += keyPart(m_rows[r][fi]) + QLatin1Char('\x02');
            m_index[k].push_back(r);
        }
        // Set last, so a field missing above throws while the old key still matches the old index.
        m_indexKey = key;
    }
    QString k;
    // The separator keeps the texts "1" and "23" apart from "12" and "3".
    for (auto it = params.cbegin(); it != params.cend(); ++it) k += keyPart(it.value()) + QLatin1Char('\x02');
    m_filtered = true;
    // No match gives an empty list, so eof is true at once.
    m_filteredRows = m_index.value(k);
}

} // namespace lovir::report
