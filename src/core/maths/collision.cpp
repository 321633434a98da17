/*
 * Finds where segments, lines and rotated rectangles meet in the x-y plane. For segments, the side
 * tests in segmentsMeet first decide whether they touch, and crossingPoint then works out the
 * place from slopes and offsets; intersectLines has no ends to test and goes there after comparing
 * the angles. Rectangles become four corners in rectCorners, and their edges run through the same
 * segment code. No state is kept between calls. Out values are not written on every path, so the
 * return value has to be looked at first.
 */
#include "core/maths/collision.h"

#include <algorithm>
#include <cmath>

#include "core/maths/maths.h"

namespace {

// A line counts as vertical below this |dx|; two verticals are one line below kSameX.
constexpr float kVertical = 0.01f;
constexpr float kSameX = 0.001f;
// In radians: how close two directions must be for intersectLines to take the lines as parallel.
constexpr float kParallel = 0.001f;

bool rangesOverlap(float a1, float a2, float b1, float b2) {
    return std::max(std::min(a1, a2), std::min(b1, b2)) <=
           std::min(std::max(a1, a2), std::max(b1, b2));
}

// The side tests: false when the segments are apart. Collinear segments meet when their x
// and y ranges overlap.
bool segmentsMeet(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4, bool* collinear) {
    const float x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    const float x3 = p3.x, y3 = p3.y, x4 = p4.x, y4 = p4.y;
    // The signs of s1 and s2 tell on which side of the line p1-p2 the points p4 and p3 lie. For
    // (0,0)-(4,0) and (2,-1)-(2,1) they are -4 and 4: opposite sides, so the test goes on.
    const float s1 = (x1 - x4) * (y1 - y2) + (y4 - y1) * (x1 - x2);
    const float s2 = (y3 - y1) * (x1 - x2) + (x1 - x3) * (y1 - y2);
    *collinear = false;
    if (s1 * s2 > 0.0f) {
        return false;
    }
    if (s1 != 0.0f || s2 != 0.0f) {
        // The same test the other way round, p1 and p2 against the line p3-p4. A product of zero
        // means an end lies on that line, which counts as meeting.
        const float t1 = (y1 - y3) * (x3 - x4) + (x3 - x1) * (y3 - y4);
        const float t2 = (y2 - y3) * (x3 - x4) + (x3 - x2) * (y3 - y4);
        return !(t1 * t2 > 0.0f);
    }
    *collinear = true;
    return rangesOverlap(x1, x2, x3, x4) && rangesOverlap(y1, y2, y3, y4);
}

// A line through a point with its direction (dx, dy); vertical when |dx| is small.
struct LineInf {
    float x, y, dx, dy;
    [[nodiscard]] bool vertical() const { return std::fabs(dx) < kVertical; }
    // Divides by dx, so crossingPoint and intersectSegments rule out vertical() before they ask
    // for it.
    [[nodiscard]] float slope() const { return dy / dx; }
};

LineInf lineThrough(const Vec3& a, const Vec3& b) {
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

// Where two lines meet. False for two verticals apart and for two other lines of the same
// slope.
bool crossingPoint(float* outX, float* outY, const LineInf& l1, const LineInf& l2) {
    if (l1.vertical() && l2.vertical()) {
        // Two verticals on one x share more than one point; the first line's own point stands for
        // them.
        if (std::fabs(l1.x - l2.x) < kSameX) {
            *outX = l1.x;
            *outY = l1.y;
            return true;
        }
        return false;
    }
    // A vertical line has no usable slope, so its x is put into the other line's y = m * x + b.
    if (l1.vertical()) {
        const float m2 = l2.slope();
        const float b2 = l2.y - m2 * l2.x;
        *outX = l1.x;
        *outY = m2 * l1.x + b2;
        return true;
    }
    const float m1 = l1.slope();
    const float b1 = l1.y - m1 * l1.x;
    if (l2.vertical()) {
        *outX = l2.x;
        *outY = m1 * l2.x + b1;
        return true;
    }
    const float m2 = l2.slope();
    const float b2 = l2.y - m2 * l2.x;
    // Equal slopes would divide by zero below. Otherwise x solves m1 * x + b1 = m2 * x + b2:
    // slopes 1 and -1 with offsets 0 and 4 give x = 4 / 2 = 2 and y = 2.
    if (m1 == m2) {
        return false;
    }
    *outX = (b2 - b1) / (m1 - m2);
    *outY = m1 * *outX + b1;
    return true;
}

// The corners around the centre in the order (-w/2,-h/2), (-w/2,h/2), (w/2,h/2), (w/2,-h/2).
void rectCorners(Vec3 out[4], const Vec3& centre, float width, float height, float angle) {
    const float hw = width / 2.0f;
    const float hh = height / 2.0f;
    const float xs[4] = {-hw, -hw, hw, hw};
    const float ys[4] = {-hh, hh, hh, -hh};
    const float c = angle != 0.0f ? floatCos(angle) : 1.0f;
    const float s = angle != 0.0f ? floatSin(angle) : 0.0f;
    for (int i = 0; i < 4; ++i) {
        float x = xs[i];
        float y = ys[i];
        if (angle != 0.0f) {
            // Turned about the origin before the centre is added: in a 4 x 2 rectangle at a
            // quarter turn, (-2, -1) becomes about (1, -2).
            const float rx = x * c - y * s;
            const float ry = y * c + x * s;
            x = rx;
            y = ry;
        }
        out[i] = {x + centre.x, y + centre.y, 0.0f};
    }
}

float distanceSquared(float ax, float ay, const Vec3& b) {
    const float dx = ax - b.x;
    const float dy = ay - b.y;
    return dx * dx + dy * dy;
}

// Radius of the circle around a rectangle's corners: 6 x 8 gives 5.
float halfDiagonal(float width, float height) {
    return std::sqrt((width / 2.0f) * (width / 2.0f) + (height / 2.0f) * (height / 2.0f));
}

} // namespace

int32_t intersectSegments(float* outX, float* outY, const Vec3& p1, const Vec3& p2, const Vec3& p3,
                          const Vec3& p4) {
    bool collinear = false;
    if (!segmentsMeet(p1, p2, p3, p4, &collinear)) {
        return 0;
    }
    const LineInf l1 = lineThrough(p1, p2);
    const LineInf l2 = lineThrough(p3, p4);
    if (collinear && !l1.vertical() && !l2.vertical()) {
        // One line, no single crossing: report the middle of the shared stretch.
        const float lo = std::max(std::min(p1.x, p2.x), std::min(p3.x, p4.x));
        // For x ranges 0..4 and 2..6 the shared stretch is 2..4, so the reported x is 3.
        const float hi = std::min(std::max(p1.x, p2.x), std::max(p3.x, p4.x));
        const float m1 = l1.slope();
        *outX = (lo + hi) / 2.0f;
        *outY = m1 * *outX + (p1.y - m1 * p1.x);
        return 1;
    }
    return crossingPoint(outX, outY, l1, l2) ? 1 : 0;
}

int32_t intersectLines(float* outX, float* outY, const Vec3& p1, float angle1, const Vec3& p2,
                       float angle2) {
    const float a1 = wrapAngleValue(angle1);
    const float a2 = wrapAngleValue(angle2);
    // Near 0 the lines point the same way, near pi in opposite ways; both are parallel.
    const float d = floatAbs(wrapAngleValue(a1 - a2));
    if (d < kParallel || floatAbs(d - kPi) < kParallel) {
        *outX = p1.x;
        *outY = p1.y;
        return 0;
    }
    // Only the direction matters, but the length sets what vertical() accepts: with the factor 10,
    // a line is vertical when its cosine is below 0.001 in size.
    const LineInf l1{p1.x, p1.y, floatCos(a1) * 10.0f, floatSin(a1) * 10.0f};
    const LineInf l2{p2.x, p2.y, floatCos(a2) * 10.0f, floatSin(a2) * 10.0f};
    return crossingPoint(outX, outY, l1, l2) ? 1 : 0;
}

int32_t intersectLineRect(Vec3* outFirst, Vec3* outSecond, float lineAngle, const Vec3& linePoint,
                          const Vec3& centre, float width, float height, float angle) {
    Vec3 corners[4];
    rectCorners(corners, centre, width, height, angle);
    // The line is really a segment reaching 1000 to each side of linePoint; a rectangle farther
    // out is not met.
    const float dx = floatCos(lineAngle) * 1000.0f;
    const float dy = floatSin(lineAngle) * 1000.0f;
    const Vec3 back{linePoint.x - dx, linePoint.y - dy, 0.0f};
    const Vec3 front{linePoint.x + dx, linePoint.y + dy, 0.0f};
    Vec3 found[2];
    int count = 0;
    for (int i = 0; i < 4 && count < 2; ++i) {
        float x = 0.0f;
        float y = 0.0f;
        if (intersectSegments(&x, &y, back, front, corners[i], corners[(i + 1) % 4]) != 0) {
            found[count++] = {x, y, 0.0f};
        }
    }
    if (count == 0) {
        return 0;
    }
    if (count == 1) {
        *outFirst = found[0];
        *outSecond = found[0];
        return 1;
    }
    // Edges are tried in corner order, not along the line, so the two points are put in order of
    // their distance from the back end.
    const bool swap = distanceSquared(found[1].x, found[1].y, back) <
                      distanceSquared(found[0].x, found[0].y, back);
    *outFirst = found[swap ? 1 : 0];
    *outSecond = found[swap ? 0 : 1];
    return 1;
}

bool anyCornerInRect(const Vec3 points[4], const Vec3& centre, float width, float height,
                     float angle) {
    // Turning the points back by the rectangle's angle lets the test below use plain half width
    // and half height; points on the border count as inside.
    const float c = floatCos(-angle);
    const float s = floatSin(-angle);
    for (int i = 0; i < 4; ++i) {
        float x = points[i].x - centre.x;
        float y = points[i].y - centre.y;
        if (angle != 0.0f) {
            const float rx = x * c - y * s;
            const float ry = y * c + x * s;
            x = rx;
            y = ry;
        }
        if (floatAbs(x) <= width / 2.0f && floatAbs(y) <= height / 2.0f) {
            return true;
        }
    }
    return false;
}

bool overlapRotatedRects(const Vec3& centre1, float width1, float height1, float angle1,
                         const Vec3& centre2, float width2, float height2, float angle2) {
    const float distance = std::sqrt(distanceSquared(centre1.x, centre1.y, centre2));
    // Cheap way out: rectangles whose surrounding circles do not overlap cannot meet.
    if (!(distance < halfDiagonal(width1, height1) + halfDiagonal(width2, height2))) {
        return false;
    }
    Vec3 corners1[4];
    Vec3 corners2[4];
    rectCorners(corners1, centre1, width1, height1, angle1);
    rectCorners(corners2, centre2, width2, height2, angle2);
    if (anyCornerInRect(corners2, centre1, width1, height1, angle1) ||
        anyCornerInRect(corners1, centre2, width2, height2, angle2)) {
        return true;
    }
    // Rectangles can cross with no corner inside the other, as 10 x 2 and 2 x 10 on one centre do,
    // so the edges are tested as well.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            bool collinear = false;
            if (segmentsMeet(corners1[i], corners1[(i + 1) % 4], corners2[j], corners2[(j + 1) % 4],
                             &collinear)) {
                return true;
            }
        }
    }
    return false;
}
