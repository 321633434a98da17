/*
 * Checks frame timers, easing curves, interpolators and fog colours. Timers advance by the global
 * game speed, interpolators step on a timer and shape its progress with a mode, and the fog
 * interpolation blends distances and colour channels in the same way. Since the speed is shared
 * state, tests set it before they step anything. Most float results are compared exactly, so a
 * change in the order of the arithmetic can fail a test even when the formula stays equal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/maths/timer.h"

namespace {

class TimerTest : public ::testing::Test {
protected:
    // Set on both sides, so a test neither inherits a changed speed nor leaves one behind.
    void SetUp() override { setGameSpeed(1.0f); }
    void TearDown() override { setGameSpeed(1.0f); }
};

struct TickCase {
    float speed;
    std::vector<int32_t> cur;
    std::vector<float> curF;
};

// At 1.005 the timer still moves by exactly one frame, while 0.99 and 1.01 are used as they are.
// The whole count is the float count cut down: 0.99, 1.98 and 2.97 give 0, 1 and 2.
TEST_F(TimerTest, TickStepsOneFrameNearNormalSpeedAndTheSpeedOtherwise) {
    const TickCase cases[] = {
        {1.0f, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {1.005f, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {0.5f, {0, 1, 1, 2, 2}, {0.5f, 1.0f, 1.5f, 2.0f, 2.5f}},
        {0.99f, {0, 1, 2}, {0.99f, 1.98f, 2.97f}},
        {1.01f, {1, 2}, {1.01f, 2.02f}},
        {2.0f, {2, 4, 6}, {2, 4, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        setGameSpeed(c.speed);
        TimerInf t;
        setTimer(&t, 0);
        for (size_t i = 0; i < c.cur.size(); ++i) {
            const int32_t before = t.cur;
            tickTimer(&t);
            EXPECT_EQ(t.prev, before);
            EXPECT_EQ(t.cur, c.cur[i]);
            EXPECT_EQ(t.curF, c.curF[i]);
        }
    }
}

TEST_F(TimerTest, SetMarksTheTimerAndPutsPrevOneBehind) {
    TimerInf t;
    // A value other than zero, to show that setTimer clears it.
    t.speedSource = 3;
    setTimer(&t, 10);
    EXPECT_EQ(t.cur, 10);
    EXPECT_EQ(t.prev, 9);
    EXPECT_EQ(t.curF, 10.0f);
    EXPECT_EQ(t.control & 1u, 1u);
    EXPECT_EQ(t.speedSource, 0);
    // Gives back the count after the step.
    EXPECT_EQ(advanceTimer(&t), 11);
}

// One below INT32_MIN comes out as INT32_MAX, and one above INT32_MAX as INT32_MIN.
TEST_F(TimerTest, ValuesAtTheEndsOfTheRangeWrapInsteadOfOverflowing) {
    TimerInf t;
    setTimer(&t, INT32_MIN);
    EXPECT_EQ(t.prev, INT32_MAX);
    setTimer(&t, INT32_MAX);
    tickTimer(&t);
    EXPECT_EQ(t.prev, INT32_MAX);
    EXPECT_EQ(t.cur, INT32_MIN);
}

TEST_F(TimerTest, CountingDownAndSubtractingTruncateTowardZero) {
    setGameSpeed(0.5f);
    TimerInf t;
    setTimer(&t, 0);
    tickTimerDown(&t);
    EXPECT_EQ(t.curF, -0.5f);
    // -0.5 is cut to 0, not rounded down to -1; the next step reaches -1.0 and so -1.
    EXPECT_EQ(t.cur, 0);
    tickTimerDown(&t);
    EXPECT_EQ(t.cur, -1);

    setTimer(&t, 10);
    subTimer(&t, 3.0f); // slow motion scales the amount: 10 - 1.5
    EXPECT_EQ(t.curF, 8.5f);
    EXPECT_EQ(t.cur, 8);
    EXPECT_EQ(t.prev, 10);
    addTimer(&t, 0.75f); // not scaled
    EXPECT_EQ(t.curF, 9.25f);
    EXPECT_EQ(t.cur, 9);

    setGameSpeed(1.0f);
    // At normal speed the full amount is taken off: 9.25 - 3 = 6.25.
    subTimer(&t, 3.0f);
    EXPECT_EQ(t.curF, 6.25f);
}

// At half speed the whole count stays on a value for two ticks. The third tick moves from 60.0 to
// 60.5, so cur and prev are both 60 and nothing fires a second time.
TEST_F(TimerTest, EveryFiresOnlyWhenANewMultipleIsReached) {
    setGameSpeed(0.5f);
    TimerInf t;
    setTimer(&t, 59);
    std::vector<bool> fired;
    for (int i = 0; i < 4; ++i) {
        tickTimer(&t);
        fired.push_back(isTimerEvery(&t, 60));
    }
    // cur after the ticks: 59, 60, 60, 61
    EXPECT_EQ(fired, (std::vector<bool>{false, true, false, false}));

    setTimer(&t, 120);
    // Fires straight after a set, because prev is then 119 and not 120.
    EXPECT_TRUE(isTimerEvery(&t, 60));
    // An interval of zero or less gives false.
    EXPECT_FALSE(isTimerEvery(&t, 0));
    EXPECT_FALSE(isTimerEvery(&t, -5));
    setTimer(&t, -60);
    EXPECT_TRUE(isTimerEvery(&t, 60));
}

TEST(EaseTest, EveryModeAtQuarterPointsGivesTheSinglePrecisionValue) {
    struct Row {
        int32_t mode;
        float at[4]; // t = 0, 0.25, 0.5, 1
    };
    // Values are progress at four points. Mode 1 is the square of t, 0.0625 at a quarter, and mode
    // 4 its mirror, 1 - 0.75 * 0.75 = 0.4375. Modes 15 and 16 are constant, 22 to 26 dip below
    // zero on the way, and 28 to 31 go past 1 at the half. An unknown mode such as 99 is linear.
    // Endings like 0.99999994 are the float results themselves and not slips in the table.
    const Row rows[] = {
        {0, {0, 0.25f, 0.5f, 1}},
        {1, {0, 0.0625f, 0.25f, 1}},
        {2, {0, 0.015625f, 0.125f, 1}},
        {3, {0, 0.00390625f, 0.0625f, 1}},
        {4, {0, 0.4375f, 0.75f, 1}},
        {5, {0, 0.578125f, 0.875f, 1}},
        {6, {0, 0.68359375f, 0.9375f, 1}},
        {7, {0, 0.25f, 0.5f, 1}},
        {8, {0, 0.25f, 0.5f, 1}},
        {9, {0, 0.125f, 0.5f, 1}},
        {10, {0, 0.0625f, 0.5f, 1}},
        {11, {0, 0.03125f, 0.5f, 1}},
        {12, {0, 0.375f, 0.5f, 1}},
        {13, {0, 0.4375f, 0.5f, 1}},
        {14, {0, 0.46875f, 0.5f, 1}},
        {15, {0, 0, 0, 0}},
        {16, {1, 1, 1, 1}},
        {17, {0, 0.25f, 0.5f, 1}},
        {18, {0, 0.382683456f, 0.707106769f, 1}},
        {19, {0, 0.0761204958f, 0.292893231f, 1.00000012f}},
        {20, {0, 0.353553385f, 0.5f, 1}},
        {21, {0, 0.146446615f, 0.5f, 1}},
        {22, {0, -0.125f, 0, 1}},
        {23, {0, -0.21875f, -0.125000015f, 0.99999994f}},
        {24, {-4.19716031e-08f, -0.375f, -0.333333343f, 0.999999821f}},
        {25, {-4.77333835e-08f, -0.53125f, -0.541666687f, 0.999999881f}},
        {26, {0, -0.6875f, -0.75f, 1}},
        {27, {0, 0.625f, 1, 1}},
        {28, {5.96046448e-08f, 0.71875006f, 1.125f, 1}},
        {29, {1.78813934e-07f, 0.875f, 1.33333337f, 1}},
        {30, {1.1920929e-07f, 1.03125f, 1.54166675f, 1}},
        {31, {0, 1.1875f, 1.75f, 1}},
        {99, {0, 0.25f, 0.5f, 1}},
    };
    // Divided by the duration of 4 these are 0, 0.25, 0.5 and 1.
    const float times[4] = {0, 1, 2, 4};
    for (const auto& row : rows) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(easeValue(row.mode, times[i], 4.0f), row.at[i])
                << "mode " << row.mode << " time " << times[i];
        }
    }
}

// Zero duration overrides the curve: even mode 15, which is 0 at the points tabled above, gives 1.
TEST(EaseTest, ZeroDurationGivesOneInEveryMode) {
    for (int32_t mode = 0; mode < 32; ++mode) {
        EXPECT_EQ(easeValue(mode, 3.0f, 0.0f), 1.0f) << mode;
    }
}

TEST(EaseTest, WindUpCurvesReachTheirMinimumAtTheirParameter) {
    // The turning points of modes 22 to 26. With a duration of 1 the time is the progress itself,
    // so a probe 0.05 to either side must not be lower.
    const float a[5] = {0.25f, 0.3f, 0.35f, 0.38f, 0.4f};
    for (int i = 0; i < 5; ++i) {
        const float atMin = easeValue(22 + i, a[i], 1.0f);
        EXPECT_LT(atMin, 0.0f);
        EXPECT_LE(atMin, easeValue(22 + i, a[i] - 0.05f, 1.0f));
        EXPECT_LE(atMin, easeValue(22 + i, a[i] + 0.05f, 1.0f));
    }
    // (t - 0.25)^2 / 0.5625 - 0.11111111, divided by 0.8888889, all in float
    EXPECT_EQ(easeValue(22, 0.75f, 1.0f), ((0.5f * 0.5f) / 0.5625f - 0.11111111f) / 0.8888889f);
}

// Derives from the timer fixture to get the speed reset around each test.
class InterpTest : public TimerTest {};

// Builds an interpolator that is ready to step: the timer stands at 0 with prev at -1, and the
// handles are left as they were constructed.
Interp1Inf makeInterp(int32_t mode, float start, float goal, int32_t endTime) {
    Interp1Inf ip;
    setInterp1Mode(&ip, mode);
    setInterp1Start(&ip, start);
    setInterp1Goal(&ip, goal);
    setInterp1EndTime(&ip, endTime);
    resetInterpTimer1(&ip);
    return ip;
}

// The last step returns the goal and sets endTime to 0, which marks the end. Later steps hand out
// the goal without ticking the timer, and current keeps the value of the step before the last.
TEST_F(InterpTest, EasedStepEndsOnTheGoalAndThenHoldsWithoutChange) {
    Interp1Inf ip = makeInterp(EASE_LINEAR, 0.0f, 10.0f, 4);
    EXPECT_EQ(ip.timer.prev, -1);
    EXPECT_EQ(stepInterp1(&ip), 2.5f);
    EXPECT_EQ(stepInterp1(&ip), 5.0f);
    EXPECT_EQ(stepInterp1(&ip), 7.5f);
    EXPECT_EQ(stepInterp1(&ip), 10.0f);
    EXPECT_EQ(ip.endTime, 0);
    EXPECT_EQ(ip.current, 7.5f); // the final step does not store
    EXPECT_EQ(ip.timer.cur, 4);
    EXPECT_EQ(stepInterp1(&ip), 10.0f);
    EXPECT_EQ(ip.timer.cur, 4);
    EXPECT_EQ(ip.current, 7.5f);
}

// With an end time of 0 from the outset, the eased and Hermite modes give the goal, while the
// velocity modes have no target to land on and give the value they have reached, here the start.
TEST_F(InterpTest, FinishedInterpolatorGivesItsGoalOrItsRunningValue) {
    struct Case {
        int32_t mode;
        float expected;
    };
    for (const Case c : {Case{EASE_LINEAR, 9.0f}, Case{EASE_HERMITE, 9.0f},
                         Case{EASE_VELOCITY, 4.0f}, Case{EASE_ACCEL, 4.0f}}) {
        Interp1Inf ip = makeInterp(c.mode, 4.0f, 9.0f, 0);
        EXPECT_EQ(stepInterp1(&ip), c.expected) << c.mode;
        EXPECT_EQ(ip.start, 4.0f);
        EXPECT_EQ(ip.timer.cur, 0);
    }
}

TEST_F(InterpTest, VelocityModesIntegrate) {
    // In this mode the goal is the amount added per step, so 1 grows by 2 each time.
    Interp1Inf forever = makeInterp(EASE_VELOCITY, 1.0f, 2.0f, -1);
    std::vector<float> got;
    for (int i = 0; i < 4; ++i) {
        got.push_back(stepInterp1(&forever));
    }
    EXPECT_EQ(got, (std::vector<float>{3, 5, 7, 9}));
    EXPECT_EQ(forever.timer.cur, 0); // a negative end time never ticks

    Interp1Inf accel = makeInterp(EASE_ACCEL, 0.0f, 1.0f, -1);
    setInterp1Handle2(&accel, 1.0f);
    got.clear();
    for (int i = 0; i < 4; ++i) {
        got.push_back(stepInterp1(&accel));
    }
    // The steps grow by one: 1, 2, 3, 4.
    EXPECT_EQ(got, (std::vector<float>{1, 3, 6, 10}));

    Interp1Inf bounded = makeInterp(EASE_VELOCITY, 0.0f, 1.0f, 3);
    got.clear();
    for (int i = 0; i < 4; ++i) {
        got.push_back(stepInterp1(&bounded));
    }
    // Of three steps two add the velocity. The third reaches the end time and returns the value
    // unchanged, so the result is 2 and not 3.
    EXPECT_EQ(got, (std::vector<float>{1, 2, 2, 2}));
}

// With zero handles the curve is 3t^2 - 2t^3; at a quarter that is 0.15625, times 10.
TEST_F(InterpTest, HermiteWithoutHandlesIsASmoothStep) {
    Interp1Inf ip = makeInterp(EASE_HERMITE, 0.0f, 10.0f, 4);
    EXPECT_EQ(stepInterp1(&ip), 1.5625f);
    EXPECT_EQ(stepInterp1(&ip), 5.0f);
    EXPECT_EQ(stepInterp1(&ip), 8.4375f);

    Interp1Inf tangent = makeInterp(EASE_HERMITE, 0.0f, 0.0f, 4);
    setInterp1Handle1(&tangent, 16.0f);
    EXPECT_EQ(stepInterp1(&tangent), 2.25f); // 16 * 0.75^2 * 0.25
}

// The timer gains half a frame per step, so a length of 2 takes four steps.
TEST_F(InterpTest, SlowMotionStretchesTheCurve) {
    setGameSpeed(0.5f);
    Interp1Inf ip = makeInterp(EASE_LINEAR, 0.0f, 8.0f, 2);
    EXPECT_EQ(stepInterp1(&ip), 2.0f);
    EXPECT_EQ(stepInterp1(&ip), 4.0f);
    EXPECT_EQ(stepInterp1(&ip), 6.0f);
    EXPECT_EQ(stepInterp1(&ip), 8.0f);
    EXPECT_EQ(ip.endTime, 0);
}

// Mode 1 squares the progress. Halfway that is 0.25, so x is 4 * 0.25 = 1 and z is -4 + 8 * 0.25 =
// -2, while y has equal ends and stays put.
TEST_F(InterpTest, VectorStepWorksPerComponent) {
    Interp3Inf ip;
    setInterpMode(&ip, 1);
    setInterpStart(&ip, {0, 10, -4});
    setInterpGoal(&ip, {4, 10, 4});
    setInterpEndTime(&ip, 2);
    resetInterpTimer(&ip);
    Vec3 out;
    stepInterp3(&ip, &out);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 10.0f);
    EXPECT_EQ(out.z, -2.0f);
    stepInterp3(&ip, &out);
    EXPECT_EQ(out.x, 4.0f);
    EXPECT_EQ(out.z, 4.0f);
}

// Channels are passed as blue, green, red, alpha and packed with alpha in the top byte and blue in
// the lowest. Out-of-range values wrap within their own byte and do not carry into the next.
TEST(FogTest, PackedColourKeepsTheLowByteOfEachTruncatedChannel) {
    struct Case {
        float b, g, r, a;
        uint32_t color;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0x00000000u},
        {255.9f, 128.0f, 1.5f, 255.0f, 0xFF0180FFu},
        {300.0f, -1.0f, 256.0f, -0.5f, 0x0000FF2Cu}, // 300 -> 44, -1 -> 0xFF, 256 -> 0
    };
    for (const auto& c : cases) {
        FogInf fog;
        makeFog(&fog, 100.0f, 200.0f, c.b, c.g, c.r, c.a);
        EXPECT_EQ(fog.color, c.color);
        EXPECT_EQ(fog.start, 100.0f);
        EXPECT_EQ(fog.end, 200.0f);
    }
    FogInf x, y, sum;
    makeFog(&x, 10, 20, 200, 100, 0, 255);
    makeFog(&y, 1, 2, 100, 100, 16, 1);
    addFog(&sum, &x, &y);
    EXPECT_EQ(sum.start, 11.0f);
    EXPECT_EQ(sum.end, 22.0f);
    // The channels are added one by one: blue 300 wraps to 0x2C, green is 200, red 16, and alpha
    // 256 wraps to 0.
    EXPECT_EQ(sum.color, 0x0010C82Cu);
}

TEST(FogTest, InterpolationRebuildsTheColourEveryStep) {
    // This test has no fixture, so it sets the speed itself.
    setGameSpeed(1.0f);
    FogInf from, to;
    makeFog(&from, 0, 100, 0, 0, 0, 0);
    makeFog(&to, 100, 300, 255, 100, 50, 255);
    FogInterpInf ip;
    // Two frames of linear blending put the first step exactly halfway and the second on the goal.
    startFogInterp(&ip, &from, 2, EASE_LINEAR, &to);
    FogInf out;
    stepFogInterp(&ip, &out);
    EXPECT_EQ(out.start, 50.0f);
    EXPECT_EQ(out.end, 200.0f);
    EXPECT_EQ(out.color, 0x7F19327Fu); // 127.5, 50, 25, 127.5 truncated
    stepFogInterp(&ip, &out);
    EXPECT_EQ(out.color, to.color);
}

} // namespace
