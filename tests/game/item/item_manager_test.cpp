// The items: a sprite manager with a small bullet.anm holding the item and arrow scripts, the
// item manager on it, and a bare player whose boxes and state the tests set.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/tasks.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "core/maths/rng.h"
#include "core/maths/timer.h"
#include "core/sound/sound.h"
#include "datakit/anm_asm.h"
#include "game/anm_slot_load.h"
#include "game/bare_game.h"
#include "game/bare_player.h"
#include "game/gamestate.h"
#include "game/hud/popup.h"
#include "game/item/item_manager.h"
#include "game/player/player.h"
#include "map_archive.h"

namespace {

// The scripts end at frame 0, so they add no motion of their own; where an item goes is decided by
// the item manager.
constexpr const char* kItemAnm = R"(entry
  size 64 64
  format 5
  texture 64 64 5
    fill FFFFFFFF
  sprites 0 0 16 16 4 16
  script 112 30 1
    0 sprite 0
    0 end
)";

// One popup as a number again, so that the tests need not know how digits are stored.
struct Popup {
    int32_t value;
    uint32_t colour;
};

// The popups shown so far, read back from the popup slots (-1 the power-up glyph).
std::vector<Popup> shownPopups() {
    std::vector<Popup> out;
    for (const PopupNumberInf& slot : g_popup->m_slots) {
        if (!slot.m_active) {
            continue;
        }
        int32_t value = 0;
        // Digits are stored lowest first, so reading starts at the top: 3, 2, 1 becomes 1, then
        // 12, then 123. The special glyph replaces the value by -1.
        for (int32_t i = slot.m_digitCount - 1; i >= 0; --i) {
            value = slot.m_digits[i] == kPopupSpecialGlyph ? -1 : value * 10 + slot.m_digits[i];
        }
        out.push_back({value, slot.m_colour});
    }
    return out;
}

// The player at (x, y) with a collect box of 16 pixels each way and magnet boxes of 48.
void placePlayer(float x, float y) {
    PlayerInf* p = g_player.get();
    p->m_pos = {x, y, 0.0f};
    p->m_itemBox[0] = {x - 16.0f, y - 16.0f, 0.0f};
    p->m_itemBox[1] = {x + 16.0f, y + 16.0f, 0.0f};
    p->m_itemBoxWide[0] = {x - 48.0f, y - 48.0f, 0.0f};
    p->m_itemBoxWide[1] = {x + 48.0f, y + 48.0f, 0.0f};
    p->m_attractBox[0] = p->m_itemBoxWide[0];
    p->m_attractBox[1] = p->m_itemBoxWide[1];
}

void installFakes() {
    // The pulled items take their speed from m_itemSize. With 3.0, a full pull starts at 3.0 and a
    // magnet pull runs at 1.0, the numbers the tests below expect.
    makeBarePlayer()->m_sht->m_header.m_itemSize = 3.0f;
    placePlayer(0.0f, 400.0f);
}

