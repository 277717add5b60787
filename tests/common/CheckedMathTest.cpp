/*
 * Checks that checked::Mul and checked::Add give exact 32-bit results and raise kOverflow once a
 * result leaves the range.
 */
#include <gtest/gtest.h>

#include <limits>

#include "common/CheckedMath.h"

namespace {
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// False when op returns normally or raises another number.
bool Overflows(auto op) {
    try {
        op();
    } catch (const RaisedError& e) {
        return e.Number() == RaisedError::kOverflow;
    }
    return false;
}
}  // namespace

TEST(CheckedMath, InRangeResultsAreExact) {
    EXPECT_EQ(checked::Mul(640, 480), 307200);
    EXPECT_EQ(checked::Add(307200, 40), 307240);
    EXPECT_EQ(checked::Mul(-46341, 46340), -2147441940);
    EXPECT_EQ(checked::Add(kMax, kMin), -1);
}

TEST(CheckedMath, OverflowRaisesErrorSix) {
    // The product is 2^31, one more than kMax; 46340 squared, 2147395600, is the largest square
    // that still fits.
    EXPECT_TRUE(Overflows([] { checked::Mul(65536, 32768); }));
    EXPECT_TRUE(Overflows([] { checked::Mul(kMin, -1); }));
    EXPECT_TRUE(Overflows([] { checked::Add(kMax, 1); }));
    EXPECT_TRUE(Overflows([] { checked::Add(kMin, -1); }));
    EXPECT_FALSE(Overflows([] { checked::Mul(46340, 46340); }));
}
