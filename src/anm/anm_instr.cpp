// The animation instructions (300 and up) and the per-frame steps that follow them.
#include <cmath>
#include <cstring>

#include "anm/anm_draw.h"
#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_interp.h"
#include "anm/anm_manager.h"
#include "anm/anm_transform.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/maths/rng.h"

namespace {

// Blocks beyond this many vertex pairs are refused (nothing is drawn then).
constexpr int32_t kMaxVertexPairs = 1 << 16;
constexpr int32_t kAsciiFallbackImage = 258;

uint8_t lowByte(int32_t v) {
    return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xffu);
}

uint8_t interpByte(float v) {
    return lowByte(floatToInt(v));
}

void startInterp1(Interp1Inf* ip, int32_t time, int32_t mode, float start, float goal) {
    *ip = Interp1Inf{};
    ip->start = start;
    ip->goal = goal;
    ip->endTime = time;
    ip->mode = mode;
    resetInterpTimer1(ip);
}

void startInterp3(Interp3Inf* ip, int32_t time, int32_t mode, Vec3 start, Vec3 goal) {
    *ip = Interp3Inf{};
    ip->start = start;
    ip->goal = goal;
    ip->endTime = time;
    ip->mode = mode;
    resetInterpTimer(ip);
}

Vec3 bgr(const AnmColour& c) {
    return {static_cast<float>(c.b), static_cast<float>(c.g), static_cast<float>(c.r)};
}

Vec3& positionTarget(AnmVmInf* vm) {
    return (vm->m_drawFlags & DRAW_TO_DRAW_OFFSET) != 0 ? vm->m_drawOffset : vm->m_position;
}

void setImage(AnmVmInf* vm, int32_t n) {
    if (AnmSpriteFunc f = vm->m_spriteHookId > 0 && vm->m_spriteHookId < kAnmHookCount
                              ? g_anmSpriteFuncs[vm->m_spriteHookId]
                              : nullptr) {
        n = f(vm, n);
    }
    if (n < 0) {
        // The text overlay's fallback image; without that file the image stays.
        (void)loadVmSprite(anmFileBySlot(ANM_SLOT_ASCII), vm, kAsciiFallbackImage);
    } else {
        (void)loadVmSprite(vmAnmFile(vm), vm, n);
    }
    vm->m_imageTime = vm->m_timer.cur;
    vm->m_drawFlags |= DRAW_VISIBLE;
}

void setRunBit(AnmVmInf* vm, uint32_t bit, int32_t p) {
    setFlag(&vm->m_runFlags, bit, (p & 1) != 0);
}
void setDrawBit(AnmVmInf* vm, uint32_t bit, int32_t p) {
    setFlag(&vm->m_drawFlags, bit, (p & 1) != 0);
}
void setRenderType(AnmVmInf* vm, int32_t type) {
    setFlagField(&vm->m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, static_cast<uint32_t>(type));
}

void allocPairs(AnmVmInf* vm, int32_t n, int32_t pairSize, int32_t type) {
    setRenderType(vm, type);
    if (n <= 0 || n > kMaxVertexPairs) {
        allocVmSpecialData(vm, 0);
        return;
    }
    allocVmSpecialData(vm, n * pairSize, AnmSpecialKind::Vertices);
}

AnmVmInf* childOf(AnmVmId id) {
    return id != 0 ? getVmById(id) : nullptr;
}

void putFloat(uint8_t* at, float v) {
    std::memcpy(at, &v, 4);
}
void putWord(uint8_t* at, uint32_t v) {
    std::memcpy(at, &v, 4);
}

void put2d(uint8_t* at, Vec3 p, uint32_t colour, float u, float v) {
    putFloat(at, p.x);
    putFloat(at + 4, p.y);
    putFloat(at + 8, p.z);
    putFloat(at + 12, 1.0f);
    putWord(at + 16, colour);
    putFloat(at + 20, u);
    putFloat(at + 24, v);
}

void put3d(uint8_t* at, Vec3 p, uint32_t colour, float u, float v) {
    putFloat(at, p.x);
    putFloat(at + 4, p.y);
    putFloat(at + 8, p.z);
    putWord(at + 12, colour);
    putFloat(at + 16, u);
    putFloat(at + 20, v);
}

