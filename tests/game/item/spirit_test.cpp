// The tokens and the stock: a sprite manager with a small spirit.anm and bullet.anm, the token
// manager and the item manager on them, and a bare player whose place the tests set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/tasks.h"
#include "core/files/file.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/maths/timer.h"
#include "core/sound/sound.h"
#include "datakit/anm_asm.h"
#include "game/anm_slot_load.h"
#include "game/bare_game.h"
#include "game/dialogue_stand_in.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/item/item_manager.h"
#include "game/item/spirit.h"
#include "game/item_pool.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"
#include "game/trophy/trophy.h"
#include "map_archive.h"
#include "param_name.h"

namespace {

// Every spirit.anm script shows image 0 and waits; the token scripts end two frames after
// interrupt 1.
using itempool::kSpiritAnm;

// One 16 by 16 image and one item script are enough here. SetUp assembles this text into the
// archive under the name bullet.anm before that slot is loaded.
constexpr const char* kItemAnm = R"(entry
  size 16 16
  format 5
  texture 16 16 5
    fill FFFFFFFF
  sprite 0 0 16 16
  script 112 14 1
    0 sprite 0
    0 static
    0 end
)";

// The order in SetUp matters: the archive must be the source and hold both assembled files before
// the slots load, and the slots must be loaded before the item and token managers are made.
// placePlayer writes through g_player, so it can only follow the player's creation. Each test then
// drives the global run state and reads the results from there or from m_spirit.
class SpiritTest : public testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
        resetGameStateForTest();
        resetSoundForTest();
        setGameSpeed(1.0f);
        // A fixed seed makes random token forms, launch angles and item scatter the same on each
        // run of a test.
        rngSeed(&g_gameRng, 4321);
        g_playInput = InputWordsInf{};
        g_taskLists = std::make_unique<TaskListInf>();
        ASSERT_NE(createAnmManager(), nullptr);
        setArchiveSource(&m_archive);
        std::string error;
        ASSERT_TRUE(datakit::assembleAnm(kSpiritAnm, ".", &m_archive.m_files["spirit.anm"], &error))
            << error;
        ASSERT_TRUE(datakit::assembleAnm(kItemAnm, ".", &m_archive.m_files["bullet.anm"], &error))
            << error;
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_SPIRIT, "spirit.anm")) << g_log.m_text;
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_BULLET, "bullet.anm")) << g_log.m_text;
        m_bare.make();
        g_player = std::make_unique<PlayerInf>();
        placePlayer(0.0f, 400.0f);
        g_enemyManager = std::make_unique<EnemyManagerInf>();
        RunStateInf& run = g_gameState.m_run;
        run.m_shotType = 2;
        run.m_powerMax = 400;
        run.m_powerPerLevel = 100;
        m_items = ItemManagerInf::create();
        ASSERT_NE(m_items, nullptr) << g_log.m_text;
        m_spirit = createSpirit();
        ASSERT_NE(m_spirit, nullptr) << g_log.m_text;
        // The mode timer stands still after clearSpiritTokens until this call is made again, as
        // the timer test below shows, so the fixture ends its setup with it.
        resetSpiritGauge();
    }
    // Takes things down in reverse, the managers before the sprite manager. GoogleTest runs this
    // even when an ASSERT ended SetUp early, so m_items and m_spirit may still be null at this
    // point.
    void TearDown() override {
        destroySpirit();
        ItemManagerInf::destroy(m_items);
        g_enemyManager.reset();
        g_player.reset();
        m_bare.free();
        destroyAnmManager();
        setArchiveSource(nullptr);
        g_taskLists.reset();
        resetSpellCardForTest();
        resetSoundForTest();
        resetGameStateForTest();
        g_playInput = InputWordsInf{};
    }

    static void placePlayer(float x, float y) { g_player->m_pos = {x, y, 0.0f}; }
    // A card on screen past its capture window, so that a capture check takes its bonus.
    static void showLateCard() {
        // The bonus starts at 1000 so that a capture check leaves a visible trace: cardChecked
        // sees it fall to 0. TearDown resets the card, so tests need not remove it.
        g_spellCard = std::make_unique<SpellCardInf>();
        g_spellCard->m_flags = kSpellCardActive | kSpellCardCapturable;
        setTimer(&g_spellCard->m_time, 100000);
        g_spellCard->m_bonus = 1000;
    }
    static bool cardChecked() { return g_spellCard->m_bonus == 0; }

    // Steps the token manager alone. No update of the item manager, player or enemy manager is
    // called from this loop, which is why a test can still read the player's invulnerability timer
    // at its starting 60 after a frame.
    void frames(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            (void)updateSpirit(m_spirit);
        }
    }

    // Tokens collected straight into the stock.
    static void stock(std::initializer_list<int32_t> kinds) {
        // The order given is the order of the slots. The fifth token starts a mode within its own
        // call, with no frame in between; in a running mode the same call lengthens it, and in an
        // ending one it queues the token.
        for (int32_t k : kinds) {
            addSpiritStock(k);
        }
    }

    static RunStateInf& run() { return g_gameState.m_run; }
    static bool modeRunning() { return (run().m_stateFlags & RUN_FLAG_TOKEN_MODE) != 0; }
    // Set while a mode that was cut short plays out its 40 frames, and clear again once a queued
    // stock has started the next mode.
    static bool modeEnding() { return (run().m_stateFlags & RUN_FLAG_TOKEN_MODE_ENDING) != 0; }

    int32_t liveItems(int32_t type) const {
        int32_t n = 0;
        for (int32_t i = 0; i < kItemCount; ++i) {
            const ItemInf& item = m_items->m_items[i];
            // The state is tested first, so whatever type a free slot holds does not count.
            n += item.m_state != ITEM_FREE && item.m_type == type ? 1 : 0;
        }
        return n;
    }

    std::vector<const SpiritTokenInf*> tokens() const {
        std::vector<const SpiritTokenInf*> out;
        // Starts after the list's head node, which is no token itself. Tests index the result in
        // spawn order, so this relies on new tokens joining at the end. The pointers lead to the
        // live tokens and must not be used once those are gone.
        for (const ListNode<SpiritTokenInf>* n = m_spirit->m_tokens.next; n != nullptr;
             n = n->next) {
            out.push_back(n->owner);
        }
        return out;
    }

    MapArchive m_archive;
    ItemManagerInf* m_items = nullptr;
    SpiritInf* m_spirit = nullptr;
    BareGameObjects m_bare;
};

