// The pause, game-over and clear menu driven by scripted system input through each of its
// paths, with the replay slot files written to a folder of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "app/system_tasks.h"
#include "core/app/tasks.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/timer.h"
#include "core/sound/sound.h"
#include "datakit/anm_asm.h"
#include "game/anm_slot_load.h"
#include "game/bare_game.h"
#include "game/gamestate.h"
#include "game/help/help.h"
#include "game/pause/pause_menu.h"
#include "game/pause/pause_menu_common.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "game/sound_requests.h"
#include "map_archive.h"
#include "platform/os/os.h"

namespace fs = std::filesystem;

namespace {

// The menu takes the shot button as its yes and the bomb button as its way back, so the tests
// press these two under names that tell what the press means there.
constexpr uint32_t kConfirm = INPUT_SHOT;
constexpr uint32_t kCancel = INPUT_BOMB;

// Every menu sprite lives until it is told to go; the game-over title holds its replay item,
// which interrupt 5 dims.
constexpr const char* kMenuAnm = R"(entry
  size 16 16
  name @
  sprite 0 0 16 16
  script 132 10 1
    0 sprite 0
    0 wait
    0 label 1
    0 delete
    0 end
  script 142
    0 sprite 0
    0 wait
    0 label 5
    0 alpha 80
    0 wait
    0 label 1
    0 delete
    0 end
  script 143 20 1
    0 sprite 0
    0 wait
    0 label 1
    0 delete
    0 end
  script 163
    0 sprite 0
    0 childUi 142
    0 wait
    0 label 1
    0 delete
    0 end
  script 164
    0 sprite 0
    0 wait
    0 label 1
    0 delete
    0 end
)";

// A help screen of one page texture and the ten scripts it asks for.
std::vector<uint8_t> helpAnm() {
    std::string text = "entry\n size 64 64\n name @\n sprite 0 0 64 64\n";
    // One script body serves ten script numbers from 0 on, as the 10 in its header says. Label 1
    // is the way out: until that interrupt comes the sprite waits and stays alive.
    text += "script 0 10 1\n 0 sprite 0\n 0 wait\n 0 label 1\n 0 delete\n 0 end\n";
    std::vector<uint8_t> anm;
    std::string error;
    // EXPECT and not ASSERT, since the fatal form returns without a value and does not compile in
    // a function that returns a vector. A failed assembly is reported and the caller gets whatever
    // bytes there are.
    EXPECT_TRUE(datakit::assembleAnm(text, ".", &anm, &error)) << error;
    return anm;
}

