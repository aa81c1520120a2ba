/*
 * Turns the exception caught in a report window into one message, handed to the installed reporter
 * or, without one, shown in a box with the exception's own text.
 */
#include "ReportFailure.h"

#include "ReportError.h"
#include "platform/ui/MessageBox.h"

#include <exception>

namespace lovir::report {

static std::function<void(const QString&)>& reporter()
{
    // Built on first use, so a reporter can be installed even while other static objects are being
    // constructed.
    static std::function<void(const QString&)> r;
    return r;
}

void SetFailureReporter(std::function<void(const QString& message)> r) { reporter() = std::move(r); }

void ReportFailure(const char* classDotMethod, const char* hexCode)
{
    const QString msg = QStringLiteral("Проблемы при выполнении функции\r%1\rКод ошибки: <%2>")
                            .arg(QLatin1String(classDotMethod), QLatin1String(hexCode));
    if (reporter()) {
        reporter()(msg);
        return;
    }
    // no reporter installed (a tool or a test without the program's core): a plain box
    QString what;
    try {
        // Outside a catch block current_exception() is null: nothing is rethrown, what stays empty
        // and the box shows msg alone.
        if (auto e = std::current_exception()) std::rethrow_exception(e);
    } catch (const ReportError& e) {
        what = e.text();
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
        what = QStringLiteral("неизвестная ошибка");
    }
    ShowMessage(what.isEmpty() ? msg : msg + QStringLiteral("\r\r") + what, QStringLiteral("Ошибка"), MsgIcon::Error);
}

} // namespace lovir::report
