// The title's state machine on scripted system input, with the sample title files loaded: the
// main menu, the selectors and the play record they hand to the game scene.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "anm/anm_file.h"
#include "core/app/tasks.h"
#include "core/files/file.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "game/bare_game.h"
#include "game/gamestate.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "param_name.h"
#include "title_fixture.h"

namespace {

namespace fs = std::filesystem;

// The same three numbers drive the test and check it: they are the rows picked in the selectors,
// and afterwards the values expected in the run.
struct GameCase {
    int32_t difficulty;
    int32_t character;
    int32_t shotType;
};

class TitleGameStart : public TitleTest, public testing::WithParamInterface<GameCase> {};

// One row is picked per selector, then frames run until the title asks for the game scene. The run
// must describe a full game from stage 1 with no spell chosen (-1), and the last-choice globals
// must hold the same three rows for the next title.
TEST_P(TitleGameStart, TheChosenGameIsHandedToTheGameScene) {
    const GameCase c = GetParam();
    pick(TITLE_MAIN_MENU, 0);
    pick(TITLE_DIFFICULTY, c.difficulty);
    pick(TITLE_CHARACTER, c.character);
    pick(TITLE_SHOT_TYPE, c.shotType);
    runUntilScene(SCENE_NEW_GAME);
    const RunStateInf& run = g_gameState.m_run;
    EXPECT_EQ(g_gameState.playKind(), PLAY_KIND_NORMAL);
    EXPECT_EQ(run.m_difficulty, c.difficulty);
    EXPECT_EQ(run.m_character, c.character);
    EXPECT_EQ(run.m_shotType, c.shotType);
    EXPECT_EQ(run.m_stage, 1);
    EXPECT_EQ(run.m_startStage, 1);
    EXPECT_EQ(run.m_spellId, -1);
    // The stage table is indexed by the stage number itself, so stage 1 is entry 1.
    EXPECT_EQ(g_currentStageRecord, &g_stageRecords[1]);
    EXPECT_EQ(g_specialMode, -1);
    EXPECT_EQ(g_titleEntryReason, TITLE_REASON_MENU);
    EXPECT_EQ(title->m_state, TITLE_QUIT);
    EXPECT_EQ(g_lastDifficulty, c.difficulty);
    EXPECT_EQ(g_lastCharacter, c.character);
    EXPECT_EQ(g_lastShotType, c.shotType);
    EXPECT_TRUE(sounds.count(50) == 1 && sounds.count(72) == 1);
}

INSTANTIATE_TEST_SUITE_P(Choices, TitleGameStart,
                         testing::Values(GameCase{0, 0, 0}, GameCase{1, 1, 2}, GameCase{2, 2, 1},
                                         GameCase{3, 0, 2}),
                         [](const auto& info) {
                             // All three numbers go into the name because gtest requires the names
                             // within a suite to be unique.
                             const GameCase& c = info.param;
                             return "Difficulty" + param_name::number(c.difficulty) + "Character" +
                                    param_name::number(c.character) + "Shot" +
                                    param_name::number(c.shotType);
                         });

TEST_F(TitleTest, ExtraOffersOnlyClearedCharactersAndShotTypes) {
    // This clear without continues, by character 1 with shot type 2 on difficulty 0, leaves the
    // Extra selectors a single character and a single shot type to offer.
    record(1, 2).m_noContinueClears[0] = 1;
    pick(TITLE_MAIN_MENU, 1);
    reach(TITLE_DIFFICULTY, 2);
    // The run already holds difficulty 4 while the selector waits, before the confirm press below.
    EXPECT_EQ(g_gameState.m_run.m_difficulty, 4);
    frame(INPUT_SHOT);
    reach(TITLE_CHARACTER, 2);
    // The cursor comes up on the cleared character instead of on row 0.
    EXPECT_EQ(title->m_mainCursor.m_cursor, 1);
    // One press sideways and one down: along either axis the cursor has no other open character to
    // move to, so it has to stay.
    frame(INPUT_LEFT);
    frame(INPUT_DOWN);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 1);
    frame(INPUT_SHOT);
    reach(TITLE_SHOT_TYPE, 2);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
    frame(INPUT_UP);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
    frame(INPUT_SHOT);
    runUntilScene(SCENE_NEW_GAME);
    // Extra starts directly at stage 7, with the matching entry of the stage table.
    EXPECT_EQ(g_gameState.m_run.m_stage, 7);
    EXPECT_EQ(g_gameState.m_run.m_difficulty, 4);
    EXPECT_EQ(g_gameState.m_run.m_character, 1);
    EXPECT_EQ(g_currentStageRecord, &g_stageRecords[7]);
}

TEST_F(TitleTest, ExtraStartCannotBeChosenWithoutAClear) {
    reach(TITLE_MAIN_MENU, 2);
    // A single Down passes over row 1, the Extra start picked in the test above, and rests on row
    // 2.
    frame(INPUT_DOWN);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
}

