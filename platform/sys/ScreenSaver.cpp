/*
 * Asks the screen saver service on the session bus to hold off and keeps the cookie it answers
 * with, which the release hands back to end that hold.
 */
#include "platform/sys/ScreenSaver.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace lovir {

namespace {
quint32 g_cookie = 0;
// Kept apart from the cookie, so that no cookie value, 0 included, has to mean "nothing held".
bool g_held = false;
}

bool InhibitScreenSaver(const QString& application, const QString& reason)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusInterface iface(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    if (!iface.isValid()) return false;
    QDBusReply<quint32> reply = iface.call(QStringLiteral("Inhibit"), application, reason);
    if (!reply.isValid()) return false;
    g_cookie = reply.value();
    g_held = true;
    return true;
}

void ReleaseScreenSaver()
{
    // Makes a release without a successful inhibit, or a second release, do nothing.
    if (!g_held) return;
    QDBusInterface iface(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
    if (iface.isValid()) iface.call(QStringLiteral("UnInhibit"), g_cookie);
    g_held = false;
}

} // namespace lovir