class ItemTest : public testing::Test {
protected:
    BareGameObjects m_bare;
    // The sprite file has to be in its slot before the item manager is created, and the player has
    // to exist before items are updated against it.
    void SetUp() override {
        resetLogForTest();
        resetGameStateForTest();
        setGameSpeed(1.0f);
        // A fixed seed makes any random choice come out the same in each run.
        rngSeed(&g_gameRng, 1234);
        resetSoundForTest();
        g_taskLists = std::make_unique<TaskListInf>();
        ASSERT_NE(createAnmManager(), nullptr);
        setArchiveSource(&m_archive);
        installFakes();
        std::string error;
        ASSERT_TRUE(datakit::assembleAnm(kItemAnm, ".", &m_archive.m_files["bullet.anm"], &error))
            << error;
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_BULLET, "bullet.anm")) << g_log.m_text;
        RunStateInf& run = g_gameState.m_run;
        // The expected results rest on these numbers: levels lie 32 power apart up to 128, and a
        // point value of 100000 makes a full point item worth 1000.
        run.m_powerMax = 128;
        run.m_powerPerLevel = 32;
        run.m_pointValue = 100000;
        run.m_pointValueCap = 9999990;
        run.m_lives = 2;
        run.m_bombs = 3;
        // The popups are made without their tasks, so they don't age and stay readable until a
        // test clears them.
        g_popup = std::make_unique<PopupInf>();
        m_manager = ItemManagerInf::create();
        ASSERT_NE(m_manager, nullptr) << g_log.m_text;
        m_bare.make();
        m_bare.makeStage();
    }
    void TearDown() override {
        // The item manager goes first, while the sprite manager and task lists still exist.
        ItemManagerInf::destroy(m_manager);
        g_popup = nullptr;
        destroyAnmManager();
        setArchiveSource(nullptr);
        g_taskLists.reset();
        g_player.reset();
        resetSoundForTest();
        resetGameStateForTest();
        m_bare.free();
    }

    // By default an item is tossed straight up, since y grows downwards and minus half pi points
    // to smaller y. The result is null when the manager refuses the spawn.
    ItemInf* spawn(int32_t type, Vec3 pos, float angle = -kHalfPi, float speed = 2.0f,
                   int32_t delay = 0) {
        return m_manager->spawnItem(type, &pos, angle, speed, delay, -1);
    }
    // Calls the item update directly, so no other task runs between two frames.
    void calc(int32_t frames = 1) {
        for (int32_t i = 0; i < frames; ++i) {
            (void)ItemManagerInf::calc(m_manager);
        }
    }

    static constexpr float kHalfPi = 1.5707964f;
    MapArchive m_archive;
    ItemManagerInf* m_manager = nullptr;
};

// Ordinary items are brought inside 192 pixels either side of the centre, so 250 becomes 192.
// Cancel items keep their x and wait before they appear. An alias type is replaced by the type it
// stands for as soon as the item is made.
TEST_F(ItemTest, SpawnSetsStateTypeAndPlace) {
    struct Case {
        int32_t type;
        float x;
        int32_t state;
        int32_t type2;
        float x2;
    } cases[] = {
        {ITEM_POWER, 250.0f, ITEM_FALLING, ITEM_POWER, 192.0f},
        {ITEM_POINT, -300.0f, ITEM_FALLING, ITEM_POINT, -192.0f},
        {ITEM_BOMB_PIECE_ALIAS, 0.0f, ITEM_FALLING, ITEM_BOMB_PIECE, 0.0f},
        {ITEM_CANCEL_FIRST, 250.0f, ITEM_WAITING, ITEM_CANCEL_FIRST, 250.0f},
    };
    for (const Case& c : cases) {
        const ItemInf* item = spawn(c.type, {c.x, 100.0f, 0.0f});
        ASSERT_NE(item, nullptr) << c.type;
        EXPECT_EQ(item->m_state, c.state) << c.type;
        EXPECT_EQ(item->m_type, c.type2) << c.type;
        EXPECT_FLOAT_EQ(item->m_pos.x, c.x2) << c.type;
    }
    // The fourth spawn: cancel items wait the spawn counter modulo 4.
    EXPECT_EQ(m_manager->m_items[kItemOrdinaryCount].m_appearDelay, 0);
    // Besides numbers outside the range of types, 16 and 32 are refused although they lie inside
    // it.
    for (int32_t type : {0, -1, 34, 1000, 16, 32}) {
        EXPECT_EQ(spawn(type, {0.0f, 100.0f, 0.0f}), nullptr) << type;
    }
}

