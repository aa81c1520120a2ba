#include "platform/ui/Application.h"

#include "platform/ui/FailureReporter.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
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

namespace {

// A window the keys may be given to: shown, a window of its own, and one that takes them.
bool TakesKeys(const QWidget* w)
{
    if (!w || !w->isWindow() || !w->isVisible() || w->testAttribute(Qt::WA_DontShowOnScreen)) return false;
    const Qt::WindowType t = w->windowType();
    if (t != Qt::Window && t != Qt::Dialog) return false;
    return !w->testAttribute(Qt::WA_ShowWithoutActivating) && !(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

bool OwnedBy(const QWidget* owner, const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w == owner) return true;
    return false;
}

// Where the keys go when a window closes. Every window is told, as it is shown, the window it
// was opened from; when one closes and no shown window holds the keys, they go to that window,
// or, when it has closed too, to the window it was opened from, and so on down to the desk.
// With a window manager it hands them over itself; with none (a bare X server) they would fall
// to the root window: the shortcuts, which need an active window, stop, and the other keys go
// to whatever window the pointer lies over.
class KeysKeeper : public QObject {
public:
    static KeysKeeper& instance()
    {
        static auto* keeper = [] {
            auto* k = new KeysKeeper(qApp);
            qApp->installEventFilter(k);
            QObject::connect(qApp, &QGuiApplication::focusWindowChanged, k, [k](QWindow* w) { k->focusChanged(w); });
            return k;
        }();
        return *keeper;
    }

    QWidget* openerOf(const QWidget* w) const
    {
        for (const auto& [window, opener] : m_openers)
            if (window == w) return opener;
        return nullptr;
    }

    // The window that should hold the keys now, the preferred one when it still can.
    QWidget* target(QWidget* preferred) const
    {
        QList<QWidget*> chain;
        for (QWidget* w = preferred; w && !chain.contains(w); w = openerOf(w)) chain << w;
        for (const QPointer<QWidget>& r : m_recent)
            if (r && !chain.contains(r.data())) chain << r.data();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!chain.contains(w)) chain << w;
        // Under a modal window only it and the windows it owns take keys.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !TakesKeys(modal)) modal = nullptr;
        for (QWidget* w : chain)
            if (TakesKeys(w) && (!modal || OwnedBy(modal, w))) return w;
        return modal;
    }

    // Hands the keys to the target unless a shown window not blocked by a modal one holds them.
    void giveBack(QWidget* preferred)
    {
        QWidget* now = QApplication::activeWindow();
        QWidget* modal = QApplication::activeModalWidget();
        if (now && now->isVisible() && (!modal || OwnedBy(modal, now))) return;
        if (QWidget* to = target(preferred); to && to != now) to->activateWindow();
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if (t == QEvent::KeyPress) return pressesButton(o, static_cast<QKeyEvent*>(e));
        if ((t != QEvent::Show && t != QEvent::Hide && t != QEvent::WindowActivate) || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (!w->isWindow()) return false;
        if (t == QEvent::WindowActivate) {
            m_recent.removeAll(w);
            m_recent.prepend(w);
            for (qsizetype i = m_recent.size() - 1; i >= 0; --i)
                if (!m_recent.at(i)) m_recent.removeAt(i);
        } else if (t == QEvent::Show) {
            shown(w);
        } else if (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog) {
            closed(w);
        }
        return false;
    }

private:
    using QObject::QObject;

    // Enter presses the focused button, whatever its window: Qt lets it press only a dialog's
    // default buttons, and a button made no default (so that Enter in a field presses nothing)
    // would then take no Enter at all.
    static bool pressesButton(QObject* o, const QKeyEvent* e)
    {
        if ((e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) || (e->modifiers() & ~Qt::KeypadModifier) || e->isAutoRepeat())
            return false;
        auto* b = qobject_cast<QPushButton*>(o);
        if (!b || b != QApplication::focusWidget() || b->autoDefault() || b->isDefault() || !b->isEnabled() || !b->isVisible() || b->menu())
            return false;
        b->click();
        return true;
    }

    void shown(QWidget* w)
    {
        if (!TakesKeys(w)) return;
        m_lastShown.start();
        QWidget* opener = nullptr;
        if (QWidget* p = w->parentWidget(); p && p->window()->isVisible()) opener = p->window();
        else if (QWidget* a = QApplication::activeWindow(); a && a != w && a->isVisible()) opener = a;
        else if (QWidget* m = QApplication::activeModalWidget(); m && m != w && m->isVisible()) opener = m;
        else opener = target(nullptr);
        if (opener == w || (opener && OwnedBy(w, opener))) opener = nullptr;
        std::erase_if(m_openers, [w](const auto& p) { return !p.first || p.first == w; });
        m_openers.emplace_back(w, opener);
        // A modal window takes the keys wherever the pointer lies: with no window manager
        // nothing else would hand them to it.
        if (w->isModal() || w->windowModality() != Qt::NonModal) QTimer::singleShot(0, w, [w] {
            if (w->isVisible() && QApplication::activeModalWidget() == w && QApplication::activeWindow() != w) w->activateWindow();
        });
    }

    void closed(QWidget* w)
    {
        m_closed = openerOf(w);
        m_closedAt.start();
        // Once the closing is done: the code after it may show the next window, which then
        // takes the keys itself.
        QTimer::singleShot(0, this, [this, opener = QPointer<QWidget>(m_closed)] {
            if (!m_lastShown.isValid() || m_lastShown.elapsed() > m_closedAt.elapsed()) giveBack(opener);
        });
    }

    // The keys fell to no window of the program shortly after one closed (the server's word
    // came after the window was given back, or the window they were given to closed as well).
    void focusChanged(QWindow* w)
    {
        if (w || !m_closedAt.isValid() || m_closedAt.elapsed() > 2000) return;
        QTimer::singleShot(0, this, [this] {
            if (!QGuiApplication::focusWindow()) giveBack(m_closed);
        });
    }

    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> m_openers;
    QList<QPointer<QWidget>> m_recent;   // the most recently active first
    QPointer<QWidget> m_closed;          // the opener of the window closed last
    QElapsedTimer m_closedAt;
    QElapsedTimer m_lastShown;
};

void KeepKeys()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) KeysKeeper::instance();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(KeepKeys)

void GiveActivationBack(QWidget* window)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    KeysKeeper::instance().giveBack(window);
}

QWidget* OpenerOf(const QWidget* window)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return KeysKeeper::instance().openerOf(window);
}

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
