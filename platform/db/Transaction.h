#pragma once
// TransactionParams: the parameters of a transaction. The program's usual ones are presets:
//   readCommittedWrite()  write, nowait, rec_version, read_committed (editing, journal)
//   readCommittedRead()   read, nowait, rec_version, read_committed (browsing)
//   concurrencyWrite()    write, nowait, concurrency (one consistent piece of work)
//   concurrencyRead()     read, nowait, concurrency (reports: one snapshot)
// Others are built in code or from the system's words:
//   TransactionParams::fromWords({"read","concurrency"})
// Words: read, write, wait, nowait, rec_version, no_rec_version, read_committed,
// concurrency, consistency (an unknown word throws DbError). Defaults are Firebird's:
// write, wait, concurrency.
//
// Transaction: one of several transactions on a Database. start/commit/rollback and the
// retaining variants; a transaction still active when destroyed is rolled back (RAII).
// aboutToEnd() tells statements that their cursors are about to close.

#include "Database.h"
#include "DbError.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace Firebird { class ITransaction; }
class Query;

class TransactionParams
{
public:
    enum class Isolation { ReadCommitted, Concurrency, Consistency };

    TransactionParams &readOnly(bool on = true) { m_readOnly = on; return *this; }
    TransactionParams &wait(bool on = true) { m_wait = on; return *this; }
    TransactionParams &recVersion(bool on = true) { m_recVersion = on; return *this; }
    TransactionParams &isolation(Isolation i) { m_isolation = i; return *this; }

    bool isReadOnly() const { return m_readOnly; }
    bool isWait() const { return m_wait; }
    bool isRecVersion() const { return m_recVersion; }
    Isolation isolationLevel() const { return m_isolation; }

    static TransactionParams readCommittedWrite();
    static TransactionParams readCommittedRead();
    static TransactionParams concurrencyWrite();
    static TransactionParams concurrencyRead();

    static TransactionParams fromWords(const QStringList &words);
    QStringList words() const;
    QByteArray tpb() const;     // the transaction parameter buffer

    bool operator==(const TransactionParams &) const = default;

private:
    bool m_readOnly = false;
    bool m_wait = true;
    bool m_recVersion = false;
    Isolation m_isolation = Isolation::Concurrency;
};

class Transaction : public QObject
{
    Q_OBJECT
public:
    explicit Transaction(Database *db, const TransactionParams &params = {}, QObject *parent = nullptr);
    ~Transaction() override;

    Database *database() const { return m_db; }
    void setParams(const TransactionParams &params) { m_params = params; }
    const TransactionParams &params() const { return m_params; }

    void start();
    void commit();
    void rollback();
    void commitRetaining();
    void rollbackRetaining();
    bool inTransaction() const { return m_tra != nullptr; }
    // Starts when not active; true when this call started it.
    bool ensureStarted();

    // A statement on this transaction prepared once and kept while this object lives: the same
    // text asked again gives the same statement back, its cursor closed, to be given its
    // parameters and run again. For the statements a piece of work runs over and over; when this
    // object goes they go back to the connection, prepared, for the next transaction that asks.
    Query *statement(const QString &sql);

    // For the layer's own classes.
    Firebird::ITransaction *handle() const { return m_tra; }
    void abandon();   // rolls back quietly (connection closing)

signals:
    void aboutToEnd();

private:
    void end(bool commit);

    QPointer<Database> m_db;
    TransactionParams m_params;
    Firebird::ITransaction *m_tra = nullptr;
    QHash<QString, Query *> m_statements;   // owned
};
