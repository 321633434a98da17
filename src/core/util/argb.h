// 32-bit ARGB colour words: alpha in the top byte, blue in the lowest.
#pragma once

#include <cstdint>

// Each channel keeps its low byte.
[[nodiscard]] constexpr uint32_t packArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a & 0xffu) << 24 | (r & 0xffu) << 16 | (g & 0xffu) << 8 | (b & 0xffu);
}

[[nodiscard]] constexpr uint8_t argbAlpha(uint32_t argb) {
    return static_cast<uint8_t>(argb >> 24);
}
[[nodiscard]] constexpr uint8_t argbRed(uint32_t argb) {
    return static_cast<uint8_t>(argb >> 16);
}
[[nodiscard]] constexpr uint8_t argbGreen(uint32_t argb) {
    return static_cast<uint8_t>(argb >> 8);
}
[[nodiscard]] constexpr uint8_t argbBlue(uint32_t argb) {
    return static_cast<uint8_t>(argb);
}
