// What the items and tokens ask of the objects built beside or after them: the player's view
// for the items and the achievements. Each slot starts with a default that takes the absent
// path (no player) and says once in the log what is missing; the code that builds the callee
// fills its slot, and tests fill them with fakes.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

// The player's states the items read.
inline constexpr int32_t kPlayerStateDying = 2;
inline constexpr int32_t kPlayerStateHit = 4;

// What the items read of the player each frame.
struct ItemPlayerView {
    Vec3 pos;
    int32_t state = 0;
    // Corners (low, high) of the item-collect box and the two magnet boxes.
    Vec3 collectBox[2];
    Vec3 magnetFocused[2];
    Vec3 magnetUnfocused[2];
    // The shot file's item speed.
    float itemSpeed = 0.0f;
};

struct ItemLinksInf {
    // False without a player (the player fills it).
    bool (*playerView)(ItemPlayerView* out) = nullptr;
    void (*unlockTrophy)(int32_t id) = nullptr;
};

extern ItemLinksInf g_itemLinks;

// The defaults in every slot (tests call this between cases).
void resetItemLinks();
