#pragma once
// Where the operator's keys go and what a window lets him see, checked on the real display.
//
// On an X display the keys go where the server's input focus is: when it is the root window (or
// none), the shortcuts stop and the other keys go to whatever window the pointer lies over,
// whatever Qt believes. Elsewhere (offscreen) Qt's own focus window is asked.
#include <QString>
#include <Qt>
#include <QStringList>

class QWidget;

namespace lovir::test {

// Empty when the keys are on a shown window of the program; else where they are.
QString KeysFault();
// Waits (within ms) for the keys to come to a window of the program; empty when they came.
QString WaitForKeys(int ms);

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

} // namespace lovir::test
