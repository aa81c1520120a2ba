#pragma once
// Keeps the desktop's screen saver off while the program runs, where the session bus offers
// org.freedesktop.ScreenSaver. Returns false when there is nothing to ask.
#include <QString>

namespace lovir {

bool InhibitScreenSaver(const QString& application, const QString& reason);
void ReleaseScreenSaver();

} // namespace lovir