// Builds a game around one pause menu out of the program's globals, then plays it frame by frame.
// A test calls openByButton() or gameOver(), walks with reach(), pick() and answer(), and reads
// the menu's fields and the globals it changed. The menu acts on its timers, so a press made
// before a sub-state's gate does not count as that step; reach() waits for the gate first.
class PauseMenuTest : public ::testing::Test {
protected:
    BareGameObjects m_bare;
    void SetUp() override {
        // The globals outlive a test within the process, so each test starts by clearing what the
        // one before may have left in them.
        resetLogForTest();
        resetInputForTest();
        resetSoundForTest();
        resetGameStateForTest();
        resetReplayForTest();
        resetGameSceneForTest();
        resetPauseMenuForTest();
        // The value that stands for "nobody asked to leave". Tests compare against it after a
        // resume, and against the title or retry scenes after a quit.
        g_nextScene = SCENE_NEW_GAME;
        g_specialMode = -1;
        g_runtimeFlags = 0;
        // 2 is the running state here: opening the pause takes it to 0, a game over to 1, and
        // closing the menu gives 2 back.
        g_sceneReady = 2;
        setGameSpeed(1.0f);
        g_taskLists = std::make_unique<TaskListInf>();
        ASSERT_NE(createAnmManager(), nullptr);
        std::vector<uint8_t> anm;
        std::string error;
        ASSERT_TRUE(datakit::assembleAnm(kMenuAnm, ".", &anm, &error)) << error;
        // The archive is a map in memory. Only the menu's own file goes in here; help.anm is left
        // out, so a test that wants a working manual adds it, and the one about a failing load
        // relies on its absence.
        m_archive.m_files["fronttr.anm"] = anm;
        setArchiveSource(&m_archive);
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_FRONT, "fronttr.anm"));

        // The process id keeps test processes that run side by side out of each other's folders.
        // It is emptied first because a process that died before TearDown may have had the same
        // id.
        m_folder = fs::temp_directory_path() / ("qx09_pause_" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "replay");
        setReplayFolder(m_folder.string());

        g_scoreFile = std::make_unique<ScoreFileInf>();
        // The default tables hold ten scores in steps of 10000, from 100000 down to 10000. The
        // scores the tests pick are chosen against these.
        g_scoreFile->buildDefaults();
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        RunStateInf& run = g_gameState.m_run;
        // Stage 2 and difficulty 1 are the indices tests look under later, as in m_practice[1][2]
        // and m_topScores[1]. Changing them here moves those lookups and the text of the saved
        // replay line.
        run.m_stage = 2;
        run.m_difficulty = 1;
        run.m_powerPerLevel = 100;
        run.m_powerMax = 400;
        g_gameState.m_credits = 2;

        // The task does nothing when run. What counts is its enabled flag: the pause will not open
        // over a scene whose task is stopped.
        m_calcTask = newTaskEntry([](void*) -> TaskResult { return TaskResult::Continue; });
        m_calcTask->setEnabled(true);
        g_gameScene = std::make_unique<GameSceneInf>();
        g_gameScene->m_calcTask = OwnedTask(m_calcTask);
        // 30 is the first frame on which the pause may open; 29 is refused. Tests that open the
        // menu a second time set it to 30 again first.
        g_gameScene->m_frameTimer.cur = 30;
        g_freshGame = 1;
        m_menu = PauseMenuInf::create();
        m_bare.make();
        m_bare.makeStage();
    }
    void TearDown() override {
        // The manual goes first, while the archive, the animation manager and the locks its loader
        // may use are still in place.
        HelpInf::destroy();
        g_locksEnabled = false;
        resetPauseMenuForTest();
        resetReplayForTest();
        // The entry is taken out of the scene's OwnedTask before it is freed, so destroying the
        // scene on the next line finds nothing left to free a second time.
        freeTaskEntry(g_gameScene->m_calcTask.release());
        g_gameScene = nullptr;
        g_scoreFile.reset();
        destroyAnmManager();
        // The global source points at a member of this fixture, which is about to be destroyed, so
        // it must be cleared here.
        setArchiveSource(nullptr);
        g_taskLists.reset();
        resetSoundForTest();
        fs::remove_all(m_folder);
        m_bare.free();
    }

    // One frame with these buttons newly pressed; the sounds it asked for are kept.
    void frame(uint32_t pressed = 0) {
        // Buttons are written straight into the input state, with auto-repeat at zero, so one call
        // is exactly one press and a cursor moves one step at most.
        g_inputState.m_pressed = pressed;
        g_inputState.m_repeat = 0;
        (void)m_menu->update();
        // The manual runs in the same pass, its textures made as the system tick makes them.
        if (g_helpInf != nullptr && taskEnabled(g_helpInf->m_calcTask)) {
            (void)HelpInf::calc(g_helpInf.get());
        }
        (void)updateUiVms(g_anmManager.get());
        (void)stepAnmSlots();
        // Leaves no button down for code a test calls between frames, such as openGameOver().
        g_inputState.m_pressed = 0;
        takeSoundRequests(m_sounds);
    }
    void idle(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            frame();
        }
    }
    // Idle frames until the menu reaches the sub-state and its first step there is due.
    void reach(int32_t subState, int32_t gate) {
        // The limit of 100 frames turns a menu that never gets there into a failure instead of an
        // endless loop.
        for (int32_t i = 0; i < 100 && m_menu->m_subState != subState; ++i) {
            frame();
        }
        // A fatal failure leaves this helper only; the test itself goes on after the call. The
        // same holds for the other helpers that assert.
        ASSERT_EQ(m_menu->m_subState, subState);
        // Waits out the rest of the gate: with the timer at 3 and a gate of 10 it idles 7 frames,
        // and past the gate none. The caller's next frame() is then the one that acts.
        idle(std::max(gate - m_menu->m_subTimer.cur, 0));
    }
    // Searches the sounds collected since the start of the test, not those of the last frame, so a
    // check that a sound was not heard covers the whole test so far.
    bool heard(int32_t id) const {
        return std::find(m_sounds.begin(), m_sounds.end(), id) != m_sounds.end();
    }
    bool disabled(int32_t item) const {
        // Only the first m_disabledCount entries of the array are in force; the ones behind them
        // are not looked at.
        const MenuCursorInf& c = m_menu->m_menuCursor;
        return std::find(c.m_disabled, c.m_disabled + c.m_disabledCount, item) !=
               c.m_disabled + c.m_disabledCount;
    }
    void openByButton() {
        frame(INPUT_PAUSE);
        // The state changes in the frame of the press, but the items come later, so the helper
        // waits for them before it returns.
        ASSERT_EQ(m_menu->m_state, PAUSE_OPEN);
        reach(PAUSE_SUB_ITEMS, 0);
    }
    // Moves the item cursor down to the item.
    void pick(int32_t item) {
        // The cursor steps over disabled items, so looking for one of those would go round for
        // ever. Ten presses are two rounds of the five items, after which the assertion fails.
        for (int32_t i = 0; i < 10 && m_menu->m_menuCursor.m_cursor != item; ++i) {
            g_inputState.m_repeat = 0;
            frame(INPUT_DOWN);
        }
        ASSERT_EQ(m_menu->m_menuCursor.m_cursor, item);
    }
    // Answers the confirm with yes or no.
    void answer(bool yes) {
        // Passing the current sub-state skips the search in reach() and leaves only the wait until
        // its timer is at 30, when the confirm starts to take input.
        reach(m_menu->m_subState, 30);
        if (yes) {
            // The confirm opens on no, at 1, with yes above it at 0. Answering no therefore needs
            // no move, just the confirm press.
            frame(INPUT_UP);
            ASSERT_EQ(m_menu->m_menuCursor.m_cursor, 0);
        }
        frame(kConfirm);
    }
    // From the pause's item list to the name entry of replay slot `slot`.
    void toReplayName(int32_t slot) {
        pick(PAUSE_ITEM_SAVE_REPLAY);
        frame(kConfirm);
        ASSERT_EQ(m_menu->m_subState, PAUSE_SUB_CONFIRM_SAVE);
        answer(true);
        reach(PAUSE_SUB_SLOTS, 10);
        // The list opens on its first slot, so slot 2 takes two steps down. Slots count from 0
        // here and from 1 in the file name, which makes it qx09_03.rpy.
        for (int32_t i = 0; i < slot; ++i) {
            frame(INPUT_DOWN);
        }
        frame(kConfirm);
        ASSERT_EQ(m_menu->m_subState, PAUSE_SUB_REPLAY_NAME);
        reach(PAUSE_SUB_REPLAY_NAME, 10);
    }
    // Types the characters of the text on the grid (each from cell 0 by right steps).
    void type(const char* text) {
        for (const char* c = text; *c != 0; ++c) {
            // Each character must be on the grid, as strchr gives a null pointer for one that is
            // not. With rows of 13 cells, cell 28 lies 2 steps right and 2 rows down.
            const int32_t cell =
                static_cast<int32_t>(std::strchr(kNameGridChars, *c) - kNameGridChars);
            // Set by hand before each character, because the menu moves the cursor itself: after
            // the eighth character it stands on the end cell.
            m_menu->m_nameCursor.m_cursor = 0;
            for (int32_t i = 0; i < cell % kNameGridColumns; ++i) {
                frame(INPUT_RIGHT);
            }
            for (int32_t i = 0; i < cell / kNameGridColumns; ++i) {
                frame(INPUT_DOWN);
            }
            ASSERT_EQ(m_menu->m_nameCursor.m_cursor, cell);
            frame(kConfirm);
        }
    }
    void confirmOnCell(int32_t cell) {
        // Jumps to the cell instead of walking there, for the cells that are not characters: end,
        // delete and blank.
        m_menu->m_nameCursor.m_cursor = cell;
        frame(kConfirm);
    }
    void recordReplay() {
        // keepReplay takes the object over and hands back the pointer to go on with. TearDown ends
        // it through resetReplayForTest().
        ReplayInf* replay = keepReplay(std::make_unique<ReplayInf>());
        ASSERT_EQ(replay->initReplay(REPLAY_RECORD, nullptr), 0);
        replay->beginReplayStage();
    }
    void gameOver() {
        g_gameState.m_run.m_lives = -1;
        openGameOver();
        ASSERT_EQ(m_menu->m_state, PAUSE_GAME_OVER);
    }

    MapArchive m_archive;
    fs::path m_folder;
    // Owned by the scene. Kept here as well so that a test can switch the task off and TearDown
    // can free it.
    TaskEntryInf* m_calcTask = nullptr;
    // Not owned by the fixture. resetPauseMenuForTest() ends the menu, and frame() must not be
    // called after that.
    PauseMenuInf* m_menu = nullptr;
    std::vector<int32_t> m_sounds;
};

