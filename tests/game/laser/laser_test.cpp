#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "anm/anm_file.h"
#include "core/app/system.h"
#include "core/maths/maths.h"
#include "game/bullet_fixture.h"
#include "game/laser/laser.h"
#include "game/laser/laser_kinds.h"
#include "game/player/player.h"

namespace bullettest {
namespace {

class LaserTest : public BulletTest {
protected:
    void SetUp() override {
        BulletTest::SetUp();
        m_lasers = LaserManagerInf::create();
        ASSERT_NE(m_lasers, nullptr);
    }
    void TearDown() override {
        if (g_laserManager != nullptr) {
            g_laserManager->shutdown();
        }
        BulletTest::TearDown();
    }

    // The player 8 px beside a narrow line laser along +x at y 100 (of the width), with a hit
    // box of 1 px each way: outside the laser's box, within the 16 px of its graze reach.
    static void grazeBeside(float width) {
        g_player->m_hitHalf = {1.0f, 1.0f, 0.0f};
        g_player->m_pos = {16.0f, 100.0f + width / 4.0f + 8.0f, 0.0f};
    }
    // Whether a laser hit the player since the last call; the player is put back in normal
    // play, so that the next frame's test counts again.
    static bool playerWasHit() {
        const bool hit = g_player->m_state == PLAYER_HIT_WINDOW;
        g_player->m_state = PLAYER_NORMAL;
        setTimer(&g_player->m_invulnTimer, 0);
        return hit;
    }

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
    template <typename Kind>
    Kind* spawn(int32_t kind, const void* params) {
        const int32_t before = m_lasers->m_count;
        EXPECT_NE(m_lasers->spawnLaser(kind, params), 0);
        EXPECT_EQ(m_lasers->m_count, before + 1);
        return static_cast<Kind*>(m_lasers->m_tail->owner);
    }
    void update(int32_t n = 1) {
        for (int32_t i = 0; i < n; ++i) {
            (void)LaserManagerInf::laserUpdateTask(m_lasers);
        }
    }
    std::vector<LaserDataInf*> lasers() const {
        std::vector<LaserDataInf*> out;
        for (LaserDataInf* l = m_lasers->first(); l != nullptr; l = l->next()) {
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
    EXPECT_EQ(m_lasers->spawnLaser(LASER_BEAM, &beam), 0);
    EXPECT_EQ(m_lasers->m_count, kLaserLimit);
    m_lasers->deleteAllLasers();
    // A kind outside the four makes nothing and still takes an id.
    EXPECT_GT(m_lasers->spawnLaser(7, &beam), last);
    EXPECT_GT(m_lasers->spawnLaser(-1, &beam), last);
    EXPECT_EQ(m_lasers->m_count, 0);
    EXPECT_EQ(m_lasers->m_tail, &m_lasers->m_sentinel);
}

TEST_F(LaserTest, TheManagersTasksWaitDisabledForTheStageStart) {
    ASSERT_NE(m_lasers->m_updateEntry, nullptr);
    ASSERT_NE(m_lasers->m_drawEntry, nullptr);
    EXPECT_FALSE(m_lasers->m_updateEntry->enabled());
    EXPECT_FALSE(m_lasers->m_drawEntry->enabled());
}

TEST_F(LaserTest, AWhollyCancelledLaserIsDrawnThenGoneAtTheSecondUpdate) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 64.0f, 64.0f, 0.0f);
    auto* first = spawn<LaserLineInf>(LASER_LINE, &p);
    auto* tail = spawn<LaserLineInf>(LASER_LINE, &p);
    update();
    const Vec3 centre = {32.0f, 100.0f, 0.0f};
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
    // Beside the laser's box, within the player's graze reach: with the laser's clock stopped,
    // each test of the player is a graze.
    grazeBeside(l->m_width);
    g_gameScene->m_flags = GAME_SCENE_FROZEN;
    update();
    EXPECT_EQ(g_gameState.m_run.m_graze, 0);
    g_gameScene->m_flags = GAME_SCENE_SPRITES_PAUSED;
    update(3);
    EXPECT_FLOAT_EQ(l->m_pos.x, 0.0f);
    EXPECT_EQ(l->m_stateTimer.cur, 0);
    EXPECT_EQ(g_gameState.m_run.m_graze, 3);
    EXPECT_FLOAT_EQ(globalGameSpeed(), 1.0f);
    g_gameScene->m_flags = 0;
    update();
    EXPECT_FLOAT_EQ(l->m_pos.x, 4.0f);
}

// A wide line laser across the player at (80, 100): the hit cuts a gap and the rest beyond it
// becomes a fragment at the list's end.
LaserLineParamInf acrossThePlayer() {
    LaserLineParamInf p;
    initLaserLineParams(&p);
    p.m_pos = {0.0f, 100.0f, 0.0f};
    p.m_length = p.m_maxLength = 160.0f;
    p.m_width = 40.0f;
    p.m_shootSound = p.m_exSound = -1;
    return p;
}

TEST_F(LaserTest, LasersSpawnedAndDeletedInOneWalkKeepTheListWhole) {
    g_player->m_pos = {80.0f, 100.0f, 0.0f};
    LaserLineParamInf cut = acrossThePlayer();
    // Spends its range in its first update.
    LaserLineParamInf spent = line({0.0f, 300.0f, 0.0f}, 0.0f, 64.0f, 64.0f, 4.0f);
    spent.m_range = 4.0f;
    auto* a = spawn<LaserLineInf>(LASER_LINE, &cut);
    spawn<LaserLineInf>(LASER_LINE, &spent);
    update();
    // The fragment came after the laser that was deleted in the same walk, and was updated.
    ASSERT_EQ(m_lasers->m_count, 2);
    LaserDataInf* fragment = m_lasers->m_tail->owner;
    EXPECT_EQ(a->next(), fragment);
    EXPECT_EQ(fragment->m_link.prev->owner, a);
    EXPECT_NEAR(fragment->m_pos.x, 104.0f, 1e-3f);
    EXPECT_NE(fragment->m_listFlags & LASER_UPDATED, 0u);
    EXPECT_FLOAT_EQ(a->m_length, 64.0f);
    EXPECT_TRUE(playerWasHit());

    // Made during the tail's own update, a fragment waits for the next frame.
    m_lasers->deleteAllLasers();
    LaserLineParamInf still = line({0.0f, 300.0f, 0.0f}, 0.0f, 64.0f, 64.0f, 0.0f);
    spawn<LaserLineInf>(LASER_LINE, &still);
    spawn<LaserLineInf>(LASER_LINE, &cut);
    update();
    ASSERT_EQ(m_lasers->m_count, 3);
    fragment = m_lasers->m_tail->owner;
    EXPECT_EQ(fragment->m_listFlags & LASER_UPDATED, 0u);
    update();
    EXPECT_NE(fragment->m_listFlags & LASER_UPDATED, 0u);
    EXPECT_EQ(m_lasers->m_count, 3);
}

TEST_F(LaserTest, AtTheLimitCutsAndBouncesMakeNoCopies) {
    LaserBeamParamInf beam;
    initLaserBeamParams(&beam);
    for (int32_t i = 0; i < kLaserLimit - 2; ++i) {
        ASSERT_NE(m_lasers->spawnLaser(LASER_BEAM, &beam), 0);
    }
    LaserLineParamInf cut = acrossThePlayer();
    auto* l = spawn<LaserLineInf>(LASER_LINE, &cut);
    LaserLineParamInf bouncing = line({0.0f, 20.0f, 0.0f}, -kPi / 2.0f, 32.0f, 32.0f, 16.0f);
    bouncing.m_ex[0] = ex(EX_BOUNCE, {3, 0x3}, {-1.0f});
    auto* b = spawn<LaserLineInf>(LASER_LINE, &bouncing);
    ASSERT_EQ(m_lasers->m_count, kLaserLimit);
    const Vec3 player = {80.0f, 100.0f, 0.0f};
    EXPECT_EQ(l->cancelInRect(&player, {32.0f, 32.0f}, 0.0f, 0, 1), 2);
    // The front is kept short; the rest has no room.
    EXPECT_FLOAT_EQ(l->m_length, 64.0f);
    update(3);
    EXPECT_EQ(m_lasers->m_count, kLaserLimit);
    EXPECT_EQ(b->m_exActive & EX_BOUNCE, 0u);
}

// The line laser ------------------------------------------------------------------------------

TEST_F(LaserTest, ALineLaserGrowsThenTravelsUntilItsRangeIsSpent) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, kPi / 2.0f, 0.0f, 64.0f, 4.0f);
    p.m_range = 80.0f;
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    update(16);
    EXPECT_FLOAT_EQ(l->m_length, 64.0f);
    EXPECT_FLOAT_EQ(l->m_travelled, 0.0f);
    update(5);
    // Front at 20 + 64 > 80: shortened to what the range leaves.
    EXPECT_FLOAT_EQ(l->m_travelled, 20.0f);
    EXPECT_FLOAT_EQ(l->m_length, 60.0f);
    EXPECT_NEAR(l->m_pos.y, 120.0f, 1e-3f);
    update(14);
    EXPECT_EQ(m_lasers->m_count, 1);
    update();
    EXPECT_EQ(m_lasers->m_count, 0);
}

