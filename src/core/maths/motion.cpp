/*
 * Moves a MotionInf in two separate steps: advanceMotion works the game speed into angle, radius,
 * phase and velocity, and updateMotion turns the result into a position. Neither calls the other,
 * so a moving object needs both. m_velocity is shared: a per-frame displacement in the velocity
 * and sway modes, the centre in the orbit and ellipse modes, so a change of mode changes what its
 * old contents mean.
 */
#include "core/maths/motion.h"

#include "core/maths/maths.h"
#include "core/maths/timer.h"

namespace {

uint32_t modeOf(const MotionInf* m) {
    return m->m_mode & MOTION_MODE_MASK;
}

void setMode(MotionInf* m, uint32_t mode) {
    // The mode is ORed in unmasked, so it must fit the low 4 bits or it would spill into the
    // owner's.
    m->m_mode = (m->m_mode & ~MOTION_MODE_MASK) | mode;
}

float floorToHundredths(float v) {
    return floatFloor(v * 100.0f) / 100.0f;
}

} // namespace

void setMotionPos(MotionInf* m, Vec3 pos) {
    m->m_pos = pos;
}
void setMotionSpeed(MotionInf* m, float speed) {
    m->m_speed = speed;
}
float getMotionSpeed(const MotionInf* m) {
    return m->m_speed;
}
void setMotionAngle(MotionInf* m, float angle) {
    m->m_angle = wrapAngleValue(angle);
}
void addMotionAngle(MotionInf* m, float delta) {
    addWrapAngle(&m->m_angle, delta);
}
// Writes through this pointer skip the wrapping that setMotionAngle applies.
float* motionAnglePtr(MotionInf* m) {
    return &m->m_angle;
}
void setMotionRadius(MotionInf* m, float radius) {
    m->m_radius = radius;
}
void setMotionRadiusSpeed(MotionInf* m, float radiusSpeed) {
    m->m_radiusSpeed = radiusSpeed;
}
void setMotionCentre(MotionInf* m, Vec3 centre) {
    m->m_velocity = centre;
}
void setMotionBaseAngle(MotionInf* m, float angle) {
    m->m_baseAngle = wrapAngleValue(angle);
}
void setMotionEllipseRatio(MotionInf* m, float ratio) {
    m->m_ellipseRatio = ratio;
}
void setMotionVelocityMode(MotionInf* m) {
    setMode(m, MOTION_VELOCITY);
}
void setMotionOrbitMode(MotionInf* m) {
    setMode(m, MOTION_ORBIT);
}
void setMotionEllipseMode(MotionInf* m) {
    setMode(m, MOTION_ELLIPSE);
}
void copyMotionState(MotionInf* to, const MotionInf* from) {
    *to = *from;
}

void advanceMotion(MotionInf* m) {
    const float g = globalGameSpeed();
    switch (modeOf(m)) {
    case MOTION_VELOCITY: {
        const float step = m->m_speed * g;
        // The game speed is already in these components, so updateMotion adds them unscaled; z
        // keeps what it held.
        m->m_velocity.x = floatCos(m->m_angle) * step;
        m->m_velocity.y = floatSin(m->m_angle) * step;
        break;
    }
    case MOTION_ORBIT:
    case MOTION_ELLIPSE:
        m->m_radius += m->m_radiusSpeed * g;
        m->m_angle = wrapAngleValue(m->m_angle + m->m_speed * g);
        break;
    case MOTION_SWAY: {
        m->m_phase = wrapAngleValue(m->m_phase + m->m_radiusSpeed * g);
        const float step = m->m_speed * g;
        m->m_velocity.x = floatCos(m->m_baseAngle) * step;
        m->m_velocity.y = floatSin(m->m_baseAngle) * step;
        m->m_velocity.z = 0.0f;
        break;
    }
    default:
        break;
    }
}

void updateMotion(MotionInf* m) {
    const Vec3& centre = m->m_velocity;
    switch (modeOf(m)) {
    case MOTION_VELOCITY:
        m->m_pos += m->m_velocity;
        break;
    case MOTION_ORBIT: {
        Vec3 offset;
        polarToXy(&offset, m->m_angle, m->m_radius);
        m->m_pos.x = centre.x + offset.x;
        m->m_pos.y = centre.y + offset.y;
        m->m_pos.z = centre.z;
        break;
    }
    case MOTION_ELLIPSE: {
        float local;
        angleDiff(m->m_angle, m->m_baseAngle, &local);
        local = wrapAngleValue(local);
        Vec3 uv;
        polarToXy(&uv, local, m->m_radius);
        // Stretching comes before the rotation by m_baseAngle, so ratio 2 and radius 10 give
        // half-axes of 20 along that angle and 10 across it.
        const float u = uv.x * m->m_ellipseRatio;
        const float v = uv.y;
        const float c = floatCos(m->m_baseAngle);
        const float s = floatSin(m->m_baseAngle);
        m->m_pos.x = u * c - v * s + centre.x;
        m->m_pos.y = v * c + u * s + centre.y;
        m->m_pos.z = centre.z;
        break;
    }
    case MOTION_SWAY: {
        // Kept from before the move, because m_angle is an output here: the direction actually
        // travelled, or 0 when nothing moved.
        const float oldX = m->m_pos.x;
        const float oldY = m->m_pos.y;
        m->m_basePos += m->m_velocity;
        const float side = wrapAngleValue(m->m_baseAngle + kPi / 2.0f);
        // The sway is scaled by the game speed too, so slow motion narrows it.
        Vec3 offset;
        polarToXy(&offset, side, floatSin(m->m_phase) * m->m_radius * globalGameSpeed());
        m->m_pos.x = m->m_basePos.x + offset.x;
        m->m_pos.y = m->m_basePos.y + offset.y;
        m->m_pos.z = m->m_basePos.z;
        m->m_angle = wrapAngleValue(floatAtan2(m->m_pos.y - oldY, m->m_pos.x - oldX));
        break;
    }
    default:
        break;
    }
    // Runs in every mode, and velocity mode continues from the floored value: from 0, a step of
    // 0.004 stays at 0 while -0.004 gives -0.01.
    m->m_pos.x = floorToHundredths(m->m_pos.x);
    m->m_pos.y = floorToHundredths(m->m_pos.y);
}

void updateMotionRebased(MotionInf* m) {
    if (modeOf(m) == MOTION_SWAY) {
        // setMotionPos leaves m_basePos alone, so without this the sway would jump back to its old
        // centre line.
        m->m_basePos = m->m_pos;
    }
    updateMotion(m);
}
