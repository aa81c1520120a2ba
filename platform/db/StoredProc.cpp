/*
 * Runs a procedure by reading its parameter lists from the system tables, then building a call
 * with one positional marker per input and handing it to a single reused Query. The metadata is
 * read on the first call that needs it and kept until the procedure name changes. Values are held
 * by upper-cased name, so they can be set in any order and stay for the next run until cleared.
 */
#include "StoredProc.h"
#include "Database.h"
#include "Transaction.h"

StoredProc::StoredProc(Transaction *transaction, const QString &name)
    : m_tr(transaction), m_name(name), m_query(transaction)
{
}

void StoredProc::setProcedureName(const QString &name)
{
    m_name = name;
    m_described = false;
    m_params.clear();
}

void StoredProc::describe()
{
    // The flag is set only at the end, so a failed lookup is repeated on the next call.
    if (m_described)
        return;
    Query q(m_tr, QStringLiteral(
        "SELECT TRIM(RDB$PARAMETER_NAME), RDB$PARAMETER_TYPE FROM RDB$PROCEDURE_PARAMETERS "
        "WHERE RDB$PROCEDURE_NAME = :P AND RDB$PACKAGE_NAME IS NULL "
        "ORDER BY RDB$PARAMETER_TYPE, RDB$PARAMETER_NUMBER"));
    q.setParam("P", m_name);
    q.execute();
    m_inputs.clear();
    m_outputs.clear();
    // Type 0 marks an input, anything else an output; the ordering by number keeps each list in
    // declaration order, which the positional call relies on.
    while (q.next())
        (q.value(1).toInt() == 0 ? m_inputs : m_outputs) << q.value(0).toString();
    // An empty parameter list does not tell a procedure without parameters from a missing one, so
    // existence is asked separately.
    const QVariant exists = Query::scalar(
        m_tr, QStringLiteral("SELECT 1 FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = :P AND RDB$PACKAGE_NAME IS NULL"),
        {{QStringLiteral("P"), m_name}});
    if (!exists.isValid())
        throw DbError(DbError::Kind::General, QStringLiteral("Процедура %1 не найдена").arg(m_name));
    m_described = true;
}

QStringList StoredProc::inputNames()
{
    describe();
    return m_inputs;
}

QStringList StoredProc::outputNames()
{
    describe();
    return m_outputs;
}

void StoredProc::setParam(const QString &name, const QVariant &value)
{
    describe();
    if (!m_inputs.contains(name, Qt::CaseInsensitive))
        throw DbError(DbError::Kind::General,
                      QStringLiteral("Процедура %1 не имеет параметра %2").arg(m_name, name));
    m_params.insert(name.toUpper(), value);
}

void StoredProc::run(bool selectable)
{
    describe();
    QStringList markers;
    for (int i = 0; i < m_inputs.size(); ++i)
        markers << QStringLiteral("?");
    const QString proc = Database::quoteIdentifier(m_name);
    const QString args = markers.isEmpty() ? QString() : QLatin1Char('(') + markers.join(QStringLiteral(", ")) + QLatin1Char(')');
    m_query.setTransaction(m_tr);
    m_query.setSql(selectable ? QStringLiteral("SELECT * FROM %1%2").arg(proc, args)
                              : QStringLiteral("EXECUTE PROCEDURE %1%2").arg(proc, args));
    // An input never set yields an invalid QVariant here, which is sent as NULL.
    for (int i = 0; i < m_inputs.size(); ++i)
        m_query.setParam(i, m_params.value(m_inputs[i].toUpper()));
    m_query.execute();
    // Loads the single row of outputs so that value() works right after execute(); after open()
    // the caller steps with next().
    if (!selectable)
        m_query.next();
}

void StoredProc::execute()
{
    run(false);
}

void StoredProc::open()
{
    run(true);
}
