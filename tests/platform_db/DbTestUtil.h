#pragma once
// A fresh copy of the template database in a temporary folder, and connections to it.

#include "platform/db/Database.h"

#include <QTemporaryDir>
#include <memory>

class TempDatabase
{
public:
    TempDatabase();
    QString path() const { return m_path; }
    // A new connection to the copy (the caller owns it).
    std::unique_ptr<Database> connect() const;
    // Runs DDL or other statements in their own committed transaction.
    void exec(Database &db, const QString &sql) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};
