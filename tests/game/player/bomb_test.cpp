/*
 * Runs the bombs frame by frame against a real sprite manager and the player's damage areas. A
 * test makes a bomb from the run's character and shot type (0 gives orbs, 1 a beam, 2 slashes),
 * starts it with startBomb and advances it through tick. Results are read back from g_bomb, from
 * the bomb-flagged entries of the player's area array and from the run state. The bomb, the spell
 * card and the run state are globals, so a loop that makes several bombs resets the bomb before
 * the next one, and TearDown drops them before the base fixture goes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/anm_slot_load.h"
#include "game/hud/front.h"
#include "game/item/spirit.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/spell/spell_card.h"
#include "player_fixture.h"

namespace playertest {
namespace {

// Every bomb script shows image 0 and ends two frames after interrupt 1; the beam (22) makes
// two segments (28) as children; the long beam (29) never ends on its own.
constexpr const char* kBombAnm = R"(entry
  size 64 64
  format 5
  texture 64 64 5
    fill FFFFFFFF
  sprite 0 0 16 16
  script 0 22 1
    0 sprite 0
    0 wait
    0 label 1
    2 delete
    2 end
  script 22
    0 sprite 0
    0 child 28
    0 child 28
    0 wait
    0 label 1
    2 delete
    2 end
  script 23 6 1
    0 sprite 0
    0 wait
    0 label 1
    2 delete
    2 end
  script 29
    0 sprite 0
    0 wait
  script 30 11 1
    0 sprite 0
    0 wait
    0 label 1
    2 delete
    2 end
)";

// Builds on the player fixture by pointing the player at a sprite file that holds the bomb
// scripts. The base SetUp has to run first, as it makes the player, the sprite manager and the
// archive source used here.
class BombTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The file must be in the archive before the load on the next line, which finds it by this
        // name.
        m_archive.m_files["bomb.anm"] = assembleAnmText(kBombAnm);
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ENDING_FIRST, "bomb.anm"));
        // The player's own file in the base fixture has no script above 21, so scripts 22, 23, 29
        // and 30 can be found only after this switch.
        m_player->m_anmFile = anmFileBySlot(ANM_SLOT_ENDING_FIRST);
        m_player->m_state = PLAYER_NORMAL;
        g_frontInf = std::make_unique<FrontInf>();
    }
    void TearDown() override {
        // The card and the bomb go while the player and the sprite manager still exist;
        // PlayerTest::TearDown destroys both.
        resetSpellCardForTest();
        resetBombForTest();
        g_frontInf = nullptr;
        g_spiritInf = nullptr;
        PlayerTest::TearDown();
    }

    BombInf* make(int32_t character, int32_t shotType) {
        // createBomb takes no arguments, so the choice of bomb has to be in the run state before
        // the call.
        g_gameState.m_run.m_character = character;
        g_gameState.m_run.m_shotType = shotType;
        return createBomb();
    }
    // One frame as the task lists run it: the player's areas age, the bomb ticks, the sprites
    // run.
    void tick(int32_t n = 1) {
        // Areas age before the bomb ticks, so an area added in this tick has not been aged yet
        // when a test looks at it. With the two swapped, checks on the exact frame of a box would
        // shift.
        for (int32_t i = 0; i < n; ++i) {
            updateDamageAreas(m_player);
            (void)onBombTick(g_bomb.get());
            (void)updateWorldVms(g_anmManager.get());
        }
    }
    // Frames until the bomb ends (at most the limit); the frames it ran.
    int32_t runToEnd(int32_t limit = 2000) {
        // A bomb that is already over gives 0. A result equal to the limit does not tell whether
        // the bomb ended on that last frame or still runs, so callers check against bounds well
        // below it.
        int32_t n = 0;
        while (g_bomb->m_bombActive != 0 && n < limit) {
            tick();
            ++n;
        }
        return n;
    }
    std::vector<const PlayerDamageArea*> bombAreas() const {
        // The pointers lead into the player's own array, whose slots are reused, so they are good
        // only until the next tick. Their order is that of the array.
        std::vector<const PlayerDamageArea*> out;
        for (const PlayerDamageArea& a : m_player->m_areas) {
            if ((a.m_flags & AREA_ACTIVE) != 0 && (a.m_flags & kBombAreaFlag) != 0) {
                out.push_back(&a);
            }
        }
        return out;
    }
    int32_t activeOrbs() const {
        int32_t n = 0;
        // The block is tested in the loop condition because finish frees it; without a block the
        // answer is 0.
        for (int32_t i = 0; i < kBombOrbCount && g_bomb->m_orbBlock; ++i) {
            n += g_bomb->m_orbBlock[i].m_active;
        }
        return n;
    }
};

TEST_F(BombTest, CanBombAnswersByItsOwnConditions) {
    struct Case {
        const char* what;
        // Each arrangement spoils one condition of a state in which canBomb answers 1. The first
        // row empties the stock and still expects 1: the number of bombs left is not among the
        // conditions canBomb looks at.
        void (*arrange)(BombTest*);
        int32_t expected;
    };
    const Case cases[] = {
        {"all fine, no bombs left", [](BombTest*) { g_gameState.m_run.m_bombs = 0; }, 1},
        {"no bomb object", [](BombTest*) { resetBombForTest(); }, 0},
        {"a bomb runs", [](BombTest*) { g_bomb->m_bombActive = 1; }, 0},
        {"token mode", [](BombTest*) { g_gameState.m_run.m_stateFlags = RUN_FLAG_TOKEN_MODE; }, 0},
        {"token mode ending",
         [](BombTest*) { g_gameState.m_run.m_stateFlags = RUN_FLAG_TOKEN_MODE_ENDING; }, 0},
        {"no enemies", [](BombTest*) { g_enemyManager->m_enemyCount = 0; }, 0},
    };
    for (const Case& c : cases) {
        // Everything is built anew for each row, since one row destroys the bomb and others leave
        // flags or counts behind.
        resetBombForTest();
        (void)make(0, 0);
        g_frontInf = std::make_unique<FrontInf>();
        g_spiritInf = std::make_unique<SpiritInf>();
        g_gameState.m_run.m_stateFlags = 0;
        g_enemyManager->m_enemyCount = 1;
        // Runs last so that its change is not overwritten by the defaults set above.
        c.arrange(this);
        EXPECT_EQ(canBomb(), c.expected) << c.what;
    }
}

TEST_F(BombTest, ABombUpToTheEighthFrameAfterAHitSavesThePlayer) {
    g_spiritInf = std::make_unique<SpiritInf>();
    // The button comes after t idle frames. With t = 7 it falls on the eighth frame after the hit
    // and the player is saved with both lives; with t = 8 it falls on the ninth, the player is
    // dying and a life is gone.
    for (int32_t t : {7, 8}) {
        resetBombForTest();
        (void)make(0, 0);
        settle();
        g_gameState.m_run.m_lives = 2;
        hitPlayer(m_player);
        frames(t);
        frames(1, INPUT_BOMB);
        if (t == 7) {
            EXPECT_EQ(m_player->m_state, PLAYER_NORMAL);
            EXPECT_TRUE(bombRunning());
            EXPECT_EQ(g_gameState.m_run.m_lives, 2);
        } else {
            EXPECT_EQ(m_player->m_state, PLAYER_DYING);
            EXPECT_FALSE(bombRunning());
            EXPECT_EQ(g_gameState.m_run.m_lives, 1);
        }
        m_player->m_state = PLAYER_NORMAL;
    }
}

TEST_F(BombTest, StartTakesOneBombAndRefusesASecond) {
    (void)make(0, 0);
    // A value other than 0 goes in first, so that the start can be seen to clear it.
    g_enemyManager->m_sharedIntsB[2] = 5;
    g_gameState.m_run.m_bombs = 1;
    EXPECT_EQ(startBomb(), 0);
    EXPECT_EQ(g_gameState.m_run.m_bombs, 0);
    EXPECT_EQ(g_enemyManager->m_sharedIntsB[1], 1);
    EXPECT_EQ(g_enemyManager->m_sharedIntsB[2], 0);
    // A refused start must leave no trace: the stock stays at 0 instead of dropping to -1, and the
    // shared value stays at 1.
    EXPECT_EQ(startBomb(), -1);
    EXPECT_EQ(g_gameState.m_run.m_bombs, 0);
    EXPECT_EQ(g_enemyManager->m_sharedIntsB[1], 1);
    EXPECT_TRUE(bombRunning());
}

// Each kind of bomb starts at the player, not at a place of its own.
TEST_F(BombTest, EveryBombStartsWhereThePlayerIs) {
    // Away from the centre line, so that a bomb starting at a fixed place would not match by
    // chance.
    setPlayerPosition(m_player, 37.0f, 250.0f);
    for (int32_t character : {0, 1, 2}) {
        resetBombForTest();
        (void)make(character, 0);
        g_gameState.m_run.m_bombs = 1;
        ASSERT_EQ(startBomb(), 0) << character;
        EXPECT_FLOAT_EQ(g_bomb->m_bombPos.x, 37.0f) << character;
        EXPECT_FLOAT_EQ(g_bomb->m_bombPos.y, 250.0f) << character;
    }
}

TEST_F(BombTest, ABombEarlyInACardKeepsItsBonusAndALateOneTakesIt) {
    // The limit lies between 59 and 60 runs of the card: a bomb at 59 leaves it capturable and
    // marks it as bombed, one at 60 takes the bonus and sets no mark.
    for (const auto& [age, keeps] : {std::pair{59, true}, std::pair{60, false}}) {
        resetSpellCardForTest();
        resetBombForTest();
        g_gameState.m_run.m_stage = 1;
        SpellCardInf* card = SpellCardInf::create();
        card->declare(5, "Test Sign", 1800, 0);
        for (int32_t i = 0; i < age; ++i) {
            (void)SpellCardInf::calc(card);
        }
        (void)make(2, 0);
        ASSERT_EQ(startBomb(), 0);
        EXPECT_EQ((card->m_flags & kSpellCardCapturable) != 0, keeps) << age;
        EXPECT_EQ((card->m_flags & kSpellCardBombed) != 0, keeps) << age;
        EXPECT_EQ(card->m_bonus != 0, keeps) << age;
        // The mark goes once the bomb is over; the bonus stays.
        (void)runToEnd();
        (void)SpellCardInf::calc(card);
        // runToEnd does not run the card, so the single calc after it is what removes the mark.
        EXPECT_EQ(card->m_flags & kSpellCardBombed, 0u);
        EXPECT_EQ((card->m_flags & kSpellCardCapturable) != 0, keeps) << age;
    }
}

TEST_F(BombTest, OrbsComeInOneWaveOrThreeTheSecondTurningBack) {
    for (const auto& [shotType, orbs] : {std::pair{0, 8}, std::pair{1, 24}, std::pair{2, 8}}) {
        resetBombForTest();
        (void)make(0, shotType);
        ASSERT_EQ(startBomb(), 0);
        // These are frames 0 to 160. The count must be taken after the last wave is out and before
        // the orbs burst, which for shot type 0 happens on tick 201.
        tick(161);
        EXPECT_EQ(activeOrbs(), orbs) << shotType;
        if (shotType == 1) {
            // Orbs lie in the block wave by wave, eight to a wave, so 0, 8 and 16 are the first of
            // each. The sign of the step is the direction of turning.
            EXPECT_GT(g_bomb->m_orbBlock[0].m_angleStep, 0.0f);
            EXPECT_LT(g_bomb->m_orbBlock[8].m_angleStep, 0.0f);
            EXPECT_GT(g_bomb->m_orbBlock[16].m_angleStep, 0.0f);
        }
    }
}

TEST_F(BombTest, OrbKLeavesItsOrbitAtNinetyPlusTenK) {
    (void)make(0, 0);
    ASSERT_EQ(startBomb(), 0);
    // Frame 0 is the first tick. Orb 0 leaves at 90 and orb 7 at 90 + 70 = 160, so running to 170
    // covers them all with some frames to spare.
    for (int32_t frame = 0; frame <= 170; ++frame) {
        tick();
        for (int32_t k = 0; k < 8; ++k) {
            const BombOrb& orb = g_bomb->m_orbBlock[k];
            const bool orbiting = (orb.m_motion.m_mode & MOTION_MODE_MASK) == MOTION_ORBIT;
            EXPECT_EQ(orbiting, frame < 90 + 10 * k) << "orb " << k << " frame " << frame;
        }
    }
}

TEST_F(BombTest, AnOrbBurstsOnceItsAreaHasDealtFourHundred) {
    (void)make(0, 0);
    ASSERT_EQ(startBomb(), 0);
    tick(10);
    PlayerDamageArea* a = damageAreaAt(m_player, g_bomb->m_orbBlock[3].m_area);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_damage, 15);
    EXPECT_EQ(a->m_cap, 400);
    // Writing the total by hand replaces forty or so enemy hits of 15 with one step; the orb
    // reacts to it on the next tick.
    a->m_dealt = 400;
    tick();
    EXPECT_EQ(g_bomb->m_orbBlock[3].m_active, 0);
    EXPECT_EQ(activeOrbs(), 7);
    int32_t explosions = 0;
    for (const PlayerDamageArea* b : bombAreas()) {
        // An explosion is told from an orb's own area by its numbers: 100 damage and a growth of
        // 8, where the orb's area has 15 damage.
        explosions += b->m_damage == 100 && b->m_growth == 8.0f ? 1 : 0;
    }
    EXPECT_EQ(explosions, 1);
}

TEST_F(BombTest, OrbsAllBurstAtTheEndAndTheirAreasGoWithTheBomb) {
    (void)make(0, 0);
    ASSERT_EQ(startBomb(), 0);
    // After 200 ticks all eight orbs are still there, and the very next tick bursts them together.
    tick(200);
    EXPECT_EQ(activeOrbs(), 8);
    tick();
    EXPECT_EQ(activeOrbs(), 0);
    EXPECT_LE(runToEnd(), 20);
    // The explosions may outlive the bomb by a few frames, so the areas get 12 more ticks to run
    // out.
    tick(12);
    EXPECT_TRUE(bombAreas().empty());
}

TEST_F(BombTest, AnOrbSpriteGoneEarlyTakesItsAreaWhenTheBombEnds) {
    (void)make(0, 0);
    ASSERT_EQ(startBomb(), 0);
    tick(5);
    // The orbs' sprites vanish on their own while their areas still live.
    for (int32_t i = 0; i < 8; ++i) {
        deleteVmById(g_bomb->m_orbBlock[i].m_vm);
    }
    // With the 5 above this makes 120 ticks. The bomb ends on the next one, well before the tick
    // on which living orbs would burst, and its areas must be gone at once, without further ticks.
    tick(115);
    EXPECT_EQ(runToEnd(), 1);
    EXPECT_TRUE(bombAreas().empty());
}

TEST_F(BombTest, StageClearReleasesTheOrbsAndEndsTheirBomb) {
    (void)make(0, 1);
    ASSERT_EQ(startBomb(), 0);
    tick(100);
    // Called directly in the middle of the bomb. The orb block is freed at once, while the areas
    // get 12 ticks to go; those ticks also run the bomb after its end.
    g_bomb->finish();
    EXPECT_FALSE(bombRunning());
    EXPECT_FALSE(g_bomb->m_orbBlock);
    tick(12);
    EXPECT_TRUE(bombAreas().empty());
}

TEST_F(BombTest, BeamHitsEveryThirdFrameTurnsWithThePlayerAndHoldsItsShot) {
    (void)make(1, 0);
    ASSERT_EQ(startBomb(), 0);
    int32_t boxFrames = 0;
    for (int32_t t = 0; t <= 300; ++t) {
        // tick does not update the player, so the velocity set here stays as the bomb reads it.
        // The player stands still for ticks 0 to 99 and moves for 100 to 300.
        m_player->m_velocity.x = t < 100 ? 0.0f : 2.0f;
        tick();
        const std::vector<const PlayerDamageArea*> areas = bombAreas();
        if (t % 3 == 0) {
            ASSERT_EQ(areas.size(), 3u) << t;
            EXPECT_EQ(areas[0]->m_width, 512.0f);
            ++boxFrames;
        } else {
            EXPECT_TRUE(areas.empty()) << t;
        }
        // Frame 300 is left out because the shot is given back on it, though it still has its
        // boxes.
        if (t < 300) {
            EXPECT_NE(m_player->m_playerFlags & PLAYER_FLAG_NO_SHOOTING, 0u) << t;
            EXPECT_EQ(m_player->m_speedFactor, 0.5f);
        }
        if (t == 99) {
            EXPECT_FLOAT_EQ(g_bomb->m_beamAngle, -kPi / 2.0f);
        }
    }
    // Multiples of 3 from 0 to 300: 300 / 3 + 1 = 101.
    EXPECT_EQ(boxFrames, 101);
    // The beam turns 0.0026179939 radians, or 0.15 degrees, on each of the 201 moving ticks: about
    // 30 degrees from straight up.
    EXPECT_NEAR(g_bomb->m_beamAngle, -kPi / 2.0f + 201 * 0.0026179939f, 1e-4);
    EXPECT_EQ(m_player->m_playerFlags & PLAYER_FLAG_NO_SHOOTING, 0u);
    EXPECT_LE(runToEnd(), 5);
}

TEST_F(BombTest, BeamCancelsAlongItsSegments) {
    (void)make(1, 0);
    ASSERT_EQ(startBomb(), 0);
    tick();
    AnmVmInf* beam = getVmById(g_bomb->m_beamVm);
    ASSERT_NE(beam, nullptr);
    // Index 1 is the second child, so this shows that both segments were made.
    EXPECT_NE(findChildByScript(beam, 28, 1), nullptr);
    AnmVmInf* segment = findChildByScript(beam, 28, 0);
    segment->m_position = {0.0f, -100.0f, 0.0f};
    Vec3 at;
    vmAbsolutePosition(segment, &at);
    // A segment's place is its own offset added to the beam's base and position, so moving the
    // segment by -100 shifts only y.
    EXPECT_FLOAT_EQ(at.x, beam->m_basePos.x + beam->m_position.x);
    EXPECT_FLOAT_EQ(at.y, beam->m_basePos.y - 100.0f + beam->m_position.y);
}

TEST_F(BombTest, ABeamThatVanishesEarlyGivesThePlayerItsShotBack) {
    (void)make(1, 0);
    ASSERT_EQ(startBomb(), 0);
    tick(50);
    // The bomb has to notice that its sprite is gone and still undo what it did to the player.
    deleteVmById(g_bomb->m_beamVm);
    EXPECT_LE(runToEnd(), 2);
    EXPECT_EQ(m_player->m_playerFlags & PLAYER_FLAG_NO_SHOOTING, 0u);
}

TEST_F(BombTest, ABeamThatNeverEndsIsTakenAwayAfterItsTime) {
    (void)make(1, 1);
    ASSERT_EQ(startBomb(), 0);
    const int32_t frames = runToEnd();
    // Script 29 has no label for interrupt 1, so the bomb itself must remove the sprite. The upper
    // bound is far below runToEnd's limit of 2000, which proves that the bomb really ended.
    EXPECT_GT(frames, 450);
    EXPECT_LT(frames, 700);
    EXPECT_EQ(m_player->m_playerFlags & PLAYER_FLAG_NO_SHOOTING, 0u);
    EXPECT_EQ(getVmById(g_bomb->m_beamVm), nullptr);
}

TEST_F(BombTest, SlashesComeFasterAndTheBombEndsAfterItsTime) {
    struct Case {
        int32_t shotType;
        // Frames between the starts of neighbouring slashes. The gap shrinks by 2 each time down
        // to a floor, 7 for shot type 0 and 5 for shot type 1; the repeated last values show that
        // it stays there.
        std::vector<int32_t> gaps;
        int32_t frames;
    };
    for (const Case& c : {Case{0, {23, 21, 19, 17, 15, 13, 11, 9, 7, 7, 7}, 262},
                          Case{1, {13, 11, 9, 7, 5, 5, 5}, 352}}) {
        resetBombForTest();
        (void)make(2, c.shotType);
        ASSERT_EQ(startBomb(), 0);
        auto* b = static_cast<BombSenvoInf*>(g_bomb.get());
        std::vector<int32_t> starts;
        int32_t frame = 0;
        while (b->m_bombActive != 0 && frame < 1000) {
            const int32_t before = b->m_slashCount;
            tick();
            // A start is seen as a change of the slash count over one tick, so the list holds the
            // frames on which slashes began.
            if (b->m_slashCount != before) {
                starts.push_back(frame);
            }
            ++frame;
        }
        EXPECT_EQ(frame, c.frames) << c.shotType;
        std::vector<int32_t> gaps;
        // Stops at the length of the expected list; later gaps are not compared.
        for (size_t i = 1; i < starts.size() && gaps.size() < c.gaps.size(); ++i) {
            gaps.push_back(starts[i] - starts[i - 1]);
        }
        EXPECT_EQ(gaps, c.gaps) << c.shotType;
        EXPECT_EQ(b->m_slashSides[0], -192.0f);
        EXPECT_EQ(b->m_slashSides[1], 192.0f);
    }
}

TEST_F(BombTest, ASlashBoxGrowsBy128EachFrameOfItsAge) {
    (void)make(2, 0);
    ASSERT_EQ(startBomb(), 0);
    for (int32_t age = 0; age < 4; ++age) {
        tick();
        const std::vector<const PlayerDamageArea*> areas = bombAreas();
        // The second slash comes 23 frames after the first, so there is just one box here. At age
        // 0 its height is 0, yet it is already active.
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_EQ(areas[0]->m_height, 128.0f * static_cast<float>(age));
        EXPECT_EQ(areas[0]->m_width, 96.0f);
        EXPECT_EQ(areas[0]->m_damage, 30);
    }
}

TEST_F(BombTest, SlashesReplayFromTheGameGenerator) {
    std::vector<float> first;
    for (int32_t run = 0; run < 2; ++run) {
        // Seeded before the bomb is made, so that any draw made while creating or starting it is
        // repeated as well.
        rngSeed(&g_gameRng, 77);
        resetBombForTest();
        (void)make(2, 0);
        ASSERT_EQ(startBomb(), 0);
        tick(100);
        auto* b = static_cast<BombSenvoInf*>(g_bomb.get());
        // A copy, because the next run resets the bomb that owns the array. Comparing whole
        // vectors also compares the number of slashes.
        std::vector<float> ys(b->m_slashY, b->m_slashY + b->m_slashCount);
        if (run == 0) {
            first = ys;
        } else {
            EXPECT_EQ(ys, first);
        }
    }
}

} // namespace
} // namespace playertest
