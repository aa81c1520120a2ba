#include "tests/support/WindowKeys.h"

#include "platform/report/ReportPreview.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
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
    while (!settled(to) && t.elapsed() < 20000 * SlowDown()) {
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

QStringList ContentFaults(QWidget* window)
{
    QStringList faults;
    if (!window || !window->isVisible()) return faults;
    // The part of a widget the operator sees: within every widget it lies in, and the screen.
    const auto seen = [window](const QWidget* w) {
        QRect r = w->rect();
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
        if (!v->isVisible() || !v->model() || v->window() != window || qobject_cast<QHeaderView*>(v)) continue;
        const int rows = v->model()->rowCount(v->rootIndex());
        if (rows == 0) continue;
        const int rowHeight = std::max(1, v->sizeHintForRow(0));
        const int want = std::min(rows, 3);
        const int shown = seen(v->viewport()).height() / rowHeight;
        if (shown < want) faults << QStringLiteral("%1: %2 of its rows in view, %3 wanted").arg(name(v)).arg(shown).arg(want);
    }
    const auto lines = [&](QWidget* edit, const QString& text, int lineHeight) {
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

} // namespace lovir::test