TEST_F(ItemTest, AFullPoolDropsTheSpawnUntilReset) {
    for (int32_t i = 0; i < kItemOrdinaryCount; ++i) {
        ASSERT_NE(spawn(ITEM_POINT, {0.0f, 100.0f, 0.0f}), nullptr);
    }
    EXPECT_EQ(spawn(ITEM_POINT, {0.0f, 100.0f, 0.0f}), nullptr);
    // The two pools fill up independently, so a field full of ordinary items does not stop cancel
    // items.
    EXPECT_NE(spawn(ITEM_CANCEL_FIRST, {0.0f, 100.0f, 0.0f}), nullptr);
    m_manager->reset();
    EXPECT_EQ(m_manager->m_spawnCounter, 0u);
    // After a reset the search starts from the first slot again.
    EXPECT_EQ(spawn(ITEM_POINT, {0.0f, 100.0f, 0.0f}), &m_manager->m_items[0]);
}

TEST_F(ItemTest, AResetLeavesEveryUsedSlotAsANewPoolHasIt) {
    // The last ordinary slot is the model of an untouched one: only twenty ordinary items are
    // spawned here, and slots are handed out from the front.
    const ItemInf& unused = m_manager->m_items[kItemOrdinaryCount - 1];
    for (int32_t i = 0; i < 40; ++i) {
        // The items stand in a row across the player, 8 pixels apart from -150 to 162. Within 20
        // frames some come into the collect box, some into the magnet box and some do neither, so
        // the reset meets slots in different states.
        const float x = -150.0f + 8.0f * static_cast<float>(i);
        ASSERT_NE(spawn(i % 2 == 0 ? ITEM_POINT : ITEM_CANCEL_FIRST, {x, 380.0f, 0.0f}), nullptr);
    }
    calc(20);
    m_manager->reset();
    // What a slot could keep of its last item.
    auto leftOver = [](const ItemInf& item) {
        return std::tuple{item.m_state,
                          item.m_type,
                          item.m_pos.x,
                          item.m_pos.y,
                          item.m_vel.x,
                          item.m_vel.y,
                          item.m_age.cur,
                          item.m_appearDelay,
                          item.m_arrowShown,
                          item.m_vm.m_scriptOffset,
                          item.m_vm.m_spriteIndex,
                          item.m_vm.m_vmId,
                          item.m_arrowVm.m_scriptOffset,
                          item.m_arrowVm.m_vmId};
    };
    for (int32_t i = 0; i < kItemCount; ++i) {
        EXPECT_EQ(leftOver(m_manager->m_items[i]), leftOver(unused)) << i;
    }
}

TEST_F(ItemTest, AFallingItemLeavesBelowThePlayfieldUncollected) {
    // Moves the player aside, so that his boxes, at most 48 pixels wide each way, can't reach an
    // item at x 0.
    placePlayer(150.0f, 400.0f);
    ItemInf* item = spawn(ITEM_POINT, {0.0f, 460.0f, 0.0f}, kHalfPi, 2.0f);
    // At 2 pixels a frame the item gets no further than y 480, so it must have left the field by
    // then.
    for (int32_t i = 0; i < 10 && item->m_state != ITEM_FREE; ++i) {
        calc();
    }
    EXPECT_EQ(item->m_state, ITEM_FREE);
    EXPECT_EQ(g_gameState.m_run.m_pointItems, 0);
    // The speed is capped at 2 and falling items lose their sideways motion.
    ItemInf* slow = spawn(ITEM_POINT, {0.0f, 0.0f, 0.0f}, 0.5f, 1.0f);
    // Long enough to reach full speed but at most 200 pixels down, so the item is still on the
    // field when its speed is read.
    calc(100);
    EXPECT_FLOAT_EQ(slow->m_vel.y, 2.0f);
    EXPECT_FLOAT_EQ(slow->m_vel.x, 0.0f);
}

