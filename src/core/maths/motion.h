// Moving positions: straight velocity, orbit, ellipse and swaying path.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

enum MotionMode : uint32_t {
    MOTION_VELOCITY = 0,
    MOTION_NONE = 1,
    MOTION_ORBIT = 2,
    MOTION_ELLIPSE = 3,
    MOTION_SWAY = 4,
    MOTION_MODE_MASK = 0xf,
};

struct MotionInf {
    Vec3 m_pos;
    // The moving centre line of the swaying path.
    Vec3 m_basePos;
    // Per frame; an angular speed for the orbit and the ellipse.
    float m_speed = 0.0f;
    float m_angle = 0.0f;
    // Orbit radius, or the sway amplitude.
    float m_radius = 0.0f;
    // Radius change per frame, or the sway's phase speed.
    float m_radiusSpeed = 0.0f;
    // The ellipse's orientation, or the direction of the sway's centre line.
    float m_baseAngle = 0.0f;
    float m_ellipseRatio = 0.0f;
    float m_phase = 0.0f;
    // The velocity (straight and sway), or the orbit's centre.
    Vec3 m_velocity;
    // Low 4 bits: MotionMode; the owner keeps its own bits above.
    uint32_t m_mode = 0;
};

void setMotionPos(MotionInf* m, Vec3 pos);
void setMotionSpeed(MotionInf* m, float speed);
[[nodiscard]] float getMotionSpeed(const MotionInf* m);
void setMotionAngle(MotionInf* m, float angle);
void addMotionAngle(MotionInf* m, float delta);
[[nodiscard]] float* motionAnglePtr(MotionInf* m);
void setMotionRadius(MotionInf* m, float radius);
void setMotionRadiusSpeed(MotionInf* m, float radiusSpeed);
void setMotionCentre(MotionInf* m, Vec3 centre);
void setMotionBaseAngle(MotionInf* m, float angle);
void setMotionEllipseRatio(MotionInf* m, float ratio);
void setMotionVelocityMode(MotionInf* m);
void setMotionOrbitMode(MotionInf* m);
void setMotionEllipseMode(MotionInf* m);
void copyMotionState(MotionInf* to, const MotionInf* from);

// The per-frame parameter step.
void advanceMotion(MotionInf* m);
// The position step; x and y end floored to hundredths.
void updateMotion(MotionInf* m);
// In the swaying mode the path restarts from the current position first.
void updateMotionRebased(MotionInf* m);
