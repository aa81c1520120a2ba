/*
 * Attaches to a Firebird database and keeps what depends on that attachment: the registered
 * transactions, the prepared statements waiting for reuse and the default character set. open()
 * must succeed before genId() or pageSize(), which throw without an attachment. close() abandons
 * the transactions first, then frees the kept statements, then detaches. Errors that go through
 * raise() or noteError() can also emit connectionLost.
 */
#include "Database.h"
#include "FbApi.h"
#include "Query.h"
#include "Transaction.h"

#include <ibase.h>

using namespace Firebird;
using dbimpl::Status;

namespace {
const char DefaultCharsetProperty[] = "lovirDefaultCharset";
}

QString dbimpl::defaultCharset(const Database *db)
{
    // Empty for a null db, before the first open, and when open() could not read the character
    // set.
    return db ? db->property(DefaultCharsetProperty).toString() : QString();
}

Database::Database(QObject *parent) : QObject(parent) {}

Database::~Database()
{
    close();
}

void Database::open(const QString &name, const QString &user, const QString &password)
{
    m_name = name;
    m_user = user;
    m_password = password;
    open();
}

void Database::open()
{
    // While connected nothing is reopened; a name or user stored meanwhile counts at the next open
    // after close().
    if (m_att)
        return;
    Status st;
    IXpbBuilder *dpb = dbimpl::util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    st.check();
    // each call clears the status of the one before: stop at the first failure
    dpb->insertString(&st, isc_dpb_user_name, m_user.toUtf8().constData());
    if (!st.failed())
        dpb->insertString(&st, isc_dpb_password, m_password.toUtf8().constData());
    if (!st.failed())
        dpb->insertString(&st, isc_dpb_lc_ctype, m_charset.toUtf8().constData());
    if (!st.failed())
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    if (st.failed()) {
        // check() throws, so the builder has to be released before it.
        dpb->dispose();
        st.check();
    }
    const QByteArray path = m_name.toUtf8();
    IAttachment *att = dbimpl::provider()->attachDatabase(&st, path.constData(),
                                                          dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    st.check();
    // Set only after check(), so a failed attach leaves connected() false; the transaction below
    // already needs it.
    m_att = att;
    m_lostReported = false;
    QString charset;
    try {
        Transaction tr(this, TransactionParams::readCommittedRead());
        charset = Query::scalar(&tr, QStringLiteral("SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE")).toString();
        tr.commit();
    } catch (const DbError &) {
        // unknown: the server alone judges the characters of a text
    }
    // The system column is padded with blanks: "UTF8   " is kept as "UTF8".
    setProperty(DefaultCharsetProperty, charset.trimmed().toUpper());
}

void Database::close()
{
    if (!m_att)
        return;
    for (const QPointer<Transaction> &t : std::as_const(m_transactions))
        if (t)
            t->abandon();
    // Handlers connected directly still find the attachment in place, but the transactions already
    // abandoned.
    emit aboutToClose();
    // Their statements are freed while the attachment still stands.
    qDeleteAll(m_prepared);
    m_prepared.clear();
    Status st;
    m_att->detach(&st);
    if (st.failed()) {
        // A dead connection cannot detach; drop the handle anyway.
        st.clear();
        m_att->release();
    }
    m_att = nullptr;
}

qint64 Database::genId(const QString &generator, qint64 step)
{
    if (!m_att)
        throw DbError(DbError::Kind::General, QStringLiteral("Нет соединения с базой данных"));
    // Each step throws its own error; the transaction rolls back as it goes out of scope.
    const QVariant v = Query::scalarOnce(
        this, QStringLiteral("SELECT GEN_ID(%1, CAST(:Step AS BIGINT)) FROM RDB$DATABASE").arg(quoteIdentifier(generator)),
        {{QStringLiteral("Step"), step}});
    return v.toLongLong();
}

int Database::pageSize()
{
    if (!m_att)
        throw DbError(DbError::Kind::General, QStringLiteral("Нет соединения с базой данных"));
    const unsigned char items[] = {isc_info_page_size, isc_info_end};
    unsigned char answer[16] = {};
    Status st;
    m_att->getInfo(&st, sizeof items, items, sizeof answer, answer);
    // raise() instead of check(), so a lost connection is also signalled.
    if (st.failed())
        raise(st.error());
    // item, a two-byte length, then the value; both little-endian
    if (answer[0] != isc_info_page_size)
        return 0;
    // For 16384 the bytes after the item are 4, 0, then 0, 64, 0, 0: length 4, size 64 << 8.
    const int length = answer[1] | answer[2] << 8;
    // Four bytes are as many as an int holds; any other answer gives 0, size unknown.
    if (length <= 0 || length > 4)
        return 0;
    int size = 0;
    for (int i = 0; i < length; ++i)
        size |= answer[3 + i] << (8 * i);
    return size;
}

QString Database::engineLockDir()
{
    return dbimpl::engineLockDir();
}

QString Database::quoteIdentifier(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

void Database::noteError(const DbError &error)
{
    if (error.kind() == DbError::Kind::LostConnection && m_att && !m_lostReported) {
        // Set before the signal, so a handler that runs into another lost-connection error does
        // not emit it again.
        m_lostReported = true;
        emit connectionLost(error);
    }
}

void Database::raise(const DbError &error)
{
    noteError(error);
    throw error;
}

void Database::registerTransaction(Transaction *t)
{
    // Transactions destroyed meanwhile have become null pointers; they are dropped so the list
    // does not grow.
    m_transactions.removeAll(QPointer<Transaction>());
    m_transactions.append(t);
}

Query *Database::takePrepared(const QString &sql)
{
    const auto it = m_prepared.find(sql);
    if (it == m_prepared.end())
        return nullptr;
    Query *q = it.value();
    // Out of the hash, the statement belongs to the caller, and no second transaction can take it.
    m_prepared.erase(it);
    return q;
}

void Database::keepPrepared(Query *q)
{
    q->setTransaction(nullptr);
    // A few of each text: as many as transactions run them at once, within reason.
    if (!m_att || m_prepared.count(q->sql()) >= 4) {
        // The fifth statement of the same text is freed, as is one handed back without a
        // connection.
        delete q;
        return;
    }
    m_prepared.insert(q->sql(), q);
}

void Database::unregisterTransaction(Transaction *t)
{
    m_transactions.removeAll(QPointer<Transaction>(t));
    m_transactions.removeAll(QPointer<Transaction>());
}
