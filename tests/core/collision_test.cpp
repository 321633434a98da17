/*
 * Runs hand-worked shapes through the collision functions: crossings of segments, lines and
 * rectangles, corners in a rotated rectangle, and overlaps of two rotated rectangles. The tables
 * carry the expected answer in each row and print the row's name when a check fails. Rectangles
 * are given by centre, full width and height, and an angle in radians. The rows near a limit fix
 * what counts as touching, parallel or vertical.
 */
#include <gtest/gtest.h>

#include "core/maths/collision.h"
#include "core/maths/maths.h"

namespace {

TEST(CollisionTest, SegmentCrossings) {
    struct Case {
        const char* name;
        Vec3 p1, p2, p3, p4;
        int32_t hit;
        float x, y;
    };
    // Collinear segments that overlap give the middle of the shared stretch: 5 to 10 gives 7.5.
    // Two verticals on one line give p1 instead. The nearly vertical row leans by 0.005 and would
    // cross exactly near 2.0035, but is expected at 2 because it is treated as a vertical through
    // p1.
    const Case cases[] = {
        {"cross", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 1, 5, 5},
        {"T at an end", {0, 0}, {10, 0}, {5, 0}, {5, 5}, 1, 5, 0},
        {"apart", {0, 0}, {10, 10}, {20, 0}, {30, -10}, 0, 0, 0},
        {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, 0, 0, 0},
        {"collinear overlap", {0, 0}, {10, 10}, {5, 5}, {15, 15}, 1, 7.5f, 7.5f},
        {"collinear apart", {0, 0}, {1, 1}, {5, 5}, {6, 6}, 0, 0, 0},
        {"vertical x oblique", {2, -5}, {2, 5}, {0, 0}, {4, 4}, 1, 2, 2},
        {"oblique x vertical", {0, 0}, {4, 4}, {2, -5}, {2, 5}, 1, 2, 2},
        {"nearly vertical", {2, -5}, {2.005f, 5}, {0, 0}, {4, 4}, 1, 2, 2},
        {"verticals on one line", {3, 0}, {3, 10}, {3, 5}, {3, 15}, 1, 3, 0},
        {"verticals apart", {3, 0}, {3, 10}, {4, 0}, {4, 10}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // No row expects -99, so a hit that leaves an output unwritten fails.
        float x = -99.0f;
        float y = -99.0f;
        EXPECT_EQ(intersectSegments(&x, &y, c.p1, c.p2, c.p3, c.p4), c.hit) << c.name;
        if (c.hit != 0) {
            EXPECT_FLOAT_EQ(x, c.x) << c.name;
            EXPECT_FLOAT_EQ(y, c.y) << c.name;
        }
    }
}

TEST(CollisionTest, LineCrossingsAndParallelLines) {
    struct Case {
        const char* name;
        Vec3 p1;
        float a1;
        Vec3 p2;
        float a2;
        int32_t hit;
        float x, y;
    };
    // Without a crossing the result is p1, here (1, 2), and angles 0.0005 apart already count as
    // parallel. The wrapped row repeats the diagonals with whole turns added or taken away: -5/4
    // pi is 3/4 pi less 2 pi.
    const Case cases[] = {
        {"parallel", {1, 2}, 0.5f, {5, 5}, 0.5f, 0, 1, 2},
        {"anti-parallel", {1, 2}, 0.5f, {5, 5}, 0.5f - kPi, 0, 1, 2},
        {"almost parallel", {1, 2}, 0.5f, {5, 5}, 0.5005f, 0, 1, 2},
        {"across a vertical", {0, 0}, 0.0f, {5, 5}, kPi / 2.0f, 1, 5, 0},
        {"diagonals", {0, 0}, kPi / 4.0f, {10, 0}, 3.0f * kPi / 4.0f, 1, 5, 5},
        {"wrapped angles", {0, 0}, kPi / 4.0f + kTwoPi, {10, 0}, -kPi / 4.0f - kPi, 1, 5, 5},
    };
    for (const auto& c : cases) {
        float x = -99.0f;
        float y = -99.0f;
        EXPECT_EQ(intersectLines(&x, &y, c.p1, c.a1, c.p2, c.a2), c.hit) << c.name;
        EXPECT_NEAR(x, c.x, 1e-4f) << c.name;
        EXPECT_NEAR(y, c.y, 1e-4f) << c.name;
    }
}

TEST(CollisionTest, LineThroughRectangleGivesTheBackPointFirst) {
    struct Case {
        const char* name;
        float lineAngle;
        Vec3 linePoint;
        float rectAngle;
        int32_t hit;
        Vec3 first, second;
    };
    // The rectangle is 20 by 10 around the origin, so a level line crosses at x = -10 and 10, or
    // at -5 and 5 once it is turned upright. Reversing the line swaps the two points, and the line
    // also runs backwards from linePoint.
    const Case cases[] = {
        {"rightwards", 0.0f, {0, 0}, 0.0f, 1, {-10, 0}, {10, 0}},
        {"leftwards", kPi, {0, 0}, 0.0f, 1, {10, 0}, {-10, 0}},
        {"turned rectangle", 0.0f, {0, 0}, kPi / 2.0f, 1, {-5, 0}, {5, 0}},
        {"upwards off centre", -kPi / 2.0f, {4, 0}, 0.0f, 1, {4, 5}, {4, -5}},
        {"miss", 0.0f, {0, 20}, 0.0f, 0, {}, {}},
    };
    for (const auto& c : cases) {
        Vec3 first{-99, -99};
        Vec3 second{-99, -99};
        EXPECT_EQ(intersectLineRect(&first, &second, c.lineAngle, c.linePoint, {0, 0}, 20.0f, 10.0f,
                                    c.rectAngle),
                  c.hit)
            << c.name;
        if (c.hit != 0) {
            EXPECT_NEAR(first.x, c.first.x, 1e-3f) << c.name;
            EXPECT_NEAR(first.y, c.first.y, 1e-3f) << c.name;
            EXPECT_NEAR(second.x, c.second.x, 1e-3f) << c.name;
            EXPECT_NEAR(second.y, c.second.y, 1e-3f) << c.name;
        }
    }
}

TEST(CollisionTest, CornersInARotatedRectangle) {
    const Vec3 outside[4] = {{20, 0}, {0, 20}, {-20, 0}, {0, -20}};
    EXPECT_FALSE(anyCornerInRect(outside, {0, 0}, 10.0f, 10.0f, 0.0f));
    // One corner is enough, and (5, 5) lies exactly on the corner of the 10 by 10 square, so the
    // edge counts as inside.
    const Vec3 onEdge[4] = {{20, 0}, {0, 20}, {5, 5}, {0, -20}};
    EXPECT_TRUE(anyCornerInRect(onEdge, {0, 0}, 10.0f, 10.0f, 0.0f));
    // A long thin box turned upright holds (0, 8) but not (8, 0).
    const Vec3 up[4] = {{8, 0}, {8, 0}, {8, 0}, {0, 8}};
    EXPECT_TRUE(anyCornerInRect(up, {0, 0}, 20.0f, 2.0f, kPi / 2.0f));
    // All four points are the same, so no other corner can decide the result.
    const Vec3 side[4] = {{8, 0}, {8, 0}, {8, 0}, {8, 0}};
    EXPECT_FALSE(anyCornerInRect(side, {0, 0}, 20.0f, 2.0f, kPi / 2.0f));
}

TEST(CollisionTest, RotatedRectangleOverlaps) {
    struct Rect {
        Vec3 c;
        float w, h, a;
    };
    struct Case {
        const char* name;
        Rect r1, r2;
        bool overlap;
    };
    const float q = kPi / 4.0f;
    // A 10 by 10 square turned by 45 degrees reaches 7.07 from its centre, so two of them meet at
    // 14.14: 14 overlaps and 14.2 does not. The plus signs overlap with no corner of either inside
    // the other, so a corner test alone would miss them. In the last row the bounding circles
    // overlap, about 50 + 50 against a distance of 40, but the rectangles do not.
    const Case cases[] = {
        {"far apart", {{0, 0}, 10, 10, 0}, {{100, 0}, 10, 10, 0}, false},
        {"one inside the other", {{0, 0}, 100, 100, 0}, {{10, 10}, 5, 5, 0}, true},
        {"inside, other way round", {{10, 10}, 5, 5, 0}, {{0, 0}, 100, 100, 0}, true},
        {"plus sign", {{0, 0}, 100, 10, 0}, {{0, 0}, 10, 100, 0}, true},
        {"plus sign turned", {{0, 0}, 100, 10, q}, {{0, 0}, 10, 100, q}, true},
        {"touching corners: early reject", {{0, 0}, 10, 10, 0}, {{10, 10}, 10, 10, 0}, false},
        {"overlapping corners", {{0, 0}, 10, 10, 0}, {{9.9f, 9.9f}, 10, 10, 0}, true},
        {"diamonds tip into tip", {{0, 0}, 10, 10, q}, {{14, 0}, 10, 10, q}, true},
        {"diamonds apart", {{0, 0}, 10, 10, q}, {{14.2f, 0}, 10, 10, q}, false},
        {"near but apart", {{0, 0}, 100, 4, 0}, {{0, 40}, 100, 4, 0.1f}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            overlapRotatedRects(c.r1.c, c.r1.w, c.r1.h, c.r1.a, c.r2.c, c.r2.w, c.r2.h, c.r2.a),
            c.overlap)
            << c.name;
    }
}

} // namespace
