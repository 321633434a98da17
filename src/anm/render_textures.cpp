/*
 * Releasing and restoring the render-target textures each just write a log line.
 */
#include "anm/anm_texture.h"
#include "core/log/not_built.h"

void releaseRenderTextures() {
    logNotBuiltYet("the render-target textures");
}

void restoreRenderTextures(gfx::Device*, uint32_t) {
    logNotBuiltYet("the render-target textures");
}
