// The ending: one of the ending scripts with its pictures and music, then the staff roll, made
// by the scene switch when the last stage of a game is cleared. Not built yet: it is never
// made, and the scene switch goes back to the title.
#pragma once

#include <cstdint>

struct EndingInf;

// An ending chosen from the achievement list (-1 none), used once.
extern int32_t g_endingRequest;

// The ending made and published; null when it cannot be made.
[[nodiscard]] EndingInf* createEnding();
// Destroys and frees the ending when there is one (the scene switch, leaving the ending).
void deleteEnding();
