#include "platform/ui/Application.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// The X server's input focus handed back across programs (ReturningServerFocus in Application.h).
namespace lovir {

namespace {

xcb_connection_t* XConnection()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t InputFocus(xcb_connection_t* c)
{
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> r(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr),
                                                                          &std::free);
    return r ? r->focus : xcb_window_t(XCB_WINDOW_NONE);
}

// A window of a program other than this one, shown: it may be given the keys.
bool ShownElsewhere(xcb_connection_t* c, xcb_window_t w)
{
    if (w == XCB_WINDOW_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
    for (QWindow* own : QGuiApplication::allWindows())
        if (own->handle() && own->winId() == w) return false;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Whether the keys lie on no window, or on one of this program's.
bool FocusLost(xcb_connection_t* c)
{
    const xcb_window_t now = InputFocus(c);
    if (now == XCB_WINDOW_NONE || now == XCB_INPUT_FOCUS_POINTER_ROOT) return true;
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
        if (it.data->root == now) return true;
    for (QWindow* own : QGuiApplication::allWindows())
        if (own->handle() && own->winId() == now) return true;
    return false;
}

} // namespace

void ReturningServerFocus(const std::function<void()>& run)
{
    xcb_connection_t* c = XConnection();
    const xcb_window_t before = c ? InputFocus(c) : xcb_window_t(XCB_WINDOW_NONE);
    const bool elsewhere = c && ShownElsewhere(c, before);
    run();
    if (!elsewhere || !FocusLost(c) || !ShownElsewhere(c, before)) return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, before, XCB_CURRENT_TIME);
    // Done before the process ends: a round trip makes sure the server has it.
    InputFocus(c);
}

} // namespace lovir
