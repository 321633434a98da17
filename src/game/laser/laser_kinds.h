// The four laser kinds and what their files share: the 16-unit sampler, the cancel effect, the
// playfield tests and the sprite-select hooks.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "anm/anm_render.h"
#include "anm/anm_vm.h"
#include "core/draw/playfield.h"
#include "core/maths/maths.h"
#include "game/laser/laser.h"

struct BulletInf;

// The sine and cosine of the last angle asked for, kept while the same angle comes again (by
// its bits, so that -0 and 0 stay apart).
struct SinCosKeep {
    uint32_t bits = 0;
    float s = 0.0f;
    float c = 1.0f;

    void of(float angle) {
        if (const auto b = std::bit_cast<uint32_t>(angle); b != bits) {
            floatSinCos(angle, &s, &c);
            bits = b;
        }
    }
    // (cos, sin)(angle) * length, z 0.
    [[nodiscard]] Vec3 dir(float angle, float length) {
        of(angle);
        return {c * length, s * length, 0.0f};
    }
};

// (cos, sin)(angle) * length, z 0.
[[nodiscard]] inline Vec3 laserDir(float angle, float length) {
    float s;
    float c;
    floatSinCos(angle, &s, &c);
    return {c * length, s * length, 0.0f};
}

inline constexpr float kLaserSampleStep = 16.0f;
// Curve lasers hold at most this many nodes.
inline constexpr int32_t kCurveMaxNodes = 256;

[[nodiscard]] bool insideRotatedRect(Vec3 p, const Vec3* centre, Vec2 size, float angle);
// The area of a circle or rectangle cancel, as the cutters test it.
struct LaserCutArea {
    Vec3 centre;
    float radius = 0.0f;
    Vec2 size;
    float angle = 0.0f;
    bool rect = false;

    [[nodiscard]] static LaserCutArea circle(const Vec3* centre, float radius) {
        return {*centre, radius, {}, 0.0f, false};
    }
    [[nodiscard]] static LaserCutArea rectangle(const Vec3* centre, Vec2 size, float angle) {
        return {*centre, 0.0f, size, angle, true};
    }
    [[nodiscard]] bool contains(Vec3 p) const {
        if (rect) {
            return insideRotatedRect(p, &centre, size, angle);
        }
        const float dx = p.x - centre.x;
        const float dy = p.y - centre.y;
        return dx * dx + dy * dy <= radius * radius;
    }
};
// Origin + (cos, sin)(angle) * distance in x and y; the laser's z is added to the point's.
void laserPointAt(const LaserDataInf* laser, float distance, Vec3* out);
// 2 when the circle overlaps a straight laser's rectangle, else 0.
int32_t laserRectHitsCircle(const LaserDataInf* laser, const Vec3* point, float radius);
int32_t sweepLaserSegments(const LaserDataInf* laser);

// What the line and infinite lasers share: a straight body from the origin along the angle,
// sampled every 16 units, and the two area cancels, which mark the samples inside and leave the
// cut to the kind.
class LaserStraightInf : public LaserDataInf {
public:
    void pointAt(float distance, Vec3* out) const override { laserPointAt(this, distance, out); }
    void release() override {}
    int32_t sweepRect() override { return sweepLaserSegments(this); }
    int32_t hitTestCircle(const Vec3* point, float radius) const override {
        return laserRectHitsCircle(this, point, radius);
    }
    int32_t cancelInRect(const Vec3* centre, Vec2 size, float angle, int32_t itemMode,
                         int32_t respectImmunity) override {
        return cancelInArea(LaserCutArea::rectangle(centre, size, angle), itemMode,
                            respectImmunity);
    }
    int32_t cancelInCircle(const Vec3* centre, float radius, int32_t itemMode,
                           int32_t respectImmunity) override {
        return cancelInArea(LaserCutArea::circle(centre, radius), itemMode, respectImmunity);
    }

private:
    // The cancelled count.
    int32_t cancelInArea(const LaserCutArea& area, int32_t itemMode, int32_t respectImmunity);
    // Cuts the laser at the marked samples (at least one); what is left flies on.
    virtual void cutAtMarks(const std::vector<uint8_t>& marks, int32_t cancelled) = 0;
};