TEST_F(ItemTest, AboveTheLineItemsFlyToThePlayerAndAHitDropsThem) {
    // Being high on the field sets off the pull: the item at (100, 300) lies outside all the
    // player's boxes and is attracted all the same.
    placePlayer(0.0f, 100.0f);
    ItemInf* item = spawn(ITEM_POINT, {100.0f, 300.0f, 0.0f});
    calc();
    EXPECT_EQ(item->m_state, ITEM_ATTRACTED);
    // The flight starts from the item speed of 3.0 and has gained 0.2 in its first frame.
    EXPECT_FLOAT_EQ(item->m_attractSpeed, 3.2f);
    // A hit player lets go of the items: they return to falling with no speed left over from the
    // flight.
    g_player->m_state = kPlayerStateHit;
    calc();
    EXPECT_EQ(item->m_state, ITEM_FALLING);
    EXPECT_FLOAT_EQ(item->m_vel.x, 0.0f);
    EXPECT_FLOAT_EQ(item->m_vel.y, 0.0f);
    g_player->m_state = PLAYER_NORMAL;
    // Once the state is normal again the pull starts anew, and 60 frames are enough to bring the
    // item in.
    calc(60);
    EXPECT_EQ(item->m_state, ITEM_FREE);
    EXPECT_EQ(g_gameState.m_run.m_pointItems, 1);
    // Attracted items score the full value.
    const std::vector<Popup> popups = shownPopups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].value, 1000);
}

TEST_F(ItemTest, CancelItemsAppearOverFourFramesAndAreNeverMagnetPulled) {
    placePlayer(0.0f, 400.0f);
    ItemInf* a = spawn(ITEM_CANCEL_FIRST, {0.0f, 380.0f, 0.0f}, -kHalfPi, 1.0f);
    ItemInf* b = spawn(ITEM_CANCEL_FIRST, {60.0f, 380.0f, 0.0f}, -kHalfPi, 1.0f);
    // The wait is the spawn counter modulo 4, and these are spawns 1 and 2. Larger bursts
    // therefore appear spread over four frames instead of all at once.
    EXPECT_EQ(a->m_appearDelay, 1);
    EXPECT_EQ(b->m_appearDelay, 2);
    calc(2);
    EXPECT_EQ(a->m_state, ITEM_TOSSED);
    EXPECT_EQ(b->m_state, ITEM_WAITING);
    calc();
    EXPECT_EQ(b->m_state, ITEM_TOSSED);
    // Inside the magnet box, still tossed until the toss turns downward.
    while (a->m_vel.y < 0.0f && a->m_state == ITEM_TOSSED) {
        calc();
    }
    EXPECT_EQ(a->m_state, ITEM_ATTRACTED);
    // An ordinary item in the magnet box is pulled at a third of the item speed.
    ItemInf* c = spawn(ITEM_POINT, {40.0f, 400.0f, 0.0f}, kHalfPi, 0.0f);
    calc();
    EXPECT_EQ(c->m_state, ITEM_MAGNET);
    EXPECT_FLOAT_EQ(c->m_attractSpeed, 1.0f);
}

// A magnet-pulled item that the full pull takes over (the player crossed the line) waits a
// frame before it flies; one that stays pulled flies at once.
TEST_F(ItemTest, AMagnetItemTakenByTheFullPullStartsFlyingTheNextFrame) {
    placePlayer(0.0f, 400.0f);
    ItemInf* item = spawn(ITEM_POINT, {40.0f, 400.0f, 0.0f}, kHalfPi, 0.0f);
    calc();
    ASSERT_EQ(item->m_state, ITEM_MAGNET);
    // A copy, since the item's own position changes with the next updates.
    const Vec3 before = item->m_pos;
    placePlayer(0.0f, 100.0f);
    calc();
    EXPECT_EQ(item->m_state, ITEM_ATTRACTED);
    // Exactly 3.0 without the 0.2 of a flown frame, which matches the position standing still
    // below.
    EXPECT_FLOAT_EQ(item->m_attractSpeed, 3.0f);
    EXPECT_FLOAT_EQ(item->m_pos.x, before.x);
    EXPECT_FLOAT_EQ(item->m_pos.y, before.y);
    calc();
    EXPECT_LT(item->m_pos.y, before.y);
}