// Stage practice: a closed stage refuses, an open one starts; the title after the practice game
// walks back to the stage select in consecutive frames with the same choices.
TEST_F(TitleTest, StagePracticeStartsAnOpenStageAndResumesThere) {
    // The indexes are difficulty and stage number, and the stage counts from 1 while the cursor
    // counts rows from 0. Entry 3 is therefore stage 3 on row 2, the one stage opened here.
    record(2, 1).m_practice[2][3].m_played = 1;
    g_lastPracticeStage = 6; // left by the spell practice's stage choice
    pick(TITLE_MAIN_MENU, 2);
    pick(TITLE_DIFFICULTY, 2);
    pick(TITLE_CHARACTER, 2);
    pick(TITLE_SHOT_TYPE, 1);
    reach(TITLE_PRACTICE_STAGE, 2);
    // The list has rows 0 to 5, so the remembered 6 lies past its end and the cursor has to come
    // up on the last row.
    EXPECT_EQ(title->m_mainCursor.m_cursor, 5);
    frame(INPUT_SHOT);
    EXPECT_EQ(sounds.count(seNumber(SeId::Refused)), 1u);
    // A refused confirm leaves the title in the substate that takes input, so the cursor can still
    // be moved to the open stage.
    EXPECT_EQ(title->m_subState, 2);
    moveTo(2);
    frame(INPUT_SHOT);
    runUntilScene(SCENE_NEW_GAME);
    const RunStateInf& run = g_gameState.m_run;
    EXPECT_EQ(g_gameState.playKind(), PLAY_KIND_STAGE_PRACTICE);
    EXPECT_EQ(run.m_stage, 3);
    EXPECT_EQ(run.m_startStage, 3);
    EXPECT_EQ(run.m_difficulty, 2);
    EXPECT_EQ(run.m_character, 2);
    EXPECT_EQ(run.m_shotType, 1);
    EXPECT_EQ(g_gameState.m_practiceLives, 0);
    EXPECT_EQ(g_currentStageRecord, &g_stageRecords[3]);
    EXPECT_EQ(g_titleEntryReason, TITLE_REASON_STAGE_PRACTICE);
    // What is remembered is the row, 2, and not the stage number, 3.
    EXPECT_EQ(g_lastPracticeStage, 2);

    // A new title object replaces the old one, so the choices it resumes with can come only from
    // state kept outside the title.
    dropTitle();
    newTitle(TITLE_REASON_STAGE_PRACTICE);
    // No button is pressed from here on: each frame must carry the title one selector further by
    // itself.
    frame();
    EXPECT_EQ(title->m_state, TITLE_CHARACTER);
    frame();
    EXPECT_EQ(title->m_state, TITLE_SHOT_TYPE);
    frame();
    EXPECT_EQ(title->m_state, TITLE_PRACTICE_STAGE);
    frame();
    // On arrival the entry reason goes back to the menu value, so the walk happens once and is not
    // repeated by a later title.
    EXPECT_EQ(g_titleEntryReason, TITLE_REASON_MENU);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
    EXPECT_EQ(g_gameState.m_run.m_character, 2);
    EXPECT_EQ(g_gameState.m_run.m_difficulty, 2);
}

// The rows of the stage list: an open stage shows its best practice score, a closed one dashes.
using TitleStageListTest = TitleOverlayTest;

TEST_F(TitleStageListTest, AClosedStageRowShowsDashes) {
    // Difficulty 1 and stage 2, matching the picks below. A different character, shot type or
    // difficulty would read another record and show this row closed.
    record(0, 2).m_practice[1][2].m_played = 1;
    record(0, 2).m_practice[1][2].m_bestScore = 1234567;
    pick(TITLE_MAIN_MENU, 2);
    pick(TITLE_DIFFICULTY, 1);
    pick(TITLE_CHARACTER, 0);
    pick(TITLE_SHOT_TYPE, 2);
    reach(TITLE_PRACTICE_STAGE, 2);
    for (int32_t i = 0; i < 10; ++i) {
        frame();
    }
    // The score 1234567 is padded to eight digits and followed by one more, 0. That gives nine
    // characters, the same width as the dashes of a closed row.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"Stage 1  ---------", "Stage 2  012345670",
                                                 "Stage 3  ---------", "Stage 4  ---------",
                                                 "Stage 5  ---------", "Stage 6  ---------"}));
}