// The five tokens in the order they are collected, the shot type set beforehand, and what the run
// state must then hold. The pattern is the summon number read out of the state flags, 0 for none.
struct ModeCase {
    std::vector<int32_t> slots;
    int32_t shotType;
    int32_t kind;
    int32_t duration;
    uint32_t pattern;
};

class SpiritModeTable : public SpiritTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(SpiritModeTable, AFullStockStartsTheModeOfItsTokens) {
    const ModeCase& c = GetParam();
    run().m_shotType = c.shotType;
    for (size_t i = 0; i < c.slots.size(); ++i) {
        // Checked before each token, so the mode may not start with four or fewer; the assertion
        // after the loop then requires it with the fifth.
        EXPECT_FALSE(modeRunning());
        addSpiritStock(c.slots[i]);
    }
    ASSERT_TRUE(modeRunning());
    EXPECT_EQ(run().m_modeKind, c.kind);
    EXPECT_EQ(run().m_modeDuration, c.duration);
    EXPECT_EQ(run().m_modeTimer.cur, c.duration);
    EXPECT_EQ(run().m_modeBonus, 180);
    EXPECT_EQ((run().m_stateFlags & RUN_FLAG_SUMMON_MASK) >> RUN_FLAG_SUMMON_SHIFT, c.pattern);
    // Every mode but the orbiters' marks the player.
    EXPECT_EQ((g_player->m_playerFlags & PLAYER_FLAG_TOKEN_TOUCHED) != 0, c.kind != 2);
    EXPECT_EQ(m_spirit->m_orbiters[0] != 0, c.kind == 2);
}

