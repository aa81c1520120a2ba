#pragma once
// Where a closed shift's prepared report goes to the office. Empty until the office link is
// wired in; empty means the station has no office link and nothing is sent.
#include <QByteArray>
#include <functional>

// SessionNum, the prepared report in the report platform's stream format.
using TSendSessionReport = std::function<void(int SessionNum, const QByteArray& Prepared)>;

inline TSendSessionReport& SendSessionReportHook()
{
    static TSendSessionReport hook;
    return hook;
}
