#include "game/item/spirit.h"

#include "core/app/boundary.h"

int32_t spawnSpiritToken(const Vec3*, int32_t, float) {
    logNotBuiltYet("the tokens");
    return -1;
}
