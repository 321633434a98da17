/*
 * Runs scripts whose emitter instructions fill an enemy's shooters, and checks the bullets, lasers
 * and enemies that come out. The fixture adds real bullet and laser managers to the enemy fixture,
 * on the small bullet.anm of the bullet tests. run() spawns an enemy at (0, 100) on the given
 * lines and steps one frame; the tests then read the shooters, the bullet list or the laser list.
 * The last two tests also call into the managers directly, to steer tagged bullets and to spawn an
 * enemy the way a bullet does.
 */
#include <gtest/gtest.h>

#include <string>

#include "enemy_fixture.h"
#include "game/bullet/bullet_manager.h"
#include "game/bullet_fixture.h"
#include "game/laser/laser.h"
#include "game/laser/laser_kinds.h"
#include "game/player/player.h"

namespace enemytest {
namespace {

// Enemies with the bullet and laser managers on a small bullet.anm.
class EmitterTest : public EnemyTest {
protected:
    // The order matters: the base fixture first, then bullet.anm in its slot, then the managers,
    // because the bullet manager's own load expects the file to be there.
    void SetUp() override {
        EnemyTest::SetUp();
        resetSoundForTest();
        archive.files["bullet.anm"] = bullettest::assembleAnmText(bullettest::kBulletAnm);
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_BULLET, "bullet.anm"));
        ASSERT_NE(BulletManagerInf::create(), nullptr);
        ASSERT_NE(LaserManagerInf::create(), nullptr);
    }
    void TearDown() override {
        // Null when SetUp stopped at a failed assertion before the laser manager was made;
        // TearDown still runs then.
        if (g_laserManager != nullptr) {
            g_laserManager->shutdown();
        }
        BulletManagerInf::destroy(g_bulletManager.get());
        resetSoundForTest();
        EnemyTest::TearDown();
    }
    // The enemy at (0, 100) after running the lines once.
    EnemyInf* run(const std::string& lines) {
        start("sub main\n" + lines + "\n    wait 100000\n    end\n" + kIdle);
        EnemyInf* e = spawn("main", 0.0f, 100.0f);
        frame();
        return e;
    }
    static int32_t soundRequests(int32_t id) {
        for (const SeRequestInf& r : g_soundManager.m_requests) {
            if (r.m_id == id) {
                return r.m_count;
            }
        }
        return 0;
    }
    // The lasers in list order, which is the order the script made them in. The tests index the
    // result by that.
    static std::vector<LaserDataInf*> lasers() {
        std::vector<LaserDataInf*> out;
        for (LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->next()) {
            out.push_back(l);
        }
        return out;
    }
};

TEST_F(EmitterTest, AResetEmitterFiresOneBulletOfTypeZeroAtSpeedTwoWithItsSound) {
    // Level with the enemy and to its right, so the angle from the enemy to the player is 0.
    g_player->m_pos = {100.0f, 100.0f, 0.0f};
    run("    etreset 0\n    etfire 0");
    ASSERT_EQ(g_bulletManager->activeCount(), 1);
    const BulletInf* b = g_bulletManager->m_activeList.next->owner;
    EXPECT_EQ(b->m_type, 0);
    EXPECT_FLOAT_EQ(b->m_speed, 2.0f);
    EXPECT_FLOAT_EQ(b->m_angle, 0.0f);
    EXPECT_EQ(soundRequests(21), 1);
    // The no-spawn radius held for that shot only.
    EXPECT_FLOAT_EQ(g_bulletManager->m_noSpawnRadius, 0.0f);
}

