#pragma once
// Litres for a level from a tank's calibration table. The tank on the forecourt and the
// shift-end tank balance read volumes the same way; each reports its own failures.
#include "platform/sys/Currency.h"

#include <QVector>

struct TCalibPoint {
    int Level = 0;
    lovir::Currency Volume;
};

// Points ordered by level. Between two points the volume is linear in the level; a level at
// or below the first point gives the first volume, one above the last is extrapolated from the
// last two points. Throws std::domain_error on an empty table or two points of one level.
lovir::Currency CalibLevelToVolume(const QVector<TCalibPoint>& Points, int Level);
