#include "platform/ui/Application.h"

#include "platform/ui/FailureReporter.h"

namespace lovir {

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        try {
            ReportFailure(Failure{QString(), std::current_exception()});
        } catch (...) {
        }
    }
    return false;
}

} // namespace lovir
