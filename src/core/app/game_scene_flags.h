// The game scene's flag word (its m_flags), one name a bit. The game scene owns the word; the
// sprites, the fades and the gameplay managers read it too, so it is named below them all. The
// bits marked reserved are tested but never set by the scene itself.
#pragma once

#include <cstdint>

// Reserved: the gameplay managers, the enemies and the fades stand still.
inline constexpr uint32_t GAME_SCENE_SKIP_CALC = 0x1;
// Reserved: sprites of pause class 1, the enemies and the lasers' clock stand still. The menus'
// pause stops the scene's calculation instead, which already holds every sprite the game runs.
inline constexpr uint32_t GAME_SCENE_SPRITES_PAUSED = 0x2;
// From creation until start-up ends: the calculation only marks that it ran, nothing moves or
// draws.
inline constexpr uint32_t GAME_SCENE_LOADING = 0x4;
inline constexpr uint32_t GAME_SCENE_FAILED = 0x8;
// Set by the pause, forced pause, game-over and clear menus, cleared when play resumes.
inline constexpr uint32_t GAME_SCENE_PAUSED = 0x10;
// Reserved: with the paused bit, the states in which the game stops.
inline constexpr uint32_t GAME_SCENE_RESERVED_END_1 = 0x20;
inline constexpr uint32_t GAME_SCENE_RESERVED_END_2 = 0x40;
inline constexpr uint32_t GAME_SCENE_CALC_WHILE_LOADING = 0x80;
// Reserved: bullets and items freeze.
inline constexpr uint32_t GAME_SCENE_FROZEN = 0x400;
// The stage start waits for scene frame 30.
inline constexpr uint32_t GAME_SCENE_DEFERRED_START = 0x800;
// Frames are counted after the final or the Extra clear.
inline constexpr uint32_t GAME_SCENE_END_COUNTING = 0x4000;
// Reserved: the pause button opens nothing and the boss countdown is hidden.
inline constexpr uint32_t GAME_SCENE_NO_PAUSE = 0x10000;

inline constexpr uint32_t GAME_SCENE_END_STATES =
    GAME_SCENE_PAUSED | GAME_SCENE_RESERVED_END_1 | GAME_SCENE_RESERVED_END_2;
