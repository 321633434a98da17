#include "game/trophy/trophy.h"

#include "core/log/not_built.h"

namespace {

constexpr const char* kAchievements = "the achievement record";

} // namespace

int32_t loadTrophies() {
    logNotBuiltYet(kAchievements);
    return -1;
}

void destroyTrophyNotice() {
    logNotBuiltYet(kAchievements);
}