TEST_F(PauseMenuTest, ThePauseOpensOnlyWhenTheGameMayBePaused) {
    // The first row is the one that opens. Each refused row changes a single condition of it, so a
    // failure names the guard that gave way; the device reset row shows that a lost device opens
    // the menu with no button at all.
    struct Case {
        const char* what;
        int32_t frameTimer;
        uint32_t playMode;
        uint32_t sceneFlags;
        bool taskEnabled;
        uint32_t pressed;
        uint32_t runtime;
        bool opens;
    } cases[] = {
        {"button", 30, 0, 0, true, INPUT_PAUSE, 0, true},
        {"device reset, no button", 30, 0, 0, true, 0, RUNTIME_DEVICE_RESET, true},
        {"too early", 29, 0, 0, true, INPUT_PAUSE, 0, false},
        {"demo", 30, PLAY_MODE_DEMO_FROM_ARCHIVE, 0, true, INPUT_PAUSE, 0, false},
        {"scene forbids", 30, 0, GAME_SCENE_NO_PAUSE, true, INPUT_PAUSE, 0, false},
        {"scene stopped", 30, 0, 0, false, INPUT_PAUSE, 0, false},
        {"no button", 30, 0, 0, true, INPUT_SHOT, 0, false},
    };
    for (const Case& c : cases) {
        // Closes the menu directly, without its leaving frames, then sets every input of the guard
        // again, since a case that opened has changed the scene's flags and g_sceneReady.
        m_menu->setState(PAUSE_CLOSED);
        g_gameScene->m_flags = c.sceneFlags;
        g_gameScene->m_frameTimer.cur = c.frameTimer;
        m_calcTask->setEnabled(c.taskEnabled);
        g_gameState.m_playMode = c.playMode;
        g_runtimeFlags = c.runtime;
        g_sceneReady = 2;
        frame(c.pressed);
        EXPECT_EQ(m_menu->m_state == PAUSE_OPEN, c.opens) << c.what;
        EXPECT_EQ(g_gameScene->hasFlag(GAME_SCENE_PAUSED), c.opens) << c.what;
        if (c.opens) {
            EXPECT_EQ(g_sceneReady, 0) << c.what;
            EXPECT_NE(getVmById(m_menu->m_titleVm), nullptr) << c.what;
        }
    }
}

// With a special mode set, the press asks for the title in that same frame and the menu never
// opens. The mode goes back to -1 so that it does not reach into the next game.
TEST_F(PauseMenuTest, AnExtraGameFromTheAchievementListLeavesForTheTitleAtOnce) {
    g_specialMode = 1;
    frame(INPUT_PAUSE);
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
    EXPECT_EQ(g_specialMode, -1);
    EXPECT_EQ(m_menu->m_state, PAUSE_CLOSED);
}

