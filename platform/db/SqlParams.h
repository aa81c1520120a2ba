#pragma once
// Named parameters in SQL text: :Name, ?Name, :"Name", ?"Name" and a bare ? are turned into
// Firebird's positional markers. Quoted strings, quoted identifiers and comments are left
// alone; so are the bodies of EXECUTE BLOCK and of procedure/trigger DDL, where :name is a
// local variable.

#include <QString>
#include <QStringList>

struct ParsedSql
{
    QString sql;          // with every parameter replaced by ?
    QStringList names;    // one per marker, in order; empty for a bare ?
};

ParsedSql parseSqlParams(const QString &sql);
