#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bullet_fixture.h"
#include "core/maths/maths.h"
#include "game/laser/laser.h"
#include "game/laser/laser_kinds.h"

namespace bullettest {
namespace {

// What the stand-in player's box test answers, and the boxes it was asked about.
struct BoxTest {
    int32_t answer = 0;
    int32_t asked = 0;
    float lastLength = 0.0f;
    float lastWidth = 0.0f;
};
// The hook's lambda captures nothing, so this global is its only link to the test. It outlives the
// fixture, which is why SetUp resets it before installing the hook; otherwise an answer of 1 left
// by one test would cause hits in the next.
BoxTest g_box;

class LaserTest : public BulletTest {
protected:
    void SetUp() override {
        BulletTest::SetUp();
        g_box = BoxTest{};
        g_bulletLinks.hitTestRotatedBox = [](const Vec3*, float length, float width, float,
                                             int32_t) {
            ++g_box.asked;
            g_box.lastLength = length;
            g_box.lastWidth = width;
            return g_box.answer;
        };
        m_lasers = LaserManagerInf::create();
        ASSERT_NE(m_lasers, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an ASSERT in SetUp has failed, so the manager may not
        // exist here. It is shut down before the base fixture takes its own state down.
        if (g_laserManager != nullptr) {
            g_laserManager->shutdown();
        }
        BulletTest::TearDown();
    }

    // Gives a line laser of width 8 with both sounds set to -1; a test then changes only the
    // fields it studies. The angle is in radians: 0 points along +x and kPi / 2 along +y.
    static LaserLineParamInf line(Vec3 pos, float angle, float length, float maxLength,
                                  float speed) {
        LaserLineParamInf p;
        initLaserLineParams(&p);
        p.m_pos = pos;
        p.m_angle = angle;
        p.m_length = length;
        p.m_maxLength = maxLength;
        p.m_speed = speed;
        p.m_width = 8.0f;
        p.m_shootSound = -1;
        p.m_exSound = -1;
        return p;
    }
    // Relies on a new laser being appended at the tail. The cast is unchecked, so Kind must match
    // the kind number, and after a refused spawn the tail would be some other laser or the
    // sentinel.
    template <typename Kind>
    Kind* spawn(int32_t kind, const void* params) {
        const int32_t before = m_lasers->m_count;
        EXPECT_NE(m_lasers->spawnLaser(kind, params), 0);
        EXPECT_EQ(m_lasers->m_count, before + 1);
        return static_cast<Kind*>(m_lasers->m_tail);
    }
    void update(int32_t n = 1) {
        for (int32_t i = 0; i < n; ++i) {
            (void)LaserManagerInf::laserUpdateTask(m_lasers);
        }
    }
    std::vector<LaserDataInf*> lasers() const {
        std::vector<LaserDataInf*> out;
        for (LaserDataInf* l = m_lasers->first(); l != nullptr; l = l->m_next) {
            out.push_back(l);
        }
        return out;
    }

    LaserManagerInf* m_lasers = nullptr;
};

// The manager ---------------------------------------------------------------------------------

TEST_F(LaserTest, TheFiveHundredAndThirteenthLaserIsRefusedAndIdsNeverNameNothing) {
    LaserBeamParamInf beam;
    initLaserBeamParams(&beam);
    int32_t last = 0;
    for (int32_t i = 0; i < kLaserLimit; ++i) {
        const int32_t id = m_lasers->spawnLaser(LASER_BEAM, &beam);
        EXPECT_GT(id, last);
        EXPECT_GT(id, kLaserFirstId);
        last = id;
    }
    // A full list answers 0, which no real id can equal because each id above was greater than the
    // last, starting from 0.
    EXPECT_EQ(m_lasers->spawnLaser(LASER_BEAM, &beam), 0);
    EXPECT_EQ(m_lasers->m_count, kLaserLimit);
    m_lasers->deleteAllLasers();
    // A kind outside the four makes nothing and still takes an id.
    EXPECT_GT(m_lasers->spawnLaser(7, &beam), last);
    EXPECT_GT(m_lasers->spawnLaser(-1, &beam), last);
    EXPECT_EQ(m_lasers->m_count, 0);
    // An empty list has its tail on the manager's own sentinel, so m_tail is not null even when
    // there is no laser to cast it to.
    EXPECT_EQ(m_lasers->m_tail, &m_lasers->m_sentinel);
}

TEST_F(LaserTest, AWhollyCancelledLaserIsDrawnThenGoneAtTheSecondUpdate) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 64.0f, 64.0f, 0.0f);
    auto* first = spawn<LaserLineInf>(LASER_LINE, &p);
    auto* tail = spawn<LaserLineInf>(LASER_LINE, &p);
    update();
    const Vec3 centre = {32.0f, 100.0f, 0.0f};
    // A line laser is sampled every 16 units starting 8 from its origin. A length of 64 has
    // samples at 8, 24, 40 and 56, all inside the circle, so two lasers give 8.
    EXPECT_EQ(m_lasers->cancelInCircle(&centre, 100.0f, 0, 1), 8);
    // Both still listed, neither removed: drawn in this frame and the next.
    EXPECT_EQ(first->m_state, LASER_ACTIVE);
    update();
    EXPECT_EQ(m_lasers->m_count, 2);
    update();
    EXPECT_EQ(m_lasers->m_count, 0);
    EXPECT_EQ(m_lasers->m_tail, &m_lasers->m_sentinel);
    (void)tail;
}

TEST_F(LaserTest, SceneFlagsStopUpdatesOrStopTimeButKeepCollisions) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 32.0f, 32.0f, 4.0f);
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    g_fake.sceneFlags = 0x400;
    update();
    EXPECT_EQ(g_box.asked, 0);
    // Flag 0x2 still runs the update: the player is asked about once in each of the three frames,
    // but position and state timer stand still. Flag 0x400 above skips even the question.
    g_fake.sceneFlags = 0x2;
    update(3);
    EXPECT_FLOAT_EQ(l->m_pos.x, 0.0f);
    EXPECT_EQ(l->m_stateTimer.cur, 0);
    EXPECT_EQ(g_box.asked, 3);
    // The frozen frames must leave the global game speed as it was, or whatever runs after the
    // lasers would be slowed too.
    EXPECT_FLOAT_EQ(g_gameSpeed, 1.0f);
    g_fake.sceneFlags = 0;
    update();
    EXPECT_FLOAT_EQ(l->m_pos.x, 4.0f);
}