float resolutionFactor(const AnmVmInf* vm) {
    switch (flagField(vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3)) {
    case 1:
    case 3:
        return anmScreenScale();
    case 2:
    case 4:
        return anmScreenScale() * 0.5f;
    default:
        return 1.0f;
    }
}

} // namespace

// Coordinates -------------------------------------------------------------------------------

Vec3 transformVmPoint(AnmVmInf* vm, Vec3 p) {
    const float f = resolutionFactor(vm);
    p = p * f;
    if (vm->m_rootVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        AnmVmInf* root = vm->m_rootVm;
        if ((vm->m_runFlags & RUN_ROTATE_WITH_ROOT) != 0) {
            const float c = floatCos(root->m_rotation.z);
            const float s = floatSin(root->m_rotation.z);
            p = {p.x * c - p.y * s, p.y * c + p.x * s, p.z};
        }
        return p + vmWorldPos(root);
    }
    Vec2 origin;
    switch (flagField(vm->m_runFlags, RUN_ORIGIN_SHIFT, 2)) {
    case 1:
        origin = playfieldOrigin();
        break;
    case 2:
    case 3:
        origin = screenTopOrigin();
        break;
    default:
        break;
    }
    p.x += origin.x;
    p.y += origin.y;
    return p;
}

Vec3 vmWorldPos(AnmVmInf* vm) {
    return transformVmPoint(vm, vm->m_position + vm->m_basePos + vm->m_drawOffset);
}

void setVmLayer(AnmVmInf* vm, int32_t layer) {
    vm->m_layer = layer;
    uint32_t origin = 0;
    if (layer >= 3 && layer < 20) {
        origin = 1;
    } else if (layer >= 20 && layer <= 23) {
        origin = 2;
    }
    setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, origin);
    if ((layer >= 20 && layer <= 31) || (layer >= 36 && layer <= 42)) {
        setFlagField(&vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3, 1);
    }
}

void setVmBasePos(AnmVmInf* vm, float x, float y, float z) {
    vm->m_basePos = {x, y, z};
}

float vmRotationZ(const AnmVmInf* vm) {
    return vm->m_rotation.z;
}

void startVmFade(AnmVmInf* vm, int32_t time, int32_t mode, int32_t from, int32_t to) {
    startInterp1(&vm->m_alphaInterp, time, mode, lowByte(from), lowByte(to));
}

void startVmPosInterp(AnmVmInf* vm, int32_t time, int32_t mode, Vec3 start, Vec3 goal) {
    startInterp3(&vm->m_posInterp, time, mode, start, goal);
}

void startVmPosBezier(AnmVmInf* vm, int32_t time, Vec3 start, Vec3 handle1, Vec3 goal,
                      Vec3 handle2) {
    startInterp3(&vm->m_posInterp, time, EASE_HERMITE, start, goal);
    vm->m_posInterp.handle1 = handle1;
    vm->m_posInterp.handle2 = handle2;
}

float wrapSpriteAngle(float a) {
    for (int32_t i = 0; i < kSpriteWrapSteps && a > kPi; ++i) {
        a -= kTwoPi;
    }
    for (int32_t i = 0; i < kSpriteWrapSteps && a < -kPi; ++i) {
        a += kTwoPi;
    }
    return a;
}

Vec3 vmWorldTransform(AnmVmInf* vm) {
    vm->m_rotation.x = wrapSpriteAngle(vm->m_rotation.x);
    vm->m_rotation.y = wrapSpriteAngle(vm->m_rotation.y);
    vm->m_rotation.z = wrapSpriteAngle(vm->m_rotation.z);
    Vec3 r = vm->m_rotation;
    if (vm->m_rootVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        r += vmWorldTransform(vm->m_rootVm);
    }
    vm->m_worldRotation = r;
    return r;
}

// Per-frame steps ----------------------------------------------------------------------------

