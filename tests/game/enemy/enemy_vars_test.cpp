/*
 * Checks how an enemy answers script variables by number: the value an id gives as an integer and
 * as a float, the address behind it, and how many random numbers a read draws. The fixture spawns
 * one idle enemy at a known position and runs a frame, so the expected values follow from that
 * position. Much of the input lives in globals such as g_player, g_gameState and g_gameRng, so a
 * case changes them after the spawn and just before its reads. The last test goes through a real
 * script instead of calling the enemy directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "enemy_fixture.h"
#include "param_name.h"

namespace enemytest {
namespace {

class EnemyVars : public EnemyTest {
protected:
    EnemyInf* enemy() {
        start(kIdle);
        EnemyInf* e = spawn("idle", 12.75f, 100.0f);
        frame();
        return e;
    }
};

struct ReadCase {
    const char* name;
    int32_t id;
    // Called after the enemy has run its one frame, so the change reaches the reads without that
    // frame acting on it.
    std::function<void(EnemyInf*)> setup;
    int32_t asInt;
    float asFloat;
};
// gtest finds this by argument type and prints the case name in failures; otherwise it would fall
// back to dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}
class VarRead : public EnemyVars, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(VarRead, GivesTheTableValueInEachType) {
    const ReadCase& c = GetParam();
    EnemyInf* e = enemy();
    c.setup(e);
    EXPECT_EQ(e->getIntVar(c.id), c.asInt);
    EXPECT_FLOAT_EQ(e->getFloatVar(c.id), c.asFloat);
}

void none(EnemyInf*) {}
// Same x as the enemy and 300 further down (400 - 100), so the distance is 300 and the angle is pi
// / 2. Read as an integer the angle gives 0, not the 1 that truncation would give.
void playerBelow(EnemyInf*) {
    g_player->m_pos = {12.75f, 400.0f, 0.0f};
}

INSTANTIATE_TEST_SUITE_P(
    Table, VarRead,
    ::testing::Values(
        ReadCase{"FinalXTruncates", -9997, none, 12, 12.75f},
        ReadCase{"LaterFinalXReadsTheSame", -9977, none, 12, 12.75f},
        ReadCase{"AngleToPlayerIsZeroAsInt", -9989, playerBelow, 0, kPi / 2.0f},
        ReadCase{"DistanceToPlayer", -9944, playerBelow, 300, 300.0f},
        ReadCase{"TimeWholeAndExact", -9988, [](EnemyInf* e) { setTimer(&e->m_data.m_time, 7); }, 7,
                 7.0f},
        ReadCase{"MissesAreZeroAsFloat", -9904, [](EnemyInf*) { g_gameState.m_run.m_misses = 3; },
                 3, 0.0f},
        ReadCase{"NoMainSpriteScriptIsZero", -9961, none, 0, 0.0f},
        ReadCase{"TokenModeKindZeroReadsFour", -9903,
                 [](EnemyInf*) {
                     // Or-ed in so that the other state flags keep their values.
                     g_gameState.m_run.m_stateFlags |= RUN_FLAG_TOKEN_MODE;
                     g_gameState.m_run.m_modeKind = 0;
                 },
                 4, 4.0f},
        ReadCase{"ShotSlot", -9945,
                 [](EnemyInf*) {
                     g_gameState.m_run.m_character = 2;
                     g_gameState.m_run.m_shotType = 1;
                 },
                 7, 7.0f},
        ReadCase{"EasyFlag", -9953, [](EnemyInf*) { g_gameState.m_run.m_difficulty = 0; }, 1, 1.0f},
        ReadCase{"NoBossYIs128", -9962, none, 128, 128.0f},
        ReadCase{"NoBossIntIsZero", -9943, [](EnemyInf* e) { e->m_data.m_ints[0] = 9; }, 0, 0.0f},
        ReadCase{"Constant", -9957, none, 1, 1.0f}, ReadCase{"OwnId", -9914, none, 1, 1.0f},
        ReadCase{"SpecialMode", -9899, [](EnemyInf*) { g_specialMode = 1; }, 1, 1.0f},
        ReadCase{"NoBulletsNoGrazes", -9902, none, 0, 0.0f},
        ReadCase{"OutsideTheTable", -9898, none, 0, 0.0f},
        ReadCase{"BelowTheTable", -10001, none, 0, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnemyVars, ExactlyTheThirtyNineWritableIdsHaveAnAddress) {
    EnemyInf* e = enemy();
    std::vector<int32_t> ints;
    std::vector<int32_t> floats;
    // The range goes one id past each end of the table. It runs upward, so the expected lists
    // below must stay in ascending order; they hold 15 integer and 24 float ids, 39 together.
    for (int32_t id = -10001; id <= -9898; ++id) {
        if (e->getIntVarPtr(id) != nullptr) {
            ints.push_back(id);
        }
        if (e->getFloatVarPtr(id) != nullptr) {
            floats.push_back(id);
        }
    }
    EXPECT_EQ(ints, (std::vector<int32_t>{-9985, -9984, -9983, -9982, -9949, -9948, -9947, -9943,
                                          -9942, -9941, -9940, -9926, -9925, -9924, -9923}));
    EXPECT_EQ(floats,
              (std::vector<int32_t>{-9995, -9994, -9993, -9992, -9981, -9980, -9979, -9978,
                                    -9939, -9938, -9937, -9936, -9935, -9934, -9933, -9932,
                                    -9922, -9921, -9920, -9919, -9918, -9917, -9916, -9915}));
    *e->getFloatVarPtr(-9994) = 50.0f;
    EXPECT_EQ(e->m_data.m_absMotion.m_pos.y, 50.0f);
}

TEST_F(EnemyVars, BossIdsWriteTheEnemyItselfWithoutABossAndTheBossWithOne) {
    EnemyInf* e = enemy();
    *e->getIntVarPtr(-9943) = 5;
    EXPECT_EQ(e->m_data.m_ints[0], 5);
    // Reading is not the mirror of writing here: without a boss the write lands in the enemy's own
    // m_ints[0], yet the read gives 0.
    EXPECT_EQ(e->getIntVar(-9943), 0);

    EnemyInf* boss = spawn("idle", -20.0f, 64.0f);
    // From here the same ids resolve to the boss: the write through e changes the boss's floats,
    // and the position ids give its -20 and 64.
    setBossSlot(0, boss);
    *e->getFloatVarPtr(-9939) = 1.5f;
    EXPECT_EQ(boss->m_data.m_floats[0], 1.5f);
    EXPECT_EQ(e->getFloatVar(-9939), 1.5f);
    EXPECT_EQ(e->getIntVar(-9963), -20);
    EXPECT_EQ(e->getFloatVar(-9962), 64.0f);
}

struct DrawCase {
    int32_t id;
    int32_t intDraws;   // 32-bit draws of an integer read
    int32_t floatDraws; // and of a float read
};
class VarDraw : public EnemyVars, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(VarDraw, RandomIdsDrawOnEveryReadTheyNeed) {
    const DrawCase& c = GetParam();
    EnemyInf* e = enemy();
    for (bool asFloat : {false, true}) {
        // A copy of the generator is stepped by the expected number of draws and then compared
        // with the real one. It is taken afresh in each pass, because the integer read may already
        // have moved the real generator.
        RngInf expected = g_gameRng;
        for (int32_t k = 0; k < (asFloat ? c.floatDraws : c.intDraws); ++k) {
            (void)rngNext32(&expected);
        }
        if (asFloat) {
            (void)e->getFloatVar(c.id);
        } else {
            (void)e->getIntVar(c.id);
        }
        EXPECT_EQ(g_gameRng.state, expected.state) << (asFloat ? "float" : "int");
    }
}

INSTANTIATE_TEST_SUITE_P(Random, VarDraw,
                         ::testing::Values(DrawCase{-10000, 1, 1}, DrawCase{-9999, 1, 1},
                                           DrawCase{-9998, 0, 1}, DrawCase{-9987, 1, 1},
                                           DrawCase{-9997, 0, 0}),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so a negative id cannot be printed as it is.
                             return "Var" + param_name::number(info.param.id);
                         });

TEST_F(EnemyVars, AScriptStoresIntoWritableIdsAndNotIntoReadOnlyOnes) {
    start("sub main\n    pushi 11\n    popi $-9985\n    pushf 3.5\n    popf %-9993\n"
          "    pushf 1.0\n    popf %-9997\n    pushi 9\n    popi $-9914\n    wait 1000\n");
    EnemyInf* e = spawn("main");
    EXPECT_EQ(e->m_data.m_ints[0], 11);
    EXPECT_EQ(e->m_data.m_relMotion.m_pos.x, 3.5f);
    // The store into the read-only final x ends the script: the enemy goes.
    EXPECT_TRUE(e->m_data.has(ENEMY_DELETE));
    // Its own id is unchanged: the script had ended at the store before this one, and -9914 has no
    // writable address in any case.
    EXPECT_EQ(e->m_id, 1);
}

} // namespace
} // namespace enemytest
