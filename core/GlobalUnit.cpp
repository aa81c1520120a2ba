/*
 * Defines the program-wide session and user values and rounds numbers half away from zero. The
 * rounding works on the fraction apart from the integer part.
 */
#include "core/GlobalUnit.h"

#include <cmath>
#include <stdexcept>

qint32 CurrentSessionID = 0;
qint32 CurrentSessionNum = 0;
QDateTime CurrentSessionStart;
qint32 CurrentUserID = 0;
QString CurrentUserName;
qint32 CurrentUserPswHash = 0;
QString CurrentUserExtCode;
QString ProgramVersion;
QString DBVersion;
qint32 WorkbenchID = 0;

// 2.5 gives 3 and -2.5 gives -3.
std::int64_t RoundAwayFromZero(double X)
{
    const double whole = std::trunc(X);
    // The upper literal becomes 2^63 as a double, hence >=; NaN and infinities are refused before
    // the cast, which would be undefined.
    if (!std::isfinite(X) || whole >= 9223372036854775807.0 || whole < -9223372036854775808.0)
        throw std::overflow_error("RoundAwayFromZero: overflow");
    const float F = static_cast<float>(X - whole);
    int adjust = 0;
    if (F >= 0.5f) adjust = 1;
    else if (F <= -0.5f) adjust = -1;
    const auto w = static_cast<std::int64_t>(whole);
    std::int64_t r;
    if (__builtin_add_overflow(w, static_cast<std::int64_t>(adjust), &r))
        throw std::overflow_error("RoundAwayFromZero: overflow");
    return r;
}

double RoundToDigits(int Digits, double X)
{
    const double whole = std::trunc(X);
    const double F = X - whole;
    double P = 1.0;
    for (int i = 0; i < Digits; ++i) P *= 10.0;
    for (int i = 0; i > Digits; --i) P /= 10.0;
    const double S = P * F;
    double W = std::trunc(S);
    // RoundToDigits(2, 2.345): S is 34.5, the remainder scales to 5000, W becomes 35, the result
    // is 2.35.
    const double E = std::nearbyint((S - W) * 10000.0); // ties to even under the default mode
    if (E >= 5000.0) W += 1.0;
    else if (E <= -5000.0) W -= 1.0;
    return whole + W / P;
}

lovir::Currency RoundToDigits(int Digits, lovir::Currency X)
{
    return X.roundedTo(Digits);
}