TEST_F(PauseMenuTest, ResumeGivesBackTheSpeedTheSceneAndTheMusic) {
    setGameSpeed(0.5f);
    // A braced list needs one element type, so INPUT_PAUSE is made a uint32_t to match kConfirm.
    // The second round also shows that the saved speed is still 0.5 and was not replaced by the
    // 1.0 of the open menu.
    for (uint32_t how : {kConfirm, uint32_t{INPUT_PAUSE}}) {
        openByButton();
        EXPECT_TRUE(heard(seNumber(SeId::Pause)));
        EXPECT_FLOAT_EQ(globalGameSpeed(), 1.0f);
        frame(how);
        EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_LEAVING);
        reach(PAUSE_SUB_LEAVING, 12);
        frame();
        EXPECT_EQ(m_menu->m_state, PAUSE_CLOSED);
        EXPECT_FALSE(g_gameScene->hasFlag(GAME_SCENE_PAUSED));
        EXPECT_FLOAT_EQ(globalGameSpeed(), 0.5f);
        EXPECT_EQ(g_sceneReady, 2);
        EXPECT_EQ(g_nextScene.load(), SCENE_NEW_GAME);
        g_gameScene->m_frameTimer.cur = 30;
    }
}

// Each item is asked about three times in one opening: refused with the no answer, refused with
// the cancel button, and accepted. Only the last may change the next scene.
TEST_F(PauseMenuTest, QuitAndRetryAskFirstAndNoGoesBackToTheItems) {
    struct Case {
        int32_t item;
        int32_t scene;
    } cases[] = {{PAUSE_ITEM_QUIT, SCENE_TITLE}, {PAUSE_ITEM_RETRY, SCENE_RETRY}};
    for (const Case& c : cases) {
        g_nextScene = SCENE_NEW_GAME;
        openByButton();
        pick(c.item);
        frame(kConfirm);
        ASSERT_EQ(m_menu->m_subState, PAUSE_SUB_CONFIRM_LEAVE);
        answer(false);
        reach(PAUSE_SUB_ITEMS, 0);
        EXPECT_EQ(m_menu->m_menuCursor.m_cursor, c.item);
        // The confirm borrows the same cursor for its yes and no, so the count of 5 proves the
        // item list was put back, along with the place it was left at.
        EXPECT_EQ(m_menu->m_menuCursor.m_count, 5);
        // Cancel first moves the answer to no, then takes it.
        frame(kConfirm);
        reach(PAUSE_SUB_CONFIRM_LEAVE, 30);
        frame(INPUT_UP);
        frame(kCancel);
        EXPECT_EQ(m_menu->m_menuCursor.m_cursor, 1);
        EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_CONFIRM_LEAVE);
        frame(kCancel);
        reach(PAUSE_SUB_ITEMS, 0);
        frame(kConfirm);
        answer(true);
        reach(PAUSE_SUB_LEAVING, 12);
        frame();
        EXPECT_EQ(g_nextScene.load(), c.scene) << c.item;
        EXPECT_EQ(m_menu->m_state, PAUSE_CLOSED);
        g_gameScene->m_frameTimer.cur = 30;
    }
}

// The press skips the items and goes straight to leaving. The open question was about quitting, so
// the unchanged next scene shows that it counted as no answer to it.
TEST_F(PauseMenuTest, ThePauseButtonInAConfirmResumesAtOnce) {
    openByButton();
    pick(PAUSE_ITEM_QUIT);
    frame(kConfirm);
    reach(PAUSE_SUB_CONFIRM_LEAVE, 30);
    frame(INPUT_PAUSE);
    reach(PAUSE_SUB_LEAVING, 12);
    frame();
    EXPECT_EQ(m_menu->m_state, PAUSE_CLOSED);
    EXPECT_FALSE(g_gameScene->hasFlag(GAME_SCENE_PAUSED));
    EXPECT_EQ(g_nextScene.load(), SCENE_NEW_GAME);
}

// Saving and the manual are out of reach while a replay plays, and retry goes to leaving without a
// question. It asks for SCENE_REPLAY_RETRY, not the SCENE_RETRY of a normal game.
TEST_F(PauseMenuTest, DuringPlaybackQuitAndRetryActWithoutAConfirm) {
    g_gameScene->m_isReplay = 1;
    openByButton();
    EXPECT_TRUE(disabled(PAUSE_ITEM_SAVE_REPLAY));
    EXPECT_TRUE(disabled(PAUSE_ITEM_MANUAL));
    pick(PAUSE_ITEM_RETRY);
    EXPECT_EQ(m_menu->m_menuCursor.m_cursor, PAUSE_ITEM_RETRY);
    frame(kConfirm);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_LEAVING);
    reach(PAUSE_SUB_LEAVING, 12);
    frame();
    EXPECT_EQ(g_nextScene.load(), SCENE_REPLAY_RETRY);
}

// Up from quit lands on retry, so resume, the manual and the save are all stepped over. The pause
// button does nothing here, and Q leads to the title although the cursor stands on retry.
TEST_F(PauseMenuTest, TheForcedPauseOffersQuitAndRetryAndQQuits) {
    g_gameScene->m_isReplay = 1;
    openForcedPause();
    ASSERT_EQ(m_menu->m_state, PAUSE_OPEN);
    EXPECT_FALSE(heard(seNumber(SeId::Pause)));
    reach(PAUSE_SUB_ITEMS, 0);
    EXPECT_EQ(m_menu->m_forced, 1);
    EXPECT_EQ(m_menu->m_menuCursor.m_cursor, PAUSE_ITEM_QUIT);
    frame(INPUT_UP);
    EXPECT_EQ(m_menu->m_menuCursor.m_cursor, PAUSE_ITEM_RETRY);
    frame(INPUT_PAUSE);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_ITEMS);
    frame(INPUT_Q);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_LEAVING);
    reach(PAUSE_SUB_LEAVING, 12);
    frame();
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
}

