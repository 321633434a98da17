#include "anm/anm_render.h"

namespace {

constexpr const char* kPart = "sprite drawing";

} // namespace

int32_t drawVm(AnmVmInf*) {
    logPartMissing(kPart);
    return -1;
}

int32_t drawVmLayer(int32_t) {
    logPartMissing(kPart);
    return 1;
}

void setVmRenderState(AnmVmInf*) {
    logPartMissing(kPart);
}

int32_t drawVm3dStrip(AnmVmInf*, const AnmVertex3DStrip*, int32_t) {
    logPartMissing(kPart);
    return -1;
}

int32_t drawVmFan(AnmVmInf*, const AnmVertex2D*, int32_t) {
    logPartMissing(kPart);
    return -1;
}

void invalidateVmBlendCache() {
    logPartMissing(kPart);
}

bool drawShapeLineStrip(const ColourVertexInf*, uint32_t) {
    return logPartMissing(kPart);
}

void drawShapeStrip(const ColourVertexInf*, uint32_t) {
    logPartMissing(kPart);
}