TEST_F(LaserTest, AStopAndTurnTurnsInTheFrameItsSlowFramesRunOut) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 32.0f, 32.0f, 2.0f);
    p.m_ex[0] = ex(EX_STEP, {4, 1, 0}, {kPi / 2.0f, 3.0f});
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    update(3);
    EXPECT_FLOAT_EQ(l->m_angle, 0.0f);
    update();
    EXPECT_FLOAT_EQ(l->m_angle, kPi / 2.0f);
    EXPECT_FLOAT_EQ(l->m_speed, 3.0f);
    EXPECT_EQ(l->m_exActive & EX_STEP, 0u);
}

TEST_F(LaserTest, ALaserLongerThanItsMaximumStartsDetachedAndTravelsAtOnce) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 48.0f, 16.0f, 4.0f);
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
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
    EXPECT_EQ(itemsMade().size(), 2u);
    EXPECT_FLOAT_EQ(l->m_length, 64.0f);
    EXPECT_FLOAT_EQ(l->m_params.m_maxLength, 64.0f);
    ASSERT_EQ(m_lasers->m_count, 2);
    auto* rest = static_cast<LaserLineInf*>(m_lasers->m_tail->owner);
    // The rest starts at its first sample, 8 + 16 * 6.
    EXPECT_NEAR(rest->m_pos.x, 104.0f, 1e-3f);
    EXPECT_FLOAT_EQ(rest->m_length, 64.0f);
    // A cut at the front moves the origin and detaches the laser.
    const Vec3 front = {0.0f, 100.0f, 0.0f};
    EXPECT_EQ(rest->cancelInCircle(&front, 1.0f, 0, 1), 0);
    const Vec3 restFront = {112.0f, 100.0f, 0.0f};
    EXPECT_EQ(rest->cancelInCircle(&restFront, 1.0f, 0, 1), 1);
    EXPECT_NEAR(rest->m_pos.x, 120.0f, 1e-3f);
    EXPECT_FLOAT_EQ(rest->m_length, 48.0f);
    EXPECT_FLOAT_EQ(rest->m_travelled, 16.0f);
}