class LaserLineInf : public LaserStraightInf {
public:
    void runTransforms() override;
    int32_t initialize(const void* params) override;
    int32_t update() override;
    void draw() override;
    int32_t cancel(int32_t itemMode, int32_t respectImmunity) override;
    int32_t collidePlayer(int32_t grazeOnly) override;
    int32_t stepAccelerate() override;
    int32_t stepTurn() override;
    int32_t bounceOffWalls() override;
    // A real copy, not yet in the manager's list: the same state and parameters, its sprites
    // going on from where these are.
    [[nodiscard]] std::unique_ptr<LaserDataInf> clone() const override;

    // The front end: origin + (cos, sin)(angle) * length, z 0.
    [[nodiscard]] Vec3 pointAtTip() const;

    LaserLineParamInf m_params;
    AnmVmInf m_bodyVm;
    AnmVmInf m_startVm;
    AnmVmInf m_tipVm;
    // Of m_angle, which moves only when the laser turns.
    mutable SinCosKeep m_angleSinCos;

private:
    void cutAtMarks(const std::vector<uint8_t>& marks, int32_t cancelled) override;
};

class LaserInfiniteInf : public LaserStraightInf {
public:
    void runTransforms() override;
    int32_t initialize(const void* params) override;
    int32_t update() override;
    void draw() override;
    int32_t cancel(int32_t itemMode, int32_t respectImmunity) override;
    int32_t collidePlayer(int32_t grazeOnly) override;

    LaserInfiniteParamInf m_params;
    AnmVmInf m_bodyVm;
    AnmVmInf m_originVm;

private:
    void cutAtMarks(const std::vector<uint8_t>& marks, int32_t cancelled) override;
};

class LaserBeamInf : public LaserDataInf {
public:
    void pointAt(float distance, Vec3* out) const override;
    void runTransforms() override {}
    void setFlag(int32_t value) override;
    int32_t initialize(const void* params) override;
    int32_t update() override { return 0; }
    void draw() override {}
    void release() override {}
    int32_t sweepRect() override { return 0; }
    int32_t cancel(int32_t itemMode, int32_t respectImmunity) override;
    int32_t hitTestCircle(const Vec3*, float) const override { return 0; }

    LaserBeamParamInf m_params;
    uint32_t m_beamFlags = 0;
};

struct CurvePieceInf {
    CurvePieceInf* m_next = nullptr;
    CurvePieceInf* m_prevPiece = nullptr;
    float m_startTime = 0.0f;
    float m_endTime = 0.0f;
    // 0 straight, 1 accelerated straight or two velocities, 2 turning.
    int32_t m_motion = 0;
    Vec3 m_dir;
    Vec3 m_startPos;
    float m_angle = 0.0f;
    float m_speed = 0.0f;
    float m_accel = 0.0f;
    float m_turn = 0.0f;
};

struct CurveNodeInf {
    Vec3 m_pos;
    Vec3 m_vec;
    float m_angle = 0.0f;
    float m_segLen = 0.0f;
};

// Where the path puts a node: position, speed and angle.
struct CurvePointInf {
    Vec3 pos;
    float speed = 0.0f;
    float angle = 0.0f;
};

// How far a turning piece's head has been stepped: the piece's motion it was stepped for (by
// the bits of what the steps read), the whole frames stepped and where they left the head. The
// next frame's head goes on from here instead of from the piece's start.
struct CurveWalk {
    uint32_t m_fromPos[3] = {};
    uint32_t m_fromAngle = 0;
    uint32_t m_fromSpeed = 0;
    uint32_t m_accel = 0;
    uint32_t m_turn = 0;
    // Negative: nothing stepped yet.
    int32_t m_frames = -1;
    Vec3 m_pos;
    float m_angle = 0.0f;
    float m_speed = 0.0f;
};

[[nodiscard]] CurvePointInf evalCurvePathFirst(const CurvePieceInf& piece, float age);
// The same, a turning piece's head carried on from the walk when it was made on the same motion
// and no later than this age, else stepped again from the piece's start; the walk is updated.
[[nodiscard]] CurvePointInf evalCurvePathFirst(const CurvePieceInf& piece, float age,
                                               CurveWalk* walk);
[[nodiscard]] CurvePointInf evalCurvePathNode(const CurvePieceInf& piece, const CurvePointInf& prev,
                                              float age);

class LaserCurveInf : public LaserDataInf {
public:
    LaserCurveInf() = default;
    ~LaserCurveInf() override;
    LaserCurveInf(const LaserCurveInf&) = delete;
    LaserCurveInf& operator=(const LaserCurveInf&) = delete;

