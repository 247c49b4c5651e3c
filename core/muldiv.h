#pragma once
// a × b / c for scaling times and durations.

#include <cstdint>
#include <limits>

// The product is taken in 64 bits, so it never overflows; the quotient is
// truncated toward zero (not rounded). c == 0 gives 0, a neutral result for
// a scale with no reference. A quotient beyond the 32-bit range saturates
// to the nearest limit.
constexpr int32_t muldiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return 0;
    int64_t q = int64_t(a) * int64_t(b) / int64_t(c);
    if (q > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (q < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(q);
}
