#include "platform/ui/Application.h"

#include <cstdio>

namespace lovir {

namespace {
std::function<void(std::exception_ptr)>& handler()
{
    static std::function<void(std::exception_ptr)> h;
    return h;
}
} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleUnhandledException(std::current_exception());
    }
    return false;
}

void SetUnhandledExceptionHandler(std::function<void(std::exception_ptr)> h)
{
    handler() = std::move(h);
}

void HandleUnhandledException(std::exception_ptr e)
{
    if (handler()) {
        try {
            handler()(e);
        } catch (...) {
        }
        return;
    }
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        std::fprintf(stderr, "Unhandled exception: %s\n", x.what());
    } catch (...) {
        std::fprintf(stderr, "Unhandled exception\n");
    }
}

} // namespace lovir
