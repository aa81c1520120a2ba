#pragma once
// The window layout store: a window's place and size kept in an ini file section as the keys
// Height, Left, PixelsPerInch, Top and Width.
#include <QString>

class QSplitter;
class QWidget;

namespace lovir {

// Writes the window's geometry into Section of the ini file at Path (other content kept).
// Answers false when the file could not be written, or the window was never shown.
bool SaveWindowLayout(const QWidget* window, const QString& path, const QString& section);

// Restores the window's geometry from Section; answers false (window untouched) when the section
// holds no complete layout. A layout stored at another pixel density is scaled to this one. A
// place on no screen, or at 0,0 (where an unplaced window lands), is not taken: only the size,
// and the window opens over its opener.
bool RestoreWindowLayout(QWidget* window, const QString& path, const QString& section);

// Gives the first pane of a two-pane splitter Size pixels and the second the rest of what the
// splitter holds now, so that a size saved from sizes() comes back the same. Call it once the
// splitter is laid out (shown): before, its room is not known and Qt scales the sizes to fit.
// Answers false (nothing changed) when Size is not positive or the splitter has no room yet.
bool SetLeadingPane(QSplitter* splitter, int size);

} // namespace lovir