TEST_F(LaserTest, AShortLaserIsNeverSampledAndImmunityGuardsIt) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 15.0f, 15.0f, 0.0f);
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    const Vec3 centre = {8.0f, 100.0f, 0.0f};
    EXPECT_EQ(l->cancelInCircle(&centre, 50.0f, 1, 1), 0);
    l->m_immune = 5;
    EXPECT_EQ(l->cancel(1, 1), 0);
    EXPECT_EQ(l->m_state, LASER_ACTIVE);
    EXPECT_EQ(l->cancel(1, 0), 0);
    EXPECT_EQ(l->m_state, LASER_REMOVED);
    EXPECT_TRUE(itemsMade().empty());
}

TEST_F(LaserTest, ThePlayerTouchingAWideLaserCutsAGapAroundThePlayer) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 160.0f, 160.0f, 0.0f);
    p.m_width = 40.0f;
    g_player->m_pos = {80.0f, 100.0f, 0.0f};
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    update();
    // The box (the middle four fifths, narrowed for a wide laser: the edge cases below) hit.
    EXPECT_TRUE(playerWasHit());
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

TEST_F(LaserTest, ACloneIsARealCopyThatOutlivesItsOriginal) {
    LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 0.0f, 64.0f, 4.0f);
    p.m_ex[0] = ex(EX_BOUNCE, {2, 0x3}, {-1.0f});
    auto* l = spawn<LaserLineInf>(LASER_LINE, &p);
    update(5);
    std::unique_ptr<LaserDataInf> copy = l->clone();
    ASSERT_NE(copy, nullptr);
    auto* c = static_cast<LaserLineInf*>(copy.get());
    EXPECT_EQ(c->m_link.next, nullptr);
    EXPECT_EQ(c->m_link.prev, nullptr);
    EXPECT_FLOAT_EQ(c->m_length, 20.0f);
    EXPECT_EQ(c->m_lifeTimer.cur, l->m_lifeTimer.cur);
    EXPECT_EQ(c->m_exActive, l->m_exActive);
    EXPECT_EQ(c->m_params.m_ex[0].m_iArg[0], 1);
    // Its sprites stand where the original's are, outside every list, showing the same images.
    for (auto [mine, theirs] :
         {std::pair{&c->m_bodyVm, &l->m_bodyVm}, std::pair{&c->m_startVm, &l->m_startVm},
          std::pair{&c->m_tipVm, &l->m_tipVm}}) {
        EXPECT_EQ(mine->m_scriptIndex, theirs->m_scriptIndex);
        EXPECT_EQ(mine->m_scriptOffset, theirs->m_scriptOffset);
        EXPECT_EQ(mine->m_spriteIndex, theirs->m_spriteIndex);
        EXPECT_EQ(mine->m_vmId, 0u);
    }
    EXPECT_EQ(c->m_bodyVm.m_imageRemap.owner, REMAP_LINE_LASER);
    EXPECT_EQ(c->m_bodyVm.m_imageRemap(1), l->m_bodyVm.m_imageRemap(1));
    // The copy goes on by itself once the original is gone.
    m_lasers->deleteAllLasers();
    EXPECT_EQ(c->update(), 0);
    c->draw();
    EXPECT_FLOAT_EQ(c->m_length, 24.0f);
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
    const Phase phases[] = {{3, 2},  {3, 2},  {4, 2},  {4, 4},  {4, 8}, {4, 12}, {2, 16},
                            {2, 16}, {2, 16}, {5, 16}, {5, 12}, {5, 8}, {5, 4}};
    for (size_t i = 0; i < std::size(phases); ++i) {
        update();
        EXPECT_EQ(l->m_state, phases[i].state) << "update " << i + 1;
        EXPECT_FLOAT_EQ(l->m_width, phases[i].width) << "update " << i + 1;
    }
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

TEST_F(LaserTest, AtHalfSpeedAnInfiniteLaserWidensSmoothlyButNarrowsByWholeFrames) {
    LaserInfiniteParamInf p;
    initLaserInfiniteParams(&p);
    p.m_maxLength = 300.0f;
    p.m_width = 16.0f;
    p.m_expandTime = 4;
    p.m_shrinkTime = 4;
    p.m_shootSound = -1;
    setGameSpeed(0.5f);
    auto* l = spawn<LaserInfiniteInf>(LASER_INFINITE, &p);
    std::vector<float> widening;
    std::vector<float> narrowing;
    for (int32_t i = 0; i < 40 && m_lasers->m_count > 0; ++i) {
        update();
        if (m_lasers->m_count == 0) {
            break;
        }
        if (l->m_state == LASER_WIDENING) {
            widening.push_back(l->m_width);
        } else if (l->m_state == LASER_NARROWING) {
            narrowing.push_back(l->m_width);
        }
    }
    setGameSpeed(1.0f);
    EXPECT_EQ(m_lasers->m_count, 0);
    EXPECT_NE(std::find(widening.begin(), widening.end(), 2.0f), widening.end());
    EXPECT_EQ(narrowing, (std::vector<float>{16, 16, 12, 12, 8, 8, 4, 4}));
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
    auto* l = spawn<LaserInfiniteInf>(LASER_INFINITE, &p);
    // On its line 5 px past nine tenths of its length, with a hit box of 1 px each way: a graze
    // each time the laser tests the player.
    g_player->m_hitHalf = {1.0f, 1.0f, 0.0f};
    g_player->m_pos = p.m_pos + Vec3{95.0f * std::cos(p.m_angle), 95.0f * std::sin(p.m_angle), 0};
    std::vector<int32_t> asked;
    for (int32_t i = 0; i < 7; ++i) {
        update();
        asked.push_back(l->m_grazeTimer.cur);
    }
    // Warning for two updates, widening, full, then narrowing.
    EXPECT_EQ(asked, (std::vector<int32_t>{0, 0, 1, 2, 2, 2, 2}));
    EXPECT_FALSE(playerWasHit());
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
    EXPECT_EQ(l->cancelInCircle(&origin, 20.0f, 0, 1), 1);
    EXPECT_FLOAT_EQ(l->m_length, 0.0f);
    ASSERT_EQ(m_lasers->m_count, 2);
    auto* rest = static_cast<LaserLineInf*>(m_lasers->m_tail->owner);
    EXPECT_EQ(rest->m_kind, LASER_LINE);
    EXPECT_NEAR(rest->m_pos.y, 74.0f, 1e-3f);
    EXPECT_FLOAT_EQ(rest->m_length, 176.0f);
    EXPECT_FLOAT_EQ(rest->m_speed, 8.0f);
    update();
    EXPECT_FLOAT_EQ(l->m_length, 8.0f);
    // Its front stops where the infinite laser's maximum ends.
    EXPECT_NEAR(rest->m_pos.y + rest->m_length, 250.0f, 1e-3f);

    // A rest that starts beyond the playfield grown by 32 flies off as nothing.
    m_lasers->deleteAllLasers();
    p.m_pos = {0.0f, 460.0f, 0.0f};
    l = spawn<LaserInfiniteInf>(LASER_INFINITE, &p);
    const Vec3 below = {0.0f, 460.0f, 0.0f};
    EXPECT_EQ(l->cancelInCircle(&below, 20.0f, 0, 1), 1);
    EXPECT_FLOAT_EQ(l->m_length, 0.0f);
    EXPECT_EQ(m_lasers->m_count, 1);
}

