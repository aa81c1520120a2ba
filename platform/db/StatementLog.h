#pragma once
// Measuring: a routine told of every statement a Query executes from now on, with its text and
// its values by marker position (as Query::setParam(int) takes them); an empty one stops it.
// One at a time; benches use it to replay the program's statements bare.
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>

using StatementLog = std::function<void(const QString &sql, const QVector<QVariant> &values)>;
void SetStatementLog(StatementLog log);
