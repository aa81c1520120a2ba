#pragma once
// The program keeps Russian conventions whatever the desktop's locale is.

namespace lovir {

// The program's Russian conventions whatever LANG says, and with no Russian system locale
// generated: the format settings, and Qt's system and default locale (numbers, dates and sizes
// in Qt's own widgets and dialogs). Call it before the application object: Qt reads the system
// locale once, and the C library keeps the locale the environment gives it.
void UseRussianConventions();

} // namespace lovir