TEST_F(LaserTest, OnlyAnInfiniteLaserLongerThanSixteenIsSampledByCancels) {
    const Vec3 origin = {0.0f, 50.0f, 0.0f};
    for (const float length : {16.0f, 17.0f}) {
        LaserInfiniteParamInf p;
        initLaserInfiniteParams(&p);
        p.m_pos = origin;
        p.m_angle = kPi / 2.0f;
        p.m_length = length;
        p.m_maxLength = length;
        p.m_width = 16.0f;
        p.m_warnTime = 100;
        p.m_shootSound = -1;
        auto* l = spawn<LaserInfiniteInf>(LASER_INFINITE, &p);
        const int32_t samples = length > 16.0f ? 1 : 0;
        EXPECT_EQ(l->cancel(0, 0), samples) << length;
        EXPECT_EQ(l->cancelInCircle(&origin, 40.0f, 0, 1), samples) << length;
        m_lasers->deleteAllLasers();
    }
    // A line laser of 16 has its one sample.
    LaserLineParamInf line16 = line(origin, 0.0f, 16.0f, 16.0f, 0.0f);
    auto* l = spawn<LaserLineInf>(LASER_LINE, &line16);
    EXPECT_EQ(l->cancel(0, 0), 1);
}

TEST_F(LaserTest, ABeamNeverShowsNorHurtsAndGoesOnlyWhenImmunityIsIgnored) {
    LaserBeamParamInf p;
    initLaserBeamParams(&p);
    p.m_length = 300.0f;
    auto* l = spawn<LaserBeamInf>(LASER_BEAM, &p);
    g_player->m_pos =
        p.m_pos + Vec3{100.0f * std::cos(p.m_angle), 100.0f * std::sin(p.m_angle), 0.0f};
    update(10);
    EXPECT_FALSE(playerWasHit());
    EXPECT_EQ(l->cancel(1, 1), 0);
    update(3);
    EXPECT_EQ(m_lasers->m_count, 1);
    EXPECT_EQ(m_lasers->cancelAll(0), 1);
    update(2);
    EXPECT_EQ(m_lasers->m_count, 0);
}

// Each kind's hit box against a player point just inside and just outside its edges. Every
// laser runs along +x from (0, 100), 160 long; the curve's nodes lie 4 apart back from x = 76.
struct EdgeCase {
    const char* name;
    int32_t kind;
    float width;
    uint32_t flags;
    Vec3 player;
    bool hit;
};

class LaserEdgeTest : public LaserTest, public testing::WithParamInterface<EdgeCase> {};

