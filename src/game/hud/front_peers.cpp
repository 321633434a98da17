#include "game/hud/front_peers.h"

#include "core/app/boundary.h"

namespace {

const char* noStageAnm() {
    logNotBuiltYet("the stage record");
    return nullptr;
}
const char* noDialogueFile(int32_t) {
    logNotBuiltYet("the stage record");
    return nullptr;
}
bool noDialogueEntry(int32_t, int32_t*, int32_t*) {
    return false;
}
int32_t noBossName(bool) {
    return -1;
}
int32_t trackOfSlot(int32_t slot) {
    return slot;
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
    return {noStageAnm,  noDialogueFile, noDialogueEntry, noBossName,
            trackOfSlot, noStageClear,   noPlayerAnm,     noPlayerSprites};
}

} // namespace

FrontPeersInf g_frontPeers = absentFrontPeers();

void resetFrontPeers() {
    g_frontPeers = absentFrontPeers();
}
