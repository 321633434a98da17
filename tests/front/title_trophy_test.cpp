// The achievement list: its grid, its panel, what confirming an earned entry starts, and the
// hidden sequence that unlocks everything.
#include <algorithm>
#include <string>
#include <vector>

#include "anm/ascii.h"
#include "core/app/system.h"
#include "core/files/cp932.h"
#include "core/input/input.h"
#include "front/ending.h"
#include "game/trophy/trophy.h"
#include "platform/input/input.h"
#include "title_fixture.h"

namespace {

const std::string kRecords = "@12\nBelow\nh0\nh1\nh2\ne0\ne1\ne2\n"
                             "@14\nMoonlit Edge\nhint 0\nhint 1\nhint 2\nearned 0\nearned 1\n"
                             "earned 2\n";

class TitleTrophyTest : public TitleOverlayTest {
protected:
    void SetUp() override {
        TitleOverlayTest::SetUp();
        resetTrophiesForTest();
        parseTrophyText({reinterpret_cast<const uint8_t*>(kRecords.data()), kRecords.size()});
    }
    void TearDown() override {
        bindInputGlobals(nullptr, nullptr);
        resetTrophiesForTest();
        TitleOverlayTest::TearDown();
    }
    // The list as a finished Extra game of the list comes back to it, on entry `at`.
    void openList(int32_t at) {
        g_trophyCursor = at;
        dropTitle();
        newTitle(TITLE_REASON_TROPHY_LIST);
        reach(TITLE_TROPHY_LIST, 1);
    }
    void earn(int32_t n) { g_scoreFile->m_stats.m_achievements[n] = 1; }
    int32_t cursor() const { return title->m_mainCursor.m_cursor; }

    bool m_active = true;
    std::atomic<uint32_t> m_flags{0};
};

TEST_F(TitleTrophyTest, ArrowsWrapAroundTheGrid) {
    struct Move {
        int32_t from;
        uint32_t button;
        int32_t to;
    };
    const Move moves[] = {{20, INPUT_LEFT, 29},  {29, INPUT_RIGHT, 20}, {3, INPUT_UP, 33},
                          {35, INPUT_DOWN, 5},   {0, INPUT_LEFT, 9},    {39, INPUT_RIGHT, 30},
                          {14, INPUT_RIGHT, 15}, {14, INPUT_DOWN, 24}};
    for (const Move& m : moves) {
        openList(m.from);
        ASSERT_EQ(cursor(), m.from);
        soundLog.clear();
        frame(m.button);
        EXPECT_EQ(cursor(), m.to) << m.from;
        EXPECT_EQ(soundLog, std::vector<int32_t>{seNumber(SeId::Move)}) << m.from;
    }
}

TEST_F(TitleTrophyTest, TheGridShowsEarnedNumbersAndThePanelFollowsRecordedEntries) {
    earn(14);
    openList(14);
    const std::vector<std::string> lines = drawn();
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines[14], "15");
    EXPECT_EQ(lines[13], "--");
    EXPECT_EQ(ascii.m_strings[14].m_colour, 0xffffffffu);
    EXPECT_EQ(ascii.m_strings[13].m_colour, 0xff707070u);
    EXPECT_EQ(ascii.m_printFont, 0);
    EXPECT_EQ(ascii.m_printShadow, 0);

    EXPECT_EQ(title->m_trophyShown, 14);
    for (int32_t i = 0; i < 10; ++i) {
        frame();
    }
    EXPECT_EQ(title->m_trophyStep, 8);
    // An entry without a record leaves the panel as it was; one with a record starts it over.
    frame(INPUT_RIGHT);
    EXPECT_EQ(cursor(), 15);
    EXPECT_EQ(title->m_trophyShown, 14);
    frame(INPUT_LEFT);
    frame(INPUT_LEFT);
    frame(INPUT_LEFT);
    EXPECT_EQ(cursor(), 12);
    EXPECT_EQ(title->m_trophyShown, 12);
    EXPECT_EQ(title->m_trophyStep, 1);
}

