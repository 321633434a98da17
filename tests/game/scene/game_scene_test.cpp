#include <gtest/gtest.h>

#include <chrono>

#include "anm/stage.h"
#include "app/system_tasks.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "core/log/not_built.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "map_archive.h"

namespace {

class GameSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
        resetNotBuiltYetForTest();
        resetSystemForTest();
        resetGameStateForTest();
        resetReplayForTest();
        resetGameSceneForTest();
        setArchiveSource(&m_archive);
        g_taskLists = std::make_unique<TaskListInf>();
        g_freshGame = 1;
        g_gameState.m_run.m_stage = 1;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    }
    void TearDown() override {
        GameSceneInf::destroy();
        resetReplayForTest();
        g_taskLists.reset();
        setArchiveSource(nullptr);
        resetSystemForTest();
    }
    MapArchive m_archive;
};

TEST_F(GameSceneTest, StartUpWithoutItsFilesEndsTheGameAtTheFirstFrame) {
    // No stage background, no script: the start-up fails, and the first calculation quits
    // through the normal exit instead of hanging on the loading screen.
    GameSceneInf* scene = GameSceneInf::create(0);
    ASSERT_EQ(g_gameScene.get(), scene);
    // The worker's running flag falls when the start-up ends, so that a close held back for it
    // goes ahead.
    ASSERT_TRUE(g_workerThread.m_handle->waitFor(std::chrono::seconds(10)));
    EXPECT_EQ(g_workerThread.m_running.load(), 0);
    stopThread(&g_workerThread);
    EXPECT_TRUE(scene->hasFlag(GAME_SCENE_FAILED));
    EXPECT_TRUE(scene->m_calcTask->enabled());
    g_nextScene = SCENE_NEW_GAME;
    (void)runCalcTasks();
    EXPECT_EQ(g_nextScene.load(), SCENE_QUIT);
    EXPECT_NE(std::string(g_log.m_text, g_log.length()).find("could not be started"),
              std::string::npos);
    GameSceneInf::destroy();
    EXPECT_EQ(g_gameScene, nullptr);
    EXPECT_EQ(g_replay, nullptr);
    EXPECT_EQ(g_bulletManager, nullptr);
    EXPECT_EQ(g_enemyManager, nullptr);
}

TEST_F(GameSceneTest, PlaybackOfAMissingReplayEndsTheGameAtTheFirstFrame) {
    std::snprintf(g_replayFileName, sizeof g_replayFileName, "%s", "absent.rpy");
    GameSceneInf* scene = GameSceneInf::create(1);
    stopThread(&g_workerThread);
    EXPECT_TRUE(scene->hasFlag(GAME_SCENE_FAILED));
    (void)runCalcTasks();
    EXPECT_EQ(g_nextScene.load(), SCENE_QUIT);
}

TEST_F(GameSceneTest, ClearOfAMiddleStageGoesOnToTheNextWithItsBonus) {
    for (const char* name : {"st04.std", "st04.ecl", "st04logo.anm"}) {
        m_archive.m_files[name] = {1};
    }
    GameSceneInf scene;
    g_gameState.m_run.m_stage = 3;
    g_gameState.m_run.m_score = 100;
    scene.clearStage();
    EXPECT_EQ(g_nextScene.load(), SCENE_NEXT_STAGE);
    EXPECT_EQ(g_gameState.m_run.m_stage, 4);
    EXPECT_EQ(g_currentStageRecord, &g_stageRecords[4]);
    EXPECT_EQ(g_gameState.m_run.m_score, 100 + 300000);
}

TEST_F(GameSceneTest, ClearBeforeAStageTheArchiveLacksEndsTheGameAndGoesBackToTheTitle) {
    // Each of the next stage's three files missing in turn: starting that stage would end
    // the program, so the game ends after this one, through the ending's way to the title.
    const char* files[] = {"st02.std", "st02.ecl", "st02logo.anm"};
    for (const char* missing : files) {
        m_archive.m_files.clear();
        for (const char* name : files) {
            if (name != missing) {
                m_archive.m_files[name] = {1};
            }
        }
        resetLogForTest();
        GameSceneInf scene;
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = 1;
        run.m_score = 0;
        g_nextScene = SCENE_NEW_GAME;
        scene.clearStage();
        EXPECT_EQ(g_nextScene.load(), SCENE_NEW_GAME) << missing;
        EXPECT_EQ(run.m_stage, 1) << missing;
        EXPECT_EQ(run.m_score, 100000) << missing;
        EXPECT_TRUE(scene.hasFlag(GAME_SCENE_END_COUNTING)) << missing;
        EXPECT_NE(
            std::string(g_log.m_text, g_log.length()).find("stage 2 is not in the data archive"),
            std::string::npos)
            << missing;
    }
}

TEST_F(GameSceneTest, FinalClearAddsTheAllClearBonusByDifficulty) {
    struct Case {
        int32_t difficulty;
        int32_t score;
    } cases[] = {{2, 600000 + 1300000}, {4, 600000}};
    for (const Case& c : cases) {
        GameSceneInf scene;
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = 6;
        run.m_score = 0;
        run.m_lives = 2;
        run.m_bombs = 3;
        run.m_difficulty = c.difficulty;
        scene.clearStage();
        EXPECT_EQ(run.m_score, c.score) << c.difficulty;
        EXPECT_TRUE(scene.hasFlag(GAME_SCENE_END_COUNTING));
    }
}

} // namespace
