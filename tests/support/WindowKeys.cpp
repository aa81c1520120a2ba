/*
 * Checks where the keyboard goes, what Enter does there, and whether a window's contents can be
 * seen. On an X display the server's own input focus decides, compared with the window Qt counts
 * active; elsewhere Qt's view is used alone. EnterMeaning derives from a control's type and
 * connections what Enter should do, and EnterFault presses the key and compares the outcome with
 * the meaning it is handed. The checks return the fault in words, and an empty result means none
 * was found.
 */
#include "tests/support/WindowKeys.h"

#include "platform/report/ReportPreview.h"
#include "platform/ui/PageKeys.h"
#include "platform/ui/RtDBGroupGrid.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <optional>

#include <cstdlib>

namespace lovir::test {

namespace {

QString Called(const QWidget* w)
{
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return w->windowTitle().isEmpty() ? cls : QStringLiteral("%1 \"%2\"").arg(cls, w->windowTitle());
}

// The X server's input focus, or nothing when the display is not X.
std::optional<xcb_window_t> XFocus(xcb_window_t* root)
{
    // The native interface is null when Qt does not run on X. A request without a reply gives the
    // same empty result, so callers cannot tell the two apart.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return std::nullopt;
    xcb_connection_t* c = x11->connection();
    *root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!reply) return std::nullopt;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    return focus;
}

} // namespace

// Sends a press and a release through the X server to the window holding its input focus, without
// Qt's own event injection. False means nothing was sent: no X, no real focus window, or no
// keycode for the keysym. True says only that the events went out, not that a window acted on
// them.
bool KeyToServerFocus(unsigned keysym)
{
    xcb_window_t root = XCB_WINDOW_NONE;
    const std::optional<xcb_window_t> focus = XFocus(&root);
    if (!focus || *focus == XCB_WINDOW_NONE || *focus == XCB_INPUT_FOCUS_POINTER_ROOT || *focus == root) return false;
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, quint8(count)), nullptr);
    if (!map) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t code = 0;
    // The table holds keysyms_per_keycode symbols for each keycode, beginning at min_keycode. With
    // 7 symbols a row and a lowest keycode of 8, index 200 lies in row 28 and gives keycode 36.
    // Zero can stand for not found because X keycodes start at 8.
    for (int i = 0; i < count * map->keysyms_per_keycode && !code; ++i)
        if (syms[i] == keysym) code = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
    std::free(map);
    if (!code) return false;
    for (const quint8 type : {quint8(XCB_KEY_PRESS), quint8(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t e{};
        e.response_type = type;
        e.detail = code;
        e.time = XCB_CURRENT_TIME;
        e.root = root;
        e.event = *focus;
        e.child = XCB_WINDOW_NONE;
        e.same_screen = 1;
        xcb_send_event(c, 1, *focus, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&e));
    }
    // xcb only queues requests; without the flush the events could wait in its buffer.
    xcb_flush(c);
    return true;
}

// Besides finding the focused window among the program's own, this demands that Qt counts the same
// one active, since the two can differ while a focus change is still on its way.
QString KeysFault()
{
    xcb_window_t root = 0;
    if (const auto focus = XFocus(&root)) {
        if (*focus == XCB_NONE) return QStringLiteral("the display's keys go to no window");
        if (*focus == root || *focus == XCB_INPUT_FOCUS_POINTER_ROOT)
            return QStringLiteral("the display's keys fell to the root window");
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->internalWinId() == *focus) {
                if (QApplication::activeWindow() != w)
                    return QStringLiteral("the display gives the keys to %1, the program does not count it active").arg(Called(w));
                return QString();
            }
        return QStringLiteral("the display's keys are on a window not shown by the program");
    }
    QWindow* f = QGuiApplication::focusWindow();
    return f && f->isVisible() ? QString() : QStringLiteral("no window has the keys");
}

// Polls until the fault is gone or ms have passed, and returns the last fault. The first look
// comes before any wait, so settled focus costs no time and an ms of 0 makes a single check. qWait
// runs the event loop, which Qt needs to learn of a focus change.
QString WaitForKeys(int ms)
{
    QElapsedTimer t;
    t.start();
    QString fault = KeysFault();
    while (!fault.isEmpty() && t.elapsed() < ms) {
        QTest::qWait(20);
        fault = KeysFault();
    }
    return fault;
}

