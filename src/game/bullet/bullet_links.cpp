/*
 * Keeps one writable callback table beside constant defaults, from which it starts and can be
 * restored.
 */
#include "game/bullet/bullet_links.h"

#include "core/app/boundary.h"

namespace {

constexpr BulletLinksInf kDefaults = {
    .createEnemy = [](const char*, const Vec3*, const int32_t*,
                      const float*) { logNotBuiltYet("the enemy manager"); },
    .spawnLaserFromBullet = [](const BulletInf*, int32_t,
                               const EtExInf*) { logNotBuiltYet("the laser manager"); },
};

} // namespace

BulletLinksInf g_bulletLinks = kDefaults;

void resetBulletLinks() {
    // Overwrites both slots, so callbacks installed earlier must be set again.
    g_bulletLinks = kDefaults;
}