// In these rows three or more tokens of kind 1, 2 or 3 name the mode, and a stock without such a
// three gives mode 4. With shot type 2, three 1s last 840, four 1s last 1140 and five 3s last
// 1980. The second row expects 1320 for three 2s under shot type 1.
INSTANTIATE_TEST_SUITE_P(Stocks, SpiritModeTable,
                         testing::Values(ModeCase{{2, 2, 2, 1, 3}, 2, 2, 840, 0},
                                         ModeCase{{2, 4, 2, 6, 2}, 1, 2, 1320, 0},
                                         ModeCase{{1, 1, 1, 1, 5}, 2, 1, 1140, 0},
                                         ModeCase{{3, 3, 3, 3, 3}, 2, 3, 1980, 0},
                                         ModeCase{{1, 2, 3, 4, 5}, 2, 4, 1140, 0},
                                         ModeCase{{8, 1, 1, 1, 12}, 2, 1, 840, 5},
                                         ModeCase{{14, 9, 6, 7, 4}, 0, 4, 1140, 2}),
                         [](const auto& info) {
                             // GoogleTest refuses two cases of one name in a suite, so the name is
                             // built from the slots and the shot type, and the slots differ in
                             // every row.
                             std::string name = "Stock";
                             for (int32_t n : info.param.slots) {
                                 name += param_name::number(n) + "_";
                             }
                             return name + "Shot" + param_name::number(info.param.shotType);
                         });

TEST_F(SpiritTest, TokensCollectedDuringAModeLengthenItByAShrinkingBonus) {
    stock({1, 1, 1, 2, 2});
    ASSERT_TRUE(modeRunning());
    setSpiritModeTimer(&run().m_modeTimer, 100);
    int32_t expected = 100;
    // Each bonus is two thirds of the one before, rounded down: 180, 120, 80, 53, 35, 23. It then
    // stays at 23 instead of falling to 15. From 100 the timer climbs to 614, below the 840 this
    // stock's mode began with.
    for (int32_t bonus : {180, 120, 80, 53, 35, 23, 23}) {
        addSpiritStock(1);
        expected = std::min(expected + bonus, 840);
        EXPECT_EQ(run().m_modeTimer.cur, expected) << "bonus " << bonus;
    }
    // Tokens collected in a running mode add time only; the stock keeps the five that started it.
    EXPECT_EQ(run().m_tokenStock, 5);
    // An item token turns into its items at once and lengthens the mode as well.
    setSpiritModeTimer(&run().m_modeTimer, 100);
    // The bonus is still at its lowest value, so 100 becomes 123.
    addSpiritStock(TOKEN_LIFE_PIECE);
    EXPECT_EQ(run().m_modeTimer.cur, 123);
    EXPECT_EQ(liveItems(ITEM_LIFE_PIECE), 1);
}

TEST_F(SpiritTest, TheFortyFirstTokenAndKindsOutsideTheTableAreRefused) {
    const Vec3 at{0.0f, 200.0f, 0.0f};
    for (int32_t i = 0; i < kMaxSpiritTokens; ++i) {
        // The remainder runs through kinds 1 to 17, the whole accepted range, so the refusals
        // further down test the values just outside it, 0 and 18, and a negative one.
        ASSERT_EQ(spawnSpiritToken(&at, 1 + i % 17, 0.5f), 0) << i;
    }
    EXPECT_EQ(spawnSpiritToken(&at, 1, 0.5f), -1);
    EXPECT_EQ(spiritTokenCount(), kMaxSpiritTokens);
    // Without emptying the list first, the bad kinds below would be refused for lack of room and
    // prove nothing about their range.
    clearSpiritTokens();
    EXPECT_EQ(spiritTokenCount(), 0);
    for (int32_t kind : {0, 18, -5}) {
        EXPECT_EQ(spawnSpiritToken(&at, kind, 0.5f), -1) << kind;
    }
    EXPECT_EQ(spiritTokenCount(), 0);
}

TEST_F(SpiritTest, SpecialTokensGrantTheirAchievementWhenTheyAppear) {
    const Vec3 at{0.0f, 200.0f, 0.0f};
    auto score = std::make_unique<ScoreFileInf>();
    score->buildDefaults();
    g_scoreFile = std::move(score);
    // Points into the score file held by g_scoreFile, so it may be read only until that is reset
    // at the end of the test.
    const uint8_t* flags = g_scoreFile->m_stats.m_achievements;
    ASSERT_EQ(spawnSpiritToken(&at, 1, 0.5f), 0);
    EXPECT_EQ(std::count(flags, flags + kTrophyCount, 1), 0);
    ASSERT_EQ(spawnSpiritToken(&at, 9, 0.5f), 0);
    ASSERT_EQ(spawnSpiritToken(&at, 14, 0.5f), 0);
    // Kind 9 marks entry 34 and kind 14 entry 39, in both cases the kind plus 25. The count of 2
    // below makes sure that nothing else was marked, the ordinary kind 1 included.
    EXPECT_EQ(flags[34], 1);
    EXPECT_EQ(flags[39], 1);
    EXPECT_EQ(std::count(flags, flags + kTrophyCount, 1), 2);
    resetTrophiesForTest();
    g_scoreFile.reset();
}