// The manual over the playfield: opened at frame 20 with the title hidden, left with bomb
// from its page list, and the items back once it is done.
TEST_F(PauseMenuTest, TheManualOpensOverThePlayfieldAndGivesTheItemsBack) {
    // The manual is loaded beside the frames, so the locks are needed from before it starts.
    // TearDown switches them off again.
    g_locksEnabled = true;
    m_archive.m_files["help.anm"] = helpAnm();
    openByButton();
    pick(PAUSE_ITEM_MANUAL);
    frame(kConfirm);
    EXPECT_TRUE(heard(seNumber(SeId::Confirm)));
    ASSERT_EQ(m_menu->m_subState, PAUSE_SUB_MANUAL);
    idle(20);
    ASSERT_NE(g_helpInf, nullptr);
    EXPECT_EQ(g_helpInf->m_helpBaseX, kHelpBaseXPause);
    // The load takes real time, not frames, so each pass sleeps a millisecond. The limit of 5000
    // fails the test after some seconds instead of hanging it.
    for (int32_t i = 0; i < 5000 && !taskEnabled(g_helpInf->m_calcTask); ++i) {
        frame();
        os::sleepMs(1);
    }
    ASSERT_TRUE(taskEnabled(g_helpInf->m_calcTask));
    idle(25);
    AnmVmInf* row = getVmById(g_helpInf->m_helpVms[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_basePos.x, kHelpBaseXPause);
    frame(INPUT_BOMB);
    // The manual needs its own frames to go away: it is still up after 29 and must be gone, with
    // the items back, after 32.
    idle(29);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_MANUAL);
    idle(3);
    EXPECT_EQ(g_helpInf, nullptr);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_ITEMS);
    EXPECT_EQ(m_menu->m_menuCursor.m_cursor, PAUSE_ITEM_MANUAL);
}

// Without help.anm the manual ends at once instead of holding the menu for ever.
TEST_F(PauseMenuTest, AManualThatCannotLoadGivesTheItemsBack) {
    g_locksEnabled = true;
    openByButton();
    pick(PAUSE_ITEM_MANUAL);
    frame(kConfirm);
    idle(20);
    for (int32_t i = 0; i < 5000 && m_menu->m_subState == PAUSE_SUB_MANUAL; ++i) {
        frame();
        os::sleepMs(1);
    }
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_ITEMS);
    EXPECT_EQ(g_helpInf, nullptr);
    // The log must say that the screen layout data was not found, so the failure is reported and
    // not just passed over.
    EXPECT_NE(std::string(g_log.m_text).find("画面構成データが見つかりません"), std::string::npos);
}

// A game torn down while its manual still loads takes the manual along, its loader waited for.
TEST_F(PauseMenuTest, AMenuTornDownWhileTheManualLoadsTakesItAlong) {
    g_locksEnabled = true;
    m_archive.m_files["help.anm"] = helpAnm();
    openByButton();
    pick(PAUSE_ITEM_MANUAL);
    frame(kConfirm);
    idle(20);
    ASSERT_NE(g_helpInf, nullptr);
    // Called right after the manual appears, with no wait for its load, so the teardown has to
    // cope with one in progress.
    resetPauseMenuForTest();
    m_menu = nullptr;
    EXPECT_EQ(g_helpInf, nullptr);
    // frame() needs the menu, so the slots are stepped directly. A load that finished late would
    // show up in the help slot within these steps.
    for (int32_t i = 0; i < 5; ++i) {
        (void)stepAnmSlots();
    }
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_HELP), nullptr);
}

TEST_F(PauseMenuTest, AReplayIsSavedUnderTheTypedNameAndTheTitleFollows) {
    recordReplay();
    openByButton();
    toReplayName(2);
    type("Ab9");
    confirmOnCell(kNameCellEnd);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_SLOTS);
    EXPECT_TRUE(heard(seNumber(SeId::Extend)));
    EXPECT_FALSE(heard(seNumber(SeId::Refused)));
    ASSERT_TRUE(fs::exists(m_folder / "replay" / "qx09_03.rpy"));
    ASSERT_NE(m_menu->m_slotReplays[2], nullptr);
    // Names are padded with blanks to eight characters. The typed one ends up in the replay's
    // header and as the last name in the score file, which is offered next time.
    EXPECT_STREQ(m_menu->m_slotReplays[2]->m_info->m_name, "Ab9     ");
    EXPECT_STREQ(g_scoreFile->m_stats.m_lastName, "Ab9     ");
    char line[128];
    replayLineText(3, m_menu->m_slotReplays[2]->m_info.get(), line, sizeof line);
    // Fifteen characters are the number with its blank (6), the padded name (8) and one blank
    // more. The 3 passed above is the slot's number counted from 1.
    EXPECT_EQ(std::string(line).substr(0, 15), "No.03 Ab9      ");
    EXPECT_NE(std::string(line).find("Tavix W N  St2"), std::string::npos) << line;
    // Leaving the list after a save from the pause ends the game.
    reach(PAUSE_SUB_SLOTS, 10);
    frame(kCancel);
    // Leaving the list lets go of the replays that were read for it.
    EXPECT_EQ(m_menu->m_slotReplays[2], nullptr);
    reach(PAUSE_SUB_LEAVING, 12);
    frame();
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
}

