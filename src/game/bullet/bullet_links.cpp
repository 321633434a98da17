#include "game/bullet/bullet_links.h"

#include "core/app/boundary.h"

namespace {

// Where the player starts; bullets aim there until the player is built.
Vec3 noPlayerPosition() {
    logNotBuiltYet("the player");
    return {0.0f, 400.0f, 0.0f};
}

int32_t noPlayerHit(const Vec3*, float) {
    logNotBuiltYet("the player");
    return PLAYER_HIT_NONE;
}

int32_t noPlayerBox(const Vec3*, float, float, float, int32_t) {
    logNotBuiltYet("the player");
    return PLAYER_HIT_NONE;
}

void noGraze(const Vec3*) {
    logNotBuiltYet("the player");
}

void noItems(const Vec3*, int32_t, float, float) {
    logNotBuiltYet("the item manager");
}

void noEnemies(const char*, const Vec3*, const int32_t*, const float*) {
    logNotBuiltYet("the enemy manager");
}

void noLasers(const BulletInf*, int32_t, const EtExInf*) {
    logNotBuiltYet("the laser manager");
}

BulletLinksInf defaults() {
    BulletLinksInf l;
    l.playerPosition = noPlayerPosition;
    l.hitTestCircle = noPlayerHit;
    l.hitTestRotatedBox = noPlayerBox;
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