    void pointAt(float distance, Vec3* out) const override;
    void runTransforms() override;
    int32_t initialize(const void* params) override;
    int32_t update() override;
    void draw() override;
    void release() override;
    // The live nodes of the trail, head first.
    [[nodiscard]] std::span<const CurveNodeInf> liveNodes() const {
        return {m_nodes.data(),
                std::min(m_nodes.size(), static_cast<size_t>(std::max(m_nodeCount, 0)))};
    }
    int32_t sweepRect() override;
    int32_t cancelInRect(const Vec3* centre, Vec2 size, float angle, int32_t itemMode,
                         int32_t respectImmunity) override;
    int32_t cancelInCircle(const Vec3* centre, float radius, int32_t itemMode,
                           int32_t respectImmunity) override;
    int32_t cancel(int32_t itemMode, int32_t respectImmunity) override;
    int32_t hitTestCircle(const Vec3* point, float radius) const override;
    int32_t collidePlayer(int32_t grazeOnly) override;
    int32_t stepAccelerate() override;
    int32_t stepAngularAccel() override;
    int32_t stepTurn() override;
    int32_t stepHold() override;

    // Places every node along the path for the current age clock.
    void evaluateNodes();
    [[nodiscard]] int32_t nodeCount() const { return m_nodeCount; }
    [[nodiscard]] const CurveNodeInf& node(int32_t i) const { return m_nodes[i]; }
    [[nodiscard]] const std::vector<AnmVertex2D>& vertices() const { return m_vertices; }

    LaserCurveParamInf m_params;
    AnmVmInf m_bodyVm;
    AnmVmInf m_headVm;
    CurvePieceInf m_path;

private:
    void evaluateStraightNodes();
    void appendPiece(int32_t motion, const EtExInf& e);
    // A piece of the motion from the end of `last`, cut at the start time; open-ended.
    CurvePieceInf* appendPieceAfter(CurvePieceInf* last, float start, int32_t motion);
    void freePieces();
    // A piece owned by the laser, to be linked after m_path.
    [[nodiscard]] CurvePieceInf* newPiece(const CurvePieceInf& from);
    // Drops the first k nodes: the clock goes back k frames.
    void dropLeading(int32_t k);
    // Marks the nodes inside the test, with their effects and items; a trail marked whole is
    // deleted. The marked count.
    int32_t markNodes(const LaserCutArea& area, int32_t itemMode, std::vector<uint8_t>* marks);
    // The area cancels: the nodes inside are marked, then the trail is cut around them; the
    // marked count.
    int32_t cancelInArea(const LaserCutArea& area, int32_t itemMode, int32_t respectImmunity);
    // A circle keeps one run: what is behind k marked nodes at the front, else what is behind
    // the first hole, or the front run when that hole reaches the end.
    void cutByCircle(const std::vector<uint8_t>& marks, int32_t k);
    // A rectangle keeps the first unmarked run and sends the longer runs behind off as trails.
    void cutByRect(const std::vector<uint8_t>& marks, int32_t k);

    std::vector<CurveNodeInf> m_nodes;
    std::vector<AnmVertex2D> m_vertices;
    // The node count and image rows (their bits) the vertices' depths, colours and texture
    // coordinates were last written for: a draw with the same writes only the positions.
    int32_t m_laidOutNodes = -1;
    uint32_t m_laidOutTop = 0;
    uint32_t m_laidOutBottom = 0;
    int32_t m_nodeCount = 0;
    // Every piece after m_path; the pieces' links only borrow them.
    std::vector<std::unique_ptr<CurvePieceInf>> m_ownedPieces;
    // The head's walk along a turning piece, so that an old trail costs what a young one does.
    CurveWalk m_headWalk;
};

// Shared by the kinds ------------------------------------------------------------------------

