#pragma once
// The application object: a QApplication whose event delivery catches every exception and
// hands it to one handler, so that no exception escapes into Qt's event loop.
#include <QApplication>
#include <exception>
#include <functional>

namespace lovir {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The handler of exceptions that reach the event loop (any QApplication subclass of ours).
void SetUnhandledExceptionHandler(std::function<void(std::exception_ptr)> handler);
// Hands an exception to that handler (also for callers that catch at their own boundary).
void HandleUnhandledException(std::exception_ptr e);

} // namespace lovir
