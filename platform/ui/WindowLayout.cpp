#include "platform/ui/WindowLayout.h"

#include "platform/ini/IniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QWidget>

#include <algorithm>

namespace lovir {

namespace {

int LogicalDpi(const QWidget* window)
{
    const int dpi = window->logicalDpiY();
    return dpi > 0 ? dpi : 96;
}

} // namespace

bool SaveWindowLayout(const QWidget* window, const QString& path, const QString& section)
{
    // A window never shown has no place of its own to keep: it would be stored at 0,0.
    if (!window || !window->testAttribute(Qt::WA_WState_Created)) return false;
    IniFile ini(path);
    // A maximised window keeps the place it had before.
    const QRect g = window->isMaximized() || window->isFullScreen() ? window->normalGeometry()
                                                                     : window->geometry();
    ini.writeInteger(section, QStringLiteral("Height"), g.height());
    ini.writeInteger(section, QStringLiteral("Left"), g.x());
    ini.writeInteger(section, QStringLiteral("PixelsPerInch"), LogicalDpi(window));
    ini.writeInteger(section, QStringLiteral("Top"), g.y());
    ini.writeInteger(section, QStringLiteral("Width"), g.width());
    return ini.save();
}

bool RestoreWindowLayout(QWidget* window, const QString& path, const QString& section)
{
    if (!window) return false;
    const IniFile ini(path);
    for (const char* key : {"Height", "Left", "Top", "Width"})
        if (!ini.valueExists(section, QString::fromLatin1(key))) return false;
    int width = ini.readInteger(section, QStringLiteral("Width"));
    int height = ini.readInteger(section, QStringLiteral("Height"));
    const int left = ini.readInteger(section, QStringLiteral("Left"));
    const int top = ini.readInteger(section, QStringLiteral("Top"));
    const int storedDpi = ini.readInteger(section, QStringLiteral("PixelsPerInch"), LogicalDpi(window));
    const int dpi = LogicalDpi(window);
    if (storedDpi > 0 && storedDpi != dpi) {
        width = width * dpi / storedDpi;
        height = height * dpi / storedDpi;
    }
    if (width <= 0 || height <= 0) return false;
    width = qMax(width, window->minimumWidth());
    height = qMax(height, window->minimumHeight());
    const QRect rect(left, top, width, height);
    // A place on a monitor that is gone would put the window out of reach, and 0,0 is where a
    // window nobody placed lands with no window manager: the size alone is kept, and the window
    // opens over the window it is opened from.
    bool onScreen = false;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(rect)) onScreen = true;
    if (!onScreen || (left == 0 && top == 0)) {
        window->resize(rect.size());
        return true;
    }
    window->setGeometry(rect);
    return true;
}

bool SetLeadingPane(QSplitter* splitter, int size)
{
    if (!splitter || size <= 0) return false;
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() != 2) return false;
    const int total = sizes[0] + sizes[1];
    if (total <= 1) return false;
    const int lead = std::min(size, total - 1);
    splitter->setSizes({lead, total - lead});
    return true;
}

} // namespace lovir
