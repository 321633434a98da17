// What the sprite code reads from the system and from the game: the screen, the quit flags,
// the stage camera, the origins and the pause of the game scene.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

struct AnmVmInf;

[[nodiscard]] float anmScreenScale();
[[nodiscard]] int32_t anmScreenWidth();
[[nodiscard]] int32_t anmScreenHeight();
// Runtime flags 0x80 (close) or 0x100 (restart).
[[nodiscard]] bool anmQuitRequested();
// A game scene exists and its flag word has bit 1.
[[nodiscard]] bool anmGameScenePaused();
[[nodiscard]] Vec3 stageCameraEye();
[[nodiscard]] Vec3 stageCameraTarget();
[[nodiscard]] Vec3 stageCameraJump();
[[nodiscard]] Vec2 playfieldOrigin();
[[nodiscard]] Vec2 screenTopOrigin();

// Calls into the effects (effect*.cpp): instruction 508 and render type 10.
void spawnAnmEffect(AnmVmInf* vm, int32_t kind);
void startVmDiscEffect(AnmVmInf* vm);
