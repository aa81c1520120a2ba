#pragma once
// Private to platform/db: the Firebird master interface and a status holder that turns
// a failed call into DbError.

#include "DbError.h"
#include <firebird/Interface.h>

class Database;

namespace dbimpl {

// The most bytes one character takes in a character set (Firebird's id); lengths are in bytes.
unsigned bytesPerChar(unsigned charSet);
// The refusal of a text longer than its column, named by its field, before the server sees it.
DbError textTooLong(const QString &field, qsizetype limit, qsizetype typed);
// Raises the refusal of a text with a control character (platform/sys/OperatorText.h), named
// by its field.
void refuseControlCharacter(const QString &field, const QString &text);
// The database's own character set (upper case), read when it opened; empty when unknown.
QString defaultCharset(const Database *db);

// The embedded engine's lock folder (FIREBIRD_LOCK), chosen and set before the engine loads.
QString engineLockDir();

Firebird::IMaster *master();
Firebird::IUtil *util();
Firebird::IProvider *provider();

// A status object for one call sequence; check() throws DbError when a call failed.
class Status
{
public:
    Status();
    ~Status();
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;

    Firebird::CheckStatusWrapper *operator&() { return &m_wrapper; }
    Firebird::CheckStatusWrapper *get() { return &m_wrapper; }
    bool failed() const;
    DbError error() const;
    void check();        // throws DbError and clears the status
    void clear();

private:
    Firebird::IStatus *m_status;
    mutable Firebird::CheckStatusWrapper m_wrapper;
};

} // namespace dbimpl