TEST_P(LaserEdgeTest, ThePlayerIsHitOnlyInsideTheBeamsBox) {
    const EdgeCase& c = GetParam();
    g_player->m_pos = c.player;
    if (c.kind == LASER_LINE) {
        LaserLineParamInf p = line({0.0f, 100.0f, 0.0f}, 0.0f, 160.0f, 160.0f, 0.0f);
        p.m_width = c.width;
        p.m_flags = c.flags;
        spawn<LaserLineInf>(LASER_LINE, &p);
    } else if (c.kind == LASER_INFINITE) {
        LaserInfiniteParamInf p;
        initLaserInfiniteParams(&p);
        p.m_pos = {0.0f, 100.0f, 0.0f};
        p.m_length = p.m_maxLength = 160.0f;
        p.m_width = c.width;
        p.m_expandTime = 1;
        p.m_activeTime = 100;
        p.m_shootSound = -1;
        spawn<LaserInfiniteInf>(LASER_INFINITE, &p);
        // Widening starts at the first update; full width at the second.
        update();
        ASSERT_FALSE(playerWasHit());
    } else {
        LaserCurveParamInf p;
        initLaserCurveParams(&p);
        p.m_pos = {0.0f, 100.0f, 0.0f};
        p.m_speed = 4.0f;
        p.m_width = c.width;
        p.m_nodeCount = 20;
        p.m_clock = 19.0f;
        p.m_shootSound = -1;
        spawn<LaserCurveInf>(LASER_CURVE, &p);
    }
    update();
    EXPECT_EQ(playerWasHit(), c.hit);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LaserEdgeTest,
    testing::Values(
        // A narrow line laser: half its width, over the middle four fifths.
        EdgeCase{"LineInsideItsEdge", LASER_LINE, 20.0f, 0, {80.0f, 104.9f, 0.0f}, true},
        EdgeCase{"LineOutsideItsEdge", LASER_LINE, 20.0f, 0, {80.0f, 105.1f, 0.0f}, false},
        EdgeCase{"LineNearItsOrigin", LASER_LINE, 20.0f, 0, {10.0f, 100.0f, 0.0f}, false},
        EdgeCase{"LineNearItsTip", LASER_LINE, 20.0f, 0, {150.0f, 100.0f, 0.0f}, false},
        EdgeCase{"LineInsideItsFourFifths", LASER_LINE, 20.0f, 0, {143.9f, 100.0f, 0.0f}, true},
        EdgeCase{"LinePastItsFourFifths", LASER_LINE, 20.0f, 0, {144.1f, 100.0f, 0.0f}, false},
        // Flag 0x2: the whole laser.
        EdgeCase{"WholeLineNearItsOrigin", LASER_LINE, 20.0f, 2, {10.0f, 100.0f, 0.0f}, true},
        EdgeCase{"WholeLineNearItsTip", LASER_LINE, 20.0f, 2, {155.0f, 100.0f, 0.0f}, true},
        // A wide one: 40 - 56 / 2 = 12 wide.
        EdgeCase{"WideLineInsideItsEdge", LASER_LINE, 40.0f, 0, {80.0f, 105.9f, 0.0f}, true},
        EdgeCase{"WideLineOutsideItsEdge", LASER_LINE, 40.0f, 0, {80.0f, 106.1f, 0.0f}, false},
        // The infinite laser: nine tenths from the origin, 40 - 56 / 3 wide when wide.
        EdgeCase{"InfiniteNearItsOrigin", LASER_INFINITE, 20.0f, 0, {1.0f, 104.9f, 0.0f}, true},
        EdgeCase{"InfiniteOutsideItsEdge", LASER_INFINITE, 20.0f, 0, {80.0f, 105.1f, 0.0f}, false},
        EdgeCase{"InfinitePastNineTenths", LASER_INFINITE, 20.0f, 0, {145.0f, 100.0f, 0.0f}, false},
        EdgeCase{
            "InfiniteWithinNineTenths", LASER_INFINITE, 20.0f, 0, {143.9f, 104.9f, 0.0f}, true},
        EdgeCase{
            "WideInfiniteInsideItsEdge", LASER_INFINITE, 40.0f, 0, {80.0f, 110.6f, 0.0f}, true},
        EdgeCase{
            "WideInfiniteOutsideItsEdge", LASER_INFINITE, 40.0f, 0, {80.0f, 110.7f, 0.0f}, false},
        // The curve: a quarter of its width either side, the first 16 units behind the head
        // left out.
        EdgeCase{"CurveInsideItsEdge", LASER_CURVE, 8.0f, 0, {50.0f, 101.9f, 0.0f}, true},
        EdgeCase{"CurveOutsideItsEdge", LASER_CURVE, 8.0f, 0, {50.0f, 102.1f, 0.0f}, false},
        EdgeCase{"CurveAtItsHead", LASER_CURVE, 8.0f, 0, {78.0f, 100.0f, 0.0f}, false}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// The curve laser -----------------------------------------------------------------------------

TEST(CurvePath, StepsBackOneFrameExactlyOnStraightAndTurningPieces) {
    CurvePieceInf straight;
    straight.m_endTime = 1000.0f;
    straight.m_startPos = {10.0f, 20.0f, 0.0f};
    straight.m_angle = 0.5f;
    straight.m_dir = {std::cos(0.5f), std::sin(0.5f), 0.0f};
    straight.m_speed = 3.0f;
    CurvePieceInf turning = straight;
    turning.m_motion = 2;
    turning.m_accel = 0.1f;
    turning.m_turn = 0.05f;
    for (const CurvePieceInf* p : {&straight, &turning}) {
        for (float age : {1.0f, 5.5f, 12.25f}) {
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
    EXPECT_FLOAT_EQ(l->vertices()[6].u, 1.0f);
}

TEST_F(LaserTest, ACancelledTrailLeavesTheSmallSparksWhateverItsType) {
    // Sparks of colour 1: 211 small, 259 those of the large bullet types.
    m_archive.m_files["sparks.anm"] = assembleAnmText(R"(entry
  size 64 64
  format 5
  texture 64 64 5
    fill FFFFFFFF
  sprites 0 0 16 16 1 1
  script 211 30 1
    0 sprite 0
    0 wait
    0 end
  script 259 30 1
    0 sprite 0
    0 wait
    0 end
)");
    ASSERT_TRUE(loadAnmSlotReady(10, "sparks.anm")) << g_log.m_text;
    AnmFileInf* bullets = m_lasers->m_laserAnm;
    m_lasers->m_laserAnm = anmFileBySlot(10);
    LaserCurveParamInf p = curve(4, 2.0f);
    p.m_type = 20;
    p.m_colour = 1;
    auto* l = spawn<LaserCurveInf>(LASER_CURVE, &p);
    (void)l->cancel(0, 0);
    int32_t small = 0;
    int32_t large = 0;
    for (AnmVmNode* n = g_anmManager->m_worldHead; n != nullptr; n = n->next) {
        small += n->owner->m_protoScript == 211 ? 1 : 0;
        large += n->owner->m_protoScript == 259 ? 1 : 0;
    }
    m_lasers->m_laserAnm = bullets;
    // Nodes 0 and 3.
    EXPECT_EQ(small, 2);
    EXPECT_EQ(large, 0);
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

// The strip of a trail that runs straight, bends part way and turns all along: each node's pair
// of vertices lies half the width either side of it, across the bisector of its own and the
// last node's directions, bit for bit, whether or not nodes share a direction.
TEST_F(LaserTest, ACurveLasersStripIsItsNodesFormulaBitForBit) {
    LaserCurveParamInf straight = curve(12, 2.0f);
    LaserCurveParamInf bent = curve(12, 2.0f);
    bent.m_ex[0] = ex(EX_ANGULAR, {-1, 10}, {0.0f, 0.1f});
    LaserCurveParamInf turning = curve(12, 3.0f);
    turning.m_angle = -2.5f;
    turning.m_ex[0] = ex(EX_ANGULAR, {-1, 0}, {0.0f, 0.37f});
    std::vector<LaserCurveInf*> lasers;
    for (LaserCurveParamInf* p : {&straight, &bent, &turning}) {
        lasers.push_back(spawn<LaserCurveInf>(LASER_CURVE, p));
    }
    update(16);
    const auto expectStrip = [](const LaserCurveInf* l) {
        const int32_t n = l->nodeCount();
        ASSERT_GE(n, 2);
        const AnmFileInf* file = g_laserManager->m_laserAnm;
        ASSERT_NE(file, nullptr);
        ASSERT_LT(l->m_bodyVm.m_spriteIndex, file->m_spriteCount);
        const AnmSpriteInf& image = file->m_sprites[l->m_bodyVm.m_spriteIndex];
        float prevSide = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            const CurveNodeInf& node = l->node(i);
            const float side = wrapAngleValue(node.m_angle + kPi / 2.0f);
            const float a =
                i == 0 ? side : wrapAngleValue(prevSide + wrapAngleValue(side - prevSide) / 2.0f);
            prevSide = side;
            const float ox = floatCos(a) * (l->m_width / 2.0f);
            const float oy = floatSin(a) * (l->m_width / 2.0f);
            const float u = static_cast<float>(i) / static_cast<float>(n - 1);
            const AnmVertex2D want[2] = {
                {node.m_pos.x + ox + g_playfieldOrigin.x, node.m_pos.y + oy + g_playfieldOrigin.y,
                 0.0f, 1.0f, 0xffffffffu, u, image.vTop},
                {node.m_pos.x - ox + g_playfieldOrigin.x, node.m_pos.y - oy + g_playfieldOrigin.y,
                 0.0f, 1.0f, 0xffffffffu, u, image.vBottom}};
            for (int32_t k = 0; k < 2; ++k) {
                EXPECT_EQ(std::memcmp(&l->vertices()[2 * i + k], &want[k], sizeof(AnmVertex2D)), 0)
                    << "node " << i << " of " << n << " side " << k;
            }
        }
    };
    for (LaserCurveInf* l : lasers) {
        l->draw();
        expectStrip(l);
    }
    // Drawn again from what the last draw laid out, then again with fewer nodes after a cut.
    update(1);
    for (LaserCurveInf* l : lasers) {
        l->draw();
        expectStrip(l);
    }
    const int32_t whole = lasers[0]->nodeCount();
    const CurveNodeInf middle = lasers[0]->node(whole / 2);
    (void)lasers[0]->cancelInCircle(&middle.m_pos, 1.0f, 0, 0);
    ASSERT_LT(lasers[0]->nodeCount(), whole);
    lasers[0]->draw();
    expectStrip(lasers[0]);
}

// A straight trail's nodes, the born ones each one frame behind the next by the path's own
// step, the unborn ones at the origin, bit for bit.
TEST_F(LaserTest, AStraightTrailsNodesAreThePathsStepsBitForBit) {
    LaserCurveParamInf p = curve(16, 2.3f, 3.25f);
    p.m_angle = 0.7f;
    auto* l = spawn<LaserCurveInf>(LASER_CURVE, &p);
    update(7);
    l->evaluateNodes();
    const float clock = l->m_lifeTimer.curF;
    CurvePointInf prev = evalCurvePathFirst(l->m_path, clock);
    for (int32_t i = 0; i < l->nodeCount(); ++i) {
        const float age = clock - static_cast<float>(i);
        CurvePointInf want{p.m_pos, p.m_speed, p.m_angle};
        if (age >= 0.0f) {
            want = i == 0 ? prev : evalCurvePathNode(l->m_path, prev, age);
            prev = want;
        }
        const CurveNodeInf& n = l->node(i);
        EXPECT_EQ(std::bit_cast<uint32_t>(n.m_pos.x), std::bit_cast<uint32_t>(want.pos.x)) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(n.m_pos.y), std::bit_cast<uint32_t>(want.pos.y)) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(n.m_angle), std::bit_cast<uint32_t>(want.angle)) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(n.m_segLen), std::bit_cast<uint32_t>(want.speed)) << i;
    }
    EXPECT_LT(clock - static_cast<float>(l->nodeCount() - 1), 0.0f);
}

// The lasers' box test answers as the player's rotated-box test everywhere, also just beyond
// the farthest reach its quick miss leaves out: boxes turned, long and short, wide and thin,
// players with large and small hit boxes, swept in rings around the reach.
TEST_F(LaserTest, TheLaserBoxTestAnswersAsThePlayersBoxTestEverywhere) {
    struct Box {
        float length;
        float width;
        float angle;
        Vec3 half;
    };
    const Box boxes[] = {{100.0f, 10.0f, 0.0f, {1.0f, 1.0f, 0.0f}},
                         {300.0f, 16.0f, 1.5707964f, {2.0f, 2.0f, 0.0f}},
                         {20.0f, 40.0f, -2.3f, {3.5f, 0.5f, 0.0f}},
                         {1.0f, 1.0f, 0.7f, {0.0f, 0.0f, 0.0f}},
                         {-30.0f, -8.0f, 3.1f, {-1.5f, 2.5f, 0.0f}}};
    const Vec3 origin{12.0f, 200.0f, 0.0f};
    int32_t touched = 0;
    for (const Box& b : boxes) {
        g_player->m_hitHalf = b.half;
        const float reach = std::fabs(b.length) + std::fabs(b.width / 2.0f) +
                            16.0f * (std::fabs(b.half.x) + std::fabs(b.half.y));
        for (int32_t ring = 0; ring <= 40; ++ring) {
            const float r = reach * (0.05f + 0.03f * static_cast<float>(ring));
            for (int32_t k = 0; k < 72; ++k) {
                const float t = static_cast<float>(k) * (kPi / 36.0f);
                g_player->m_pos = {origin.x + r * floatCos(t), origin.y + r * floatSin(t), 0.0f};
                const int32_t want = hitTestRotatedBox(&origin, b.length, b.width, b.angle, 1);
                EXPECT_EQ(laserBoxTest(origin, b.length, b.width, b.angle, 1), want)
                    << b.length << " " << r << " " << t;
                touched += want != PLAYER_HIT_NONE ? 1 : 0;
            }
        }
    }
    EXPECT_GT(touched, 0);
}

// Long lives of a turning trail, their turns, bends, game speeds and cuts drawn from a seed: the
// head the laser carries on from frame to frame is, bit for bit, the one stepped from its
// piece's start, past the age the walk was once held at; and it is still circling at the end.
enum class Bends { None, Ahead, Back };

struct CurveLife {
    const char* name;
    uint32_t seed;
    int32_t frames;
    // Slow motion in stretches of random speeds.
    bool slow;
    // None; turning and straight pieces at ages ahead, all added at once; or turns added one
    // after another by delayed entries, each from an age already flown.
    Bends bends;
    // The head cut off now and then: the clock goes back.
    bool cuts;
};

class CurveLifeTest : public LaserTest, public testing::WithParamInterface<CurveLife> {};

TEST_P(CurveLifeTest, TheCarriedHeadIsTheHeadSteppedFromItsPiecesStart) {
    const CurveLife& c = GetParam();
    std::mt19937 rng(c.seed);
    const auto uniform = [&rng](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng() >> 8) * 0x1p-24f;
    };
    const auto turn = [&](float lo, float hi) {
        return (rng() % 2 == 0 ? 1.0f : -1.0f) * uniform(lo, hi);
    };
    // Far from every trail: nothing cuts it but the test.
    g_player->m_pos = {5000.0f, 5000.0f, 0.0f};
    const float speed = uniform(1.0f, 2.0f);
    LaserCurveParamInf p = curve(64, speed, uniform(0.0f, 3.0f));
    p.m_pos = {0.0f, 200.0f, 0.0f};
    p.m_angle = uniform(-3.0f, 3.0f);
    int32_t e = 0;
    p.m_ex[e++] = ex(EX_ANGULAR, {-1, 0}, {uniform(-1e-5f, 1e-5f), turn(0.05f, 0.1f)}, 1);
    for (int32_t at = 0; c.bends == Bends::Ahead && e < 12; ++e) {
        at += static_cast<int32_t>(uniform(200.0f, 3000.0f));
        // Every third a turn of limited length, a straight flight after it.
        const int32_t length = e % 3 == 0 ? static_cast<int32_t>(uniform(0.0f, 40.0f)) : -1;
        p.m_ex[e] = ex(EX_ANGULAR, {length, at}, {uniform(-1e-5f, 1e-5f), turn(0.0f, 0.1f)}, 1);
    }
    for (int32_t at = 0; c.bends == Bends::Back && e < 12; e += 2) {
        const int32_t wait = static_cast<int32_t>(uniform(500.0f, 3000.0f));
        p.m_ex[e] = ex(EX_DELAY, {wait});
        at += wait;
        p.m_ex[e + 1] = ex(EX_ANGULAR, {-1, static_cast<int32_t>(uniform(0.0f, 1.0f) * at)},
                           {uniform(-1e-5f, 1e-5f), turn(0.05f, 0.1f)});
    }
    // Held on screen whatever the path does, once every piece is added.
    p.m_ex[e] = ex(EX_OFFSCREEN, {1 << 30}, {}, c.bends == Bends::Back ? 0 : 1);
    auto* l = spawn<LaserCurveInf>(LASER_CURVE, &p);
    int32_t checks = 0;
    int32_t cuts = 0;
    int32_t nextCheck = 1;
    for (int32_t frame = 0; frame < c.frames; ++frame) {
        if (c.slow && frame % 500 == 0) {
            const float speeds[] = {1.0f, 0.5f, 0.3f, 0.8125f, 1.0f};
            setGameSpeed(speeds[rng() % 5]);
        }
        if (c.cuts && frame % 1700 == 1699 && l->nodeCount() > 16) {
            // The first few nodes: the clock goes back past the age last flown.
            const Vec3 head = l->node(0).m_pos;
            ASSERT_GT(l->cancelInCircle(&head, 3.5f * speed, 0, 0), 1);
            ++cuts;
        }
        const float age = l->m_lifeTimer.curF;
        update();
        ASSERT_EQ(m_lasers->m_count, 1) << frame;
        if (frame != nextCheck) {
            continue;
        }
        nextCheck += 1 + static_cast<int32_t>(rng() % 600);
        const CurvePieceInf* piece = &l->m_path;
        while (piece != nullptr && !(piece->m_startTime <= age && age < piece->m_endTime)) {
            piece = piece->m_next;
        }
        ASSERT_NE(piece, nullptr) << frame;
        const CurvePointInf want = evalCurvePathFirst(*piece, age);
        const CurveNodeInf& head = l->node(0);
        ASSERT_EQ(std::bit_cast<uint32_t>(head.m_pos.x), std::bit_cast<uint32_t>(want.pos.x))
            << "frame " << frame << " age " << age;
        ASSERT_EQ(std::bit_cast<uint32_t>(head.m_pos.y), std::bit_cast<uint32_t>(want.pos.y))
            << "frame " << frame << " age " << age;
        ASSERT_EQ(std::bit_cast<uint32_t>(head.m_angle), std::bit_cast<uint32_t>(want.angle));
        ASSERT_EQ(std::bit_cast<uint32_t>(head.m_segLen), std::bit_cast<uint32_t>(want.speed));
        ++checks;
    }
    EXPECT_GT(checks, c.frames / 400);
    EXPECT_EQ(cuts > 0, c.cuts);
    if (c.bends == Bends::Back) {
        EXPECT_NE(l->m_exActive & EX_OFFSCREEN, 0u);
    }
    const Vec3 before = l->node(0).m_pos;
    setGameSpeed(1.0f);
    update();
    EXPECT_NE(std::bit_cast<uint32_t>(l->node(0).m_pos.x), std::bit_cast<uint32_t>(before.x));
}

