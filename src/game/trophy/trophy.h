// The achievements: their table loaded at start, and the notice that shows one when it is
// granted in play. The notice is not built yet.
#pragma once

#include <cstdint>
#include <span>

// On the loading thread: 0, or -1 when the achievements cannot be loaded.
[[nodiscard]] int32_t loadTrophies();
// Removes the notice's tasks and sprites and frees it when there is one.
void destroyTrophyNotice();

// trophy.txt's lines (see core/files/text_lines.h): false when the data ends before a line end.
bool skipTrophyLine(const uint8_t*& pos, uint32_t& remaining);
bool readTrophyLine(std::span<char> dest, const uint8_t*& pos, uint32_t& remaining);
