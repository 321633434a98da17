// The tokens: floating pickups that fill the five-slot stock, and the timed modes a full stock
// starts. The stock, queue and mode live in the run state so that they carry over stages.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

inline constexpr int32_t kMaxSpiritTokens = 40;

// 0 made, -1 with every token in use (or no token manager).
int32_t spawnSpiritToken(const Vec3* pos, int32_t kind, float angle);
