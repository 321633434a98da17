#include "game/item/item_links.h"

#include "core/app/boundary.h"

namespace {

bool noPlayer(ItemPlayerView*) {
    logNotBuiltYet("the player");
    return false;
}

void noPlayerCall() {
    logNotBuiltYet("the player");
}

int32_t noBomb() {
    logNotBuiltYet("the bomb");
    return -1;
}

bool noDialogue() {
    return false;
}

void noDisplay() {
    logNotBuiltYet("the in-game display");
}

void noPlayerFlag(uint32_t) {
    logNotBuiltYet("the player");
}

void noInvulnerable(int32_t) {
    logNotBuiltYet("the player");
}

int32_t noArea(const Vec3*, float, int32_t, int32_t, int32_t) {
    logNotBuiltYet("the player's damage areas");
    return -1;
}

void noAreaRadius(int32_t, float) {}

bool noShots() {
    return false;
}

void noLasers(const Vec3*, float, int32_t) {
    logNotBuiltYet("the laser manager");
}

void noForcedEnd() {
    logNotBuiltYet("the spell card");
}

void noTrophy(int32_t) {
    logNotBuiltYet("the achievement record");
}

ItemLinksInf defaults() {
    ItemLinksInf l;
    l.playerView = noPlayer;
    l.setOptionsByPower = noPlayerCall;
    l.bombAge = noBomb;
    l.dialogueRunning = noDialogue;
    l.refreshLifeIcons = noDisplay;
    l.setPlayerFlag = noPlayerFlag;
    l.makePlayerInvulnerable = noInvulnerable;
    l.addPlayerDamageArea = noArea;
    l.setPlayerDamageAreaRadius = noAreaRadius;
    l.playerShotActive = noShots;
    l.cancelLasersInCircle = noLasers;
    l.tokenModeForcedEnd = noForcedEnd;
    l.unlockTrophy = noTrophy;
    return l;
}

} // namespace

ItemLinksInf g_itemLinks = defaults();

void resetItemLinks() {
    g_itemLinks = defaults();
}