namespace {
// The shown window of the program the server's input focus is on; null when none.
QWidget* ServerKeysWindow()
{
    xcb_window_t root = 0;
    const auto focus = XFocus(&root);
    if (!focus) return QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->internalWinId() == *focus) return w;
    return nullptr;
}
} // namespace

bool ServerKey(int key, Qt::KeyboardModifiers mods, const QString& text)
{
    // The operator types once the window in front shows its focus: the server's focus may come
    // to it a moment after it is shown.
    const auto settled = [](QWidget* to) {
        QWidget* front = QApplication::activeModalWidget();
        return to && QApplication::activeWindow() == to && (!front || !front->isVisible() || front == to);
    };
    QWidget* to = ServerKeysWindow();
    QElapsedTimer t;
    t.start();
    // With a slowdown of 3 the limit is 6000 ms. When it runs out the key is still sent if a
    // window of the program has the focus; only a missing window or native handle is a failure.
    while (!settled(to) && t.elapsed() < 2000 * SlowDown()) {
        QTest::qWait(20);
        to = ServerKeysWindow();
    }
    if (!to || !to->windowHandle()) {
        ADD_FAILURE() << "a key pressed where " << KeysFault().toStdString();
        return false;
    }
    QTest::sendKeyEvent(QTest::Click, to->windowHandle(), Qt::Key(key), text, mods);
    QCoreApplication::processEvents();
    return true;
}

// Measures how much of a report page, of item views and of texts is really visible and lists those
// below a minimum. The minimum shrinks with the content, so a list of two rows needs only two in
// view. A null or hidden window gives an empty list.
QStringList ContentFaults(QWidget* window)
{
    QStringList faults;
    if (!window || !window->isVisible()) return faults;
    // The part of a widget the operator sees: within every widget it lies in, and the screen.
    const auto seen = [window](const QWidget* w) {
        QRect r = w->rect();
        // Each pass clips in the coordinates of p, then shifts to its parent's; the loop stops at
        // the window before shifting, as mapToGlobal needs. A viewport 100 high at y 60 in a
        // parent 120 high keeps 60.
        for (const QWidget* p = w; p; p = p->parentWidget()) {
            r = r.intersected(p->rect());
            if (p == window || p->isWindow()) break;
            r.translate(p->pos());
        }
        QRect global(window->mapToGlobal(r.topLeft()), r.size());
        if (window->screen()) global = global.intersected(window->screen()->geometry());
        return global.size();
    };
    const auto name = [](const QWidget* w) {
        return QStringLiteral("%1 %2").arg(QLatin1String(w->metaObject()->className()), w->objectName());
    };

    if (auto* preview = qobject_cast<report::ReportPreview*>(window); preview && preview->pageCount() > 0) {
        auto* area = preview->findChild<QScrollArea*>();
        if (area && area->widget()) {
            const QSize page = area->widget()->size();
            const QSize in = seen(area->viewport());
            const int wantW = std::min(page.width(), 600), wantH = std::min(page.height(), 400);
            if (in.width() < wantW || in.height() < wantH)
                faults << QStringLiteral("the report's page: %1×%2 of it in view, %3×%4 wanted")
                              .arg(in.width()).arg(in.height()).arg(wantW).arg(wantH);
        }
    }
    for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
        // Header views are item views too and share the table's model, so they would be measured
        // as lists of their own. Children belonging to another top-level window are passed over.
        if (!v->isVisible() || !v->model() || v->window() != window || qobject_cast<QHeaderView*>(v)) continue;
        const int rows = v->model()->rowCount(v->rootIndex());
        if (rows == 0) continue;
        // The hint can be -1, so the divisor is kept at 1 or more. Rows 20 high in a visible
        // height of 50 count as 2, a fault if the model has three or more.
        const int rowHeight = std::max(1, v->sizeHintForRow(0));
        const int want = std::min(rows, 3);
        const int shown = seen(v->viewport()).height() / rowHeight;
        if (shown < want) faults << QStringLiteral("%1: %2 of its rows in view, %3 wanted").arg(name(v)).arg(shown).arg(want);
    }
    const auto lines = [&](QWidget* edit, const QString& text, int lineHeight) {
        // Lines are counted by their breaks, without wrapping: two breaks make three lines, and
        // three are wanted in view.
        const int total = int(text.count(QLatin1Char('\n'))) + 1;
        if (text.isEmpty() || !edit->isVisible() || edit->window() != window) return;
        const int want = std::min(total, 5);
        const int shown = seen(edit).height() / std::max(1, lineHeight);
        if (shown < want) faults << QStringLiteral("%1: %2 of its lines in view, %3 wanted").arg(name(edit)).arg(shown).arg(want);
    };
    for (QPlainTextEdit* e : window->findChildren<QPlainTextEdit*>()) lines(e, e->toPlainText(), e->fontMetrics().lineSpacing());
    for (QTextEdit* e : window->findChildren<QTextEdit*>()) lines(e, e->toPlainText(), e->fontMetrics().lineSpacing());
    return faults;
}

