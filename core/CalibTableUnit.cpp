/*
 * Finds the two table points around a level and reads the volume off the straight line through
 * them in integer arithmetic.
 */
#include "CalibTableUnit.h"

#include <stdexcept>

using lovir::Currency;

Currency CalibLevelToVolume(const QVector<TCalibPoint>& Points, int Level)
{
    if (Points.isEmpty()) throw std::domain_error("Градуировочная таблица емкости пуста");
    // Stops at the first point not below Level, or at the last point. With levels 100 and 200,
    // Level 150 gives i = 1.
    int i = 0;
    while (i < Points.size() - 1 && Level > Points.at(i).Level) ++i;
    const TCalibPoint& p1 = Points.at(i);
    const TCalibPoint& p0 = Points.at(i > 0 ? i - 1 : 0);
    // This must come before the level check: at i = 0 both references are the same point, and its
    // volume is the answer, not an error.
    if (p1.Volume == p0.Volume) return p0.Volume;
    if (p1.Level == p0.Level) throw std::domain_error("Две точки градуировочной таблицы на одном уровне");
    // One rounding of the whole value, not of the step from the lower point.
    const __int128 span = p1.Level - p0.Level;
    return Currency::fromRaw(lovir::RoundedQuotient(
        __int128(p0.Volume.raw()) * span + __int128(Level - p0.Level) * (__int128(p1.Volume.raw()) - p0.Volume.raw()),
        span));
}
