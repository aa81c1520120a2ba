/*
 * Pins RoundAwayFromZero and RoundToDigits with tables of inputs and expected results, then checks
 * that a value too large for a 64-bit integer throws instead of wrapping.
 */
#include "core/GlobalUnit.h"

#include <gtest/gtest.h>
#include <limits>

TEST(Rounding, AwayFromZeroAndToDigits)
{
    struct Whole { double x; std::int64_t r; };
    // A half goes away from zero, so -2.5 gives -3. A value a hair below a half counts as one:
    // 0.49999999 gives 1, while 2.4999 stays 2.
    for (const Whole& c : {Whole{2.5, 3}, Whole{-2.5, -3}, Whole{2.4999, 2}, Whole{-0.4, 0}, Whole{0.49999999, 1},
                           Whole{-7.5000001, -8}, Whole{1e15 + 0.5, 1000000000000001LL}})
        EXPECT_EQ(RoundAwayFromZero(c.x), c.r) << c.x;

    struct Digits { int d; double x; double r; };
    for (const Digits& c : {Digits{2, 1.235, 1.24}, Digits{2, -1.235, -1.24}, Digits{2, 1.23499999, 1.24},
                            Digits{2, 1.2349, 1.23}, Digits{0, 7.5, 8.0}, Digits{3, 2.0005, 2.001}, Digits{2, 0.0, 0.0}})
        EXPECT_DOUBLE_EQ(RoundToDigits(c.d, c.x), c.r) << c.d << " " << c.x;

    // Only the fraction is scaled: the integer part of a large value survives exactly.
    EXPECT_DOUBLE_EQ(RoundToDigits(2, 123456789012.125), 123456789012.13);
}

TEST(Rounding, OverflowIsAnError)
{
    EXPECT_THROW(RoundAwayFromZero(1e19), std::overflow_error);
    EXPECT_THROW(RoundAwayFromZero(std::numeric_limits<double>::infinity()), std::overflow_error);
}
