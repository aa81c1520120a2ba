/*
 * Answers the time and waits from one process-wide state, either real or fixed. While it is fixed,
 * a wait moves the stored time and runs one round of events; otherwise it alternates event rounds
 * and short sleeps until the interval has passed.
 */
#include "platform/sys/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

namespace lovir {

namespace {
struct ClockState {
    bool fixed = false;
    QDateTime time;
    qint64 waited = 0;
};
ClockState& state()
{
    static ClockState s;
    return s;
}
} // namespace

QDateTime Clock::now()
{
    return state().fixed ? state().time : QDateTime::currentDateTime();
}

QDate Clock::today()
{
    return now().date();
}

void Clock::wait(int ms)
{
    if (ms <= 0) return;
    state().waited += ms;
    if (state().fixed) {
        state().time = state().time.addMSecs(ms);
        QCoreApplication::processEvents();
        return;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Measured again because handling events may use up the interval: a negative remainder
        // cast to unsigned long would become an enormous sleep.
        const qint64 left = ms - t.elapsed();
        if (left > 0)
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 20)));
    }
}

void Clock::setFixed(const QDateTime& t)
{
    state().fixed = true;
    state().time = t;
}

void Clock::advance(qint64 ms)
{
    if (state().fixed) state().time = state().time.addMSecs(ms);
}

void Clock::reset()
{
    state() = ClockState{};
}

bool Clock::isFixed()
{
    return state().fixed;
}

qint64 Clock::waitedMs()
{
    return state().waited;
}

bool FireTimer(QTimer* timer)
{
    if (!timer || !timer->isActive()) return false;
    QTimerEvent ev(timer->timerId());
    // QTimer acts only on its own id. The event is handled before sendEvent returns, and a
    // single-shot timer stops as usual.
    QCoreApplication::sendEvent(timer, &ev);
    return true;
}

} // namespace lovir
