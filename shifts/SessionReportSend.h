#pragma once
// The closed shift's prepared report sent to the office server.
#include <QByteArray>

void SendSessionReport(int SessionNum, const QByteArray& Prepared);
