// The ribbon: 32 points that wind through the 3D stage along a Hermite path, carried with the
// camera's jumps, drawn as a 3D strip whose colours travel down it one pair a frame.
#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_transform.h"
#include "anm/effect.h"
#include "anm/effect_data.h"
#include "core/app/frame.h"
#include "core/app/window.h"
#include "core/draw/camera.h"
#include "core/maths/matrix.h"
#include "core/maths/rng.h"

namespace {

// Alpha 0x80 is the starting value of the whole strip; the tick replaces it pair by pair from the
// head.
constexpr uint32_t kRibbonColour = 0x80ffffffu;

// Script 7 of the file, keeping the sprite's list links, id and position: only what the
// script sets is taken from it, and both timers start again.
bool restartOnScript7(AnmFileInf* file, AnmVmInf* vm) {
    if (file == nullptr || !file->ready() || file->script(7) == nullptr) {
        return false;
    }
    const Vec3 position = vm->m_position;
    // Assigning through the base type copies only the script's own fields, so the rest of the
    // sprite stays as it was. The position is among the fields copied over, so it is saved before
    // and put back after.
    static_cast<AnmVmPrototypeFields&>(*vm) = file->m_prototypes[7];
    vm->m_position = position;
    setTimer(&vm->m_timer, 0);
    setTimer(&vm->m_ageTimer, 0);
    return true;
}

} // namespace

bool createEffectRibbon(AnmVmInf* vm, const Vec3*) {
    // Outside a game, or without the script's second animation file, there is no ribbon.
    AnmFileInf* file = ribbonAnimFile();
    // This comes before any allocation, so a refusal leaves the sprite unchanged.
    if (!restartOnScript7(file, vm)) {
        return false;
    }
    vm->m_fileSlot = file->m_slot;
    auto* data = newEffectData<RibbonEffectData>(vm);
    const Vec3 p0 = g_stageCamera->m_position + g_stageCamera->m_lookDir * 260.0f;
    // All points start on one spot 260 units in front of the camera. The strip has no length until
    // the tick moves the head away and the others follow.
    for (int32_t i = 0; i < kRibbonPoints; ++i) {
        data->m_points[i] = p0;
        data->m_directions[i] = {0.0f, 1.0f, 0.0f};
    }
    // The tail must start with some alpha, because the tick ends the ribbon once pair 31 has none.
    // That pair still shows this colour for the first 31 ticks.
    for (AnmVertex3DStrip& v : data->m_vertices) {
        v.diffuse = kRibbonColour;
    }
    vm->m_basePos = {};
    setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 0);
    vm->m_layer = 0;

    // The six draws go into locals first, so their order doesn't depend on where each is used
    // below: r6 is drawn last but used first, and r3 serves both handles.
    const float r1 = rngSigned(&g_effectRng);
    const float r2 = rng01(&g_effectRng);
    const float r3 = rngSigned(&g_effectRng);
    const float r4 = rng01(&g_effectRng);
    const float r5 = rng01(&g_effectRng);
    const float r6 = rng01(&g_effectRng);
    Interp3Inf& path = data->m_path;
    path.endTime = 160;
    path.mode = EASE_HERMITE;
    path.start = p0;
    // With r6 = 0.5 the goal lies 200 higher in y and 900 further along z than the start.
    path.goal = {p0.x, p0.y + 200.0f, p0.z + 800.0f + 200.0f * r6};
    path.handle1 = {10.0f * r1, 10.0f * r2, 10.0f * r3};
    // The x pull goes against the side the ribbon starts on: with p0.x = 50 and r4 = 0.5 it is
    // -400. A start at x = 0 pulls towards positive x.
    path.handle2 = {p0.x > 0.0f ? -800.0f * r4 : 800.0f * r4, 1000.0f * r5, 10.0f * r3};
    resetInterpTimer(&path);

    setFlagField(&vm->m_drawFlags, DRAW_BLEND_SHIFT, 4, 1);
    data->m_headColour = colourOf(0xffffffffu);
    startVmFade(vm, 160, 0, 64, 0);
    vm->m_drawFlags |= DRAW_VISIBLE | DRAW_NO_Z_WRITE;
    return true;
}

