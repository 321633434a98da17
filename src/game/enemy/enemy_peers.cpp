/*
 * Keeps the table of callbacks the enemies call through and fills it with captureless lambdas, so
 * a slot that no module has taken over can be called without a null test.
 */
#include "game/enemy/enemy_peers.h"

#include "core/app/boundary.h"

namespace {

constexpr const char* kLasers = "the laser manager";

constexpr EnemyPeersInf kDefaults = {
    .playerDamageMultiplier = [] { return 1.0f; },
    .settlePlayerDamageMultiplier = [] {},
    .bombActive = [] { return false; },
    .spellCardFlags = [] { return 0u; },
    .spellCardTimedOut = [] {},
    .recentGrazeCount = [] { return 0; },
    .steerTaggedBullets = [](int32_t, int32_t, Vec2, float, float, float, int32_t) {},
    .specialMode = [] { return -1; },
    .spellCardDeclare = [](int32_t, const char*, int32_t,
                           int32_t) { logNotBuiltYet("the spell card"); },
    .setSceneSection = [](int32_t) {},
    .cancelAllLasers = [](int32_t) { logNotBuiltYet(kLasers); },
    .cancelAllLasersForced = [] { logNotBuiltYet(kLasers); },
};

} // namespace

EnemyPeersInf g_enemyPeers = kDefaults;

void resetEnemyPeers() {
    // Copies the whole table, so slots other modules have filled are lost and must be filled
    // again.
    g_enemyPeers = kDefaults;
}
