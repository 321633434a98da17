#include "game/item/item_links.h"

#include "core/app/boundary.h"

namespace {

bool noPlayer(ItemPlayerView*) {
    logNotBuiltYet("the player");
    return false;
}

void noTrophy(int32_t) {
    logNotBuiltYet("the achievement record");
}

ItemLinksInf defaults() {
    ItemLinksInf l;
    l.playerView = noPlayer;
    l.unlockTrophy = noTrophy;
    return l;
}

} // namespace

ItemLinksInf g_itemLinks = defaults();

void resetItemLinks() {
    g_itemLinks = defaults();
}
