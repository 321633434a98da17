/*
 * Checks the state of a game in progress: how its run record is stored, read and copied, how
 * bombs, power and play time are counted, and what a fresh game or a new stage resets. The code
 * under test works on globals such as g_gameState, g_scoreFile, g_gameScene and g_nextScene, so
 * the fixture puts them in a known state before and after each test. Time comes from g_clock,
 * which a test sets by hand. Tests that need a score file create one themselves; otherwise there
 * is none.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/frame_loop.h"
#include "app/system_tasks.h"
#include "core/sound/sound.h"
#include "game/bare_game.h"
#include "game/gamestate.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "sound_requests.h"

namespace {

// Read by the frame clock function that SetUp installs. As a namespace-scope variable it needs no
// capture in that lambda.
double g_clock = 0.0;

// Starts each test from a cleared state with a live game scene, the small set of game objects and
// a hand-driven clock.
class GameStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetGameStateForTest();
        resetFrameForTest();
        clearSoundRequests();
        g_clock = 0.0;
        // Play time is not counted for certain next scenes, so the default has to be one for which
        // it is.
        g_nextScene = SCENE_NEW_GAME;
        // A game scene, live unless a test makes it a replay.
        g_gameScene = std::make_unique<GameSceneInf>();
        m_bare.make();
        g_frameClock.now = [] { return g_clock; };
    }
    // Undoes SetUp and also drops the score file a test may have created, so that the next test
    // starts without one. The game objects go before the scene, the reverse of the order in which
    // they were made.
    void TearDown() override {
        resetGameStateForTest();
        resetFrameForTest();
        clearSoundRequests();
        g_nextScene = SCENE_BOOT;
        g_scoreFile.reset();
        m_bare.free();
        g_gameScene.reset();
    }
    BareGameObjects m_bare;
};

// Every field a different value, so that a swapped or shifted field shows.
RunStateInf numberedRunState() {
    RunStateInf run;
    ByteWriter w;
    // Word i holds i + 1 in its top byte and i in its low bits, so word 2 is 0x03000002. Filling
    // the record through the reader also gives the reserved fields a value.
    for (uint32_t i = 0; i < kRunStateSize / 4; ++i) {
        w.u32(0x01000000u * (i + 1) + i);
    }
    ByteReader r(w.bytes());
    EXPECT_TRUE(readRunState(r, &run));
    return run;
}

TEST_F(GameStateTest, StartsZeroWithNormalDifficulty) {
    EXPECT_EQ(g_gameState.getDifficulty(), 1);
    EXPECT_EQ(g_gameState.m_playMode, 0u);
    EXPECT_EQ(g_gameState.m_run.m_stage, 0);
}

// Fixes the stored layout by hand, field by field, since a round trip alone would also pass if
// writer and reader shared the same wrong order.
TEST_F(GameStateTest, RunStateFieldsSitAtTheirFileOffsets) {
    RunStateInf run;
    run.m_stage = 3;
    run.m_character = 2;
    run.m_shotType = 1;
    run.m_score = 999999999;
    run.m_difficulty = 4;
    run.m_spellId = -1;
    run.m_reserved40 = 0x40;
    run.m_power = 128;
    run.m_reserved60 = 0x60;
    run.m_lives = 8;
    run.m_tokenStock = 5;
    run.m_tokenSlots[0] = 11;
    run.m_tokenSlots[4] = 15;
    run.m_tokenQueueCount = 2;
    run.m_tokenQueue[4] = 25;
    run.m_tokenIdleTimer = {.prev = 6, .cur = 7, .curF = 7.5f, .speedSource = 0, .control = 1};
    run.m_modeTimer = {.prev = -1, .cur = 0, .curF = 0.0f, .speedSource = 3, .control = 1};
    run.m_modeDuration = 600;
    run.m_modeKind = 4;
    run.m_modeBonus = 9;
    run.m_stateFlags = 0x806;

    ByteWriter w;
    writeRunState(w, run);
    const std::vector<uint8_t>& bytes = w.bytes();
    ASSERT_EQ(bytes.size(), 236u);
    // Each entry is one 32-bit word. The first and last elements of an array pin down its extent:
    // token slot 0 at 0x88 and slot 4 at 0x98 are 4 * 4 bytes apart. Negative counts appear as
    // 0xffffffff, and 0x40f00000 is the float 7.5. The last word, at 0xe8, ends the record at 236
    // bytes.
    struct Field {
        size_t offset;
        uint32_t value;
    };
    const Field fields[] = {
        {0x00, 3},           {0x18, 2},    {0x1c, 1},          {0x20, 999999999}, {0x24, 4},
        {0x38, 0xffffffffu}, {0x40, 0x40}, {0x54, 128},        {0x60, 0x60},      {0x64, 8},
        {0x84, 5},           {0x88, 11},   {0x98, 15},         {0x9c, 2},         {0xb0, 25},
        {0xb4, 6},           {0xb8, 7},    {0xbc, 0x40f00000}, {0xc0, 0},         {0xc4, 1},
        {0xc8, 0xffffffffu}, {0xd4, 3},    {0xdc, 600},        {0xe0, 4},         {0xe4, 9},
        {0xe8, 0x806},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(*readU32At(bytes, f.offset), f.value) << "offset 0x" << std::hex << f.offset;
    }

    // Reading back must use up the whole record, leaving no bytes over, and give equal fields.
    ByteReader r(bytes);
    RunStateInf back;
    ASSERT_TRUE(readRunState(r, &back));
    EXPECT_EQ(back, run);
    EXPECT_EQ(r.remaining(), 0u);
}

// One byte less than a full record is enough: the read reports failure and the reader stays marked
// as failed.
TEST_F(GameStateTest, RunStateReaderRefusesAShortRecord) {
    ByteWriter w;
    writeRunState(w, numberedRunState());
    std::vector<uint8_t> bytes = w.bytes();
    bytes.pop_back();
    ByteReader r(bytes);
    RunStateInf run;
    EXPECT_FALSE(readRunState(r, &run));
    EXPECT_FALSE(r.ok());
}

// Only the current count of a timer is carried over; the rest is rebuilt around it. A count of 40
// gives prev 39 and curF 40.0, so the source's fraction 40.7 is lost. The speed slot comes from
// the destination, not the source: the idle timer, never set before, gets 0 instead of 5, while
// the mode timer keeps its 9.
TEST_F(GameStateTest, CopyRunStateRebuildsTimersFromTheirCurrentCounts) {
    RunStateInf src = numberedRunState();
    src.m_tokenIdleTimer = {.prev = 1, .cur = 40, .curF = 40.7f, .speedSource = 5, .control = 0};
    src.m_modeTimer = {.prev = 2, .cur = 90, .curF = 3.0f, .speedSource = 0, .control = 1};
    RunStateInf dst;
    dst.m_modeTimer.speedSource = 9;
    dst.m_modeTimer.control = 1; // already set once: its speed slot stays
    dst.copyRunState(src);

    RunStateInf expected = src;
    expected.m_tokenIdleTimer = {
        .prev = 39, .cur = 40, .curF = 40.0f, .speedSource = 0, .control = 1};
    expected.m_modeTimer = {.prev = 89, .cur = 90, .curF = 90.0f, .speedSource = 9, .control = 1};
    EXPECT_EQ(dst, expected);
}

// The play kind sits in bits 4 and 5 of m_playMode, and the other bits survive: 0x41 becomes 0x61
// for spell practice and 0x51 for stage practice. What decides about the spell card is the kind
// before the change. Leaving a normal game clears it to -1, leaving spell practice keeps the 12.
TEST_F(GameStateTest, SetPlayModeKeepsTheSpellCardOnlyInSpellPractice) {
    g_gameState.m_playMode = 0x41;
    g_gameState.m_run.m_spellId = 12;
    g_gameState.setPlayMode(PLAY_KIND_SPELL_PRACTICE);
    EXPECT_EQ(g_gameState.m_run.m_spellId, -1); // was a normal game
    EXPECT_EQ(g_gameState.m_playMode, 0x61u);
    EXPECT_TRUE(g_gameState.isSpellPractice());

    g_gameState.m_run.m_spellId = 12;
    g_gameState.setPlayMode(PLAY_KIND_STAGE_PRACTICE | 4); // only two bits count
    EXPECT_EQ(g_gameState.m_run.m_spellId, 12);
    EXPECT_EQ(g_gameState.m_playMode, 0x51u);
    EXPECT_EQ(g_gameState.playKind(), PLAY_KIND_STAGE_PRACTICE);
}

// The return value is the bit that changed, or 0. Argument 3 turns the flag on, 1 finds it already
// on, and 2 turns it off; the lower bits 0x6 stay as they were throughout.
TEST_F(GameStateTest, SetGameFlag800ReportsAChange) {
    RunStateInf& run = g_gameState.m_run;
    run.m_stateFlags = 0x6;
    EXPECT_EQ(run.setGameFlag800(3), 0x800u);
    EXPECT_EQ(run.m_stateFlags, 0x806u);
    EXPECT_EQ(run.setGameFlag800(1), 0u);
    EXPECT_EQ(run.setGameFlag800(2), 0x800u);
    EXPECT_EQ(run.m_stateFlags, 0x6u);
}

// The third piece completes a bomb, so 7 bombs and 2 pieces become 8 and 0, with a sound. At the
// limit of 8 the pieces still go back to 0, but silently.
TEST_F(GameStateTest, BombPieces) {
    struct Case {
        int32_t bombs, pieces;
        int32_t wantBombs, wantPieces;
        bool sound;
    };
    const Case cases[] = {
        {8, 2, 8, 0, false}, // full: the pieces are dropped
        {7, 2, 8, 0, true},
        {3, 0, 3, 1, false},
    };
    for (const Case& c : cases) {
        clearSoundRequests();
        RunStateInf run;
        run.m_bombs = c.bombs;
        run.m_bombPieces = c.pieces;
        run.addBombPiece();
        EXPECT_EQ(run.m_bombs, c.wantBombs) << c.bombs << "/" << c.pieces;
        EXPECT_EQ(run.m_bombPieces, c.wantPieces) << c.bombs << "/" << c.pieces;
        EXPECT_EQ(requestedSounds(),
                  c.sound ? std::vector<int32_t>{seNumber(SeId::CardGet)} : std::vector<int32_t>{});
    }
}

// The count is held within 0 to 8 whatever is asked for.
TEST_F(GameStateTest, SetBombCountClamps) {
    RunStateInf& run = g_gameState.m_run;
    run.setBombCount(-3);
    EXPECT_EQ(run.m_bombs, 0);
    run.setBombCount(12);
    EXPECT_EQ(run.m_bombs, 8);
}

// The result tells whether the whole power level changed, not whether power was added. With 100
// per level, 310 to 320 stays in level 3 and gives false, while 390 to 400 goes from 3 to 4 and
// gives true. 350 + 100 is cut to the maximum of 400.
TEST_F(GameStateTest, AddingPower) {
    struct Case {
        int32_t power, amount;
        int32_t wantPower;
        bool levelChanged;
    };
    const Case cases[] = {
        {400, 100, 400, false}, // already full
        {350, 100, 400, true},
        {310, 10, 320, false},
        {390, 10, 400, true},
    };
    for (const Case& c : cases) {
        RunStateInf run;
        run.m_power = c.power;
        run.m_powerMax = 400;
        run.m_powerPerLevel = 100;
        EXPECT_EQ(run.addToCappedCounter(c.amount), c.levelChanged) << c.power << "+" << c.amount;
        EXPECT_EQ(run.m_power, c.wantPower);
    }
}

// m_powerPerLevel is left unset here. The result matches a level size of 1, where going from 0 to
// 1 is a new level.
TEST_F(GameStateTest, AddingPowerBeforeTheLevelSizeIsKnownDoesNotDivideByZero) {
    RunStateInf run;
    run.m_powerMax = 10;
    EXPECT_TRUE(run.addToCappedCounter(1));
    EXPECT_EQ(run.m_power, 1);
}

// Time is counted in whole hundredths of a second: 12.345 - 10.0 = 2.345 s adds 234. The slot is
// character * 3 + shot type, here 1 * 3 + 2 = 5.
TEST_F(GameStateTest, PlayTimeGoesToTheTotalAndTheSlot) {
    g_scoreFile = std::make_unique<ScoreFileInf>();
    g_gameState.m_run.m_character = 1;
    g_gameState.m_run.m_shotType = 2;
    g_gameState.m_lastTimeStamp = 10.0;
    g_clock = 12.345;
    g_gameState.addPlayTime();
    EXPECT_EQ(g_scoreFile->m_stats.m_playTime, 234u);
    EXPECT_EQ(g_scoreFile->m_chara[5].m_playTime, 234u);
    EXPECT_EQ(g_gameState.m_lastTimeStamp, 12.345);

    // A clock that went back adds nothing but still moves the stamp.
    g_gameState.m_lastTimeStamp = 20.0;
    g_gameState.addPlayTime();
    EXPECT_EQ(g_scoreFile->m_stats.m_playTime, 234u);
    EXPECT_EQ(g_gameState.m_lastTimeStamp, 12.345);

    // A slot out of range counts only in the total.
    g_gameState.m_run.m_character = 3;
    g_gameState.m_lastTimeStamp = 12.0;
    g_clock = 13.0;
    g_gameState.addPlayTime();
    EXPECT_EQ(g_scoreFile->m_stats.m_playTime, 334u);
    uint64_t slots = 0;
    for (const ScoreCharaRecord& record : g_scoreFile->m_chara) {
        slots += record.m_playTime;
    }
    EXPECT_EQ(slots, 234u);
}

TEST_F(GameStateTest, PlayTimeStopsDuringPlaybackAndQuit) {
    g_scoreFile = std::make_unique<ScoreFileInf>();
    g_gameState.m_lastTimeStamp = 1.0;
    g_clock = 5.0;
    struct Case {
        bool playback;
        int32_t next;
    };
    // Either a replay or one of the two next scenes is enough to stop the count. The time stamp
    // does not move either, unlike with a clock that went back.
    for (Case c : {Case{true, 7}, Case{false, -1}, Case{false, 3}}) {
        g_gameScene->m_isReplay = c.playback ? 1 : 0;
        g_nextScene = c.next;
        g_gameState.addPlayTime();
        EXPECT_EQ(g_gameState.m_lastTimeStamp, 1.0);
        EXPECT_EQ(g_scoreFile->m_stats.m_playTime, 0u);
    }
}

// Each case starts from leftovers of an earlier game (score, continues, power, a running mode
// timer and the beaten hi-score flag) to show that the reset clears them.
TEST_F(GameStateTest, FreshGameReset) {
    struct Case {
        const char* name;
        // The chosen practice lives count one too many, with 0 standing for 9: 3 gives 2 lives.
        // Spell practice ignores the choice and gives neither lives nor bombs. Stage 7 lifts a
        // lower difficulty to 4, leaves 5 alone, and gives no credits.
        int32_t kind, stage, shotType, practiceLives, difficulty;
        int32_t wantDifficulty, wantLives, wantBombs, wantPointValue, wantCredits;
    };
    const Case cases[] = {
        {"normal", PLAY_KIND_NORMAL, 1, 0, 0, 1, 1, 2, 3, 1000000, 5},
        {"shot type 1 has four bombs", PLAY_KIND_NORMAL, 1, 1, 0, 3, 3, 2, 4, 1000000, 5},
        {"practice lives 0 is 9", PLAY_KIND_STAGE_PRACTICE, 3, 0, 0, 2, 2, 9, 3, 1000000, 5},
        {"practice lives 3 is 2", PLAY_KIND_STAGE_PRACTICE, 3, 0, 3, 2, 2, 2, 3, 1000000, 5},
        {"spell practice", PLAY_KIND_SPELL_PRACTICE, 4, 1, 5, 0, 0, 0, 0, 1000000, 5},
        {"extra stage raises the difficulty", PLAY_KIND_NORMAL, 7, 2, 0, 1, 4, 2, 3, 1000000, 0},
        {"difficulty 5", PLAY_KIND_NORMAL, 7, 2, 0, 5, 5, 2, 3, 10000000, 0},
    };
    for (const Case& c : cases) {
        resetGameStateForTest();
        GameStateInf& gs = g_gameState;
        gs.setPlayMode(c.kind);
        gs.m_playMode |= PLAY_MODE_HISCORE_BEATEN;
        gs.m_practiceLives = c.practiceLives;
        RunStateInf& run = gs.m_run;
        run.m_stage = c.stage;
        run.m_shotType = c.shotType;
        run.m_difficulty = c.difficulty;
        run.m_score = 500;
        run.m_continues = 3;
        run.m_power = 99;
        run.m_modeTimer.cur = 77;
        // Without a score file the reset has no stored record to consult; the rest of the reset
        // must work all the same.
        gs.resetForFreshGame(nullptr, false);
        EXPECT_EQ(run.m_difficulty, c.wantDifficulty) << c.name;
        EXPECT_EQ(run.m_lives, c.wantLives) << c.name;
        EXPECT_EQ(run.m_bombs, c.wantBombs) << c.name;
        EXPECT_EQ(run.m_respawnBombs, c.wantBombs) << c.name;
        EXPECT_EQ(run.m_pointValue, c.wantPointValue) << c.name;
        EXPECT_EQ(run.m_pointValueStart, c.wantPointValue) << c.name;
        EXPECT_EQ(run.m_pointValueCap, c.difficulty == 5 ? 100000000 : 50000000) << c.name;
        EXPECT_EQ(gs.m_credits, c.wantCredits) << c.name;
        EXPECT_EQ(run.m_score, 0) << c.name;
        EXPECT_EQ(run.m_continues, 0) << c.name;
        EXPECT_EQ(run.m_power, 0) << c.name;
        EXPECT_EQ(run.m_powerPerLevel, 1) << c.name;
        EXPECT_EQ(run.m_modeTimer.cur, 0) << c.name;
        EXPECT_EQ(gs.m_playMode & PLAY_MODE_HISCORE_BEATEN, 0u) << c.name;
    }
}

// Each play kind reads its hi-score from another table of the same slot, 1 * 3 + 2 = 5. A normal
// game takes the top entry for its difficulty along with that entry's continues, stage practice
// the best score by difficulty and stage, and spell practice the best of the chosen card. The true
// passed last asks for the play to be counted.
TEST_F(GameStateTest, FreshGameTakesTheHiScoreOfItsKindAndCountsThePlay) {
    g_scoreFile = std::make_unique<ScoreFileInf>();
    g_scoreFile->buildDefaults();
    ScoreCharaRecord& slot = g_scoreFile->m_chara[1 * 3 + 2];
    slot.m_topScores[2][0].m_continues = 4;
    slot.m_practice[2][5].m_bestScore = 4321;
    slot.m_spellCards[60].m_practiceBest = 8880;
    slot.m_gamesStarted = 10;
    GameStateInf& gs = g_gameState;
    gs.m_run.m_character = 1;
    gs.m_run.m_shotType = 2;
    gs.m_run.m_difficulty = 2;
    gs.m_run.m_stage = 5;
    gs.m_run.m_spellId = 60;

    gs.resetForFreshGame(g_scoreFile.get(), true);
    EXPECT_EQ(gs.m_hiScore, 100000);
    EXPECT_EQ(gs.m_hiScoreContinues, 4);
    EXPECT_EQ(slot.m_gamesStarted, 11u);

    gs.setPlayMode(PLAY_KIND_STAGE_PRACTICE);
    gs.resetForFreshGame(g_scoreFile.get(), false);
    EXPECT_EQ(gs.m_hiScore, 4321);
    EXPECT_EQ(gs.m_hiScoreContinues, 0);
    EXPECT_EQ(slot.m_gamesStarted, 11u);

    // The switch to stage practice dropped the spell card, so it is set again here, and the mode
    // is written directly as 0x20, spell practice.
    gs.m_playMode = 0x20;
    gs.m_run.m_spellId = 60;
    gs.resetForFreshGame(g_scoreFile.get(), true);
    EXPECT_EQ(gs.m_hiScore, 8880);

    // A card outside the table, or a full play count, touches nothing.
    gs.m_run.m_spellId = 101;
    slot.m_gamesStarted = 9999999;
    gs.resetForFreshGame(g_scoreFile.get(), true);
    EXPECT_EQ(gs.m_hiScore, 0);
    EXPECT_EQ(slot.m_gamesStarted, 9999999u);
}

// Two otherwise equal fresh games on stage 7 differ only in g_specialMode: with 1 the count stays
// at 10, with -1 it rises to 11.
TEST_F(GameStateTest, AnExtraGameFromTheAchievementListIsNotCountedAsPlayed) {
    g_scoreFile = std::make_unique<ScoreFileInf>();
    g_scoreFile->buildDefaults();
    ScoreCharaRecord& slot = g_scoreFile->m_chara[0];
    slot.m_gamesStarted = 10;
    g_gameState.m_run.m_stage = 7;
    g_specialMode = 1;
    g_gameState.resetForFreshGame(g_scoreFile.get(), true);
    EXPECT_EQ(slot.m_gamesStarted, 10u);
    g_specialMode = -1;
    g_gameState.resetForFreshGame(g_scoreFile.get(), true);
    EXPECT_EQ(slot.m_gamesStarted, 11u);
}

// The flag overrides the usual reset of continues to 0.
TEST_F(GameStateTest, FreshGameKeepsContinuesWhenAsked) {
    g_gameState.m_playMode = PLAY_MODE_KEEP_CONTINUES;
    g_gameState.m_run.m_continues = 3;
    g_gameState.resetForFreshGame(nullptr, false);
    EXPECT_EQ(g_gameState.m_run.m_continues, 3);
}

// A normal game on stage 0 or 1 starts with one level of 100, or the maximum if that is lower.
// Later stages and both practice kinds start from the maximum, held between one and four levels:
// 300 stays 300, 800 becomes 400 and 50 becomes 100.
TEST_F(GameStateTest, StartPower) {
    struct Case {
        int32_t kind, stage, powerMax;
        int32_t wantPower;
    };
    const Case cases[] = {
        {PLAY_KIND_NORMAL, 1, 400, 100},         {PLAY_KIND_NORMAL, 0, 50, 50},
        {PLAY_KIND_NORMAL, 3, 800, 400},         {PLAY_KIND_NORMAL, 3, 50, 100},
        {PLAY_KIND_NORMAL, 7, 300, 300},         {PLAY_KIND_SPELL_PRACTICE, 1, 800, 400},
        {PLAY_KIND_STAGE_PRACTICE, 6, 800, 400},
    };
    for (const Case& c : cases) {
        resetGameStateForTest();
        g_gameState.setPlayMode(c.kind);
        g_gameState.m_run.m_stage = c.stage;
        g_gameState.m_run.m_powerPerLevel = 100;
        g_gameState.m_run.m_powerMax = c.powerMax;
        g_gameState.setStartPower();
        EXPECT_EQ(g_gameState.m_run.m_power, c.wantPower)
            << "kind " << c.kind << " stage " << c.stage << " max " << c.powerMax;
    }
}

// A score just below the hi-score leaves it alone, and one just above replaces it.
TEST_F(GameStateTest, NextStageKeepsTheLargerHiScore) {
    g_gameState.m_hiScore = 1000;
    g_gameState.m_run.m_score = 999;
    g_gameState.keepHiScoreForNextStage();
    EXPECT_EQ(g_gameState.m_hiScore, 1000);
    g_gameState.m_run.m_score = 1001;
    g_gameState.keepHiScoreForNextStage();
    EXPECT_EQ(g_gameState.m_hiScore, 1001);
}

} // namespace