TEST_F(SpiritTest, DroppedTokenTypesBecomeTokensLaunchedAwayFromBothAxes) {
    const float xs[] = {-150.0f, -40.0f, 0.0f, 60.0f, 150.0f};
    for (int32_t i = 0; i < 5; ++i) {
        const Vec3 at{xs[i], 100.0f + 60.0f * static_cast<float>(i), 0.0f};
        // A token type makes no item: the call goes on to the token manager and returns null, so
        // the result has to be looked up in the token list.
        EXPECT_EQ(m_items->spawnItem(ITEM_TOKEN_FIRST + i, &at, 0.0f, 1.0f, 0, -1), nullptr);
    }
    const Vec3 at{0.0f, 50.0f, 0.0f};
    EXPECT_EQ(m_items->spawnItem(ITEM_RANDOM_TOKEN, &at, 0.0f, 1.0f, 0, -1), nullptr);
    const auto t = tokens();
    ASSERT_EQ(t.size(), 6u);
    for (size_t i = 0; i < t.size(); ++i) {
        const float a = std::fabs(floatAtan2(t[i]->m_dir.y, t[i]->m_dir.x));
        // The bounds are 20, 70, 110 and 160 degrees. Taking the absolute angle folds upward and
        // downward launches together, so each token must start at least 20 degrees away from both
        // the horizontal and the vertical.
        EXPECT_TRUE((a > 0.349f && a < 1.2217f) || (a > 1.9199f && a < 2.7925f)) << i << ": " << a;
    }
    EXPECT_EQ(t[0]->m_kind, 1);
    EXPECT_EQ(t[4]->m_kind, TOKEN_LIFE_PIECE);
    // The random type gives a changing token, whose form at the start is one of the three basic
    // kinds.
    EXPECT_NE(t[5]->m_flags & TOKEN_CHANGING, 0u);
    EXPECT_GE(t[5]->m_kind, 1);
    EXPECT_LE(t[5]->m_kind, 3);
}

TEST_F(SpiritTest, ATokenNextToThePlayerGoesIntoTheStockAndThenAway) {
    placePlayer(0.0f, 300.0f);
    const Vec3 at{10.0f, 300.0f, 0.0f};
    ASSERT_EQ(spawnSpiritToken(&at, 16, 0.0f), 0);
    frames(1);
    EXPECT_EQ(run().m_tokenStock, 1);
    EXPECT_EQ(run().m_tokenSlots[0], 2) << "a changing token counts as its current form";
    // The stock has the token after one update, but the token itself stays listed while its sprite
    // finishes. It is gone within eleven more updates, and the stock still reads 1, so it is not
    // collected twice on its way out.
    EXPECT_EQ(spiritTokenCount(), 1);
    frames(11);
    EXPECT_EQ(spiritTokenCount(), 0);
    EXPECT_EQ(run().m_tokenStock, 1);
}

