#include "platform/ui/Application.h"

#include "platform/ui/FailureReporter.h"

#include <QPointer>
#include <QWidget>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <fcntl.h>
#include <sys/socket.h>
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
int signalPipe[2] = {-1, -1};
bool terminationRequested = false;

void onTerminationSignal(int sig)
{
    const int saved = errno;
    const char byte = char(sig);
    // Nothing else is safe here; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previousActions[std::size(kTerminationSignals)];
} // namespace

TerminationSignals::TerminationSignals()
{
    if (signalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
            std::perror("socketpair");
            return;
        }
        ::fcntl(signalPipe[0], F_SETFL, ::fcntl(signalPipe[0], F_GETFL) | O_NONBLOCK);
        ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
            char buf[64];
            while (::read(signalPipe[0], buf, sizeof buf) > 0) {
            }
            terminationRequested = true;
            QCoreApplication::exit(0);
        });
    }
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
        ::sigaction(kTerminationSignals[i], &sa, &previousActions[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (signalPipe[0] < 0) return;
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
        ::sigaction(kTerminationSignals[i], &previousActions[i], nullptr);
}

bool TerminationRequested()
{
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
