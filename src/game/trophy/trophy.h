// The achievements: their table loaded at start, and the notice that shows one when it is
// granted in play. Not built yet: nothing is loaded and there is never a notice.
#pragma once

#include <cstdint>

// On the loading thread: 0, or -1 when the achievements cannot be loaded.
[[nodiscard]] int32_t loadTrophies();
// Removes the notice's tasks and sprites and frees it when there is one.
void destroyTrophyNotice();
