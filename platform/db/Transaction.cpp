/*
 * Builds Firebird transaction parameters and drives the life of one transaction on a Database. The
 * parameters come from a preset, from setters or from words, and start() encodes them with tpb(),
 * so a change made while a transaction runs counts from the next start. A non-null m_tra is what
 * marks the transaction as active: start() sets it, and end() and abandon() clear it. Statements
 * are cached by SQL text, taken from the connection's prepared ones where possible, and handed
 * back on destruction.
 */
#include "Transaction.h"
#include "Database.h"
#include "Query.h"
#include "FbApi.h"

#include <ibase.h>

using namespace Firebird;
using dbimpl::Status;

TransactionParams TransactionParams::readCommittedWrite()
{
    return TransactionParams().wait(false).recVersion().isolation(Isolation::ReadCommitted);
}

TransactionParams TransactionParams::readCommittedRead()
{
    return readCommittedWrite().readOnly();
}

TransactionParams TransactionParams::concurrencyWrite()
{
    return TransactionParams().wait(false);
}

TransactionParams TransactionParams::concurrencyRead()
{
    return concurrencyWrite().readOnly();
}

// Starts from the defaults and lets each word override one setting, so the last of two opposing
// words wins: {"read", "write"} gives write. {"read", "concurrency"} leaves wait on, because no
// word touched it.
TransactionParams TransactionParams::fromWords(const QStringList &words)
{
    TransactionParams p;
    for (const QString &raw : words) {
        const QString w = raw.trimmed().toLower();
        if (w.isEmpty())
            continue;
        if (w == u"read")
            p.m_readOnly = true;
        else if (w == u"write")
            p.m_readOnly = false;
        else if (w == u"wait")
            p.m_wait = true;
        else if (w == u"nowait")
            p.m_wait = false;
        else if (w == u"rec_version")
            p.m_recVersion = true;
        else if (w == u"no_rec_version")
            p.m_recVersion = false;
        else if (w == u"read_committed")
            p.m_isolation = Isolation::ReadCommitted;
        else if (w == u"concurrency")
            p.m_isolation = Isolation::Concurrency;
        else if (w == u"consistency")
            p.m_isolation = Isolation::Consistency;
        else
            throw DbError(DbError::Kind::General,
                          QStringLiteral("Неизвестный параметр транзакции: %1").arg(raw));
    }
    return p;
}

QStringList TransactionParams::words() const
{
    QStringList w;
    w << (m_readOnly ? u"read"_qs : u"write"_qs) << (m_wait ? u"wait"_qs : u"nowait"_qs);
    switch (m_isolation) {
    case Isolation::ReadCommitted:
        w << (m_recVersion ? u"rec_version"_qs : u"no_rec_version"_qs) << u"read_committed"_qs;
        break;
    case Isolation::Concurrency: w << u"concurrency"_qs; break;
    case Isolation::Consistency: w << u"consistency"_qs; break;
    }
    return w;
}

// The version byte must come first, and the record version byte follows read_committed, which it
// qualifies. readCommittedWrite() therefore gives five bytes: version3, write, nowait,
// read_committed, rec_version. The other two isolation levels give four.
QByteArray TransactionParams::tpb() const
{
    QByteArray b;
    b.append(char(isc_tpb_version3));
    b.append(char(m_readOnly ? isc_tpb_read : isc_tpb_write));
    b.append(char(m_wait ? isc_tpb_wait : isc_tpb_nowait));
    switch (m_isolation) {
    case Isolation::ReadCommitted:
        b.append(char(isc_tpb_read_committed));
        b.append(char(m_recVersion ? isc_tpb_rec_version : isc_tpb_no_rec_version));
        break;
    case Isolation::Concurrency: b.append(char(isc_tpb_concurrency)); break;
    case Isolation::Consistency: b.append(char(isc_tpb_consistency)); break;
    }
    return b;
}

Transaction::Transaction(Database *db, const TransactionParams &params, QObject *parent)
    : QObject(parent), m_db(db), m_params(params)
{
    if (db)
        db->registerTransaction(this);
}