// Three entries fill slots 0 to 2, etexback steps back to slot 2, and the entry with 9 takes the
// place of the 3 there. Of the next twenty, fifteen fill slots 3 to 17 and the other five are
// dropped, so the counter stops at 18.
TEST_F(EmitterTest, CountedTransformsFillSlotsInTurnAndStopAtTheLast) {
    std::string lines = "    etreset 3";
    for (int32_t k = 1; k <= 3; ++k) {
        lines += "\n    etexnext 3, 0, 4, " + std::to_string(k) + ", 0, 1.0, 2.0";
    }
    lines += "\n    etexback 3\n    etexnext 3, 0, 4, 9, 0, 1.0, 2.0";
    for (int32_t k = 0; k < 20; ++k) {
        lines += "\n    etexnext 3, 0, 8, 7, 0, 1.0, 2.0";
    }
    // An emitter outside the sixteen falls back to emitter 0 for the slotted form.
    lines += "\n    etex 16, 5, 1, 4, 11, 12, 3.0, 4.0";
    EnemyInf* e = run(lines);
    const BulletShooterInf& s = e->m_data.m_shooters[3];
    EXPECT_EQ(s.m_ex[0].m_iArg[0], 1);
    EXPECT_EQ(s.m_ex[1].m_iArg[0], 2);
    EXPECT_EQ(s.m_ex[2].m_iArg[0], 9);
    EXPECT_EQ(s.m_ex[2].m_type, EX_ACCEL);
    EXPECT_EQ(s.m_ex[17].m_type, EX_ANGULAR);
    EXPECT_EQ(e->m_data.m_shooterPlaces[3].exCounter, 18);
    const EtExInf& zero = e->m_data.m_shooters[0].m_ex[5];
    EXPECT_EQ(zero.m_async, 1);
    EXPECT_EQ(zero.m_iArg[1], 12);
    EXPECT_FLOAT_EQ(zero.m_fArg[1], 4.0f);
    // The slotted form sets the counter to the slot after its own, 5 + 1 = 6, so a following
    // etexnext would go on from there.
    EXPECT_EQ(e->m_data.m_shooterPlaces[0].exCounter, 6);
}

// An anchor at x -999 is off, so the shot starts at the enemy plus the offset: (0 + 5, 100 + 6).
// An anchor at exactly -990 still counts and replaces the enemy's position: (-990 + 5, 50 + 6).
TEST_F(EmitterTest, AnAnchorBelowMinus990IsOffAndOtherwiseFiresFromItselfAtZeroDepth) {
    EnemyInf* e = run("    etreset 0\n    etoffset 0, 5.0, 6.0\n    etanchor 0, -999.0, 50.0\n"
                      "    etreset 1\n    etoffset 1, 5.0, 6.0\n    etanchor 1, -990.0, 50.0");
    const Vec3 off = e->shooterPosition(0);
    EXPECT_FLOAT_EQ(off.x, 5.0f);
    EXPECT_FLOAT_EQ(off.y, 106.0f);
    const Vec3 on = e->shooterPosition(1);
    EXPECT_FLOAT_EQ(on.x, -985.0f);
    EXPECT_FLOAT_EQ(on.y, 56.0f);
    EXPECT_FLOAT_EQ(on.z, 0.0f);
}

// With three levels the steps are at -512 and 512, and with five the outer ones are at -600 and
// 600. Each threshold belongs to the level above it: -513 gives 1.0 and -512 gives 2.0.
TEST_F(EmitterTest, SpeedsByRankTakeTheThreeAndFiveLevelThresholds) {
    struct Case {
        int32_t rank;
        float three;
        float five;
    } cases[] = {{-601, 1.0f, 1.0f}, {-600, 1.0f, 2.0f}, {-513, 1.0f, 2.0f}, {-512, 2.0f, 2.0f},
                 {511, 2.0f, 4.0f},  {512, 3.0f, 4.0f},  {600, 3.0f, 5.0f}};
    for (const Case& c : cases) {
        resetEnemiesForTest();
        g_gameState.m_run.m_rank = c.rank;
        // The speeds come in pairs, one pair a level; the first of the chosen pair becomes
        // m_speed1.
        EnemyInf* e = run("    etspeedr3 0, 1.0, 0.0, 2.0, 0.0, 3.0, 0.0\n"
                          "    etspeedr5 1, 1.0, 0.0, 2.0, 0.0, 3.0, 0.0, 4.0, 0.0, 5.0, 0.0");
        EXPECT_FLOAT_EQ(e->m_data.m_shooters[0].m_speed1, c.three) << c.rank;
        EXPECT_FLOAT_EQ(e->m_data.m_shooters[1].m_speed1, c.five) << c.rank;
    }
}