// The line laser ------------------------------------------------------------------------------

TEST_F(LaserTest, ALineLaserGrowsThenTravelsUntilItsRangeIsSpent) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, kPi / 2.0f, 0.0f, 64.0f, 4.0f);
    p.m_range = 80.0f;
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    update(16);
    // 16 updates at speed 4 fill the maximum of 64. Until then the origin stays put and only the
    // length grows, so nothing has been travelled.
    EXPECT_FLOAT_EQ(l->m_length, 64.0f);
    EXPECT_FLOAT_EQ(l->m_travelled, 0.0f);
    update(5);
    // Front at 20 + 64 > 80: shortened to what the range leaves.
    EXPECT_FLOAT_EQ(l->m_travelled, 20.0f);
    EXPECT_FLOAT_EQ(l->m_length, 60.0f);
    EXPECT_NEAR(l->m_pos.y, 120.0f, 1e-3f);
    // 14 more updates bring the travelled distance to 20 + 56 = 76, leaving a length of 4. The
    // next reaches the range of 80, the length falls to 0 and the laser goes.
    update(14);
    EXPECT_EQ(m_lasers->m_count, 1);
    update();
    EXPECT_EQ(m_lasers->m_count, 0);
}

TEST_F(LaserTest, ALaserLongerThanItsMaximumStartsDetachedAndTravelsAtOnce) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 48.0f, 16.0f, 4.0f);
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    // A laser still attached to its origin has travelled 0, so a positive value at spawn is what
    // marks it as detached and makes the first update move it instead of growing it.
    EXPECT_GT(l->m_travelled, 0.0f);
    update();
    EXPECT_FLOAT_EQ(l->m_pos.x, 4.0f);
}

