#pragma once
// Where the operator's keys go and what a window lets him see, checked on the real display.
//
// On an X display the keys go where the server's input focus is: when it is the root window (or
// none), the shortcuts stop and the other keys go to whatever window the pointer lies over,
// whatever Qt believes. Elsewhere (offscreen) Qt's own focus window is asked.
#include <QString>
#include <Qt>
#include <QStringList>

class QAbstractItemView;
class QWidget;

namespace lovir::test {

// Empty when the keys are on a shown window of the program; else where they are.
QString KeysFault();
// Waits (within ms) for the keys to come to a window of the program; empty when they came.
QString WaitForKeys(int ms);
// A key (an X key symbol) pressed and let go at the window the X server's input focus is on,
// whatever program shows it; false when the focus is on no window or the key has no code.
bool KeyToServerFocus(unsigned keysym);

// A key as the X server hands it on with no window manager: to the window its input focus is
// on (waited for a moment, as the operator's finger would), that window's shortcuts first, then
// its focused control. False, with the failure recorded, when the server holds the keys on no
// window of the program. Off X, to the window Qt has active.
bool ServerKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString());

// What a window shows of its main content, as the operator sees it on the screen: a list, tree
// or grid shows at least three of its rows (all when fewer), a text at least five of its lines,
// a report preview at least 600 pixels of its page's width and 400 of its height (all when
// smaller). Each fault as "<what>: <why>".
QStringList ContentFaults(QWidget* window);

// What Enter in a focused control means, by the control's kind.
enum class EnterMeans {
    Ok,      // a plain value (a field, a tick, a choice) or a list whose rows have no action:
             // left to the window, which presses its "ОК" where it means one
    Click,   // a button: pressed (a tool button with a menu opens it)
    Row,     // a list whose rows have an action (Enter's, a double click's): taken for the row
    Taken,   // a text, an editable choice, a field kept by a button of its own, a grid of
             // panels and its fields, a control of the program's own: taken by the control
};
EnterMeans EnterMeaning(const QWidget* control);
// Whether the program acts on a list's row (Enter or a double click on it).
bool HasRowAction(const QAbstractItemView* view);
const char* EnterMeansText(EnterMeans means);

// Enter given to the focused control with its own work held back: its signals blocked, Enter
// that reaches the window stopped there, a menu it opens closed. Empty when it did what its kind
// means, else what it did instead.
QString EnterFault(QWidget* control, EnterMeans means);

} // namespace lovir::test
