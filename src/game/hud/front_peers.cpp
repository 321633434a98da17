#include "game/hud/front_peers.h"

#include "core/app/boundary.h"

namespace {

bool noDialogueEntry(int32_t, int32_t*, int32_t*) {
    return false;
}
void noStageClear() {
    logNotBuiltYet("the stage clear");
}
AnmFileInf* noPlayerAnm() {
    return nullptr;
}
void noPlayerSprites() {
    logNotBuiltYet("the player");
}

FrontPeersInf absentFrontPeers() {
    return {noDialogueEntry, noStageClear, noPlayerAnm, noPlayerSprites};
}

} // namespace

FrontPeersInf g_frontPeers = absentFrontPeers();

void resetFrontPeers() {
    g_frontPeers = absentFrontPeers();
}
