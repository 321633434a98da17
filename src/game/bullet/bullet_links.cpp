#include "game/bullet/bullet_links.h"

#include "core/app/system_hooks.h"

namespace {

// Where the player starts; bullets aim there until the player is built.
Vec3 noPlayerPosition() {
    (void)logPartMissing("the player");
    return {0.0f, 400.0f, 0.0f};
}

int32_t noPlayerHit(const Vec3*, float) {
    (void)logPartMissing("the player");
    return PLAYER_HIT_NONE;
}

void noGraze(const Vec3*) {
    (void)logPartMissing("the player");
}

void noItems(const Vec3*, int32_t, float, float) {
    (void)logPartMissing("the item manager");
}

void noEnemies(const char*, const Vec3*, const int32_t*, const float*) {
    (void)logPartMissing("the enemy manager");
}

void noLasers(const BulletInf*, int32_t, const EtExInf*) {
    (void)logPartMissing("the laser manager");
}

BulletLinksInf defaults() {
    BulletLinksInf l;
    l.playerPosition = noPlayerPosition;
    l.hitTestCircle = noPlayerHit;
    l.grazeBullet = noGraze;
    l.spawnItem = noItems;
    l.createEnemy = noEnemies;
    l.spawnLaserFromBullet = noLasers;
    return l;
}

} // namespace

BulletLinksInf g_bulletLinks = defaults();

void resetBulletLinks() {
    g_bulletLinks = defaults();
}
