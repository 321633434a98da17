// What the system tasks call in the layers above core: the sprite renderer, the sprite
// manager and the text overlay (anm), the game scene and its objects (game), and the title,
// ending, help and achievements (front). Each layer fills its fields when it starts; a field
// still null takes the caller's failure or absent path and says once in the log that the
// part is missing.
#pragma once

#include <cstdint>

#include "core/vec.h"

namespace gfx {
class Texture;
}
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

// Says once per part and run that a part is not there; returns false for use in conditions.
bool logPartMissing(const char* part);
// Tests: every hook table empty and the missing-part notes forgotten.
void resetSystemHooksForTest();
