#include "game/player/player_links.h"

#include "core/app/boundary.h"
#include "game/item/item_manager.h"

namespace {

bool noBomb() {
    logNotBuiltYet("the bomb");
    return false;
}
int32_t noBombStarted() {
    logNotBuiltYet("the bomb");
    return -1;
}
int32_t noBombDamage(const Vec3*, const Vec2*, float, float) {
    return 0;
}
void spawnFromItemManager(int32_t kind, const Vec3* pos, float angle, float speed) {
    if (g_itemManager != nullptr) {
        (void)g_itemManager->spawnItem(kind, pos, angle, speed, 0, -1);
    }
}
bool noItemCounters(int32_t**, int32_t*, bool*) {
    logNotBuiltYet("the item manager");
    return false;
}
int32_t noSpellCard() {
    return -1;
}
void noCaptureCheck() {
    logNotBuiltYet("the spell card");
}
bool notPlayback() {
    return false;
}

PlayerLinksInf defaults() {
    PlayerLinksInf l;
    l.bombExists = noBomb;
    l.canBomb = noBomb;
    l.startBomb = noBombStarted;
    l.bombDamageAt = noBombDamage;
    l.spawnItem = spawnFromItemManager;
    l.itemDropCounters = noItemCounters;
    l.activeSpellCard = noSpellCard;
    l.spellCardCaptureCheck = noCaptureCheck;
    l.isReplayPlayback = notPlayback;
    return l;
}

} // namespace

PlayerLinksInf g_playerLinks = defaults();

void resetPlayerLinks() {
    g_playerLinks = defaults();
}