INSTANTIATE_TEST_SUITE_P(
    Lives, CurveLifeTest,
    testing::Values(CurveLife{"CirclingForEver", 1, 40000, false, Bends::None, false},
                    CurveLife{"InSlowMotion", 2, 30000, true, Bends::None, false},
                    CurveLife{"BentAhead", 3, 30000, false, Bends::Ahead, false},
                    CurveLife{"BentBack", 4, 20000, false, Bends::Back, false},
                    CurveLife{"CutAtTheHead", 5, 20000, false, Bends::None, true},
                    CurveLife{"EverythingAtOnce", 6, 36000, true, Bends::Ahead, true},
                    CurveLife{"EverythingBackAtOnce", 7, 30000, true, Bends::Back, true}),
    [](const testing::TestParamInfo<CurveLife>& info) { return std::string(info.param.name); });

TEST_F(LaserTest, BadNodeCountsAndClocksFromDataNeitherCrashNorHang) {
    LaserCurveParamInf none = curve(0, 2.0f);
    auto* l = spawn<LaserCurveInf>(LASER_CURVE, &none);
    EXPECT_EQ(l->m_state, LASER_REMOVED);
    LaserCurveParamInf nan = curve(8, 2.0f, std::nanf(""));
    EXPECT_EQ(spawn<LaserCurveInf>(LASER_CURVE, &nan)->m_state, LASER_REMOVED);
    LaserCurveParamInf many = curve(1000, 2.0f);
    EXPECT_EQ(spawn<LaserCurveInf>(LASER_CURVE, &many)->nodeCount(), kCurveMaxNodes);
    LaserCurveParamInf one = curve(1, 2.0f);
    spawn<LaserCurveInf>(LASER_CURVE, &one)->draw();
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
    EXPECT_EQ(l->cancelInRect(&centre, {10.0f, 10.0f}, 0.0f, 0, 1), 3);
    EXPECT_EQ(l->nodeCount(), 7);
    ASSERT_EQ(m_lasers->m_count, 2);
    auto* rest = static_cast<LaserCurveInf*>(m_lasers->m_tail->owner);
    EXPECT_EQ(rest->nodeCount(), 10);
    EXPECT_FLOAT_EQ(rest->node(0).m_pos.x, 36.0f);
    EXPECT_EQ(rest->m_exIndex, 99);
    // Cutting the front leaves fewer than 4 nodes: the trail goes.
    const Vec3 front = {70.0f, 100.0f, 0.0f};
    EXPECT_EQ(l->cancelInRect(&front, {20.0f, 10.0f}, 0.0f, 0, 1), 5);
    EXPECT_NE(l->deferredDeletion(), 0u);
}

