#pragma once
// The one hook through which the layers below the program's error reporter report a failure
// they must not let out: a handler's catch block, a grid that cannot store an edit, an
// exception that reached the event loop. The program installs its reporter here once at
// start-up; without one (a tool, a platform test) the failure is shown in a plain box.
#include <QString>
#include <exception>
#include <functional>

namespace lovir {

// "Проблемы при выполнении функции\r<Class.Method>\rКод ошибки: <CODE>"
QString FailureMessage(const char* classDotMethod, const char* hexCode);

struct Failure {
    // The fixed message of the handler that caught it; empty for an exception that reached
    // the event loop, which has no handler of its own.
    QString message;
    std::exception_ptr error;   // null when nothing was thrown
};

using FailureReporter = std::function<void(const Failure&)>;
void SetFailureReporter(FailureReporter reporter);

// From a catch block: the handler's message with the exception being handled. Exceptions the
// reporter raises (the silent abort) travel on to the caller.
void ReportFailure(const char* classDotMethod, const char* hexCode);
void ReportFailure(const Failure& failure);

} // namespace lovir
