// The animation instructions (300 and up) and the per-frame steps that follow them.
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>

#include "anm/anm_draw.h"
#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_interp.h"
#include "anm/anm_manager.h"
#include "anm/anm_opcodes.h"
#include "anm/anm_transform.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/maths/rng.h"

namespace {

// Blocks beyond this many vertex pairs are refused (nothing is drawn then).
constexpr int32_t kMaxVertexPairs = 1 << 16;
// Image number loaded when the remap in setImage gives a negative number. It counts within the
// file in the ASCII slot, not within the sprite's own file.
constexpr int32_t kAsciiFallbackImage = 258;

// Keeps the low eight bits without clamping: 255 stays 255, 256 becomes 0 and -1 becomes 255.
// Going through unsigned makes the mask well defined for negative values.
uint8_t lowByte(int32_t v) {
    return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xffu);
}

// Converts first and cuts afterwards, so an interpolation that overshoots wraps instead of
// sticking at the limit: 260.0 is stored as 4.
uint8_t interpByte(float v) {
    return lowByte(floatToInt(v));
}

// Blue goes in x and red in z. goalRgb and storeColour use the same order, so changing one of the
// three alone would swap red and blue during a colour interpolation.
Vec3 bgr(const AnmColour& c) {
    return {static_cast<float>(c.b), static_cast<float>(c.g), static_cast<float>(c.r)};
}

// Returns a reference, so the position instructions and stepVmInterps can both read and write
// through it. The flag is looked up at each call: if it changes while an interpolation runs, the
// later steps write to the other vector.
Vec3& positionTarget(AnmVmInf* vm) {
    return (vm->m_drawFlags & DRAW_TO_DRAW_OFFSET) != 0 ? vm->m_drawOffset : vm->m_position;
}

// Remaps the number before loading, so callers pass the number as the script gives it. The load
// result is ignored: the image time is taken and the sprite made visible even when no image was
// loaded.
void setImage(AnmVmInf* vm, int32_t n) {
    n = vm->m_imageRemap(n);
    if (n < 0) {
        // The text overlay's fallback image; without that file the image stays.
        (void)loadVmSprite(anmFileBySlot(ANM_SLOT_ASCII), vm, kAsciiFallbackImage);
    } else {
        (void)loadVmSprite(vmAnmFile(vm), vm, n);
    }
    vm->m_imageTime = vm->m_timer.cur;
    vm->m_drawFlags |= DRAW_VISIBLE;
}

// Looks at bit 0 of p alone, so 1 and 3 raise the flag while 0 and 2 lower it.
void setRunBit(AnmVmInf* vm, uint32_t bit, int32_t p) {
    setFlag(&vm->m_runFlags, bit, (p & 1) != 0);
}
void setDrawBit(AnmVmInf* vm, uint32_t bit, int32_t p) {
    setFlag(&vm->m_drawFlags, bit, (p & 1) != 0);
}
// The field is five bits wide, which gives room for types 0 to 31.
void setRenderType(AnmVmInf* vm, int32_t type) {
    setFlagField(&vm->m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, static_cast<uint32_t>(type));
}

// Sets the render type, then asks for room for n pairs of pairSize bytes each. A refused count
// still changes the type; the zero-size request then leaves buildVmRingGeometry without a block it
// can fill. The upper limit also keeps n * pairSize within an int for the vertex sizes used here.
void allocPairs(AnmVmInf* vm, int32_t n, int32_t pairSize, int32_t type) {
    setRenderType(vm, type);
    if (n <= 0 || n > kMaxVertexPairs) {
        allocVmSpecialData(vm, 0);
        return;
    }
    allocVmSpecialData(vm, n * pairSize, AnmSpecialKind::Vertices);
}

// Id 0 stands for no sprite and is not looked up. Callers must test the result before using it.
AnmVmInf* childOf(AnmVmId id) {
    return id != 0 ? getVmById(id) : nullptr;
}

// The vertex block is plain bytes, so values are copied in; writing through a float pointer would
// break the language's aliasing rules.
void putFloat(uint8_t* at, float v) {
    std::memcpy(at, &v, 4);
}
void putWord(uint8_t* at, uint32_t v) {
    std::memcpy(at, &v, 4);
}

// Writes 28 bytes: x, y, z, a fourth coordinate fixed at 1, the colour at 16, u at 20 and v at 24.
// buildVmRingGeometry patches v at offset 24 by hand when it closes a ring, so this layout and
// that code must change together.
void put2d(uint8_t* at, Vec3 p, uint32_t colour, float u, float v) {
    putFloat(at, p.x);
    putFloat(at + 4, p.y);
    putFloat(at + 8, p.z);
    putFloat(at + 12, 1.0f);
    putWord(at + 16, colour);
    putFloat(at + 20, u);
    putFloat(at + 24, v);
}

// Writes 24 bytes. There is no fourth coordinate here, so the colour and texture coordinates sit
// four bytes earlier than in put2d.
void put3d(uint8_t* at, Vec3 p, uint32_t colour, float u, float v) {
    putFloat(at, p.x);
    putFloat(at + 4, p.y);
    putFloat(at + 8, p.z);
    putWord(at + 12, colour);
    putFloat(at + 16, u);
    putFloat(at + 20, v);
}

float resolutionFactor(const AnmVmInf* vm) {
    return pointResolutionFactor(vm, anmScreenScale());
}

} // namespace

// Coordinates -------------------------------------------------------------------------------

Vec3 transformVmPoint(AnmVmInf* vm, Vec3 p) {
    // A sprite without a root, or one told not to inherit, is placed by its own origin and scale
    // settings. The rest of the function is for sprites that hang on a root.
    if (vm->m_rootVm == nullptr || (vm->m_runFlags & RUN_NO_INHERIT) != 0) {
        return transformUnrootedVmPoint(vm, p, anmScreenScale(), playfieldOrigin(),
                                        screenTopOrigin());
    }
    // The offset is scaled before it is turned and before the root's position is added, so the
    // resolution factor does not touch the root's position.
    p = p * resolutionFactor(vm);
    AnmVmInf* root = vm->m_rootVm;
    if ((vm->m_runFlags & RUN_ROTATE_WITH_ROOT) != 0) {
        float s;
        float c;
        floatSinCos(root->m_rotation.z, &s, &c);
        // A plain turn about z: with the root at a quarter turn, sine 1 and cosine 0, the offset
        // (10, 0) becomes (0, 10). The root's own z angle is used, not the sum kept in
        // m_worldRotation.
        p = {p.x * c - p.y * s, p.y * c + p.x * s, p.z};
    }
    // vmWorldPos calls back into transformVmPoint for the root, so the chain is climbed until a
    // sprite has no root or does not inherit. A chain that led back to itself would never end.
    return p + vmWorldPos(root);
}

// The three offsets are added before the transform, so the base position and the draw offset are
// scaled and turned together with the position.
Vec3 vmWorldPos(AnmVmInf* vm) {
    return transformVmPoint(vm, vm->m_position + vm->m_basePos + vm->m_drawOffset);
}

// Besides storing the layer, this derives the coordinate origin and, for some layers, the
// resolution scaling. An instruction that sets either by hand must therefore come after the layer
// instruction, or its value can be overwritten.
void setVmLayer(AnmVmInf* vm, int32_t layer) {
    vm->m_layer = layer;
    // The version moves on even when the layer is the same as before. Without a manager there is
    // no version to move and the rest still applies.
    if (g_anmManager != nullptr) {
        ++g_anmManager->m_listVersion;
    }
    // Layers 3 to 19 take origin 1, layers 20 to 23 take origin 2, and the others go back to 0.
    uint32_t origin = 0;
    if (layer >= 3 && layer < 20) {
        origin = 1;
    } else if (layer >= 20 && layer <= 23) {
        origin = 2;
    }
    setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, origin);
    // Outside these two ranges the scaling field is left as it stands. A sprite moved from layer
    // 20 to layer 5 gets origin 1 but keeps scaling 1.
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

