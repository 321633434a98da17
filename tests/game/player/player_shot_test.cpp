// The player's shots and damage areas: the shot cycle, bullets leaving the playfield, the
// damage query with its groups, stamps, intervals, cooldowns and caps, the area ring, grazes.
#include <cmath>
#include <functional>
#include <vector>

#include "player_fixture.h"

using namespace playertest;

namespace {

// Bullets made over the frames, with the shot button held for the first `held` of them.
int32_t shotsFired(PlayerTest* t, PlayerInf* p, int32_t held, int32_t total,
                   const std::function<void(int32_t)>& frame) {
    // Counts by the change in live bullets over each frame. A bullet that ends in the same frame
    // as another starts would cancel it, so callers must keep bullets alive for the whole span. A
    // bullet that is still ending counts as live.
    int32_t fired = 0;
    for (int32_t i = 0; i < total; ++i) {
        int32_t before = 0;
        for (const PlayerBullet& b : p->m_bullets) {
            before += b.m_state != 0 ? 1 : 0;
        }
        frame(i < held ? uint32_t{INPUT_SHOT} : 0u);
        int32_t after = 0;
        for (const PlayerBullet& b : p->m_bullets) {
            after += b.m_state != 0 ? 1 : 0;
        }
        fired += after - before;
    }
    (void)t;
    return fired;
}

class PlayerShots : public PlayerTest {
protected:
    // The lambda is needed because frames is a protected member, which the free function cannot
    // call itself.
    int32_t fired(int32_t held, int32_t total) {
        return shotsFired(this, m_player, held, total, [this](uint32_t b) { frames(1, b); });
    }
};

TEST_F(PlayerShots, TheCycleFiresOnCountsZeroToFourteen) {
    struct Case {
        // Held 15 of 20 frames: 8 shots in frames 0 to 14, then counts 0, 2 and 4 in frames 15 to
        // 19, so 11. Held 31 of 40: two full cycles give 16, and the third, begun on frame 30,
        // reaches count 9 and adds 5, so 21. A tap at power 100 gives 8 + 3 = 11.
        int32_t power, held, total, fired;
    };
    // Rate 2, phase 0: counts 0, 2, ..., 14. A tap, or a release before count 14, plays one
    // whole cycle; the button held at 14 starts the next cycle at once, so 14 and 0 fire on
    // two frames in a row. At level 1 the option adds rate 5, phase 1: counts 1, 6, 11.
    const Case cases[] = {
        {0, 1, 20, 8}, {0, 14, 20, 8}, {0, 15, 20, 11}, {0, 31, 40, 21}, {100, 1, 20, 11},
    };

    for (const Case& c : cases) {
        settle();
        // Bullets left from the row before would spoil the count if they ended during this one.
        for (PlayerBullet& b : m_player->m_bullets) {
            freeShot(m_player, &b);
        }
        g_gameState.m_run.m_power = c.power;
        // The power was written straight into the run state, so the options have to be brought in
        // line by hand.
        setOptionsByPower(m_player);
        // Low on the field: at 10 pixels a frame a shot climbs at most 400 in the 40 frames of the
        // longest row, so none leaves at the top and lowers the count.
        setPlayerPosition(m_player, 0.0f, 430.0f);
        EXPECT_EQ(fired(c.held, c.total), c.fired) << c.power << " " << c.held;
        // Lets a cycle cut off by the end of the row play out, so that the next row starts from a
        // fresh one.
        frames(20);
    }
}

TEST_F(PlayerShots, NoShotsBeforeTheDelayOrWithoutAnEnemy) {
    // The state is set without settle, whose 25 frames would already use up the delay being
    // tested.
    m_player->m_state = PLAYER_NORMAL;
    EXPECT_EQ(fired(19, 19), 0);
    // By the end of the next 20 frames the delay is long over, so the empty list is what holds the
    // shots back. The enemy count stays at 1, which shows that the count alone is not enough.
    // TearDown deletes the enemy through its own pointer.
    g_enemyManager->m_head = nullptr;
    EXPECT_EQ(fired(20, 20), 0);
}

TEST_F(PlayerShots, AShotLeavingThePlayfieldEarlyLivesUntilAgeFifteen) {
    settle();
    const Vec3 base{0.0f, 10.0f, 0.0f};
    ASSERT_EQ(spawnShot(m_player, 0, 0, &base), 0);
    PlayerBullet& b = m_player->m_bullets[0];
    // The shot starts at 10 - 16 = -6 and climbs 10 a frame, so after 14 frames it is near -146,
    // far outside, yet must still be alive. Two more frames take it past age 15.
    frames(14);
    EXPECT_EQ(b.m_state, 1);
    EXPECT_LT(b.m_motion.m_pos.y, -100.0f);
    frames(2);
    EXPECT_EQ(b.m_state, 0);
    EXPECT_EQ(damageAreaAt(m_player, 1)->m_flags & AREA_ACTIVE, 0u);
}

TEST_F(PlayerShots, AHitEndsTheShotAndForgetsItsArea) {
    settle();
    const Vec3 base{0.0f, 300.0f, 0.0f};
    ASSERT_EQ(spawnShot(m_player, 0, 0, &base), 0);
    PlayerBullet& b = m_player->m_bullets[0];
    frames(1);
    // A copy of the place, since the shot goes on changing after the hit.
    const Vec3 enemy = b.m_motion.m_pos;
    int32_t hit = 0;
    EXPECT_EQ(calcEnemyDamage(&enemy, nullptr, 16.0f, 0.0f, &hit, nullptr, 0, 0), 10);
    EXPECT_EQ(b.m_state, 2);
    // Area indexes count from 1, so 0 means that the shot has no area. Along with the cleared flag
    // this cuts the tie to a slot that may soon belong to something else.
    EXPECT_EQ(b.m_area, 0);
    EXPECT_EQ(b.m_flags & PLAYER_BULLET_FOLLOWS_AREA, 0u);
    // The slot is taken by another area; the ending shot must leave it alone.
    const int32_t other = addDamageArea(m_player, &enemy, 50, 7, 3.0f, 0.0f);
    // Longer than the two frames the sprite script takes to end, so the shot passes through its
    // whole ending while the other area is in place.
    frames(5);
    EXPECT_EQ(b.m_state, 0);
    EXPECT_EQ(damageAreaAt(m_player, other)->m_damage, 7);
    EXPECT_EQ(damageAreaAt(m_player, other)->m_radius, 3.0f);
}

// Table 0: the spread (spawn 3), its mirror (spawn 5), and two still lasers 16 high fitted by
// hit 2 and hit 5. Table 1: a laser from the player, held while the shot button is.
constexpr const char* kCallbackSht = R"(levels 2
cap 100
speeds 4 2 3 1.5
table
  shot 2 0 100 0 0 8 16 -1.5707964 0 spawn 3
  shot 2 0 100 0 0 8 16 -1.5707964 0 spawn 5
  shot 2 0 100 0 0 8 16 -1.5707964 0 spawn 2 hit 2
  shot 2 0 100 0 0 8 16 -1.5707964 0 spawn 2 hit 5
table
  shot 2 0 100 0 0 8 16 -1.5707964 0 kind 2 spawn 2 frame 5 hit 2
table
table
table
table
)";

