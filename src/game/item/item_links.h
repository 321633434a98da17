// What the items and tokens ask of the objects built beside or after them: the player (its
// position, state, boxes, flags, damage areas and shots), the bomb, the dialogue, the
// achievements and the bullet and laser cancels. Each slot starts with a default that takes
// the absent path (no player, no bomb, no popups) and says once in the log what is missing; the
// code that builds the callee fills its slot, and tests fill them with fakes.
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
    // False without a player.
    bool (*playerView)(ItemPlayerView* out) = nullptr;
    // Re-places the player's options for its power.
    void (*setOptionsByPower)() = nullptr;
    // Frames the running bomb has run; negative without a running bomb.
    int32_t (*bombAge)() = nullptr;
    bool (*dialogueRunning)() = nullptr;
    void (*refreshLifeIcons)() = nullptr;

    // The tokens' needs: the player's flags, invulnerability, damage areas and shots.
    void (*setPlayerFlag)(uint32_t flag) = nullptr;
    void (*makePlayerInvulnerable)(int32_t frames) = nullptr;
    // A player damage area; its index, or -1 when none could be made.
    int32_t (*addPlayerDamageArea)(const Vec3* pos, float radius, int32_t lifetime, int32_t damage,
                                   int32_t hitCallback) = nullptr;
    // Resizes a damage area made by addPlayerDamageArea.
    void (*setPlayerDamageAreaRadius)(int32_t index, float radius) = nullptr;
    bool (*playerShotActive)() = nullptr;
    // Cancels the lasers touching the circle (with items when itemMode is 1).
    void (*cancelLasersInCircle)(const Vec3* centre, float radius, int32_t itemMode) = nullptr;
    // A token mode ended by force: the spell card loses its capture bonus (ran 60 frames or
    // more) or takes its bomb mark; the enemy manager counts a bomb.
    void (*tokenModeForcedEnd)() = nullptr;
    void (*unlockTrophy)(int32_t id) = nullptr;
};

extern ItemLinksInf g_itemLinks;

// The defaults in every slot (tests call this between cases).
void resetItemLinks();
