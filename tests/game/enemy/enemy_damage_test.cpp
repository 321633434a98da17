/*
 * Deals damage to enemies and checks what a frame makes of it: life lost, interrupts fired, items
 * dropped, death subs run and enemies removed. ready() gives an enemy that can be hurt; a test
 * then changes its data directly, calls dealDamage and steps frames, in which the damage takes
 * effect. The subs in kStage write marks into the shared integers, which shows which sub ran. The
 * kill functions work at once but just mark enemies for deletion, and the next frame takes them
 * out.
 */
#include <gtest/gtest.h>

#include <functional>

#include "enemy_fixture.h"

namespace enemytest {
namespace {

// Subs that leave a mark in the shared integers A: "phase" 1, "late" 2, "dying" 3.
constexpr const char* kStage = R"(
sub dying
    pushi 3
    popi $-9925
    end
sub idle
    wait 100000
    end
sub late
    pushi 2
    popi $-9926
    wait 100000
    end
sub phase
    pushi 1
    popi $-9926
    wait 100000
    end
)";

class EnemyDamage : public EnemyTest {
protected:
    // An idle enemy past its spawn invulnerability.
    EnemyInf* ready(int32_t life) {
        start(kStage);
        EnemyInf* e = spawn("idle", 0.0f, 100.0f, life);
        frame(3);
        return e;
    }
};

struct InterruptCase {
    const char* name;
    int32_t damage; // dealt in one frame
    int32_t frames; // run after it
    int32_t mark;   // which sub ran
    // Expected for the enemy's flag, the card's flag and the clearing of the shared integer alike.
    bool timedOut;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.name;
}
class BossInterrupt : public EnemyDamage, public ::testing::WithParamInterface<InterruptCase> {};

// Both paths end at a life of exactly 1000, the threshold. A hit of 1500 would leave 500, but the
// life is held at 1000. A hit of 500 leaves 1500, and when the time of 60 is up the life is
// brought down to 1000.
TEST_P(BossInterrupt, FiresOnLifeBeforeItsTimeAndOnTimeOtherwise) {
    const InterruptCase& c = GetParam();
    EnemyInf* e = ready(2000);
    EnemyDataInf& d = e->m_data;
    d.m_flags |= ENEMY_BOSS;
    EnemyInterruptInf& in = d.m_interrupts[0];
    in.threshold = 1000;
    in.time = 60;
    std::strcpy(in.sub, "phase");
    std::strcpy(in.timeoutSub, "late");
    // ready() has already run frames, so the clock is set back for the 60 to count from here.
    setTimer(&d.m_time, 0);
    // A value other than 0, so that the clearing on a timeout can be seen.
    g_enemyManager->m_sharedIntsB[2] = 5;
    const SpellCardInf* card = makeCard(0);
    dealDamage(c.damage);
    frame(c.frames);
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[0], c.mark);
    EXPECT_EQ(d.m_life.life, 1000);
    // A threshold of -1 marks the interrupt as used, which keeps it from firing again.
    EXPECT_EQ(in.threshold, -1);
    EXPECT_EQ(d.has(ENEMY_TIME_RAN_OUT), c.timedOut);
    EXPECT_EQ((card->m_flags & kSpellCardTimedOut) != 0, c.timedOut);
    EXPECT_EQ(g_enemyManager->m_sharedIntsB[2], c.timedOut ? 0 : 5);
    // The interrupt sub restarted the clock: it has run a frame or so since.
    EXPECT_LE(d.m_time.cur, 2);
}

