// The bullet pool: off-screen deletion, hits and grazes, the appearing state, the cancels, the
// game scene's flags and the stage reset.
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "core/app/frame_order.h"
#include "core/app/thread.h"
#include "core/maths/maths.h"
#include "game/bullet_fixture.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"

using namespace bullettest;

namespace {

// Checks a bullet pool by shooting bullets through the fixture, changing fields of their records
// or of the shared player and scene, and running a counted number of updates before the states are
// read back. Edge positions come as a table of cases, one bullet to a case. Cancels are judged by
// the records they change and by the items, effects and sounds they leave. The last tests cover
// the manager's reset, its tasks, its creation and unloading, and the image remap of its sprites.
// Update counts matter throughout, since grace, appearance and end sprites each last a set number
// of frames.
struct OffscreenCase {
    const char* name;
    // The playfield runs from -192 to 192 across and 0 to 448 down. A 16 pixel image is gone once
    // its near edge touches the border, so x = -200 is out and -199.9 is in. The top alone allows
    // 64 pixels more: 0 - 8 - 64 = -72.
    Vec3 pos;
    // Scales the half image of 8 pixels: at 2 it is 16, which moves the left limit from -200 to
    // -208.
    float scale;
    bool edgeTransform;
    bool kept;
};

// Every image of the test file is 16 x 16.
const OffscreenCase kOffscreenCases[] = {
    {"Inside", {0, 224, 0}, 1, false, true},
    {"LeftEdgeExactly", {-200, 224, 0}, 1, false, false},
    {"JustInsideLeft", {-199.9f, 224, 0}, 1, false, true},
    {"RightEdgeExactly", {200, 224, 0}, 1, false, false},
    {"BottomEdgeExactly", {0, 456, 0}, 1, false, false},
    {"JustInsideBottom", {0, 455.9f, 0}, 1, false, true},
    {"AboveTopWithinMargin", {0, -71.9f, 0}, 1, false, true},
    {"AboveTopMargin", {0, -72, 0}, 1, false, false},
    {"ScaledStillTouching", {-207.9f, 224, 0}, 2, false, true},
    {"ScaledOutside", {-208, 224, 0}, 2, false, false},
    {"KeptByTheEdgeTransform", {-300, 224, 0}, 1, true, true},
};

class OffscreenTest : public BulletTest, public testing::WithParamInterface<OffscreenCase> {};

TEST_P(OffscreenTest, BulletsWhollyOutsideThePlayfieldReturnToThePool) {
    const OffscreenCase& c = GetParam();
    // Shot from inside the playfield at speed 0, so the update judges exactly the position set
    // below.
    BulletInf* b = shootOne(shooter({0, 224, 0}, 0, 0));
    ASSERT_NE(b, nullptr);
    b->m_pos = c.pos;
    b->m_scale = c.scale;
    // A new bullet has a few updates of grace off screen; left in place, it would keep the cases
    // that must be freed.
    b->m_offscreenGrace = 0;
    if (c.edgeTransform) {
        // The flag and its countdown go together, and 100 outlasts the single update, so the
        // transform is still running when the edge is checked.
        b->m_exActive |= EX_OFFSCREEN;
        b->m_exState.m_offscreenCountdown = 100;
    }
    calc();
    EXPECT_EQ(b->m_state, c.kept ? BULLET_ACTIVE : BULLET_FREE);
    EXPECT_EQ(m_manager->activeCount(), c.kept ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, OffscreenTest, testing::ValuesIn(kOffscreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BulletTest, ANewBulletSurvivesItsFirstFiveUpdatesOffScreen) {
    // At x = -300 the bullet is far past the limit of -200 from its first update, so the grace
    // alone keeps it for five updates and the sixth frees it.
    BulletInf* b = shootOne(shooter({-300, 224, 0}, 0, 0));
    calc(5);
    EXPECT_EQ(b->m_state, BULLET_ACTIVE);
    calc();
    EXPECT_EQ(b->m_state, BULLET_FREE);
}

// A pass reads the game speed once for all its bullets: the speed this thread runs at, with
// speeds near 1 stepping the timers by whole frames while the moves take the speed itself.
TEST_F(BulletTest, BulletsMoveAndCountTheirTimersByTheGameSpeed) {
    struct Case {
        float global;
        // When set, the thread's own scope gives the speed and must win over the global one.
        bool scoped;
        float speed;
    };
    const Case cases[] = {
        {1.0f, false, 1.0f}, {0.5f, false, 0.5f}, {1.005f, false, 1.005f}, {1.0f, true, 0.25f}};
    for (const Case& c : cases) {
        m_manager->reset();
        setGameSpeed(c.global);
        // The optional opens a scope only for the case that asks for one, and ends it with that
        // pass of the loop.
        std::optional<GameSpeedScope> scope;
        if (c.scoped) {
            scope.emplace(c.speed);
        }
        BulletInf* b = shootOne(shooter({0, 224, 0}, 0.5f, 2));
        ASSERT_NE(b, nullptr);
        // The expected values start as copies of the new bullet's own, so whatever the shot set up
        // does not count as a difference.
        Vec3 pos = b->m_pos;
        TimerInf life = b->m_lifeTimer;
        TimerInf state = b->m_stateTimer;
        for (int32_t frame = 0; frame < 7; ++frame) {
            calc();
            // Added frame by frame, as the bullet itself moves, so the rounding matches and the
            // positions can be compared exactly. One product of seven frames could differ in the
            // last bits.
            pos += b->m_vel * c.speed;
            tickTimerAt(&life, c.speed);
            tickTimerAt(&state, c.speed);
        }
        EXPECT_EQ(b->m_pos.x, pos.x) << c.speed;
        EXPECT_EQ(b->m_pos.y, pos.y) << c.speed;
        EXPECT_EQ(b->m_lifeTimer.cur, life.cur) << c.speed;
        EXPECT_EQ(b->m_lifeTimer.curF, life.curF) << c.speed;
        EXPECT_EQ(b->m_stateTimer.cur, state.cur) << c.speed;
        EXPECT_EQ(b->m_stateTimer.curF, state.curF) << c.speed;
    }
    // The speed is global and outlives the test, so it goes back to normal.
    setGameSpeed(1.0f);
}

TEST_F(BulletTest, ABulletGrazesOnceAndTheHistoryForgetsItAfterTwentyFrames) {
    // 30 px from the player: past its hit radius, within its graze reach.
    g_player->m_pos = {0, 330, 0};
    (void)shootOne(shooter({0, 300, 0}, 0, 0));
    // The bullet stands still within reach for all five updates and yet counts once.
    calc(5);
    EXPECT_EQ(g_gameState.m_run.m_graze, 1);
    EXPECT_EQ(m_manager->recentGrazeCount(), 1);
    // Twenty more updates empty the recent count while the run's total stays, so the total does
    // not depend on the history.
    calc(20);
    EXPECT_EQ(g_gameState.m_run.m_graze, 1);
    EXPECT_EQ(m_manager->recentGrazeCount(), 0);
}

// An invulnerable player is still hit; it only takes no harm, so every bullet there hits.
TEST_F(BulletTest, AHitEndsTheBulletUnlessItIsImmune) {
    g_player->m_pos = {0, 300, 0};
    setTimer(&g_player->m_invulnTimer, 1000);
    // Both bullets lie on the player and differ only in immunity, so that alone explains their
    // different ends.
    BulletInf* immune = shootOne(shooter({0, 300, 0}, 0, 0));
    // Long enough to last through all six updates of this test.
    immune->m_immune = 1000;
    BulletInf* b = shootOne(shooter({0, 300, 0}, 0, 0));
    calc();
    EXPECT_EQ(b->m_state, BULLET_HIT);
    EXPECT_EQ(immune->m_state, BULLET_ACTIVE);
    // The hit plays the sprite's end, then the record is free again.
    calc(5);
    EXPECT_EQ(b->m_state, BULLET_FREE);
    EXPECT_EQ(immune->m_state, BULLET_ACTIVE);
}

// The player is published before its shot file is read: until then nothing hits or grazes it.
TEST_F(BulletTest, APlayerWithoutItsShotFileIsNeitherHitNorGrazed) {
    g_player->m_pos = {0, 300, 0};
    // Only the shot file goes; the player object stays, as it is while its loading is unfinished.
    g_player->m_sht.reset();
    BulletInf* b = shootOne(shooter({0, 300, 0}, 0, 0));
    calc(3);
    EXPECT_EQ(b->m_state, BULLET_ACTIVE);
    // No invulnerability is set here, so the player's own state is checked as well as the
    // bullet's.
    EXPECT_EQ(g_player->m_state, PLAYER_NORMAL);
    EXPECT_EQ(g_gameState.m_run.m_graze, 0);
}

TEST_F(BulletTest, AnAppearingBulletCanHitFromItsEighthFrame) {
    g_player->m_pos = {0, 300, 0};
    setTimer(&g_player->m_invulnTimer, 1000);
    // Appearance kind 1 sends no interrupt, so the sprite never ends the appearance.
    BulletInf* b = shootOne(shooter({0, 300, 0}, 0, 0, {ex(EX_APPEAR, {1})}));
    // Frames count from 0: eight updates pass over the player without a hit, and the ninth, at
    // frame 8, is the first that can hit.
    calc(8);
    EXPECT_EQ(b->m_state, BULLET_APPEARING);
    calc();
    EXPECT_EQ(b->m_state, BULLET_HIT);
}

TEST_F(BulletTest, TheAppearanceEndsWhenTheSpriteSetsItsFirstVariable) {
    BulletInf* b = shootOne(shooter({0, 300, 0}, 0, 2, {ex(EX_APPEAR, {0})}));
    // Taken after the shot, so that only the movement of the updates is measured.
    const float x0 = b->m_pos.x;
    calc(3);
    EXPECT_EQ(b->m_state, BULLET_APPEARING);
    // Speed 2 would give 6 pixels in three updates; an appearing bullet moves at half of it, so 3.
    EXPECT_NEAR(b->m_pos.x, x0 + 3.0f, 1e-4f);
    calc(3);
    EXPECT_EQ(b->m_state, BULLET_ACTIVE);
}

TEST_F(BulletTest, CancelsInACircleTurnBulletsIntoItems) {
    BulletInf* near = shootOne(shooter({10, 100, 0}, 0, 0));
    BulletInf* far = shootOne(shooter({100, 100, 0}, 0, 0));
    const Vec3 centre{0, 100, 0};
    // The bullets are 10 and 100 pixels from the centre, so a radius of 20 takes only the first.
    // The last argument, 1, asks for items.
    m_manager->cancelInCircle(&centre, 20.0f, 1);
    EXPECT_EQ(near->m_state, BULLET_CANCELLED);
    EXPECT_EQ(far->m_state, BULLET_ACTIVE);
    const auto items = itemsMade();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, kItemPointSmall);
    EXPECT_FLOAT_EQ(items[0].speed, 2.2f);
    // Upwards is -pi/2 because y grows downwards; the tolerance allows about 10 degrees to either
    // side.
    EXPECT_NEAR(items[0].angle, -kPi / 2, 0.1746f);
    // The item starts where the bullet was, at x = 10, not at the circle's centre.
    EXPECT_FLOAT_EQ(items[0].pos.x, 10.0f);
    EXPECT_EQ(soundRequests(seNumber(SeId::BulletCancel)), 1);
    // The cancelled bullet goes back to the pool when its sprite has ended.
    calc(6);
    EXPECT_EQ(near->m_state, BULLET_FREE);
}

TEST_F(BulletTest, ItemsComeOnlyFromInsideThePlayfieldGrownBy32) {
    // The sides at 192 grown by 32 give 224, and the limit itself is outside: -223.9 makes an
    // item, -224 and 224 make none.
    for (auto [x, items] :
         {std::pair{-224.0f, 0u}, std::pair{-223.9f, 1u}, std::pair{224.0f, 0u}}) {
        // Emptied for each position, so the count belongs to one call.
        g_itemManager->reset();
        const Vec3 p{x, 100, 0};
        cancelBulletToItem(1, &p);
        EXPECT_EQ(itemsMade().size(), items) << x;
    }
    const Vec3 inside{0, 100, 0};
    g_itemManager->reset();
    // The position is good here, so it is the kinds 0 and 2 that make no item.
    cancelBulletToItem(0, &inside);
    cancelBulletToItem(2, &inside);
    EXPECT_TRUE(itemsMade().empty());
}

TEST_F(BulletTest, CancelAllGivesNoItemsAndSparesHitBullets) {
    BulletInf* a = shootOne(shooter({0, 100, 0}, 0, 0));
    BulletInf* hit = shootOne(shooter({0, 100, 0}, 0, 0));
    hit->setState(BULLET_HIT);
    // The same 1 that makes items in the circle cancel makes none here.
    m_manager->cancelAll(1);
    EXPECT_EQ(a->m_state, BULLET_CANCELLED);
    EXPECT_EQ(hit->m_state, BULLET_HIT);
    EXPECT_TRUE(itemsMade().empty());
}

TEST_F(BulletTest, TheImmunityRespectingCancelSkipsImmuneBullets) {
    BulletInf* immune = shootOne(shooter({0, 100, 0}, 0, 0));
    // No update runs before the cancel, so a small count is still above zero when it is read.
    immune->m_immune = 5;
    BulletInf* plain = shootOne(shooter({0, 100, 0}, 0, 0));
    const Vec3 centre{0, 100, 0};
    m_manager->cancelInCircleNotImmune(&centre, 10.0f, 0);
    EXPECT_EQ(immune->m_state, BULLET_ACTIVE);
    EXPECT_EQ(plain->m_state, BULLET_CANCELLED);
}

TEST_F(BulletTest, CancelInRectTakesBulletsTouchingTheTurnedRectangleInThePlayfield) {
    // Type 0 bullets have a hit size of 2.4; the rectangle is 20 x 10.
    struct Case {
        Vec3 centre;
        float angle;
        Vec3 bullet;
        bool cancelled;
    };
    // The hit size acts as a radius around the bullet. Along x the reach is 10 + 2.4 = 12.4, along
    // y 5 + 2.4 = 7.4. Corners are round: 1.5 past both sides is 2.12 away and touches, 1.8 past
    // both is 2.55 away and does not. A quarter turn swaps the sides, so 11 down is inside and
    // 11.5 across is outside.
    const Case cases[] = {
        {{0, 224, 0}, 0, {0, 224, 0}, true},
        {{0, 224, 0}, 0, {12.3f, 224, 0}, true},
        {{0, 224, 0}, 0, {12.5f, 224, 0}, false},
        {{0, 224, 0}, 0, {0, 231.3f, 0}, true},
        {{0, 224, 0}, 0, {0, 231.5f, 0}, false},
        {{0, 224, 0}, 0, {11.5f, 230.5f, 0}, true},
        {{0, 224, 0}, 0, {11.8f, 230.8f, 0}, false},
        {{0, 224, 0}, kPi / 2, {0, 235, 0}, true},
        {{0, 224, 0}, kPi / 2, {11.5f, 224, 0}, false},
        // Inside the rectangle but outside the playfield.
        {{-195, 224, 0}, 0, {-196, 224, 0}, false},
    };
    for (const Case& c : cases) {
        BulletInf* b = shootOne(shooter(c.bullet, 0, 0));
        m_manager->cancelInRect(&c.centre, {20, 10}, c.angle, 0);
        EXPECT_EQ(b->m_state == BULLET_CANCELLED, c.cancelled)
            << c.bullet.x << "," << c.bullet.y << " angle " << c.angle;
        // Puts the bullet back whether or not it was cancelled, so the next case starts with an
        // empty pool.
        m_manager->reset();
    }
}

TEST_F(BulletTest, AFrozenSceneKeepsBulletsStillButDrawn) {
    BulletInf* b = shootOne(shooter({0, 100, 0}, 0, 3));
    g_gameScene->m_flags = GAME_SCENE_FROZEN;
    calc(2);
    EXPECT_FLOAT_EQ(b->m_pos.x, 0.0f);
    // The frozen update still links the bullet into its layer's list, without which it would
    // vanish from the screen.
    EXPECT_EQ(m_manager->m_layerHead[b->m_layer], b);
    // A scene that skips the bullets leaves even the draw lists alone.
    g_gameScene->m_flags = GAME_SCENE_SKIP_CALC;
    // A mark set by hand: still 7 after the update, it shows that the skipped pass left the
    // history alone.
    m_manager->m_grazeHistory[0] = 7;
    calc();
    EXPECT_EQ(m_manager->m_grazeHistory[0], 7);
    g_gameScene->m_flags = 0;
    calc();
    // One step of speed 3 from 0: the three updates held back are not made up for.
    EXPECT_FLOAT_EQ(b->m_pos.x, 3.0f);
}

TEST_F(BulletTest, ResetFreesEveryRecordInTheStartingOrder) {
    BulletShooterInf s = shooter({0, 100, 0}, 0, 0);
    s.m_count = 10;
    ASSERT_EQ(m_manager->shoot(&s), 0);
    // The bounce area and the graze history belong to the manager rather than to a record, so they
    // are changed first to show that the reset clears them too.
    m_manager->setBulletBounceArea(100, 100);
    m_manager->m_grazeHistory[3] = 2;
    m_manager->reset();
    EXPECT_EQ(m_manager->activeCount(), 0);
    EXPECT_EQ(m_manager->recentGrazeCount(), 0);
    EXPECT_FLOAT_EQ(m_manager->m_bounceArea.x, 0.0f);
    // The record just past the pool is a spare with a state of its own, and the reset must not
    // turn it into a free one.
    EXPECT_EQ(m_manager->m_records[kBulletPoolSize].m_state, BULLET_SPARE);
    // The pool hands out its highest index first, and after a reset it must begin there again.
    EXPECT_EQ(shootOne(shooter({0, 100, 0}, 0, 0))->m_index, kBulletPoolSize - 1);
}

// What a record could keep of its last bullet.
auto leftOver(const BulletInf& b) {
    // A tuple lets one comparison cover all these fields. The index is left out because it differs
    // from record to record; the test checks it by itself.
    return std::tuple{b.m_state,
                      b.m_flags,
                      b.m_type,
                      b.m_tag,
                      b.m_cancelScript,
                      b.m_exActive,
                      b.m_pos.x,
                      b.m_pos.y,
                      b.m_vel.x,
                      b.m_vel.y,
                      b.m_lifeTimer.cur,
                      b.m_activeNode.next,
                      b.m_vm.m_scriptOffset,
                      b.m_vm.m_spriteIndex,
                      b.m_vm.m_vmId,
                      b.m_vm.m_timer.cur};
}

TEST_F(BulletTest, ResetLeavesEveryUsedRecordAsANewPoolHasIt) {
    // Bullets are taken from the highest index down, so record 0 is not used here and serves as
    // the pattern for the others.
    const BulletInf& unused = m_manager->m_records[0];
    BulletShooterInf s = shooter({0, 100, 0}, 0.5f, 2, {ex(EX_ACCEL, {30}, {0.1f, 1.0f})});
    s.m_count = 40;
    ASSERT_EQ(m_manager->shoot(&s), 0);
    calc(10);
    const Vec3 centre{0, 100, 0};
    // Cancelled bullets return to the pool during the next ten updates, so the second shot can
    // take records that were already used once.
    m_manager->cancelInCircle(&centre, 30.0f, 1);
    calc(10);
    ASSERT_EQ(m_manager->shoot(&s), 0);
    m_manager->reset();
    for (int32_t i = 1; i < kBulletPoolSize; ++i) {
        EXPECT_EQ(m_manager->m_records[i].m_index, i);
        EXPECT_EQ(leftOver(m_manager->m_records[i]), leftOver(unused)) << i;
    }
}

TEST_F(BulletTest, CancelAllMakesItsEffectsInRecordOrder) {
    // The record taken again goes to the front of the active list, ahead of a lower one.
    for (float x : {10.0f, 20.0f, 30.0f}) {
        (void)shootOne(shooter({x, 100, 0}, 0, 0));
    }
    // The three bullets took the last three records from the top down, so this frees the middle
    // one, at x = 20, and the next shot takes it again.
    m_manager->m_records[kBulletPoolSize - 2].release();
    BulletInf* again = shootOne(shooter({40, 100, 0}, 0, 0));
    ASSERT_EQ(again->m_index, kBulletPoolSize - 2);
    const int32_t script = again->m_cancelScript;
    // A negative script would make no effect, and the list below would have nothing to match.
    ASSERT_GE(script, 0);
    m_manager->cancelAll(0);
    std::vector<float> made;
    // The world list holds other sprites too, so the script picks out the cancel effects.
    for (AnmVmNode* n = g_anmManager->m_worldHead; n != nullptr; n = n->next) {
        if (n->owner->m_scriptIndex == script) {
            made.push_back(n->owner->m_basePos.x);
        }
    }
    // By rising index the records hold 30, 40 and 10. Following the active list would have put 40
    // first, as it was shot last.
    EXPECT_EQ(made, (std::vector<float>{30.0f, 40.0f, 10.0f}));
}

TEST_F(BulletTest, TheManagerRunsInTheTaskLists) {
    BulletInf* b = shootOne(shooter({0, 100, 0}, 0, 2));
    (void)runCalcTasks();
    // One run of the task lists moves the bullet by exactly one step of its speed, so the manager
    // is updated once in a frame.
    EXPECT_FLOAT_EQ(b->m_pos.x, 2.0f);
    EXPECT_EQ(m_manager->m_calcEntry->m_priority, kCalcBullets);
    EXPECT_EQ(m_manager->m_drawEntry->m_priority, kDrawBullets);
}

TEST_F(BulletTest, AMissingBulletFileMakesNoManager) {
    BulletManagerInf::destroy(m_manager);
    // The fixture's pointer is cleared with the object, so nothing later reaches the freed
    // manager.
    m_manager = nullptr;
    unloadAnm(ANM_SLOT_BULLET);
    // Unloading the slot is not enough: the file must be gone from the archive too, or the manager
    // would load it again.
    m_archive.m_files.clear();
    EXPECT_EQ(BulletManagerInf::create(), nullptr);
    EXPECT_EQ(g_bulletManager, nullptr);
    EXPECT_NE(std::string(g_log.m_text).find("敵弾データが見つかりません。データが壊れています"),
              std::string::npos);
}

TEST_F(BulletTest, TheManagerUnloadsTheSharedFileOnlyWhenItLoadedIt) {
    // The item manager holds the file too.
    ItemManagerInf::destroy(g_itemManager.get());
    BulletManagerInf::destroy(m_manager);
    m_manager = nullptr;
    // Neither manager had loaded the file, so it stays in its slot after both are gone.
    EXPECT_NE(anmFileBySlot(ANM_SLOT_BULLET), nullptr);
    // Loaded by the manager itself, the file goes with it. The load waits for the main
    // thread's texture steps, which this thread makes.
    unloadAnm(ANM_SLOT_BULLET);
    // Written by the loader and read by this thread, so both values are atomic.
    std::atomic<BulletManagerInf*> made{nullptr};
    std::atomic<bool> done{false};
    // Locks are on before the second thread starts and go off only after it has joined.
    g_locksEnabled = true;
    // Creation needs its own thread: called here it would wait for texture steps that only this
    // thread makes.
    std::thread loader([&] {
        made = BulletManagerInf::create();
        done = true;
    });
    for (int i = 0; i < 5000 && !done; ++i) {
        (void)stepAnmSlots();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    loader.join();
    g_locksEnabled = false;
    m_manager = made;
    ASSERT_NE(m_manager, nullptr);
    BulletManagerInf::destroy(m_manager);
    m_manager = nullptr;
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_BULLET), nullptr);
}

TEST_F(BulletTest, TheSpriteRemapsOnlyImagesZeroToTwoAndFollowsATypeChange) {
    BulletShooterInf s = shooter({0, 100, 0}, 0, 0);
    s.m_type = 2;
    s.m_colour = 3;
    BulletInf* b = shootOne(s);
    // A reference into the first bullet's sprite, which the later change of the shooter does not
    // touch.
    const AnmImageRemap& remap = b->m_vm.m_imageRemap;
    EXPECT_EQ(remap.owner, REMAP_BULLET);
    EXPECT_EQ(remap(0), 19);
    EXPECT_EQ(remap(2), 339);
    EXPECT_EQ(remap(3), 3);
    EXPECT_EQ(remap(7), 7);
    EXPECT_EQ(remap(-1), -1);
    // The shooter still says type 2; the transform changes the type as the bullet is shot, and the
    // images must follow the new type.
    s.m_ex[0] = ex(EX_SET_TYPE, {17, 2});
    BulletInf* changed = shootOne(s);
    ASSERT_EQ(changed->m_type, 17);
    EXPECT_EQ(changed->m_vm.m_imageRemap(0), 322);
    EXPECT_EQ(changed->m_vm.m_imageRemap(2), 337);
}

TEST(BulletTypeImages, TypesAndColoursOutsideTheTableOrWithoutImagesKeepTheScriptsImages) {
    constexpr int32_t kLaserType = 26;
    // Each bound is tried just below and just above, first for the type, then for the colour. The
    // last pair is a type that has no images.
    for (auto [type, colour] : {std::pair{-1, 0},
                                {kBulletTypeCount, 0},
                                {2, -1},
                                {2, kBulletColourCount},
                                {kLaserType, 0}}) {
        const AnmImageRemap r = bulletTypeImages(type, colour, REMAP_LINE_LASER);
        // The owner is kept even when no image is changed.
        EXPECT_EQ(r.owner, REMAP_LINE_LASER);
        for (const int32_t n : {0, 1, 2, 5}) {
            EXPECT_EQ(r(n), n) << type << " " << colour;
        }
    }
}

} // namespace