TEST_F(LaserTest, ACircleOverTheMiddleCutsALineLaserInTwo) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 160.0f, 160.0f, 0.0f);
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    const Vec3 centre = {80.0f, 100.0f, 0.0f};
    // Samples at 72 and 88 lie in the circle.
    EXPECT_EQ(l->cancelInCircle(&centre, 20.0f, 1, 1), 2);
    EXPECT_EQ(g_fake.items.size(), 2u);
    // The cut reaches 8 either side of the samples hit: the near part ends at 72 - 8 = 64 and the
    // rest starts at 88 + 8 = 96, with 160 - 96 = 64 left. The near part's maximum drops too, so
    // it does not count as a laser that is still growing.
    EXPECT_FLOAT_EQ(l->m_length, 64.0f);
    EXPECT_FLOAT_EQ(l->m_params.m_maxLength, 64.0f);
    ASSERT_EQ(m_lasers->m_count, 2);
    auto* rest = static_cast<LaserLineInf*>(m_lasers->m_tail);
    EXPECT_NEAR(rest->m_pos.x, 96.0f, 1e-3f);
    EXPECT_FLOAT_EQ(rest->m_length, 64.0f);
    // A cut at the front moves the origin and detaches the laser.
    const Vec3 front = {0.0f, 100.0f, 0.0f};
    EXPECT_EQ(rest->cancelInCircle(&front, 1.0f, 0, 1), 0);
    // The rest starts at 96, so its first sample is at 104 and a radius of 1 is enough to hit it.
    // The origin then moves to 104 + 8 = 112, and the 16 units lost from the length are added to
    // the distance travelled.
    const Vec3 restFront = {104.0f, 100.0f, 0.0f};
    EXPECT_EQ(rest->cancelInCircle(&restFront, 1.0f, 0, 1), 1);
    EXPECT_NEAR(rest->m_pos.x, 112.0f, 1e-3f);
    EXPECT_FLOAT_EQ(rest->m_length, 48.0f);
    EXPECT_FLOAT_EQ(rest->m_travelled, 16.0f);
}

TEST_F(LaserTest, AShortLaserIsNeverSampledAndImmunityGuardsIt) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 15.0f, 15.0f, 0.0f);
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    const Vec3 centre = {8.0f, 100.0f, 0.0f};
    EXPECT_EQ(l->cancelInCircle(&centre, 50.0f, 1, 1), 0);
    // The last argument of cancel decides whether immunity counts: with 1 the laser survives, with
    // 0 it is removed. The result is 0 both times because it counts samples, and a length of 15
    // has none, so 0 does not mean that the cancel was refused.
    l->m_immune = 5;
    EXPECT_EQ(l->cancel(1, 1), 0);
    EXPECT_EQ(l->m_state, LASER_ACTIVE);
    EXPECT_EQ(l->cancel(1, 0), 0);
    EXPECT_EQ(l->m_state, LASER_REMOVED);
    EXPECT_TRUE(g_fake.items.empty());
}

TEST_F(LaserTest, ThePlayerTouchingAWideLaserCutsAGapAroundThePlayer) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 160.0f, 160.0f, 0.0f);
    p.m_width = 40.0f;
    g_fake.playerPos = {80.0f, 100.0f, 0.0f};
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    g_box.answer = 1;
    update();
    // The box is the middle four fifths, narrowed for a wide laser.
    EXPECT_FLOAT_EQ(g_box.lastLength, 128.0f);
    EXPECT_FLOAT_EQ(g_box.lastWidth, 12.0f);
    // The near part ends at 64, so the cut around the player at 80 took the samples at 72 and 88
    // but spared the one at 56, 24 away.
    EXPECT_FLOAT_EQ(l->m_length, 64.0f);
    EXPECT_EQ(m_lasers->m_count, 2);
}

