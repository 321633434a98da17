// The 16-bit random number generator: g_gameRng is replayed, g_effectRng is for looks only.
#pragma once

#include <cstdint>

struct RngInf {
    uint16_t state = 0;
    uint32_t drawCount = 0;
};

extern RngInf g_gameRng;
extern RngInf g_effectRng;

// Loads the state and zeroes the draw count.
void rngSeed(RngInf* rng, uint16_t seed);
uint16_t rngNext16(RngInf* rng);
uint32_t rngNext32(RngInf* rng);
float rng01(RngInf* rng);
float rngSigned(RngInf* rng);
float randAngle(RngInf* rng);
float randRange(RngInf* rng, float r);
uint32_t rngModulo(RngInf* rng, uint32_t n);
