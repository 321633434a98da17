// One number for the gameplay state of a frame: the run state, the game's random generator, the
// enemies, the bullets, the player, the lasers and the items. Two runs that agree on it frame by
// frame played the same game; the replay tests and qxreplay compare it.
#pragma once

#include <cstdint>

[[nodiscard]] uint64_t hashGameState();
