#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/fade.h"
#include "anm/stage.h"
#include "app/system_tasks.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "core/maths/timer.h"
#include "core/sound/sound.h"
#include "game/bare_game.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/fade_list.h"
#include "game/gamestate.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "map_archive.h"

namespace {

class GameSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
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
        m_bare.free();
        resetReplayForTest();
        g_taskLists.reset();
        setArchiveSource(nullptr);
        resetSystemForTest();
    }
    MapArchive m_archive;
    BareGameObjects m_bare;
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

TEST_F(GameSceneTest, AStartUpThreadTheSystemRefusesEndsTheGameAtTheFirstFrame) {
    refuseThreadStartsForTest(true);
    GameSceneInf* scene = GameSceneInf::create(0);
    refuseThreadStartsForTest(false);
    EXPECT_EQ(g_workerThread.m_handle, nullptr);
    EXPECT_TRUE(scene->hasFlag(GAME_SCENE_FAILED));
    EXPECT_TRUE(scene->m_calcTask->enabled());
    (void)runCalcTasks();
    EXPECT_EQ(g_nextScene.load(), SCENE_QUIT);
}

TEST_F(GameSceneTest, PlaybackOfAMissingReplayEndsTheGameAtTheFirstFrame) {
    std::snprintf(g_replayFileName, sizeof g_replayFileName, "%s", "absent.rpy");
    GameSceneInf* scene = GameSceneInf::create(1);
    ASSERT_TRUE(g_workerThread.m_handle->waitFor(std::chrono::seconds(10)));
    EXPECT_TRUE(scene->hasFlag(GAME_SCENE_FAILED));
    (void)runCalcTasks();
    EXPECT_EQ(g_nextScene.load(), SCENE_QUIT);
    // The first frame lets the worker go as it ends the game.
    EXPECT_EQ(g_workerThread.m_handle, nullptr);
}

TEST_F(GameSceneTest, TheStartUpWaitsForTheSpriteLoaderAndGivesUpOnQuit) {
    // A file waiting for its textures holds the start-up back, before it touches the run;
    // a quit asked for meanwhile ends it as a failure. The speed, which sprites read on the
    // main thread every frame, is reset as the scene is made, not by the start-up; what the
    // start-up makes is handed over once it has ended, done or failed, and the run's stage
    // frames are the main thread's to reset as it installs a start-up that succeeded.
    ASSERT_NE(createAnmManager(), nullptr);
    auto waiting = std::make_unique<AnmFileInf>();
    waiting->m_slot = ANM_SLOT_TITLE;
    waiting->m_loadStep = 1;
    g_anmManager->m_files[ANM_SLOT_TITLE].store(waiting.get());
    for (bool quit : {false, true}) {
        g_gameState.m_run.m_stageFrame = 5;
        setGameSpeed(0.5f);
        GameSceneInf* scene = GameSceneInf::create(0);
        EXPECT_FLOAT_EQ(globalGameSpeed(), 1.0f) << quit;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(g_gameState.m_run.m_stageFrame, 5) << quit;
        EXPECT_FALSE(scene->hasFlag(GAME_SCENE_FAILED)) << quit;
        EXPECT_FALSE(gameScenePublished()) << quit;
        if (quit) {
            g_runtimeFlags |= RUNTIME_CLOSE_REQUESTED;
        } else {
            waiting->m_loadStep = 0;
        }
        ASSERT_TRUE(g_workerThread.m_handle->waitFor(std::chrono::seconds(10)));
        stopThread(&g_workerThread);
        EXPECT_TRUE(scene->hasFlag(GAME_SCENE_FAILED)) << quit;
        EXPECT_TRUE(gameScenePublished()) << quit;
        EXPECT_EQ(g_gameState.m_run.m_stageFrame, 5) << quit;
        g_runtimeFlags &= ~RUNTIME_CLOSE_REQUESTED;
        waiting->m_loadStep = 1;
        GameSceneInf::destroy();
        EXPECT_FALSE(gameScenePublished()) << quit;
    }
    g_anmManager->m_files[ANM_SLOT_TITLE].store(nullptr);
    destroyAnmManager();
}