// Backing out of every selector returns to the main menu with the cursor stack as it was, also
// after the walk back from a practice game (which entered without a push).
TEST_F(TitleTest, CancelWalksBackThroughEverySelector) {
    // Three rounds, because a push without its matching pop would leave the cursor stack deeper
    // after a round; the depth is checked at the end of each.
    for (int32_t round = 0; round < 3; ++round) {
        pick(TITLE_MAIN_MENU, 0);
        pick(TITLE_DIFFICULTY, 3);
        pick(TITLE_CHARACTER, 1);
        reach(TITLE_SHOT_TYPE, 2);
        for (int32_t state : {TITLE_SHOT_TYPE, TITLE_CHARACTER, TITLE_DIFFICULTY}) {
            reach(state, 2);
            if (state == TITLE_CHARACTER) {
                // The list kept from before is shown again, its rows faded back in.
                for (int32_t i = 0; i < 10; ++i) {
                    frame();
                }
                for (int32_t row : {118, 119, 120}) {
                    // The rows are looked up again by id through the title's sprite, so a row that
                    // was deleted instead of kept shows up as null.
                    const AnmVmInf* vm = getVmById(getTitleChildId(title, 130, row));
                    ASSERT_NE(vm, nullptr);
                    EXPECT_EQ(vm->m_colour1.a, 255) << "row " << row;
                }
            }
            frame(INPUT_BOMB);
        }
        reach(TITLE_MAIN_MENU, 2);
        EXPECT_EQ(title->m_mainCursor.m_depth, 0);
        EXPECT_EQ(title->m_mainCursor.m_cursor, 0);
        // Backing out does not undo the remembered choices: the rows confirmed on the way in stay
        // as the last ones.
        EXPECT_EQ(g_lastDifficulty, 3);
        EXPECT_EQ(g_lastCharacter, 1);
    }
    dropTitle();
    newTitle(TITLE_REASON_STAGE_PRACTICE);
    // No practice game has run in this test, so the play mode it would have left behind is set by
    // hand before the title's first frame.
    g_gameState.setPlayMode(PLAY_KIND_STAGE_PRACTICE);
    reach(TITLE_PRACTICE_STAGE, 2);
    for (int32_t state :
         {TITLE_PRACTICE_STAGE, TITLE_SHOT_TYPE, TITLE_CHARACTER, TITLE_DIFFICULTY}) {
        reach(state, 2);
        // Pause cancels here where bomb did in the rounds above, so both buttons are covered.
        frame(INPUT_PAUSE);
    }
    reach(TITLE_MAIN_MENU, 2);
    EXPECT_EQ(title->m_mainCursor.m_depth, 0);
    // Row 2 is the practice entry of the main menu. This title object never confirmed it there,
    // yet the cursor must rest on it after the walk back.
    EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
}

TEST_F(TitleTest, CancelMovesToQuitAndASecondCancelQuits) {
    reach(TITLE_MAIN_MENU, 2);
    moveTo(4);
    frame(INPUT_BOMB);
    // The first cancel only moves the cursor to row 9, and the menu goes on taking input (substate
    // 2). The second one, pressed on that row, begins the quit.
    EXPECT_EQ(title->m_mainCursor.m_cursor, 9);
    EXPECT_EQ(title->m_subState, 2);
    frame(INPUT_BOMB);
    EXPECT_EQ(title->m_subState, 4);
    // After 19 frames the quit must still be pending, and two frames later it must be requested.
    // This pins the delay to 20 or 21 frames.
    for (int32_t i = 0; i < 19; ++i) {
        frame();
    }
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
    frame();
    frame();
    EXPECT_EQ(g_nextScene.load(), SCENE_QUIT);
}

// Idle frames count only without a button of the low 16 bits; a demo that cannot be read is
// skipped and the next idle tries the next one.
TEST_F(TitleTest, IdleFramesCountAndAnUnreadableDemoIsSkipped) {
    reach(TITLE_MAIN_MENU, 2);
    // The frames that led to the menu may have been counted already, so the count starts from a
    // known 0.
    g_gameState.m_titleIdleFrames = 0;
    for (int32_t i = 0; i < 100; ++i) {
        frame(0, INPUT_ENTER | INPUT_Q | INPUT_F10);
    }
    EXPECT_EQ(g_gameState.m_titleIdleFrames, 100);
    frame(0, INPUT_SLOW);
    // A counted button sets the count back to 0; it does not merely pause it.
    EXPECT_EQ(g_gameState.m_titleIdleFrames, 0);
    for (int32_t i = 0; i < kTitleIdleDemoFrames; ++i) {
        frame();
    }
    // The failed demo still uses up its turn: the index has moved on to 1 and the wait begins
    // again from 0, with the title left in its main menu.
    EXPECT_EQ(g_gameState.m_demoIndex, 1);
    EXPECT_EQ(g_gameState.m_titleIdleFrames, 0);
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
    EXPECT_EQ(g_gameState.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE, 0u);
    EXPECT_EQ(title->m_state, TITLE_MAIN_MENU);
    // The data has no demo: each is named once, however often the title comes back to it.
    for (int32_t i = 0; i < 3 * kTitleIdleDemoFrames; ++i) {
        frame();
    }
    // Three further waits take the index round the three demos and back to 1. With the first wait
    // that makes four tries, so one demo was tried twice and must still have a single line in the
    // log.
    EXPECT_EQ(g_gameState.m_demoIndex, 1);
    const std::string log(g_log.m_text, g_log.length());
    for (const char* demo : {"demo/demo1.rpy", "demo/demo2.rpy", "demo/demo3.rpy"}) {
        const std::string line = std::string("info : ") + demo + " is not in the data";
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    }
}

