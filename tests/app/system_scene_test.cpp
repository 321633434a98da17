/*
 * Checks the scene switch and the system tick by calling them directly rather than through the
 * task lists. Each test sets the current and requested scene by hand, makes one or more calls,
 * then compares the result, the globals and the words the fake scenes left in g_trace. The trace
 * is compared as a whole string, so a missing, extra or reordered scene call fails. The fakes have
 * to be installed in each test, because the fixture's set-up leaves no test factory in place.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_system.h"
#include "front/title.h"
#include "platform/gfx/headless.h"
#include "system_fixture.h"

namespace {

using namespace systest;

// One request: the first fields after the name are put into the globals before the call, and the
// fields from trace on are what must be found afterwards. nextAfter differs from next where a
// request is only a way to reach a scene: 10 from scene 7 ends with both values at 7.
struct SwitchRow {
    const char* name;
    int32_t current;
    int32_t next;
    bool gameScene;
    int32_t isReplay;
    const char* trace;
    int32_t currentAfter;
    int32_t nextAfter;
    int32_t freshGame; // -1: left as it was
    TaskResult result;
};

// Quit and restart destroy all three kinds of scene whether or not they exist: the quit row
// expects G- even though it has no game scene.
constexpr const char* kDestroyAll = "G- T- E-";

TEST_F(SystemTest, SceneSwitchActsOnEachRequestFromEachScene) {
    // The same request can act or merely be recorded, depending on the current scene. Request 16
    // from 7 gives "G- R3 T+" and ends at 4, but from 4 it makes no call and leaves 16 in both
    // values. Request 12 passes the replay flag on and sets freshGame to 0, while 14 starts with
    // G+0 and sets it to 1.
    const SwitchRow rows[] = {
        {"title after loading", 1, 4, false, 0, "T+", 4, 4, -1, TaskResult::Continue},
        {"title after a game", 7, 4, true, 0, "G- T+", 4, 4, -1, TaskResult::Continue},
        {"title after the ending", 15, 4, false, 0, "E- T+", 4, 4, -1, TaskResult::Continue},
        {"title from the title menu only records", 16, 4, false, 0, "", 4, 4, -1,
         TaskResult::Continue},
        {"new game", 4, 7, false, 0, "T- G+0", 7, 7, 1, TaskResult::Continue},
        {"new game from elsewhere only records", 16, 7, false, 0, "", 7, 7, -1,
         TaskResult::Continue},
        {"retry", 7, 10, true, 0, "G- S G+0", 7, 7, 1, TaskResult::Continue},
        {"retry of a replay", 7, 11, true, 1, "G- S G+1", 7, 7, 1, TaskResult::Continue},
        {"next stage keeps replay", 7, 12, true, 1, "G- G+1", 7, 7, 0, TaskResult::Continue},
        {"next stage live", 7, 12, true, 0, "G- G+0", 7, 7, 0, TaskResult::Continue},
        {"next stage without a game is ignored", 7, 12, false, 0, "", 7, 7, -1,
         TaskResult::Continue},
        {"replay from the title", 4, 13, false, 0, "T- G+1", 7, 7, 1, TaskResult::Continue},
        {"new game at once", 7, 14, true, 0, "G- G+0", 7, 7, 1, TaskResult::Continue},
        {"ending", 7, 15, true, 0, "G- E+", 15, 15, -1, TaskResult::Continue},
        {"title menu after a game", 7, 16, true, 0, "G- R3 T+", 4, 4, -1, TaskResult::Continue},
        {"title menu after the ending", 15, 16, false, 0, "E- R3 T+", 4, 4, -1,
         TaskResult::Continue},
        {"title menu from the title only records", 4, 16, false, 0, "", 16, 16, -1,
         TaskResult::Continue},
        {"quit", 4, 3, false, 0, kDestroyAll, 3, 3, -1, TaskResult::Quit},
        {"restart", 7, 17, true, 0, kDestroyAll, 17, 17, -1, TaskResult::Restart},
        {"unknown id", 4, 19, false, 0, "", 19, 19, -1, TaskResult::Continue},
    };
    for (const SwitchRow& r : rows) {
        SCOPED_TRACE(r.name);
        installSceneFakes();
        // Set-up runs once for the whole table and installing the fakes leaves the trace alone, so
        // each row must clear it.
        g_trace.clear();
        g_gameScene = r.gameScene;
        g_gameSceneIsReplay = r.isReplay;
        g_system.m_currentScene = r.current;
        g_nextScene = r.next;
        // Neither 0 nor 1, the values a switch stores, so an untouched flag can be told from a
        // written one.
        g_freshGame = -1;
        g_playfieldClearColour = 0x12345678u;
        g_sceneReady = 2;
        EXPECT_EQ(switchScene(), r.result);
        EXPECT_EQ(g_trace, r.trace);
        EXPECT_EQ(g_system.m_currentScene, r.currentAfter);
        EXPECT_EQ(g_nextScene.load(), r.nextAfter);
        EXPECT_EQ(g_freshGame, r.freshGame);
        // The colour is reset on every request that differs from the current scene, even an
        // unknown id that makes no scene call.
        EXPECT_EQ(g_playfieldClearColour, 0xff000000u);
        EXPECT_EQ(g_sceneReady, r.result == TaskResult::Continue ? 2 : 0);
    }
}

TEST_F(SystemTest, AnEndingThatCannotBeMadeGoesBackToTheTitle) {
    installSceneFakes();
    // Must follow installSceneFakes(), which assigns a fresh TracedScenes and would turn this back
    // to true.
    g_scenes.m_endingMade = false;
    g_trace.clear();
    g_gameScene = true;
    g_system.m_currentScene = 7;
    g_nextScene = 15;
    EXPECT_EQ(switchScene(), TaskResult::Continue);
    // The game is already gone when the ending fails, so the switch goes on to the title with
    // entry reason 3, as request 16 does. There is no E- because no ending was made.
    EXPECT_EQ(g_trace, "G- E+ R3 T+");
    EXPECT_EQ(g_system.m_currentScene, 4);
    EXPECT_EQ(g_nextScene.load(), 4);
}

TEST_F(SystemTest, NothingHappensWhileTheRequestIsTheCurrentScene) {
    installSceneFakes();
    g_system.m_currentScene = 4;
    g_nextScene = 4;
    g_playfieldClearColour = 0x12345678u;
    EXPECT_EQ(switchScene(), TaskResult::Continue);
    EXPECT_EQ(g_trace, "");
    // The seeded colour survives, so the early return comes before the colour reset as well as
    // before the scene calls.
    EXPECT_EQ(g_playfieldClearColour, 0x12345678u);
}

TEST_F(SystemTest, OnlyTheLastOfTwoRequestsInOneTickCountsAndTitleMenuFromTitleStays) {
    installSceneFakes();
    g_system.m_currentScene = 4;
    g_nextScene = 7;
    // A request is a single value, so this overwrites the 7 and no game scene is made.
    g_nextScene = 16;
    EXPECT_EQ(switchScene(), TaskResult::Continue);
    // The current scene is now 16, with the title still alive; going back to 4 from there must
    // only record the number.
    g_nextScene = 4;
    EXPECT_EQ(switchScene(), TaskResult::Continue);
    // The title was never destroyed nor made again.
    EXPECT_EQ(g_trace, "");
    EXPECT_EQ(g_system.m_currentScene, 4);
}

TEST_F(SystemTest, SceneObjectsAreMadeWithoutTheClockLockHeld) {
    // Making a game scene waits for the last worker run, which may read the clock.
    struct ClockReadingScenes : TracedScenes {
        // Runs inside switchScene(), so a second thread can find out whether the caller still
        // holds the clock lock.
        void createGameScene(int32_t) override {
            std::atomic<bool> clockRead{false};
            std::thread reader([&] {
                (void)getTime();
                clockRead = true;
            });
            // Waits for a bounded time, about two seconds, since joining at once would hang the
            // test if the lock were held.
            for (int i = 0; i < 2000 && !clockRead; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Copied before the lock is let go below; after that the reader can finish and
            // clockRead would no longer tell the two cases apart.
            readWhileMaking = clockRead;
            if (!readWhileMaking) {
                leaveLock(LOCK_SCENE_CLOCK); // let the reader end so the test can report
            }
            reader.join();
            if (!readWhileMaking) {
                // Takes the lock back so that the caller's own release still has a matching hold.
                enterLock(LOCK_SCENE_CLOCK);
            }
        }
        bool readWhileMaking = false;
    };
    ClockReadingScenes scenes;
    setSceneFactoryForTest(&scenes);
    g_system.m_currentScene = 7;
    g_gameScene = true;
    g_nextScene = 14;
    EXPECT_EQ(switchScene(), TaskResult::Continue);
    EXPECT_TRUE(scenes.readWhileMaking);
}

TEST_F(SystemTest, CloseWaitsForTheWorkerThreadAndQuitsOnTheTickAfter) {
    installSceneFakes();
    g_system.m_currentScene = 4;
    g_nextScene = 4;
    g_runtimeFlags |= RUNTIME_CLOSE_REQUESTED;
    // Only the flag is set and no thread is started, so the test decides when the worker counts as
    // finished. Two ticks show that the wait lasts, and that no scene is destroyed during it.
    g_workerThread.m_running = 1;
    EXPECT_EQ(systemTick(&g_system), TaskResult::Continue);
    EXPECT_EQ(systemTick(&g_system), TaskResult::Continue);
    EXPECT_EQ(g_trace, "");
    g_workerThread.m_running = 0;
    EXPECT_EQ(systemTick(&g_system), TaskResult::Quit);
    EXPECT_EQ(g_trace, kDestroyAll);
}

TEST_F(SystemTest, CloseAlsoWaitsForTheFrontLoaders) {
    installSceneFakes();
    // A title whose loader thread still runs.
    g_titleInf = std::make_unique<TitleInf>();
    g_titleInf->m_thread.m_running = 1;
    g_system.m_currentScene = 4;
    g_nextScene = 4;
    g_runtimeFlags |= RUNTIME_CLOSE_REQUESTED;
    EXPECT_EQ(systemTick(&g_system), TaskResult::Continue);
    g_titleInf->m_thread.m_running = 0;
    EXPECT_EQ(systemTick(&g_system), TaskResult::Quit);
    // The fake destroyTitle() only notes its call, so the test has to free the title itself.
    g_titleInf.reset();
}

TEST_F(SystemTest, FailedTextureStepEndsTheProgram) {
    installSceneFakes();
    g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
    createSpriteManager();
    // A file whose next texture step names no entry of it: the step fails.
    AnmFileInf broken;
    broken.m_loadStep = 1;
    g_anmManager->m_files[ANM_SLOT_FRONT].store(&broken);
    g_system.m_currentScene = 4;
    g_nextScene = 4;
    // Current and requested scene are equal, so the Quit can't come from a scene switch, only from
    // the failed step.
    EXPECT_EQ(systemTick(&g_system), TaskResult::Quit);
    EXPECT_TRUE(endedByFailure());
    // The file lives on this test's stack; the slot is emptied so that the manager's destruction
    // doesn't reach it.
    g_anmManager->m_files[ANM_SLOT_FRONT].store(nullptr);
    destroyAnmManager();
}

TEST_F(SystemTest, TickPlacesThePlayfieldOrigin) {
    installSceneFakes();
    g_window.g_screenSize = {960, 720};
    g_system.m_currentScene = 4;
    g_nextScene = 4;
    EXPECT_EQ(systemTick(&g_system), TaskResult::Continue);
    // The origin is set by a tick that switches no scene. With a 960 wide screen, x is the middle,
    // 480; y is 136, well above the vertical middle of 360.
    EXPECT_FLOAT_EQ(g_playfieldOrigin.x, 480.0f);
    EXPECT_FLOAT_EQ(g_playfieldOrigin.y, 136.0f);
}

} // namespace
