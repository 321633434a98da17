// What the player asks of the game objects built beside or after it: the bomb, the item
// manager's drop counters and the spell card (it spawns items through the item manager's own
// table). Each slot starts with a default that takes the absent path (no bomb, no
// drop, no spell card) and says once in the log what is missing; the code that builds the
// callee fills its slot, and tests fill them with fakes.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

struct PlayerLinksInf {
    // The bomb object exists / may start; startBomb is 0 when a bomb began. Whether one runs
    // and whether a dialogue is shown the player asks through the enemies' table, as they do.
    bool (*bombExists)();
    bool (*canBomb)();
    int32_t (*startBomb)();
    // BombInf::damageAt: the bomb's extra damage to an enemy area this frame.
    int32_t (*bombDamageAt)(const Vec3* centre, const Vec2* boxSize, float radius, float boxAngle);

    // The item manager's spawn counter and tier counter; false without an item manager. The
    // drop is made only when its free list holds an item (hasFree).
    bool (*itemDropCounters)(uint32_t** spawnCounter, int32_t* tier, bool* hasFree);

    // The id of the active spell card, -1 when none.
    int32_t (*activeSpellCard)();
    // The spell card's capture check of a hit or a death.
    void (*spellCardCaptureCheck)();
};

extern PlayerLinksInf g_playerLinks;

// The defaults in every slot (tests call this between cases).
void resetPlayerLinks();
