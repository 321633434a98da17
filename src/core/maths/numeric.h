// Float-to-integer conversion with the x86 truncation result: NaN and values outside the
// 32-bit range give INT32_MIN instead of undefined behaviour. Every such conversion in the
// game goes through here, so replays agree across builds.
#pragma once

#include <cstdint>

[[nodiscard]] constexpr int32_t floatToInt(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

[[nodiscard]] constexpr int32_t floatToInt(float v) {
    return floatToInt(static_cast<double>(v));
}
