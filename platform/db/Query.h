#pragma once
// Query: one SQL statement with named parameters, run in a Transaction.
//   Query q(&tr, R"(SELECT "Name" FROM "ProgConfig" WHERE "Name" = :Name)");
//   q.setParam("Name", "AZSName");  q.execute();
//   while (q.next()) use(q.value("Name"));
// Parameters: :Name, ?Name, :"Name", ?"Name" (names compare case-insensitively; a name may
// occur several times and takes one value) and bare ? (setParam(index)). Values are
// QVariant; an invalid or null QVariant is SQL NULL. Values are always sent as parameters.
// Parameter types: bool, the integer types, double/float, lovir::Currency (a scaled
// integer with 4 decimals), DbNumeric, QString, QByteArray, QDate, QTime, QDateTime; any
// other type throws DbError naming the parameter. The server converts to the column's type.
// execute() starts the transaction when it is not active. With autoCommit on, the query
// commits after executing (and rolls back when it failed): a single statement that starts
// and commits its own transaction. executeOnce()/scalarOnce() run one statement in a
// transaction of their own, committed when it succeeds and rolled back when it fails.
// Field values: SMALLINT/INTEGER -> int, BIGINT -> qint64, NUMERIC/DECIMAL with 1..4
// decimals -> lovir::Currency (exact; beyond Currency's range -> DbNumeric), with more than
// 4 decimals -> DbNumeric (exact), FLOAT/DOUBLE -> double, CHAR/VARCHAR -> QString (CHAR
// padding trimmed; OCTETS -> QByteArray), DATE/TIME/TIMESTAMP -> QDate/QTime/QDateTime,
// BOOLEAN -> bool, BLOB text -> QString, other BLOB -> QByteArray. NULL -> invalid QVariant.
// Currency and DbNumeric convert with toDouble()/toString()/toLongLong() like numbers;
// currency(name) reads any numeric field as Currency.
// EXECUTE PROCEDURE returns its outputs as one row (next() once).

#include "DbError.h"
#include "Transaction.h"
#include "platform/sys/Currency.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

class Database;
class Transaction;
namespace Firebird { class IMessageMetadata; }

// An exact decimal: value * 10^scale (scale <= 0), e.g. {123456, -4} = 12.3456.
struct DbNumeric
{
    qint64 value = 0;
    int scale = 0;
    double toDouble() const;
    QString toString() const;                  // plain text with '.', every decimal kept
    // The same number with the given scale, halves rounded away from zero;
    // std::overflow_error when it does not fit.
    DbNumeric rescaled(int newScale) const;
    bool operator==(const DbNumeric &) const = default;
};
Q_DECLARE_METATYPE(DbNumeric)

// Exact numbers of the database as money-precision numbers (halves away from zero,
// std::overflow_error beyond Currency's range) and back as a parameter value.
lovir::Currency CurrencyFromDb(const DbNumeric &value);
QVariant CurrencyToDb(lovir::Currency value);
// A field or parameter value as Currency: Currency, DbNumeric, integers, doubles (by their
// shortest decimal form) and numeric text ('.' or ','); NULL is 0. ok=false for anything else.
lovir::Currency CurrencyFromVariant(const QVariant &value, bool *ok = nullptr);

struct DbField
{
    QString name;        // alias (column label)
    QString fieldName;   // the column of the table, when any
    QString relation;
    unsigned type = 0;   // SQL_xxx without the null bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charSet = 0;
};

// The index of the field with this name: exact first, then case-insensitive; -1 when absent.
int FindField(const QVector<DbField> &fields, const QString &name);

class Query : public QObject
{
    Q_OBJECT
public:
    explicit Query(Transaction *transaction = nullptr, const QString &sql = {}, QObject *parent = nullptr);
    ~Query() override;

    void setTransaction(Transaction *transaction);
    Transaction *transaction() const { return m_tr; }
    void setSql(const QString &sql);
    QString sql() const { return m_sql; }
    void setAutoCommit(bool on) { m_autoCommit = on; }
    bool autoCommit() const { return m_autoCommit; }

    // Distinct parameter names in order of first appearance.
    QStringList paramNames() const;
    bool hasParam(const QString &name) const;
    void setParam(const QString &name, const QVariant &value);   // throws for an unknown name
    void setParam(int index, const QVariant &value);             // by marker position
    // The markers in order, each with its name as written (empty for a bare ?).
    int markerCount() const { return int(m_names.size()); }
    const QString &markerName(int index) const { return m_names[index]; }
    QVariant param(const QString &name) const;
    void clearParams();

    void prepare();
    void execute();
    bool next();
    void close();
    bool isActive() const { return m_cursor != nullptr || m_pendingRow; }
    bool isSelect() const;
    quint64 rowsAffected() const { return m_rowsAffected; }

    int fieldCount() const { return int(m_fields.size()); }
    const QVector<DbField> &fields() const { return m_fields; }
    int fieldIndex(const QString &name) const;   // -1 when absent; exact, then case-insensitive
    QString fieldName(int index) const { return m_fields.value(index).name; }
    QVariant value(int index) const;
    QVariant value(const QString &name) const;
    bool isNull(int index) const { return !m_row.value(index).isValid(); }
    bool isNull(const QString &name) const { return isNull(checkedIndex(name)); }
    DbNumeric numeric(int index) const;          // exact value of a NUMERIC/DECIMAL/integer field
    DbNumeric numeric(const QString &name) const { return numeric(checkedIndex(name)); }
    // A numeric field as Currency (NULL is 0); DbError for a field that is not a number,
    // std::overflow_error beyond Currency's range.
    lovir::Currency currency(int index) const;
    lovir::Currency currency(const QString &name) const { return currency(checkedIndex(name)); }
    qint64 scaledValue(const QString &name, int *scale = nullptr) const;
    const QVector<QVariant> &row() const { return m_row; }

    // Runs this statement with the values given by name; returns the first row's first value and
    // closes the cursor (a statement kept on its transaction is run again this way).
    QVariant firstValue(const QVariantMap &params = {});
    // Runs sql once with the values given by name; returns the first row's first value.
    static QVariant scalar(Transaction *tr, const QString &sql, const QVariantMap &params = {});
    // One statement in a read-committed write transaction of its own: committed when it
    // succeeds, rolled back when any step fails.
    static quint64 executeOnce(Database *db, const QString &sql, const QVariantMap &params = {});
    static QVariant scalarOnce(Database *db, const QString &sql, const QVariantMap &params = {});

private:
    struct Impl;
    int checkedIndex(const QString &name) const;
    void freeStatement();
    Firebird::IMessageMetadata *bindInput(QByteArray &buffer);   // the caller releases it
    void runStatement(Firebird::IMessageMetadata *input, QByteArray &buffer);
    void fetchInto();
    [[noreturn]] void fail(const DbError &e);

    QPointer<Transaction> m_tr;
    QString m_sql;
    bool m_autoCommit = false;
    QStringList m_names;            // per marker
    QVector<QVariant> m_values;     // per marker
    QVector<DbField> m_fields;
    QVector<QVariant> m_row;
    QVector<DbNumeric> m_rowNumeric;
    quint64 m_rowsAffected = 0;
    bool m_pendingRow = false;
    void *m_cursor = nullptr;       // Firebird::IResultSet*
    std::unique_ptr<Impl> d;
};
