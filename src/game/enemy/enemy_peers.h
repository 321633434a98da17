// What the enemies ask of the objects around them: the player's damage multiplier, the bomb,
// the spell card, the bullets, the lasers and the front end's special mode. One slot each; the
// module that answers fills its slots when it is built (`g_enemyPeers.bombActive = bombRunning;`
// in its own set-up), and until then the default takes the absent path: no bomb, no spell card,
// no lasers. What they ask of the player, of the items and of the game scene is in the player's
// and the item manager's own tables and in the game boundary. Tests put fakes in the slots.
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
    float (*playerDamageMultiplier)();
    // The player's flag 0x20 from the multiplier, then the multiplier back to 1.
    void (*settlePlayerDamageMultiplier)();

    bool (*bombActive)();

    // The spell card's flags (0 when there is none) and whether it has run 60 frames.
    uint32_t (*spellCardFlags)();
    // A boss's time ran out: the card's time-out mark, then the capture check.
    void (*spellCardTimedOut)();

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
