#include <gtest/gtest.h>

#include "core/maths/maths.h"

namespace {

TEST(AngleTest, WrapKeepsPiAndGivesUpAfterThirtyFourSteps) {
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {
        {7.0f, 0.716814518f},
        {-7.0f, -0.716814518f},
        {kPi, kPi},
        {-kPi, -kPi},
        {3.0f * kPi, 3.1415925f},
        {0.5f, 0.5f},
        {34.0f * kTwoPi, -4.48226929e-05f}, // 34 turns: just inside the step limit
        {35.0f * kTwoPi, 6.28314066f},      // one turn is left over
        {1000.0f * kTwoPi, 6069.55664f},
        {-1000.0f * kTwoPi, -6069.55664f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrapAngleValue(c.in), c.out) << c.in;
        float stored = 0.0f;
        wrapAngleInto(&stored, c.in);
        EXPECT_EQ(stored, c.out);
    }
}

TEST(AngleTest, DiffIsTheShortestSignedTurn) {
    struct Case {
        float a, b, diff;
    };
    const Case cases[] = {
        {3.0f, -3.0f, -0.283185482f}, {-3.0f, 3.0f, 0.283185482f},
        {0.1f, -0.1f, 0.200000003f},  {kPi, -kPi, 0.0f},
        {1.0f, 2.5f, -1.5f},
    };
    for (const auto& c : cases) {
        float d = 99.0f;
        angleDiff(c.a, c.b, &d);
        EXPECT_EQ(d, c.diff) << c.a << " " << c.b;
    }
}

TEST(AngleTest, SumsAndScalesWrap) {
    EXPECT_EQ(addAnglesWrapped(3.0f, 4.0f), 7.0f - kTwoPi);
    float a = 3.0f;
    addWrapAngle(&a, 4.0f);
    EXPECT_EQ(a, 7.0f - kTwoPi);
    float out = 0.0f;
    wrapAngleSum(&out, -3.0f, -4.0f);
    EXPECT_EQ(out, -7.0f + kTwoPi);
    scaleWrapAngle(2.0f, 3.5f, &out);
    EXPECT_EQ(out, 7.0f - kTwoPi);
}

TEST(MathsTest, PolarAndFloatWrappers) {
    Vec3 p;
    polarToXy(&p, 0.0f, 5.0f);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 0.0f);
    polarToXy2(&p, 0.0f, 5.0f, 7.0f);
    EXPECT_EQ(p.x, 5.0f);
    Vec2 v;
    polarToVector(&v, kPi / 2.0f, 2.0f);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(floatFloor(-1.5f), -2.0f);
    EXPECT_EQ(floatAbs(-1.5f), 1.5f);
    EXPECT_EQ(floatAtan2(1.0f, 0.0f), kPi / 2.0f);
    const float word = 1.25f;
    EXPECT_EQ(floatOfWord(&word), 1.25f);
}

TEST(MathsTest, SafeModuloNeverTraps) {
    EXPECT_EQ(safeModulo(7, 3), 1);
    EXPECT_EQ(safeModulo(-7, 3), -1);
    EXPECT_EQ(safeModulo(7, 0), 0);
    EXPECT_EQ(safeModulo(INT32_MIN, -1), 0);
}

} // namespace