TEST_F(LaserTest, ABounceEntryOfThreeMakesAtMostThreeGenerations) {
    LaserLineParamInf p = line({0.0f, 400.0f, 0.0f}, -kPi / 2.0f, 32.0f, 32.0f, 16.0f);
    p.m_ex[0] = ex(EX_BOUNCE, {3, 0x3}, {-1.0f});
    spawn<LaserLineInf>(LASER_LINE, &p);
    int32_t most = 0;
    for (int32_t i = 0; i < 400; ++i) {
        update();
        most = std::max(most, m_lasers->m_count);
    }
    EXPECT_EQ(m_lasers->m_count, 0);
    // The peak counts lasers alive together, not the total spawned: a bounced laser appears while
    // the one before it is still listed. The empty list after 400 updates shows that the bounces
    // run out.
    EXPECT_EQ(most, 2);
    // With mask bit 0x10 the wall only ends the bounce.
    p.m_ex[0] = ex(EX_BOUNCE, {3, 0x13}, {-1.0f});
    spawn<LaserLineInf>(LASER_LINE, &p);
    most = 0;
    for (int32_t i = 0; i < 60; ++i) {
        update();
        most = std::max(most, m_lasers->m_count);
    }
    EXPECT_EQ(most, 1);
}

// The infinite laser and the beam ------------------------------------------------------------

struct Phase {
    int32_t state;
    float width;
};

TEST_F(LaserTest, AnInfiniteLaserWarnsWidensHoldsAndNarrows) {
    LaserInfiniteParamInf p;
    initLaserInfiniteParams(&p);
    p.m_pos = {0.0f, 50.0f, 0.0f};
    p.m_angle = kPi / 2.0f;
    p.m_maxLength = 300.0f;
    p.m_width = 16.0f;
    p.m_warnTime = 2;
    p.m_expandTime = 4;
    p.m_activeTime = 3;
    p.m_shrinkTime = 4;
    p.m_shootSound = -1;
    auto* l = spawn<LaserInfiniteInf>(LASER_INFINITE, &p);
    // One row per update, 2 + 4 + 3 + 4 = 13 in all, with states 3 warning, 4 widening, 2 full and
    // 5 narrowing. The first widening row still has the warning width of 2; after that the width
    // changes by 16 / 4 = 4 an update. The first narrowing row is likewise still at the full 16.
    const Phase phases[] = {{3, 2},  {3, 2},  {4, 2},  {4, 4},  {4, 8}, {4, 12}, {2, 16},
                            {2, 16}, {2, 16}, {5, 16}, {5, 12}, {5, 8}, {5, 4}};
    for (size_t i = 0; i < std::size(phases); ++i) {
        update();
        EXPECT_EQ(l->m_state, phases[i].state) << "update " << i + 1;
        EXPECT_FLOAT_EQ(l->m_width, phases[i].width) << "update " << i + 1;
    }
    // The length grows in every phase, not only while widening: 13 updates of 8 give 104, well
    // under the maximum of 300.
    EXPECT_FLOAT_EQ(l->m_length, 104.0f);
    update();
    EXPECT_EQ(m_lasers->m_count, 0);

    // All four durations 0: widening at the first update, gone at the second.
    p.m_warnTime = p.m_expandTime = p.m_activeTime = p.m_shrinkTime = 0;
    l = spawn<LaserInfiniteInf>(LASER_INFINITE, &p);
    update();
    EXPECT_EQ(l->m_state, LASER_WIDENING);
    update();
    EXPECT_EQ(m_lasers->m_count, 0);
}

TEST_F(LaserTest, OnlyAWideningOrFullInfiniteLaserTouchesThePlayer) {
    LaserInfiniteParamInf p;
    initLaserInfiniteParams(&p);
    p.m_length = 100.0f;
    p.m_maxLength = 100.0f;
    p.m_width = 40.0f;
    p.m_warnTime = 2;
    p.m_expandTime = 1;
    p.m_activeTime = 1;
    p.m_shrinkTime = 5;
    p.m_shootSound = -1;
    spawn<LaserInfiniteInf>(LASER_INFINITE, &p);
    // Running totals, so a repeated number means that the player was not asked about in that
    // update. The hook keeps answering 0, so no touch cuts the laser and disturbs the phases.
    std::vector<int32_t> asked;
    for (int32_t i = 0; i < 7; ++i) {
        update();
        asked.push_back(g_box.asked);
    }
    // Warning for two updates, widening, full, then narrowing.
    EXPECT_EQ(asked, (std::vector<int32_t>{0, 0, 1, 2, 2, 2, 2}));
    // An infinite laser tests nine tenths of its length, where a line laser tests four fifths.
    EXPECT_FLOAT_EQ(g_box.lastLength, 90.0f);
}

