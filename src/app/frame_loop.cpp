/*
 * Runs one frame per call, by whichever of three steps selectPacing has chosen. Each step goes
 * through tickAndDraw, which runs the calculation list and, when the frame skip allows, the
 * drawing list. A drawn frame then passes checkSnapshot, presentOrReset and measureFrameRate, in
 * that order. The timed step can return without ticking when it is called early, so its caller has
 * to keep calling; the other two tick on every call and lean on the present to wait. The time
 * marks that link one call to the next live in WindowInf.
 */
#include "app/frame_loop.h"

#include "anm/anm_camera.h"
#include "anm/anm_draw.h"
#include "anm/draw_stages.h"
#include "anm/screen_copy.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/app.h"
#include "app/run_figures.h"
#include "app/snapshot.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/files/config.h"
#include "core/files/file.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/numeric.h"
#include "platform/os/os.h"

namespace {

void sleepFor(uint32_t ms) {
    if (g_frameClock.sleepMs != nullptr) {
        g_frameClock.sleepMs(ms);
    } else {
        os::sleepMs(ms);
    }
}

// The last stretch before a tick is slept rather than spun: sleeps here are precise to well
// under a millisecond. Under a test's sleep the clock moves only when the test moves it.
void sleepUntilTick(double seconds) {
    if (g_frameClock.sleepMs == nullptr && seconds > 0.0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

// Present, and when that fails rebuild what a reset loses.
void presentOrReset() {
    const bool presented = g_d3dDevice->present();
    runFiguresFrameEnd(true);
    if (presented) {
        return;
    }
    // What the reset loses is released first and rebuilt only if the reset succeeds. After a
    // failed reset everything stays released, and a later present that fails comes through here
    // again.
    releaseRenderTargets();
    releaseDeviceResources();
    if (g_d3dDevice->reset(g_presentParams)) {
        restoreDeviceResources();
        setupRenderTargets();
        setDefaultRenderStates();
    }
}

// What every frame step does up to the present: one tick, then the drawing pass when this tick is
// drawn.
FrameResult tickAndDraw(WindowInf* window, bool* drawn) {
    *drawn = false;
    runFiguresFrameBegin();
    flushSpriteBatch();
    applyCamera(2);
    int32_t result = runCalcTasks();
    // 0 from the calculation list means quit and -1 restart; any other value goes on. Both endings
    // stop the worker thread before the caller hears of them.
    if (result == 0) {
        stopThread(&g_workerThread);
        return FrameResult::Quit;
    }
    if (result == -1) {
        stopThread(&g_workerThread);
        return FrameResult::Restart;
    }
    runFiguresTickDone();
    window->g_frameSkipCounter = static_cast<int8_t>(window->g_frameSkipCounter + 1);
    // With a frame skip of 1 the first tick makes the counter 1 and returns undrawn; the second
    // makes it 2, draws and sets it back to 0. With 0 every tick is drawn.
    if (window->g_frameSkipCounter <= static_cast<int32_t>(g_config.m_frameSkip)) {
        runFiguresFrameEnd(false);
        return FrameResult::GoOn;
    }
    drawFrame();
    window->g_frameSkipCounter = 0;
    *drawn = true;
    return FrameResult::GoOn;
}

} // namespace

void drawFrame() {
    g_d3dDevice->beginScene();
    resetSpriteBatch();
    g_fogEnabledCache = 255;
    disableFog();
    (void)runDrawTasks();
    // Sprites still queued have to reach the device before the scene ends.
    flushSpriteBatch();
    g_d3dDevice->setTexture(0, nullptr);
    g_d3dDevice->endScene();
}

// Pacing -----------------------------------------------------------------------------------

PacingChoice selectPacing(const PacingInputs& in) {
    // A mode outside 0 to 3 counts as 2, the one mode that can pace adaptively.
    const int32_t mode = in.frameRateMode > 3 || in.frameRateMode < 0 ? 2 : in.frameRateMode;
    const bool at60 = in.refreshRate == 60;
    PacingChoice out;
    out.adaptiveBit = in.frameSkip == 0 && mode == 2;
    if (!at60) {
        out.adaptiveBit = false;
    }
    using gfx::PresentInterval;
    if (in.fullscreen) {
        if (in.noVsync) {
            out.interval = PresentInterval::Immediate;
        } else {
            out.interval = !out.adaptiveBit && mode == 3 ? PresentInterval::Immediate
                                                         : PresentInterval::VerticalBlank;
        }
    } else if (out.adaptiveBit) {
        out.interval = PresentInterval::VerticalBlank;
    } else {
        out.interval = mode == 3 ? PresentInterval::Immediate : PresentInterval::VerticalBlank;
    }
    // A display not at 60 Hz would set the game's speed: present at once, tick by the clock.
    if (!at60) {
        out.interval = PresentInterval::Immediate;
    }
    if (out.adaptiveBit) {
        out.step = FrameStep::Adaptive;
    } else if (out.interval == PresentInterval::VerticalBlank && in.frameSkip == 0) {
        out.step = FrameStep::Presented;
    } else {
        out.step = FrameStep::Timed;
    }
    // Presents that do not wait cannot pace anything.
    if (out.interval != PresentInterval::VerticalBlank || !in.swapsBlock) {
        // This overrides the step chosen above: full screen at 60 Hz with mode 2, no skip and
        // noVsync has picked Adaptive by now, but its immediate presents turn it into Timed.
        out.step = FrameStep::Timed;
        out.adaptiveBit = false;
    }
    return out;
}

// Frame steps ------------------------------------------------------------------------------

FrameResult runFrameTimed(WindowInf* w) {
    const double current = getTime();
    // If the clock went backwards, the old due time could lie far ahead and stall the game, so the
    // tick becomes due now.
    if (current < w->m_lastMeasured) {
        w->m_nextTick = current;
    }
    w->m_lastMeasured = current;
    w->m_current = current;
    if (w->m_nextTick - current >= 0.0015) {
        sleepFor(1);
        return FrameResult::GoOn;
    }
    if (w->m_nextTick > current) {
        sleepUntilTick(w->m_nextTick - current);
        return FrameResult::GoOn;
    }
    // Missed ticks are dropped: the next one is due after now, whatever the stall.
    double behind = current - w->m_nextTick;
    // At 60 ticks a second, a call 40 ms late is 2.4 ticks behind: two are added here and one by
    // the loop below, so the next is due about 10 ms from now. Only one tick runs for the whole
    // delay.
    w->m_nextTick += std::floor(behind / kTickSeconds) * kTickSeconds;
    while (w->m_nextTick <= current) {
        w->m_nextTick += kTickSeconds;
    }
    bool drawn = false;
    if (FrameResult result = tickAndDraw(w, &drawn); result != FrameResult::GoOn) {
        return result;
    }
    if (drawn) {
        // The copies read the back buffer, so they come before the present gives it up.
        checkSnapshot(w);
        presentOrReset();
        measureFrameRate();
    }
    return FrameResult::GoOn;
}

FrameResult runFramePresented(WindowInf* w) {
    bool drawn = false;
    if (FrameResult result = tickAndDraw(w, &drawn); result != FrameResult::GoOn) {
        return result;
    }
    if (!drawn) {
        return FrameResult::GoOn;
    }
    w->m_current = getTime();
    const double since = w->m_current - w->m_presentEnd;
    if (g_config.m_frameRateMode == 1 && since > 0.0 && since < kTickSeconds) {
        // Mode 1 sleeps away most of the wait and leaves 3.5 ms for the present. If 5 ms have
        // passed since the last one ended, 16.7 - 5 - 3.5 gives a sleep of 8 ms.
        double sleepMs = (w->m_presentEnd + kTickSeconds - w->m_current) * 1000.0 - 3.5;
        if (sleepMs > 0.0) {
            sleepFor(static_cast<uint32_t>(floatToInt(sleepMs)));
        }
    }
    w->m_presentStart = getTime();
    checkSnapshot(w);
    presentOrReset();
    w->m_presentEnd = getTime();
    measureFrameRate();
    return FrameResult::GoOn;
}

FrameResult runFrameAdaptive(WindowInf* w) {
    // Nothing in this step waits for m_nextTick; it is only kept from falling behind m_current.
    while (w->m_nextTick < w->m_current) {
        w->m_nextTick += kTickSeconds;
    }
    bool drawn = false;
    if (FrameResult result = tickAndDraw(w, &drawn); result != FrameResult::GoOn) {
        return result;
    }
    if (drawn) {
        presentFrame(w);
    }
    return FrameResult::GoOn;
}

// The sleep grows slowly and shrinks at once. From 8 ms, a slack of 12 needs 15 calls to reach 9,
// while a slack of 5 sets 5 immediately. Growth stops at maxSleep.
void adaptPresentSleep(PresentSleepInf* row, int32_t slack) {
    if (row->curSleep < slack) {
        if (++row->counter >= 15) {
            if (row->curSleep < row->maxSleep) {
                ++row->curSleep;
            }
            row->counter = 0;
        }
    } else {
        // Negative slack means the frame ran late, and gives no sleep at all.
        row->curSleep = std::max(slack, 0);
        row->counter = 0;
    }
}

// Each row starts at its own maximum, so the first frames can only shorten the sleep.
void resetPresentSleep(WindowInf* w) {
    const int32_t rows[4] = {15, 12, 12, 8};
    for (int i = 0; i < 4; ++i) {
        w->m_presentSleep[i] = {rows[i], rows[i], 0};
    }
    w->m_lastSlack = 0;
}

// The sleep comes after the present, which moves the next tick closer to its own present.
// m_presentEnd is taken after that sleep, so slack is what the tick and drawing left of a frame,
// less 2.5 ms: 4 ms of work leaves 10.
void presentFrame(WindowInf* w) {
    w->m_current = getTime();
    const int32_t slack =
        floatToInt((w->m_presentEnd + kTickSeconds - w->m_current) * 1000.0 - 2.5);
    w->m_lastSlack = slack;
    PresentSleepInf& row = w->m_presentSleep[std::clamp(g_sceneReady.load(), 0, 3)];
    adaptPresentSleep(&row, slack);

    double t = getTime();
    if (t < w->m_presentStart) {
        w->m_presentStart = t;
    }
    // 19 ms between presents is longer than a 60 Hz frame, so the sleep gives up 1 ms and the wait
    // below is skipped.
    if (t - w->m_presentStart >= 0.019) {
        if (row.curSleep > 0) {
            --row.curSleep;
        }
    } else if (isFullscreenMode(currentScreenMode())) {
        // The raster position cannot be read here, so the wait ends at 13 ms.
        while (getTime() - w->m_presentStart < 0.013) {
            sleepFor(1);
        }
    }
    w->m_presentStart = getTime();
    checkSnapshot(w);
    presentOrReset();
    measureFrameRate();
    if (row.curSleep > 0) {
        sleepFor(static_cast<uint32_t>(row.curSleep));
    }
    w->m_presentEnd = getTime();
}

// Frame-rate meter -------------------------------------------------------------------------

void measureFrameRate() {
    if (g_fpsCounter != nullptr) {
        FpsCounterInf* fps = g_fpsCounter.get();
        const double t = getTime();
        if (t < fps->m_lastTime) {
            fps->m_lastTime = t;
        }
        const double elapsed = t - fps->m_lastTime;
        if (elapsed >= 1.0) {
            fps->m_rate = static_cast<float>(fps->m_frames / elapsed);
            fps->m_lastTime = t;
            if (GameSceneInf* scene = g_gameScene.get(); scene != nullptr) {
                if (!scene->hasFlag(GAME_SCENE_LOADING | GAME_SCENE_PAUSED)) {
                    fps->m_expectedFrames += 60.0;
                    // A rate above 57 counts as a full 60, so small measuring errors cost nothing;
                    // a rate of 50 adds 50 against the 60 expected.
                    fps->m_effectiveFrames += fps->m_rate > 57.0f ? 60.0 : fps->m_rate;
                }
                scene->clearFlag(0x80u);
            }
            fps->m_frames = 0;
        }
        // Skipped ticks count too: with a skip of 1, 30 drawn frames a second still measure as 60.
        // Added after the check, this frame belongs to the next period.
        fps->m_frames += g_config.m_frameSkip + 1;
    }
    measureSpellRealTime();
}

// Screen copies and snapshots --------------------------------------------------------------

void checkSnapshot(WindowInf* w) {
    for (int32_t i = 0; i < 4; ++i) {
        ScreenCopyInf copy;
        if (!screenCopyRequest(i, &copy) || copy.texture == nullptr) {
            continue;
        }
        // Queued sprites are drawn first, or the copy would lack them. The request is freed even
        // if the copy fails, so it is not retried.
        flushSpriteBatch();
        (void)g_d3dDevice->copyBackBufferRect(copy.source, copy.texture, copy.dest);
        freeScreenCopyRequest(i);
    }
    if ((g_inputState.m_pressed & INPUT_SNAPSHOT) == 0) {
        return;
    }
    const std::string folder = w->g_userDir + "snapshot";
    if (!os::makeFolder(os::toDiskPath(folder))) {
        logErrorPrintf(&g_log, "error : %s/ cannot be made (%s): the snapshot is not taken\r\n",
                       folder.c_str(), os::lastErrorText().c_str());
        return;
    }
    // A shot still being written has no file yet: its number would be taken twice.
    waitForSnapshotWriter();
    std::optional<std::string> path =
        snapshotFileName(w->g_userDir, [](const std::string& p) { return fileExists(p.c_str()); });
    // When no file name is found, no shot is taken.
    if (path) {
        snapShotScreen(path->c_str());
    }
}

void resetFrameForTest() {
    resetSnapshotForTest();
    resetClockForTest();
}
