#pragma once
// The one clock of the program: "now" and "today" and waiting. A test sets the time or lets
// waits pass at once, so that no test sleeps.
#include <QDateTime>
#include <functional>

class QTimer;

namespace lovir {

class Clock {
public:
    static QDateTime now();
    static QDate today();
    // Waits ms milliseconds while letting pending events run (the window keeps painting).
    static void wait(int ms);

    // Tests: a fixed time that wait() advances instead of sleeping.
    static void setFixed(const QDateTime& t);
    static void advance(qint64 ms);
    static void reset();            // back to the real clock
    static bool isFixed();
    static qint64 waitedMs();       // total wait() time asked for since the last reset (tests)
};

// Fires an active QTimer now, as if its interval had passed. Returns false when it is not active.
bool FireTimer(QTimer* timer);

} // namespace lovir
