// The enemy instructions of motion: positions, moves over time, angle and speed, turns, orbits
// and ellipses, and the random wander. Each comes in a pair: the absolute motion, then the
// relative one.
#include <algorithm>
#include <cmath>

#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "game/enemy/enemy.h"
#include "game/enemy/enemy_instr.h"
#include "game/enemy/enemy_manager.h"
#include "game/player/player.h"

namespace {

// One of the two motions that add up to the position (absolute and relative), with its
// interpolators.
struct MotionTrack {
    // All the pointers lead into one EnemyDataInf and own nothing, so writing through them changes
    // the enemy at once. A track must not outlive that data.
    MotionInf* m;
    EnemyInterp3Inf* pos;
    Interp1Inf* angle;
    Interp1Inf* speed;
    EnemyInterp2Inf* orbit;
    EnemyInterp2Inf* ellipse;
};

// An instruction missing from this list counts as absolute. A new relative instruction has to be
// added here, or it would drive the wrong motion.
bool isRelative(EnemyOp op) {
    switch (op) {
    case EnemyOp::RelPos:
    case EnemyOp::RelPosToBoss:
    case EnemyOp::RelPosShift:
    case EnemyOp::RelPosToEnemy:
    case EnemyOp::RelMoveTo:
    case EnemyOp::RelMoveToAxes:
    case EnemyOp::RelMoveBy:
    case EnemyOp::RelMoveByAxes:
    case EnemyOp::RelMoveHermite:
    case EnemyOp::RelAngleSpeed:
    case EnemyOp::RelAngleSpeedUnmirrored:
    case EnemyOp::RelAngle:
    case EnemyOp::RelSpeed:
    case EnemyOp::RelAngleSpeedTime:
    case EnemyOp::RelAngleSpeedTimeUnmirrored:
    case EnemyOp::RelTurn:
    case EnemyOp::RelSpeedTime:
    case EnemyOp::RelOrbit:
    case EnemyOp::RelOrbitTime:
    case EnemyOp::RelOrbitCentre:
    case EnemyOp::RelEllipse:
    case EnemyOp::RelEllipseTime:
    case EnemyOp::RelWander:
        return true;
    default:
        return false;
    }
}

// Lets one handler body serve both instructions of a pair. The entries must stay in the order of
// the struct's fields: the orbit and ellipse interpolators have the same type, so swapping them
// would still compile.
MotionTrack trackOf(EnemyDataInf& d, EnemyOp op) {
    if (isRelative(op)) {
        return {&d.m_relMotion,      &d.m_relPosInterp,   &d.m_relAngleInterp,
                &d.m_relSpeedInterp, &d.m_relOrbitInterp, &d.m_relEllipseInterp};
    }
    return {&d.m_absMotion,      &d.m_absPosInterp,   &d.m_absAngleInterp,
            &d.m_absSpeedInterp, &d.m_absOrbitInterp, &d.m_absEllipseInterp};
}

uint32_t modeOf(const MotionInf* m) {
    return m->m_mode & MOTION_MODE_MASK;
}

// The angle a mirror-aware instruction uses; a kept angle stays as it is.
float facing(const EnemyDataInf& d, float a, float current) {
    // Tested before mirroring, because mirroring the special "keep" value would turn it into an
    // ordinary angle.
    if (isKept(a)) {
        return current;
    }
    return d.has(ENEMY_MIRRORED) ? mirrorAngle(a) : a;
}

// The interpolator is cleared first, so anything extra, such as Hermite handles, has to be set
// after this call. modeY is looked at only with perAxis, and z then follows the mode of x.
void startMove(EnemyInterp3Inf* ip, int32_t t, int32_t modeX, int32_t modeY, bool perAxis,
               Vec3 from, Vec3 to) {
    *ip = EnemyInterp3Inf{};
    ip->ip.start = from;
    ip->ip.goal = to;
    ip->ip.endTime = t;
    ip->ip.mode = modeX;
    if (perAxis) {
        setEnemyInterpAxisModes(ip, modeX, modeY, modeX);
    }
    resetEnemyInterpTimer(ip);
}

// Carries two unrelated numbers through a vector interpolator as x and y, with z held at 0: radius
// with radius speed, or base angle with ellipse ratio.
void startPair(EnemyInterp2Inf* ip, int32_t t, int32_t mode, Vec2 from, Vec2 to) {
    *ip = EnemyInterp2Inf{};
    ip->ip.start = {from.x, from.y, 0.0f};
    ip->ip.goal = {to.x, to.y, 0.0f};
    ip->ip.endTime = t;
    ip->ip.mode = mode;
    resetEnemyInterpTimer(ip);
}

// The motion is brought up to date before the enemy's position is put together from it; in the
// other order the position would still show the old settings.
void rebase(EnemyDataInf& d, MotionInf* m) {
    updateMotionRebased(m);
    composePosition(&d);
}

// The wander angle from the move-limit rectangle, the enemy's position and the player's side.
float wanderAngle(const EnemyDataInf& d) {
    // The limit is stored as a centre and full sizes, so the tests below split it at a quarter of
    // the size on each side. With centre 0 and width 192 the middle band runs from -48 to 48.
    const float cx = d.m_moveLimit[0];
    const float cy = d.m_moveLimit[1];
    const float w = d.m_moveLimit[2];
    const float h = d.m_moveLimit[3];
    const Vec3 p = d.position();
    float angle;
    // One number is always drawn here and a second only in the middle band. The generator is
    // shared by the game, so changing the draws shifts the random numbers that follow.
    const float r = randAngle(&g_gameRng);
    // Too far to the left: a third of the random angle stays close to 0, which leads back to the
    // right. The mirror case below adds half a turn to go left.
    if (p.x < cx - w / 4.0f) {
        angle = r / 3.0f;
    } else if (p.x > cx + w / 4.0f) {
        angle = wrapAngleValue(r / 3.0f + kPi);
    } else {
        const float t = r * 0.25f;
        // k is 0, 1 or 2. With the player to the right, 1 and 2 lead right; otherwise only 0 does.
        // An equal x counts as the player being on the left.
        const int32_t k = rngNext16(&g_gameRng) % 3;
        // Two chances in three to go towards the player's side.
        const bool rightward = playerPosition().x > p.x ? k != 0 : k == 0;
        angle = rightward ? t : t + kPi;
    }
    // Near the low-y edge the angle is made positive, which for angles within half a turn means
    // towards larger y; near the other edge it is made negative.
    if (p.y < cy - h / 4.0f) {
        angle = std::fabs(angle);
    } else if (p.y > cy + h / 4.0f) {
        angle = -std::fabs(angle);
    }
    // Never straight up or down.
    if (std::fabs(angle + kPi / 2.0f) < 0.05f) {
        // Pushes the angle to the side it already leans to, 0.05 away from the vertical: -1.56
        // becomes about -1.521, and in the branch below 1.60 becomes about 1.621.
        angle = angle < -kPi / 2.0f ? -kPi / 2.0f - 0.05f : -kPi / 2.0f + 0.05f;
    } else if (std::fabs(angle - kPi / 2.0f) < 0.05f) {
        angle = angle < kPi / 2.0f ? kPi / 2.0f - 0.05f : kPi / 2.0f + 0.05f;
    }
    return angle;
}

} // namespace