[[nodiscard]] bool outsidePlayfield(Vec3 p, float margin);
// The angle from the point to the player (pi/2 when on top of it).
[[nodiscard]] float laserAimAngle(Vec3 from);
// An angle parameter by the special values: at or below -999990 the keep value, at or above
// 999990 aimed from the point, else itself.
[[nodiscard]] float laserExAngle(float a, float keep, Vec3 from);
// Samples at 8, 24, 40, ... from the origin, at least 8 short of the end: none below 16.
[[nodiscard]] int32_t laserSampleCount(float length);
// The samples of a straight laser: an infinite laser of length 16 or less has none.
[[nodiscard]] int32_t laserSamplesOf(const LaserDataInf* laser);
// The cancel effect of a laser of the type and colour at the point, then the
// item its cancel gives by the item mode.
void laserCancelAt(int32_t type, int32_t colour, const Vec3* point, int32_t itemMode);
// The same for a node of a curve laser, whose effect does not follow its type.
void curveCancelAt(int32_t colour, const Vec3* point, int32_t itemMode);
// The body sprite stretched over width x length of its current image.
void scaleLaserBody(AnmVmInf* vm, float width, float length);
// The body sprite drawn from the origin along the angle.
void drawLaserBody(AnmVmInf* vm, Vec3 origin, float angle);
// The sprite started on a script of bullet.anm with the image remap given, false when the file
// or script is missing.
bool startLaserVm(AnmVmInf* vm, int32_t script, const AnmImageRemap& remap = {});
// The body's image remap: a line or infinite laser's follows its type row, a curve laser's
// shows the colour's one trail image.
[[nodiscard]] AnmImageRemap lineLaserImages(const LaserDataInf* laser);
[[nodiscard]] AnmImageRemap curveLaserImages(const LaserDataInf* laser);
// A copy of one of the laser's sprites for its clone: it goes on from where the original is,
// outside every list.
void copyLaserVm(AnmVmInf* dst, const AnmVmInf& src);
// The player's rotated-box test along a laser: 0 nothing, 1 hit, 2 graze.
int32_t laserBoxTest(Vec3 origin, float length, float width, float angle, int32_t grazeOnly);
// The box test of a straight laser against the player: a hit cancels the laser around the
// player, a graze grazes it. The test's result.
int32_t collideLaserBox(LaserDataInf* laser, Vec3 origin, float length, float width,
                        int32_t grazeOnly);
// The spawn in a laser's name, as LaserManagerInf::spawnLaser (nothing without a manager).
int32_t spawnLaserFromLaser(int32_t kind, const void* params);
// The EX_SHOOT pair of a laser's list fired from a point.
void laserShoot(const LaserDataInf* laser, const EtExInf* ex, int32_t index, Vec3 from);

// The body on the type row's script and the flare at the origin (line and infinite lasers).
void startLaserBodyAndOrigin(LaserDataInf* laser, AnmVmInf* body, AnmVmInf* origin);
// The transform starts the line and curve lasers share; false for a kind the caller handles.
bool startLaserEntry(LaserDataInf* laser, EtExInf& entry, AnmVmInf* body,
                     const AnmImageRemap& remap);
// One frame of transform passes (line or curve laser).
void runLaserTransformPasses(LaserDataInf* laser, bool curve);
// The stop-and-turn step of the line and curve lasers.
int32_t stepLaserTurn(LaserDataInf* laser, int32_t exSound);
// A graze along a straight laser, every third frame of grazing.
void grazeLaserLine(LaserDataInf* laser);

// fn(i, point) for each 16-unit sample along a straight laser.
template <typename Fn>
void forEachLaserSample(const LaserDataInf* laser, Fn fn) {
    const int32_t n = laserSamplesOf(laser);
    for (int32_t i = 0; i < n; ++i) {
        Vec3 p;
        laser->pointAt(8.0f + kLaserSampleStep * static_cast<float>(i), &p);
        fn(i, p);
    }
}

// Marks the samples inside the area, each with its cancel effect and item; the marked count.
inline int32_t markLaserSamples(const LaserDataInf* laser, const LaserCutArea& area,
                                int32_t itemMode, std::vector<uint8_t>* marks) {
    marks->assign(static_cast<size_t>(laserSamplesOf(laser)), 0);
    int32_t marked = 0;
    forEachLaserSample(laser, [&](int32_t i, Vec3 p) {
        if (area.contains(p)) {
            (*marks)[i] = 1;
            ++marked;
            laserCancelAt(laser->m_type, laser->m_colour, &p, itemMode);
        }
    });
    return marked;
}

// fn(begin, end) for each run of unmarked entries from `from` on: what a cut leaves to fly on.
template <typename Fn>
void forEachUnmarkedRun(const std::vector<uint8_t>& marks, int32_t from, Fn fn) {
    const auto n = static_cast<int32_t>(marks.size());
    for (int32_t i = from; i < n;) {
        if (marks[i] != 0) {
            ++i;
            continue;
        }
        int32_t end = i;
        while (end < n && marks[end] == 0) {
            ++end;
        }
        fn(i, end);
        i = end;
    }
}
