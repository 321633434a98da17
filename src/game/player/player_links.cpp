/*
 * Holds the global table of callbacks through which the player reaches the bomb, item counters and
 * spell card. Its default set answers as if each callee were absent, and resetPlayerLinks copies
 * that whole set back, dropping whatever was put in the slots since.
 */
#include "game/player/player_links.h"

#include "core/app/boundary.h"

namespace {

constexpr const char* kBomb = "the bomb";

constexpr PlayerLinksInf kDefaults = {
    .bombExists =
        [] {
            logNotBuiltYet(kBomb);
            return false;
        },
    .canBomb =
        [] {
            logNotBuiltYet(kBomb);
            return false;
        },
    .startBomb =
        [] {
            logNotBuiltYet(kBomb);
            return -1;
        },
    .bombDamageAt = [](const Vec3*, const Vec2*, float, float) { return 0; },
    .itemDropCounters =
        [](uint32_t**, int32_t*, bool*) {
            logNotBuiltYet("the item manager");
            return false;
        },
    .activeSpellCard = [] { return -1; },
    .spellCardCaptureCheck = [] { logNotBuiltYet("the spell card"); },
};

} // namespace

PlayerLinksInf g_playerLinks = kDefaults;

void resetPlayerLinks() {
    g_playerLinks = kDefaults;
}
