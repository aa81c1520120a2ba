/*
 * Converts dates and times to day numbers and back: whole days from the epoch, with the time of
 * day as the fraction, so 1.25 is 1899-12-31 06:00.
 */
#include "platform/sys/DayCount.h"

#include <cmath>

namespace lovir {

namespace {
const QDate kEpoch(1899, 12, 30);
}

int DateToDays(const QDate& d)
{
    return static_cast<int>(kEpoch.daysTo(d));
}

QDate DaysToDate(int days)
{
    return kEpoch.addDays(days);
}

double DateTimeToDays(const QDateTime& dt)
{
    const int days = DateToDays(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction still counts forward from midnight.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime DaysToDateTime(double days)
{
    // Truncation matches the negative form: -1.25 is day -1 at 06:00, where floor would give day
    // -2.
    const double whole = std::trunc(days);
    const double frac = std::fabs(days - whole);
    const QDate d = DaysToDate(static_cast<int>(whole));
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::llround(frac * 86400000.0)) % 86400000));
}

} // namespace lovir