TEST_F(LaserTest, ACircleCancelDropsATrailsFrontOrKeepsTheRunBehindTheHole) {
    // Nodes along x at 4 (19 - i).
    LaserCurveParamInf p = curve(20, 4.0f, 19.0f);
    auto* front = spawn<LaserCurveInf>(LASER_CURVE, &p);
    const Vec3 head = {76.0f, 100.0f, 0.0f};
    EXPECT_EQ(front->cancelInCircle(&head, 5.0f, 0, 1), 2);
    // Two fewer nodes and a clock two frames younger: the new first node is the old third.
    EXPECT_EQ(front->nodeCount(), 18);
    EXPECT_FLOAT_EQ(front->m_lifeTimer.curF, 17.0f);
    EXPECT_FLOAT_EQ(front->node(0).m_pos.x, 68.0f);
    // The path agrees: the younger head stands there too, and goes on from there.
    update();
    EXPECT_FLOAT_EQ(front->node(0).m_pos.x, 68.0f);
    update();
    EXPECT_FLOAT_EQ(front->node(0).m_pos.x, 72.0f);

    auto* middle = spawn<LaserCurveInf>(LASER_CURVE, &p);
    const Vec3 hole = {40.0f, 100.0f, 0.0f};
    EXPECT_EQ(middle->cancelInCircle(&hole, 5.0f, 0, 1), 3);
    // The nodes behind the hole are kept, the clock stays: no new trail is made.
    EXPECT_EQ(middle->nodeCount(), 9);
    EXPECT_FLOAT_EQ(middle->node(0).m_pos.x, 32.0f);
    EXPECT_FLOAT_EQ(middle->m_lifeTimer.curF, 19.0f);
    EXPECT_EQ(m_lasers->m_count, 2);

    auto* all = spawn<LaserCurveInf>(LASER_CURVE, &p);
    EXPECT_EQ(all->cancelInCircle(&hole, 100.0f, 0, 1), 20);
    EXPECT_NE(all->deferredDeletion(), 0u);
    EXPECT_EQ(all->nodeCount(), 20);
}

} // namespace
} // namespace bullettest