TEST_F(GameSceneTest, ClearOfAMiddleStageGoesOnToTheNextWithItsBonus) {
    m_bare.make(false);
    m_bare.makeStage(true);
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
    m_bare.make(false);
    m_bare.makeStage(true);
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
    m_bare.make(false);
    m_bare.makeStage(true);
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

TEST_F(GameSceneTest, TheEndCountAndTheDemoFadeTheScreenOutToBlack) {
    // The ending's fade starts at end count 180 and the demo's at scene frame 3840, each over
    // the whole screen at its own drawing priority.
    struct Case {
        bool demo;
        int32_t framesBefore;
        int32_t duration;
        int32_t drawPriority;
    } cases[] = {{false, 179, 200, 83}, {true, 3840, 60, 52}};
    for (const Case& c : cases) {
        GameSceneInf scene;
        g_gameState.m_playMode = c.demo ? PLAY_MODE_DEMO_FROM_ARCHIVE : 0;
        setTimer(&scene.m_frameTimer, c.demo ? c.framesBefore : 100);
        if (!c.demo) {
            scene.setFlag(GAME_SCENE_END_COUNTING);
            for (int32_t f = 0; f < c.framesBefore; ++f) {
                (void)scene.calc();
            }
        }
        ASSERT_TRUE(listedFades().empty()) << c.demo;
        (void)scene.calc();
        const std::vector<const FadeInf*> fades = listedFades();
        ASSERT_EQ(fades.size(), 1u) << c.demo;
        EXPECT_EQ(fades[0]->m_kind, FADE_OUT_FULL_SCREEN);
        EXPECT_EQ(fades[0]->m_duration, c.duration);
        EXPECT_EQ(fades[0]->m_p1, 0);
        EXPECT_EQ(fades[0]->m_drawEntry.m_priority, c.drawPriority) << c.demo;
        EXPECT_EQ(fades[0]->m_calcEntry.m_priority, 20);
        g_fadeCancel = 1;
        (void)runCalcTasks();
        g_fadeCancel = 0;
        ASSERT_TRUE(listedFades().empty());
    }
}

TEST_F(GameSceneTest, AnExtraGameFromTheAchievementListGoesBackToTheTitleAtItsClear) {
    m_bare.make(false);
    m_bare.makeStage(true);
    GameSceneInf scene;
    RunStateInf& run = g_gameState.m_run;
    run.m_stage = 7;
    run.m_score = 0;
    run.m_lives = 2;
    run.m_bombs = 3;
    g_specialMode = 1;
    g_nextScene = SCENE_NEW_GAME;
    scene.clearStage();
    EXPECT_EQ(g_specialMode, -1);
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
    // Only the stage's own clear bonus: no all-clear bonus and no end count.
    EXPECT_EQ(run.m_score, 700000);
    EXPECT_FALSE(scene.hasFlag(GAME_SCENE_END_COUNTING));
}

TEST_F(GameSceneTest, PausingTheSoundEffectsDropsThisFramesRequests) {
    playSe(5);
    stopSe(6);
    ASSERT_EQ(g_soundManager.m_requests[0].m_id, 5);
    ASSERT_EQ(g_soundManager.m_requests[1].m_id, 6);
    pauseSoundEffects();
    for (const SeRequestInf& r : g_soundManager.m_requests) {
        EXPECT_EQ(r.m_id, -1);
    }
}

TEST_F(GameSceneTest, TheTeardownStopsTheMusicAsTheMusicModeStopsIt) {
    // Streamed music stops with command 3; music read whole ends its thread with command 4.
    for (bool inMemory : {false, true}) {
        resetSoundForTest();
        setSoundOptions(1, 1, inMemory);
        auto scene = std::make_unique<GameSceneInf>();
        g_nextScene = SCENE_TITLE;
        scene->teardown();
        EXPECT_EQ(g_soundManager.m_commands[0].m_code, inMemory ? BGM_CMD_END_THREAD : BGM_CMD_STOP)
            << inMemory;
    }
    resetSoundForTest();
}

} // namespace
