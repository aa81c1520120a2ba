#pragma once
// Failures inside the report windows' handlers. The program installs its common error reporter
// here at start-up (it lives above platform/); the handler is called inside the catch block
// with the handler's fixed message, so the reporter can add the exception's text.
#include <QString>
#include <functional>

namespace lovir::report {

void SetFailureReporter(std::function<void(const QString& message)> reporter);
// "Проблемы при выполнении функции\r<where>\rКод ошибки: <code>", handed to the reporter; call
// it only from a catch block.
void ReportFailure(const char* classDotMethod, const char* hexCode);

} // namespace lovir::report