TEST_F(TitleTest, ComingBackFromADemoRestoresTheDifficultyAndKeepsTheMusic) {
    // The state a demo leaves behind is set by hand: the flag, the player's own difficulty put
    // aside (3) and the demo's difficulty still in the run (0).
    g_gameState.m_playMode |= PLAY_MODE_DEMO_FROM_ARCHIVE;
    g_gameState.m_demoSavedDifficulty = 3;
    g_gameState.m_run.m_difficulty = 0;
    g_titleEntryReason = TITLE_REASON_MENU;
    frame();
    EXPECT_EQ(g_gameState.m_run.m_difficulty, 3);
    EXPECT_EQ(title->m_titleFlags & TITLE_THEME_PENDING, 0u);
    // The flag is used up by the first frame; left set, it would make a later title restore the
    // difficulty again.
    EXPECT_EQ(g_gameState.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE, 0u);
}

// A character of -1 writes no clear at all. Otherwise one clear is stored at the given difficulty,
// and withContinue chooses which of the two counters receives it.
struct ClearCase {
    const char* what;
    int32_t character;
    int32_t shotType;
    int32_t difficulty;
    bool withContinue;
    bool characterCleared;
};

TEST_F(TitleTest, ClearQueriesCountOnlyClearsWithoutAContinueOnDifficultiesZeroToThree) {
    const ClearCase cases[] = {
        {"nothing", -1, 0, 0, false, false},
        {"Lunatic no-continue", 0, 2, 3, false, true},
        {"Extra only", 0, 1, 4, false, false},
        {"with continues only", 0, 0, 1, true, false},
    };
    for (const ClearCase& c : cases) {
        // Fresh defaults for each case, so that a clear stored by the case before cannot satisfy
        // this one.
        g_scoreFile->buildDefaults();
        if (c.character >= 0) {
            ScoreCharaRecord& r = record(c.character, c.shotType);
            (c.withContinue ? r.m_clears : r.m_noContinueClears)[c.difficulty] = 1;
        }
        EXPECT_EQ(isCharacterCleared(0), c.characterCleared) << c.what;
        // Every stored clear belongs to character 0, so the answer for any character has to equal
        // the answer for that one.
        EXPECT_EQ(isAnyCleared(), c.characterCleared) << c.what;
        EXPECT_FALSE(isCharacterCleared(1)) << c.what;
    }
    g_scoreFile->buildDefaults();
    // Three characters with three shot types make nine pairs: i / 3 is the character and i % 3 the
    // shot type. Pair 8, which is (2, 2), stays open, and this one gap must keep the difficulty
    // from counting as cleared.
    for (int32_t i = 0; i < 9; ++i) {
        record(i / 3, i % 3).m_noContinueClears[2] = i < 8 ? 1 : 0;
    }
    EXPECT_FALSE(isDifficultyAllCleared(2));
    record(2, 2).m_noContinueClears[2] = 1;
    EXPECT_TRUE(isDifficultyAllCleared(2));
    EXPECT_FALSE(isDifficultyAllCleared(1));
}

} // namespace

