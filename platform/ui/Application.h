#pragma once
// The application object: a QApplication whose event delivery catches every exception and
// hands it to the failure reporter, so that no exception escapes into Qt's event loop.
#include <QApplication>

#include <functional>

namespace lovir {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, logout, shutdown) never run a handler: they are
// blocked in every thread (BlockTerminationSignals, first thing in main, so that every thread
// started later, the database engine's too, inherits the mask) and read from a signalfd. While
// an object of this class lives they end the program the orderly way: the user-interface thread
// leaves every event loop with code 0 (open modal windows return as if cancelled), so the code
// after the main loop saves and detaches as on "Выход". A signal that came before it is taken
// when it is made. The engine's own handlers for these signals never run, so a stop cannot
// shut the engine down under an attachment.
void BlockTerminationSignals();
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
};
// Whether such a signal has arrived (code that would start an event loop checks it first, and
// a blocking wait between its slices).
bool TerminationRequested();

// Shows a window that is not modal while a modal window runs (the desk's main window is one):
// it becomes a window of that modal window for as long as that one is shown, so its keys and
// clicks reach it instead of being blocked; when the modal window hides it is let go, hidden,
// and no longer owned by it. With no modal window it is simply shown.
void ShowBesideModal(QWidget* window);

// When a window closes and no shown window holds the keys, they go back to the window it was
// opened from, or, when that one has closed too, to the nearest window still open under it
// (the desk at the bottom); under a modal window, to it or a window of its own. Done for every
// window of the program as it closes; this asks for it at once, window being the one preferred
// (null: the nearest). With no window manager (a bare X server) no window would be active
// otherwise: the shortcuts, which need an active window, would stop working, and the other keys
// would go to whatever window the pointer lies over.
void GiveActivationBack(QWidget* window);

// Runs what shows the last window of a process that ends after it (a second start's box): once
// that is done, the X server's keys go back to the window of another program that held them
// before, when they fell to no window; with no window manager nothing else would hand them on.
void ReturningServerFocus(const std::function<void()>& run);

} // namespace lovir
