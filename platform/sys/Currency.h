#pragma once
// Money and volumes: a four-decimal fixed-point number in a 64-bit integer. Overflow raises
// std::overflow_error; it never wraps.
#include <QMetaType>
#include <QString>
#include <compare>
#include <cstdint>

namespace lovir {

// num / den rounded to an integer, halves away from zero: the one rounding of money. A zero
// divisor raises std::domain_error, a quotient beyond 64 bits std::overflow_error.
std::int64_t RoundedQuotient(__int128 num, __int128 den);
// The same with halves to the even neighbour: the rounding the goods documents' line arithmetic
// uses for its products and quotients.
std::int64_t RoundedQuotientHalfEven(__int128 num, __int128 den);

class Currency {
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromRaw(std::int64_t raw) { Currency c; c.m_raw = raw; return c; }
    static Currency fromDouble(double v);        // rounded to the nearest 1/10000, halves away from zero
    static Currency fromInt(std::int64_t v);
    // Text with ',' or '.' as the decimal separator; ok=false on bad text.
    static Currency fromString(const QString& text, bool* ok = nullptr);

    constexpr std::int64_t raw() const { return m_raw; }
    double toDouble() const { return static_cast<double>(m_raw) / Scale; }
    // Fixed text with the given decimals and '.' (machine-read output).
    QString toPlainString(int decimals = 4) const;
    // Rounded to 0..4 decimals, halves away from zero.
    Currency roundedTo(int decimals) const;

    Currency operator+(Currency o) const;
    Currency operator-(Currency o) const;
    Currency operator-() const;
    Currency operator*(Currency o) const;   // rounded to 1/10000, halves away from zero
    Currency operator/(Currency o) const;   // rounded to 1/10000; division by zero raises
    // Product and quotient rounded to 1/10000 with halves to even.
    Currency timesHalfEven(Currency o) const;
    // The exact product rounded once to 0..4 decimals, halves away from zero (no rounding to
    // 1/10000 first: 1,2449996 gives 1,24, not 1,25).
    Currency timesRoundedTo(Currency o, int decimals) const;
    Currency dividedHalfEven(Currency o) const;
    Currency& operator+=(Currency o) { return *this = *this + o; }
    Currency& operator-=(Currency o) { return *this = *this - o; }
    constexpr auto operator<=>(const Currency&) const = default;

private:
    std::int64_t m_raw = 0;
};

} // namespace lovir

// Exact numerics read from the database travel in QVariants as Currency.
Q_DECLARE_METATYPE(lovir::Currency)