Transaction::~Transaction()
{
    // The queries go back to the connection first; if the Database is already gone there is nobody
    // to keep them, so they are deleted here.
    for (Query *q : std::as_const(m_statements)) {
        if (m_db)
            m_db->keepPrepared(q);
        else
            delete q;
    }
    m_statements.clear();
    abandon();
    if (m_db)
        m_db->unregisterTransaction(this);
}

void Transaction::start()
{
    // A second start would overwrite m_tra and lose the handle of the running transaction.
    if (m_tra)
        throw DbError(DbError::Kind::General, QStringLiteral("Транзакция уже запущена"));
    if (!m_db || !m_db->connected())
        throw DbError(DbError::Kind::General, QStringLiteral("Нет соединения с базой данных"));
    Status st;
    // Kept in a local because startTransaction() gets a raw pointer into these bytes.
    const QByteArray tpb = m_params.tpb();
    ITransaction *t = m_db->attachment()->startTransaction(
        &st, unsigned(tpb.size()), reinterpret_cast<const unsigned char *>(tpb.constData()));
    if (st.failed())
        m_db->raise(st.error());
    m_tra = t;
}

// The result tells a caller whether it started the transaction itself, and so whether ending it
// falls to that caller or to someone further out.
bool Transaction::ensureStarted()
{
    if (m_tra)
        return false;
    start();
    return true;
}

void Transaction::end(bool commit)
{
    if (!m_tra)
        throw DbError(DbError::Kind::General, QStringLiteral("Транзакция не запущена"));
    // Sent while the handle is still valid, so that cursors can be closed before the transaction
    // ends. It has already gone out if the commit then fails.
    emit aboutToEnd();
    Status st;
    if (commit)
        m_tra->commit(&st);
    else
        m_tra->rollback(&st);
    if (st.failed()) {
        const DbError e = st.error();
        // A failed commit leaves the transaction active; a dead connection does not.
        if (!commit || e.kind() == DbError::Kind::LostConnection) {
            // Firebird releases the interface itself only when commit or rollback succeeds, so
            // here the reference must be dropped by hand. After any other failed commit m_tra
            // stays set and the caller can still roll back.
            m_tra->release();
            m_tra = nullptr;
        }
        m_db->raise(e);
    }
    m_tra = nullptr;
}

void Transaction::commit() { end(true); }
void Transaction::rollback() { end(false); }

// The handle lives on after a retaining commit, so m_tra is kept and aboutToEnd() is not sent.
void Transaction::commitRetaining()
{
    if (!m_tra)
        throw DbError(DbError::Kind::General, QStringLiteral("Транзакция не запущена"));
    Status st;
    m_tra->commitRetaining(&st);
    if (st.failed())
        m_db->raise(st.error());
}

void Transaction::rollbackRetaining()
{
    if (!m_tra)
        throw DbError(DbError::Kind::General, QStringLiteral("Транзакция не запущена"));
    Status st;
    m_tra->rollbackRetaining(&st);
    if (st.failed())
        m_db->raise(st.error());
}

// Reports no error, which lets the destructor use it. A second call finds m_tra null and does
// nothing.
void Transaction::abandon()
{
    if (!m_tra)
        return;
    emit aboutToEnd();
    Status st;
    m_tra->rollback(&st);
    if (st.failed())
        m_tra->release();
    m_tra = nullptr;
}

Query *Transaction::statement(const QString &sql)
{
    // q is a reference to the hash slot, so the assignments below store the query in the cache.
    // Nothing may insert into m_statements while q is in use, since a rehash would leave it
    // dangling. The text is compared exactly: the same SQL in another letter case is a separate
    // statement.
    Query *&q = m_statements[sql];
    if (q) {
        q->close();
    } else if (m_db && (q = m_db->takePrepared(sql))) {
        // A query from the connection's store must be bound to this transaction before it runs.
        q->setTransaction(this);
    } else {
        q = new Query(this, sql);
    }
    return q;
}
