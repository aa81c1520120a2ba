#pragma once
// The application object: a QApplication whose event delivery catches every exception and
// hands it to the failure reporter, so that no exception escapes into Qt's event loop.
#include <QApplication>

namespace lovir {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace lovir
