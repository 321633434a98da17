// Sprite drawing as the effects, the stage background, the mesh and the fades call it.
#pragma once

#include <cstdint>

#include "core/app/tasks.h"

struct AnmVmInf;

// The 2D vertex of strips, fans and the mesh: screen pixels, z, reciprocal w, ARGB, u, v.
struct AnmVertex2D {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rhw = 1.0f;
    uint32_t diffuse = 0;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(AnmVertex2D) == 28);

// The 3D strip vertex: world position, ARGB, u, v.
struct AnmVertex3DStrip {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t diffuse = 0;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(AnmVertex3DStrip) == 24);

// One pre-transformed vertex with a colour: screen pixels, z, reciprocal w, ARGB.
struct ColourVertexInf {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rhw = 1.0f;
    uint32_t diffuse = 0;
};

// One sprite by its render type; -1 when nothing was drawn.
int32_t drawVm(AnmVmInf* vm);
// The sprites of one layer from both lists; 1.
TaskResult drawVmLayer(int32_t layer);
// The blend, filter and address states brought up to the sprite's.
void setVmRenderState(AnmVmInf* vm);
// A 3D strip of count - 2 triangles with the sprite's world matrix.
int32_t drawVm3dStrip(AnmVmInf* vm, const AnmVertex3DStrip* vertices, int32_t count);
// A 2D fan of count - 2 triangles over the given vertices.
int32_t drawVmFan(AnmVmInf* vm, const AnmVertex2D* vertices, int32_t count);
// The cached blend mode becomes unknown, so that the next sprite sets its blend again.
void invalidateVmBlendCache();
// An untextured line strip of count - 1 lines from the shape arena, in the shape state;
// false when the arena has no room for count + 1 vertices.
[[nodiscard]] bool drawShapeLineStrip(const ColourVertexInf* vertices, uint32_t count);
// An untextured triangle strip with the device's current states.
void drawShapeStrip(const ColourVertexInf* vertices, uint32_t count);