void stepVmRotation(AnmVmInf* vm) {
    const float s = currentGameSpeed();
    float* angles[3] = {&vm->m_rotation.x, &vm->m_rotation.y, &vm->m_rotation.z};
    const float velocity[3] = {vm->m_angularVelocity.x, vm->m_angularVelocity.y,
                               vm->m_angularVelocity.z};
    for (int i = 0; i < 3; ++i) {
        if (velocity[i] != 0.0f) {
            *angles[i] = wrapSpriteAngle(*angles[i] + velocity[i] * s);
            vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
        }
    }
    if (vm->m_scaleGrowth.y != 0.0f) {
        vm->m_scale.y += vm->m_scaleGrowth.y * s;
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    }
    if (vm->m_scaleGrowth.x != 0.0f) {
        vm->m_scale.x += vm->m_scaleGrowth.x * s;
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    }
    float* scroll[2] = {&vm->m_uvScroll.x, &vm->m_uvScroll.y};
    const float speed[2] = {vm->m_uvScrollSpeed.x, vm->m_uvScrollSpeed.y};
    for (int i = 0; i < 2; ++i) {
        if (speed[i] != 0.0f) {
            *scroll[i] += speed[i] * s;
            if (*scroll[i] >= 2.0f) {
                *scroll[i] -= 2.0f;
            } else if (*scroll[i] < 0.0f) {
                *scroll[i] += 2.0f;
            }
        }
    }
}

namespace {

Vec3 step3(Interp3Inf* ip) {
    Vec3 out;
    stepInterp3(ip, &out);
    return out;
}

void storeColour(AnmColour* c, Vec3 v) {
    c->b = interpByte(v.x);
    c->g = interpByte(v.y);
    c->r = interpByte(v.z);
}

} // namespace

void stepVmInterps(AnmVmInf* vm) {
    if (vm->m_posInterp.endTime != 0) {
        positionTarget(vm) = step3(&vm->m_posInterp);
    }
    if (vm->m_colourInterp.endTime != 0) {
        storeColour(&vm->m_colour1, step3(&vm->m_colourInterp));
    }
    if (vm->m_alphaInterp.endTime != 0) {
        vm->m_colour1.a = interpByte(stepInterp1(&vm->m_alphaInterp));
    }
    if (vm->m_scaleInterp.endTime != 0) {
        const Vec3 v = step3(&vm->m_scaleInterp);
        vm->m_scale = {v.x, v.y};
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    }
    if (vm->m_scale2Interp.endTime != 0) {
        const Vec3 v = step3(&vm->m_scale2Interp);
        vm->m_scale2 = {v.x, v.y};
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    }
    if (vm->m_uvScaleInterp.endTime != 0) {
        const Vec3 v = step3(&vm->m_uvScaleInterp);
        vm->m_uvScale = {v.x, v.y};
        vm->m_drawFlags |= DRAW_UV_SCALE_CHANGED;
    }
    if (vm->m_rotationInterp.endTime != 0) {
        vm->m_rotation = step3(&vm->m_rotationInterp);
        vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
    }
    if (vm->m_rotationZInterp.endTime != 0) {
        AnmAngleInterp* ip = &vm->m_rotationZInterp;
        float z = stepInterp1(ip);
        // The velocity modes keep their running angle wrapped.
        if (ip->mode == EASE_VELOCITY || ip->mode == EASE_ACCEL) {
            ip->start = wrapSpriteAngle(ip->start);
            z = wrapSpriteAngle(z);
        }
        vm->m_rotation.z = z;
        vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
    }
    if (vm->m_colour2Interp.endTime != 0) {
        storeColour(&vm->m_colour2, step3(&vm->m_colour2Interp));
    }
    if (vm->m_alpha2Interp.endTime != 0) {
        vm->m_colour2.a = interpByte(stepInterp1(&vm->m_alpha2Interp));
    }
    if (vm->m_uScrollInterp.endTime != 0) {
        vm->m_uvScrollSpeed.x = stepInterp1(&vm->m_uScrollInterp);
    }
    if (vm->m_vScrollInterp.endTime != 0) {
        vm->m_uvScrollSpeed.y = stepInterp1(&vm->m_vScrollInterp);
    }
}