namespace {

// Qt keeps connections' counts protected; a member pointer taken through a derived class reads them.
struct SignalPeek : QObject {
    using QObject::receivers;
};

int Receivers(const QObject* o, const char* signal)
{
    return (o->*(&SignalPeek::receivers))(signal);
}

} // namespace

bool HasRowAction(const QAbstractItemView* view)
{
    int own = Receivers(view, SIGNAL(activated(QModelIndex))) + Receivers(view, SIGNAL(doubleClicked(QModelIndex)));
    // The item views pass both on as their items' signals themselves.
    if (qobject_cast<const QListWidget*>(view)) {
        // The view's two internal connections are already in the sum, hence the subtraction: an
        // untouched list gives 2 + 0 - 2 = 0, one handler on itemDoubleClicked gives 2 + 1 - 2 =
        // 1.
        own += Receivers(view, SIGNAL(itemActivated(QListWidgetItem*))) + Receivers(view, SIGNAL(itemDoubleClicked(QListWidgetItem*))) - 2;
    } else if (qobject_cast<const QTableWidget*>(view)) {
        own += Receivers(view, SIGNAL(itemActivated(QTableWidgetItem*))) + Receivers(view, SIGNAL(itemDoubleClicked(QTableWidgetItem*)))
            + Receivers(view, SIGNAL(cellActivated(int,int))) + Receivers(view, SIGNAL(cellDoubleClicked(int,int))) - 2;
    } else if (qobject_cast<const QTreeWidget*>(view)) {
        own += Receivers(view, SIGNAL(itemActivated(QTreeWidgetItem*,int))) + Receivers(view, SIGNAL(itemDoubleClicked(QTreeWidgetItem*,int))) - 2;
    }
    return own > 0;
}

// The first match wins, so the order matters: check boxes and radio buttons are also
// QAbstractButtons, and item views and both text edits are also scroll areas. A control of no
// listed type is expected to keep Enter for itself.
EnterMeans EnterMeaning(const QWidget* w)
{
    // A grid of panels takes Enter to edit its record, in its fields too.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<const TRtDBGroupGrid*>(p)) return EnterMeans::Taken;
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) return EnterMeans::Ok;
    if (qobject_cast<const QAbstractButton*>(w)) return EnterMeans::Click;
    if (auto* view = qobject_cast<const QAbstractItemView*>(w)) return HasRowAction(view) ? EnterMeans::Row : EnterMeans::Ok;
    if (auto* box = qobject_cast<const QComboBox*>(w)) return box->isEditable() ? EnterMeans::Taken : EnterMeans::Ok;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractSlider*>(w)
        || qobject_cast<const QTabBar*>(w))
        return EnterMeans::Ok;
    if (auto* text = qobject_cast<const QPlainTextEdit*>(w)) return text->isReadOnly() ? EnterMeans::Ok : EnterMeans::Taken;
    if (auto* text = qobject_cast<const QTextEdit*>(w)) return text->isReadOnly() ? EnterMeans::Ok : EnterMeans::Taken;
    // A scrolled room for other controls.
    if (qobject_cast<const QAbstractScrollArea*>(w)) return EnterMeans::Ok;
    return EnterMeans::Taken;
}

const char* EnterMeansText(EnterMeans means)
{
    switch (means) {
    case EnterMeans::Ok: return "left to the window (its ОК)";
    case EnterMeans::Click: return "a press";
    case EnterMeans::Row: return "the row's action";
    case EnterMeans::Taken: return "the control's own";
    }
    return "";
}