// Both ends are cut to a byte before they become floats, so a goal of 256 fades to 0. The mark is
// what makes stepVmInterps look at the interpolator at all; a start without it would do nothing.
void startVmFade(AnmVmInf* vm, int32_t time, int32_t mode, int32_t from, int32_t to) {
    startInterp1(&vm->m_alphaInterp, time, mode, lowByte(from), lowByte(to));
    markVmInterps(vm, ANM_INTERP_ALPHA);
}

// The start is given by the caller and nothing is written to the position here. The sprite moves
// at the next stepVmInterps, into whichever vector positionTarget picks then.
void startVmPosInterp(AnmVmInf* vm, int32_t time, int32_t mode, Vec3 start, Vec3 goal) {
    startInterp3(&vm->m_posInterp, time, mode, start, goal);
    markVmInterps(vm, ANM_INTERP_POS);
}

// Mind the argument order: the first handle comes before the goal and the second after it, which
// is also the order of the script's parameters in opPosBezier. Swapping goal and second handle
// would still compile, as all are Vec3.
void startVmPosBezier(AnmVmInf* vm, int32_t time, Vec3 start, Vec3 handle1, Vec3 goal,
                      Vec3 handle2) {
    startInterp3(&vm->m_posInterp, time, EASE_HERMITE, start, goal);
    markVmInterps(vm, ANM_INTERP_POS);
    vm->m_posInterp.handle1 = handle1;
    vm->m_posInterp.handle2 = handle2;
}

// Brings an angle into the range from -pi to pi by whole turns: 4.0 becomes about -2.283, while pi
// itself stays. The number of turns is bounded, so a huge or infinite value cannot hang the loop
// but can come back outside the range. NaN fails both comparisons and is returned unchanged.
float wrapSpriteAngle(float a) {
    for (int32_t i = 0; i < kSpriteWrapSteps && a > kPi; ++i) {
        a -= kTwoPi;
    }
    for (int32_t i = 0; i < kSpriteWrapSteps && a < -kPi; ++i) {
        a += kTwoPi;
    }
    return a;
}

// Wraps the sprite's own angles in place, then adds those of its roots by calling itself up the
// chain. Each sprite visited on the way has its own rotation wrapped and its world rotation
// refreshed too, so this is more than a query.
Vec3 vmWorldTransform(AnmVmInf* vm) {
    vm->m_rotation.x = wrapSpriteAngle(vm->m_rotation.x);
    vm->m_rotation.y = wrapSpriteAngle(vm->m_rotation.y);
    vm->m_rotation.z = wrapSpriteAngle(vm->m_rotation.z);
    Vec3 r = vm->m_rotation;
    if (vm->m_rootVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        r += vmWorldTransform(vm->m_rootVm);
    }
    // The sum is not wrapped again: two sprites at 3.0 each give 6.0. Users of the world rotation
    // must cope with values beyond pi.
    vm->m_worldRotation = r;
    return r;
}

// Per-frame steps ----------------------------------------------------------------------------

void stepVmRotation(AnmVmInf* vm) {
    // The rates are per frame at normal speed. Multiplying by the game speed makes rotation,
    // growth and scrolling slow down together.
    const float s = currentGameSpeed();
    float* angles[3] = {&vm->m_rotation.x, &vm->m_rotation.y, &vm->m_rotation.z};
    const float velocity[3] = {vm->m_angularVelocity.x, vm->m_angularVelocity.y,
                               vm->m_angularVelocity.z};
    for (int i = 0; i < 3; ++i) {
        // An axis without velocity is skipped, so a still sprite does not have its rotation
        // flagged as changed.
        if (velocity[i] != 0.0f) {
            *angles[i] = wrapSpriteAngle(*angles[i] + velocity[i] * s);
            vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
        }
    }
    // Growth is added, not multiplied: a growth of 0.1 takes scale 1.0 to 1.1 and then to 1.2 at
    // full speed. Nothing stops the scale from passing through zero.
    if (vm->m_scaleGrowth.y != 0.0f) {
        vm->m_scale.y += vm->m_scaleGrowth.y * s;
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    }
    if (vm->m_scaleGrowth.x != 0.0f) {
        vm->m_scale.x += vm->m_scaleGrowth.x * s;
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    }
    // Scroll is held between 0 and 2 by one correction per step: 1.9 plus 0.2 gives 0.1, and 0.1
    // minus 0.2 gives 1.9. One correction is enough as long as a step is shorter than 2.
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

// Wraps the out parameter of stepInterp3 in a return value, so a step can be assigned straight to
// its target.
Vec3 step3(Interp3Inf* ip) {
    Vec3 out;
    stepInterp3(ip, &out);
    return out;
}

// Undoes the order of bgr: x is blue, z is red. Alpha is left alone because it has an interpolator
// of its own.
void storeColour(AnmColour* c, Vec3 v) {
    c->b = interpByte(v.x);
    c->g = interpByte(v.y);
    c->r = interpByte(v.z);
}

#ifndef NDEBUG
// An interpolator started without its mark would never be stepped: debug builds stop there.
void checkLiveInterps(const AnmVmInf* vm) {
    // The check runs one way. A mark whose end time is already 0 is allowed, since stepVmInterps
    // clears such marks itself.
    for (const AnmInterpEnd& e : vmInterpEnds(vm)) {
        assert(*e.endTime == 0 || (vm->m_liveInterps & e.bit) != 0);
    }
}
#endif

} // namespace

