// The enemy instructions that turn an emitter's contents into a laser's creation block, and
// those that change lasers by id.
#include <algorithm>

#include "core/maths/maths.h"
#include "game/enemy/enemy.h"
#include "game/laser/laser.h"

namespace {

bool validShooter(int32_t e) {
    return e >= 0 && e < kEnemyShooterCount;
}

// What the line, infinite and curve lasers take alike from the emitter: transforms, position,
// angle, type, colour, distance, sounds and width.
template <typename Block>
void fillCommon(Block* b, const BulletShooterInf& s, Vec3 pos) {
    // The copy is bounded by the emitter's array alone, so each block type used with this template
    // needs at least as many slots.
    std::copy(std::begin(s.m_ex), std::end(s.m_ex), std::begin(b->m_ex));
    b->m_pos = pos;
    // The emitter keeps the angle just as the script gave it, so it is wrapped only here, on its
    // way into the block.
    b->m_angle = wrapAngleValue(s.m_angle1);
    b->m_type = s.m_type;
    b->m_colour = s.m_colour;
    b->m_distance = s.m_distance;
    b->m_shootSound = s.m_shootSound;
    b->m_exSound = s.m_exSound;
    b->m_width = s.m_laserWidth;
}

// The block's initialiser runs first so that it cannot undo the values filled in after it. The
// place comes in as a separate argument because s.m_pos holds lengths, not a position, when a
// laser is made.
int32_t spawnLine(const BulletShooterInf& s, Vec3 pos) {
    LaserLineParamInf b;
    initLaserLineParams(&b);
    fillCommon(&b, s, pos);
    b.m_speed = s.m_speed1;
    // The three numbers stored by LaserLengths: x is the length, y the maximum length and z the
    // range.
    b.m_length = s.m_pos.x;
    b.m_maxLength = s.m_pos.y;
    b.m_range = s.m_pos.z;
    b.m_flags = s.m_laserFlags | 0x1;
    return g_laserManager->spawnLaser(LASER_LINE, &b);
}

// The id is picked by the script, which uses it later to reach the laser through opLaserById. It
// is returned as given, whatever spawnLaser answers.
int32_t spawnInfinite(const BulletShooterInf& s, Vec3 pos, int32_t id) {
    LaserInfiniteParamInf b;
    initLaserInfiniteParams(&b);
    fillCommon(&b, s, pos);
    b.m_growSpeed = s.m_speed1;
    b.m_length = s.m_pos.x;
    b.m_maxLength = s.m_pos.y;
    // Words 1 to 4 of LaserWords, in that order: warning, expanding, active and shrinking.
    b.m_warnTime = s.m_laserTimes[0];
    b.m_expandTime = s.m_laserTimes[1];
    b.m_activeTime = s.m_laserTimes[2];
    b.m_shrinkTime = s.m_laserTimes[3];
    b.m_flags = s.m_laserFlags | 0x2;
    b.m_id = id;
    (void)g_laserManager->spawnLaser(LASER_INFINITE, &b);
    return id;
}

int32_t spawnCurve(const BulletShooterInf& s, Vec3 pos) {
    LaserCurveParamInf b;
    initLaserCurveParams(&b);
    fillCommon(&b, s, pos);
    b.m_speed = s.m_speed1;
    // A curve has no use for the four times, so the first one carries its node count. The script's
    // laser flags are not passed on.
    b.m_nodeCount = s.m_laserTimes[0];
    b.m_flags = 0x1;
    return g_laserManager->spawnLaser(LASER_CURVE, &b);
}

// fillCommon is not used here: a beam takes no transforms, type or sounds from the emitter, and
// its length is the third of the stored lengths rather than the first.
int32_t spawnBeam(const BulletShooterInf& s, Vec3 pos, int32_t id) {
    LaserBeamParamInf b;
    initLaserBeamParams(&b);
    b.m_pos = pos;
    b.m_angle = wrapAngleValue(s.m_angle1);
    b.m_colour = s.m_colour;
    b.m_length = s.m_pos.z;
    b.m_width = s.m_laserWidth;
    b.m_distance = s.m_distance;
    b.m_word = s.m_laserTimes[0];
    b.m_id = id;
    (void)g_laserManager->spawnLaser(LASER_BEAM, &b);
    return id;
}

} // namespace

