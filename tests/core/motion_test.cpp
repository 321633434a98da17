#include <gtest/gtest.h>

#include "core/maths/maths.h"
#include "core/maths/motion.h"
#include "core/maths/timer.h"

namespace {

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override { setGameSpeed(1.0f); }
    void TearDown() override { setGameSpeed(1.0f); }

    static void frames(MotionInf* m, int n) {
        for (int i = 0; i < n; ++i) {
            advanceMotion(m);
            updateMotion(m);
        }
    }
};

TEST_F(MotionTest, VelocityModeFollowsSpeedAngleAndGameSpeed) {
    struct Case {
        float gameSpeed;
        float angle;
        float x, y; // after three frames
    };
    const Case cases[] = {
        {1.0f, 0.0f, 6.0f, 0.0f},
        {0.5f, 0.0f, 3.0f, 0.0f},
        // cos and sin of the float pi are not exactly -1 and 0: the tiny negative y is
        // floored to -0.01 on every frame.
        {1.0f, kPi, -6.0f, -0.03f},
    };
    for (const auto& c : cases) {
        setGameSpeed(c.gameSpeed);
        MotionInf m;
        m.m_mode = 0x30; // the owner's bits above the mode are ignored
        setMotionSpeed(&m, 2.0f);
        setMotionAngle(&m, c.angle);
        frames(&m, 3);
        EXPECT_EQ(m.m_pos.x, c.x);
        EXPECT_EQ(m.m_pos.y, c.y);
    }
}

TEST_F(MotionTest, PositionsAreFlooredToHundredths) {
    struct Case {
        float in, out;
    };
    for (const Case c :
         {Case{1.005f, 1.0f}, Case{-1.005f, -1.01f}, Case{2.999f, 2.99f}, Case{0.25f, 0.25f}}) {
        MotionInf m;
        m.m_mode = MOTION_NONE;
        setMotionPos(&m, {c.in, c.in, 7.123f});
        frames(&m, 1);
        EXPECT_EQ(m.m_pos.x, c.out) << c.in;
        EXPECT_EQ(m.m_pos.y, c.out);
        EXPECT_EQ(m.m_pos.z, 7.123f); // z is left as it is
    }
}

TEST_F(MotionTest, OrbitComesBackAfterOneTurnAndEllipseOfRatioOneMatchesIt) {
    MotionInf orbit;
    setMotionOrbitMode(&orbit);
    setMotionCentre(&orbit, {10.0f, 20.0f, 3.0f});
    setMotionRadius(&orbit, 50.0f);
    setMotionSpeed(&orbit, kTwoPi / 8.0f);
    MotionInf ellipse = orbit;
    setMotionEllipseMode(&ellipse);
    setMotionEllipseRatio(&ellipse, 1.0f);

    updateMotion(&orbit);
    EXPECT_EQ(orbit.m_pos.x, 60.0f);
    EXPECT_EQ(orbit.m_pos.y, 20.0f);
    EXPECT_EQ(orbit.m_pos.z, 3.0f);
    for (int i = 0; i < 8; ++i) {
        frames(&orbit, 1);
        frames(&ellipse, 1);
        EXPECT_EQ(ellipse.m_pos.x, orbit.m_pos.x);
        EXPECT_EQ(ellipse.m_pos.y, orbit.m_pos.y);
    }
    EXPECT_NEAR(orbit.m_pos.x, 60.0f, 0.011f);
    EXPECT_NEAR(orbit.m_pos.y, 20.0f, 0.011f);

    MotionInf growing;
    setMotionOrbitMode(&growing);
    setMotionRadiusSpeed(&growing, 1.5f);
    frames(&growing, 2);
    EXPECT_EQ(growing.m_radius, 3.0f);
}

TEST_F(MotionTest, EllipseSquashesAlongItsTurnedAxis) {
    struct Case {
        float baseAngle, angle;
        float x, y;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 5.0f, 0.0f},
        {0.0f, kPi / 2.0f, 0.0f, 10.0f},
        {kPi / 2.0f, kPi / 2.0f, 0.0f, 5.0f}, // the long axis turned upright
        {kPi / 2.0f, 0.0f, 10.0f, 0.0f},
    };
    for (const auto& c : cases) {
        MotionInf m;
        setMotionEllipseMode(&m);
        setMotionRadius(&m, 10.0f);
        setMotionEllipseRatio(&m, 0.5f);
        setMotionBaseAngle(&m, c.baseAngle);
        setMotionAngle(&m, c.angle);
        updateMotion(&m);
        EXPECT_NEAR(m.m_pos.x, c.x, 0.011f) << c.baseAngle << " " << c.angle;
        EXPECT_NEAR(m.m_pos.y, c.y, 0.011f);
    }
}

TEST_F(MotionTest, SwayWithoutPhaseSpeedMovesStraightAndTheAngleFollows) {
    MotionInf m;
    m.m_mode = MOTION_SWAY;
    setMotionSpeed(&m, 2.0f);
    setMotionBaseAngle(&m, kPi / 2.0f);
    m.m_radius = 30.0f;
    frames(&m, 3);
    // The base point is not floored, so the flooring of a tiny negative x does not add up.
    EXPECT_EQ(m.m_pos.x, -0.01f);
    EXPECT_EQ(m.m_pos.y, 6.0f);
    // The angle is taken before flooring, from the floored old position: off by 0.01 / 2.
    EXPECT_NEAR(m.m_angle, kPi / 2.0f, 0.006f);
}

TEST_F(MotionTest, SwayOffsetIsScaledByTheGameSpeed) {
    struct Case {
        float gameSpeed;
        float y; // after one frame
    };
    // Phase speed pi/2 at full speed puts the sway at its peak after one frame; at half speed
    // the phase reaches pi/4 and the amplitude is halved as well.
    for (const Case c : {Case{1.0f, 10.0f}, Case{0.5f, 3.53f}}) {
        setGameSpeed(c.gameSpeed);
        MotionInf m;
        m.m_mode = MOTION_SWAY;
        setMotionSpeed(&m, 1.0f);
        m.m_radius = 10.0f;
        setMotionRadiusSpeed(&m, kPi / 2.0f);
        frames(&m, 1);
        EXPECT_NEAR(m.m_pos.y, c.y, 0.011f) << c.gameSpeed;
        EXPECT_NEAR(m.m_basePos.x, c.gameSpeed, 1e-6f);
        EXPECT_GT(m.m_angle, 0.0f); // moving down and right
    }
}

TEST_F(MotionTest, RebasedSwayRestartsFromThePosition) {
    MotionInf m;
    m.m_mode = MOTION_SWAY;
    setMotionPos(&m, {50.0f, 60.0f, 0.0f});
    setMotionSpeed(&m, 1.0f);
    advanceMotion(&m);
    updateMotionRebased(&m);
    EXPECT_EQ(m.m_pos.x, 51.0f);
    EXPECT_EQ(m.m_pos.y, 60.0f);
}

TEST_F(MotionTest, ModeSettersKeepTheOwnerBits) {
    MotionInf m;
    m.m_mode = 0x140 | MOTION_SWAY;
    setMotionOrbitMode(&m);
    EXPECT_EQ(m.m_mode, 0x140u | MOTION_ORBIT);
    setMotionVelocityMode(&m);
    EXPECT_EQ(m.m_mode, 0x140u);
    setMotionAngle(&m, 7.0f);
    EXPECT_EQ(*motionAnglePtr(&m), 7.0f - kTwoPi);
    addMotionAngle(&m, -1.0f);
    EXPECT_EQ(m.m_angle, wrapAngleValue(7.0f - kTwoPi - 1.0f));
}

} // namespace
