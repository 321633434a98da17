// The textured disc of render type 10: a fan of 31 rim points whose radii wobble and whose
// texture scrolls. Its random numbers come from the replayed generator.
#include "anm/anm_env.h"
#include "anm/anm_hooks.h"
#include "anm/effect.h"
#include "anm/effect_data.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"

namespace {

// A full turn divided by the 31 rim points: 31 x 0.2026834 is about 6.28319. The step after the
// last point lands on the first again.
constexpr float kRimStep = 0.2026834f;
// At this limit a radius changes by one unit in 15 ticks.
constexpr float kMaxRadiusSpeed = 0.06666667f;

// The rim takes the sprite's colour with alpha 0 while the centre keeps its alpha, so the disc
// fades out towards its edge.
uint32_t colourWord(AnmColour c, bool clearAlpha) {
    return clearAlpha ? argbOf(c) & 0x00ffffffu : argbOf(c);
}

} // namespace

// Sets up positions, texture coordinates and radii. The diffuse colours and the closing vertex 32
// are left to the tick hook. The order of the random draws is part of the result: adding or moving
// one shifts every later value from the shared generator.
void startVmDiscEffect(AnmVmInf* vm) {
    auto* data = newEffectData<DiscEffectData>(vm);
    vm->m_tickHookId = TICK_HOOK_DISC;
    vm->m_drawHookId = DRAW_HOOK_DISC;
    data->m_uSpeed = rngSigned(&g_gameRng) * 0.008333334f;
    data->m_vSpeed = rngSigned(&g_gameRng) * 0.008333334f;
    float s = rngSigned(&g_gameRng) * 0.06666667f;
    AnmVertex2D& centre = data->m_vertices[0];
    const Vec3 c = vm->m_position + vm->m_basePos;
    centre.x = c.x;
    centre.y = c.y;
    centre.z = c.z;
    centre.rhw = 1.0f;
    centre.u = 0.5f;
    centre.v = 0.5f;
    for (int32_t i = 0; i < kDiscVertices - 2; ++i) {
        const float a = -kPi + static_cast<float>(i) * kRimStep;
        AnmVertex2D& v = data->m_vertices[i + 1];
        v.rhw = 1.0f;
        v.u = floatCos(a) * 0.5f + 0.5f;
        v.v = floatSin(a) * 0.5f + 0.5f;
        data->m_radii[i] = 80.0f + 8.0f * rngSigned(&g_gameRng);
        data->m_radiusSpeeds[i] = s;
        v.x = centre.x + floatCos(a) * data->m_radii[i];
        v.y = centre.y + floatSin(a) * data->m_radii[i];
        v.z = centre.z;
        // The speed is a clamped random walk from one rim point to the next, so neighbours move at
        // similar rates and the outline stays smooth.
        s += rngSigned(&g_gameRng) * 0.033333335f;
        s = s < -kMaxRadiusSpeed ? -kMaxRadiusSpeed : (s > kMaxRadiusSpeed ? kMaxRadiusSpeed : s);
    }
}

int32_t tickVmDiscEffect(AnmVmInf* vm) {
    auto* data = effectData<DiscEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    AnmVertex2D* v = data->m_vertices;
    bool wrapU = false;
    bool wrapV = false;
    const Vec3 c = vm->m_position + vm->m_basePos;
    v[0].x = c.x;
    v[0].y = c.y;
    v[0].z = c.z;
    for (int32_t i = 0; i < kDiscVertices - 1; ++i) {
        v[i].u += data->m_uSpeed;
        v[i].v += data->m_vSpeed;
        // One negative coordinate is enough to shift the whole fan by 1 below. Shifting single
        // vertices would change the differences between them and smear the texture.
        wrapU = wrapU || v[i].u < 0.0f;
        wrapV = wrapV || v[i].v < 0.0f;
        v[i].diffuse = colourWord(vm->m_colour1, i > 0);
        if (i > 0) {
            const float a = -kPi + static_cast<float>(i - 1) * kRimStep;
            data->m_radii[i - 1] += data->m_radiusSpeeds[i - 1];
            v[i].x = v[0].x + floatCos(a) * data->m_radii[i - 1];
            v[i].y = v[0].y + floatSin(a) * data->m_radii[i - 1];
            v[i].z = v[0].z;
        }
    }
    for (int32_t i = 0; i < kDiscVertices; ++i) {
        v[i].u += wrapU ? 1.0f : 0.0f;
        v[i].v += wrapV ? 1.0f : 0.0f;
    }
    // Copied after the wrap, so that the seam matches in position, colour and texture.
    v[kDiscVertices - 1] = v[1];
    return 0;
}

int32_t drawVmDiscEffect(AnmVmInf* vm) {
    auto* data = effectData<DiscEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    drawVmFan(vm, data->m_vertices, kDiscVertices);
    return 0;
}