// After a cleared game the title enters the score under a typed name, then saves the game's
// replay into a numbered slot; cells are walked to with the arrows as a player would.
class TitleAfterClearTest : public TitleTest {
protected:
    // The base fixture has made a title already. It is replaced after the run is filled in, so
    // that the new one starts from a finished game of character 1, shot type 2 and difficulty 2.
    void SetUp() override {
        TitleTest::SetUp();
        resetReplayForTest();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = fs::temp_directory_path() / ("qx09_title_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "replay");
        setReplayFolder(folder.string());
        RunStateInf& run = g_gameState.m_run;
        run.m_character = 1;
        run.m_shotType = 2;
        run.m_difficulty = 2;
        run.m_stage = 1;
        run.m_startStage = 1;
        dropTitle();
        newTitle(TITLE_REASON_AFTER_CLEAR);
    }
    void TearDown() override {
        resetReplayForTest();
        fs::remove_all(folder);
        TitleTest::TearDown();
    }
    // Leaves a replay in recording state with one stage begun, held by keepReplay as the game's
    // current one. The title finds it there when it comes to the save.
    void recordReplay() {
        ReplayInf* replay = keepReplay(std::make_unique<ReplayInf>());
        ASSERT_EQ(replay->initReplay(REPLAY_RECORD, nullptr), 0);
        // A stage begins with the game's player in place.
        BareGameObjects game;
        game.make(false);
        replay->beginReplayStage();
        game.free();
    }
    // Walks the grid from its cell to the target with right and down presses.
    void walkTo(int32_t cell) {
        // Down is pressed until the row, cell / kNameGridColumns, matches, then Right until the
        // column does. A target above or to the left is reached by wrapping round the edge. The
        // bound of 200 ends the walk if the cursor sticks, and the assertion below reports it.
        for (int32_t i = 0; i < 200 && title->m_nameCursor.m_cursor != cell; ++i) {
            const int32_t at = title->m_nameCursor.m_cursor;
            frame(at / kNameGridColumns == cell / kNameGridColumns ? INPUT_RIGHT : INPUT_DOWN);
        }
        ASSERT_EQ(title->m_nameCursor.m_cursor, cell);
    }
    void type(const char* text) {
        for (const char* c = text; *c != 0; ++c) {
            // The distance from the start of the grid string is the cell number. The text may hold
            // only characters of the grid, since strchr gives null for others and the subtraction
            // would be meaningless.
            walkTo(static_cast<int32_t>(std::strchr(kNameGridChars, *c) - kNameGridChars));
            frame(INPUT_SHOT);
        }
    }
    // The indexes repeat the character, shot type and difficulty that SetUp puts into the run; the
    // two have to be changed together.
    const ScoreEntry& row(int32_t i) { return record(1, 2).m_topScores[2][i]; }

    fs::path folder;
};

TEST_F(TitleAfterClearTest, AClearedGameEntersItsScoreUnderATypedNameAndSavesItsReplay) {
    // The score falls between the first row of the default table and the second, 90000, so it has
    // to enter as row 1.
    g_gameState.m_run.m_score = 95000;
    recordReplay();
    reach(TITLE_SCORE_NAME_ENTRY, 2);
    EXPECT_EQ(title->m_nameViewOnly, 0);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 1);
    type("Ab9");
    walkTo(kNameCellEnd);
    frame(INPUT_SHOT);
    // A typed name is filled up with blanks to eight characters.
    EXPECT_STREQ(row(1).m_name, "Ab9     ");
    EXPECT_EQ(row(1).m_score, 95000);
    // The run stands at stage 1, so the 8 comes from the title, which enters it for a cleared
    // game.
    EXPECT_EQ(row(1).m_stage, 8);
    EXPECT_EQ(row(2).m_score, 90000); // the old second row moved down
    EXPECT_STREQ(g_scoreFile->m_stats.m_lastName, "Ab9     ");
    EXPECT_EQ(g_currentStageRecord, &g_stageRecords[0]);

    // The replay save follows a game without continues; the last name is offered at once.
    reach(TITLE_REPLAY_SAVE, 2);
    // Rows count from 0 and files from 1: one Down selects row 1, which is saved as qx09_02.rpy
    // and listed in header 1.
    frame(INPUT_DOWN);
    frame(INPUT_SHOT);
    ASSERT_EQ(title->m_subState, 3);
    // With the last name filled in, the cursor waits on the end cell and a single press saves.
    EXPECT_EQ(title->m_nameCursor.m_cursor, kNameCellEnd);
    sounds.clear();
    frame(INPUT_SHOT);
    EXPECT_EQ(sounds.count(17), 1u);
    EXPECT_EQ(sounds.count(seNumber(SeId::Refused)), 0u);
    // The replay is read back from the folder, so the checks cover what was written and not what
    // the title holds in memory.
    const std::unique_ptr<ReplayInf> saved = loadReplayInfo("qx09_02.rpy");
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->m_info->m_name, "Ab9     ");
    EXPECT_EQ(saved->m_info->m_lastStage, 8);
    ASSERT_NE(title->m_replayHeaders[1].load(), nullptr);

    frame(INPUT_BOMB);
    reach(TITLE_MAIN_MENU, 0);
    // Leaving the save screen lets go of both the recorded replay and the headers read for the
    // list.
    EXPECT_EQ(g_replay, nullptr);
    EXPECT_EQ(title->m_replayHeaders[1].load(), nullptr);
    EXPECT_EQ(title->m_mainCursor.m_depth, 0);
}

