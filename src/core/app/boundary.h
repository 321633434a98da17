// The calls that go up from a lower layer into a higher one, one table for each direction:
// core into anm (g_anmBoundary), and core and anm into game and front (g_gameBoundary).
//
// Every slot holds a function from program start: the default (boundary.cpp) takes the
// caller's absent path and says once in the log what is absent, by its own name ("the title
// is not built yet"). So a slot is never null and a call site calls it as it is.
//
// How a layer fills its slots: once at start, before the system tasks are registered, main()
// calls each layer's install function (installAnmSystemHooks in anm, installGameSystemHooks
// in game, and front's when it exists), which writes that layer's functions into its slots.
// Nothing writes them later. Code that builds what a default stands for writes its function
// into the slot there, in its layer's install function; the default then goes unused.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

namespace gfx {
class Device;
class Texture;
struct Matrix;
struct Rect;
} // namespace gfx
struct AnmVmInf;
struct ScreenCopyInf;

// One pre-transformed vertex with a colour: screen pixels, z, reciprocal w, ARGB.
struct ColourVertexInf {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rhw = 1.0f;
    uint32_t diffuse = 0;
};

// What core calls in anm: the sprite renderer, the sprite manager, the animation files, the
// text overlay and the effect manager.
struct AnmBoundaryInf {
    // The sprite renderer.
    // Draws a triangle strip of untextured pre-transformed vertices with the device's states.
    void (*drawColourStrip)(const ColourVertexInf* vertices, uint32_t count);
    // The renderer's cached blend operation and alpha test; absent, they go to the device.
    void (*setBlendOpAdd)();
    void (*setAlphaTest)(bool on);
    // The camera's screen offset for the sprites drawn next (m_screenOffset).
    void (*setScreenOffset)(Vec2 offset);
    // Draws one sprite as the renderer draws a listed sprite.
    void (*drawVm)(AnmVmInf* vm);
    // Draws every sprite of one layer.
    void (*drawLayer)(int32_t layer);
    // The view and projection transforms of the camera applied.
    void (*setTransforms)(const gfx::Matrix& view, const gfx::Matrix& projection);
    // The 3D quad templates and their vertex buffer.
    void (*buildQuadTemplates)();
    void (*releaseVertexBuffer)();
    // The sprite batch: drawn out, and started afresh for a frame.
    void (*flushSpriteBatch)();
    void (*resetSpriteBatch)();
    // The renderer's cached device states become unknown.
    void (*markSpriteStatesUnknown)();

    // The sprite manager, made before the system tasks and released at the end of the run.
    void (*createSpriteManager)();
    void (*destroySpriteManager)();
    // Blank heap sprites (null when absent), and their freeing.
    AnmVmInf* (*newBlankVm)();
    void (*deleteVm)(AnmVmInf* vm);
    // Starts the sprite on a script of the file in a slot and runs it once; false when the
    // file or the script is missing.
    bool (*startVmScript)(AnmVmInf* vm, int32_t slot, int32_t script);
    // A sprite's colour 1 and its point-filter run flag.
    void (*setVmColour1)(AnmVmInf* vm, uint32_t argb);
    void (*clearVmPointFilter)(AnmVmInf* vm);
    // A listed sprite from a script of the file in a slot; its id, 0 on failure.
    uint32_t (*createSprite)(int32_t slot, int32_t script);
    void (*deleteSprite)(uint32_t id);
    // Copy request i (0-3) when it is pending and its texture exists; then freed by the second.
    bool (*screenCopyRequest)(int32_t index, ScreenCopyInf* out);
    void (*freeScreenCopyRequest)(int32_t index);

    // The animation files. Loads an .anm file into a slot and waits for its textures; false
    // on failure. Absent is not failed: loading goes on without them.
    bool (*preloadAnim)(int32_t slot, const char* name);
    void (*unloadAnim)(int32_t slot);
    // The per-tick work of the file slots: an unload or one texture step; false when a
    // texture cannot be made.
    bool (*stepAnmSlots)();
    // The render-target texture i of the file in a slot, null when there is none.
    gfx::Texture* (*slotTexture)(int32_t slot, int32_t index);
    // The render-target textures of the loaded files, around a device reset.
    void (*releaseRenderTextures)();
    void (*restoreRenderTextures)(gfx::Device* device, uint32_t bytesPerPixel);

    // The text overlay (AsciiInf), its four task entries, the loading icon and font 1. The
    // overlay counts as there while it is not built yet.
    bool (*createAscii)();
    void (*destroyAscii)();
    bool (*asciiExists)();
    void (*enableAsciiTasks)();
    void (*showLoadingIcon)(Vec3 position);
    void (*printAsciiFont1)(Vec3 position, uint32_t colour, const char* text);

    // The effect manager with its entries (calculation 33, drawing 39); false, logged and
    // destroyed again when its two files cannot be attached.
    bool (*createEffectManager)();
    void (*destroyEffectManager)();
};

extern AnmBoundaryInf g_anmBoundary;

// What core and anm call in game and front: the scenes and what lives beside them.
struct GameBoundaryInf {
    // The title.
    bool (*createTitle)();
    void (*destroyTitle)();
    void (*setTitleEntryReason)(int32_t reason);

    // The game scene.
    bool (*gameSceneExists)();
    // m_isReplay of the current game scene.
    int32_t (*gameSceneIsReplay)();
    // isReplay 0: live play, 1: replay playback.
    bool (*createGameScene)(int32_t isReplay);
    // Tears down and frees the game scene (it saves the score file).
    void (*destroyGameScene)();
    // m_stage = m_startStage, and the current stage record that stage's.
    void (*restartAtStartStage)();
    // The game scene's flag word as it is now; false, with *flags 0, while there is no game
    // scene. The scene's worker thread writes the word too, so it is only read through here.
    bool (*gameSceneFlags)(uint32_t* flags);
    // Clears these bits of the game scene's flag word, if there is a game scene.
    void (*clearGameSceneFlags)(uint32_t bits);
    // The spell card's real-time record, once per drawn frame.
    void (*spellCardRealTime)();
    // The in-game display: the bomb icons refreshed, and its banner of this kind.
    void (*refreshBombIcons)();
    void (*showBanner)(int32_t kind);

    // The ending, the replays, the help and the token manager.
    bool (*createEnding)();
    void (*deleteEnding)();
    void (*releaseReplay)();
    // True while a replay is being played back.
    bool (*isReplayPlayback)();
    void (*destroyHelp)();
    void (*destroyTokenManager)();

    // The score data made and loaded from the user folder; saved and freed.
    void (*loadScoreFile)();
    void (*saveAndFreeScoreFile)();
    // The achievements; false when they cannot be loaded. Their notice, and trophy.anm.
    bool (*loadTrophies)();
    void (*destroyTrophyNotice)();
    // True while a loader thread of the title or the ending runs: a close waits for it.
    bool (*frontLoaderRunning)();
};

extern GameBoundaryInf g_gameBoundary;

// The tables with every slot on its default.
[[nodiscard]] AnmBoundaryInf absentAnmBoundary();
[[nodiscard]] GameBoundaryInf absentGameBoundary();
// Says once per name and run that it is not built yet.
void logNotBuiltYet(const char* what);
// Tests: both tables on their defaults and the notes of what is absent forgotten.
// The game scene's flags, 0 while there is no game scene.
[[nodiscard]] uint32_t currentGameSceneFlags();

void resetBoundaryForTest();
