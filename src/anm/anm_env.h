// What the sprite code reads from the system and from the game: the screen, the quit flags,
// the stage camera, the origins and the pause of the game scene.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/maths/vec.h"

struct AnmVmInf;

// The game scene's flag word while there is a game scene, else null: the game scene puts it
// here when it is made and takes it back when it goes, so that the sprites and the fades, which
// lie below the game, can see whether it is paused or loading.
extern std::atomic<const std::atomic<uint32_t>*> g_gameSceneFlagWord;
// The game scene's flags; false, with *flags 0, while there is no game scene.
[[nodiscard]] bool gameSceneFlags(uint32_t* flags);

[[nodiscard]] float anmScreenScale();
[[nodiscard]] int32_t anmScreenWidth();
[[nodiscard]] int32_t anmScreenHeight();
// Runtime flags 0x80 (close) or 0x100 (restart).
[[nodiscard]] bool anmQuitRequested();
// A game scene exists and its sprites of pause class 1 stand still.
[[nodiscard]] bool anmGameScenePaused();
[[nodiscard]] Vec3 stageCameraEye();
[[nodiscard]] Vec3 stageCameraTarget();
[[nodiscard]] Vec3 stageCameraJump();
[[nodiscard]] Vec2 playfieldOrigin();
[[nodiscard]] Vec2 screenTopOrigin();

// Calls into the effects (effect*.cpp): instruction 508 and render type 10.
void spawnAnmEffect(AnmVmInf* vm, int32_t kind);
void startVmDiscEffect(AnmVmInf* vm);