TEST_F(LaserTest, ACutAtTheOriginRegrowsAndTheRestFliesOffAsALineLaser) {
    LaserInfiniteParamInf p;
    initLaserInfiniteParams(&p);
    p.m_pos = {0.0f, 50.0f, 0.0f};
    p.m_angle = kPi / 2.0f;
    p.m_length = 200.0f;
    p.m_maxLength = 200.0f;
    p.m_width = 16.0f;
    p.m_warnTime = 100;
    p.m_shootSound = -1;
    auto* l = spawn<LaserInfiniteInf>(LASER_INFINITE, &p);
    const Vec3 origin = {0.0f, 50.0f, 0.0f};
    // The long warning time keeps the laser in its first phase, which shows that it can be cut
    // before it is able to hurt. The gap is 24 long: the rest starts at 50 + 24 = 74 with 200 - 24
    // = 176 left, so it still ends at 250.
    EXPECT_EQ(l->cancelInCircle(&origin, 20.0f, 0, 1), 1);
    EXPECT_FLOAT_EQ(l->m_length, 0.0f);
    ASSERT_EQ(m_lasers->m_count, 2);
    auto* rest = static_cast<LaserLineInf*>(m_lasers->m_tail);
    EXPECT_EQ(rest->m_kind, LASER_LINE);
    EXPECT_NEAR(rest->m_pos.y, 74.0f, 1e-3f);
    EXPECT_FLOAT_EQ(rest->m_length, 176.0f);
    EXPECT_FLOAT_EQ(rest->m_speed, 8.0f);
    update();
    EXPECT_FLOAT_EQ(l->m_length, 8.0f);
    // Its front stops where the infinite laser's maximum ends.
    EXPECT_NEAR(rest->m_pos.y + rest->m_length, 250.0f, 1e-3f);
}

TEST_F(LaserTest, ABeamNeverShowsNorHurtsAndGoesOnlyWhenImmunityIsIgnored) {
    LaserBeamParamInf p;
    initLaserBeamParams(&p);
    p.m_length = 300.0f;
    auto* l = spawn<LaserBeamInf>(LASER_BEAM, &p);
    // A hit is prepared so that a beam which did ask would be answered with a touch; the count of
    // 0 shows that the question is not even put.
    g_box.answer = 1;
    update(10);
    EXPECT_EQ(g_box.asked, 0);
    EXPECT_EQ(l->cancel(1, 1), 0);
    update(3);
    EXPECT_EQ(m_lasers->m_count, 1);
    EXPECT_EQ(m_lasers->cancelAll(0), 1);
    update(2);
    EXPECT_EQ(m_lasers->m_count, 0);
}

// The curve laser -----------------------------------------------------------------------------

