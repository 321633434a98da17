#include <gtest/gtest.h>

#include "enemy_fixture.h"

namespace enemytest {
namespace {

// Each case runs its instruction from an asynchronous context of the enemy itself, the one
// that its own death or restart frees; it waits until the enemy is in the manager's list. "mark"
// counts in shared integer A 0.
constexpr const char* kSubs = R"(
sub dying
    pushi $-9926
    pushi 1
    addi
    popi $-9926
    killall
    end
sub idle
    wait 100000
    end
sub other
    pushi 10
    popi $-9925
    wait 100000
    end
)";

struct SelfCase {
    const char* name;
    const char* body; // of sub "self", run asynchronously
    int32_t deaths;   // times the death sub ran
    int32_t moved;    // shared integer A 1: the restarted sub ran
    bool gone;        // deleted after the frames
};
void PrintTo(const SelfCase& c, std::ostream* os) {
    *os << c.name;
}
class SelfInstr : public EnemyTest, public ::testing::WithParamInterface<SelfCase> {};

TEST_P(SelfInstr, AnEnemyEndsOrRestartsItselfFromItsOwnScript) {
    const SelfCase& c = GetParam();
    start(std::string(kSubs) + "sub main\n    deathsub \"dying\"\n    async self\n" +
          "    wait 100000\n    end\nsub self\n    wait 2\n" + c.body + "\n    wait 100000\n");
    EnemyInf* e = spawn("main");
    const int32_t id = e->m_id;
    frame(6);
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[0], c.deaths);
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], c.moved);
    EXPECT_EQ(getEnemyById(id) == nullptr, c.gone);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfInstr,
    ::testing::Values(SelfCase{"DiesWithItsDeathSub", "    die", 1, 0, true},
                      SelfCase{"KillsAllThenItsDeathSubKillsAllAgain", "    killall", 1, 0, true},
                      SelfCase{"KillsAllWithoutDeathSubs", "    killallquiet", 0, 0, true},
                      SelfCase{"RestartsItself", "    restart $-9914, \"other\"", 0, 10, false},
                      SelfCase{"KillsItsOwnKey", "    killkey 3\n    killbykey 3", 1, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnemyTest, DyingWithoutADeathSubStopsForTheFrameInsteadOfDyingForEver) {
    start("sub main\n    die\n    end\n");
    EnemyInf* e = spawn("main");
    frame();
    // Once a frame: the spawn frame and this one.
    EXPECT_EQ(getEnemyById(e->m_id), e);
    EXPECT_EQ(std::string(g_log.m_text, g_log.length()).find("too many"), std::string::npos);
}

TEST_F(EnemyTest, ADeathSubThatNamesAnotherLeavesNoneBehindWhenItHasRun) {
    start(R"(
sub main
    deathsub "first"
    die
    wait 100000
    end
sub first
    pushi $-9926
    pushi 1
    addi
    popi $-9926
    deathsub "second"
    wait 2
    die
    wait 100000
    end
sub second
    pushi 7
    popi $-9925
    wait 100000
    end
)");
    EnemyInf* e = spawn("main");
    frame(4);
    ASSERT_EQ(getEnemyById(e->m_id), e);
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[0], 1);
    // Emptied once the death sub has run: the second death runs none.
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 0);
    EXPECT_STREQ(e->m_data.m_deathSub, "");
}

TEST_F(EnemyTest, AScriptSetsInterruptsThatFireAtTheirThreshold) {
    start(std::string(kSubs) + "sub main\n    interrupt 0, 500, 0, \"other\"\n" +
          "    wait 100000\n    end\n");
    EnemyInf* e = spawn("main", 0.0f, 100.0f, 800);
    frame(3);
    EXPECT_STREQ(e->m_data.m_interrupts[0].timeoutSub, "other");
    dealDamage(400);
    frame();
    EXPECT_EQ(e->m_data.m_life.life, 500);
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 10);
}

} // namespace
} // namespace enemytest
