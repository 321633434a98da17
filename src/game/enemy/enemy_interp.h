// The enemy's interpolators beyond the float one: a pair (orbit radius and radius speed, base
// angle and ellipse ratio) and a point (positions), stepped by the rules of InterpInf. The
// point form can instead hold one easing mode per axis.
#pragma once

#include <cstdint>

#include "core/maths/timer.h"
#include "core/maths/vec.h"

// A pair rides on the vector form with z unused.
struct EnemyInterp2Inf {
    Interp3Inf ip;
};

struct EnemyInterp3Inf {
    Interp3Inf ip;
    // Used instead of ip.mode while perAxis is set.
    int32_t axisModes[3] = {};
    bool perAxis = false;
};

[[nodiscard]] inline bool isInterpActive(const Interp3Inf& ip) {
    return ip.endTime != 0;
}

void stopEnemyInterp(EnemyInterp2Inf* ip);
void stopEnemyInterp(EnemyInterp3Inf* ip);
// Restarts the clock (the next step is the first frame).
void resetEnemyInterpTimer(EnemyInterp2Inf* ip);
void resetEnemyInterpTimer(EnemyInterp3Inf* ip);
void setEnemyInterpAxisModes(EnemyInterp3Inf* ip, int32_t x, int32_t y, int32_t z);

// One frame: the current value; at the end time the goal (the running value in the velocity
// modes), and the interpolator stops.
[[nodiscard]] Vec2 stepEnemyInterp2(EnemyInterp2Inf* ip);
[[nodiscard]] Vec3 stepEnemyInterp3(EnemyInterp3Inf* ip);