namespace {

// Enter that reaches the window, and the menus shown, while one control is given Enter.
class EnterWatch : public QObject {
public:
    explicit EnterWatch(QWidget* window) : m_window(window)
    {
        window->installEventFilter(this);
        // The application is filtered as well because a menu's Show event goes to the menu, not to
        // the watched window.
        qApp->installEventFilter(this);
    }
    ~EnterWatch() override
    {
        if (m_window) m_window->removeEventFilter(this);
        qApp->removeEventFilter(this);
    }
    bool reachedWindow = false;
    bool menuShown = false;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_window && e->type() == QEvent::KeyPress && IsPlainEnter(static_cast<QKeyEvent*>(e))) {
            reachedWindow = true;
            // Swallowed, so that the window's own Enter action does not run during the check.
            return true;
        }
        if (e->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(o)) {
                menuShown = true;
                // A menu opened with exec blocks in its own loop, so the close is queued to run
                // from inside it. With the menu as context, the call is dropped if the menu is
                // deleted first.
                QTimer::singleShot(0, menu, [menu] { menu->close(); });
            }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

// Presses Enter on the control and reports how the outcome differs from means. The evidence is a
// flipped check, a menu that opened, or Enter arriving at the window; a surviving button gets its
// former state back afterwards.
QString EnterFault(QWidget* control, EnterMeans means)
{
    QPointer<QWidget> w(control);
    QPointer<QWidget> window(control->window());
    auto* button = qobject_cast<QAbstractButton*>(control);
    QAction* action = nullptr;
    if (auto* tool = qobject_cast<QToolButton*>(control)) action = tool->defaultAction();
    // A press shows as the check it flips: the button (or its action) made checkable meanwhile.
    const bool checkable = button && button->isCheckable();
    const bool checked = button && button->isChecked();
    const bool actionCheckable = action && action->isCheckable();
    const bool actionChecked = action && action->isChecked();
    // Blocked until the function ends, so neither the press nor the restoring below sets off
    // handlers connected to the control's signals.
    std::optional<QSignalBlocker> quiet(control);
    std::optional<QSignalBlocker> quietAction;
    if (action) {
        quietAction.emplace(action);
        action->setCheckable(true);
    }
    if (button) button->setCheckable(true);
    // A row is chosen first, as the operator's arrow would; a list with none has nothing to act on.
    if (auto* view = qobject_cast<QAbstractItemView*>(control); view && means == EnterMeans::Row && !view->currentIndex().isValid()) {
        if (view->model() && view->model()->rowCount(view->rootIndex()) > 0) QTest::keyClick(view, Qt::Key_Down);
        if (!view->currentIndex().isValid()) return QString();
    }
    bool reached = false;
    bool menu = false;
    {
        EnterWatch watch(window);
        QTest::keyClick(control, Qt::Key_Return);
        QCoreApplication::processEvents();
        reached = watch.reachedWindow;
        menu = watch.menuShown;
    }
    bool pressed = menu;
    if (w && button) {
        // A button that was unchecked and now reads checked was pressed. The check is put back
        // before the checkability, because setChecked does nothing on a button that is not
        // checkable.
        pressed = pressed || button->isChecked() != checked;
        button->setChecked(checked);
        button->setCheckable(checkable);
    }
    if (action) {
        pressed = pressed || action->isChecked() != actionChecked;
        action->setChecked(actionChecked);
        action->setCheckable(actionCheckable);
    }
    // This outranks the expected meaning: once the control is deleted or the window hidden, the
    // other findings no longer matter.
    if (!w || !window || !window->isVisible()) return QStringLiteral("Enter closed the window");
    switch (means) {
    case EnterMeans::Click:
        return pressed ? QString() : QStringLiteral("Enter does not press the button");
    case EnterMeans::Ok:
        return reached ? QString() : QStringLiteral("Enter does not reach the window");
    case EnterMeans::Row:
        return !reached ? QString() : QStringLiteral("Enter on a row does not do the row's action (it falls to the window)");
    case EnterMeans::Taken:
        return !reached ? QString() : QStringLiteral("Enter is not taken by the control");
    }
    return QString();
}

} // namespace lovir::test