TEST_F(SpiritTest, AChangingTokenTurnsIntoTheNextFormAwayFromThePlayer) {
    placePlayer(150.0f, 400.0f);
    const Vec3 at{-100.0f, 250.0f, 0.0f};
    ASSERT_EQ(spawnSpiritToken(&at, 15, 0.0f), 0);
    auto* t = const_cast<SpiritTokenInf*>(tokens()[0]);
    // Stops the token, so that its distance to the player changes only when the test moves the
    // player. The cast is needed because tokens() hands out const pointers.
    t->m_dir = {};
    // The first form lasts 240 updates: 239 leave kind 1 in place and the next one makes it 2. The
    // form timer then starts again at 180.
    frames(239);
    EXPECT_EQ(t->m_kind, 1);
    frames(1);
    EXPECT_EQ(t->m_kind, 2);
    EXPECT_EQ(t->m_formTimer.cur, 180);
    // Near the player the change waits: the timer is raised to 90 when it was below 60.
    setTimer(&t->m_formTimer, 30);
    placePlayer(-100.0f, 300.0f);
    frames(1);
    EXPECT_EQ(t->m_formTimer.cur, 90);
    EXPECT_NE(t->m_flags & TOKEN_PLAYER_NEAR, 0u);
    // More updates than the 90 on the timer, yet the form is unchanged: with the player 50 pixels
    // away the timer is raised again each time it runs low.
    frames(100);
    EXPECT_EQ(t->m_kind, 2);
}

TEST_F(SpiritTest, ANewTokenTurnsAwayFromACloseTokenGoingTheSameWay) {
    const Vec3 at{0.0f, 250.0f, 0.0f};
    ASSERT_EQ(spawnSpiritToken(&at, 1, 0.3f), 0);
    ASSERT_EQ(spawnSpiritToken(&at, 1, 0.3f), 0);
    const auto t = tokens();
    const float dot = t[0]->m_dir.x * t[1]->m_dir.x + t[0]->m_dir.y * t[1]->m_dir.y;
    // A dot product of 0.96 is an angle of about 16 degrees. Both tokens asked for the same
    // direction, so without the turn it would be 1. The length check after it shows that the
    // turned direction is still a unit vector.
    EXPECT_LT(dot, 0.96f);
    EXPECT_NEAR(std::hypot(t[1]->m_dir.x, t[1]->m_dir.y), 1.0f, 1e-5f);
    // Far apart, the direction stays as asked.
    const Vec3 far{100.0f, 250.0f, 0.0f};
    ASSERT_EQ(spawnSpiritToken(&far, 1, 0.3f), 0);
    EXPECT_FLOAT_EQ(tokens()[2]->m_dir.x, floatCos(0.3f));
}

TEST_F(SpiritTest, TheBombButtonEndsTheModeWithAGrowingCancelWave) {
    showLateCard();
    stock({1, 1, 1, 1, 1});
    ASSERT_TRUE(modeRunning());
    g_playInput.m_current = INPUT_BOMB;
    frames(1);
    g_playInput.m_current = 0;
    ASSERT_TRUE(modeEnding());
    EXPECT_EQ(run().m_stateFlags & RUN_FLAG_MODE_BY_MISS, 0u);
    // The bomb replaces the time left by a 40 frame ending, whatever the mode still had.
    EXPECT_EQ(run().m_modeTimer.cur, 40);
    EXPECT_EQ(g_player->m_invulnTimer.cur, 60);
    EXPECT_EQ(g_enemyManager->m_sharedIntsB[1], 1);
    EXPECT_TRUE(cardChecked());
    const PlayerDamageArea* wave = damageAreaAt(g_player.get(), m_spirit->m_endArea);
    ASSERT_NE(wave, nullptr);
    // The wave keeps its 40 frames while the player shoots.
    g_player->m_bullets[0].m_state = 1;
    frames(1);
    g_player->m_bullets[0].m_state = 0;
    EXPECT_EQ(run().m_modeTimer.cur, 39);
    // The radius is 200 times one minus the fourth power of the share of time left. With 39 of 40
    // left it is about 19.3, and with 1 left it is just short of 200, so the wave grows fast at
    // first and slows down.
    EXPECT_NEAR(wave->m_radius, 200.0f * (1.0f - std::pow(39.0f / 40.0f, 4.0f)), 1e-3f);
    frames(38);
    EXPECT_NEAR(wave->m_radius, 200.0f * (1.0f - std::pow(1.0f / 40.0f, 4.0f)), 1e-3f);
    // Tokens collected while it ends wait in the queue.
    stock({2, 2, 2, 2, 2, 2});
    // Six tokens were collected but the queue holds five; the last is dropped.
    EXPECT_EQ(run().m_tokenQueueCount, 5);
    frames(1);
    // The queue fills the emptied stock and starts the next mode at once; an early end makes
    // no summon.
    EXPECT_TRUE(modeRunning());
    EXPECT_FALSE(modeEnding());
    EXPECT_EQ(run().m_modeKind, 2);
    EXPECT_EQ(run().m_tokenQueueCount, 0);
    EXPECT_EQ(m_spirit->m_charge, 0u);
}