TEST(CurvePath, StepsBackOneFrameExactlyOnStraightAndTurningPieces) {
    CurvePieceInf straight;
    straight.m_endTime = 1000.0f;
    straight.m_startPos = {10.0f, 20.0f, 0.0f};
    straight.m_angle = 0.5f;
    // The direction must be kept in step with m_angle by hand, as the piece holds both.
    straight.m_dir = {std::cos(0.5f), std::sin(0.5f), 0.0f};
    straight.m_speed = 3.0f;
    CurvePieceInf turning = straight;
    turning.m_motion = 2;
    turning.m_accel = 0.1f;
    turning.m_turn = 0.05f;
    for (const CurvePieceInf* p : {&straight, &turning}) {
        for (float age : {1.0f, 5.5f, 12.25f}) {
            // The node function gets a point one frame younger from the point ahead of it, while
            // the first function works from the start of the piece. Both must agree, or a trail
            // would drift apart along its nodes. Age 1 steps back exactly to the start; 5.5 and
            // 12.25 cover part frames.
            const CurvePointInf here = evalCurvePathFirst(*p, age);
            const CurvePointInf back = evalCurvePathNode(*p, here, age);
            const CurvePointInf want = evalCurvePathFirst(*p, age - 1.0f);
            EXPECT_NEAR(back.pos.x, want.pos.x, 1e-3f) << p->m_motion << " " << age;
            EXPECT_NEAR(back.pos.y, want.pos.y, 1e-3f) << p->m_motion << " " << age;
            EXPECT_NEAR(back.speed, want.speed, 1e-4f);
        }
    }
    // Turning: two whole frames then half of the third.
    const CurvePointInf t = evalCurvePathFirst(turning, 2.5f);
    // Position moves with the old angle and speed before either changes. The steps are 3 at angle
    // 0.5, 3.1 at 0.55, then half of 3.2 at 0.6; swapping the order would shift every later point.
    float x = 10.0f;
    float a = 0.5f;
    float s = 3.0f;
    for (int i = 0; i < 2; ++i) {
        x += std::cos(a) * s;
        a += 0.05f;
        s += 0.1f;
    }
    x += std::cos(a) * s * 0.5f;
    EXPECT_NEAR(t.pos.x, x, 1e-3f);
}

// The clock is the age the trail starts with. Node i sits where the path was i frames earlier, and
// at the origin if that is before the start.
LaserCurveParamInf curve(int32_t nodes, float speed, float clock = 0.0f) {
    LaserCurveParamInf p;
    initLaserCurveParams(&p);
    p.m_pos = {0.0f, 100.0f, 0.0f};
    p.m_speed = speed;
    p.m_width = 8.0f;
    p.m_nodeCount = nodes;
    p.m_clock = clock;
    p.m_shootSound = -1;
    return p;
}

TEST_F(LaserTest, ANewTrailSitsAtItsOriginAndNodeILeavesIFramesLater) {
    LaserCurveParamInf p = curve(4, 2.0f);
    auto* l = spawn<LaserCurveInf>(LASER_CURVE, &p);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(l->node(i).m_pos.x, 0.0f);
    }
    update(3);
    // Nodes are placed before the clock advances, so the third update uses clock 2: node 0 is at 2
    // * 2 = 4, node 1 at 2, and nodes 2 and 3 have not left the origin.
    EXPECT_FLOAT_EQ(l->node(0).m_pos.x, 4.0f);
    EXPECT_FLOAT_EQ(l->node(1).m_pos.x, 2.0f);
    EXPECT_FLOAT_EQ(l->node(2).m_pos.x, 0.0f);
    EXPECT_FLOAT_EQ(l->node(3).m_pos.x, 0.0f);
    // Frozen nodes stay while the clock runs on.
    l->m_listFlags |= LASER_NODES_FROZEN;
    update(2);
    EXPECT_FLOAT_EQ(l->node(0).m_pos.x, 4.0f);
    EXPECT_EQ(l->m_lifeTimer.cur, 5);
    // A strip of two vertices a node, half the width either side.
    l->draw();
    EXPECT_FLOAT_EQ(l->vertices()[0].y - l->vertices()[1].y, 8.0f);
    // Vertex 6 is the first of node 3, the last node, so the texture coordinate reaches 1 at the
    // tail.
    EXPECT_FLOAT_EQ(l->vertices()[6].u, 1.0f);
}

TEST_F(LaserTest, ATurnAppendedAtAnAgeBendsEachNodeAsItPassesThatAge) {
    LaserCurveParamInf p = curve(8, 2.0f);
    p.m_ex[0] = ex(EX_ANGULAR, {-1, 10}, {0.0f, 0.1f});
    auto* l = spawn<LaserCurveInf>(LASER_CURVE, &p);
    update(13);
    // Clock 12: node 0 has turned for two frames, node 1 for none yet, node 2 is at the bend.
    EXPECT_GT(l->node(0).m_pos.y, 100.1f);
    EXPECT_NEAR(l->node(1).m_pos.y, 100.0f, 1e-3f);
    EXPECT_NEAR(l->node(2).m_pos.x, 20.0f, 1e-3f);
    EXPECT_NEAR(l->node(2).m_pos.y, 100.0f, 1e-3f);
    update();
    EXPECT_GT(l->node(1).m_pos.y, 100.1f);
    EXPECT_NEAR(l->node(2).m_pos.y, 100.0f, 1e-3f);
}

