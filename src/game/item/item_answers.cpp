/*
 * Keeps the spawning slot callable from program start, as its default is a constant that needs no
 * constructor to run.
 */
#include "game/item/item_answers.h"

#include "core/app/boundary.h"

namespace {

constexpr ItemAnswersInf kAbsentItems = {
    .spawnItem = [](int32_t, const Vec3*, float, float) { logNotBuiltYet("the item manager"); },
};

} // namespace

ItemAnswersInf g_itemAnswers = kAbsentItems;

void resetItemAnswers() {
    g_itemAnswers = kAbsentItems;
}
