#pragma once
// StoredProc: runs a stored procedure by name with inputs by name.
//   StoredProc p(&tr, "sp_Calc");  p.setParam("A", 1);  p.execute();  p.value("Result");
// execute() runs EXECUTE PROCEDURE (one row of outputs, read with value()); open()/next()
// read a selectable procedure (SELECT * FROM proc(...)) row by row. Inputs not set are NULL.
// The procedure's parameters are read from the database's metadata on first use.

#include "Query.h"

class StoredProc
{
public:
    explicit StoredProc(Transaction *transaction, const QString &name = {});

    void setProcedureName(const QString &name);
    QString procedureName() const { return m_name; }
    QStringList inputNames();
    QStringList outputNames();
    void setParam(const QString &name, const QVariant &value);
    void clearParams() { m_params.clear(); }

    void execute();                 // executable procedure
    void open();                    // selectable procedure
    bool next() { return m_query.next(); }
    void close() { m_query.close(); }

    QVariant value(const QString &name) const { return m_query.value(name); }
    QVariant value(int index) const { return m_query.value(index); }
    bool isNull(const QString &name) const { return m_query.isNull(name); }
    Query &query() { return m_query; }

private:
    void describe();
    void run(bool selectable);

    Transaction *m_tr;
    QString m_name;
    bool m_described = false;
    QStringList m_inputs, m_outputs;
    QVariantMap m_params;        // keys upper-cased
    Query m_query;
};