// An item's age is a frame timer: close to normal speed it counts whole frames.
TEST_F(ItemTest, AnItemsAgeCountsWholeFramesCloseToNormalSpeed) {
    placePlayer(150.0f, 400.0f);
    ItemInf* item = spawn(ITEM_POINT, {0.0f, 200.0f, 0.0f}, kHalfPi, 0.0f);
    // Adding 0.995 up over 32 frames would give 31.84 and read as 31. Getting 32 shows that such a
    // speed counts as a full frame.
    setGameSpeed(0.995f);
    calc(32);
    EXPECT_EQ(item->m_age.cur, 32);
    setGameSpeed(0.5f);
    // Half speed does count in parts: 4 frames add 2, from 32 to 34.
    calc(4);
    EXPECT_EQ(item->m_age.cur, 34);
}

// Down to the line at y 128 the item is worth the full 1000. One pixel lower it drops at once to
// 740, then sinks with the distance to 380 at y 350 and to 10 at y 578. An attracted item keeps
// the full value at any height, and the colour tells full value from reduced.
TEST_F(ItemTest, PointValueFallsWithTheDistanceBelowTheLine) {
    struct Case {
        float y;
        int32_t state;
        int32_t value;
        uint32_t colour;
    } cases[] = {
        {128.0f, ITEM_FALLING, 1000, 0xffffff00},   {129.0f, ITEM_FALLING, 740, 0xffffffff},
        {350.0f, ITEM_FALLING, 380, 0xffffffff},    {578.0f, ITEM_FALLING, 10, 0xffffffff},
        {400.0f, ITEM_ATTRACTED, 1000, 0xffffff00},
    };
    for (const Case& c : cases) {
        uint32_t colour = 0;
        EXPECT_EQ(pointItemValue(c.y, c.state, &colour), c.value) << c.y;
        EXPECT_EQ(colour, c.colour) << c.y;
    }
    // This character's line lies lower, so y 148 still pays in full where the default character
    // would already lose value.
    g_gameState.m_run.m_character = 1;
    uint32_t colour = 0;
    EXPECT_EQ(pointItemValue(148.0f, ITEM_FALLING, &colour), 1000);
}

