// What the sprite code reads from the system and from the game: the screen, the quit flags,
// the stage camera, the origins and the pause of the game scene.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/app/game_scene_flags.h"
#include "core/maths/vec.h"

struct AnmVmInf;

// The game scene's flag word while there is a game scene, else null: the game scene puts it
// here when it is made and takes it back when it goes, so that the sprites and the fades, which
// lie below the game, can see whether it is paused or loading.
extern std::atomic<const std::atomic<uint32_t>*> g_gameSceneFlagWord;
// The game scene's flags; false, with *flags 0, while there is no game scene. Inline, as every
// sprite's frame asks whether the scene is paused.
[[nodiscard]] inline bool gameSceneFlags(uint32_t* flags) {
    const std::atomic<uint32_t>* word = g_gameSceneFlagWord.load();
    *flags = word != nullptr ? word->load() : 0;
    return word != nullptr;
}

[[nodiscard]] float anmScreenScale();
[[nodiscard]] int32_t anmScreenWidth();
[[nodiscard]] int32_t anmScreenHeight();
// Runtime flags 0x80 (close) or 0x100 (restart).
[[nodiscard]] bool anmQuitRequested();
// A game scene exists and its sprites of pause class 1 stand still.
[[nodiscard]] inline bool anmGameScenePaused() {
    uint32_t flags = 0;
    return gameSceneFlags(&flags) && (flags & GAME_SCENE_SPRITES_PAUSED) != 0;
}
[[nodiscard]] Vec3 stageCameraEye();
[[nodiscard]] Vec3 stageCameraTarget();
[[nodiscard]] Vec3 stageCameraJump();
[[nodiscard]] Vec2 playfieldOrigin();
[[nodiscard]] Vec2 screenTopOrigin();

// Calls into the effects (effect*.cpp): instruction 508 and render type 10.
void spawnAnmEffect(AnmVmInf* vm, int32_t kind);
void startVmDiscEffect(AnmVmInf* vm);