// Steps the interpolators marked in m_liveInterps and writes their values into the sprite, raising
// the changed flags that go with them. The mark and the end time must agree before anything is
// stepped, so a sprite with no marks costs one test.
void stepVmInterps(AnmVmInf* vm) {
#ifndef NDEBUG
    checkLiveInterps(vm);
#endif
    // Works on a copy that is written back at the end. Code called in between must not mark an
    // interpolator on this sprite, since the write would drop that mark.
    uint32_t live = vm->m_liveInterps;
    if (live == 0) {
        return;
    }
    // Whether a marked interpolator runs; one found ended is unmarked.
    auto running = [&live](uint32_t bit, int32_t endTime) {
        if ((live & bit) == 0) {
            return false;
        }
        // The end time is read before the step, so an interpolator that finishes during this call
        // keeps its bit until the next one finds the end time at 0.
        if (endTime == 0) {
            live &= ~bit;
            return false;
        }
        return true;
    };
    // The value replaces the position outright. A position set by hand while this runs lasts until
    // the next step.
    if (running(ANM_INTERP_POS, vm->m_posInterp.endTime)) {
        positionTarget(vm) = step3(&vm->m_posInterp);
    }
    if (running(ANM_INTERP_COLOUR, vm->m_colourInterp.endTime)) {
        storeColour(&vm->m_colour1, step3(&vm->m_colourInterp));
    }
    if (running(ANM_INTERP_ALPHA, vm->m_alphaInterp.endTime)) {
        vm->m_colour1.a = interpByte(stepInterp1(&vm->m_alphaInterp));
    }
    // Two-component values travel in a Vec3 with z unused, so the same interpolator type serves
    // for scales and positions.
    if (running(ANM_INTERP_SCALE, vm->m_scaleInterp.endTime)) {
        const Vec3 v = step3(&vm->m_scaleInterp);
        vm->m_scale = {v.x, v.y};
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    }
    if (running(ANM_INTERP_SCALE2, vm->m_scale2Interp.endTime)) {
        const Vec3 v = step3(&vm->m_scale2Interp);
        vm->m_scale2 = {v.x, v.y};
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    }
    if (running(ANM_INTERP_UV_SCALE, vm->m_uvScaleInterp.endTime)) {
        const Vec3 v = step3(&vm->m_uvScaleInterp);
        vm->m_uvScale = {v.x, v.y};
        vm->m_drawFlags |= DRAW_UV_SCALE_CHANGED;
    }
    // Goes before the z interpolator below. When both run, that one has the last word on z and
    // this one still drives x and y.
    if (running(ANM_INTERP_ROTATION, vm->m_rotationInterp.endTime)) {
        vm->m_rotation = step3(&vm->m_rotationInterp);
        vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
    }
    if (running(ANM_INTERP_ROTATION_Z, vm->m_rotationZInterp.endTime)) {
        AnmAngleInterp* ip = &vm->m_rotationZInterp;
        float z = stepInterp1(ip);
        // The velocity modes keep their running angle wrapped.
        if (ip->mode == EASE_VELOCITY || ip->mode == EASE_ACCEL) {
            // The stored start is wrapped along with the result, so the angle does not grow from
            // frame to frame and lose precision. The other modes are left alone because their goal
            // may lie several turns away: going from 0 to 12.57 is meant as two full turns.
            ip->start = wrapSpriteAngle(ip->start);
            z = wrapSpriteAngle(z);
        }
        vm->m_rotation.z = z;
        vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
    }
    if (running(ANM_INTERP_COLOUR2, vm->m_colour2Interp.endTime)) {
        storeColour(&vm->m_colour2, step3(&vm->m_colour2Interp));
    }
    if (running(ANM_INTERP_ALPHA2, vm->m_alpha2Interp.endTime)) {
        vm->m_colour2.a = interpByte(stepInterp1(&vm->m_alpha2Interp));
    }
    // What changes over time here is the scroll speed, not the scroll itself; stepVmRotation adds
    // the speed to the scroll.
    if (running(ANM_INTERP_U_SCROLL, vm->m_uScrollInterp.endTime)) {
        vm->m_uvScrollSpeed.x = stepInterp1(&vm->m_uScrollInterp);
    }
    if (running(ANM_INTERP_V_SCROLL, vm->m_vScrollInterp.endTime)) {
        vm->m_uvScrollSpeed.y = stepInterp1(&vm->m_vScrollInterp);
    }
    vm->m_liveInterps = static_cast<uint16_t>(live);
}

// Fills the sprite's vertex block with a strip of pairs, one vertex on each edge, for rings, arcs,
// bands and flat rings. The two-dimensional types are written in final screen coordinates, the
// other two in local space. It reads the sprite as it is now, so it has to run again after a move,
// a turn or a colour change.
void buildVmRingGeometry(AnmVmInf* vm) {
    const int32_t type = vm->renderType();
    if (!buildsRingGeometry(type)) {
        return;
    }
    // Tells the vertex format, not the look: the flat ring lies in space and uses
    // three-dimensional vertices, so it is not flat in this sense.
    const bool flat = type != kAnmRenderBand && type != kAnmRenderFlatRing;
    const int32_t n = vm->m_vertexCount();
    const int32_t vertexSize = flat ? kAnmVertex2dSize : kAnmVertex3dSize;
    // The block must hold vertices and be large enough for n pairs. At least two pairs are needed
    // because the steps below divide by n - 1. The product is taken in 64 bits so that a large n
    // cannot overflow and slip past the comparison.
    if (!vm->m_specialData || vm->m_specialKind != AnmSpecialKind::Vertices || n < 2 ||
        static_cast<int64_t>(n) * 2 * vertexSize > vm->m_specialDataSize) {
        return;
    }
    uint8_t* out = vm->m_specialData.get();
    // The second integer variable says how often the texture repeats along the strip. With n = 5
    // and 2 repeats the step is 0.5, so v runs 0, 0.5, 1, 1.5, 2 before the scroll is added.
    const float vStep = static_cast<float>(vm->m_vars.i[1]) / static_cast<float>(n - 1);
    // Across the strip u goes from the first to the second texture corner, one per edge. Both get
    // the same scroll, so the width of the image stays as it is.
    const float u0 = vm->m_uvCorners[0].u + vm->m_uvScroll.x;
    const float u1 = vm->m_uvCorners[1].u + vm->m_uvScroll.x;
    auto vOf = [&](int32_t i) { return static_cast<float>(i) * vStep + vm->m_uvScroll.y; };
    const uint32_t colour1 = argbOf(vm->m_colour1);
    const bool colourMode = flagField(vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2) != 0;
    // With colour mode 0 the second colour falls back to the first, and the code below need not
    // ask for the mode again.
    const uint32_t colour2 = colourMode ? argbOf(vm->m_colour2) : colour1;

    if (flat) {
        const Vec3 c = transformVmPoint(vm, vm->m_position + vm->m_basePos + vm->m_drawOffset);
        // For these types the scale is not a factor: y is the middle radius and x the width of the
        // strip. A scale of (20, 100) gives an outer radius of 110 and an inner one of 90.
        float outer = vm->m_scale.y + vm->m_scale.x / 2.0f;
        float inner = vm->m_scale.y - vm->m_scale.x / 2.0f;
        // The parent's x scale goes to the outer edge and its y scale to the inner one. It is the
        // direct parent that counts here, while the centre above comes from the root.
        if (vm->m_parentVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
            outer *= vm->m_parentVm->m_scale.x;
            inner *= vm->m_parentVm->m_scale.y;
        }
        // Field value 1 applies the full screen scale and 2 half of it; other values leave the
        // radii as they are. The centre is already in screen coordinates and must not be scaled
        // again.
        const uint32_t res = flagField(vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3);
        if (res == 1) {
            outer *= anmScreenScale();
            inner *= anmScreenScale();
        } else if (res == 2) {
            outer *= anmScreenScale() / 2.0f;
            inner *= anmScreenScale() / 2.0f;
        }
        // Defaults for a full ring: start at the z rotation and compute n - 1 pairs, leaving the
        // last to be copied. With n = 5 the step is a quarter turn and the pairs lie at 0, 90, 180
        // and 270 degrees from the start.
        float angle = vm->m_rotation.z;
        float step = kTwoPi / static_cast<float>(n - 1);
        int32_t pairs = n - 1;
        uint32_t firstColour = colour1;
        // For arcs the x rotation is the angle covered, not a tilt. An arc has two open ends, so
        // all n pairs are computed. The centred type starts half the span before the z rotation,
        // the other one right at it.
        if (type != kAnmRenderRing) {
            const float span = vm->m_rotation.x;
            step = span / static_cast<float>(n - 1);
            if (type == kAnmRenderArcCentred) {
                angle = wrapAngleValue(vm->m_rotation.z - span / 2.0f);
            }
            pairs = n;
            // On an arc both edges take the second colour, while a ring has the first colour
            // outside and the second inside.
            firstColour = colour2;
        }
        for (int32_t i = 0; i < pairs; ++i) {
            const Vec3 dir{floatCos(angle), floatSin(angle), 0.0f};
            uint8_t* pair = out + static_cast<size_t>(i) * 2 * vertexSize;
            // The outer vertex comes first in each pair. The order decides which edge gets u0 and
            // which gets u1.
            put2d(pair, {c.x + dir.x * outer, c.y + dir.y * outer, c.z}, firstColour, u0, vOf(i));
            put2d(pair + vertexSize, {c.x + dir.x * inner, c.y + dir.y * inner, c.z}, colour2, u1,
                  vOf(i));
            // Wrapping at each step keeps the angle small, however many pairs there are.
            angle = wrapAngleValue(angle + step);
        }
        // The last pair is a copy of the first, so the ring closes without a gap from rounding.
        // The v coordinate alone is rewritten, since it must carry on to the full number of
        // repeats instead of falling back to the start.
        if (type == kAnmRenderRing) {
            uint8_t* last = out + static_cast<size_t>(n - 1) * 2 * vertexSize;
            std::memcpy(last, out, 2 * vertexSize);
            putFloat(last + 24, vOf(n - 1));
            putFloat(last + vertexSize + 24, vOf(n - 1));
        }
        return;
    }
    // Bands and flat rings take their shape from the float variables: 0 is the angle covered, 1
    // the width, 2 the radius and 3 the angle of the middle. A span of 2 around middle angle 1
    // starts at 0. The sprite's position, rotation and scale are not applied to these points.
    const float* f = vm->m_vars.f;
    float angle = wrapAngleValue(f[3] - f[0] / 2.0f);
    const float step = f[0] / static_cast<float>(n - 1);
    for (int32_t i = 0; i < n; ++i) {
        float sn;
        float cs;
        floatSinCos(angle, &sn, &cs);
        Vec3 a;
        Vec3 b;
        // A band stands upright: both edges have the same radius and lie half the width above and
        // below y = 0.
        if (type == kAnmRenderBand) {
            a = {cs * f[2], f[1] / 2.0f, sn * f[2]};
            b = {cs * f[2], -f[1] / 2.0f, sn * f[2]};
        } else {
            // A flat ring lies in the plane y = 0. Here the inner edge comes first, unlike in the
            // two-dimensional ring.
            a = {cs * (f[2] - f[1] / 2.0f), 0.0f, sn * (f[2] - f[1] / 2.0f)};
            b = {cs * (f[2] + f[1] / 2.0f), 0.0f, sn * (f[2] + f[1] / 2.0f)};
        }
        uint8_t* pair = out + static_cast<size_t>(i) * 2 * vertexSize;
        // Both edges use the second colour, which equals the first when the colour mode is 0.
        put3d(pair, a, colour2, u0, vOf(i));
        put3d(pair + vertexSize, b, colour2, u1, vOf(i));
        angle = wrapAngleValue(angle + step);
    }
}

