// Crossings of segments and lines, and overlaps of rotated rectangles (lasers, hit boxes).
// Only x and y of the points are used.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

// 1 with the crossing point of p1-p2 and p3-p4, or 0.
[[nodiscard]] int32_t intersectSegments(float* outX, float* outY, const Vec3& p1, const Vec3& p2,
                                        const Vec3& p3, const Vec3& p4);
// 1 with the crossing point of two lines, or 0 (parallel) with the first point.
[[nodiscard]] int32_t intersectLines(float* outX, float* outY, const Vec3& p1, float angle1,
                                     const Vec3& p2, float angle2);
// 1 with the points where a line meets the rectangle's edges (the one nearer to the line's
// back end first; both the same when only one), or 0.
[[nodiscard]] int32_t intersectLineRect(Vec3* outFirst, Vec3* outSecond, float lineAngle,
                                        const Vec3& linePoint, const Vec3& centre, float width,
                                        float height, float angle);
[[nodiscard]] bool anyCornerInRect(const Vec3 points[4], const Vec3& centre, float width,
                                   float height, float angle);
[[nodiscard]] bool overlapRotatedRects(const Vec3& centre1, float width1, float height1,
                                       float angle1, const Vec3& centre2, float width2,
                                       float height2, float angle2);