void buildVmRingGeometry(AnmVmInf* vm) {
    const int32_t type = vm->renderType();
    const bool flat = type == 9 || type == 13 || type == 14;
    if (!flat && type != 24 && type != 25) {
        return;
    }
    const int32_t n = vm->m_vertexCount();
    const int32_t vertexSize = flat ? kAnmVertex2dSize : kAnmVertex3dSize;
    if (!vm->m_specialData || vm->m_specialKind != AnmSpecialKind::Vertices || n < 2 ||
        static_cast<int64_t>(n) * 2 * vertexSize > vm->m_specialDataSize) {
        return;
    }
    uint8_t* out = vm->m_specialData.get();
    const float vStep = static_cast<float>(vm->m_vars.i[1]) / static_cast<float>(n - 1);
    const float u0 = vm->m_uvCorners[0].u + vm->m_uvScroll.x;
    const float u1 = vm->m_uvCorners[1].u + vm->m_uvScroll.x;
    auto vOf = [&](int32_t i) { return static_cast<float>(i) * vStep + vm->m_uvScroll.y; };
    const uint32_t colour1 = argbOf(vm->m_colour1);
    const bool colourMode = flagField(vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2) != 0;
    const uint32_t colour2 = colourMode ? argbOf(vm->m_colour2) : colour1;

    if (flat) {
        const Vec3 c = transformVmPoint(vm, vm->m_position + vm->m_basePos + vm->m_drawOffset);
        float outer = vm->m_scale.y + vm->m_scale.x / 2.0f;
        float inner = vm->m_scale.y - vm->m_scale.x / 2.0f;
        if (vm->m_parentVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
            outer *= vm->m_parentVm->m_scale.x;
            inner *= vm->m_parentVm->m_scale.y;
        }
        const uint32_t res = flagField(vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3);
        if (res == 1) {
            outer *= anmScreenScale();
            inner *= anmScreenScale();
        } else if (res == 2) {
            outer *= anmScreenScale() / 2.0f;
            inner *= anmScreenScale() / 2.0f;
        }
        float angle = vm->m_rotation.z;
        float step = kTwoPi / static_cast<float>(n - 1);
        int32_t pairs = n - 1;
        uint32_t firstColour = colour1;
        if (type != 9) {
            const float span = vm->m_rotation.x;
            step = span / static_cast<float>(n - 1);
            if (type == 13) {
                angle = wrapAngleValue(vm->m_rotation.z - span / 2.0f);
            }
            pairs = n;
            firstColour = colour2;
        }
        for (int32_t i = 0; i < pairs; ++i) {
            const Vec3 dir{floatCos(angle), floatSin(angle), 0.0f};
            uint8_t* pair = out + static_cast<size_t>(i) * 2 * vertexSize;
            put2d(pair, {c.x + dir.x * outer, c.y + dir.y * outer, c.z}, firstColour, u0, vOf(i));
            put2d(pair + vertexSize, {c.x + dir.x * inner, c.y + dir.y * inner, c.z}, colour2, u1,
                  vOf(i));
            angle = wrapAngleValue(angle + step);
        }
        if (type == 9) {
            uint8_t* last = out + static_cast<size_t>(n - 1) * 2 * vertexSize;
            std::memcpy(last, out, 2 * vertexSize);
            putFloat(last + 24, vOf(n - 1));
            putFloat(last + vertexSize + 24, vOf(n - 1));
        }
        return;
    }
    const float* f = vm->m_vars.f;
    float angle = wrapAngleValue(f[3] - f[0] / 2.0f);
    const float step = f[0] / static_cast<float>(n - 1);
    for (int32_t i = 0; i < n; ++i) {
        const float cs = floatCos(angle);
        const float sn = floatSin(angle);
        Vec3 a;
        Vec3 b;
        if (type == 24) {
            a = {cs * f[2], f[1] / 2.0f, sn * f[2]};
            b = {cs * f[2], -f[1] / 2.0f, sn * f[2]};
        } else {
            a = {cs * (f[2] - f[1] / 2.0f), 0.0f, sn * (f[2] - f[1] / 2.0f)};
            b = {cs * (f[2] + f[1] / 2.0f), 0.0f, sn * (f[2] + f[1] / 2.0f)};
        }
        uint8_t* pair = out + static_cast<size_t>(i) * 2 * vertexSize;
        put3d(pair, a, colour2, u0, vOf(i));
        put3d(pair + vertexSize, b, colour2, u1, vOf(i));
        angle = wrapAngleValue(angle + step);
    }
}

