// What the system tasks call in the layers above core: the sprite renderer, the sprite
// manager and the text overlay (anm), the game scene and its objects (game), and the title,
// ending, help and achievements (front). Each layer fills its fields when it starts; a field
// still null takes the caller's failure or absent path and says once in the log that the
// part is missing.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

namespace gfx {
class Texture;
struct Matrix;
} // namespace gfx
struct AnmVmInf;

// One pre-transformed vertex with a colour: screen pixels, z, reciprocal w, ARGB.
struct ColourVertexInf {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rhw = 1.0f;
    uint32_t diffuse = 0;
};

// The sprite renderer and the sprite manager.
struct SpriteHooksInf {
    // Draws a triangle strip of untextured pre-transformed vertices with the device's states.
    void (*drawColourStrip)(const ColourVertexInf* vertices, uint32_t count) = nullptr;
    // The renderer's cached blend operation, alpha test and depth-write states.
    void (*setBlendOpAdd)() = nullptr;
    void (*setAlphaTest)(bool on) = nullptr;
    // The camera's screen offset for the sprites drawn next (m_screenOffset).
    void (*setScreenOffset)(Vec2 offset) = nullptr;
    // Draws one sprite as the renderer draws a listed sprite.
    void (*drawVm)(AnmVmInf* vm) = nullptr;
    // Draws every sprite of one layer.
    void (*drawLayer)(int32_t layer) = nullptr;
    // The view and projection transforms of the camera applied.
    void (*setTransforms)(const gfx::Matrix& view, const gfx::Matrix& projection) = nullptr;
    // The 3D quad templates and their vertex buffer.
    void (*buildQuadTemplates)() = nullptr;
    void (*releaseVertexBuffer)() = nullptr;
    // Blank heap sprites, and their freeing.
    AnmVmInf* (*newBlankVm)() = nullptr;
    void (*deleteVm)(AnmVmInf* vm) = nullptr;
    // Starts the sprite on a script of the file in a slot and runs it once; false when the
    // file or the script is missing.
    bool (*startVmScript)(AnmVmInf* vm, int32_t slot, int32_t script) = nullptr;
    // A sprite's colour 1 and its point-filter run flag.
    void (*setVmColour1)(AnmVmInf* vm, uint32_t argb) = nullptr;
    void (*clearVmPointFilter)(AnmVmInf* vm) = nullptr;
    // The render-target texture i of the file in a slot, null when there is none.
    gfx::Texture* (*slotTexture)(int32_t slot, int32_t index) = nullptr;
};

extern SpriteHooksInf g_spriteHooks;

// The animation files, the text overlay, the effect manager and the fonts (anm, and the
// text module for the fonts).
struct AnmHooksInf {
    // The sprite manager, made before the system tasks and released at the end of the run.
    void (*createSpriteManager)() = nullptr;
    void (*destroySpriteManager)() = nullptr;
    // Loads an .anm file into a slot and waits for its textures; false on failure.
    bool (*preloadAnim)(int32_t slot, const char* name) = nullptr;
    void (*unloadAnim)(int32_t slot) = nullptr;
    // The per-tick work of the file slots: an unload or one texture step; false when a
    // texture cannot be made.
    bool (*stepAnmSlots)() = nullptr;
    // A listed sprite from a script of the file in a slot; its id, 0 on failure.
    uint32_t (*createSprite)(int32_t slot, int32_t script) = nullptr;
    void (*deleteSprite)(uint32_t id) = nullptr;
    // The text overlay (AsciiInf), its four task entries, the loading icon and font 1.
    bool (*createAscii)() = nullptr;
    void (*destroyAscii)() = nullptr;
    bool (*asciiExists)() = nullptr;
    void (*enableAsciiTasks)() = nullptr;
    void (*showLoadingIcon)(Vec3 position) = nullptr;
    void (*printAsciiFont1)(Vec3 position, uint32_t colour, const char* text) = nullptr;
    // The effect manager with its entries (calculation 33, drawing 39); false, logged and
    // destroyed again when its two files cannot be attached.
    bool (*createEffectManager)() = nullptr;
    void (*destroyEffectManager)() = nullptr;
    void (*selectFonts)() = nullptr;
    void (*releaseFonts)() = nullptr;
};

extern AnmHooksInf g_anmHooks;

// The scenes and what lives beside them (game and front).
struct SceneHooksInf {
    bool (*createTitle)() = nullptr;
    void (*destroyTitle)() = nullptr;
    bool (*gameSceneExists)() = nullptr;
    // m_isReplay of the current game scene.
    int32_t (*gameSceneIsReplay)() = nullptr;
    // isReplay 0: live play, 1: replay playback.
    bool (*createGameScene)(int32_t isReplay) = nullptr;
    // Tears down and frees the game scene (it saves the score file).
    void (*destroyGameScene)() = nullptr;
    // m_stage = m_startStage, and the current stage record that stage's.
    void (*restartAtStartStage)() = nullptr;
    bool (*createEnding)() = nullptr;
    void (*deleteEnding)() = nullptr;
    void (*setTitleEntryReason)(int32_t reason) = nullptr;
    void (*releaseReplay)() = nullptr;
    void (*destroyHelp)() = nullptr;
    void (*destroyTokenManager)() = nullptr;
    // The score data made and loaded from the user folder; saved and freed.
    void (*loadScoreFile)() = nullptr;
    void (*saveAndFreeScoreFile)() = nullptr;
    // The achievements; false when they cannot be loaded. Their notice, and trophy.anm.
    bool (*loadTrophies)() = nullptr;
    void (*destroyTrophyNotice)() = nullptr;
    // True while a loader thread of the title or the ending runs: a close waits for it.
    bool (*frontLoaderRunning)() = nullptr;
};

extern SceneHooksInf g_sceneHooks;

// Says once per part and run that a part is not there; returns false for use in conditions.
bool logPartMissing(const char* part);
// Tests: every hook table empty and the missing-part notes forgotten.
void resetSystemHooksForTest();