TEST_F(SpiritTest, AMissEndsTheModeWithoutTouchingTheSpellCardOrMakingItems) {
    showLateCard();
    stock({2, 2, 2, 3, 3});
    endSpiritMode(1);
    ASSERT_TRUE(modeEnding());
    EXPECT_NE(run().m_stateFlags & RUN_FLAG_MODE_BY_MISS, 0u);
    EXPECT_FALSE(cardChecked());
    EXPECT_EQ(g_player->m_invulnTimer.cur, 60);
    // Counts early ends, by a miss as well as by the bomb button. It must still be 1 after the
    // repeated call below.
    EXPECT_EQ(g_enemyManager->m_sharedIntsB[1], 1);
    // A second end while it ends changes nothing.
    endSpiritMode(0);
    EXPECT_NE(run().m_stateFlags & RUN_FLAG_MODE_BY_MISS, 0u);
    EXPECT_EQ(g_enemyManager->m_sharedIntsB[1], 1);
    // The enemy script can spare the card on an early end by the bomb button too.
    frames(40);
    ASSERT_FALSE(modeRunning());
    // The first test of the bomb button shows the same kind of end taking the card's bonus. With
    // this flag set, the card keeps it although the end is no miss.
    run().m_stateFlags |= RUN_FLAG_SCRIPT_SPARES_CARD;
    stock({1, 1, 1, 1, 1});
    endSpiritMode(0);
    EXPECT_FALSE(cardChecked());
}

TEST_F(SpiritTest, TheModeRunsOutIntoItemsAndASummonTwoSecondsLater) {
    stock({6, 1, 1, 1, 5});
    ASSERT_TRUE(modeRunning());
    setSpiritModeTimer(&run().m_modeTimer, 2);
    // The first update leaves 1 on the timer and the second ends the mode, which empties the
    // stock, drops the items and puts up the charge sprite that announces the summon.
    frames(2);
    EXPECT_FALSE(modeRunning());
    EXPECT_EQ(run().m_tokenStock, 0);
    EXPECT_EQ(liveItems(ITEM_POWER), 30);
    EXPECT_EQ(liveItems(ITEM_LIFE_PIECE), 1);
    ASSERT_NE(getVmById(m_spirit->m_charge), nullptr);
    // The summon comes with the 120th update after the mode's end. One update earlier there are
    // still no tokens; then the charge sprite goes and two tokens appear in the same update.
    frames(119);
    EXPECT_EQ(spiritTokenCount(), 0);
    frames(1);
    EXPECT_EQ(getVmById(m_spirit->m_charge), nullptr);
    EXPECT_EQ(spiritTokenCount(), 2);
}

TEST_F(SpiritTest, TheTimerHoldsDuringDialogueAndBetweenStagesButShotsSpeedItUp) {
    stock({1, 1, 1, 1, 1});
    const int32_t start = run().m_modeTimer.cur;
    startStandInDialogue();
    frames(5);
    EXPECT_EQ(run().m_modeTimer.cur, start);
    endStandInDialogue();
    clearSpiritTokens();
    frames(5);
    EXPECT_EQ(run().m_modeTimer.cur, start);
    resetSpiritGauge();
    g_player->m_bullets[0].m_state = 1;
    frames(5);
    // With a live shot each frame takes 2 off, so five frames take 10. Without one the next five
    // take 5, which makes 15 in all.
    EXPECT_EQ(run().m_modeTimer.cur, start - 10);
    g_player->m_bullets[0].m_state = 0;
    frames(5);
    EXPECT_EQ(run().m_modeTimer.cur, start - 15);
}

// The frame a shot takes off as well ends the mode at 0, not past it: the next stage's record
// keeps what the timer holds.
TEST_F(SpiritTest, AModeRunningOutWhileShootingStopsItsTimerAtZero) {
    stock({1, 1, 1, 1, 1});
    // With 1 left and a shot on screen the frame would take 2 and reach -1. Both the whole and the
    // fractional count must read 0.
    setSpiritModeTimer(&run().m_modeTimer, 1);
    g_player->m_bullets[0].m_state = 1;
    frames(1);
    g_player->m_bullets[0].m_state = 0;
    EXPECT_FALSE(modeRunning());
    EXPECT_EQ(run().m_modeTimer.cur, 0);
    EXPECT_EQ(run().m_modeTimer.curF, 0.0f);
}