// The two instructions that store laser settings return from the first switch. The spawning ones
// go on to the second, so lengths and words must be set before the laser is made.
SptInstrResult EnemyInf::opLaser(SptInstrInf, EnemyOp op) {
    const int32_t e = getIntParam(0);
    if (!validShooter(e)) {
        return SptInstrResult::Advance;
    }
    BulletShooterInf& s = m_data.m_shooters[e];
    switch (op) {
    case EnemyOp::LaserLengths:
        // This reuses the field in which opFire stores the shot's position, so it has to come
        // after any shot from the same emitter. shooterPosition does not read it, so the laser's
        // origin is unaffected.
        s.m_pos = {getFloatParam(1), getFloatParam(2), getFloatParam(3)};
        s.m_laserWidth = getFloatParam(4);
        return SptInstrResult::Advance;
    case EnemyOp::LaserWords:
        // Word 1 is the first of the times, word 5 the flags.
        for (int32_t i = 0; i < 4; ++i) {
            s.m_laserTimes[i] = getIntParam(1 + i);
        }
        s.m_laserFlags = static_cast<uint32_t>(getIntParam(5));
        return SptInstrResult::Advance;
    default:
        break;
    }
    const Vec3 pos = shooterPosition(e);
    switch (op) {
    case EnemyOp::LaserLine:
        (void)spawnLine(s, pos);
        break;
    case EnemyOp::LaserInfinite:
        (void)spawnInfinite(s, pos, getIntParam(1));
        break;
    case EnemyOp::LaserCurve:
        (void)spawnCurve(s, pos);
        break;
    case EnemyOp::LaserBeam:
        (void)spawnBeam(s, pos, getIntParam(1));
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

// LaserCancel acts on all live lasers with the id; the other instructions change just the one that
// findById returns, and do nothing if there is none.
SptInstrResult EnemyInf::opLaserById(SptInstrInf, EnemyOp op) {
    const int32_t id = getIntParam(0);
    if (op == EnemyOp::LaserCancel) {
        // One walk: a cancelled laser's id becomes 0, so searching again for id 0 would find
        // the same lasers for ever. Lasers already cancelled are not cancelled twice.
        for (LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->next()) {
            // The loop reads next() after the cancel, so cancelling must leave the laser in the
            // list until the walk has moved past it.
            if (l->m_id == id && l->m_state != LASER_REMOVED && l->deferredDeletion() == 0) {
                (void)l->cancel(0, 0);
                // Once the id is cleared, later instructions naming it no longer reach this laser,
                // even while it is still in the list.
                l->m_id = 0;
            }
        }
        return SptInstrResult::Advance;
    }
    LaserDataInf* l = g_laserManager->findById(id);
    if (l == nullptr) {
        return SptInstrResult::Advance;
    }
    const bool infinite = l->m_kind == LASER_INFINITE;
    switch (op) {
    case EnemyOp::LaserPos:
        l->m_pos = {getFloatParam(1), getFloatParam(2), 0.0f};
        break;
    case EnemyOp::LaserOriginVel:
        // Only an infinite laser has an origin velocity.
        if (infinite) {
            setLaserOriginVel(l, {getFloatParam(1), getFloatParam(2), 0.0f});
        }
        break;
    case EnemyOp::LaserSpeed:
        l->m_speed = getFloatParam(1);
        break;
    case EnemyOp::LaserWidth:
        l->m_width = getFloatParam(1);
        break;
    case EnemyOp::LaserAngle:
        l->m_angle = getFloatParam(1);
        break;
    case EnemyOp::LaserTurn:
        // Like the origin velocity, turning is kept to infinite lasers, since the helper is called
        // for no other kind.
        if (infinite) {
            setLaserAngularSpeed(l, getFloatParam(1));
        }
        break;
    case EnemyOp::LaserFlag:
        // The opposite test: infinite lasers ignore this instruction and the other kinds take the
        // flag.
        if (!infinite) {
            l->setFlag(getIntParam(1));
        }
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}