// What the laser instructions do not set comes from the reset emitter, such as the speed of 2 and
// the sound 21. The four lengths are start length, greatest length, one left at 0 here, and width.
// Two lasers may carry the same id, so two infinite ones are made beside the line.
TEST_F(EmitterTest, LaserInstructionsBuildTheirBlocksFromTheEmitter) {
    run("    etreset 0\n    laserline 0\n"
        "    etreset 1\n    laserlengths 1, 10.0, 300.0, 0.0, 24.0\n"
        "    laserwords 1, 5, 6, 7, 8, 0\n    laserinfinite 1, 77\n"
        "    laserinfinite 1, 77\n    laserflag 77, 1");
    const auto all = lasers();
    ASSERT_EQ(all.size(), 3u);
    // The kind must be asserted before the cast, since static_cast does not check which laser it
    // is given.
    ASSERT_EQ(all[0]->m_kind, LASER_LINE);
    const LaserLineParamInf& line = static_cast<LaserLineInf*>(all[0])->m_params;
    EXPECT_FLOAT_EQ(line.m_length, 0.0f);
    EXPECT_FLOAT_EQ(line.m_speed, 2.0f);
    EXPECT_EQ(line.m_flags, 0x1u);
    EXPECT_EQ(line.m_shootSound, 21);
    ASSERT_EQ(all[1]->m_kind, LASER_INFINITE);
    EXPECT_EQ(all[1]->m_id, 77);
    const LaserInfiniteParamInf& p = static_cast<LaserInfiniteInf*>(all[1])->m_params;
    EXPECT_FLOAT_EQ(p.m_length, 10.0f);
    EXPECT_FLOAT_EQ(p.m_growSpeed, 2.0f);
    EXPECT_EQ(p.m_warnTime, 5);
    EXPECT_EQ(p.m_shrinkTime, 8);
    EXPECT_FLOAT_EQ(p.m_maxLength, 300.0f);
    EXPECT_FLOAT_EQ(p.m_width, 24.0f);
    EXPECT_EQ(p.m_flags, 0x2u);
}

TEST_F(EmitterTest, CancellingAnIdTakesEveryLaserThatSharesIt) {
    run("    etreset 0\n    laserbeam 0, 5\n    laserbeam 0, 5\n    laserbeam 0, 6\n"
        "    lasercancel 5");
    const auto all = lasers();
    ASSERT_EQ(all.size(), 3u);
    // A cancelled laser gives up its id and goes to 0. The third one, with id 6, is left alone.
    EXPECT_EQ(all[0]->m_id, 0);
    EXPECT_EQ(all[1]->m_id, 0);
    EXPECT_NE(all[0]->deferredDeletion(), 0u);
    EXPECT_NE(all[1]->deferredDeletion(), 0u);
    EXPECT_EQ(all[2]->deferredDeletion(), 0u);
}

// A shot entry behind a jump back 100 times fires its 101 shots in the frame the bullet is
// made, not over the frames after; the shots' bullets start past the list.
TEST_F(EmitterTest, AJumpLoopOfInstantEntriesRunsWholeWhenTheBulletIsMade) {
    run("    etreset 0\n"
        "    etexfull 0, 0, 0, 8192, 0, 3, 1, 1, 0.0, 0.0, 1.0, 0.0\n"
        "    etexfull 0, 1, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0\n"
        "    etex 0, 2, 0, 65536, 0, 100, 0.0, 0.0\n"
        "    etfire 0");
    // The bullet itself and 101 shots: the entry runs once and is then repeated 100 times. The
    // same count a frame later shows that no shots were left over.
    EXPECT_EQ(g_bulletManager->activeCount(), 102);
    frame();
    EXPECT_EQ(g_bulletManager->activeCount(), 102);
}

// A bullet's spawn entry finds a sub by a name as long as the spawn instructions take.
TEST_F(EmitterTest, ABulletSpawnsAnEnemyOfALongSubName) {
    // Lengths at the edges of 32 and 64 bytes: 31 characters and the terminator fill 32 bytes, 32
    // no longer fit, and 63 fill 64.
    for (const size_t length : {31u, 32u, 63u}) {
        SCOPED_TRACE(length);
        resetEnemiesForTest();
        const std::string name(length, 'n');
        start("sub main\n    etreset 0\n"
              "    etexfull 0, 0, 0, 16777216, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0\n"
              "    etexsub 0, 0, \"" +
              name + "\"\n    etfire 0\n    wait 100000\n    end\nsub " + name +
              "\n    wait 100000\n    end\n");
        spawn("main");
        frame();
        // The enemy that fired and the one its bullet made.
        EXPECT_EQ(count(), 2);
    }
}