TEST_F(SpiritTest, StockItemsDrawOnceForEachOfTheirThirtyItems) {
    Vec3 point{0.0f, 300.0f, 0.0f};
    // A copy of the generator is advanced by the expected 30 draws and then compared in count and
    // state, so one draw too many or too few fails even when the items look right.
    RngInf expected = g_gameRng;
    for (int32_t i = 0; i < 30; ++i) {
        (void)rng01(&expected);
    }
    spawnStockItems(TOKEN_POINT, &point);
    EXPECT_EQ(g_gameRng.drawCount, expected.drawCount);
    EXPECT_EQ(g_gameRng.state, expected.state);
    EXPECT_EQ(liveItems(ITEM_POINT), 30);
    // The call moves the caller's point up by 30, so that the next stock token's items start
    // higher: 300, then 270, then 240. The single bomb piece moves it just the same but draws no
    // random number.
    EXPECT_FLOAT_EQ(point.y, 270.0f);
    spawnStockItems(TOKEN_BOMB_PIECE, &point);
    EXPECT_EQ(liveItems(ITEM_BOMB_PIECE), 1);
    EXPECT_FLOAT_EQ(point.y, 240.0f);
    EXPECT_EQ(g_gameRng.drawCount, expected.drawCount);
}

struct SummonCase {
    float x;
    float y;
    int32_t angles[5];
};

class SpiritSummonTable : public SpiritTest, public testing::WithParamInterface<SummonCase> {};

// Pattern 3 launches kinds 6, 7, 5, 4 and 4 at the region's angles e, s, r, q and f, the last
// three 32 pixels higher.
TEST_P(SpiritSummonTable, TheSummonLaunchesByThePlayersRegion) {
    const SummonCase& c = GetParam();
    placePlayer(c.x, c.y);
    run().m_stateFlags |= 3u << RUN_FLAG_SUMMON_SHIFT;
    (void)createVm(m_spirit->m_anm, &m_spirit->m_charge, 44, -1);
    setTimer(&run().m_tokenIdleTimer, 119);
    // Called directly and not through frames(), so the tokens have not moved yet and their places
    // can be compared with the launch points exactly.
    summonSpiritTokens();
    const auto t = tokens();
    ASSERT_EQ(t.size(), 5u);
    const int32_t kinds[5] = {6, 7, 5, 4, 4};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t[i]->m_kind, kinds[i]) << i;
        EXPECT_FLOAT_EQ(t[i]->m_pos.y, c.y - (i < 2 ? 64.0f : 96.0f)) << i;
        if (i > 2) {
            // q and f start beside r and may be turned away from it.
            continue;
        }
        // The table gives some angles beyond half a turn, such as 210 degrees, which wraps to
        // -150. Comparing cosine and sine keeps the check free of which form the token manager
        // uses.
        const float a = wrapAngleValue(static_cast<float>(c.angles[i]) * (kPi / 180.0f));
        EXPECT_NEAR(t[i]->m_dir.x, floatCos(a), 1e-5f) << i;
        EXPECT_NEAR(t[i]->m_dir.y, floatSin(a), 1e-5f) << i;
    }
}

// The rows at y 300 launch upward, where the sine is negative, and those at y 100 downward; at the
// sides the tokens head for the middle. The x values 80 and 81 stand on either side of the border
// between the middle and the right region.
INSTANTIATE_TEST_SUITE_P(Regions, SpiritSummonTable,
                         testing::Values(SummonCase{-120.0f, 300.0f, {-30, -60, -38, -45, -52}},
                                         SummonCase{0.0f, 300.0f, {-150, -30, -130, -45, -65}},
                                         SummonCase{120.0f, 300.0f, {210, 240, 218, 225, 232}},
                                         SummonCase{-120.0f, 100.0f, {30, 60, 38, 45, 52}},
                                         SummonCase{80.0f, 100.0f, {30, 150, 50, 135, 115}},
                                         SummonCase{81.0f, 100.0f, {150, 120, 142, 135, 128}}),
                         [](const auto& info) {
                             return "At" + param_name::number(info.param.x) + "_" +
                                    param_name::number(info.param.y);
                         });

