#pragma once
// A menu bar in a window of its own (not a main window's) reached from the keyboard.
class QMenuBar;

namespace lovir {

// Alt pressed and let go highlights the bar's first entry; the arrows move along it, Enter
// gives the entry, Esc leaves the bar. The bar's own style decides this, so it is told here.
void ReachByAlt(QMenuBar* bar);

} // namespace lovir