// Instructions -------------------------------------------------------------------------------

namespace {

// Goes through the sprite, whereas literal below takes the number as it stands in the instruction.
// Which of the two a handler uses must match its signature in kAnmOps: "l" for literal, "i" for
// this one.
int32_t intArg(const AnmOpCall& c, int i) {
    return vmIntParam(c.vm, c.ins, i);
}
float floatArg(const AnmOpCall& c, int i) {
    return vmFloatParam(c.vm, c.ins, i);
}
int32_t literal(const AnmOpCall& c, int i) {
    return c.ins.rawInt(i);
}
// Turns the row's signed parameter back into a flag mask; bit made the opposite cast when the
// table was built.
uint32_t rowBit(const AnmOpCall& c) {
    return static_cast<uint32_t>(c.arg);
}

// Image and render state.

AnmStep opSprite(const AnmOpCall& c) {
    setImage(c.vm, intArg(c, 0));
    return AnmStep::Advance;
}
// Picks from count images starting at first: first 10 and count 4 give 10 to 13. The sum is
// unsigned so that it cannot overflow as a signed one could, and the pick still passes through the
// remap in setImage.
AnmStep opRandSprite(const AnmOpCall& c) {
    const int32_t first = intArg(c, 0);
    const uint32_t count = static_cast<uint32_t>(intArg(c, 1));
    const uint32_t pick = static_cast<uint32_t>(first) + rngModulo(&g_effectRng, count);
    setImage(c.vm, static_cast<int32_t>(pick));
    return AnmStep::Advance;
}
// The type is stored before the disc effect starts, so the effect finds the sprite already set to
// it.
AnmStep opRenderType(const AnmOpCall& c) {
    setRenderType(c.vm, literal(c, 0));
    if (literal(c, 0) == kAnmRenderDisc) {
        startVmDiscEffect(c.vm);
    }
    return AnmStep::Advance;
}
AnmStep opBlend(const AnmOpCall& c) {
    setFlagField(&c.vm->m_drawFlags, DRAW_BLEND_SHIFT, 4, static_cast<uint32_t>(literal(c, 0)));
    return AnmStep::Advance;
}
// Cut to a byte, then handed to setVmLayer, which also changes the origin and possibly the
// resolution scaling.
AnmStep opLayer(const AnmOpCall& c) {
    setVmLayer(c.vm, lowByte(literal(c, 0)));
    return AnmStep::Advance;
}
// The draw flag of the row from a literal.
AnmStep opDrawBit(const AnmOpCall& c) {
    setDrawBit(c.vm, rowBit(c), literal(c, 0));
    return AnmStep::Advance;
}
// The run flag of the row from a literal, or from a parameter.
AnmStep opRunBit(const AnmOpCall& c) {
    setRunBit(c.vm, rowBit(c), literal(c, 0));
    return AnmStep::Advance;
}
AnmStep opRunBitParam(const AnmOpCall& c) {
    setRunBit(c.vm, rowBit(c), intArg(c, 0));
    return AnmStep::Advance;
}
// Negates the scale and toggles the flag together, so a second flip brings both back. Setting the
// flag instead of toggling it would leave it up after an even number of flips.
AnmStep opFlipX(const AnmOpCall& c) {
    c.vm->m_scale.x = -c.vm->m_scale.x;
    c.vm->m_drawFlags ^= DRAW_FLIP_X;
    c.vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    return AnmStep::Advance;
}
AnmStep opFlipY(const AnmOpCall& c) {
    c.vm->m_scale.y = -c.vm->m_scale.y;
    c.vm->m_drawFlags ^= DRAW_FLIP_Y;
    c.vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    return AnmStep::Advance;
}
// The two directions live in different flag words: U in the run flags, V in the draw flags.
AnmStep opAddress(const AnmOpCall& c) {
    setFlagField(&c.vm->m_runFlags, RUN_ADDRESS_U_SHIFT, 2, static_cast<uint32_t>(intArg(c, 0)));
    setFlagField(&c.vm->m_drawFlags, DRAW_ADDRESS_V_SHIFT, 2, static_cast<uint32_t>(intArg(c, 1)));
    return AnmStep::Advance;
}
AnmStep opResScale(const AnmOpCall& c) {
    setFlagField(&c.vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3, static_cast<uint32_t>(intArg(c, 0)));
    return AnmStep::Advance;
}
// This flag is separate from DRAW_VISIBLE, which setImage raises. A hidden sprite can change its
// image without being shown again.
AnmStep opShow(const AnmOpCall& c) {
    c.vm->m_drawFlags |= DRAW_SHOWN;
    return AnmStep::Advance;
}
AnmStep opHide(const AnmOpCall& c) {
    c.vm->m_drawFlags &= ~DRAW_SHOWN;
    return AnmStep::Advance;
}

// Transform and colour.

AnmStep opPos(const AnmOpCall& c) {
    positionTarget(c.vm) = {floatArg(c, 0), floatArg(c, 1), floatArg(c, 2)};
    return AnmStep::Advance;
}
// Angles are stored as given and not wrapped here; stepVmRotation and vmWorldTransform do that
// later.
AnmStep opRotate(const AnmOpCall& c) {
    c.vm->m_rotation = {floatArg(c, 0), floatArg(c, 1), floatArg(c, 2)};
    c.vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
    return AnmStep::Advance;
}
AnmStep opScale(const AnmOpCall& c) {
    c.vm->m_scale = {floatArg(c, 0), floatArg(c, 1)};
    c.vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    return AnmStep::Advance;
}
// Row parameter 2 selects the second colour and other values the first.
AnmColour& rowColour(const AnmOpCall& c) {
    return c.arg == 2 ? c.vm->m_colour2 : c.vm->m_colour1;
}
// Alpha and colour of colour 1 or 2 (the row's parameter).
AnmStep opAlpha(const AnmOpCall& c) {
    rowColour(c).a = lowByte(intArg(c, 0));
    return AnmStep::Advance;
}
AnmStep opColour(const AnmOpCall& c) {
    AnmColour& colour = rowColour(c);
    colour.r = lowByte(intArg(c, 0));
    colour.g = lowByte(intArg(c, 1));
    colour.b = lowByte(intArg(c, 2));
    return AnmStep::Advance;
}
// Sets the rates that stepVmRotation adds, together with the run flag for per-frame steps. Setting
// the velocity back to zero leaves the flag up, since growth and scrolling share it.
AnmStep opAngularVel(const AnmOpCall& c) {
    c.vm->m_angularVelocity = {floatArg(c, 0), floatArg(c, 1), floatArg(c, 2)};
    c.vm->m_runFlags |= RUN_PER_FRAME_STEPS;
    return AnmStep::Advance;
}
AnmStep opScaleGrowth(const AnmOpCall& c) {
    c.vm->m_scaleGrowth = {floatArg(c, 0), floatArg(c, 1)};
    c.vm->m_runFlags |= RUN_PER_FRAME_STEPS;
    return AnmStep::Advance;
}
// Turns the sprite's present corners on the screen into texture coordinates and overwrites the
// ones it had. This is done once; moving the sprite afterwards does not change them.
AnmStep opScreenUv(const AnmOpCall& c) {
    Vec3 corners[4];
    vmScreenCorners(c.vm, corners);
    for (int i = 0; i < 4; ++i) {
        screenToTexCoord(&c.vm->m_uvCorners[i], corners[i]);
    }
    return AnmStep::Advance;
}
// Two anchors packed in one literal: the low 16 bits for x, the high 16 for y. For example 65538
// is 1 * 65536 + 2, so x is 2 and y is 1.
AnmStep opAnchor(const AnmOpCall& c) {
    const uint32_t p = static_cast<uint32_t>(literal(c, 0));
    setFlagField(&c.vm->m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2, p & 0xffffu);
    setFlagField(&c.vm->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2, p >> 16);
    return AnmStep::Advance;
}
// The base position becomes the position and is then cleared, because vmWorldPos adds the two and
// would count it twice. The former position is lost. This writes m_position directly, whatever
// positionTarget would choose.
AnmStep opPosFromBase(const AnmOpCall& c) {
    c.vm->m_position = c.vm->m_basePos;
    c.vm->m_basePos = {};
    return AnmStep::Advance;
}
AnmStep opColourMode(const AnmOpCall& c) {
    setFlagField(&c.vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, lowByte(literal(c, 0)));
    return AnmStep::Advance;
}
AnmStep opUScroll(const AnmOpCall& c) {
    c.vm->m_uvScrollSpeed.x = floatArg(c, 0);
    c.vm->m_runFlags |= RUN_PER_FRAME_STEPS;
    return AnmStep::Advance;
}
AnmStep opVScroll(const AnmOpCall& c) {
    c.vm->m_uvScrollSpeed.y = floatArg(c, 0);
    c.vm->m_runFlags |= RUN_PER_FRAME_STEPS;
    return AnmStep::Advance;
}
AnmStep opUvScale(const AnmOpCall& c) {
    c.vm->m_uvScale = {floatArg(c, 0), floatArg(c, 1)};
    c.vm->m_drawFlags |= DRAW_UV_SCALE_CHANGED;
    return AnmStep::Advance;
}
AnmStep opScale2(const AnmOpCall& c) {
    c.vm->m_scale2 = {floatArg(c, 0), floatArg(c, 1)};
    c.vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    return AnmStep::Advance;
}
AnmStep opAnchorOffset(const AnmOpCall& c) {
    c.vm->m_anchorOffset = {floatArg(c, 0), floatArg(c, 1)};
    return AnmStep::Advance;
}
AnmStep opRotationOrder(const AnmOpCall& c) {
    setFlagField(&c.vm->m_runFlags, RUN_ROTATION_ORDER_SHIFT, 3,
                 static_cast<uint32_t>(intArg(c, 0)));
    return AnmStep::Advance;
}
// Overrides the origin that setVmLayer derived; a layer instruction that follows replaces it
// again.
AnmStep opOrigin(const AnmOpCall& c) {
    setFlagField(&c.vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, lowByte(literal(c, 0)));
    return AnmStep::Advance;
}

// Interpolations: p0 frames, p1 mode, then the goal.

Vec3 goalRgb(const AnmOpCall& c) {
    // The script gives red, green and blue in parameters 2 to 4, and they are turned around to
    // match bgr. A goal of 255, 128, 0 becomes (0, 128, 255).
    return {static_cast<float>(intArg(c, 4)), static_cast<float>(intArg(c, 3)),
            static_cast<float>(intArg(c, 2))};
}

// The start is the position at this moment, so the move continues from wherever an earlier one had
// got to.
AnmStep opPosTime(const AnmOpCall& c) {
    startInterp3(&c.vm->m_posInterp, intArg(c, 0), literal(c, 1), positionTarget(c.vm),
                 {floatArg(c, 2), floatArg(c, 3), floatArg(c, 4)});
    markVmInterps(c.vm, ANM_INTERP_POS);
    return AnmStep::Advance;
}
AnmStep opColourTime(const AnmOpCall& c) {
    startInterp3(&c.vm->m_colourInterp, intArg(c, 0), lowByte(literal(c, 1)), bgr(c.vm->m_colour1),
                 goalRgb(c));
    markVmInterps(c.vm, ANM_INTERP_COLOUR);
    return AnmStep::Advance;
}
// The goal is cut to a byte here, so it lies between 0 and 255 like the start.
AnmStep opAlphaTime(const AnmOpCall& c) {
    startInterp1(&c.vm->m_alphaInterp, intArg(c, 0), lowByte(literal(c, 1)), c.vm->m_colour1.a,
                 lowByte(intArg(c, 2)));
    markVmInterps(c.vm, ANM_INTERP_ALPHA);
    return AnmStep::Advance;
}
AnmStep opRotateTime(const AnmOpCall& c) {
    startInterp3(&c.vm->m_rotationInterp, intArg(c, 0), literal(c, 1), c.vm->m_rotation,
                 {floatArg(c, 2), floatArg(c, 3), floatArg(c, 4)});
    markVmInterps(c.vm, ANM_INTERP_ROTATION);
    c.vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
    return AnmStep::Advance;
}
// Has its own interpolator so that z can turn without holding x and y. It overrides z while a
// three-axis rotation runs as well.
AnmStep opRotateZTime(const AnmOpCall& c) {
    startInterp1(&c.vm->m_rotationZInterp, intArg(c, 0), literal(c, 1), c.vm->m_rotation.z,
                 floatArg(c, 2));
    markVmInterps(c.vm, ANM_INTERP_ROTATION_Z);
    c.vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
    return AnmStep::Advance;
}
AnmStep opScaleTime(const AnmOpCall& c) {
    startInterp3(&c.vm->m_scaleInterp, intArg(c, 0), lowByte(literal(c, 1)),
                 {c.vm->m_scale.x, c.vm->m_scale.y, 0.0f}, {floatArg(c, 2), floatArg(c, 3), 0.0f});
    markVmInterps(c.vm, ANM_INTERP_SCALE);
    c.vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    return AnmStep::Advance;
}
// Also switches the colour mode to 1, without which the ring code would use the first colour in
// place of this one. opColour and opAlpha do not switch it when they set the second colour.
AnmStep opColour2Time(const AnmOpCall& c) {
    startInterp3(&c.vm->m_colour2Interp, intArg(c, 0), lowByte(literal(c, 1)), bgr(c.vm->m_colour2),
                 goalRgb(c));
    markVmInterps(c.vm, ANM_INTERP_COLOUR2);
    setFlagField(&c.vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, 1);
    return AnmStep::Advance;
}
// Unlike in opAlphaTime the goal is not cut to a byte at the start. interpByte takes the low byte
// of each value on the way, so a goal above 255 wraps during the fade.
AnmStep opAlpha2Time(const AnmOpCall& c) {
    startInterp1(&c.vm->m_alpha2Interp, intArg(c, 0), lowByte(literal(c, 1)), c.vm->m_colour2.a,
                 static_cast<float>(intArg(c, 2)));
    markVmInterps(c.vm, ANM_INTERP_ALPHA2);
    setFlagField(&c.vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, 1);
    return AnmStep::Advance;
}
// The parameters are the other way round from opAlphaTime: goal first, frames second. The mode is
// fixed at 0. Both instructions share one interpolator, so the later one takes over.
AnmStep opFadeTo(const AnmOpCall& c) {
    startInterp1(&c.vm->m_alphaInterp, intArg(c, 1), 0, c.vm->m_colour1.a, lowByte(literal(c, 0)));
    markVmInterps(c.vm, ANM_INTERP_ALPHA);
    return AnmStep::Advance;
}
// Parameters 1 to 3 are the first handle, 4 to 6 the goal and 7 to 9 the second handle. There is
// no mode parameter, as startVmPosBezier fixes the mode.
AnmStep opPosBezier(const AnmOpCall& c) {
    startVmPosBezier(c.vm, intArg(c, 0), positionTarget(c.vm),
                     {floatArg(c, 1), floatArg(c, 2), floatArg(c, 3)},
                     {floatArg(c, 4), floatArg(c, 5), floatArg(c, 6)},
                     {floatArg(c, 7), floatArg(c, 8), floatArg(c, 9)});
    return AnmStep::Advance;
}
AnmStep opUScrollTime(const AnmOpCall& c) {
    startInterp1(&c.vm->m_uScrollInterp, intArg(c, 0), literal(c, 1), c.vm->m_uvScrollSpeed.x,
                 floatArg(c, 2));
    markVmInterps(c.vm, ANM_INTERP_U_SCROLL);
    return AnmStep::Advance;
}
AnmStep opVScrollTime(const AnmOpCall& c) {
    startInterp1(&c.vm->m_vScrollInterp, intArg(c, 0), literal(c, 1), c.vm->m_uvScrollSpeed.y,
                 floatArg(c, 2));
    markVmInterps(c.vm, ANM_INTERP_V_SCROLL);
    return AnmStep::Advance;
}
AnmStep opUvScaleTime(const AnmOpCall& c) {
    startInterp3(&c.vm->m_uvScaleInterp, intArg(c, 0), lowByte(literal(c, 1)),
                 {c.vm->m_uvScale.x, c.vm->m_uvScale.y, 0.0f},
                 {floatArg(c, 2), floatArg(c, 3), 0.0f});
    markVmInterps(c.vm, ANM_INTERP_UV_SCALE);
    c.vm->m_drawFlags |= DRAW_UV_SCALE_CHANGED;
    return AnmStep::Advance;
}
// The goal is an angle and a distance from the origin of the position, not from where the sprite
// is now: angle 0 and distance 50 lead to (50, 0, 0) from any start. The z goal is 0, so a sprite
// with depth moves to 0 as well.
AnmStep opPosPolarTime(const AnmOpCall& c) {
    const float a = floatArg(c, 2);
    const float d = floatArg(c, 3);
    startInterp3(&c.vm->m_posInterp, intArg(c, 0), literal(c, 1), positionTarget(c.vm),
                 {floatCos(a) * d, floatSin(a) * d, 0.0f});
    markVmInterps(c.vm, ANM_INTERP_POS);
    return AnmStep::Advance;
}
AnmStep opScale2Time(const AnmOpCall& c) {
    // Starts from the first scale, not from the second.
    startInterp3(&c.vm->m_scale2Interp, intArg(c, 0), lowByte(literal(c, 1)),
                 {c.vm->m_scale.x, c.vm->m_scale.y, 0.0f}, {floatArg(c, 2), floatArg(c, 3), 0.0f});
    markVmInterps(c.vm, ANM_INTERP_SCALE2);
    c.vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    return AnmStep::Advance;
}

// Children and effects.

// A child of script p0, made with the row's creation flags.
AnmStep opChild(const AnmOpCall& c) {
    AnmVmId id = 0;
    createChildVm(vmAnmFile(c.vm), &id, intArg(c, 0), c.vm, c.arg);
    return AnmStep::Advance;
}
AnmStep opCopy(const AnmOpCall& c) {
    AnmVmId id = 0;
    copyVm(vmAnmFile(c.vm), &id, intArg(c, 0), c.vm);
    return AnmStep::Advance;
}
// A child (row parameter 0) or a copy (1) of script p0, drawn offset by (p1, p2).
AnmStep opChildAt(const AnmOpCall& c) {
    AnmVmId id = 0;
    const int32_t script = intArg(c, 0);
    const float x = floatArg(c, 1);
    const float y = floatArg(c, 2);
    if (c.arg == 0) {
        createChildVm(vmAnmFile(c.vm), &id, script, c.vm, 0);
    } else {
        copyVm(vmAnmFile(c.vm), &id, script, c.vm);
    }
    // When nothing was made the id is still 0 and the offset is skipped. The offset goes to the
    // draw offset, which leaves the position free for the child's own script; z keeps its value.
    if (AnmVmInf* made = childOf(id)) {
        made->m_drawOffset.x = x;
        made->m_drawOffset.y = y;
    }
    return AnmStep::Advance;
}
AnmStep opEffect(const AnmOpCall& c) {
    spawnAnmEffect(c.vm, intArg(c, 0));
    return AnmStep::Advance;
}
// Replaces the sprite's whole set of variables, including those that shape rings and bands. A
// sprite without a parent keeps its own.
AnmStep opParentVars(const AnmOpCall& c) {
    if (c.vm->m_parentVm != nullptr) {
        c.vm->m_vars = c.vm->m_parentVm->m_vars;
    }
    return AnmStep::Advance;
}

// Shapes: the row's parameter is the render type.

AnmStep opVertexPairs(const AnmOpCall& c) {
    const bool is3d = c.arg == kAnmRenderBand || c.arg == kAnmRenderFlatRing;
    allocPairs(c.vm, intArg(c, 0), 2 * (is3d ? kAnmVertex3dSize : kAnmVertex2dSize), c.arg);
    return AnmStep::Advance;
}
// These shapes keep their dimensions in the image size. A later sprite instruction loads an image
// again, so the order of the two matters in a script.
AnmStep opShapeSize(const AnmOpCall& c) {
    c.vm->m_imageSize = {floatArg(c, 0), floatArg(c, 1)};
    setRenderType(c.vm, c.arg);
    return AnmStep::Advance;
}
// The y part of the image size keeps its former value; the second parameter goes to integer
// variable 0.
AnmStep opShapeRadius(const AnmOpCall& c) {
    c.vm->m_imageSize.x = floatArg(c, 0);
    c.vm->m_vars.i[0] = intArg(c, 1);
    setRenderType(c.vm, c.arg);
    return AnmStep::Advance;
}
AnmStep opShapeSizeCount(const AnmOpCall& c) {
    c.vm->m_imageSize = {floatArg(c, 0), floatArg(c, 1)};
    c.vm->m_vars.i[0] = intArg(c, 2);
    setRenderType(c.vm, c.arg);
    return AnmStep::Advance;
}

// Lets the table hold unsigned flags in its signed parameter column without a narrowing error.
constexpr int32_t bit(uint32_t flag) {
    return static_cast<int32_t>(flag);
}

// One row per instruction: opcode, name, parameter signature, handler and a parameter for handlers
// shared by several rows. The signature must list the parameters in the order the handler reads
// them; "ilf" means 0 by intArg, 1 by literal, 2 by floatArg. Rows may stand in any order, since
// kOpRows finds them by opcode.
constexpr AnmOpInfo kAnmOps[] = {
    {AnmOp::End, "end", "", opDelete},
    {AnmOp::Nop, "nop", "", opNop},
    {AnmOp::Delete, "delete", "", opDelete},
    {AnmOp::Static, "static", "", opStatic},
    {AnmOp::Wait, "wait", "", opWait, 0},
    {AnmOp::HideWait, "hideWait", "", opWait, 1},
    {AnmOp::Label, "label", "l", opNop},
    {AnmOp::TimeBack, "timeBack", "i", opTimeBack},
    {AnmOp::Return, "return", "", opReturn},
    {AnmOp::ISet, "iset", "Ii", opIntArith, kArithSet},
    {AnmOp::FSet, "fset", "Ff", opFloatArith, kArithSet},
    {AnmOp::IAdd, "iadd", "Ii", opIntArith, kArithAdd},
    {AnmOp::FAdd, "fadd", "Ff", opFloatArith, kArithAdd},
    {AnmOp::ISub, "isub", "Ii", opIntArith, kArithSub},
    {AnmOp::FSub, "fsub", "Ff", opFloatArith, kArithSub},
    {AnmOp::IMul, "imul", "Ii", opIntArith, kArithMul},
    {AnmOp::FMul, "fmul", "Ff", opFloatArith, kArithMul},
    {AnmOp::IDiv, "idiv", "Ii", opIntArith, kArithDiv},
    {AnmOp::FDiv, "fdiv", "Ff", opFloatArith, kArithDiv},
    {AnmOp::IMod, "imod", "Ii", opIntArith, kArithMod},
    {AnmOp::FMod, "fmod", "Ff", opFloatArith, kArithMod},
    {AnmOp::IAdd3, "iadd3", "Iii", opIntArith3, kArithAdd},
    {AnmOp::FAdd3, "fadd3", "Fff", opFloatArith3, kArithAdd},
    {AnmOp::ISub3, "isub3", "Iii", opIntArith3, kArithSub},
    {AnmOp::FSub3, "fsub3", "Fff", opFloatArith3, kArithSub},
    {AnmOp::IMul3, "imul3", "Iii", opIntArith3, kArithMul},
    {AnmOp::FMul3, "fmul3", "Fff", opFloatArith3, kArithMul},
    {AnmOp::IDiv3, "idiv3", "Iii", opIntArith3, kArithDiv},
    {AnmOp::FDiv3, "fdiv3", "Fff", opFloatArith3, kArithDiv},
    {AnmOp::IMod3, "imod3", "Iii", opIntArith3, kArithMod},
    {AnmOp::FMod3, "fmod3", "Fff", opFloatArith3, kArithMod},
    {AnmOp::IRand, "irand", "Ii", opIntRand},
    {AnmOp::FRand, "frand", "Ff", opFloatRand},
    {AnmOp::Sin, "sin", "Ff", opTrig, kTrigSin},
    {AnmOp::Cos, "cos", "Ff", opTrig, kTrigCos},
    {AnmOp::Tan, "tan", "Ff", opTrig, kTrigTan},
    {AnmOp::Acos, "acos", "Ff", opTrig, kTrigAcos},
    {AnmOp::Atan, "atan", "Ff", opTrig, kTrigAtan},
    {AnmOp::Wrap, "wrap", "F", opWrap},
    {AnmOp::Polar, "polar", "FFff", opPolar},
    {AnmOp::RandPoint, "randPoint", "FFff", opRandPoint},
    {AnmOp::Jump, "jump", "ot", opJump},
    {AnmOp::Loop, "loop", "Cot", opLoop},
    {AnmOp::IEq, "ieq", "iiot", opIntCompare, kCompareEq},
    {AnmOp::FEq, "feq", "ffot", opFloatCompare, kCompareEq},
    {AnmOp::INe, "ine", "iiot", opIntCompare, kCompareNe},
    {AnmOp::FNe, "fne", "ffot", opFloatCompare, kCompareNe},
    {AnmOp::ILt, "ilt", "iiot", opIntCompare, kCompareLt},
    {AnmOp::FLt, "flt", "ffot", opFloatCompare, kCompareLt},
    {AnmOp::ILe, "ile", "iiot", opIntCompare, kCompareLe},
    {AnmOp::FLe, "fle", "ffot", opFloatCompare, kCompareLe},
    {AnmOp::IGt, "igt", "iiot", opIntCompare, kCompareGt},
    {AnmOp::FGt, "fgt", "ffot", opFloatCompare, kCompareGt},
    {AnmOp::IGe, "ige", "iiot", opIntCompare, kCompareGe},
    {AnmOp::FGe, "fge", "ffot", opFloatCompare, kCompareGe},
    {AnmOp::Sprite, "sprite", "i", opSprite},
    {AnmOp::RandSprite, "randSprite", "ii", opRandSprite},
    {AnmOp::RenderType, "renderType", "l", opRenderType},
    {AnmOp::Blend, "blend", "l", opBlend},
    {AnmOp::Layer, "layer", "l", opLayer},
    {AnmOp::NoZWrite, "noZWrite", "l", opDrawBit, bit(DRAW_NO_Z_WRITE)},
    {AnmOp::CameraJumps, "cameraJumps", "l", opDrawBit, bit(DRAW_CAMERA_JUMPS)},
    {AnmOp::Created, "created", "l", opRunBit, bit(RUN_CREATED)},
    {AnmOp::FlipX, "flipX", "", opFlipX},
    {AnmOp::FlipY, "flipY", "", opFlipY},
    {AnmOp::Visible, "visible", "l", opDrawBit, bit(DRAW_VISIBLE)},
    {AnmOp::PointFilter, "pointFilter", "l", opRunBit, bit(RUN_POINT_FILTER)},
    {AnmOp::Address, "address", "ii", opAddress},
    {AnmOp::ResScale, "resScale", "i", opResScale},
    {AnmOp::RotateWithRoot, "rotateWithRoot", "i", opRunBitParam, bit(RUN_ROTATE_WITH_ROOT)},
    {AnmOp::ParentColour, "parentColour", "l", opRunBit, bit(RUN_PARENT_COLOUR)},
    {AnmOp::Show, "show", "", opShow},
    {AnmOp::Hide, "hide", "", opHide},
    {AnmOp::Pos, "pos", "fff", opPos},
    {AnmOp::Rotate, "rotate", "fff", opRotate},
    {AnmOp::Scale, "scale", "ff", opScale},
    {AnmOp::Alpha, "alpha", "i", opAlpha, 1},
    {AnmOp::Colour, "colour", "iii", opColour, 1},
    {AnmOp::Alpha2, "alpha2", "i", opAlpha, 2},
    {AnmOp::Colour2, "colour2", "iii", opColour, 2},
    {AnmOp::PosTime, "posTime", "ilfff", opPosTime},
    {AnmOp::ColourTime, "colourTime", "iliii", opColourTime},
    {AnmOp::AlphaTime, "alphaTime", "ili", opAlphaTime},
    {AnmOp::RotateTime, "rotateTime", "ilfff", opRotateTime},
    {AnmOp::RotateZTime, "rotateZTime", "ilf", opRotateZTime},
    {AnmOp::ScaleTime, "scaleTime", "ilff", opScaleTime},
    {AnmOp::Colour2Time, "colour2Time", "iliii", opColour2Time},
    {AnmOp::Alpha2Time, "alpha2Time", "ili", opAlpha2Time},
    {AnmOp::AngularVel, "angularVel", "fff", opAngularVel},
    {AnmOp::ScaleGrowth, "scaleGrowth", "ff", opScaleGrowth},
    {AnmOp::FadeTo, "fadeTo", "li", opFadeTo},
    {AnmOp::ScreenUv, "screenUv", "", opScreenUv},
    {AnmOp::ScreenUvFollow, "screenUvFollow", "i", opRunBitParam, bit(RUN_SCREEN_UV)},
    {AnmOp::PosBezier, "posBezier", "ifffffffff", opPosBezier},
    {AnmOp::Anchor, "anchor", "l", opAnchor},
    {AnmOp::PosFromBase, "posFromBase", "", opPosFromBase},
    {AnmOp::ColourMode, "colourMode", "l", opColourMode},
    {AnmOp::OwnerTurns, "ownerTurns", "l", opRunBit, bit(RUN_OWNER_TURNS)},
    {AnmOp::UScroll, "uScroll", "f", opUScroll},
    {AnmOp::VScroll, "vScroll", "f", opVScroll},
    {AnmOp::UScrollTime, "uScrollTime", "ilf", opUScrollTime},
    {AnmOp::VScrollTime, "vScrollTime", "ilf", opVScrollTime},
    {AnmOp::UvScale, "uvScale", "ff", opUvScale},
    {AnmOp::UvScaleTime, "uvScaleTime", "ilff", opUvScaleTime},
    {AnmOp::Mark, "mark", "l", opRunBit, bit(RUN_MARKED)},
    {AnmOp::NoGameSpeed, "noGameSpeed", "i", opRunBitParam, bit(RUN_NO_GAME_SPEED)},
    {AnmOp::PosPolarTime, "posPolarTime", "ilff", opPosPolarTime},
    {AnmOp::Scale2, "scale2", "ff", opScale2},
    {AnmOp::Scale2Time, "scale2Time", "ilff", opScale2Time},
    {AnmOp::AnchorOffset, "anchorOffset", "ff", opAnchorOffset},
    {AnmOp::RotationOrder, "rotationOrder", "i", opRotationOrder},
    {AnmOp::Origin, "origin", "l", opOrigin},
    {AnmOp::Child, "child", "i", opChild, 0},
    {AnmOp::ChildUi, "childUi", "i", opChild, ANM_CREATE_UI},
    {AnmOp::ChildFront, "childFront", "i", opChild, ANM_CREATE_FRONT},
    {AnmOp::ChildUiFront, "childUiFront", "i", opChild, ANM_CREATE_UI | ANM_CREATE_FRONT},
    {AnmOp::Copy, "copy", "i", opCopy},
    {AnmOp::ChildAt, "childAt", "iff", opChildAt, 0},
    {AnmOp::CopyAt, "copyAt", "iff", opChildAt, 1},
    {AnmOp::NoInherit, "noInherit", "i", opRunBitParam, bit(RUN_NO_INHERIT)},
    {AnmOp::Effect, "effect", "i", opEffect},
    {AnmOp::ParentVars, "parentVars", "", opParentVars},
    {AnmOp::Ring, "ring", "i", opVertexPairs, kAnmRenderRing},
    {AnmOp::Arc, "arc", "i", opVertexPairs, kAnmRenderArcCentred},
    {AnmOp::ArcFrom, "arcFrom", "i", opVertexPairs, kAnmRenderArcFrom},
    {AnmOp::Shape16, "shape16", "ff", opShapeSize, 16},
    {AnmOp::Shape17, "shape17", "fi", opShapeRadius, 17},
    {AnmOp::Shape18, "shape18", "fi", opShapeRadius, 18},
    {AnmOp::Shape20, "shape20", "ff", opShapeSize, 20},
    {AnmOp::Shape21, "shape21", "ff", opShapeSize, 21},
    {AnmOp::Shape22, "shape22", "ff", opShapeSize, 22},
    {AnmOp::Band, "band", "i", opVertexPairs, kAnmRenderBand},
    {AnmOp::FlatRing, "flatRing", "i", opVertexPairs, kAnmRenderFlatRing},
    {AnmOp::Shape19, "shape19", "ffi", opShapeSizeCount, 19},
    {AnmOp::Shape27, "shape27", "ff", opShapeSize, 27},
    {AnmOp::Shape26, "shape26", "ff", opShapeSize, 26},
};

// These bounds size the lookup table: -1 to 613 makes 615 places, with opcode 0 at index 1. A new
// instruction outside them needs the bounds moved too.
constexpr int32_t kFirstOpcode = -1;
constexpr int32_t kLastOpcode = 613;

// Row of each opcode from kFirstOpcode on, -1 where there is none.
constexpr auto kOpRows = [] {
    // Built at compile time, so an opcode outside the bounds stops the build instead of writing
    // past the array. If two rows had the same opcode, the later one would win here.
    std::array<int16_t, kLastOpcode - kFirstOpcode + 1> rows{};
    rows.fill(-1);
    for (size_t i = 0; i < std::size(kAnmOps); ++i) {
        rows[static_cast<size_t>(kAnmOps[i].opcode() - kFirstOpcode)] = static_cast<int16_t>(i);
    }
    return rows;
}();

} // namespace

// The span refers to the constant table itself, so it stays valid for the whole run.
std::span<const AnmOpInfo> anmOps() {
    return kAnmOps;
}

// Returns null both for a number outside the bounds and for a gap between known opcodes. The range
// test has to come first, because the number is used as an index right after it.
const AnmOpInfo* findAnmOp(int32_t opcode) {
    if (opcode < kFirstOpcode || opcode > kLastOpcode) {
        return nullptr;
    }
    const int16_t row = kOpRows[static_cast<size_t>(opcode - kFirstOpcode)];
    return row < 0 ? nullptr : &kAnmOps[row];
}

// Searches row by row for an exact match, including upper and lower case, and returns the first
// one or null. It is slower than the lookup by opcode, which needs a single array access.
const AnmOpInfo* findAnmOpByName(std::string_view name) {
    for (const AnmOpInfo& op : kAnmOps) {
        if (op.name == name) {
            return &op;
        }
    }
    return nullptr;
}
