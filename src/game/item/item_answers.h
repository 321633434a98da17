// What the item manager answers to the objects around it: an item spawned, for the enemies,
// the bullets and the player alike. The item manager fills the slot when it is made; until then
// the default spawns nothing and says once in the log that the item manager is missing. Tests
// put a fake in the slot.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

struct ItemAnswersInf {
    // An item of the kind at the point, moving at the angle and speed.
    void (*spawnItem)(int32_t kind, const Vec3* pos, float angle, float speed);
};

extern ItemAnswersInf g_itemAnswers;

// The slot back to its default.
void resetItemAnswers();
