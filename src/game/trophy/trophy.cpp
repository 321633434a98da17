#include "game/trophy/trophy.h"

#include "core/files/text_lines.h"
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

bool skipTrophyLine(const uint8_t*& pos, uint32_t& remaining) {
    return skipTextLine(pos, remaining);
}

bool readTrophyLine(std::span<char> dest, const uint8_t*& pos, uint32_t& remaining) {
    return readTextLine(dest, pos, remaining);
}
