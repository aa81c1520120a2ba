#pragma once
// Report data sets read from the program's database (platform/db).
//
// The rows of a query are read once per set of parameter values and kept, so a band that
// starts its data set again (a detail under each master row with the same values) does not go
// back to the server. Parameters handed by a master row are the query's named parameters.
#include "Report.h"
#include "ReportDataSet.h"

#include <QPointer>
#include <memory>

class DataSet;
class Query;
class Transaction;

namespace lovir::report {

class DbReportDataSet : public ReportDataSet {
public:
    // A query of its own on the transaction (a template's query, or one the program builds).
    DbReportDataSet(Transaction* transaction, const QString& sql);
    // A query the caller owns, with its parameters already set; it is executed when preparing.
    explicit DbReportDataSet(Query* query);
    ~DbReportDataSet() override;

    QStringList fieldNames() const override;
    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(int fieldIndex) const override;
    void setParameters(const QVariantMap& params) override;
    void open() override;
    void close() override;

private:
    void fetch();

    std::unique_ptr<Query> m_own;
    Query* m_query = nullptr;
    bool m_stale = true;
    QVariantMap m_params;
    QStringList m_fields;
    QVector<QVector<QVariant>> m_rows;
    int m_pos = 0;
};

// A program data set handed to a report as it stands. The report walks the data set's own rows,
// so a data set that follows it as a master (DataSet::setMaster) reads each row's details; when
// preparing ends the current row is the one it was before, and a data set that was closed is
// closed again. A master row's parameters are set on the data set, which then reads again.
class ProgramReportDataSet : public ReportDataSet {
public:
    explicit ProgramReportDataSet(DataSet* dataSet);
    ~ProgramReportDataSet() override;

    QStringList fieldNames() const override;
    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(int fieldIndex) const override;
    void setParameters(const QVariantMap& params) override;
    void open() override;
    void close() override;

private:
    DataSet& dataSet() const;
    void openHere() const;

    QPointer<DataSet> m_dataSet;
    mutable bool m_openedHere = false;
    int m_rowBefore = -1;
    QVariantMap m_params;
};

// Runs a template's queries on the given transaction.
Report::QueryFactory DbQueryFactory(Transaction* transaction);

} // namespace lovir::report
