// What the items and tokens ask of the objects built beside or after them: the achievements
// (what they see of the player is in the player's own table). Each slot starts with a default
// that takes the absent path and says once in the log what is missing; the code that builds the
// callee fills its slot, and tests fill them with fakes.
#pragma once

#include <cstdint>

struct ItemLinksInf {
    void (*unlockTrophy)(int32_t id);
};

extern ItemLinksInf g_itemLinks;

// The defaults in every slot (tests call this between cases).
void resetItemLinks();