// Puts a second player in place of the one made by the base SetUp, this time on a shot file whose
// entries use the numbered spawn, frame and hit functions.
class PlayerShotCallbacks : public PlayerShots {
protected:
    void SetUp() override {
        PlayerShots::SetUp();
        // This also drops the cached shot file. If the cache stayed, or the archive entry were
        // replaced after createPlayer, the new player could still have the old shots.
        keepSpriteFileAndDestroy();
        m_archive.m_files["pl00a.sht"] = assembleShtText(kCallbackSht);
        m_player = createPlayer();
        ASSERT_NE(m_player, nullptr) << g_log.m_text;
    }
};

TEST_F(PlayerShotCallbacks, TheMirroredSpreadRunsFromRightToLeft) {
    struct Box {
        float x, y, degrees;
        int32_t lifetime, damage;
    };
    // In the order the boxes are made. Cooldown and lifetime both rise by one from box to box (0
    // and 13 up to 3 and 16), so the boxes begin to hurt one after another and each has 13 frames
    // left when it does.
    const Box spread[4] = {{-90, -16 * 0, -105, 13, 60},
                           {-30, -16, -90, 14, 100},
                           {30, -16, -90, 15, 100},
                           {90, 0, -75, 16, 60}};
    // Mirroring flips x and reflects the angle about straight up, -105 becoming -75. Lifetimes and
    // cooldowns stay with the order of making, which is why the sweep runs the other way.
    const Box mirrored[4] = {{90, 0, -75, 13, 60},
                             {30, -16, -90, 14, 100},
                             {-30, -16, -90, 15, 100},
                             {-90, 0, -105, 16, 60}};
    for (int32_t entry = 0; entry < 2; ++entry) {
        // Areas of the entry before would otherwise be counted among the four.
        for (PlayerDamageArea& a : m_player->m_areas) {
            a.m_flags = 0;
        }
        const Vec3 base{0.0f, 300.0f, 0.0f};
        ASSERT_EQ(spawnShot(m_player, entry, 0, &base), 0);
        const Box* want = entry == 0 ? spread : mirrored;
        int32_t i = 0;
        for (const PlayerDamageArea& a : m_player->m_areas) {
            if ((a.m_flags & AREA_ACTIVE) == 0) {
                continue;
            }
            ASSERT_LT(i, 4) << entry;
            EXPECT_FLOAT_EQ(a.m_motion.m_pos.x, want[i].x) << entry << " box " << i;
            EXPECT_FLOAT_EQ(a.m_motion.m_pos.y, 300.0f + want[i].y) << entry << " box " << i;
            EXPECT_NEAR(a.m_angle, want[i].degrees * kPi / 180.0f, 1e-5f) << entry << " box " << i;
            EXPECT_EQ(a.m_lifetime.cur, want[i].lifetime) << entry << " box " << i;
            EXPECT_EQ(a.m_damage, want[i].damage) << entry << " box " << i;
            EXPECT_EQ(a.m_cooldown, i) << entry << " box " << i;
            ++i;
        }
        EXPECT_EQ(i, 4) << entry;
    }
}