// Each row gives the run's numbers before and after one collection. In the popup column -2 means
// none and -1 the power-up glyph. Scores are kept at a tenth of the number shown, so a popup of
// 460 adds 46. Power 31 to 32 reaches a new level and shows the glyph, while 10 to 11 shows
// nothing. The third life piece turns into a life and sets the pieces back to 0, but after 30
// extends they stay at 3 with no life given.
TEST_F(ItemTest, CollectionEffectsOnTheRunState) {
    struct Case {
        const char* what;
        int32_t type;
        int32_t power, lives, lifePieces, bombs, extends;
        int32_t wantPower, wantLives, wantLifePieces, wantBombs, wantScore, wantPointValue;
        int32_t popup;
    } cases[] = {
        {"power", ITEM_POWER, 10, 2, 0, 3, 0, 11, 2, 0, 3, 10, 100000, -2},
        {"power crossing a level", ITEM_POWER, 31, 2, 0, 3, 0, 32, 2, 0, 3, 10, 100000, -1},
        {"power at max scores a point", ITEM_POWER, 128, 2, 0, 3, 0, 128, 2, 0, 3, 46, 100000, 460},
        {"big power", ITEM_BIG_POWER, 100, 2, 0, 3, 0, 128, 2, 0, 3, 10, 100000, -1},
        {"big power at max", ITEM_BIG_POWER, 128, 2, 0, 3, 0, 128, 2, 0, 3, 2000, 100000, 20000},
        {"full power", ITEM_FULL_POWER, 5, 2, 0, 3, 0, 128, 2, 0, 3, 0, 100000, -1},
        {"full power at max", ITEM_FULL_POWER, 128, 2, 0, 3, 0, 128, 2, 0, 3, 0, 110000, 100},
        {"life piece", ITEM_LIFE_PIECE, 0, 2, 1, 3, 0, 0, 2, 2, 3, 0, 100000, -2},
        {"third life piece extends", ITEM_LIFE_PIECE, 0, 2, 2, 3, 0, 0, 3, 0, 3, 0, 100000, -2},
        {"no extend after 30", ITEM_LIFE_PIECE, 0, 2, 2, 3, 30, 0, 2, 3, 3, 0, 100000, -2},
        {"life piece at 8 lives", ITEM_LIFE_PIECE, 0, 8, 2, 3, 0, 0, 8, 0, 3, 0, 100000, -2},
        {"life", ITEM_LIFE, 0, 2, 0, 3, 0, 0, 3, 0, 3, 0, 100000, -2},
        {"life at 8", ITEM_LIFE, 0, 8, 0, 3, 0, 0, 8, 0, 3, 0, 100000, -2},
        {"bomb", ITEM_BOMB, 0, 2, 0, 3, 0, 0, 2, 0, 4, 0, 100000, -2},
        {"bomb at 8", ITEM_BOMB, 0, 2, 0, 8, 0, 0, 2, 0, 8, 0, 100000, -2},
        {"cancel item", ITEM_CANCEL_LAST, 0, 2, 0, 3, 0, 0, 2, 0, 3, 10, 105000, -2},
    };
    for (const Case& c : cases) {
        RunStateInf& run = g_gameState.m_run;
        run.m_power = c.power;
        run.m_lives = c.lives;
        run.m_lifePieces = c.lifePieces;
        run.m_bombs = c.bombs;
        // All the values the effects read or change are set anew, because the run state is shared
        // and earlier rows have moved it.
        run.m_bombPieces = 0;
        run.m_extends = c.extends;
        run.m_score = 0;
        run.m_pointValue = 100000;
        // Clears the popups of the row before, so that the count below belongs to this row.
        for (PopupNumberInf& slot : g_popup->m_slots) {
            slot = PopupNumberInf{};
        }
        // Height matters for one row: a power item at full power pays what a point item at y 300
        // would, which is 460.
        const Vec3 at{0.0f, 300.0f, 0.0f};
        placePlayer(0.0f, 300.0f);
        applyItemEffect(c.type, ITEM_FALLING, &at);
        EXPECT_EQ(run.m_power, c.wantPower) << c.what;
        EXPECT_EQ(run.m_lives, c.wantLives) << c.what;
        EXPECT_EQ(run.m_lifePieces, c.wantLifePieces) << c.what;
        EXPECT_EQ(run.m_bombs, c.wantBombs) << c.what;
        EXPECT_EQ(run.m_score, c.wantScore) << c.what;
        EXPECT_EQ(run.m_pointValue, c.wantPointValue) << c.what;
        const std::vector<Popup> popups = shownPopups();
        if (c.popup == -2) {
            EXPECT_TRUE(popups.empty()) << c.what;
        } else {
            // ASSERT, since the next line reads the first popup and there has to be one.
            ASSERT_EQ(popups.size(), 1u) << c.what;
            EXPECT_EQ(popups[0].value, c.popup) << c.what;
        }
    }
    // A life piece at 8 lives is a bomb piece.
    EXPECT_EQ(g_gameState.m_run.m_pointItems, 0);
}

// The rows reach 128 in two ways, by landing on it and by being cut back to it. A big power from
// 96 lands exactly, 96 + 32, while from 100 it would make 132.
TEST_F(ItemTest, PowerItemsStopAtTheMaximum) {
    struct Case {
        const char* what;
        int32_t type, power;
    } cases[] = {
        {"big power cut at the maximum", ITEM_BIG_POWER, 100},
        {"big power landing on the maximum", ITEM_BIG_POWER, 96},
        {"full power cut at the maximum", ITEM_FULL_POWER, 5},
        {"full power from nothing lands on the maximum", ITEM_FULL_POWER, 0},
        {"a power item", ITEM_POWER, 127},
    };
    for (const Case& c : cases) {
        g_gameState.m_run.m_power = c.power;
        const Vec3 at{0.0f, 300.0f, 0.0f};
        applyItemEffect(c.type, ITEM_FALLING, &at);
        EXPECT_EQ(g_gameState.m_run.m_power, 128) << c.what;
    }
}

