#include "Database.h"
#include "FbApi.h"
#include "Transaction.h"

#include <ibase.h>

using namespace Firebird;
using dbimpl::Status;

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
    if (m_att)
        return;
    Status st;
    IXpbBuilder *dpb = dbimpl::util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    st.check();
    dpb->insertString(&st, isc_dpb_user_name, m_user.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_password, m_password.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_lc_ctype, m_charset.toUtf8().constData());
    dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    if (st.failed()) {
        dpb->dispose();
        st.check();
    }
    const QByteArray path = m_name.toUtf8();
    IAttachment *att = dbimpl::provider()->attachDatabase(&st, path.constData(),
                                                          dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    st.check();
    m_att = att;
    m_lostReported = false;
}

void Database::close()
{
    if (!m_att)
        return;
    for (const QPointer<Transaction> &t : std::as_const(m_transactions))
        if (t)
            t->abandon();
    emit aboutToClose();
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
    Status st;
    ITransaction *tra = m_att->startTransaction(&st, 0, nullptr);
    if (st.failed())
        raise(st.error());
    const QByteArray sql = QStringLiteral("SELECT GEN_ID(%1, %2) FROM RDB$DATABASE")
                               .arg(quoteIdentifier(generator)).arg(step).toUtf8();
    struct { ISC_INT64 value; short null; } out{};
    IMetadataBuilder *b = dbimpl::master()->getMetadataBuilder(&st, 1);
    b->setType(&st, 0, SQL_INT64);
    b->setLength(&st, 0, sizeof(ISC_INT64));
    IMessageMetadata *meta = b->getMetadata(&st);
    b->release();
    if (st.failed()) {
        tra->rollback(&st);
        raise(st.error());
    }
    unsigned char buf[64] = {};
    m_att->execute(&st, tra, 0, sql.constData(), 3, nullptr, nullptr, meta, buf);
    if (st.failed()) {
        DbError e = st.error();
        st.clear();
        meta->release();
        tra->rollback(&st);
        if (st.failed())
            tra->release();
        raise(e);
    }
    Status st2;
    const unsigned off = meta->getOffset(&st2, 0);
    meta->release();
    memcpy(&out.value, buf + off, sizeof(ISC_INT64));
    tra->commit(&st);
    if (st.failed()) {
        DbError e = st.error();
        tra->release();
        raise(e);
    }
    return out.value;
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
    m_transactions.removeAll(QPointer<Transaction>());
    m_transactions.append(t);
}

void Database::unregisterTransaction(Transaction *t)
{
    m_transactions.removeAll(QPointer<Transaction>(t));
    m_transactions.removeAll(QPointer<Transaction>());
}
