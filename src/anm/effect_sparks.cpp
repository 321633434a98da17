// The spark burst: up to 200 child sprites that fly out on Hermite curves and come back to
// the owner. Its random numbers come from the replayed generator, in a fixed order.
#include <cstring>

#include "anm/anm_manager.h"
#include "anm/anm_transform.h"
#include "anm/effect.h"
#include "anm/effect_data.h"
#include "core/maths/maths.h"
#include "core/maths/matrix.h"
#include "core/maths/numeric.h"
#include "core/maths/rng.h"

namespace {

// A polar offset from g_gameRng: the angle is drawn before the radius.
Vec3 randomPolar(Vec3 centre, float radius) {
    const float angle = rngSigned(&g_gameRng) * kPi;
    const float r = rng01(&g_gameRng) * radius;
    return polarFrom(centre, angle, r);
}

// Makes the four children of one timer count, in slots 4 * cur to 4 * cur + 3: count 7 fills slots
// 28-31. The caller keeps the count within 0-49, which keeps the slots within 0-199.
void makeChildren(AnmVmInf* owner, SparkEffectData* data) {
    const int32_t first = 4 * data->m_timer.cur;
    const int32_t scripts[4] = {150, 150, 150, 151};
    for (int32_t i = 0; i < 4; ++i) {
        AnmVmId& id = data->m_ids[first + i];
        AnmVmInf* child = nullptr;
        createVm(effectFile(0), &id, scripts[i], -1, &child);
        // The child is looked up again by its id, and that result decides whether it exists. A
        // failed one leaves its slot at 0 and the others are still made.
        child = getVmById(id);
        if (child == nullptr) {
            id = 0;
            continue;
        }
        child->m_colour1 = owner->m_colour1;
        if (i == 3) {
            AnmColour& c = child->m_colour1;
            // The cast wraps modulo 256, so a channel of 200 becomes 100 and one of 20 becomes 24.
            c.b = static_cast<uint8_t>(44 - c.b);
            c.g = static_cast<uint8_t>(44 - c.g);
            c.r = static_cast<uint8_t>(44 - c.r);
        }
        child->m_vars.i[0] = owner->m_vars.i[0];
    }
}

// Starts the outward flight. It draws six numbers from the game generator: angle and radius of the
// start, the same for the goal, then the two tangent lengths. Changing that order changes what a
// replay shows.
void launch(AnmVmInf* owner, SparkEffectData* data, int32_t slot, AnmVmInf* child) {
    const Vec3 s = randomPolar(data->m_startCentre, 150.0f);
    const Vec3 g = randomPolar(data->m_goalCentre, 50.0f);
    const float k1 = 200.0f + 200.0f * rng01(&g_gameRng);
    const float k2 = 100.0f + 100.0f * rng01(&g_gameRng);
    const Vec3 d = vec3Normalize(g - s);
    // The sum of two unit vectors points halfway between the line of flight and the way back to
    // the owner, so the spark is already turning home when it reaches its goal.
    const Vec3 endTangent = vec3Normalize(d + vec3Normalize(data->m_basePoint - g)) * k1;
    Interp3Inf& ip = child->m_posInterp;
    ip.start = s;
    ip.goal = g;
    ip.handle1 = d * k2;
    ip.handle2 = endTangent;
    ip.endTime = owner->m_vars.i[0];
    ip.mode = EASE_HERMITE;
    resetInterpTimer(&ip);
    markVmInterps(child, ANM_INTERP_POS);
    // Goal and tangent are kept because bringBack starts the second curve from them, which joins
    // the two legs without a kink.
    data->m_goals[slot] = g;
    data->m_tangents[slot] = endTangent;
    data->m_states[slot] = 1;
}

// Starts the second leg, from the stored goal to a random spot within 20 units of where the owner
// is now. It draws four numbers, two for the spot and two for the end tangent.
void bringBack(AnmVmInf* owner, SparkEffectData* data, int32_t slot, AnmVmInf* child) {
    const Vec3 p = randomPolar(owner->m_basePos, 20.0f);
    Vec3 v = randomPolar({}, 20.0f);
    v.z = 0.0f;
    startVmPosBezier(child, owner->m_vars.i[0], data->m_goals[slot], data->m_tangents[slot], p, v);
    data->m_states[slot] = 2;
}

} // namespace