INSTANTIATE_TEST_SUITE_P(Paths, BossInterrupt,
                         ::testing::Values(InterruptCase{"LifeFirst", 1500, 1, 1, false},
                                           InterruptCase{"TimeFirst", 500, 61, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RuleCase {
    const char* name;
    // Applied after ready(), so its changes act on the frame that takes the damage and not on the
    // frames before.
    std::function<void(EnemyDataInf&)> setup;
    int32_t damage;
    int32_t life;  // after the frame (from 1000)
    int32_t total; // damage counted
};
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}
class DamageRule : public EnemyDamage, public ::testing::WithParamInterface<RuleCase> {};

// The total counts damage after the player, bomb and card rates: 30 / 5 = 6, 30 * 0.5 = 15, 60 /
// 30 = 2. The spell reduction works on the life alone, so there the total keeps the full 70 or 75.
TEST_P(DamageRule, ShapesWhatTheLifeLoses) {
    const RuleCase& c = GetParam();
    EnemyInf* e = ready(1000);
    c.setup(e->m_data);
    dealDamage(c.damage);
    frame();
    EXPECT_EQ(e->m_data.m_life.life, c.life);
    EXPECT_EQ(e->m_data.m_life.totalDamage, c.total);
    // The flag follows the counted damage and not the life: an invincible enemy loses nothing and
    // is still marked as damaged.
    EXPECT_EQ(e->m_data.has(ENEMY_DAMAGED), c.total != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DamageRule,
    ::testing::Values(
        RuleCase{"Plain", [](EnemyDataInf&) {}, 30, 970, 30},
        RuleCase{"SpellReductionTakesASeventh",
                 [](EnemyDataInf& d) {
                     // Flag and scaled life go together, because with the flag set the life is
                     // worked out as the scaled life over seven. 7000 matches the life of 1000,
                     // and 70 off gives 6930 / 7 = 990.
                     d.m_life.flags |= kLifeSpellReduction;
                     d.m_life.scaledLife = 7000;
                 },
                 70, 990, 70},
        RuleCase{"SpellReductionTruncatesTheScaledLife",
                 [](EnemyDataInf& d) {
                     d.m_life.flags |= kLifeSpellReduction;
                     // 7000 - 75 = 6925, and 6925 / 7 = 989.28 is cut to 989.
                     d.m_life.scaledLife = 7000;
                 },
                 75, 989, 75},
        RuleCase{"InvincibleOnlyCounts", [](EnemyDataInf& d) { d.m_flags |= ENEMY_INVINCIBLE; }, 30,
                 1000, 30},
        RuleCase{"PlayerNotInPlayDealsAFifth",
                 [](EnemyDataInf&) { g_player->m_state = PLAYER_DYING; }, 30, 994, 6},
        RuleCase{"DialogueDealsNothing", [](EnemyDataInf&) { startStandInDialogue(); }, 30, 1000,
                 0},
        RuleCase{"BombRateScales",
                 [](EnemyDataInf& d) {
                     makeBomb(true);
                     d.m_bombDamageRate = 0.5f;
                 },
                 30, 985, 15},
        RuleCase{"BombedCardDealsAThirtieth",
                 [](EnemyDataInf&) { (void)makeCard(kSpellCardActive | kSpellCardBombed); }, 60,
                 998, 2},
        RuleCase{"NoShotDamageFlag", [](EnemyDataInf& d) { d.m_flags |= ENEMY_NO_SHOT_DAMAGE; }, 30,
                 1000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The main item comes first, then the counted kinds in rising order: 7, then two of kind 1 and one
// of kind 5.
TEST_F(EnemyDamage, DeathDropsItemsRunsTheDeathSubOnceAndDeletesTheEnemy) {
    makeItemManagers();
    EnemyInf* e = ready(50);
    EnemyDataInf& d = e->m_data;
    // Kept aside because the frame deletes the enemy; after it neither e nor d may be used.
    const int32_t id = e->m_id;
    d.m_drops.mainKind = 7;
    d.m_drops.counts[0] = 2; // kind 1
    d.m_drops.counts[4] = 1; // kind 5
    std::strcpy(d.m_deathSub, "dying");
    // A copy of the generator to replay the expected draws: one signed draw, then a pair for each
    // of the three counted items. It must be taken after ready() and right before the damage,
    // since another draw from the game's generator in between would set the two apart.
    RngInf expected = g_gameRng;
    (void)rngSigned(&expected);
    for (int i = 0; i < 3; ++i) {
        (void)rng01(&expected);
        (void)rngSigned(&expected);
    }
    dealDamage(80);
    frame();
    EXPECT_EQ(itempool::kindsMade(), (std::vector<int32_t>{7, 1, 1, 5}));
    EXPECT_EQ(g_gameRng.state, expected.state);
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 3);
    EXPECT_EQ(getEnemyById(id), nullptr);
}

TEST_F(EnemyDamage, AnEnemyThatMayNotDieStaysAtZeroLife) {
    EnemyInf* e = ready(50);
    e->m_data.m_flags |= ENEMY_NO_DEATH;
    dealDamage(80);
    frame();
    ASSERT_EQ(getEnemyById(e->m_id), e);
    // The life is not clamped: 50 - 80 leaves -30, and the flag alone keeps the enemy in the list.
    EXPECT_EQ(e->m_data.m_life.life, -30);
}

TEST_F(EnemyDamage, KillAllSkipsProtectedEnemiesUnlessTheyAskAndRunsDeathSubsOnce) {
    makeItemManagers();
    start(kStage);
    const uint32_t kinds[] = {0,
                              ENEMY_HIDDEN,
                              ENEMY_NO_DEATH,
                              ENEMY_KILL_ALL_SAFE,
                              ENEMY_KILL_ALL_SAFE | ENEMY_KILL_ALL_ANYWAY,
                              ENEMY_KILL_ALL_SAFE_2,
                              ENEMY_BOSS};
    // Runs parallel to kinds, entry by entry. ENEMY_KILL_ALL_ANYWAY overrides the protection it is
    // combined with, so the fifth enemy goes while the fourth stays.
    const bool killed[] = {true, false, false, false, true, false, false};
    std::vector<EnemyInf*> enemies;
    for (uint32_t f : kinds) {
        EnemyInf* e = spawn("idle");
        e->m_data.m_flags |= f;
        e->m_data.m_drops.counts[2] = 3;
        std::strcpy(e->m_data.m_deathSub, "dying");
        enemies.push_back(e);
    }
    killAllEnemies();
    for (size_t i = 0; i < enemies.size(); ++i) {
        // The enemies are only marked so far, which is why their pointers can still be read up to
        // the next frame.
        EXPECT_EQ(enemies[i]->m_data.has(ENEMY_DELETE), killed[i]) << i;
    }
    // Kill-all clears the drops first; each death sub ran and was emptied.
    EXPECT_TRUE(itempool::itemsMade().empty());
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 3);
    EXPECT_EQ(enemies[0]->m_data.m_deathSub[0], '\0');
    EXPECT_STREQ(enemies[1]->m_data.m_deathSub, "dying");
    frame();
    // Seven were spawned and two were marked, which leaves five.
    EXPECT_EQ(count(), 5);
}

// The key takes just the enemy that carries it. The second call marks b although its death sub is
// set, and the mark in the shared integer stays 0 because that sub was not run.
TEST_F(EnemyDamage, KillByKeyAndWithoutDeathSubsChooseTheirEnemies) {
    start(kStage);
    EnemyInf* a = spawn("idle");
    EnemyInf* b = spawn("idle");
    a->m_data.m_killKey = 4;
    std::strcpy(b->m_data.m_deathSub, "dying");
    killEnemiesByKey(4);
    EXPECT_TRUE(a->m_data.has(ENEMY_DELETE));
    EXPECT_FALSE(b->m_data.has(ENEMY_DELETE));
    killAllEnemiesNoDeathSub();
    EXPECT_TRUE(b->m_data.has(ENEMY_DELETE));
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 0);
}

TEST_F(EnemyDamage, ABodyThatGrazesDoesSoEverySixFrames) {
    EnemyInf* e = ready(100);
    // Just past the body's reach, well within the graze's.
    const float r = e->m_data.m_bodyBox.x / 2.0f;
    // The player stands straight below the enemy at (0, 100), so the y difference is the whole
    // distance.
    g_player->m_pos = {0.0f, 100.0f + std::sqrt(kShtHitRadius * kShtHitRadius + r * r) + 5.0f,
                       0.0f};
    setTimer(&e->m_data.m_time, 1);
    frame(30);
    EXPECT_EQ(g_gameState.m_run.m_graze, 0);
    // The same 30 frames gave no graze without this flag; with it, one graze every six frames
    // makes 30 / 6 = 5.
    e->m_data.m_flags |= ENEMY_CONTACT_GRAZES;
    frame(30);
    EXPECT_EQ(g_gameState.m_run.m_graze, 5);
}

// The hook adds the 25 from m_ints[3] to the 10 dealt: 1000 - 35 = 965. It then sets the number to
// 0, so the next frame would not add it again.
TEST_F(EnemyDamage, ExtraDamageFromTheHookIsAddedOnce) {
    EnemyInf* e = ready(1000);
    e->m_data.m_damageHook = g_enemyDamageHooks[1];
    e->m_data.m_ints[3] = 25;
    dealDamage(10);
    frame();
    EXPECT_EQ(e->m_data.m_life.life, 965);
    EXPECT_EQ(e->m_data.m_ints[3], 0);
}

} // namespace
} // namespace enemytest