TEST_F(PauseMenuTest, AFailedSaveSoundsTheRefusalAndLeavesNoFile) {
    recordReplay();
    // A plain file takes the place of the folder, so no replay can be created below it. The inner
    // block closes the stream before the save begins.
    fs::remove_all(m_folder / "replay");
    { std::ofstream(m_folder / "replay") << "x"; }
    openByButton();
    toReplayName(0);
    type("Z");
    confirmOnCell(kNameCellEnd);
    EXPECT_TRUE(heard(seNumber(SeId::Refused)));
    EXPECT_FALSE(heard(seNumber(SeId::Extend)));
    EXPECT_EQ(m_menu->m_slotReplays[0], nullptr);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_SLOTS);
    EXPECT_TRUE(fs::is_regular_file(m_folder / "replay"));
}

TEST_F(PauseMenuTest, TheNameEntryTypesReplacesDeletesAndCancelsBackToTheList) {
    recordReplay();
    openByButton();
    toReplayName(0);
    type("ABCDEFGH");
    // Eight characters are the limit. The cursor then goes to the end cell, but typing on is still
    // allowed and replaces the last character, so H becomes z.
    EXPECT_EQ(m_menu->m_nameLength, 8);
    EXPECT_EQ(m_menu->m_nameCursor.m_cursor, kNameCellEnd);
    type("z");
    EXPECT_STREQ(m_menu->m_nameBuffer, "ABCDEFGz");
    confirmOnCell(kNameCellDelete);
    EXPECT_STREQ(m_menu->m_nameBuffer, "ABCDEFG ");
    confirmOnCell(kNameCellBlank);
    // The text is the same as before the blank was typed, yet the length went from 7 to 8: typed
    // blanks count, so the length cannot be read off the buffer.
    EXPECT_EQ(m_menu->m_nameLength, 8);
    for (int32_t i = 0; i < 8; ++i) {
        frame(kCancel);
    }
    EXPECT_EQ(m_menu->m_nameLength, 0);
    EXPECT_STREQ(m_menu->m_nameBuffer, "        ");
    confirmOnCell(kNameCellDelete);
    EXPECT_EQ(m_menu->m_nameLength, 0);
    // Cancel deletes while there is a character left. Only on an empty name does it leave for the
    // list.
    frame(kCancel);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_SLOTS);
    EXPECT_EQ(m_menu->m_displayFlags & kPauseShowMask, kPauseShowSlots);
}

TEST_F(PauseMenuTest, TheLastNameIsOfferedWithTheCursorOnEnd) {
    recordReplay();
    // Nine bytes are the eight characters and the closing NUL. The padding does not count, so the
    // offered name has length 3, and it takes three cancels to empty it and a fourth to leave.
    std::memcpy(g_scoreFile->m_stats.m_lastName, "KAI     ", 9);
    openByButton();
    toReplayName(0);
    EXPECT_STREQ(m_menu->m_nameBuffer, "KAI     ");
    EXPECT_EQ(m_menu->m_nameLength, 3);
    EXPECT_EQ(m_menu->m_nameCursor.m_cursor, kNameCellEnd);
    frame(kCancel);
    frame(kCancel);
    frame(kCancel);
    frame(kCancel);
    reach(PAUSE_SUB_SLOTS, 10);
    // A last name of blanks offers nothing, so the entry opens empty with the cursor on the first
    // cell.
    std::memcpy(g_scoreFile->m_stats.m_lastName, "        ", 9);
    frame(kConfirm);
    EXPECT_EQ(m_menu->m_nameLength, 0);
    EXPECT_EQ(m_menu->m_nameCursor.m_cursor, 0);
}

TEST_F(PauseMenuTest, AfterAContinueTheReplayCannotBeSaved) {
    g_gameState.m_run.m_continues = 1;
    openByButton();
    EXPECT_TRUE(disabled(PAUSE_ITEM_SAVE_REPLAY));
    // Up from retry passes the manual and then quit, because the disabled save between them is
    // stepped over.
    pick(PAUSE_ITEM_RETRY);
    frame(INPUT_UP);
    EXPECT_EQ(m_menu->m_menuCursor.m_cursor, PAUSE_ITEM_MANUAL);
    frame(INPUT_UP);
    EXPECT_EQ(m_menu->m_menuCursor.m_cursor, PAUSE_ITEM_QUIT);
}

TEST_F(PauseMenuTest, AfterAContinueTheGameOverDrawsTheReplayItemAsUnavailable) {
    g_gameState.m_run.m_score = 10; // below the table: straight to the items
    for (const int32_t continues : {0, 1}) {
        g_gameState.m_run.m_continues = continues;
        gameOver();
        reach(PAUSE_SUB_ITEMS, 0);
        EXPECT_EQ(disabled(PAUSE_ITEM_SAVE_REPLAY), continues > 0);
        AnmVmInf* title = getVmById(m_menu->m_titleVm);
        ASSERT_NE(title, nullptr);
        // Script 142 is the replay item that the title's script starts as its child. Interrupt 5
        // sets its alpha to 80, which is how the dimming can be seen from outside.
        const AnmVmInf* item = findChildByScript(title, 142, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_colour1.a == 80, continues > 0) << continues;
        m_menu->setState(PAUSE_CLOSED);
    }
}

