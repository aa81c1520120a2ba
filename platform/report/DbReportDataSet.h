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

// Runs a template's queries on the given transaction.
Report::QueryFactory DbQueryFactory(Transaction* transaction);

} // namespace lovir::report