TEST_F(LaserTest, BadNodeCountsAndClocksFromDataNeitherCrashNorHang) {
    LaserCurveParamInf none = curve(0, 2.0f);
    auto* l = spawn<LaserCurveInf>(LASER_CURVE, &none);
    // A trail that cannot be built is still listed and given an id, so spawn() succeeds; it is
    // only marked as removed. A count that is too high is cut down to the limit instead.
    EXPECT_EQ(l->m_state, LASER_REMOVED);
    LaserCurveParamInf nan = curve(8, 2.0f, std::nanf(""));
    EXPECT_EQ(spawn<LaserCurveInf>(LASER_CURVE, &nan)->m_state, LASER_REMOVED);
    LaserCurveParamInf many = curve(1000, 2.0f);
    EXPECT_EQ(spawn<LaserCurveInf>(LASER_CURVE, &many)->nodeCount(), kCurveMaxNodes);
    LaserCurveParamInf one = curve(1, 2.0f);
    spawn<LaserCurveInf>(LASER_CURVE, &one)->draw();
    // A huge starting age on a turning path would take a billion steps if walked frame by frame,
    // so simply returning from the updates is the check.
    LaserCurveParamInf old = curve(16, 0.0f, 1.0e9f);
    old.m_ex[0] = ex(EX_ANGULAR, {-1, 0}, {0.0f, 0.1f});
    spawn<LaserCurveInf>(LASER_CURVE, &old);
    update(2);
    // A list that jumps back over its piece entries stops adding pieces.
    LaserCurveParamInf loop = curve(16, 2.0f);
    loop.m_ex[0] = ex(EX_ACCEL, {-1, 5}, {0.1f, -999.0f}, 1);
    loop.m_ex[1] = ex(EX_JUMP, {0}, {}, 1);
    spawn<LaserCurveInf>(LASER_CURVE, &loop);
    update(50);
    EXPECT_GE(m_lasers->m_count, 1);
}

TEST_F(LaserTest, ARectangleCancelSendsTheRunsBehindOffAsTrailsOfTheirOwn) {
    // Nodes along x at 4 (19 - i).
    LaserCurveParamInf p = curve(20, 4.0f, 19.0f);
    auto* l = spawn<LaserCurveInf>(LASER_CURVE, &p);
    const Vec3 centre = {44.0f, 100.0f, 0.0f};
    // The size is the full extent, so the box spans x 39 to 49 and holds nodes 7, 8 and 9 at 48,
    // 44 and 40. Nodes 0 to 6 stay with the trail and nodes 10 to 19 become a new one, whose first
    // node is at 36.
    EXPECT_EQ(l->cancelInRect(&centre, {10.0f, 10.0f}, 0.0f, 0, 1), 3);
    EXPECT_EQ(l->nodeCount(), 7);
    ASSERT_EQ(m_lasers->m_count, 2);
    auto* rest = static_cast<LaserCurveInf*>(m_lasers->m_tail);
    EXPECT_EQ(rest->nodeCount(), 10);
    EXPECT_FLOAT_EQ(rest->node(0).m_pos.x, 36.0f);
    EXPECT_EQ(rest->m_exIndex, 99);
    // Cutting the front leaves fewer than 4 nodes: the trail goes.
    const Vec3 front = {70.0f, 100.0f, 0.0f};
    // The box spans 60 to 80 and its edge counts, so node 4 at exactly 60 is cut with nodes 0 to
    // 3. Two nodes are left, too few for a trail. Deletion is only requested here, so the pointer
    // can still be read.
    EXPECT_EQ(l->cancelInRect(&front, {20.0f, 10.0f}, 0.0f, 0, 1), 5);
    EXPECT_NE(l->deferredDeletion(), 0u);
}

} // namespace
} // namespace bullettest