// Cases that break out of the switch end in velocity mode with the enemy's position rebuilt. Those
// that return early, a missing target or SetMirrored, leave the motion as it was.
SptInstrResult EnemyInf::opPosition(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    const MotionTrack track = trackOf(d, op);
    MotionInf* m = track.m;
    switch (op) {
    case EnemyOp::Pos:
    case EnemyOp::RelPos:
        // A script can set one coordinate and keep the other by passing the "keep" value; z is not
        // touched.
        m->m_pos.x = keepOr(getFloatParam(0), m->m_pos.x);
        m->m_pos.y = keepOr(getFloatParam(1), m->m_pos.y);
        break;
    case EnemyOp::PosToBoss:
    case EnemyOp::RelPosToBoss:
    case EnemyOp::PosToEnemy:
    case EnemyOp::RelPosToEnemy: {
        const bool boss = op == EnemyOp::PosToBoss || op == EnemyOp::RelPosToBoss;
        const EnemyInf* e = boss ? getBossBySlot(0) : getEnemyById(getIntParam(0));
        if (e == nullptr) {
            return SptInstrResult::Advance;
        }
        // The target's place goes into this one motion only, and the other still adds to it. With
        // a relative motion at (10, 0), PosToBoss on a boss at (100, 50) puts the enemy at (110,
        // 50).
        m->m_pos = getEnemyPos(e);
        break;
    }
    case EnemyOp::PosShift:
    case EnemyOp::RelPosShift:
        // The shift is taken as given: neither mirroring nor the "keep" value applies to it.
        m->m_pos += Vec3{getFloatParam(0), getFloatParam(1), getFloatParam(2)};
        break;
    case EnemyOp::SetMirrored:
        // Changes only how later mirror-aware instructions read their parameters. Angles and moves
        // already under way are not turned round.
        d.m_flags =
            (getIntParam(0) & 1) != 0 ? d.m_flags | ENEMY_MIRRORED : d.m_flags & ~ENEMY_MIRRORED;
        return SptInstrResult::Advance;
    case EnemyOp::Flatten:
        // Folds the relative motion into the absolute one before the loop zeroes it, so the enemy
        // stays where it is: (100, 50) plus (10, -5) becomes (110, 45) plus nothing.
        d.m_absMotion.m_pos += d.m_relMotion.m_pos;
        for (MotionInf* each : {&d.m_absMotion, &d.m_relMotion}) {
            if (each == &d.m_relMotion) {
                each->m_pos = {};
            }
            setMotionSpeed(each, 0.0f);
            setMotionVelocityMode(each);
            // The orbit centres.
            each->m_velocity = {};
        }
        for (EnemyInterp3Inf* ip : {&d.m_absPosInterp, &d.m_relPosInterp}) {
            stopEnemyInterp(ip);
        }
        // The single-value interpolators have no stop function in use here; an end time of 0 is
        // what switches them off, as in opAngleSpeedTime.
        for (Interp1Inf* ip :
             {&d.m_absAngleInterp, &d.m_absSpeedInterp, &d.m_relAngleInterp, &d.m_relSpeedInterp}) {
            ip->endTime = 0;
        }
        for (EnemyInterp2Inf* ip : {&d.m_absOrbitInterp, &d.m_relOrbitInterp, &d.m_absEllipseInterp,
                                    &d.m_relEllipseInterp}) {
            stopEnemyInterp(ip);
        }
        break;
    default:
        break;
    }
    // A newly set position ends an orbit or ellipse, which would otherwise go on placing this
    // motion around its old centre.
    setMotionVelocityMode(m);
    composePosition(&d);
    return SptInstrResult::Advance;
}

