#include "platform/ui/Application.h"

#include "platform/ui/FailureReporter.h"

#include <QPointer>
#include <QWidget>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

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

namespace {
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalFd = -1;
std::atomic<bool> terminationRequested{false};

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kTerminationSignals) sigaddset(&set, sig);
    return set;
}

// Takes what has come; true when a signal was there.
bool drainSignals()
{
    bool any = false;
    signalfd_siginfo info;
    while (signalFd >= 0 && ::read(signalFd, &info, sizeof info) == ssize_t(sizeof info)) any = true;
    if (any && !terminationRequested.exchange(true)) {
        // The loops are left by the thread that runs them, also when another thread asked.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::AutoConnection);
    }
    return any;
}
} // namespace

void BlockTerminationSignals()
{
    const sigset_t set = terminationSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals()
{
    BlockTerminationSignals();
    if (signalFd >= 0) return;
    const sigset_t set = terminationSet();
    signalFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("signalfd");
        return;
    }
    auto* notifier = new QSocketNotifier(signalFd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { drainSignals(); });
    // One that came before is taken at the first turn of the loop.
    drainSignals();
}

TerminationSignals::~TerminationSignals() = default;

bool TerminationRequested()
{
    if (terminationRequested) return true;
    // Also where no event loop runs (a blocking wait asks between its slices).
    drainSignals();
    return terminationRequested;
}

namespace {

// Holds a window beside the modal window it was shown over until that one hides.
class BesideModal : public QObject {
public:
    BesideModal(QWidget* window, QWidget* modal) : QObject(window), m_window(window), m_modal(modal)
    {
        modal->installEventFilter(this);
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // At once, not later: the modal window may be deleted right after it hides, and with
        // it the windows it owns.
        if (o == m_modal && e->type() == QEvent::Hide) release();
        // Closed by the operator: the keys go back to the modal window it stood beside.
        if (o == m_window && e->type() == QEvent::Hide) GiveActivationBack(m_modal);
        return false;
    }

private:
    void release()
    {
        if (m_modal) m_modal->removeEventFilter(this);
        m_modal = nullptr;
        if (m_window) m_window->removeEventFilter(this);
        if (QWidget* w = m_window) {
            const QRect place = w->geometry();
            w->hide();
            w->setParent(nullptr, w->windowFlags());
            w->setGeometry(place);
        }
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_modal;
};

} // namespace

void ShowBesideModal(QWidget* window)
{
    QWidget* modal = QApplication::activeModalWidget();
    const bool moved = window->testAttribute(Qt::WA_Moved);
    if (modal && modal != window && window->parentWidget() != modal && !window->isAncestorOf(modal)) {
        const QRect place = window->geometry();
        const bool placed = moved || window->testAttribute(Qt::WA_Resized);
        window->setParent(modal, window->windowFlags() | Qt::Window);
        if (placed) window->setGeometry(place);
        new BesideModal(window, modal);
    }
    // A window with no place of its own opens over the one it is opened from, not where the
    // window system puts it (the corner, with no window manager).
    QWidget* over = modal ? modal : QApplication::activeWindow();
    if (!moved && over && over != window && over->isVisible()) {
        QRect r(QPoint(0, 0), window->size());
        r.moveCenter(over->geometry().center());
        window->move(r.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace lovir
