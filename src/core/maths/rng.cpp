#include "core/maths/rng.h"

#include "core/app/thread.h"
#include "core/maths/maths.h"

RngInf g_gameRng;
RngInf g_effectRng;

namespace {

constexpr float kTwoToMinus32 = 1.0f / 4294967296.0f;
constexpr float kTwoToMinus31 = 1.0f / 2147483648.0f;

uint16_t step(RngInf* rng) {
    rng->drawCount += 1;
    const uint16_t x = static_cast<uint16_t>((rng->state ^ 0x9630u) - 0x6553u);
    rng->state = static_cast<uint16_t>(((x << 2) | (x >> 14)) & 0xffffu);
    return rng->state;
}

} // namespace

void rngSeed(RngInf* rng, uint16_t seed) {
    ScopedLock lock(LOCK_RNG);
    rng->state = seed;
    rng->drawCount = 0;
}

uint16_t rngNext16(RngInf* rng) {
    ScopedLock lock(LOCK_RNG);
    return step(rng);
}

uint32_t rngNext32(RngInf* rng) {
    ScopedLock lock(LOCK_RNG);
    const uint32_t first = step(rng);
    const uint32_t second = step(rng);
    return first << 16 | second;
}

// Values from 0xFFFFFF80 up round to 2^32, so both may give exactly 1.0.
float rng01(RngInf* rng) {
    return static_cast<float>(rngNext32(rng)) * kTwoToMinus32;
}

float rngSigned(RngInf* rng) {
    return static_cast<float>(rngNext32(rng)) * kTwoToMinus31 - 1.0f;
}

float randAngle(RngInf* rng) {
    return rngSigned(rng) * kPi;
}

float randRange(RngInf* rng, float r) {
    return rng01(rng) * r;
}

uint32_t rngModulo(RngInf* rng, uint32_t n) {
    // The draw is taken even for a zero count (script data), so the sequence stays in step.
    const uint32_t v = rngNext32(rng);
    return n == 0 ? 0 : v % n;
}
