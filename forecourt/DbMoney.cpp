/*
 * Converts between database numerics, a whole number with a decimal scale, and Currency, whose raw
 * value has four decimals.
 */
#include "DbMoney.h"

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <stdexcept>

using lovir::Currency;

Currency CurrencyFromDb(const DbNumeric& n)
{
    qint64 v = n.value;
    int scale = n.scale;
    if (scale < -4) {
        // One rounding of the dropped digits: digit by digit would carry a 9 into a 5.
        if (scale < -4 - 18) return Currency();
        qint64 d = 1;
        for (; scale < -4; ++scale) d *= 10;
        const qint64 r = v % d;
        v /= d;
        // Halves go away from zero: value 1234550 at scale -6 leaves v 12345 and r 50, giving
        // 1.2346.
        if (2 * (r < 0 ? -r : r) >= d) v += r < 0 ? -1 : 1;
    }
    while (scale > -4) {
        if (__builtin_mul_overflow(v, qint64(10), &v)) throw std::overflow_error("Currency overflow");
        --scale;
    }
    return Currency::fromRaw(v);
}

QVariant CurrencyToDb(Currency c)
{
    return QVariant::fromValue(DbNumeric{c.raw(), -4});
}
