#include "anm/anm_render.h"

#include "anm/anm_draw.h"

// drawVm, drawVmLayer and setVmRenderState are the renderer's own (anm_draw.cpp); these take
// the callers' vertex arrays to it.

int32_t drawVm3dStrip(AnmVmInf* vm, const AnmVertex3DStrip* vertices, int32_t count) {
    if (vertices == nullptr || count < 0) {
        return -1;
    }
    return drawVm3dStrip(
        vm, {reinterpret_cast<const uint8_t*>(vertices), size_t(count) * sizeof(*vertices)}, count);
}

int32_t drawVmFan(AnmVmInf* vm, const AnmVertex2D* vertices, int32_t count) {
    if (vertices == nullptr || count < 0) {
        return -1;
    }
    return drawVmFan(
        vm, {reinterpret_cast<const uint8_t*>(vertices), size_t(count) * sizeof(*vertices)}, count);
}
