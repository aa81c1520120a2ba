#pragma once
// Database: one attachment to a Firebird database.
//   Database db; db.setDatabaseName("/path/LovirAZS.fdb");   // local file: embedded engine
//   db.setDatabaseName("server:/data/LovirAZS.fdb");          // or host:path, host/port:path
//   db.setUser("SYSDBA"); db.setPassword(...); db.open();     // throws DbError
// The connection speaks UTF8 (lc_ctype) unless setCharset() says otherwise; the server
// transliterates to the database's own character set. SQL dialect 3.
// genId(name, step) draws a value from a generator in a transaction of its own.
// connectionLost(error) is emitted once when a call fails with a network or shutdown error
// while connected; the program connects its handler (tell the operator, end the program).
// Transactions of this database are rolled back when it closes.

#include "DbError.h"

#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

namespace Firebird { class IAttachment; }
class Query;
class Transaction;

class Database : public QObject
{
    Q_OBJECT
public:
    explicit Database(QObject *parent = nullptr);
    ~Database() override;

    void setDatabaseName(const QString &name) { m_name = name; }
    QString databaseName() const { return m_name; }
    void setUser(const QString &user) { m_user = user; }
    QString user() const { return m_user; }
    void setPassword(const QString &password) { m_password = password; }
    void setCharset(const QString &lcCtype) { m_charset = lcCtype; }
    QString charset() const { return m_charset; }

    void open();
    void open(const QString &name, const QString &user, const QString &password);
    void close();
    bool connected() const { return m_att != nullptr; }

    qint64 genId(const QString &generator, qint64 step = 1);
    // The database's page size in bytes, from the attachment itself: no statement, no snapshot
    // of the monitoring tables.
    int pageSize();

    // The folder of the embedded engine's lock files, this user's own (FIREBIRD_LOCK when it is
    // set before the program starts); set for the engine before it loads, so tools the program
    // starts on a local database share it.
    static QString engineLockDir();

    // Quotes an identifier for SQL text ("Name" with inner quotes doubled).
    static QString quoteIdentifier(const QString &name);

    // For the layer's own classes.
    Firebird::IAttachment *attachment() const { return m_att; }
    // Raises the connection-lost signal for such errors; then throws the error.
    [[noreturn]] void raise(const DbError &error);
    void noteError(const DbError &error);
    void registerTransaction(Transaction *t);
    void unregisterTransaction(Transaction *t);
    // Kept statements outlive their transaction (Transaction::statement): a transaction that
    // ends hands them back, prepared, and the next one asking for the same text takes one, so
    // work done in a new transaction each time prepares its statements once per connection.
    // Owned here until taken; freed when the connection closes.
    Query *takePrepared(const QString &sql);
    void keepPrepared(Query *q);

signals:
    void connectionLost(const DbError &error);
    void aboutToClose();

private:
    QMultiHash<QString, Query *> m_prepared;
    QString m_name;
    QString m_user = QStringLiteral("SYSDBA");
    QString m_password;
    QString m_charset = QStringLiteral("UTF8");
    Firebird::IAttachment *m_att = nullptr;
    bool m_lostReported = false;
    QVector<QPointer<Transaction>> m_transactions;
};