// The spread's two middle boxes deal the same damage: an enemy between them is hit by both,
// each taking the enemy's stamp and running its hit, though the group counts the damage once.
TEST_F(PlayerShotCallbacks, BothTiedMiddleBoxesOfTheSpreadHitAnEnemyBetweenThem) {
    settle();
    for (PlayerDamageArea& a : m_player->m_areas) {
        a.m_flags = 0;
    }
    const Vec3 base{0.0f, 300.0f, 0.0f};
    ASSERT_EQ(spawnShot(m_player, 0, 0, &base), 0);
    std::vector<PlayerDamageArea*> middle;
    for (PlayerDamageArea& a : m_player->m_areas) {
        // The outer boxes deal 60, so a damage of 100 picks out the two in the middle.
        if ((a.m_flags & AREA_ACTIVE) != 0 && a.m_damage == 100) {
            middle.push_back(&a);
        }
    }
    ASSERT_EQ(middle.size(), 2u);
    frames(3); // past both cooldowns
    // The boxes stand at x -30 and 30, which puts the enemy at x 0 with a radius of 16, touching
    // both.
    const Vec3 between{(middle[0]->m_motion.m_pos.x + middle[1]->m_motion.m_pos.x) / 2.0f,
                       middle[0]->m_motion.m_pos.y, 0.0f};
    int32_t hit = 0;
    // The enemy loses 100 once, but each box still records its own 100 as dealt and takes stamp 7.
    EXPECT_EQ(calcEnemyDamage(&between, nullptr, 16.0f, 0.0f, &hit, nullptr, 0, 7), 100);
    for (const PlayerDamageArea* a : middle) {
        EXPECT_EQ(a->m_stamp, 7);
        EXPECT_EQ(a->m_callbackStamp, 7);
        EXPECT_EQ(a->m_dealt, 100);
    }
}

