#include "game/enemy/enemy_interp.h"

void stopEnemyInterp(EnemyInterp2Inf* ip) {
    ip->ip.endTime = 0;
}
void stopEnemyInterp(EnemyInterp3Inf* ip) {
    ip->ip.endTime = 0;
}

void resetEnemyInterpTimer(EnemyInterp2Inf* ip) {
    resetInterpTimer(&ip->ip);
}
void resetEnemyInterpTimer(EnemyInterp3Inf* ip) {
    resetInterpTimer(&ip->ip);
}

void setEnemyInterpAxisModes(EnemyInterp3Inf* ip, int32_t x, int32_t y, int32_t z) {
    ip->axisModes[0] = x;
    ip->axisModes[1] = y;
    ip->axisModes[2] = z;
    ip->perAxis = true;
}

Vec2 stepEnemyInterp2(EnemyInterp2Inf* ip) {
    Vec3 v;
    stepInterp3(&ip->ip, &v);
    return {v.x, v.y};
}

namespace {

float& axis(Vec3& v, int k) {
    return k == 0 ? v.x : (k == 1 ? v.y : v.z);
}

} // namespace

Vec3 stepEnemyInterp3(EnemyInterp3Inf* ip) {
    if (!ip->perAxis) {
        Vec3 v;
        stepInterp3(&ip->ip, &v);
        return v;
    }
    // Each axis steps as a float interpolator of its own mode on a copy of the shared clock;
    // every copy ticks the same way, so the last one's clock is the shared clock's next state.
    Interp3Inf& all = ip->ip;
    Interp1Inf one;
    Vec3 out;
    for (int k = 0; k < 3; ++k) {
        one.start = axis(all.start, k);
        one.goal = axis(all.goal, k);
        one.handle1 = axis(all.handle1, k);
        one.handle2 = axis(all.handle2, k);
        one.current = axis(all.current, k);
        one.timer = all.timer;
        one.endTime = all.endTime;
        one.mode = ip->axisModes[k];
        axis(out, k) = stepInterp1(&one);
        axis(all.start, k) = one.start;
        axis(all.handle2, k) = one.handle2;
        axis(all.current, k) = one.current;
    }
    all.timer = one.timer;
    all.endTime = one.endTime;
    return out;
}
