/*
 * Brings angles back towards -pi..pi, turns polar coordinates into x and y, and holds small float
 * and integer helpers. The angle functions, sums and differences included, all end in
 * wrapAngleValue, and polarToXy is polarToXy2 with equal radii. No state is kept.
 */
#include "core/maths/maths.h"

#include <cmath>
#include <cstring>

namespace {

// Far-out angles are only partly wrapped: both loops share this many steps.
constexpr int kMaxWrapSteps = 34;

} // namespace

// An angle of 4 becomes about -2.283. The step limit also ends the loops for infinities and for
// values too large for a turn to change.
float wrapAngleValue(float a) {
    int steps = 0;
    while (a > kPi && steps < kMaxWrapSteps) {
        a -= kTwoPi;
        ++steps;
    }
    while (a < -kPi && steps < kMaxWrapSteps) {
        a += kTwoPi;
        ++steps;
    }
    return a;
}

void wrapAngle(float* a) {
    *a = wrapAngleValue(*a);
}
void wrapAngleInto(float* out, float a) {
    *out = wrapAngleValue(a);
}
float addAnglesWrapped(float a, float b) {
    return wrapAngleValue(a + b);
}
void wrapAngleSum(float* out, float a, float b) {
    *out = wrapAngleValue(a + b);
}
void wrapAngleSumInto(float* out, float a, float b) {
    *out = wrapAngleValue(a + b);
}
void addWrapAngle(float* angle, float b) {
    *angle = wrapAngleValue(*angle + b);
}
void scaleWrapAngle(float a, float factor, float* out) {
    *out = wrapAngleValue(a * factor);
}

void angleDiff(float a, float b, float* out) {
    float d = a - b;
    // Takes the short way round: 3 and -3 differ by 6, which becomes about -0.283.
    if (d > kPi) {
        d = a - (b + kTwoPi);
    } else if (b - a > kPi) {
        d = a - (b - kTwoPi);
    }
    *out = wrapAngleValue(d);
}

float floatFloor(float a) {
    return static_cast<float>(std::floor(static_cast<double>(a)));
}
float floatAbs(float a) {
    return static_cast<float>(std::fabs(static_cast<double>(a)));
}

void polarToXy(Vec3* out, float angle, float r) {
    polarToXy2(out, angle, r, r);
}

void polarToVector(Vec2* out, float angle, float r) {
    float s;
    float c;
    floatSinCos(angle, &s, &c);
    out->x = c * r;
    out->y = s * r;
}

void polarToXy2(Vec3* out, float angle, float rx, float ry) {
    float s;
    float c;
    floatSinCos(angle, &s, &c);
    out->x = c * rx;
    out->y = s * ry;
    out->z = 0.0f;
}

float floatOfWord(const void* record) {
    float v;
    std::memcpy(&v, record, sizeof v);
    return v;
}

int32_t safeModulo(int32_t a, int32_t b) {
    // INT32_MIN % -1 overflows in C++, although its remainder would be 0.
    if (b == 0 || (b == -1 && a == INT32_MIN)) {
        return 0;
    }
    return a % b;
}