bool createEffectSparks(AnmVmInf* vm, const Vec3*) {
    auto* data = newEffectData<SparkEffectData>(vm);
    data->m_timer.cur = 0;
    // A previous count unlike the current one makes the very first tick count as a new frame, so
    // count 0 gets its children too.
    data->m_timer.prev = -1;
    data->m_timer.curF = 0.0f;
    return true;
}

// Each tick places the two centres, makes this count's children, then walks all slots to launch
// new sparks and turn back those that have arrived. Returns -1 once no child is left.
int32_t tickEffectSparks(AnmVmInf* vm) {
    auto* data = effectData<SparkEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    data->m_basePoint = vm->m_basePos;
    // Taken from the owner afresh, so new sparks follow its movement and rotation while those in
    // flight keep their goals. With f[6] = 0 both centres lie in the same direction, 300 and 150
    // units out.
    data->m_startCentre = polarFrom(data->m_basePoint, vm->m_rotation.z, 300.0f);
    data->m_goalCentre = polarFrom(data->m_basePoint, vm->m_rotation.z + vm->m_vars.f[6], 150.0f);
    // When the timer has not moved to a new count, making children again would overwrite the ids
    // of the four just made.
    if (data->m_timer.cur != data->m_timer.prev && data->m_timer.cur >= 0 &&
        data->m_timer.cur < 50) {
        makeChildren(vm, data);
    }
    int32_t alive = 0;
    for (int32_t i = 0; i < kSparkSlots; ++i) {
        AnmVmInf* child = getVmById(data->m_ids[i]);
        if (child == nullptr) {
            data->m_ids[i] = 0;
            continue;
        }
        ++alive;
        child->m_slowdown = rootVmSlowdown(vm);
        // Children made above are still in state 0, so they are launched in the same tick. State 1
        // is on the way out, 2 on the way back.
        if (data->m_states[i] == 0) {
            launch(vm, data, i, child);
        } else if (data->m_states[i] == 1 && child->m_ageTimer.cur >= vm->m_vars.i[0] + 1) {
            // With i[0] = 30, the turn comes when the child's age reaches 31, after the outward
            // curve has had its full time.
            bringBack(vm, data, i, child);
        }
    }
    // This also ends the burst on its first tick if none of the first four children could be made.
    if (alive == 0) {
        return -1;
    }
    tickTimer(&data->m_timer);
    return 0;
}

int32_t drawEffectSparks(AnmVmInf*) {
    return 0;
}

// Interrupt 1 moves the timer 300 frames on. At normal speed that is past count 49, so no more
// children are made and the burst ends when the living ones are gone.
int32_t interruptEffectSparks(AnmVmInf* vm, int32_t n) {
    auto* data = effectData<SparkEffectData>(vm);
    if (data == nullptr || n != 1) {
        return 0;
    }
    TimerInf& t = data->m_timer;
    t.speedSource = 0;
    t.prev = t.cur;
    const float speed = currentGameSpeed();
    // A speed within 0.01 of normal counts as exactly 1; at speed 0.5 the timer moves on by 150.
    t.curF += speed > 0.99f && speed < 1.01f ? 300.0f : 300.0f * speed;
    t.cur = floatToInt(t.curF);
    return 0;
}

// The children go with the burst, rather than stay listed as hidden sprites.
int32_t destroyEffectSparks(AnmVmInf* vm) {
    auto* data = effectData<SparkEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    for (AnmVmId& id : data->m_ids) {
        if (AnmVmInf* child = getVmById(id)) {
            child->m_drawFlags &= ~DRAW_VISIBLE;
            child->m_scriptOffset = -1;
            deleteVmById(id);
        }
        // Cleared even when the child was already gone, so no old id stays behind.
        id = 0;
    }
    return 0;
}
