#include "platform/sys/Currency.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace lovir {

namespace {
[[noreturn]] void overflow()
{
    throw std::overflow_error("Currency overflow");
}

std::int64_t Quotient(__int128 num, __int128 den, bool halvesToEven)
{
    if (den == 0) throw std::domain_error("Currency division by zero");
    // Products of everyday amounts fit 64 bits, where the division is one instruction.
    if (den > 0 && den <= std::numeric_limits<std::int64_t>::max() && num >= std::numeric_limits<std::int64_t>::min() &&
        num <= std::numeric_limits<std::int64_t>::max()) {
        const std::int64_t n = static_cast<std::int64_t>(num), d = static_cast<std::int64_t>(den);
        std::int64_t q = n / d;
        const std::int64_t r = n % d;
        if (r != 0) {
            const std::uint64_t twice = (r < 0 ? 0 - static_cast<std::uint64_t>(r) : static_cast<std::uint64_t>(r)) * 2;
            const std::uint64_t ad = static_cast<std::uint64_t>(d);
            // d >= 2 here, so |q| <= |n| / 2 and the step cannot overflow
            if (twice > ad || (twice == ad && (!halvesToEven || q % 2 != 0))) q += n < 0 ? -1 : 1;
        }
        return q;
    }
    __int128 q = num / den;
    const __int128 r = num % den;
    if (r != 0) {
        const bool neg = (num < 0) != (den < 0);
        const __int128 twice = (r < 0 ? -r : r) * 2;
        const __int128 ad = den < 0 ? -den : den;
        // an exact half goes away from zero, or to the even neighbour
        if (twice > ad || (twice == ad && (!halvesToEven || q % 2 != 0))) q += neg ? -1 : 1;
    }
    if (q > std::numeric_limits<std::int64_t>::max() || q < std::numeric_limits<std::int64_t>::min()) overflow();
    return static_cast<std::int64_t>(q);
}

} // namespace

std::int64_t RoundedQuotient(__int128 num, __int128 den)
{
    return Quotient(num, den, false);
}

std::int64_t RoundedQuotientHalfEven(__int128 num, __int128 den)
{
    return Quotient(num, den, true);
}

Currency Currency::fromDouble(double v)
{
    // the range is checked on the text, so the whole range of the raw value converts
    if (!std::isfinite(v)) overflow();
    // Rounded from the shortest decimal that reads back as v, the number the caller wrote:
    // v * Scale would turn 0.00015 into 1.4999... and 922337203685.4775 into ...4776.
    bool ok = false;
    const Currency c = fromString(QString::number(v, 'f', QLocale::FloatingPointShortest), &ok);
    if (!ok) overflow();
    return c;
}

Currency Currency::fromInt(std::int64_t v)
{
    std::int64_t r;
    if (__builtin_mul_overflow(v, Scale, &r)) overflow();
    return fromRaw(r);
}

Currency Currency::fromString(const QString& text, bool* ok)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool neg = false;
    if (t.startsWith(QLatin1Char('-'))) { neg = true; t = t.mid(1); }
    const QString ip = t.section(QLatin1Char('.'), 0, 0);
    QString fp = t.section(QLatin1Char('.'), 1);
    bool good = !t.isEmpty() && t.count(QLatin1Char('.')) <= 1;
    for (QChar c : ip + fp) good = good && c.isDigit();
    if (!good || (ip.isEmpty() && fp.isEmpty())) {
        if (ok) *ok = false;
        return Currency();
    }
    bool digitsOk = true;
    const qint64 whole = ip.isEmpty() ? 0 : ip.toLongLong(&digitsOk);
    if (!digitsOk) {
        if (ok) *ok = false;
        return Currency();
    }
    // Fractions beyond four digits are rounded half away from zero.
    const bool roundUp = fp.size() > 4 && fp.at(4) >= QLatin1Char('5');
    fp = fp.left(4).leftJustified(4, QLatin1Char('0'));
    // the sign is applied before the range check: the lowest value has no positive twin
    __int128 raw = static_cast<__int128>(whole) * Scale + fp.toLongLong() + (roundUp ? 1 : 0);
    if (neg) raw = -raw;
    if (raw > std::numeric_limits<std::int64_t>::max() || raw < std::numeric_limits<std::int64_t>::min()) {
        // text that asks for its answer is answered: too big is no number money can hold
        if (!ok) overflow();
        *ok = false;
        return Currency();
    }
    if (ok) *ok = true;
    return fromRaw(static_cast<std::int64_t>(raw));
}

QString Currency::toPlainString(int decimals) const
{
    if (decimals < 0) decimals = 0;
    if (decimals > 4) decimals = 4;
    std::int64_t div = 1;
    for (int i = decimals; i < 4; ++i) div *= 10;
    const std::int64_t r = RoundedQuotient(m_raw, div);
    const bool neg = r < 0;
    unsigned long long a = neg ? 0ULL - static_cast<unsigned long long>(r) : static_cast<unsigned long long>(r);
    // written from the last digit back, into one buffer: money is shown on every change of a sale
    char16_t text[32];
    char16_t* at = text + 32;
    for (int i = 0; i < decimals; ++i, a /= 10) *--at = char16_t(u'0' + a % 10);
    if (decimals > 0) *--at = u'.';
    do {
        *--at = char16_t(u'0' + a % 10);
        a /= 10;
    } while (a != 0);
    if (neg) *--at = u'-';
    return QString(reinterpret_cast<const QChar*>(at), text + 32 - at);
}

Currency Currency::roundedTo(int decimals) const
{
    if (decimals >= 4) return *this;
    std::int64_t div = 1;
    for (int i = decimals < 0 ? 0 : decimals; i < 4; ++i) div *= 10;
    std::int64_t r;
    if (__builtin_mul_overflow(RoundedQuotient(m_raw, div), div, &r)) overflow();
    return fromRaw(r);
}

Currency Currency::operator+(Currency o) const
{
    std::int64_t r;
    if (__builtin_add_overflow(m_raw, o.m_raw, &r)) overflow();
    return fromRaw(r);
}

Currency Currency::operator-(Currency o) const
{
    std::int64_t r;
    if (__builtin_sub_overflow(m_raw, o.m_raw, &r)) overflow();
    return fromRaw(r);
}

Currency Currency::operator-() const
{
    if (m_raw == std::numeric_limits<std::int64_t>::min()) overflow();
    return fromRaw(-m_raw);
}

Currency Currency::operator*(Currency o) const
{
    return fromRaw(RoundedQuotient(static_cast<__int128>(m_raw) * o.m_raw, Scale));
}

Currency Currency::operator/(Currency o) const
{
    return fromRaw(RoundedQuotient(static_cast<__int128>(m_raw) * Scale, o.m_raw));
}

Currency Currency::timesRoundedTo(Currency o, int decimals) const
{
    std::int64_t div = 1;
    for (int i = decimals < 0 ? 0 : decimals; i < 4; ++i) div *= 10;
    std::int64_t r;
    if (__builtin_mul_overflow(RoundedQuotient(static_cast<__int128>(m_raw) * o.m_raw, static_cast<__int128>(Scale) * div), div, &r))
        overflow();
    return fromRaw(r);
}

Currency Currency::timesHalfEven(Currency o) const
{
    return fromRaw(RoundedQuotientHalfEven(static_cast<__int128>(m_raw) * o.m_raw, Scale));
}

Currency Currency::dividedHalfEven(Currency o) const
{
    return fromRaw(RoundedQuotientHalfEven(static_cast<__int128>(m_raw) * Scale, o.m_raw));
}

} // namespace lovir
