/*
 * Hands a caught failure to the installed reporter; with none installed, a failure without a
 * message goes to stderr and any other to an error box.
 */
#include "platform/ui/FailureReporter.h"

#include "platform/ui/MessageBox.h"

#include <cstdio>

namespace lovir {

namespace {
FailureReporter& reporter()
{
    // Built on first use, so a reporter can be set even while other statics are still being
    // initialised.
    static FailureReporter r;
    return r;
}

QString errorText(std::exception_ptr e)
{
    // Rethrowing a null pointer is undefined; the empty text makes the box show the message alone.
    if (!e) return QString();
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("неизвестная ошибка");
    }
}
} // namespace

QString FailureMessage(const char* classDotMethod, const char* hexCode)
{
    return QStringLiteral("Проблемы при выполнении функции\r%1\rКод ошибки: <%2>")
        .arg(QString::fromLatin1(classDotMethod), QString::fromLatin1(hexCode));
}

void SetFailureReporter(FailureReporter r)
{
    reporter() = std::move(r);
}

void ReportFailure(const char* classDotMethod, const char* hexCode)
{
    // Outside a catch block current_exception() is null, and the failure then carries only its
    // message.
    ReportFailure(Failure{FailureMessage(classDotMethod, hexCode), std::current_exception()});
}

void ReportFailure(const Failure& failure)
{
    if (reporter()) {
        reporter()(failure);
        return;
    }
    const QString what = errorText(failure.error);
    if (failure.message.isEmpty()) {
        // An exception from the event loop carries no handler's message: the console gets it.
        std::fprintf(stderr, "Unhandled exception: %s\n", qPrintable(what));
        return;
    }
    ShowMessage(what.isEmpty() ? failure.message : failure.message + QStringLiteral("\r\r") + what,
                QStringLiteral("Ошибка"), MsgIcon::Error);
}

} // namespace lovir