TEST_F(TitleAfterClearTest, AScoreBelowTheTableIsOnlyShownAndAContinuedGameSkipsTheSave) {
    // A score of 5 is below the last row, so there is no row to name: the cursor is -1 and the
    // table is only shown.
    g_gameState.m_run.m_score = 5;
    g_gameState.m_run.m_continues = 1;
    recordReplay();
    // A copy of the whole record, to prove that viewing the table changes nothing in it.
    const ScoreCharaRecord before = record(1, 2);
    reach(TITLE_SCORE_NAME_ENTRY, 2);
    EXPECT_EQ(title->m_nameViewOnly, 1);
    EXPECT_EQ(title->m_mainCursor.m_cursor, -1);
    frame(INPUT_RIGHT); // the grid does not move while the table is only shown
    frame(INPUT_SHOT);
    // The main menu follows the table directly. The continue rules out the save screen, and the
    // recorded replay is dropped unsaved.
    reach(TITLE_MAIN_MENU, 0);
    EXPECT_TRUE(record(1, 2) == before);
    EXPECT_EQ(g_replay, nullptr);
    EXPECT_TRUE(fs::is_empty(folder / "replay"));
}

TEST_F(TitleAfterClearTest, WithoutAReplayToSaveTheSaveIsRefusedAndTheSlotStays) {
    g_gameState.m_run.m_score = 5;
    // No replay was recorded, but the run has no continues, so the save screen is still offered
    // and the refusal comes at the end of the name entry.
    reach(TITLE_SCORE_NAME_ENTRY, 2);
    frame(INPUT_BOMB);
    reach(TITLE_REPLAY_SAVE, 2);
    frame(INPUT_SHOT);
    walkTo(kNameCellEnd);
    sounds.clear();
    frame(INPUT_SHOT);
    EXPECT_EQ(sounds.count(seNumber(SeId::Refused)), 1u);
    EXPECT_EQ(sounds.count(17), 0u);
    // The title is back at the choice of a slot, and no file has been created.
    EXPECT_EQ(title->m_subState, 2);
    EXPECT_TRUE(fs::is_empty(folder / "replay"));
}

TEST(TitleRows, IndexesFromAFileOutsideTheirTablesShowPlaceholders) {
    ScoreEntry entry;
    std::memcpy(entry.m_name, "ABCDEFGHIJ", 9); // no NUL within the field
    entry.m_score = 1234;
    entry.m_stage = 200;
    entry.m_date = 86400;
    char line[160];
    scoreRowText(3, entry, line, sizeof line);
    // Nine letters were copied, but eight are printed: the row has to limit the name by length, as
    // no terminator stops it.
    EXPECT_NE(std::string(line).find(" 3  ABCDEFGH       1234"), std::string::npos) << line;
    EXPECT_NE(std::string(line).find("Stage -"), std::string::npos) << line;
    // A date of 0 stands for none and is shown as dashes.
    entry.m_date = 0;
    scoreRowText(10, entry, line, sizeof line);
    EXPECT_NE(std::string(line).find("----/--/-- --:--"), std::string::npos) << line;

    ReplayInfo info;
    std::memcpy(info.m_name, "RPYNAME1", 9);
    // Indexes beyond the end and one below zero, so a check of the upper bound alone would not be
    // enough.
    info.m_character = 7;
    info.m_difficulty = 99;
    info.m_lastStage = -3;
    replayRowText(4, &info, line, sizeof line);
    EXPECT_NE(std::string(line).find("No.04 RPYNAME1"), std::string::npos) << line;
    EXPECT_NE(std::string(line).find("------- ------- ---"), std::string::npos) << line;
    replayRowText(25, nullptr, line, sizeof line);
    EXPECT_EQ(std::string(line), "No.25 -------- --/--/-- --:-- ------- ------- --- ---%");
}

// The replay select lists the numbered slots and the user files while its thread reads them,
// and hands the chosen replay and stage to the game scene with the player it recorded.
class TitleReplaySelectTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        resetReplayForTest();
        folder = fs::temp_directory_path() / ("qx09_title_rpy_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "replay");
        setReplayFolder(folder.string());
    }
    void TearDown() override {
        dropTitle(); // its scan thread ends before the folder goes
        resetReplayForTest();
        fs::remove_all(folder);
        TitleTest::TearDown();
    }
    // A replay of one stage by this player, saved under the name.
    void saveReplay(const char* name, int32_t stage, int32_t character, int32_t difficulty = 3) {
        RunStateInf& run = g_gameState.m_run;
        const RunStateInf before = run;
        run.m_stage = stage;
        run.m_character = character;
        run.m_shotType = 2;
        run.m_difficulty = difficulty;
        ReplayInf replay;
        ASSERT_EQ(replay.initReplay(REPLAY_RECORD, nullptr), 0);
        BareGameObjects game;
        game.make(false);
        replay.beginReplayStage();
        game.free();
        // One frame, so that the stage holds some input to save.
        replay.recordFrame();
        ASSERT_EQ(replay.saveReplay(name, "RPY", 0, 0), 0);
        replay.releaseReplay();
        run = before;
    }
    void openList() {
        pick(TITLE_MAIN_MENU, 4);
        reach(TITLE_REPLAY_SELECT, 2);
        // The scan runs on its own thread, so the test polls its done flag for about a second (500
        // times 2 ms) and then fails instead of hanging.
        for (int32_t i = 0; i < 500 && (title->m_scanFlags.load() & kTitleScanDone) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_NE(title->m_scanFlags.load() & kTitleScanDone, 0u);
    }
    // The data archive holds the stage's background, script and logo.
    void holdStage(int32_t stage) {
        const StageRecordInf& record = g_stageRecords[stage];
        // One byte per file is enough, because the tests look at whether the stage's files are
        // present and do not load them.
        for (const char* name : {record.m_backgroundFile, record.m_scriptFile, record.m_logo}) {
            put(std::string(bareFileName(name)), {0});
        }
    }
    int32_t listed() {
        int32_t n = 0;
        // The headers are filled in by the scan thread, hence the atomic loads. Numbered slots and
        // user files share this array.
        for (const auto& header : title->m_replayHeaders) {
            n += header.load() != nullptr ? 1 : 0;
        }
        return n;
    }

    fs::path folder;
};

