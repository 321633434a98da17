// Sprite coordinates and the small setters other code uses on sprites.
#pragma once

#include <cstdint>

#include "anm/anm_vm.h"
#include "core/maths/vec.h"

// The point after resolution scaling, then the root's rotation and position or the
// coordinate origin.
[[nodiscard]] Vec3 transformVmPoint(AnmVmInf* vm, Vec3 point);

// What transformVmPoint scales a point by: the screen scale, half of it, or 1.
[[nodiscard]] inline float pointResolutionFactor(const AnmVmInf* vm, float screenScale) {
    switch (flagField(vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3)) {
    case 1:
    case 3:
        return screenScale;
    case 2:
    case 4:
        return screenScale * 0.5f;
    default:
        return 1.0f;
    }
}

// transformVmPoint for a sprite that takes nothing from a root, with the screen scale and the
// origins given: code that places many sprites reads those once.
[[nodiscard]] inline Vec3 transformUnrootedVmPoint(const AnmVmInf* vm, Vec3 p, float screenScale,
                                                   Vec2 playfieldOrigin, Vec2 screenTopOrigin) {
    p = p * pointResolutionFactor(vm, screenScale);
    Vec2 origin;
    switch (flagField(vm->m_runFlags, RUN_ORIGIN_SHIFT, 2)) {
    case 1:
        origin = playfieldOrigin;
        break;
    case 2:
    case 3:
        origin = screenTopOrigin;
        break;
    default:
        break;
    }
    p.x += origin.x;
    p.y += origin.y;
    return p;
}
[[nodiscard]] Vec3 vmWorldPos(AnmVmInf* vm);
void setVmLayer(AnmVmInf* vm, int32_t layer);
void setVmBasePos(AnmVmInf* vm, float x, float y, float z);
[[nodiscard]] float vmRotationZ(const AnmVmInf* vm);
void startVmFade(AnmVmInf* vm, int32_t time, int32_t mode, int32_t from, int32_t to);
void startVmPosInterp(AnmVmInf* vm, int32_t time, int32_t mode, Vec3 start, Vec3 goal);
void startVmPosBezier(AnmVmInf* vm, int32_t time, Vec3 start, Vec3 handle1, Vec3 goal,
                      Vec3 handle2);

// The sprites' own angle wrap into [-pi, pi]: at most 33 steps of 2 pi each way (one fewer
// than the maths module's), so an angle further out is left partly wrapped.
inline constexpr int32_t kSpriteWrapSteps = 33;
[[nodiscard]] float wrapSpriteAngle(float a);

// Sizes of the vertices that the ring and band types write into the special data.
inline constexpr int32_t kAnmVertex2dSize = 28;
inline constexpr int32_t kAnmVertex3dSize = 24;