// Moves each point to where the one before it was, puts the head on the path and rebuilds the
// vertices around the points. Returns 1 once the tail has faded out, otherwise 0.
int32_t tickEffectRibbon(AnmVmInf* vm) {
    auto* data = effectData<RibbonEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    const Vec3 jump = g_stageCamera->m_cameraJump;
    // Runs from the tail so that each point reads its neighbour's place of the last frame; the
    // other way round, the head's place would be copied down the whole line. The direction is
    // taken before the point is overwritten.
    for (int32_t i = kRibbonPoints - 1; i >= 1; --i) {
        data->m_directions[i] = data->m_points[i - 1] - data->m_points[i];
        data->m_points[i] = data->m_points[i - 1] + jump;
    }
    // The path stays in the coordinates of the moment of creation, so the head needs the sum of
    // all jumps since then, while the other points carry theirs already.
    data->m_drift += jump;
    Vec3 head;
    stepInterp3(&data->m_path, &head);
    data->m_points[0] = head + data->m_drift;
    // Point 1 now holds the old head plus this frame's jump, so the difference is the head's own
    // movement without the jump.
    data->m_directions[0] = data->m_points[0] - data->m_points[1];
    // Also runs from the tail, because pair k takes the colours of pair k - 1 before that pair
    // gets new ones.
    for (int32_t k = kRibbonPoints - 1; k >= 0; --k) {
        const Vec3 d = data->m_directions[k];
        // Coincident points give a zero direction, which normalises to no width.
        const Vec3 s = vec3Normalize({d.y, -d.x, 0.0f}) * 5.0f;
        AnmVertex3DStrip& outer = data->m_vertices[2 * k + 1];
        AnmVertex3DStrip& inner = data->m_vertices[2 * k];
        const Vec3 a = data->m_points[k] + s;
        const Vec3 b = data->m_points[k] - s;
        outer.x = a.x;
        outer.y = a.y;
        outer.z = a.z;
        inner.x = b.x;
        inner.y = b.y;
        inner.z = b.z;
        // Runs from 1/32 at the head to 1 at the tail.
        const float u = static_cast<float>(k + 1) / static_cast<float>(kRibbonPoints);
        outer.u = u;
        outer.v = 0.0f;
        inner.u = u;
        inner.v = 1.0f;
        if (k >= 1) {
            outer.diffuse = data->m_vertices[2 * k - 1].diffuse;
            inner.diffuse = data->m_vertices[2 * k - 2].diffuse;
        } else {
            outer.diffuse = argbOf(data->m_headColour);
            inner.diffuse = argbOf(data->m_headColour);
        }
    }
    // Set after the loop, so this alpha reaches pair 0 on the next tick and pair 31 on the 32nd
    // tick from now.
    data->m_headColour.a = vm->m_colour1.a;
    // Testing the last pair lets the faded colours run the whole length before the ribbon ends.
    return (data->m_vertices[2 * kRibbonPoints - 1].diffuse >> 24) == 0 ? 1 : 0;
}

int32_t drawEffectRibbon(AnmVmInf* vm) {
    auto* data = effectData<RibbonEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    enableFog();
    disableZWrite();
    // Sprites still waiting in the batch go out before the depth test is changed for the ribbon.
    flushSpriteBatch();
    if (g_d3dDevice != nullptr) {
        g_d3dDevice->states().depthFunc = gfx::CompareFunc::Always;
    }
    drawVm3dStrip(vm, data->m_vertices, 2 * kRibbonPoints);
    return 0;
}

int32_t destroyEffectRibbon(AnmVmInf*) {
    return 0;
}

int32_t interruptEffectRibbon(AnmVmInf*, int32_t) {
    return 0;
}