TEST_F(TitleReplaySelectTest, SlotsAndUserFilesAreListedAndADamagedOneIsLeftOut) {
    saveReplay("qx09_02.rpy", 1, 0);
    saveReplay("qx09_udAb1C.rpy", 1, 1);
    // An upper-case name must match as well, and it counts as a second user file.
    fs::copy_file(folder / "replay/qx09_02.rpy", folder / "replay/QX09_UD0000.RPY");
    fs::copy_file(folder / "replay/qx09_02.rpy", folder / "replay/qx09_ud12.rpy"); // no match
    std::ofstream(folder / "replay/qx09_05.rpy") << "q09r";                        // cut short
    openList();
    // Slot 2 and the two user files with four characters after "ud". The name with two characters
    // does not match, and the cut short slot 5 is dropped with a line in the log.
    EXPECT_EQ(listed(), 3);
    ASSERT_NE(title->m_replayHeaders[1].load(), nullptr);
    EXPECT_EQ(title->m_replayHeaders[4].load(), nullptr);
    EXPECT_NE(std::string(g_log.m_text, g_log.length()).find("qx09_05.rpy cannot be played"),
              std::string::npos);
    // Confirm on an empty row does nothing; cancel leaves once the scan has ended.
    frame(INPUT_SHOT);
    EXPECT_EQ(title->m_subState, 2);
    frame(INPUT_BOMB);
    reach(TITLE_MAIN_MENU, 0);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(title->m_mainCursor.m_depth, 0);
}

// A spell practice replay names its card where a game's replay names difficulty and stage.
TEST_F(TitleReplaySelectTest, ASpellPracticeReplayIsListedWithItsCard) {
    saveReplay("qx09_01.rpy", 1, 0);
    g_gameState.setPlayMode(PLAY_KIND_SPELL_PRACTICE);
    // Spell ids count from 0 and the list shows them from 1, so 41 appears as 42 below.
    g_gameState.m_run.m_spellId = 41;
    saveReplay("qx09_02.rpy", 4, 1);
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_NE(load(ANM_SLOT_TEXT, sampleSource("text.txt"), "text.anm"), nullptr);
    AsciiInf ascii;
    g_asciiInf = &ascii;
    openList();
    drawTitle(title);
    std::vector<std::string> rows;
    for (int32_t i = 0; i < ascii.m_stringCount; ++i) {
        rows.emplace_back(ascii.m_strings[i].m_text);
    }
    // The text object is local to this test, so the global must let go of it before it is
    // destroyed.
    g_asciiInf = nullptr;
    ASSERT_GE(rows.size(), 2u);
    EXPECT_NE(rows[0].find(" Lunatic "), std::string::npos) << rows[0];
    EXPECT_EQ(rows[0].find("SpellPr"), std::string::npos) << rows[0] << "\n" << rows[1];
    EXPECT_EQ(rows[1].find("No.02 RPY     "), 0u) << rows[1];
    EXPECT_NE(rows[1].find(" SpellPr  42 "), std::string::npos) << rows[1];
}

TEST_F(TitleReplaySelectTest, TheChosenStageIsWatchedWithThePlayerTheReplayRecorded) {
    saveReplay("qx09_03.rpy", 2, 2);
    holdStage(2);
    openList();
    // Two presses lead to row 2, which is slot 3.
    frame(INPUT_DOWN);
    frame(INPUT_DOWN);
    frame(INPUT_SHOT);
    ASSERT_EQ(title->m_subState, 4);
    // Only stage 2 is held: the cursor rests on its row and the others are passed over.
    EXPECT_EQ(title->m_mainCursor.m_cursor, 1);
    for (int32_t i = 0; i < 20; ++i) {
        frame();
    }
    // With a single stage to choose from, Down ends on the same row again.
    frame(INPUT_DOWN);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 1);
    frame(INPUT_SHOT);
    runUntilScene(SCENE_REPLAY);
    const RunStateInf& run = g_gameState.m_run;
    EXPECT_STREQ(g_replayFileName, "qx09_03.rpy");
    EXPECT_EQ(run.m_stage, 2);
    EXPECT_EQ(run.m_startStage, 2);
    EXPECT_EQ(g_currentStageRecord, &g_stageRecords[2]);
    // saveReplay put the run back after recording, so these values can only have come from the
    // replay file.
    EXPECT_EQ(run.m_character, 2);
    EXPECT_EQ(run.m_shotType, 2);
    EXPECT_EQ(run.m_difficulty, 3);
    EXPECT_EQ(g_titleEntryReason, TITLE_REASON_REPLAY);
    EXPECT_EQ(g_lastReplay, 2);
}

