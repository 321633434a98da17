// The system tasks' fixture: scenes of the test's own behind the scene switch's seam, each call
// recorded in order.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "anm/draw_stages.h"
#include "anm/fade.h"
#include "app/app.h"
#include "app/frame_loop.h"
#include "app/scene_factory.h"
#include "app/system_tasks.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "platform/window/window.h"

namespace systest {

// What the fakes did, as short words separated by spaces.
inline std::string g_trace;
inline bool g_gameScene = false;
inline int32_t g_gameSceneIsReplay = 0;

inline std::mutex g_traceMutex;

inline void note(const std::string& word) {
    std::lock_guard<std::mutex> guard(g_traceMutex);
    if (!g_trace.empty()) {
        g_trace += ' ';
    }
    g_trace += word;
}

// Scenes of the test's own in the scene switch's seam: each call noted in order.
class TracedScenes : public SceneFactory {
public:
    void createTitle() override { note("T+"); }
    void destroyTitle() override { note("T-"); }
    void setTitleEntryReason(int32_t r) override { note("R" + std::to_string(r)); }
    bool gameSceneExists() override { return g_gameScene; }
    int32_t gameSceneIsReplay() override { return g_gameSceneIsReplay; }
    void createGameScene(int32_t isReplay) override { note("G+" + std::to_string(isReplay)); }
    void destroyGameScene() override { note("G-"); }
    void restartAtStartStage() override { note("S"); }
    bool createEnding() override {
        note("E+");
        return m_endingMade;
    }
    void deleteEnding() override { note("E-"); }

    bool m_endingMade = true;
};

inline TracedScenes g_scenes;

inline void installSceneFakes() {
    g_scenes = TracedScenes{};
    setSceneFactoryForTest(&g_scenes);
}

inline bool logHas(const char* text) {
    return std::string(g_log.m_text, g_log.length()).find(text) != std::string::npos;
}

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
        resetAppForTest();
        resetFrameForTest();
        resetSystemForTest();
        setSceneFactoryForTest(nullptr);
        resetDrawStagesForTest();
        resetFadeForTest();
        ASSERT_TRUE(win::initVideo(true));
        resetSoundForTest();
        // The sound files are not what these tests look at; keep their loader quiet.
        g_soundManager.m_threadWord = SOUND_THREADS_ABORT;
        g_taskLists = std::make_unique<TaskListInf>();
        // The loading thread shares the locks with the main thread, as in the game.
        g_locksEnabled = true;
        g_trace.clear();
        g_gameScene = false;
        g_gameSceneIsReplay = 0;
    }
    void TearDown() override {
        stopSoundThreads();
        resetSoundForTest();
        g_taskLists.reset();
        setSceneFactoryForTest(nullptr);
        resetSystemForTest();
        resetFrameForTest();
        resetAppForTest();
        g_locksEnabled = false;
        win::shutdownVideo();
    }
};

} // namespace systest