// Instructions -------------------------------------------------------------------------------

AnmStep execVmAnimInstr(AnmVmInf* vm, const AnmInstrView& ins) {
    auto pi = [&](int i) { return vmIntParam(vm, ins, i); };
    auto pf = [&](int i) { return vmFloatParam(vm, ins, i); };
    auto lit = [&](int i) { return ins.rawInt(i); };
    switch (ins.opcode) {
    case 300:
        setImage(vm, pi(0));
        break;
    case 301: {
        const int32_t first = pi(0);
        const uint32_t count = static_cast<uint32_t>(pi(1));
        const uint32_t pick = static_cast<uint32_t>(first) + rngModulo(&g_effectRng, count);
        setImage(vm, static_cast<int32_t>(pick));
        break;
    }
    case 302:
        setRenderType(vm, lit(0));
        if (lit(0) == 10) {
            startVmDiscEffect(vm);
        }
        break;
    case 303:
        setFlagField(&vm->m_drawFlags, DRAW_BLEND_SHIFT, 4, static_cast<uint32_t>(lit(0)));
        break;
    case 304:
        setVmLayer(vm, lowByte(lit(0)));
        break;
    case 305:
        setDrawBit(vm, DRAW_NO_Z_WRITE, lit(0));
        break;
    case 306:
        setDrawBit(vm, DRAW_CAMERA_JUMPS, lit(0));
        break;
    case 307:
        setRunBit(vm, RUN_CREATED, lit(0));
        break;
    case 308:
        vm->m_scale.x = -vm->m_scale.x;
        vm->m_drawFlags ^= DRAW_FLIP_X;
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
        break;
    case 309:
        vm->m_scale.y = -vm->m_scale.y;
        vm->m_drawFlags ^= DRAW_FLIP_Y;
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
        break;
    case 310:
        setDrawBit(vm, DRAW_VISIBLE, lit(0));
        break;
    case 311:
        setRunBit(vm, RUN_POINT_FILTER, lit(0));
        break;
    case 312:
        setFlagField(&vm->m_runFlags, RUN_ADDRESS_U_SHIFT, 2, static_cast<uint32_t>(pi(0)));
        setFlagField(&vm->m_drawFlags, DRAW_ADDRESS_V_SHIFT, 2, static_cast<uint32_t>(pi(1)));
        break;
    case 313:
        setFlagField(&vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3, static_cast<uint32_t>(pi(0)));
        break;
    case 314:
        setRunBit(vm, RUN_ROTATE_WITH_ROOT, pi(0));
        break;
    case 315:
        setRunBit(vm, RUN_PARENT_COLOUR, lit(0));
        break;
    case 316:
        vm->m_drawFlags |= DRAW_SHOWN;
        break;
    case 317:
        vm->m_drawFlags &= ~DRAW_SHOWN;
        break;
    case 400:
        positionTarget(vm) = {pf(0), pf(1), pf(2)};
        break;
    case 401:
        vm->m_rotation = {pf(0), pf(1), pf(2)};
        vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
        break;
    case 402:
        vm->m_scale = {pf(0), pf(1)};
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
        break;
    case 403:
        vm->m_colour1.a = lowByte(pi(0));
        break;
    case 404:
        vm->m_colour1.r = lowByte(pi(0));
        vm->m_colour1.g = lowByte(pi(1));
        vm->m_colour1.b = lowByte(pi(2));
        break;
    case 405:
        vm->m_colour2.a = lowByte(pi(0));
        break;
    case 406:
        vm->m_colour2.r = lowByte(pi(0));
        vm->m_colour2.g = lowByte(pi(1));
        vm->m_colour2.b = lowByte(pi(2));
        break;
    case 407:
        startInterp3(&vm->m_posInterp, pi(0), lit(1), positionTarget(vm), {pf(2), pf(3), pf(4)});
        break;
    case 408:
        startInterp3(
            &vm->m_colourInterp, pi(0), lowByte(lit(1)), bgr(vm->m_colour1),
            {static_cast<float>(pi(4)), static_cast<float>(pi(3)), static_cast<float>(pi(2))});
        break;
    case 409:
        startInterp1(&vm->m_alphaInterp, pi(0), lowByte(lit(1)), vm->m_colour1.a, lowByte(pi(2)));
        break;
    case 410:
        startInterp3(&vm->m_rotationInterp, pi(0), lit(1), vm->m_rotation, {pf(2), pf(3), pf(4)});
        vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
        break;
    case 411:
        startInterp1(&vm->m_rotationZInterp, pi(0), lit(1), vm->m_rotation.z, pf(2));
        vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
        break;
    case 412:
        startInterp3(&vm->m_scaleInterp, pi(0), lowByte(lit(1)),
                     {vm->m_scale.x, vm->m_scale.y, 0.0f}, {pf(2), pf(3), 0.0f});
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
        break;
    case 413:
        startInterp3(
            &vm->m_colour2Interp, pi(0), lowByte(lit(1)), bgr(vm->m_colour2),
            {static_cast<float>(pi(4)), static_cast<float>(pi(3)), static_cast<float>(pi(2))});
        setFlagField(&vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, 1);
        break;
    case 414:
        startInterp1(&vm->m_alpha2Interp, pi(0), lowByte(lit(1)), vm->m_colour2.a,
                     static_cast<float>(pi(2)));
        setFlagField(&vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, 1);
        break;
    case 415:
        vm->m_angularVelocity = {pf(0), pf(1), pf(2)};
        vm->m_runFlags |= RUN_PER_FRAME_STEPS;
        break;
    case 416:
        vm->m_scaleGrowth = {pf(0), pf(1)};
        vm->m_runFlags |= RUN_PER_FRAME_STEPS;
        break;
    case 417:
        startInterp1(&vm->m_alphaInterp, pi(1), 0, vm->m_colour1.a, lowByte(lit(0)));
        break;
    case 418: {
        Vec3 corners[4];
        vmScreenCorners(vm, corners);
        for (int i = 0; i < 4; ++i) {
            screenToTexCoord(&vm->m_uvCorners[i], corners[i]);
        }
        break;
    }
    case 419:
        setRunBit(vm, RUN_SCREEN_UV, pi(0));
        break;
    case 420:
        startVmPosBezier(vm, pi(0), positionTarget(vm), {pf(1), pf(2), pf(3)},
                         {pf(4), pf(5), pf(6)}, {pf(7), pf(8), pf(9)});
        break;
    case 421: {
        const uint32_t p = static_cast<uint32_t>(lit(0));
        setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2, p & 0xffffu);
        setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2, p >> 16);
        break;
    }
    case 422:
        vm->m_position = vm->m_basePos;
        vm->m_basePos = {};
        break;
    case 423:
        setFlagField(&vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, lowByte(lit(0)));
        break;
    case 424:
        setRunBit(vm, RUN_OWNER_TURNS, lit(0));
        break;
    case 425:
        vm->m_uvScrollSpeed.x = pf(0);
        vm->m_runFlags |= RUN_PER_FRAME_STEPS;
        break;
    case 426:
        vm->m_uvScrollSpeed.y = pf(0);
        vm->m_runFlags |= RUN_PER_FRAME_STEPS;
        break;
    case 427:
        startInterp1(&vm->m_uScrollInterp, pi(0), lit(1), vm->m_uvScrollSpeed.x, pf(2));
        break;
    case 428:
        startInterp1(&vm->m_vScrollInterp, pi(0), lit(1), vm->m_uvScrollSpeed.y, pf(2));
        break;
    case 429:
        vm->m_uvScale = {pf(0), pf(1)};
        vm->m_drawFlags |= DRAW_UV_SCALE_CHANGED;
        break;
    case 430:
        startInterp3(&vm->m_uvScaleInterp, pi(0), lowByte(lit(1)),
                     {vm->m_uvScale.x, vm->m_uvScale.y, 0.0f}, {pf(2), pf(3), 0.0f});
        vm->m_drawFlags |= DRAW_UV_SCALE_CHANGED;
        break;
    case 431:
        setRunBit(vm, RUN_FLAG_8, lit(0));
        break;
    case 432:
        setRunBit(vm, RUN_NO_GAME_SPEED, pi(0));
        break;
    case 433: {
        const float a = pf(2);
        const float d = pf(3);
        startInterp3(&vm->m_posInterp, pi(0), lit(1), positionTarget(vm),
                     {floatCos(a) * d, floatSin(a) * d, 0.0f});
        break;
    }
    case 434:
        vm->m_scale2 = {pf(0), pf(1)};
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
        break;
    case 435:
        // Starts from the first scale, not from the second.
        startInterp3(&vm->m_scale2Interp, pi(0), lowByte(lit(1)),
                     {vm->m_scale.x, vm->m_scale.y, 0.0f}, {pf(2), pf(3), 0.0f});
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
        break;
    case 436:
        vm->m_anchorOffset = {pf(0), pf(1)};
        break;
    case 437:
        setFlagField(&vm->m_runFlags, RUN_ROTATION_ORDER_SHIFT, 3, static_cast<uint32_t>(pi(0)));
        break;
    case 438:
        setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, lowByte(lit(0)));
        break;
    case 500:
    case 501:
    case 502:
    case 503: {
        static constexpr int32_t kFlags[4] = {0, ANM_CREATE_UI, ANM_CREATE_FRONT,
                                              ANM_CREATE_UI | ANM_CREATE_FRONT};
        AnmVmId id = 0;
        createChildVm(vmAnmFile(vm), &id, pi(0), vm, kFlags[ins.opcode - 500]);
        break;
    }
    case 504: {
        AnmVmId id = 0;
        copyVm(vmAnmFile(vm), &id, pi(0), vm);
        break;
    }
    case 505:
    case 506: {
        AnmVmId id = 0;
        const int32_t script = pi(0);
        const float x = pf(1);
        const float y = pf(2);
        if (ins.opcode == 505) {
            createChildVm(vmAnmFile(vm), &id, script, vm, 0);
        } else {
            copyVm(vmAnmFile(vm), &id, script, vm);
        }
        if (AnmVmInf* made = childOf(id)) {
            made->m_drawOffset.x = x;
            made->m_drawOffset.y = y;
        }
        break;
    }
    case 507:
        setRunBit(vm, RUN_NO_INHERIT, pi(0));
        break;
    case 508:
        spawnAnmEffect(vm, pi(0));
        break;
    case 509:
        if (vm->m_parentVm != nullptr) {
            vm->m_vars = vm->m_parentVm->m_vars;
        }
        break;
    case 600:
        allocPairs(vm, pi(0), 2 * kAnmVertex2dSize, 9);
        break;
    case 601:
        allocPairs(vm, pi(0), 2 * kAnmVertex2dSize, 13);
        break;
    case 602:
        allocPairs(vm, pi(0), 2 * kAnmVertex2dSize, 14);
        break;
    case 609:
        allocPairs(vm, pi(0), 2 * kAnmVertex3dSize, 24);
        break;
    case 610:
        allocPairs(vm, pi(0), 2 * kAnmVertex3dSize, 25);
        break;
    case 603:
    case 606:
    case 607:
    case 608:
    case 612:
    case 613: {
        static constexpr int32_t kTypes[] = {16, 0, 0, 20, 21, 22, 0, 0, 0, 27, 26};
        vm->m_imageSize = {pf(0), pf(1)};
        setRenderType(vm, kTypes[ins.opcode - 603]);
        break;
    }
    case 604:
    case 605:
        vm->m_imageSize.x = pf(0);
        vm->m_vars.i[0] = pi(1);
        setRenderType(vm, ins.opcode == 604 ? 17 : 18);
        break;
    case 611:
        vm->m_imageSize = {pf(0), pf(1)};
        vm->m_vars.i[0] = pi(2);
        setRenderType(vm, 19);
        break;
    default:
        break;
    }
    return AnmStep::Advance;
}
