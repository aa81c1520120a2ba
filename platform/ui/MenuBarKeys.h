#pragma once
// A menu bar in a window of its own (not a main window's) used from the keyboard.
class QMenuBar;

namespace lovir {

// Alt pressed and let go highlights the bar's first entry, the arrows move the highlight along
// it, Enter gives the entry, Esc leaves the bar. The entry the keys are on is highlighted also
// when it is a command of its own, not a menu: the style would show it only with its menu open.
void MenuBarByKeys(QMenuBar* bar);

} // namespace lovir
