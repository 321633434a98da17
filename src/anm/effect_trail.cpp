// Trail lines: a random walk that grows by one point a frame to 64 points, drawn as a line
// strip whose old points fade. Looks only: the numbers come from the effect generator.
#include "anm/anm_transform.h"
#include "anm/effect.h"
#include "anm/effect_data.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"

namespace {

// The alphas of points 32-63 start over every 16 points.
void setTailAlphas(TrailEffectData* data) {
    // Point 32 gets 255, point 33 gets 239, and so on down to 15 at point 47; point 48 is back at
    // 255. Points 0-31 keep the alpha they were given.
    for (int32_t i = 32; i < kTrailPoints; ++i) {
        data->m_colours[i].a = static_cast<uint8_t>(255 - 16 * ((i - 32) % 16));
    }
}

// Sets up what both trails share. The timer starts at 1 because it is also the number of points in
// place, and the first is given here.
TrailEffectData* startTrail(AnmVmInf* vm, Vec2 first, AnmColour colour) {
    auto* data = newEffectData<TrailEffectData>(vm);
    data->m_points[0] = first;
    data->m_heading = rngSigned(&g_effectRng) * kPi;
    setTimer(&data->m_timer, 1);
    for (AnmColour& c : data->m_colours) {
        c = colour;
    }
    // Must follow the colour loop, which would overwrite these alphas.
    setTailAlphas(data);
    return data;
}

void setLook(AnmVmInf* vm, const Vec3& p, int32_t layer, uint32_t blend) {
    vm->m_basePos = p;
    vm->m_layer = layer;
    setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 1);
    setFlagField(&vm->m_drawFlags, DRAW_BLEND_SHIFT, 4, blend);
}

} // namespace

bool createEffectTrail(AnmVmInf* vm, const Vec3* position) {
    // Without a position the trail is placed at the origin.
    const Vec3 p = position != nullptr ? *position : Vec3{};
    TrailEffectData* data = startTrail(vm, {p.x + 320.0f, p.y + 16.0f}, {255, 128, 0, 255});
    for (int32_t i = 0; i < 8; ++i) {
        // Red falls by 32 a point, from 255 at point 0 to 31 at point 7; later points keep the
        // base colour.
        data->m_colours[i].r = static_cast<uint8_t>(255 - 32 * i);
    }
    setLook(vm, p, 15, 1);
    startVmFade(vm, 64, 0, 255, 0);
    return true;
}

// Works as createEffectTrail does, but starts its walk at its own origin, varies the blue channel
// and starts no fade on the sprite.
bool createEffectTrail3(AnmVmInf* vm, const Vec3* position) {
    const Vec3 p = position != nullptr ? *position : Vec3{};
    TrailEffectData* data = startTrail(vm, {0.0f, 0.0f}, {80, 80, 80, 255});
    for (int32_t i = 0; i < 8; ++i) {
        data->m_colours[i].b = static_cast<uint8_t>(255 - 32 * i);
    }
    setLook(vm, p, 19, 0);
    return true;
}

// The timer count n is the index of the next point. Each new count fades the points so far and
// adds one; a count of 64 finds the line full and returns 1 to end it.
int32_t tickEffectTrail(AnmVmInf* vm) {
    auto* data = effectData<TrailEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    const int32_t n = data->m_timer.cur;
    if (n > kTrailPoints - 1) {
        return 1;
    }
    // A count that has not moved must not fade or draw random numbers again, and n above 0 makes
    // sure there is a point n - 1 to go on from.
    if (n != data->m_timer.prev && n > 0) {
        for (int32_t i = 0; i < n; ++i) {
            uint8_t& a = data->m_colours[i].a;
            // A point that starts at 255 reaches 15 after 15 steps and 0 on the 16th. The test for
            // less than 16 stops the byte from wrapping round to a high alpha.
            a = a < 16 ? 0 : static_cast<uint8_t>(a - 16);
        }
        const float step = 4.0f + 5.0f * rng01(&g_effectRng);
        const Vec2 last = data->m_points[n - 1];
        data->m_points[n] = {last.x + floatCos(data->m_heading) * step,
                             last.y + floatSin(data->m_heading) * step};
        // The new heading takes effect with the next point. A draw of 1 turns it by 36 degrees.
        data->m_heading = wrapSpriteAngle(data->m_heading + rngSigned(&g_effectRng) * kPi / 5.0f);
    }
    tickTimer(&data->m_timer);
    return 0;
}

int32_t drawEffectTrail(AnmVmInf* vm) {
    auto* data = effectData<TrailEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    setVmRenderState(vm);
    // The points are stored relative to the sprite, so moving the sprite moves the whole line.
    const Vec3 o = transformVmPoint(vm, vm->m_position + vm->m_basePos + vm->m_drawOffset);
    // A fast game speed can carry the count past the points there are.
    int32_t n = data->m_timer.cur;
    // The limit also keeps the loop inside the array below; with no points yet, the count is 0.
    n = n < 0 ? 0 : (n > kTrailPoints ? kTrailPoints : n);
    ColourVertexInf v[kTrailPoints];
    for (int32_t i = 0; i < n; ++i) {
        v[i] = {data->m_points[i].x + o.x, data->m_points[i].y + o.y, 0.0f, 1.0f,
                argbOf(data->m_colours[i])};
    }
    (void)drawShapeLineStrip(v, static_cast<uint32_t>(n));
    return 0;
}

int32_t destroyEffectTrail(AnmVmInf*) {
    return 0;
}

int32_t interruptEffectTrail(AnmVmInf*, int32_t) {
    return 0;
}
