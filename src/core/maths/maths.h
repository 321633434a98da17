// Single-precision angle arithmetic and float helpers.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;

[[nodiscard]] float wrapAngleValue(float a);
// wrapAngleValue without its call for an angle already in range, as nearly every one is.
[[nodiscard]] [[gnu::always_inline]] inline float wrapAngleInRange(float a) {
    return a <= kPi && a >= -kPi ? a : wrapAngleValue(a);
}
void wrapAngle(float* a);
void wrapAngleInto(float* out, float a);
[[nodiscard]] float addAnglesWrapped(float a, float b);
void wrapAngleSum(float* out, float a, float b);
void wrapAngleSumInto(float* out, float a, float b);
void addWrapAngle(float* angle, float b);
void scaleWrapAngle(float a, float factor, float* out);
void angleDiff(float a, float b, float* out);

// The game's trigonometry: the same float on every architecture and C library, within one
// unit in the last place of the exact value. Gameplay calls only these, never <cmath>'s.
[[nodiscard]] float floatSin(float a);
[[nodiscard]] float floatCos(float a);
// Both of one angle, for the price of one reduction.
void floatSinCos(float a, float* sine, float* cosine);
[[nodiscard]] float floatTan(float a);
[[nodiscard]] float floatAtan2(float y, float x);
[[nodiscard]] float floatAtan(float a);
// NaN outside [-1, 1].
[[nodiscard]] float floatAcos(float a);
[[nodiscard]] float floatFloor(float a);
[[nodiscard]] float floatAbs(float a);

void polarToXy(Vec3* out, float angle, float r);
void polarToVector(Vec2* out, float angle, float r);
void polarToXy2(Vec3* out, float angle, float rx, float ry);

// The record's first 4 bytes read as a float.
[[nodiscard]] float floatOfWord(const void* record);
template <typename T>
[[nodiscard]] T* identityPtr(T* p) {
    return p;
}
template <typename T>
[[nodiscard]] T* identityPtr2(T* p) {
    return p;
}

// Integer modulo that gives 0 for a zero divisor instead of trapping.
[[nodiscard]] int32_t safeModulo(int32_t a, int32_t b);
