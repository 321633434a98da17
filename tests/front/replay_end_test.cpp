// The replay of a stage practice of the built sample data, played headless to its clear and
// saved from the clear menu, then chosen from the title's replay list and watched to its end:
// the replay-end menu comes up over the cleared stage with its cursor lit, and quitting it
// leads back to the title.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "anm/anm_manager.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "front/title.h"
#include "game/gamestate.h"
#include "game/name_entry.h"
#include "game/pause/pause_menu.h"
#include "game/replay/headless_run.h"
#include "game/scene/game_scene.h"
#include "qxreplay/dodge_bot.h"
#include "title_game_fixture.h"

namespace {

std::string logText() {
    return std::string(g_log.m_text, g_log.length());
}

int32_t uiSprites() {
    int32_t n = 0;
    for (const AnmVmNode* node = g_anmManager->m_uiHead; node != nullptr; node = node->next) {
        ++n;
    }
    return n;
}

bool menuAt(int32_t state, int32_t subState) {
    return g_pauseMenu != nullptr && g_pauseMenu->m_state == state &&
           g_pauseMenu->m_subState == subState;
}

class ReplayEnd : public TitleGameTest {
protected:
    ReplayEnd() : TitleGameTest("qx09_replay_end") {}

    // A game frame with the buttons newly pressed, and one without them.
    static void gamePress(uint32_t buttons) {
        ASSERT_TRUE(runHeadlessFrame(buttons));
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    static void gameUntil(int32_t state, int32_t subState) {
        for (int32_t f = 0; f < 100 && !menuAt(state, subState); ++f) {
            ASSERT_TRUE(runHeadlessFrame(0));
        }
        ASSERT_TRUE(menuAt(state, subState));
    }

    // Stage 1 practised on Easy by the dodging bot to its clear menu; from there down to
    // "save the replay", slot 1, and straight to "end" on the name grid (up wraps to the last
    // row, left from its first cell to its last); then back to the items and Q.
    void practiseAndSave() {
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = 1;
        run.m_startStage = 1;
        run.m_difficulty = 0;
        g_currentStageRecord = &g_stageRecords[1];
        g_gameState.setPlayMode(PLAY_KIND_STAGE_PRACTICE);
        ASSERT_TRUE(startHeadlessGame(0)) << logText();
        dodge_bot::DodgeBot bot;
        for (int32_t f = 0; f < 20000 && !(g_pauseMenu != nullptr && g_pauseMenu->m_state != 0);
             ++f) {
            ASSERT_TRUE(runHeadlessFrame(bot.next()));
        }
        ASSERT_NO_FATAL_FAILURE(gameUntil(PAUSE_CLEAR, PAUSE_SUB_ITEMS));
        gamePress(INPUT_DOWN);
        gamePress(INPUT_SHOT);
        ASSERT_NO_FATAL_FAILURE(gameUntil(PAUSE_CLEAR, PAUSE_SUB_SLOTS));
        for (int32_t f = 0; f < 12; ++f) {
            ASSERT_TRUE(runHeadlessFrame(0));
        }
        gamePress(INPUT_SHOT);
        ASSERT_NO_FATAL_FAILURE(gameUntil(PAUSE_CLEAR, PAUSE_SUB_REPLAY_NAME));
        for (int32_t f = 0; f < 12; ++f) {
            ASSERT_TRUE(runHeadlessFrame(0));
        }
        gamePress(INPUT_UP);
        gamePress(INPUT_LEFT);
        ASSERT_EQ(g_pauseMenu->m_nameCursor.m_cursor, kNameCellEnd);
        gamePress(INPUT_SHOT);
        ASSERT_TRUE(std::filesystem::exists(m_folder / "replay" / "qx09_01.rpy")) << logText();
        for (int32_t f = 0; f < 12; ++f) {
            ASSERT_TRUE(runHeadlessFrame(0));
        }
        gamePress(INPUT_BOMB);
        ASSERT_NO_FATAL_FAILURE(gameUntil(PAUSE_CLEAR, PAUSE_SUB_ITEMS));
        bool left = false;
        for (int32_t f = 0; f < 100 && !left; ++f) {
            left = !runHeadlessFrame(f == 0 ? INPUT_Q : 0u);
        }
        ASSERT_TRUE(left);
        stopHeadlessGame();
    }

    // The title's replay list, its first row, the first stage it holds.
    void chooseTheReplay() {
        ASSERT_TRUE(loadTitleFiles());
        newTitle(TITLE_REASON_MENU);
        reach(TITLE_MAIN_MENU, 2);
        moveTo(4);
        press(INPUT_SHOT);
        ASSERT_NO_FATAL_FAILURE(reachTheList());
        press(INPUT_SHOT);
        for (int32_t f = 0; f < 20; ++f) {
            step(0);
        }
        press(INPUT_SHOT);
        for (int32_t f = 0; f < 200 && g_nextScene != SCENE_REPLAY; ++f) {
            step(0);
        }
        ASSERT_EQ(g_nextScene.load(), SCENE_REPLAY);
        dropTitle();
    }
    // The list, once its thread has read the replay folder (the bound only keeps a stuck
    // thread from holding the run).
    void reachTheList() {
        reach(TITLE_REPLAY_SELECT, 2);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((title->m_scanFlags.load() & kTitleScanDone) == 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(title->m_scanFlags.load() & kTitleScanDone, 0u);
    }
};

TEST_F(ReplayEnd, AWatchedStagePracticeEndsInTheReplayEndMenuAndQuitsBackToTheTitle) {
    ASSERT_NO_FATAL_FAILURE(practiseAndSave());
    ASSERT_NO_FATAL_FAILURE(chooseTheReplay());

    ASSERT_TRUE(startHeadlessGame(1)) << logText();
    for (int32_t f = 0; f < 20000 && !menuAt(PAUSE_OPEN, PAUSE_SUB_ITEMS); ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
        // The replay holds no later stage: it ends on the field of the one it holds.
        ASSERT_EQ(g_gameState.m_run.m_stage, 1);
        ASSERT_FALSE(g_gameScene->hasFlag(GAME_SCENE_DEFERRED_START));
    }
    ASSERT_TRUE(menuAt(PAUSE_OPEN, PAUSE_SUB_ITEMS)) << "the replay-end menu did not come up";
    EXPECT_EQ(g_pauseMenu->m_forced, 1);
    EXPECT_EQ(g_pauseMenu->m_menuCursor.m_cursor, PAUSE_ITEM_QUIT);

    // Quit is lit and retry is not; the menu stands without making sprites.
    for (int32_t f = 0; f < 10; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    AnmVmInf* title = getVmById(g_pauseMenu->m_titleVm);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->m_scriptIndex, PAUSE_TITLE_FORCED);
    const AnmVmInf* quit = findChildByScript(title, 151, 0);
    const AnmVmInf* retry = findChildByScript(title, 152, 0);
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(retry, nullptr);
    EXPECT_GT(quit->m_colour1.r, retry->m_colour1.r);
    const int32_t sprites = uiSprites();
    for (int32_t f = 0; f < 120; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    EXPECT_EQ(uiSprites(), sprites);

    bool left = false;
    for (int32_t f = 0; f < 100 && !left; ++f) {
        left = !runHeadlessFrame(f == 0 ? INPUT_SHOT : 0u);
    }
    ASSERT_TRUE(left);
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
    stopHeadlessGame();

    // The title comes back at its replay list.
    newTitle(g_titleEntryReason);
    ASSERT_NO_FATAL_FAILURE(reachTheList());
}

} // namespace
