/*
 * Keeps the trophy slot callable by starting and resetting it to a function that only logs.
 */
#include "game/item/item_links.h"

#include "core/app/boundary.h"

namespace {

constexpr ItemLinksInf kDefaults = {
    .unlockTrophy = [](int32_t) { logNotBuiltYet("the achievement record"); },
};

} // namespace

ItemLinksInf g_itemLinks = kDefaults;

void resetItemLinks() {
    g_itemLinks = kDefaults;
}