// The goal is fixed when the instruction runs, and the interpolator carries the motion there
// later. A time of 0 or less does not jump to the goal: it stops the move in progress and leaves
// the position alone.
SptInstrResult EnemyInf::opMoveTo(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    const MotionTrack track = trackOf(d, op);
    MotionInf* m = track.m;
    // Done before the time is tested, so even an instruction that only stops a move takes the
    // motion out of its orbit.
    setMotionVelocityMode(m);
    const int32_t t = getIntParam(0);
    if (t <= 0) {
        stopEnemyInterp(track.pos);
        return SptInstrResult::Advance;
    }
    // This is the motion's own position, not the enemy's, so a relative move starts and ends in
    // the offset that is added to the absolute motion.
    const Vec3 from = m->m_pos;
    // Mirroring turns only the x of a move by a distance: from x = 100, a dx of 30 leads to 70.
    // Moves to a given point ignore it.
    const float side = d.has(ENEMY_MIRRORED) ? -1.0f : 1.0f;
    // A kept distance counts as 0, because here the "keep" value has to mean no movement on that
    // axis.
    const auto by = [&](int32_t i) -> Vec3 {
        const float dx = getFloatParam(i);
        const float dy = getFloatParam(i + 1);
        return {from.x + (isKept(dx) ? 0.0f : dx * side), from.y + (isKept(dy) ? 0.0f : dy),
                from.z};
    };
    const auto to = [&](int32_t i) -> Vec3 {
        return {keepOr(getFloatParam(i), from.x), keepOr(getFloatParam(i + 1), from.y), from.z};
    };
    switch (op) {
    case EnemyOp::MoveTo:
    case EnemyOp::RelMoveTo:
        startMove(track.pos, t, getIntParam(1), 0, false, from, to(2));
        break;
    case EnemyOp::MoveToAxes:
    case EnemyOp::RelMoveToAxes:
        // The second ease mode takes parameter 2, so the goal starts at 3 here and at 2 in the
        // form with a single mode.
        startMove(track.pos, t, getIntParam(1), getIntParam(2), true, from, to(3));
        break;
    case EnemyOp::MoveBy:
    case EnemyOp::RelMoveBy:
        startMove(track.pos, t, getIntParam(1), 0, false, from, by(2));
        break;
    case EnemyOp::MoveByAxes:
    case EnemyOp::RelMoveByAxes:
        startMove(track.pos, t, getIntParam(1), getIntParam(2), true, from, by(3));
        break;
    case EnemyOp::MoveHermite:
    case EnemyOp::RelMoveHermite:
        startMove(track.pos, t, EASE_HERMITE, 0, false, from, to(3));
        // The handles go in after startMove, which clears them. The goal sits between them in the
        // parameters: 1 and 2, then 3 and 4 for the goal, then 5 and 6.
        track.pos->ip.handle1 = {getFloatParam(1), getFloatParam(2), 0.0f};
        track.pos->ip.handle2 = {getFloatParam(5), getFloatParam(6), 0.0f};
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

// Takes effect at once. The last step puts the motion in velocity mode, so that the angle and
// speed drive it rather than an orbit.
SptInstrResult EnemyInf::opAngleSpeed(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    MotionInf* m = trackOf(d, op).m;
    switch (op) {
    case EnemyOp::AngleSpeed:
    case EnemyOp::RelAngleSpeed:
        setMotionAngle(m, facing(d, getFloatParam(0), m->m_angle));
        setMotionSpeed(m, keepOr(getFloatParam(1), m->m_speed));
        break;
    case EnemyOp::AngleSpeedUnmirrored:
    case EnemyOp::RelAngleSpeedUnmirrored:
        setMotionAngle(m, keepOr(getFloatParam(0), m->m_angle));
        setMotionSpeed(m, keepOr(getFloatParam(1), m->m_speed));
        break;
    case EnemyOp::Angle:
    case EnemyOp::RelAngle:
        setMotionAngle(m, facing(d, getFloatParam(0), m->m_angle));
        break;
    // Speed and RelSpeed end up here, and their speed is parameter 0, not 1 as in the combined
    // forms.
    default:
        setMotionSpeed(m, keepOr(getFloatParam(0), m->m_speed));
        break;
    }
    setMotionVelocityMode(m);
    return SptInstrResult::Advance;
}

SptInstrResult EnemyInf::opAngleSpeedTime(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    const MotionTrack track = trackOf(d, op);
    MotionInf* m = track.m;
    setMotionVelocityMode(m);
    const int32_t t = getIntParam(0);
    const int32_t mode = getIntParam(1);
    // In this mode a goal is the change for each frame, not the value to end at. A kept parameter
    // therefore means 0 in this mode, but the current value in the others.
    const bool perFrame = mode == EASE_VELOCITY;
    const bool mirrored = d.has(ENEMY_MIRRORED);
    const bool turns = op == EnemyOp::Turn || op == EnemyOp::RelTurn;
    const bool speedOnly = op == EnemyOp::SpeedTime || op == EnemyOp::RelSpeedTime;
    // A time of 0 or less stops only what the instruction governs: the angle for a turn, the speed
    // for a speed change, both otherwise. The values reached so far stay.
    if (t <= 0) {
        if (!speedOnly) {
            track.angle->endTime = 0;
        }
        if (!turns) {
            track.speed->endTime = 0;
        }
        return SptInstrResult::Advance;
    }
    if (speedOnly) {
        // The speed-only form has no angle parameter, so its speed is parameter 2, where the
        // combined forms have theirs at 3.
        const float s = getFloatParam(2);
        const float goal = perFrame ? (isKept(s) ? 0.0f : s) : keepOr(s, m->m_speed);
        startInterp1(track.speed, t, mode, m->m_speed, goal);
        return SptInstrResult::Advance;
    }
    const bool mirrorAware =
        op != EnemyOp::AngleSpeedTimeUnmirrored && op != EnemyOp::RelAngleSpeedTimeUnmirrored;
    const float a = getFloatParam(2);
    float start = m->m_angle;
    float goal;
    if (perFrame) {
        // A change per frame, turned the other way by a mirror.
        goal = isKept(a) ? 0.0f : (mirrorAware && mirrored ? -a : a);
    } else if (turns) {
        // Brings the difference within half a turn and leaves the start alone. From 3.0 to -3.0
        // the difference of -6.0 becomes about 0.283, so the goal is 3.283 and the turn crosses pi
        // instead of going back through 0.
        const float g = facing(d, a, start);
        float diff = g - start;
        if (diff > kPi) {
            diff = g - (start + kTwoPi);
        } else if (start - g > kPi) {
            diff = g - (start - kTwoPi);
        }
        goal = start + diff;
    } else {
        // The smaller of the two angles is then raised by a full turn if they lie half a turn or
        // more apart. From 3.0 to -3.0 the goal becomes about 3.283; from -3.0 to 3.0 it is the
        // start that does.
        goal = mirrorAware ? facing(d, a, start) : keepOr(a, start);
        // The short way round.
        if (std::fabs(start - goal) >= kPi) {
            (goal > start ? start : goal) += kTwoPi;
        }
    }
    startInterp1(track.angle, t, mode, start, goal);
    // A turn leaves the speed and any speed change in progress as they are.
    if (!turns) {
        const float s = getFloatParam(3);
        const float speedGoal = perFrame ? (isKept(s) ? 0.0f : s) : keepOr(s, m->m_speed);
        startInterp1(track.speed, t, mode, m->m_speed, speedGoal);
    }
    return SptInstrResult::Advance;
}

// While a motion orbits, m_velocity holds the centre of the orbit, which is why the centre is read
// from that field in the default case.
SptInstrResult EnemyInf::opOrbit(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    const MotionTrack track = trackOf(d, op);
    MotionInf* m = track.m;
    const uint32_t mode = modeOf(m);
    switch (op) {
    case EnemyOp::Orbit:
    case EnemyOp::RelOrbit:
    case EnemyOp::Ellipse:
    case EnemyOp::RelEllipse: {
        const bool ellipse = op == EnemyOp::Ellipse || op == EnemyOp::RelEllipse;
        // A motion already circling keeps its centre, since its position by then lies on the
        // circle; taking it again would move the centre at each repeat.
        if (mode != MOTION_ORBIT) {
            setMotionCentre(m, m->m_pos);
        }
        setMotionAngle(m, keepOr(getFloatParam(0), m->m_angle));
        setMotionSpeed(m, keepOr(getFloatParam(1), m->m_speed));
        // The radius and its speed are taken as given, with no "keep" value, unlike the angle and
        // speed before them.
        setMotionRadius(m, getFloatParam(2));
        setMotionRadiusSpeed(m, getFloatParam(3));
        if (ellipse) {
            setMotionBaseAngle(m, getFloatParam(4));
            setMotionEllipseRatio(m, getFloatParam(5));
            setMotionEllipseMode(m);
        } else {
            setMotionOrbitMode(m);
        }
        break;
    }
    // The plain orbit form does not set a centre, so one must already be stored by an earlier
    // Orbit or OrbitCentre.
    case EnemyOp::OrbitTime:
    case EnemyOp::RelOrbitTime:
    case EnemyOp::EllipseTime:
    case EnemyOp::RelEllipseTime: {
        const bool ellipse = op == EnemyOp::EllipseTime || op == EnemyOp::RelEllipseTime;
        const int32_t t = getIntParam(0);
        const int32_t ease = getIntParam(1);
        // An ellipse over time always circles where the enemy stands now.
        if (ellipse) {
            setMotionCentre(m, m->m_pos);
        }
        // Only the gradual changes stop here. The mode is still set below, so the enemy goes on
        // circling with the radius and speed it has reached.
        if (t <= 0) {
            track.speed->endTime = 0;
            stopEnemyInterp(track.orbit);
        } else {
            // All of these start from the present values, so the orbit changes without a jump;
            // parameters 2, 3 and 4 are the speed, radius and radius speed to end at.
            startInterp1(track.speed, t, ease, m->m_speed, keepOr(getFloatParam(2), m->m_speed));
            startPair(track.orbit, t, ease, {m->m_radius, m->m_radiusSpeed},
                      {keepOr(getFloatParam(3), m->m_radius),
                       keepOr(getFloatParam(4), m->m_radiusSpeed)});
            if (ellipse) {
                // Set for the record; the motion step never advances them.
                startPair(track.ellipse, t, ease, {m->m_baseAngle, m->m_ellipseRatio},
                          {keepOr(getFloatParam(5), m->m_baseAngle),
                           keepOr(getFloatParam(6), m->m_ellipseRatio)});
            }
        }
        if (ellipse) {
            setMotionEllipseMode(m);
        } else {
            setMotionOrbitMode(m);
        }
        break;
    }
    default: {
        const Vec3 c = m->m_velocity;
        // The centre can be moved along one axis alone, and the motion's mode is left as it is.
        setMotionCentre(m, {keepOr(getFloatParam(0), c.x), keepOr(getFloatParam(1), c.y), c.z});
        break;
    }
    }
    // Runs after the centre, radius and mode are all set, since it works from the finished
    // settings.
    rebase(d, m);
    return SptInstrResult::Advance;
}

// Picks one direction and sets off at the speed in parameter 2, which eases down to 0 over the
// given time, so the enemy drifts to a halt.
SptInstrResult EnemyInf::opWander(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    const MotionTrack track = trackOf(d, op);
    const int32_t t = std::max(getIntParam(0), 0);
    const int32_t mode = getIntParam(1);
    const float angle = wanderAngle(d);
    // Start and goal are equal, so the angle holds still for the whole move and replaces any turn
    // in progress.
    startInterp1(track.angle, t, mode, angle, angle);
    startInterp1(track.speed, t, mode, getFloatParam(2), 0.0f);
    setMotionVelocityMode(track.m);
    return SptInstrResult::Advance;
}
