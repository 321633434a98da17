#include "game/player/player_links.h"

#include "core/app/system_hooks.h"

namespace {

bool noDisplay() {
    (void)logPartMissing("the in-game display");
    return false;
}
bool noScene() {
    (void)logPartMissing("the game scene");
    return false;
}
bool noBomb() {
    (void)logPartMissing("the bomb");
    return false;
}
int32_t noBombStarted() {
    (void)logPartMissing("the bomb");
    return -1;
}
int32_t noBombDamage(const Vec3*, const Vec2*, float, float) {
    return 0;
}
void noItem(int32_t, const Vec3*, float, float) {
    (void)logPartMissing("the item manager");
}
bool noItemCounters(int32_t**, int32_t*, bool*) {
    (void)logPartMissing("the item manager");
    return false;
}
void noTokens() {
    (void)logPartMissing("the token manager");
}
int32_t noSpellCard() {
    return -1;
}
void noCaptureCheck() {
    (void)logPartMissing("the spell card");
}
void noIcons() {
    (void)logPartMissing("the in-game display");
}
void noPopup(const Vec3*, int32_t, uint32_t) {
    (void)logPartMissing("the score popups");
}
void noLasers(const Vec3*, float, int32_t, int32_t) {
    (void)logPartMissing("the laser manager");
}
void noGameOverMenu() {
    (void)logPartMissing("the pause menu");
}
bool notPlayback() {
    return false;
}

PlayerLinksInf defaults() {
    PlayerLinksInf l;
    l.dialogueShown = noDisplay;
    l.sceneEndCounting = noScene;
    l.bombExists = noBomb;
    l.canBomb = noBomb;
    l.startBomb = noBombStarted;
    l.bombActive = noBomb;
    l.bombDamageAt = noBombDamage;
    l.spawnItem = noItem;
    l.itemDropCounters = noItemCounters;
    l.endTokenMode = noTokens;
    l.activeSpellCard = noSpellCard;
    l.spellCardCaptureCheck = noCaptureCheck;
    l.refreshLifeIcons = noIcons;
    l.refreshBombIcons = noIcons;
    l.popupNumber = noPopup;
    l.cancelLasersInCircle = noLasers;
    l.openGameOverMenu = noGameOverMenu;
    l.isReplayPlayback = notPlayback;
    return l;
}

} // namespace

PlayerLinksInf g_playerLinks = defaults();

void resetPlayerLinks() {
    g_playerLinks = defaults();
}