TEST_F(PauseMenuTest, GameOverEntersTheScoreTakesTheNameAndContinues) {
    RunStateInf& run = g_gameState.m_run;
    // 95000 fits between the default 100000 and 90000, so it takes row 1 and moves 90000 to row 2.
    // During the name entry the menu cursor holds that row.
    run.m_score = 95000;
    run.m_bombPieces = 1;
    run.m_continues = 0;
    gameOver();
    EXPECT_EQ(g_sceneReady, 1);
    reach(PAUSE_SUB_SCORE_NAME, 10);
    // Points into the live table, so the name checked further down is the one the menu wrote
    // there.
    ScoreEntry* table = g_scoreFile->m_chara[0].m_topScores[1];
    EXPECT_EQ(table[1].m_score, 95000);
    EXPECT_EQ(table[2].m_score, 90000);
    EXPECT_EQ(m_menu->m_menuCursor.m_cursor, 1);
    // An empty name cannot be cancelled out of.
    frame(kCancel);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_SCORE_NAME);
    type("Mo");
    confirmOnCell(kNameCellEnd);
    EXPECT_STREQ(table[1].m_name, "Mo      ");
    EXPECT_STREQ(g_scoreFile->m_stats.m_lastName, "Mo      ");
    ASSERT_EQ(m_menu->m_subState, PAUSE_SUB_ITEMS);
    EXPECT_EQ(m_menu->m_menuCursor.m_cursor, PAUSE_ITEM_RESUME);
    frame(kConfirm);
    reach(PAUSE_SUB_LEAVING, 12);
    frame();
    EXPECT_EQ(m_menu->m_state, PAUSE_CLOSED);
    // Continuing starts the run's counters afresh and uses up one of the two credits. The power
    // would be 100 + 4 * 100 = 500 and is held at the maximum of 400.
    EXPECT_EQ(run.m_lives, 2);
    EXPECT_EQ(run.m_bombs, 2);
    EXPECT_EQ(run.m_bombPieces, 0);
    EXPECT_EQ(run.m_score, 0);
    EXPECT_EQ(run.m_continues, 1);
    EXPECT_EQ(g_gameState.m_credits, 1);
    EXPECT_EQ(run.m_power, 400); // one level and four more, at most the maximum
    EXPECT_FALSE(g_gameScene->hasFlag(GAME_SCENE_PAUSED));
    EXPECT_EQ(g_sceneReady, 2);
}

TEST_F(PauseMenuTest, GameOverWithoutCreditsStartsOnQuitAndThePauseButtonQuits) {
    g_gameState.m_credits = 0;
    g_gameState.m_run.m_score = 10; // below the table: straight to the items
    gameOver();
    reach(PAUSE_SUB_ITEMS, 0);
    EXPECT_TRUE(disabled(PAUSE_ITEM_RESUME));
    EXPECT_EQ(m_menu->m_menuCursor.m_cursor, PAUSE_ITEM_QUIT);
    // Leaving the slot list keeps continue out of reach.
    pick(PAUSE_ITEM_SAVE_REPLAY);
    frame(kConfirm);
    reach(PAUSE_SUB_SLOTS, 10);
    frame(kCancel);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_ITEMS);
    EXPECT_TRUE(disabled(PAUSE_ITEM_RESUME));
    // At a game over there is nothing to resume, so the pause button means quit here.
    frame(INPUT_PAUSE);
    reach(PAUSE_SUB_LEAVING, 12);
    frame();
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
}

TEST_F(PauseMenuTest, GameOverDuringPlaybackGoesToTheTitle) {
    g_gameScene->m_isReplay = 1;
    // Opened directly with playback on, this leaves the menu closed and asks for the title in the
    // same call.
    openGameOver();
    EXPECT_EQ(m_menu->m_state, PAUSE_CLOSED);
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
}

TEST_F(PauseMenuTest, TheClearMenuOfAPracticeGameOffersQuitSaveAndRetry) {
    g_gameState.setPlayMode(PLAY_KIND_STAGE_PRACTICE);
    g_gameState.m_run.m_score = 5000;
    openStageClear();
    ASSERT_EQ(m_menu->m_state, PAUSE_CLEAR);
    reach(PAUSE_SUB_ITEMS, 0);
    EXPECT_TRUE(disabled(PAUSE_ITEM_RESUME));
    EXPECT_TRUE(disabled(PAUSE_ITEM_MANUAL));
    EXPECT_EQ(m_menu->m_menuCursor.m_cursor, PAUSE_ITEM_QUIT);
    // The score goes into the practice record of difficulty 1, stage 2. Retry then acts without
    // the question that a pause asks.
    EXPECT_EQ(g_scoreFile->m_chara[0].m_practice[1][2].m_bestScore, 5000u);
    pick(PAUSE_ITEM_RETRY);
    frame(kConfirm);
    EXPECT_EQ(m_menu->m_subState, PAUSE_SUB_LEAVING);
    reach(PAUSE_SUB_LEAVING, 12);
    frame();
    EXPECT_EQ(g_nextScene.load(), SCENE_RETRY);
}

