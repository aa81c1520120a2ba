#pragma once
// DbError: every failure of the database layer. Carries the server's full message text,
// the SQLCODE and the primary gds code, and a kind the caller can branch on:
//   General, ForeignKey, LostConnection, Check, Unique, LockConflict, NotNull.
// A lock conflict in a "nowait" transaction (SQLCODE -913, isc_lock_conflict,
// update conflict) has kind LockConflict; DataSet reports it with the text
// DbError::lockConflictText(). A null stored into a NOT NULL column (SQLCODE -625, a
// validation error whose value is null) has kind NotNull; a validation error of any other
// value stays General. Named exceptions of the schema (EDuplicateRecord ...) arrive as
// General; exceptionName() tells which.
// Where the operator can act on the cause (the database file held by another process, the
// engine's lock folder out of reach), the text begins with a line saying so in words.

#include <QString>
#include <QVector>
#include <exception>
#include <functional>

namespace Firebird { class IStatus; }

class DbError : public std::exception
{
public:
    enum class Kind { General, ForeignKey, LostConnection, Check, Unique, LockConflict, NotNull };

    DbError(Kind kind, const QString &text, int sqlCode = 0, long gdsCode = 0);

    // Builds the error from a failed call's status vector (text by the client library).
    static DbError fromStatus(const Firebird::IStatus *status);

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    int sqlCode() const { return m_sqlCode; }
    long gdsCode() const { return m_gdsCode; }              // first gds code of the vector
    const QVector<long> &gdsCodes() const { return m_gdsCodes; }
    bool hasGdsCode(long code) const { return m_gdsCodes.contains(code); }

    // For a named exception of the schema: its name ("EDuplicateRecord") and its own message
    // ("EDuplicateRecord."), without the exception number and the trigger lines. Empty otherwise.
    const QString &exceptionName() const { return m_exceptionName; }
    const QString &exceptionMessage() const { return m_exceptionMessage; }

    // A database file on this computer that another process holds open (the embedded engine
    // keeps a file to one process): it may open once that process lets it go.
    bool databaseBusy() const;
    // A file that is no database of this engine, or a damaged or cut one: opening it again
    // cannot help.
    bool databaseDamaged() const;

    // The text shown when a row is held by another connection.
    static QString lockConflictText();

    // Tests: f sees every error the engine reports, on the thread that met it (the harness keeps
    // each case's first, which later failures follow from). Empty to stop.
    static void setEngineErrorObserver(std::function<void(const DbError &)> f);

    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_text;
    int m_sqlCode;
    long m_gdsCode;
    QVector<long> m_gdsCodes;
    QString m_exceptionName;
    QString m_exceptionMessage;
    bool m_damaged = false;
    QByteArray m_what;
};