TEST_F(SpiritTest, TheOrbitersCountTheirHitsAsShotsDo) {
    stock({2, 2, 2, 2, 2});
    ASSERT_EQ(run().m_modeKind, 2);
    frames(1);
    int32_t areas = 0;
    for (const PlayerDamageArea& a : g_player->m_areas) {
        // The player's areas are shared with other users, so an orbiter's area is told apart by
        // its hit callback as well as by the active flag.
        areas += (a.m_flags & AREA_ACTIVE) != 0 && a.m_hitCallback == kSpiritAreaHitCallback;
    }
    EXPECT_EQ(areas, 3);
    // Calls the callback through the table as a hit would. From then on the timer runs at the
    // double rate that live shots give it: 20 frames take 40.
    EXPECT_EQ(g_areaHitFuncs[kSpiritAreaHitCallback](g_player.get(), &g_player->m_areas[0],
                                                     &g_player->m_pos),
              -1);
    const int32_t start = run().m_modeTimer.cur;
    frames(20);
    EXPECT_EQ(run().m_modeTimer.cur, start - 40);
}

TEST_F(SpiritTest, TheGaugeFadesWhileThePlayerIsBehindIt) {
    placePlayer(-100.0f, 420.0f);
    frames(1);
    EXPECT_NE(run().m_stateFlags & RUN_FLAG_GAUGE_FADED, 0u);
    placePlayer(-100.0f, 390.0f);
    frames(1);
    EXPECT_NE(run().m_stateFlags & RUN_FLAG_GAUGE_FADED, 0u) << "between the two lines it stays";
    // Only x changes, at the same height that kept the fade a moment ago, so leaving sideways is
    // enough to end it.
    placePlayer(-40.0f, 390.0f);
    frames(1);
    EXPECT_EQ(run().m_stateFlags & RUN_FLAG_GAUGE_FADED, 0u);
}

// The mode's bars, aura and emblem stand on the player, the bars on whole pixels.
TEST_F(SpiritTest, TheModesSpritesFollowThePlayer) {
    placePlayer(37.5f, 250.25f);
    stock({1, 1, 1, 1, 1});
    frames(1);
    const AnmVmInf* bar = getVmById(m_spirit->m_timeBar);
    const AnmVmInf* aura = getVmById(m_spirit->m_aura);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(aura, nullptr);
    // 37.5 becomes 37, so the fraction is dropped and not rounded to the nearest pixel, while the
    // aura keeps it.
    EXPECT_FLOAT_EQ(bar->m_basePos.x, 37.0f);
    EXPECT_FLOAT_EQ(bar->m_basePos.y, 250.0f);
    EXPECT_FLOAT_EQ(aura->m_basePos.x, 37.5f);
    EXPECT_FLOAT_EQ(aura->m_basePos.y, 250.25f);
}

TEST_F(SpiritTest, APauseHoldsTheModeAndTakesItsOrbitersAway) {
    stock({2, 2, 2, 2, 2});
    frames(1);
    const int32_t start = run().m_modeTimer.cur;
    // The game scene pauses.
    g_gameScene = std::make_unique<GameSceneInf>();
    g_gameScene->m_flags = GAME_SCENE_PAUSED;
    frames(5);
    EXPECT_EQ(run().m_modeTimer.cur, start);
    EXPECT_NE(run().m_stateFlags & RUN_FLAG_MODE_SUSPENDED, 0u);
    EXPECT_EQ(getVmById(m_spirit->m_orbiters[0]), nullptr);
    g_gameScene->m_flags = 0;
    // One update after the pause the timer moves again by 1, with nothing made up for the five
    // held frames, and the orbiters that the pause removed have been made anew.
    frames(1);
    EXPECT_EQ(run().m_modeTimer.cur, start - 1);
    EXPECT_EQ(run().m_stateFlags & RUN_FLAG_MODE_SUSPENDED, 0u);
    EXPECT_NE(getVmById(m_spirit->m_orbiters[0]), nullptr);
    g_gameScene.reset();
}

} // namespace
