#include "core/muldiv.h"

#include <gtest/gtest.h>

namespace {

static_assert(muldiv(120, 480, 96) == 600, "muldiv works in constant expressions");

struct MulDivRow {
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t result;
};

TEST(MulDiv, ScalesWithWideProductAndTruncatesTowardZero) {
    const MulDivRow rows[] = {
        {10, 3, 4, 7},      // 7.5: truncated, not rounded
        {-10, 3, 4, -7},    // toward zero, not toward minus infinity
        {10, -3, 4, -7},
        {-10, -3, 4, 7},
        {10, 3, -4, -7},
        {480, 7, 3, 1120},
        {0, 12345, 7, 0},
        // The product does not fit 32 bits; the quotient does.
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {0x00FFFFFF, 1000, 999, 16794009},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        // A quotient beyond 32 bits saturates.
        {100000, 100000, 1, INT32_MAX},
        {-100000, 100000, 1, INT32_MIN},
        {INT32_MIN, -1, 1, INT32_MAX},
        // No divisor: 0.
        {5, 5, 0, 0},
        {INT32_MAX, INT32_MAX, 0, 0},
    };
    for (const MulDivRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " * " << row.b << " / " << row.c);
        EXPECT_EQ(muldiv(row.a, row.b, row.c), row.result);
    }
}

}  // namespace