TEST_F(PlayerShotCallbacks, ALaserHitFitsItsLengthToTheEnemy) {
    struct Case {
        const char* what;
        // Entries 2 and 3 of table 0 are the lasers with hit 2 and hit 5. For hit 2 and a circle,
        // the laser from y 400 meets the enemy at 200, grown from 20 to 20 + 16 / 2 = 28, after
        // 400 - 200 - 28 = 172. For a box at 150 it is 400 - 150 + 8 = 258. A box centre behind
        // the start gives the least length, 8.
        int32_t entry;
        Vec3 enemy;
        float radius; // 0: a 40 x 40 box
        float length, areaWidth;
    } cases[] = {
        {"hit 2: to where it enters the circle grown by half its height",
         2,
         {0, 200, 0},
         20,
         172,
         172},
        {"hit 2: a circle off the line",
         2,
         {20, 200, 0},
         20,
         200 - std::sqrt(28.0f * 28 - 400),
         200 - std::sqrt(28.0f * 28 - 400)},
        {"hit 2: a box ahead, to its centre and 8 on", 2, {0, 150, 0}, 0, 258, 258},
        {"hit 2: a box behind", 2, {0, 410, 0}, 0, 8, 8},
        {"hit 5: a circle keeps the length", 3, {0, 200, 0}, 20, 300, 300},
        {"hit 5: a box crossed ahead keeps it", 3, {0, 150, 0}, 0, 300, 300},
        {"hit 5: a box crossed behind", 3, {0, 405, 0}, 0, 8, 8},
    };
    for (const Case& c : cases) {
        // Empties the bullet slots so that the new laser lands in slot 0, which is read below.
        for (PlayerBullet& b : m_player->m_bullets) {
            freeShot(m_player, &b);
        }
        const Vec3 base{0.0f, 400.0f, 0.0f};
        ASSERT_EQ(spawnShot(m_player, c.entry, 0, &base), 0) << c.what;
        // The query deals nothing in a frame in which the player did not run, so one frame has to
        // pass first.
        frames(1);
        PlayerBullet& b = m_player->m_bullets[0];
        PlayerDamageArea* a = damageAreaAt(m_player, b.m_area);
        ASSERT_NE(a, nullptr) << c.what;
        // A laser of 300 straight up from (0, 400).
        b.m_motion.m_pos = base;
        b.m_width = 300.0f;
        // An area is placed by its centre: halfway along a laser that reaches from y 400 to y 100.
        a->m_motion.m_pos = {0.0f, 250.0f, 0.0f};
        a->m_width = 300.0f;
        a->m_angle = b.m_motion.m_angle;
        // With a radius of 0 the query gets this box in place of a circle.
        const Vec2 box{40.0f, 40.0f};
        int32_t hit = 0;
        (void)calcEnemyDamage(&c.enemy, c.radius == 0 ? &box : nullptr, c.radius, 0.0f, &hit,
                              nullptr, 0, 0);
        EXPECT_EQ(b.m_hitting, 1) << c.what;
        EXPECT_NEAR(b.m_width, c.length, 1e-3f) << c.what;
        EXPECT_NEAR(a->m_width, c.areaWidth, 1e-3f) << c.what;
    }
}

TEST_F(PlayerShotCallbacks, AHeldLaserHurtsEveryFourthFrame) {
    // A laser redrawn from the player every frame still counts its age, so that it hurts on
    // one frame in four and not on every one.
    g_gameState.m_run.m_power = 100;
    settle();
    const Vec3 enemy{m_player->m_pos.x, m_player->m_pos.y - 30.0f, 0.0f};
    frames(1, INPUT_SHOT);
    // At power 100 table 1 is in use, and its one entry is the held laser. It stays a single
    // bullet for as long as the button is down; the same count after the loop shows that no second
    // one was fired.
    ASSERT_EQ(liveBullets(), 1);
    int32_t hurting = 0;
    for (int32_t f = 0; f < 16; ++f) {
        frames(1, INPUT_SHOT);
        int32_t hit = 0;
        hurting += calcEnemyDamage(&enemy, nullptr, 20.0f, 0.0f, &hit, nullptr, 0, 0) > 0;
    }
    EXPECT_EQ(liveBullets(), 1);
    // Sixteen frames at one in four, so the result is 4 wherever in its beat the laser starts.
    EXPECT_EQ(hurting, 4);
}

// One row of the damage query test: the function adds areas to an emptied ring, and the damage is
// what an enemy of radius 8 at (0, 100) must then take.
struct DamageCase {
    const char* what;
    std::function<void(PlayerInf*)> areas;
    int32_t damage;
    int32_t second; // a second query in the same frame (-1: none)
};

