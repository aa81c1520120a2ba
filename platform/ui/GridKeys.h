#pragma once
// The keys that take the focus out of a grid, the same in every grid of the program: Ctrl+Tab
// leaves for the window's next control from any cell, Ctrl+Shift+Tab for the one before; plain
// Tab stays the grid's own.
#include <QKeyEvent>

namespace lovir {

inline bool LeavesGridKey(const QKeyEvent* e)
{
    return (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && (e->modifiers() & Qt::ControlModifier);
}

// Whether a leaving key goes to the control before the grid.
inline bool LeavesGridBackwards(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
}

} // namespace lovir
