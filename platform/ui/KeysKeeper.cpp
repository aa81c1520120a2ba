#include "platform/ui/Application.h"
#include "platform/ui/PageKeys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>
#include <vector>

// Where the keys go when windows open and close (the activation code of Application.h).
namespace lovir {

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
    // or a tool button would then take no Enter at all. A tick or a choice is a value, not a
    // button: its Enter stays the window's.
    static bool pressesButton(QObject* o, const QKeyEvent* e)
    {
        if (!IsPlainEnter(e) || e->isAutoRepeat())
            return false;
        auto* b = qobject_cast<QAbstractButton*>(o);
        if (!b || b != QApplication::focusWidget() || !b->isEnabled() || !b->isVisible())
            return false;
        if (auto* push = qobject_cast<QPushButton*>(b)) {
            if (push->autoDefault() || push->isDefault() || push->menu()) return false;
        } else if (auto* tool = qobject_cast<QToolButton*>(b)) {
            if (tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
                tool->showMenu();
                return true;
            }
        } else {
            return false;
        }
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

} // namespace lovir