TEST_F(PlayerShots, DamageQueryKeepsGroupsStampsIntervalsCooldownsAndCaps) {
    const Vec3 at{0.0f, 100.0f, 0.0f};
    const DamageCase cases[] = {
        {"two of group 1 keep the larger",
         [at](PlayerInf* p) {
             // addDamageArea takes place, lifetime, damage, radius and growth, and returns an
             // index. Group, cooldown and interval are set afterwards through damageAreaAt.
             damageAreaAt(p, addDamageArea(p, &at, 60, 10, 8, 0))->m_group = 1;
             damageAreaAt(p, addDamageArea(p, &at, 60, 30, 8, 0))->m_group = 1;
         },
         30, -1},
        {"larger first, then smaller",
         [at](PlayerInf* p) {
             // The same pair the other way round: the result must not depend on which area comes
             // first in the ring.
             damageAreaAt(p, addDamageArea(p, &at, 60, 30, 8, 0))->m_group = 1;
             damageAreaAt(p, addDamageArea(p, &at, 60, 10, 8, 0))->m_group = 1;
         },
         30, -1},
        {"groups 1 and 2 add",
         [at](PlayerInf* p) {
             damageAreaAt(p, addDamageArea(p, &at, 60, 10, 8, 0))->m_group = 1;
             damageAreaAt(p, addDamageArea(p, &at, 60, 30, 8, 0))->m_group = 2;
         },
         40, -1},
        {"cooldown",
         [at](PlayerInf* p) {
             damageAreaAt(p, addDamageArea(p, &at, 60, 10, 8, 0))->m_cooldown = 2;
         },
         0, -1},
        {"interval 4 off its beat",
         [at](PlayerInf* p) {
             // The beat is taken from the lifetime left: 61 is not a multiple of 4, while 60 in
             // the next row is.
             damageAreaAt(p, addDamageArea(p, &at, 61, 10, 8, 0))->m_interval = 4;
         },
         0, -1},
        {"interval 4 on its beat",
         [at](PlayerInf* p) {
             damageAreaAt(p, addDamageArea(p, &at, 60, 10, 8, 0))->m_interval = 4;
         },
         10, -1},
        {"the shot file's cap",
         [at](PlayerInf* p) {
             // Areas without a group add up, here to 150, which the shot file's cap line cuts to
             // 100.
             for (int i = 0; i < 3; ++i) {
                 (void)addDamageArea(p, &at, 60, 50, 8, 0);
             }
         },
         100, -1},
        {"out of reach",
         [](PlayerInf* p) {
             const Vec3 far{0.0f, 200.0f, 0.0f};
             (void)addDamageArea(p, &far, 60, 10, 8, 0);
         },
         0, -1},
        {"a box across the enemy",
         [](PlayerInf* p) {
             // The box reaches from x 0 to 60 and y 98 to 102, over the enemy's centre. Turned a
             // quarter in the next row, it covers x 28 to 32 and stays clear of a radius of 8.
             const Vec3 c{30.0f, 100.0f, 0.0f};
             (void)addDamageBox(p, &c, 0.0f, 60, 10, 60.0f, 4.0f);
         },
         10, -1},
        {"a box beside the enemy",
         [](PlayerInf* p) {
             const Vec3 c{30.0f, 100.0f, 0.0f};
             (void)addDamageBox(p, &c, kPi / 2, 60, 10, 60.0f, 4.0f);
         },
         0, -1},
    };
    for (const DamageCase& c : cases) {
        settle();
        for (PlayerDamageArea& a : m_player->m_areas) {
            a.m_flags = 0;
        }
        g_gameState.m_run.m_score = 0;
        // Runs before the areas are added, so that the query counts this frame as played and the
        // areas still have their full lifetime, on which the interval rows depend.
        frames(1);
        c.areas(m_player);
        int32_t hit = 0;
        const int32_t got = calcEnemyDamage(&at, nullptr, 8.0f, 0.0f, &hit, nullptr, 0, 0);
        EXPECT_EQ(got, c.damage) << c.what;
        // Whole-number division: 10 damage gives (1 + 10) / 10 = 1 point, 40 gives 14 / 10 = 1,
        // and 100 gives 20 / 10 = 2. No damage gives no score.
        EXPECT_EQ(g_gameState.m_run.m_score, got != 0 ? (got / 10 + 10) / 10 : 0) << c.what;
    }
}