TEST(PauseMenuTopScore, EntersAboveEqualScoresDropsTheTenthAndStampsTheRow) {
    struct Case {
        int32_t score;
        int32_t row;
    } cases[] = {{100001, 0}, {100000, 0}, {55000, 5}, {10000, 9}, {9999, -1}, {-1, 0}};
    for (const Case& c : cases) {
        resetGameStateForTest();
        ScoreFileInf file;
        file.buildDefaults();
        ScoreCharaRecord& record = file.m_chara[4];
        // A copy from before the insert, to prove that a score that misses leaves the tenth row as
        // it was.
        const ScoreEntry last = record.m_topScores[2][9];
        RunStateInf& run = g_gameState.m_run;
        run.m_difficulty = 2;
        run.m_score = c.score;
        run.m_stage = 5;
        run.m_continues = 3;
        const int64_t before = static_cast<int64_t>(std::time(nullptr));
        EXPECT_EQ(insertTopScore(&record), c.row) << c.score;
        if (c.row < 0) {
            EXPECT_EQ(record.m_topScores[2][9], last);
            continue;
        }
        const ScoreEntry& e = record.m_topScores[2][c.row];
        EXPECT_EQ(e.m_score, c.score);
        EXPECT_EQ(e.m_stage, 5);
        EXPECT_EQ(e.m_continues, 3);
        EXPECT_STREQ(e.m_name, "        ");
        EXPECT_GE(e.m_date, before);
        // A run without a played frame must still give a number here; zero divided by zero would
        // be NaN.
        EXPECT_FALSE(std::isnan(e.m_slowdown));
        EXPECT_EQ(record.m_topScores[1][0].m_score, 100000) << "other difficulties untouched";
        if (c.row < 9) {
            // The old holder of the row has moved down by one: for row 5, row 6 now holds 100000 -
            // 50000 = 50000.
            EXPECT_EQ(record.m_topScores[2][c.row + 1].m_score, 100000 - 10000 * c.row);
        }
    }
    // A difficulty outside the tables is turned down with -1, like a score that is too low.
    g_gameState.m_run.m_difficulty = 9;
    ScoreFileInf file;
    file.buildDefaults();
    EXPECT_EQ(insertTopScore(&file.m_chara[0]), -1);
}

// The grid is 13 cells wide and 7 high, 91 in all. Steps sideways stay in their row, so 90 goes to
// 78, and steps up or down keep the column: 3 goes up to 6 * 13 + 3 = 81.
TEST(PauseMenuNameGrid, StepsWrapWithinRowsAndOverTheGrid) {
    struct Case {
        int32_t cell, dx, dy, to;
    } cases[] = {
        {0, -1, 0, 12}, {12, 1, 0, 0},  {5, 1, 0, 6},    {14, -1, 0, 13}, {3, 0, -1, 81},
        {81, 0, 1, 3},  {90, 1, 0, 78}, {78, -1, 0, 90}, {88, 0, 1, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stepNameCell(c.cell, c.dx, c.dy), c.to) << c.cell << " " << c.dx << c.dy;
    }
}

TEST(PauseMenuLines, ReplayAndRankingLinesStayInTheirTablesForAnyFile) {
    // Dates are printed in local time, and this moment is 22:13 UTC, so a zone two hours east
    // would show the 15th. tzset makes the library read the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    ReplayInfo info;
    std::memcpy(info.m_name, "Ren     ", 9);
    info.m_saveTime = 1700000000; // 2023-11-14
    info.m_character = 1;
    info.m_shotType = 2;
    info.m_difficulty = 3;
    info.m_lastStage = 8;
    char line[128];
    replayLineText(7, &info, line, sizeof line);
    EXPECT_STREQ(line, "No.07 Ren      23/11/14 KoldreE L  All");
    info.m_kind = kReplayKindSpellPractice;
    // Spells are stored from 0 and shown from 1, so 41 prints as 42.
    info.m_spellId = 41;
    replayLineText(7, &info, line, sizeof line);
    EXPECT_STREQ(line, "No.07 Ren      23/11/14 KoldreE Sp  42");
    replayLineText(25, nullptr, line, sizeof line);
    EXPECT_STREQ(line, "No.25 -------- --/--/-- ------- -- St-");
    // A damaged file: indices past every table and a name without its NUL.
    std::memset(info.m_name, 'X', sizeof info.m_name);
    info.m_kind = 0;
    info.m_character = 9;
    info.m_shotType = -4;
    info.m_difficulty = 7;
    info.m_lastStage = 12;
    // Each index that is out of range turns into dashes, and the name stops at eight characters.
    // The date is still good and is printed as usual.
    replayLineText(1, &info, line, sizeof line);
    EXPECT_STREQ(line, "No.01 XXXXXXXX 23/11/14 ------- -- St-");

    ScoreEntry entry;
    std::memcpy(entry.m_name, "Mo      ", 9);
    entry.m_score = 123456789;
    entry.m_continues = 2;
    entry.m_date = 1700000000;
    entry.m_stage = 9;
    topScoreRowText(1, entry, line, sizeof line);
    // The last digit of the long number is not part of the score: 123456789 is followed directly
    // by the 2 continues.
    EXPECT_STREQ(line, " 1 Mo       1234567892 23/11/14 ExClear");
    entry.m_stage = 200;
    // Percent signs would be taken for conversions if the name were ever used as a format string;
    // they must come out unchanged.
    std::memset(entry.m_name, '%', sizeof entry.m_name);
    topScoreRowText(10, entry, line, sizeof line);
    EXPECT_STREQ(line, "10 %%%%%%%% 1234567892 23/11/14 Stage -");
    // A date of 0 means none and prints as dashes, not as the first day of 1970.
    entry.m_date = 0;
    topScoreRowText(2, entry, line, sizeof line);
    EXPECT_STREQ(line, " 2 %%%%%%%% 1234567892 --/--/-- Stage -");
    unsetenv("TZ");
    tzset();
}

} // namespace
