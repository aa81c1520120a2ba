#pragma once
// The rows a report reads: a named data set with field names, first/next/eof and values.
//
// A detail data set follows its master through parameters: before each master row the report
// hands the detail the values named in the template (setParameters) and starts it again.
// Program data sets come from platform/db through DbReportDataSet; MemoryDataSet holds rows
// built by the program itself.
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

namespace lovir::report {

class ReportDataSet {
public:
    virtual ~ReportDataSet() = default;

    virtual QStringList fieldNames() const = 0;
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    virtual QVariant value(int fieldIndex) const = 0;
    // Called before first() when the template binds the data set to a master row.
    virtual void setParameters(const QVariantMap& params) { Q_UNUSED(params); }
    // Called once when preparing starts and ends.
    virtual void open() {}
    virtual void close() {}

    // Case-insensitive; -1 when there is no such field.
    int fieldIndex(const QString& name) const;
};

// Rows held in memory. Parameters filter the rows: a row passes when each parameter's value
// equals the field of the same name. The index of a parameter set is built once, so a detail
// over many masters costs one pass over its rows.
class MemoryDataSet : public ReportDataSet {
public:
    explicit MemoryDataSet(QStringList fields);

    void appendRow(QVector<QVariant> row);   // throws ReportError on a wrong width
    int rowCount() const { return int(m_rows.size()); }

    QStringList fieldNames() const override { return m_fields; }
    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(int fieldIndex) const override;
    void setParameters(const QVariantMap& params) override;

private:
    QStringList m_fields;
    QVector<QVector<QVariant>> m_rows;
    // filter state
    bool m_filtered = false;
    QVector<int> m_filteredRows;
    QString m_indexKey;                 // parameter names the index is built for
    QVector<int> m_indexFields;
    QHash<QString, QVector<int>> m_index;
    int m_pos = 0;
};

} // namespace lovir::report
