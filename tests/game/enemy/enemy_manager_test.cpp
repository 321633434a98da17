/*
 * Checks the enemy manager as a whole: loading a stage script, walking the enemies once a frame,
 * deleting those that leave or end, and answering queries about them. A typical test starts a
 * manager on a small script, spawns enemies, sets their data by hand and lets frame() run the
 * calculation list. The frame counts depend on one rule: createEnemy already runs an enemy's first
 * frame, and an enemy made outside the walk is passed over by the next one. Where the walk may
 * delete an enemy, the test keeps its id and looks that up, since the pointer would dangle.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/app/frame_order.h"
#include "enemy_fixture.h"

namespace enemytest {
namespace {

using EnemyManager = EnemyTest;

TEST_F(EnemyManager, LoadsTheStageScriptAndRunsOnlyOnceEnabledAndWithAGameScene) {
    archive.add("st.ecl", kIdle);
    EnemyManagerInf* m = createEnemyManager("st.ecl");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(g_enemyManager.get(), m);
    EXPECT_EQ(m->m_resource->findSubIndex("idle"), 0);
    ASSERT_NE(m->m_updateTask, nullptr);
    EXPECT_EQ(m->m_updateTask->m_priority, kCalcEnemies);
    EXPECT_EQ(m->m_drawTask->m_priority, kDrawEnemies);
    EnemyInf* e = spawn("idle");
    ASSERT_NE(e, nullptr);
    // The spawn frame has already advanced the script time, so the checks below compare with this
    // value and not with 0.
    const int32_t afterSpawn = e->m_data.m_time.cur;

    frame(3); // disabled
    EXPECT_EQ(e->m_data.m_time.cur, afterSpawn);
    enableEnemyManagerTasks();
    g_gameScene->m_flags = GAME_SCENE_FROZEN; // the game scene holds the enemies
    frame(3);
    EXPECT_EQ(e->m_data.m_time.cur, afterSpawn);
    g_gameScene->m_flags = 0;
    frame(3);
    EXPECT_GT(e->m_data.m_time.cur, afterSpawn);

    clearAllEnemies();
    EXPECT_EQ(count(), 0);
    // Clearing the enemies also switches the tasks off; they would have to be enabled again before
    // another enemy could run.
    EXPECT_FALSE(m->m_updateTask->enabled());
    destroyEnemyManager();
    EXPECT_EQ(g_enemyManager, nullptr);
}

TEST_F(EnemyManager, AnEnemyMovesLeavesThePlayfieldAndIsDeleted) {
    start(kIdle);
    EnemyInf* e = spawn("idle", 0.0f, 400.0f);
    ASSERT_NE(e, nullptr);
    const int32_t id = e->m_id;
    setMotionAngle(&e->m_data.m_absMotion, kPi / 2.0f); // down
    setMotionSpeed(&e->m_data.m_absMotion, 4.0f);
    frame(5);
    ASSERT_EQ(getEnemyById(id), e);
    // The first walk finds it updated by its spawn frame: four steps of 4.
    EXPECT_NEAR(e->m_data.position().y, 416.0f, 0.02f);
    // Leaving the playfield deletes only an enemy that has been seen in it, so this flag has to be
    // set before the longer run below.
    EXPECT_TRUE(e->m_data.has(ENEMY_SEEN));
    // Thirty more steps of 4 would take it from 416 to 536, so it crosses the lower edge on the
    // way.
    frame(30);
    EXPECT_EQ(getEnemyById(id), nullptr);
    EXPECT_EQ(count(), 0);
}

struct ExitCase {
    const char* name;
    float x, y, angle;
    uint32_t flags;
    bool deleted;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}
class EnemyExit : public EnemyTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(EnemyExit, IsDeletedOnlyWhenSeenAndNotKeptForThatSide) {
    const ExitCase& c = GetParam();
    start(kIdle);
    EnemyInf* e = spawn("idle", c.x, c.y);
    const int32_t id = e->m_id;
    e->m_data.m_flags |= c.flags;
    setMotionAngle(&e->m_data.m_absMotion, c.angle);
    setMotionSpeed(&e->m_data.m_absMotion, 8.0f);
    // One walk is passed over and 59 steps of 8 follow, 472 in all, which carries an enemy out
    // from any of the starting points.
    frame(60);
    EXPECT_EQ(getEnemyById(id) == nullptr, c.deleted);
}

// The two keep flags work per axis: an enemy kept sideways is still deleted at the bottom. The
// last case starts above the playfield and moves further up, so it is never seen and stays.
INSTANTIATE_TEST_SUITE_P(
    Sides, EnemyExit,
    ::testing::Values(ExitCase{"LeftDeletes", 0, 200, kPi, 0, true},
                      ExitCase{"RightKeptSideways", 0, 200, 0, ENEMY_KEEP_SIDEWAYS, false},
                      ExitCase{"BottomDeletesThoughKeptSideways", 0, 200, kPi / 2,
                               ENEMY_KEEP_SIDEWAYS, true},
                      ExitCase{"BottomKeptVertically", 0, 200, kPi / 2, ENEMY_KEEP_VERTICAL, false},
                      ExitCase{"NeverSeenIsKept", 0, -100, -kPi / 2, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnemyManager, TheSpawnRecordSetsLifeMirrorAndLargeAndIdsSkipZero) {
    start(kIdle);
    EnemySpawnInf s;
    s.life = 1000;
    s.mirror = 1;
    s.ints[2] = 7;
    s.floats[5] = 2.5f;
    s.parentId = 42;
    // The difficulty has to be set before the spawn, because the enemy's main context gets its
    // mask from it: 2 gives 1 << 2, which is 4.
    g_gameState.m_run.m_difficulty = 2;
    // The id after -1 would be 0, which stands for no enemy in lookups and boss slots, so the
    // second enemy must get 1.
    g_enemyManager->m_nextId = -1;
    EnemyInf* big = createEnemy("idle", &s);
    // Life 1000 is the least that makes an enemy large; 999 falls just short.
    s.life = 999;
    s.mirror = 0;
    EnemyInf* small = createEnemy("idle", &s);
    EXPECT_TRUE(big->m_data.has(ENEMY_LARGE));
    EXPECT_FALSE(small->m_data.has(ENEMY_LARGE));
    EXPECT_TRUE(big->m_data.has(ENEMY_MIRRORED));
    EXPECT_FALSE(small->m_data.has(ENEMY_MIRRORED));
    EXPECT_EQ(big->m_id, -1);
    EXPECT_EQ(small->m_id, 1);
    EXPECT_EQ(g_enemyManager->m_lastId, 1);
    EXPECT_EQ(big->m_data.m_ints[2], 7);
    EXPECT_EQ(big->m_data.m_floats[5], 2.5f);
    EXPECT_EQ(big->m_parentId, 42);
    EXPECT_EQ(big->m_mainContext.m_difficultyMask, 1u << 2);
    EXPECT_EQ(big->m_data.m_deathSound, 4); // (id & 1) + 3
    EXPECT_EQ(small->m_data.m_deathSound, 4);
    EXPECT_EQ(big->m_data.m_deathEffectScript, kEnemyDeathEffect);
    EXPECT_EQ(count(), 2);
}

TEST_F(EnemyManager, AnEnemyWhoseScriptEndsInItsFirstFrameGoesOnTheNextWalk) {
    start(std::string(kIdle) + "sub gone\n    end\n");
    EnemyInf* e = spawn("gone");
    ASSERT_NE(e, nullptr);
    // The spawn frame only marks the enemy. It stays in the list until the next walk, so the
    // pointer can still be read here.
    EXPECT_TRUE(e->m_data.has(ENEMY_DELETE));
    // Nothing of it runs again: its script is not restarted by the walk.
    frame();
    EXPECT_EQ(count(), 0);
    // An undefined sub ends the same way.
    EXPECT_TRUE(spawn("nothing")->m_data.has(ENEMY_DELETE));
}

// The frame hook is a plain function and can carry no state, so the child's id goes through this
// global. 0 can mean "not spawned yet" because no enemy gets that id.
int32_t g_childId = 0;
int32_t spawnChildOnce(EnemyDataInf* d) {
    if (g_childId == 0) {
        EnemySpawnInf s;
        s.y = 100.0f;
        g_childId = createEnemy("idle", &s)->m_id;
    }
    (void)d;
    return 0;
}

TEST_F(EnemyManager, AnEnemySpawnedDuringTheWalkRunsOnceThatFrameAndEveryFrameAfter) {
    start(kIdle);
    EnemyInf* parent = spawn("idle");
    frame(); // the parent's first walk after its spawn frame
    g_childId = 0;
    parent->m_data.m_frameHook = spawnChildOnce;
    frame();
    EnemyInf* child = getEnemyById(g_childId);
    ASSERT_NE(child, nullptr);
    // The time of 1 comes from the spawn frame alone. The walk that was under way then reached the
    // child, cleared its updated flag and did not run it a second time.
    EXPECT_EQ(child->m_data.m_time.cur, 1);
    EXPECT_FALSE(child->m_data.has(ENEMY_UPDATED));
    frame();
    EXPECT_EQ(child->m_data.m_time.cur, 2);
}

TEST_F(EnemyManager, APositionInterpolationLandsOnItsGoalAndTheMoveLimitClamps) {
    start(kIdle);
    EnemyInf* e = spawn("idle", 0.0f, 100.0f);
    EnemyDataInf& d = e->m_data;
    Interp3Inf& ip = d.m_absPosInterp.ip;
    setInterpStart(&ip, d.m_absMotion.m_pos);
    setInterpGoal(&ip, {50.0f, 150.0f, 0.0f});
    setInterpEndTime(&ip, 10);
    setInterpMode(&ip, 4);
    resetInterpTimer(&ip);
    frame(11); // the first step is at time 0
    EXPECT_FLOAT_EQ(d.position().x, 50.0f);
    EXPECT_FLOAT_EQ(d.position().y, 150.0f);

    // The absolute 50 and the relative 10 add up to 60. The limit holds a centre and a full size,
    // so x stops at 0 + 40 / 2 = 20, and y 150 stays inside 100..200.
    d.m_relMotion.m_pos = {10.0f, 0.0f, 0.0f};
    d.m_flags |= ENEMY_MOVE_LIMIT;
    d.m_moveLimit[0] = 0.0f;
    d.m_moveLimit[1] = 150.0f;
    d.m_moveLimit[2] = 40.0f; // x within -20..20
    d.m_moveLimit[3] = 100.0f;
    frame();
    EXPECT_FLOAT_EQ(d.position().x, 20.0f);
    // The clamp is taken out of the absolute part: 20 less the relative 10, which is left as it
    // was.
    EXPECT_FLOAT_EQ(d.m_absMotion.m_pos.x, 10.0f);
}

TEST_F(EnemyManager, QueriesSkipTheFlagsTheyAreToldTo) {
    start(kIdle);
    EnemyInf* a = spawn("idle", 0.0f, 100.0f);
    EnemyInf* b = spawn("idle", 10.0f, 100.0f);
    EnemyInf* c = spawn("idle", 5.0f, 100.0f);
    frame(3); // past the spawn invulnerability
    c->m_data.m_flags |= ENEMY_NOT_HOMED;
    int32_t id = -1;
    // From x 6 the distances are 6 to a, 4 to b and 1 to c. The nearest, c, is not homed on, so b
    // is the answer.
    const Vec3 p = {6.0f, 100.0f, 0.0f};
    findNearestEnemy(100.0f, &id, &p);
    EXPECT_EQ(id, b->m_id);
    findNearestEnemy(4.0f, &id, &p); // b is exactly 4 away: not strictly inside
    EXPECT_EQ(id, 0);
    EXPECT_EQ(countLiveEnemies(), 3);
    a->m_data.m_flags |= ENEMY_HIDDEN;
    // The hidden a and the invulnerable b drop out of the count. Only c remains, since not being
    // homed on does not matter here.
    setTimer(&b->m_data.m_invulnTimer, 5);
    EXPECT_EQ(countLiveEnemies(), 1);

    setBossSlot(3, c);
    // The link runs both ways, the slot holding the enemy's id and the enemy its slot number.
    // Destroying the enemy must empty the slot, or it would keep the id of an enemy that is gone.
    c->m_data.m_bossSlot = 3;
    EXPECT_EQ(getBossBySlot(3), c);
    EXPECT_EQ(enemyIdExists(c->m_id), 1);
    destroyEnemy(c);
    EXPECT_EQ(g_enemyManager->m_bossSlots[3], 0);
    EXPECT_EQ(getEnemyById(0), nullptr);
    EXPECT_EQ(count(), 2);
}

} // namespace
} // namespace enemytest