TEST_F(TitleTrophyTest, ConfirmingEarnedEntry14StartsTheExtraStage) {
    earn(14);
    g_gameState.setPlayMode(PLAY_KIND_STAGE_PRACTICE);
    g_gameState.m_run.m_difficulty = 2;
    openList(14);
    frame(INPUT_SHOT);
    EXPECT_EQ(title->m_subState, 2);
    EXPECT_NE(std::find(soundLog.begin(), soundLog.end(), seNumber(SeId::Confirm)), soundLog.end());
    runUntilScene(SCENE_NEW_GAME);
    const RunStateInf& run = g_gameState.m_run;
    EXPECT_EQ(run.m_character, 0);
    EXPECT_EQ(run.m_shotType, 2);
    EXPECT_EQ(run.m_stage, 7);
    EXPECT_EQ(run.m_startStage, 7);
    EXPECT_EQ(run.m_spellId, -1);
    EXPECT_EQ(run.m_difficulty, 2);
    EXPECT_FALSE(g_gameState.isSpellPractice());
    EXPECT_EQ(g_gameState.m_playMode & 0x3, PLAY_KIND_NORMAL);
    EXPECT_EQ(g_specialMode, 1);
    EXPECT_EQ(g_titleEntryReason, TITLE_REASON_TROPHY_LIST);
    EXPECT_EQ(g_currentStageRecord, &g_stageRecords[7]);
    EXPECT_EQ(g_trophyCursor, 14);
}

TEST_F(TitleTrophyTest, OnlyEarnedEndingAndExtraEntriesAnswerConfirm) {
    // Not earned, earned without an ending or game of its own, earned clears with continues.
    for (int32_t n : {25, 10, 11, 9}) {
        earn(n);
    }
    for (int32_t n : {14, 25, 10, 11, 9}) {
        openList(n);
        soundLog.clear();
        frame(INPUT_SHOT);
        frame();
        EXPECT_EQ(title->m_subState, 1) << n;
        EXPECT_TRUE(soundLog.empty()) << n;
        EXPECT_EQ(g_endingRequest, -1) << n;
    }
    // An ending's entry asks for its ending; the request is used up or given back at once.
    earn(4);
    openList(4);
    soundLog.clear();
    frame(INPUT_SHOT);
    EXPECT_EQ(soundLog, std::vector<int32_t>{seNumber(SeId::Confirm)});
    EXPECT_EQ(g_endingRequest, -1);
}

TEST_F(TitleTrophyTest, CancelGoesBackToThePlayerDataMenuAndKeepsTheEntry) {
    openList(0);
    frame(INPUT_DOWN);
    frame(INPUT_BOMB);
    EXPECT_EQ(title->m_subState, 3);
    EXPECT_EQ(soundLog.back(), seNumber(SeId::Cancel));
    reach(TITLE_PLAYER_DATA, 0);
    EXPECT_EQ(g_trophyCursor, 10);
}

TEST_F(TitleTrophyTest, TheSequenceOnEntry12UnlocksEverything) {
    // Scan codes, as the game reads the keyboard: ';' has no place among the virtual keys.
    bindInputGlobals(&m_active, &m_flags);
    m_flags = RUNTIME_DIRECT_KEYBOARD;
    openList(12);
    using namespace input::key;
    for (uint8_t key : {X, I, K, P, C, O, J, U, P, G, Semicolon, Q}) {
        typeKey(key);
    }
    frame();
    EXPECT_EQ(std::count(soundLog.begin(), soundLog.end(), 17), 1);
    EXPECT_EQ(record(0, 0).m_noContinueClears[0], 1u);
    // X, bomb on the keyboard, begins the sequence and keeps the list; pressed again, when the
    // sequence waits for another key, it leaves as bomb does.
    typeKey(X);
    EXPECT_EQ(title->m_state, TITLE_TROPHY_LIST);
    EXPECT_EQ(title->m_subState, 1);
    typeKey(X);
    EXPECT_EQ(title->m_subState, 3);
}

} // namespace
