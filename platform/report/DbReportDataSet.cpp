/*
 * Feeds reports with rows from two kinds of source. DbReportDataSet runs a query, copies its rows
 * into memory and walks the copy by index; m_stale marks the copy as outdated, and the next
 * first() or fieldNames() reads it again. ProgramReportDataSet walks a live DataSet and puts it
 * back as it was in close(). Both expect open(), then parameters if there are any, then first()
 * before the rows are read.
 */
#include "DbReportDataSet.h"

#include "ReportError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

namespace lovir::report {

DbReportDataSet::DbReportDataSet(Transaction* transaction, const QString& sql)
    : m_own(std::make_unique<Query>(transaction, sql)), m_query(m_own.get())
{
}

DbReportDataSet::DbReportDataSet(Query* query) : m_query(query) {}

DbReportDataSet::~DbReportDataSet() = default;

void DbReportDataSet::fetch()
{
    m_query->close();
    m_query->execute();
    m_fields.clear();
    for (int i = 0; i < m_query->fieldCount(); ++i) m_fields << m_query->fieldName(i);
    m_rows.clear();
    while (m_query->next()) m_rows.push_back(m_query->row());
    // Closes the cursor as soon as the rows are copied. m_stale is cleared only after that, so a
    // fetch that throws is tried again by the next first().
    m_query->close();
    m_stale = false;
    m_pos = 0;
}

QStringList DbReportDataSet::fieldNames() const
{
    if (m_stale) const_cast<DbReportDataSet*>(this)->fetch();
    return m_fields;
}

void DbReportDataSet::first()
{
    if (m_stale) fetch();
    m_pos = 0;
}

void DbReportDataSet::next()
{
    if (m_pos < m_rows.size()) ++m_pos;
}

// An outdated copy counts as finished, so rows read for earlier parameters are never shown.
bool DbReportDataSet::eof() const { return m_stale || m_pos >= m_rows.size(); }

QVariant DbReportDataSet::value(int fieldIndex) const
{
    if (eof()) return QVariant();
    return m_rows.at(m_pos).value(fieldIndex);
}

void DbReportDataSet::setParameters(const QVariantMap& params)
{
    // Equal values only rewind. For master rows with the ids 7, 7 and 9 the query runs twice, once
    // for 7 and once for 9.
    if (!m_stale && params == m_params) {
        m_pos = 0;
        return;
    }
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (!m_query->hasParam(it.key()))
            throw ReportError(QStringLiteral("в запросе нет параметра «%1»").arg(it.key()));
        m_query->setParam(it.key(), it.value());
    }
    m_params = params;
    m_stale = true;
}

void DbReportDataSet::open()
{
    // every preparing reads the database afresh
    m_stale = true;
    // Forgets only the values remembered for comparison; those already set on the query stay,
    // which a caller's own query depends on.
    m_params.clear();
}

void DbReportDataSet::close()
{
    m_rows.clear();
    // clear() may keep the allocated memory; squeeze() gives it back.
    m_rows.squeeze();
    m_stale = true;
    m_params.clear();
}

ProgramReportDataSet::ProgramReportDataSet(DataSet* dataSet) : m_dataSet(dataSet) {}

ProgramReportDataSet::~ProgramReportDataSet() = default;

DataSet& ProgramReportDataSet::dataSet() const
{
    if (!m_dataSet) throw ReportError(QStringLiteral("набор данных отчета уже закрыт программой"));
    return *m_dataSet;
}

void ProgramReportDataSet::openHere() const
{
    DataSet& ds = dataSet();
    if (ds.isOpen()) return;
    ds.open();
    // Set only if the data set was closed before, and after open() succeeded. It is mutable
    // because fieldNames() is const and may be the first to open.
    m_openedHere = true;
}

QStringList ProgramReportDataSet::fieldNames() const
{
    // the template's names are checked before preparing opens the data set
    openHere();
    return dataSet().fieldNames();
}

void ProgramReportDataSet::first()
{
    openHere();
    dataSet().first();
}

void ProgramReportDataSet::next() { dataSet().next(); }

bool ProgramReportDataSet::eof() const { return !m_dataSet || !m_dataSet->isOpen() || m_dataSet->eof(); }

QVariant ProgramReportDataSet::value(int fieldIndex) const
{
    if (eof()) return QVariant();
    return m_dataSet->value(m_dataSet->currentRow(), fieldIndex);
}

void ProgramReportDataSet::setParameters(const QVariantMap& params)
{
    DataSet& ds = dataSet();
    if (ds.isOpen() && params == m_params) {
        ds.first();
        return;
    }
    for (auto it = params.cbegin(); it != params.cend(); ++it) ds.setParam(it.key(), it.value());
    m_params = params;
    // Noted before opening, so that close() shuts a data set which the program had left closed.
    if (!ds.isOpen()) m_openedHere = true;
    ds.open();
}

void ProgramReportDataSet::open()
{
    // If fieldNames() opened the data set earlier, wasOpen is true, but m_openedHere is set as
    // well and close() goes by that first.
    const bool wasOpen = dataSet().isOpen();
    openHere();
    m_rowBefore = wasOpen ? m_dataSet->currentRow() : -1;
    m_params.clear();
}

void ProgramReportDataSet::close()
{
    if (m_dataSet && m_dataSet->isOpen()) {
        if (m_openedHere) m_dataSet->close();
        else if (m_rowBefore >= 0 && m_rowBefore < m_dataSet->recordCount() && !m_dataSet->isEditing())
            m_dataSet->moveTo(m_rowBefore);
    }
    m_openedHere = false;
    m_rowBefore = -1;
    m_params.clear();
}

Report::QueryFactory DbQueryFactory(Transaction* transaction)
{
    // The lambda keeps the bare pointer, so the transaction must outlive the factory.
    return [transaction](const QString& sql) -> std::shared_ptr<ReportDataSet> {
        return std::make_shared<DbReportDataSet>(transaction, sql);
    };
}

} // namespace lovir::report
