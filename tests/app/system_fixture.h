// Fakes for the layers above core that the system tasks call, recording each call in order.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "anm/draw_stages.h"
#include "anm/fade.h"
#include "app/app.h"
#include "app/frame_loop.h"
#include "app/system_tasks.h"
#include "core/app/boundary.h"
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

inline void installSceneFakes() {
    g_gameBoundary.createTitle = [] {
        note("T+");
        return true;
    };
    g_gameBoundary.destroyTitle = [] { note("T-"); };
    g_gameBoundary.gameSceneExists = [] { return g_gameScene; };
    g_gameBoundary.gameSceneIsReplay = [] { return g_gameSceneIsReplay; };
    g_gameBoundary.createGameScene = [](int32_t isReplay) {
        note("G+" + std::to_string(isReplay));
        return true;
    };
    g_gameBoundary.destroyGameScene = [] { note("G-"); };
    g_gameBoundary.restartAtStartStage = [] { note("S"); };
    g_gameBoundary.createEnding = [] {
        note("E+");
        return true;
    };
    g_gameBoundary.deleteEnding = [] { note("E-"); };
    g_gameBoundary.setTitleEntryReason = [](int32_t r) { note("R" + std::to_string(r)); };
    g_gameBoundary.releaseReplay = [] { note("P-"); };
    g_gameBoundary.destroyHelp = [] { note("H-"); };
    g_gameBoundary.destroyTokenManager = [] { note("K-"); };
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
        resetBoundaryForTest();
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
        resetBoundaryForTest();
        resetSystemForTest();
        resetFrameForTest();
        resetAppForTest();
        g_locksEnabled = false;
        win::shutdownVideo();
    }
};

} // namespace systest
