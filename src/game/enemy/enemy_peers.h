// What the enemies ask of the objects around them: the game scene, the player and its damage
// areas, the bomb, the dialogue, the spell card, the items, the bullets and the front end's
// special mode. One slot each; the module that answers fills
// its slots when it is built (`g_enemyPeers.calcEnemyDamage = calcEnemyDamage;` in its own
// set-up), and until then the default takes the absent path: no game scene, no damage, no hit,
// no items, no spell card. Tests put fakes in the slots.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

// The spell card's flags that the enemies read (the spell card owns the others).
inline constexpr uint32_t kSpellCardActive = 0x1;
inline constexpr uint32_t kSpellCardSurvival = 0x8;
inline constexpr uint32_t kSpellCardAuraRemoved = 0x10;
inline constexpr uint32_t kSpellCardBombed = 0x20;
inline constexpr uint32_t kSpellCardNameBottom = 0x100;

struct EnemyPeersInf {
    // The game scene's flags; false when there is no game scene.
    bool (*gameSceneFlags)(uint32_t* flags);
    // m_isReplay of the game scene.
    bool (*isReplay)();

    Vec3 (*playerPos)();
    // False while the player is in state 0 or 2 (dying or appearing).
    bool (*playerInNormalPlay)();
    float (*playerDamageMultiplier)();
    // The player's flag 0x20 from the multiplier, then the multiplier back to 1.
    void (*settlePlayerDamageMultiplier)();
    // The damage the player's areas deal to an enemy area this frame: a circle of the radius,
    // or the box turned by the angle when boxSize is given. Writes whether a bomb area hit and
    // where the last area touched.
    int32_t (*calcEnemyDamage)(const Vec3* centre, const Vec2* boxSize, float radius,
                               float boxAngle, int32_t* bombHit, Vec3* hitPos, int32_t dryRun,
                               int32_t stamp);
    // 0 nothing, 1 hit, 2 graze.
    int32_t (*hitTestCircle)(const Vec3* centre, float radius);
    int32_t (*hitTestRotatedBox)(const Vec3* centre, float width, float height, float angle);
    void (*grazeBullet)(const Vec3* position);

    bool (*bombActive)();

    // The spell card's flags (0 when there is none) and whether it has run 60 frames.
    uint32_t (*spellCardFlags)();
    // A boss's time ran out: the card's time-out mark, then the capture check.
    void (*spellCardTimedOut)();

    void (*spawnItem)(int32_t kind, const Vec3* position, float angle, float speed);

    // Grazes over the bullet manager's last 20 frames.
    int32_t (*recentGrazeCount)();
    // Starts the move-to transform on every live bullet whose tag is in [first, last], in
    // active-list order: target centre + radius (cos a, sin a), a += angleStep after each.
    void (*steerTaggedBullets)(int32_t first, int32_t last, Vec2 centre, float radius, float angle,
                               float angleStep, int32_t frames);

    int32_t (*specialMode)();

    // SpellCardInf::declare: starts card id (0-100) with its readable name, its duration in
    // frames and the stage record's spell background entry (0-3).
    void (*spellCardDeclare)(int32_t id, const char* name, int32_t duration, int32_t background);
    // The game scene's own copy of the stage section.
    void (*setSceneSection)(int32_t section);
    // The laser manager: every laser cancelled with the item mode, or by force.
    void (*cancelAllLasers)(int32_t itemMode);
    void (*cancelAllLasersForced)();
};

extern EnemyPeersInf g_enemyPeers;

// Every slot back to its default.
void resetEnemyPeers();