TEST_F(PlayerShots, StampsDryRunsAndCapsAcrossQueries) {
    settle();
    frames(1);
    const Vec3 at{0.0f, 100.0f, 0.0f};
    const int32_t index = addDamageArea(m_player, &at, 60, 10, 8, 0);
    PlayerDamageArea* a = damageAreaAt(m_player, index);
    a->m_cap = 15;
    int32_t hit = 0;
    // The 1 asks for a dry run: the damage is reported, but neither the area's total nor the score
    // moves.
    EXPECT_EQ(calcEnemyDamage(&at, nullptr, 8.0f, 0.0f, &hit, nullptr, 1, 0), 10);
    EXPECT_EQ(a->m_dealt, 0);
    EXPECT_EQ(g_gameState.m_run.m_score, 0);
    EXPECT_EQ(calcEnemyDamage(&at, nullptr, 8.0f, 0.0f, &hit, nullptr, 0, 7), 10);
    // The area already carries stamp 7, so a second query with that stamp gets nothing and adds
    // nothing to the total.
    EXPECT_EQ(calcEnemyDamage(&at, nullptr, 8.0f, 0.0f, &hit, nullptr, 0, 7), 0);
    EXPECT_EQ(a->m_dealt, 10);
    // A second stamp hits again and reaches the cap: the area ends.
    EXPECT_EQ(calcEnemyDamage(&at, nullptr, 8.0f, 0.0f, &hit, nullptr, 0, 8), 10);
    // The total went from 10 to 20, past the cap of 15. The last hit was still paid in full and
    // not cut to the 5 that were left.
    EXPECT_EQ(a->m_flags & AREA_ACTIVE, 0u);
    // A frame in which the player did not run deals nothing.
    m_player->m_stateTimer.prev = m_player->m_stateTimer.cur;
    (void)addDamageArea(m_player, &at, 60, 10, 8, 0);
    EXPECT_EQ(calcEnemyDamage(&at, nullptr, 8.0f, 0.0f, &hit, nullptr, 0, 0), 0);
}

TEST_F(PlayerShots, AFullRingReusesTheSlotAfterTheCursorUntouched) {
    const Vec3 at{0.0f, 100.0f, 0.0f};
    for (int32_t i = 0; i < kPlayerAreaCount; ++i) {
        (void)addDamageArea(m_player, &at, 60, i, 8, 0);
    }
    const int32_t cursor = m_player->m_areaCursor;
    const int32_t index = addDamageArea(m_player, &at, 60, 999, 8, 0);
    // The result is one-based: with the cursor on the last slot the sum wraps to 0 and the index
    // is 1. A caller thus gets a usable index even when nothing was added.
    EXPECT_EQ(index, (cursor + 1) % kPlayerAreaCount + 1);
    EXPECT_NE(damageAreaAt(m_player, index)->m_damage, 999);
    // A lifetime of 0 hits once, then ends at the next update.
    for (PlayerDamageArea& a : m_player->m_areas) {
        a.m_flags = 0;
    }
    // The query further down needs a frame in which the player ran, and settle provides it.
    settle();
    const int32_t once = addDamageArea(m_player, &at, 0, 5, 8, 0);
    int32_t hit = 0;
    EXPECT_EQ(calcEnemyDamage(&at, nullptr, 8.0f, 0.0f, &hit, nullptr, 0, 0), 5);
    // Called directly, so that the area is aged exactly once after its hit.
    updateDamageAreas(m_player);
    EXPECT_EQ(damageAreaAt(m_player, once)->m_flags & AREA_ACTIVE, 0u);
}

TEST_F(PlayerShots, AGrazeRaisesBothCountsUpToTheirCap) {
    const Vec3 at{10.0f, 380.0f, 0.0f};
    grazeBullet(&at);
    EXPECT_EQ(g_gameState.m_run.m_graze, 1);
    EXPECT_EQ(g_gameState.m_run.m_graze2, 1);
    // Only the first count is put at its limit; the second goes on to 2, which shows that each is
    // held back by its own value.
    g_gameState.m_run.m_graze = 99999999;
    grazeBullet(&at);
    EXPECT_EQ(g_gameState.m_run.m_graze, 99999999);
    EXPECT_EQ(g_gameState.m_run.m_graze2, 2);
    // Counts are summed over all requests for the graze sound. At least one is asked for, so the
    // check does not depend on how two grazes in a row are queued.
    int32_t requests = 0;
    for (const SeRequestInf& r : g_soundManager.m_requests) {
        requests += r.m_id == seNumber(SeId::Graze) ? r.m_count : 0;
    }
    EXPECT_GE(requests, 1);
}

} // namespace