TEST_F(ItemTest, ABrokenPowerPerLevelDoesNotDivideByZero) {
    // The power level comes from dividing by this number, and dividing an integer by zero is
    // undefined in C++. The item must still add its 1 power.
    g_gameState.m_run.m_powerPerLevel = 0;
    g_gameState.m_run.m_power = 10;
    const Vec3 at{0.0f, 300.0f, 0.0f};
    applyItemEffect(ITEM_POWER, ITEM_FALLING, &at);
    EXPECT_EQ(g_gameState.m_run.m_power, 11);
}

TEST_F(ItemTest, TheSpawnCallFillsBothPools) {
    const Vec3 at{0.0f, 100.0f, 0.0f};
    // The free function reaches the same manager as the fixture's helper, without being handed it.
    // The type alone chooses the pool: the first call takes slot 0, the second the first slot
    // after the ordinary ones.
    spawnItem(ITEM_POWER, &at, -kHalfPi, 2.0f);
    spawnItem(kItemPointSmall, &at, -kHalfPi, 2.0f);
    EXPECT_EQ(m_manager->m_items[0].m_state, ITEM_FALLING);
    EXPECT_EQ(m_manager->m_items[kItemOrdinaryCount].m_state, ITEM_WAITING);
}

// The player's areas in a token mode drop an item for every 100 hit points, of a kind picked by
// the manager's spawn counter, and none while the ordinary items are all out (the counter still
// moves).
TEST_F(ItemTest, TokenModeDropsFromThePlayerTakeTheManagersItemsByItsCounters) {
    // A player of its own, passed in directly, so the drop has to use its argument for the hit
    // score.
    auto player = std::make_unique<PlayerInf>();
    g_gameState.m_run.m_stateFlags |= RUN_FLAG_TOKEN_MODE;
    player->m_tokenHitScore = 450;
    const Vec3 at{10.0f, 200.0f, 0.0f};
    spawnTokenModeDrop(player.get(), &at);
    // 450 pays for four drops and the remaining 50 carries over to later hits.
    EXPECT_EQ(player->m_tokenHitScore, 50);
    // Each drop counts once itself and once more as a spawn.
    EXPECT_EQ(m_manager->m_spawnCounter, 8u);
    std::vector<int32_t> kinds;
    // Looks through the ordinary slots alone, since both kinds of drop belong there. Slots fill in
    // order, so this is also the order of the drops.
    for (int32_t i = 0; i < kItemOrdinaryCount; ++i) {
        if (m_manager->m_items[i].m_state != ITEM_FREE) {
            kinds.push_back(m_manager->m_items[i].m_type);
        }
    }
    // The counter moves by two for each drop, which makes the kinds alternate.
    EXPECT_EQ(kinds,
              (std::vector<int32_t>{ITEM_POWER, ITEM_BIG_POWER, ITEM_POWER, ITEM_BIG_POWER}));

    // The loop has no body: it spawns until the manager returns null, which means the ordinary
    // pool is full.
    while (spawn(ITEM_POINT, {0.0f, 100.0f, 0.0f}) != nullptr) {
    }
    // Read after the filling, so that only the drop below can change it.
    const uint32_t counter = m_manager->m_spawnCounter;
    player->m_tokenHitScore = 100;
    spawnTokenModeDrop(player.get(), &at);
    // The drop still counts itself, but the refused spawn adds nothing, so the counter goes up by
    // one and not by two. The 100 hit points are spent even though no item came out.
    EXPECT_EQ(m_manager->m_spawnCounter, counter + 1);
    EXPECT_EQ(player->m_tokenHitScore, 0);
}

} // namespace