// The file may name difficulty 5, which no game is played at.
TEST_F(TitleReplaySelectTest, AReplayOfADifficultyTheGameLacksIsRefused) {
    saveReplay("qx09_01.rpy", 1, 0, 5);
    openList();
    frame(INPUT_SHOT);
    // Such a replay is still listed and its stages are shown; the refusal comes when a stage is
    // confirmed.
    ASSERT_EQ(title->m_subState, 4);
    for (int32_t i = 0; i < 20; ++i) {
        frame();
    }
    sounds.clear();
    frame(INPUT_SHOT);
    EXPECT_EQ(sounds.count(seNumber(SeId::Refused)), 1u);
    EXPECT_EQ(title->m_subState, 4);
    // The scene is requested some frames after a confirm, so a wrongly accepted one would show up
    // within this wait.
    for (int32_t i = 0; i < 60; ++i) {
        frame();
    }
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
}

// Watching a stage the data archive lacks would end the program: it is refused with a reason
// in the log, and the title goes on.
TEST_F(TitleReplaySelectTest, AStageTheDataLacksIsRefusedAndTheTitleGoesOn) {
    saveReplay("qx09_01.rpy", 2, 0);
    // The data holds stage 1 while the replay contains stage 2, so neither stage can be watched.
    holdStage(1);
    openList();
    frame(INPUT_SHOT);
    ASSERT_EQ(title->m_subState, 4);
    ASSERT_EQ(title->m_mainCursor.m_cursor, 1);
    for (int32_t i = 0; i < 20; ++i) {
        frame();
    }
    sounds.clear();
    frame(INPUT_SHOT);
    EXPECT_EQ(sounds.count(seNumber(SeId::Refused)), 1u);
    EXPECT_EQ(title->m_subState, 4);
    EXPECT_NE(std::string(g_log.m_text, g_log.length())
                  .find("qx09_01.rpy cannot be watched: stage 2 is not in the data archive"),
              std::string::npos);
    for (int32_t i = 0; i < 60; ++i) {
        frame();
    }
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
}

// A FIFO under a replay's name is no replay: the scan passes over it without waiting for a
// writer, and the list shows the others.
TEST_F(TitleReplaySelectTest, AFifoUnderAReplayNameIsPassedOver) {
    saveReplay("qx09_02.rpy", 1, 0);
    // Opening a FIFO for reading blocks until a writer appears. A scan that tried it would not set
    // its done flag, and openList would fail. One FIFO takes a slot name and the other a user
    // name, to cover both kinds.
    ASSERT_EQ(mkfifo((folder / "replay/qx09_01.rpy").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((folder / "replay/qx09_ud0001.rpy").c_str(), 0644), 0);
    openList();
    EXPECT_EQ(listed(), 1);
    EXPECT_NE(title->m_replayHeaders[1].load(), nullptr);
}

TEST(TitleRows, UserReplayNamesMatchInAnyCaseAndShowTheirFourCharacters) {
    EXPECT_TRUE(isUserReplayName("qx09_ud0001.rpy"));
    EXPECT_TRUE(isUserReplayName("QX09_UDab_C.RPY"));
    // Three characters where four are required, then a numbered slot's name, then a wrong
    // extension.
    EXPECT_FALSE(isUserReplayName("qx09_ud001.rpy"));
    EXPECT_FALSE(isUserReplayName("qx09_01.rpy"));
    EXPECT_FALSE(isUserReplayName("qx09_ud0001.rpz"));
    ReplayInfo info;
    std::memcpy(info.m_name, "NAME    ", 9);
    char line[160];
    userReplayRowText("qx09_udAb1C.rpy", &info, line, sizeof line);
    // rfind from position 0 tests the beginning of the row, where the four characters appear in
    // the case of the file name.
    EXPECT_EQ(std::string(line).rfind("Ab1C  NAME", 0), 0u) << line;
    // Without a file name and header the row shows "User" and dashes, in place of the four
    // characters and the details.
    userReplayRowText(nullptr, nullptr, line, sizeof line);
    EXPECT_EQ(std::string(line), "User  -------- --/--/-- --:-- -------  ------- --- ---%");
}