// Cancelling sets an id to 0, so a laser cancelled by id 0 still matches the search. The cancel
// has to move on past each one it has taken; starting over from the front would find the same
// laser without end.
TEST_F(EmitterTest, CancellingIdZeroTakesEachLiveLaserOnceAndTheScriptGoesOn) {
    // An infinite laser and a beam made with id 0, and a beam that an earlier cancel left at 0.
    run("    etreset 0\n    laserinfinite 0, 0\n    laserbeam 0, 0\n    laserbeam 0, 5\n"
        "    lasercancel 5\n    lasercancel 0\n    laserbeam 0, 9");
    const auto all = lasers();
    ASSERT_EQ(all.size(), 4u);
    // An infinite laser shows its removal in its state, while the beams show it as a deferred
    // deletion.
    EXPECT_EQ(all[0]->m_state, LASER_REMOVED);
    EXPECT_NE(all[1]->deferredDeletion(), 0u);
    EXPECT_NE(all[2]->deferredDeletion(), 0u);
    // The instruction after the cancel ran in the same frame.
    EXPECT_EQ(all[3]->m_id, 9);
    EXPECT_EQ(all[3]->deferredDeletion(), 0u);
}

} // namespace
} // namespace enemytest

namespace enemytest {
namespace {

TEST_F(EmitterTest, TheBulletAndEnemyManagersServeEachOther) {
    run("    etreset 0\n    etcount 0, 3, 1\n    etaim 0, 3\n"
        "    etexnext 0, 1, 32768, 7, 0, 0.0, 0.0\n    etfire 0");
    ASSERT_EQ(g_bulletManager->activeCount(), 3);
    // Tags 7 to 7, a circle of radius 10 round (50, 60), the first angle 0, a quarter turn more
    // for each bullet, and 20 frames to get there.
    g_bulletManager->steerTaggedBullets(7, 7, {50.0f, 60.0f}, 10.0f, 0.0f, 1.5707964f, 20);
    // Round the circle a quarter turn a bullet: x 60, 50, 40.
    const float wantX[] = {60.0f, 50.0f, 40.0f};
    int32_t steered = 0;
    for (BulletNode* n = g_bulletManager->m_activeList.next; n != nullptr; n = n->next) {
        const BulletInf* b = n->owner;
        EXPECT_NE(b->m_exActive & EX_MOVE_TO, 0u);
        // The index is held at 2 so that an extra bullet could not read past the array; the count
        // below reports it instead.
        EXPECT_NEAR(b->m_exState.m_moveTarget.x, wantX[std::min(steered, 2)], 1e-3f);
        ++steered;
    }
    EXPECT_EQ(steered, 3);
    // Variable -9902 reads this entry of the bullet manager's graze history from a script.
    g_bulletManager->m_grazeHistory[4] = 2;
    EXPECT_EQ(spawn("idle")->getIntVar(-9902), 2);
    // A bullet's EX_SPAWN_ENEMY makes an enemy that inherits the transform's numbers.
    const int32_t before = count();
    const Vec3 at = {10.0f, 20.0f, 0.0f};
    const int32_t ints[4] = {1, 2, 3, 4};
    const float floats[4] = {0.5f, 0.0f, 0.0f, 0.0f};
    // The sub "idle" is known here because run() adds it to each script.
    spawnEnemyFromBullet("idle", &at, ints, floats);
    EXPECT_EQ(count(), before + 1);
}

TEST_F(EmitterTest, SteeredBulletsOnlyEaseToTheirPointAndGoOnFromEntryEight) {
    // Tagged, then accelerating: the steer replaces the running acceleration.
    run("    etreset 0\n    etcount 0, 2, 1\n    etaim 0, 3\n"
        "    etexnext 0, 1, 32768, 7, 0, 0.0, 0.0\n    etexnext 0, 1, 4, 100, 0, 0.1, 0.0\n"
        "    etfire 0");
    ASSERT_EQ(g_bulletManager->activeCount(), 2);
    g_bulletManager->steerTaggedBullets(7, 7, {0.0f, 200.0f}, 10.0f, 3.0f, 1.0f, 20);
    for (BulletNode* n = g_bulletManager->m_activeList.next; n != nullptr; n = n->next) {
        const BulletInf* b = n->owner;
        // Compared for equality and not by its bit, which proves that the acceleration, meant to
        // last 100 frames, is no longer active.
        EXPECT_EQ(b->m_exActive, EX_MOVE_TO);
        // After the move the bullet goes on from transform entry 8, whatever entry it had reached
        // before.
        EXPECT_EQ(b->m_exIndex, 8);
        EXPECT_EQ(b->m_exState.m_moveInterp.mode, 9);
    }
}

} // namespace
} // namespace enemytest
