#include "game/enemy/enemy_peers.h"

#include <atomic>

#include "core/log/log.h"

namespace {

// Says once per run that something the enemies ask for is not there.
void noteAbsent(std::atomic<bool>* said, const char* what) {
    if (!said->exchange(true)) {
        logPrintf(&g_log, "info : %s is not built yet\r\n", what);
    }
}

std::atomic<bool> g_saidScene{false};
std::atomic<bool> g_saidPlayer{false};
std::atomic<bool> g_saidItems{false};

bool noGameScene(uint32_t*) {
    noteAbsent(&g_saidScene, "the game scene");
    return false;
}
bool notReplay() {
    return false;
}
Vec3 playerAtOrigin() {
    return {};
}
bool playerPlaysNormally() {
    return true;
}
float unitMultiplier() {
    return 1.0f;
}
void nothing() {}
int32_t noDamage(const Vec3*, const Vec2*, float, float, int32_t* bombHit, Vec3*, int32_t,
                 int32_t) {
    noteAbsent(&g_saidPlayer, "the player");
    *bombHit = 0;
    return 0;
}
int32_t noHitCircle(const Vec3*, float) {
    return 0;
}
int32_t noHitBox(const Vec3*, float, float, float) {
    return 0;
}
void noGraze(const Vec3*) {}
bool no() {
    return false;
}
uint32_t noSpellCard() {
    return 0;
}
void noItem(int32_t, const Vec3*, float, float) {
    noteAbsent(&g_saidItems, "the item manager");
}
int32_t zero() {
    return 0;
}
void noBullets(int32_t, int32_t, Vec2, float, float, float, int32_t) {}
int32_t notSpecial() {
    return -1;
}
std::atomic<bool> g_saidSpellCard{false};
std::atomic<bool> g_saidLasers{false};
void noSpellCardDeclared(int32_t, const char*, int32_t, int32_t) {
    noteAbsent(&g_saidSpellCard, "the spell card");
}
void noSceneSection(int32_t) {}
void noLasers(int32_t) {
    noteAbsent(&g_saidLasers, "the laser manager");
}
void noLasersForced() {
    noteAbsent(&g_saidLasers, "the laser manager");
}

constexpr EnemyPeersInf kDefaults = {
    noGameScene,
    notReplay,
    playerAtOrigin,
    playerPlaysNormally,
    unitMultiplier,
    nothing,
    noDamage,
    noHitCircle,
    noHitBox,
    noGraze,
    no,
    noSpellCard,
    nothing,
    noItem,
    zero,
    noBullets,
    notSpecial,
    noSpellCardDeclared,
    noSceneSection,
    noLasers,
    noLasersForced,
};

} // namespace

EnemyPeersInf g_enemyPeers = kDefaults;

void resetEnemyPeers() {
    g_enemyPeers = kDefaults;
    g_saidScene = false;
    g_saidPlayer = false;
    g_saidItems = false;
    g_saidSpellCard = false;
    g_saidLasers = false;
}
