/*
 * Times a run, counts its ticks and drawn frames, and prints the totals at the end, with all state
 * in the one record g_run. The tick limit in that record is the on switch: while it is 0 the frame
 * hooks and the printing return at once. In each frame the begin hook takes the clocks and the
 * scene, the tick hook counts and asks to close at the limit, and the end hook works out the
 * differences, so begin has to come before end. Printing clears the record, which turns measuring
 * off again.
 */
#include "app/run_figures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "core/app/system.h"
#include "front/title.h"
#include "game/gamestate.h"
#include "game/scene/game_scene.h"
#include "platform/gfx/gl_count.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

namespace {

struct RunFigures {
    uint64_t tickLimit = 0;
    uint64_t ticks = 0;
    uint64_t frames = 0;
    bool counting = false;
    // Negative means that no measured frame has begun yet; the begin hook sets it once and the end
    // hook does nothing until then.
    double firstBegin = -1.0;
    double lastEnd = 0.0;
    double frameBegin = 0.0;
    double slowest = 0.0;
    double cpuStart = 0.0;
    uint64_t halfBytes = 0;
    bool closeAsked = false;
    // From the start of the program to the first tick with the title loaded, and the CPU
    // time spent by then: how long boot takes.
    double startedAt = 0.0;
    double titleSeconds = -1.0;
    double titleCpu = 0.0;
    // This thread's CPU time of each frame, and what the frame began in: the frames of the
    // moments that do the most at once (a scene change, a stage's start, the title's first
    // frame after loading) and every frame over half a frame's CPU are printed as they come.
    double frameCpuBegin = 0.0;
    double slowestCpu = 0.0;
    int32_t sceneAtBegin = SCENE_NONE;
    int32_t stageTimerAtBegin = -1;
    bool titleSeen = false;
    bool titleFirst = false;
};

// Half of a frame at 60 frames a second.
constexpr double kBusyFrameSeconds = 1.0 / 120.0;

RunFigures g_run;

double nowSeconds() {
    return static_cast<double>(os::perfCounter()) / static_cast<double>(os::perfFrequency());
}

} // namespace

void startRunFigures() {
    g_run = {};
    const char* value = std::getenv("QX_RUN_TICKS");
    if (value == nullptr) {
        return;
    }
    g_run.startedAt = nowSeconds();
    char* end = nullptr;
    const unsigned long long n = std::strtoull(value, &end, 10);
    // The whole value has to be a number from 1 to 2^40 - 1, or measuring stays off. "600" is
    // taken; "600x" stops at the x, an empty value leaves end at its start, and "-5" wraps to a
    // number far over the upper bound.
    if (end != value && *end == '\0' && n > 0 && n < (1ull << 40)) {
        g_run.tickLimit = n;
    }
}

bool runFiguresOn() {
    return g_run.tickLimit != 0;
}

void runFiguresDeviceReady() {
    if (runFiguresOn() && g_d3dDevice != nullptr &&
        g_d3dDevice->backend() == gfx::Backend::OpenGL) {
        gfx::countGlCalls(true);
        // Remembered so that printRunFigures reads the counters, and turns them off again, only
        // when they were turned on here.
        g_run.counting = true;
    }
}

void runFiguresFrameBegin() {
    if (!runFiguresOn()) {
        return;
    }
    g_run.frameBegin = nowSeconds();
    g_run.frameCpuBegin = os::threadCpuSeconds();
    g_run.sceneAtBegin = g_system.m_currentScene;
    // -1 while there is no game scene or it is still loading, so that the tests for 0 and 30 at
    // the frame's end cannot match.
    g_run.stageTimerAtBegin = g_gameScene != nullptr && !g_gameScene->hasFlag(GAME_SCENE_LOADING)
                                  ? g_gameScene->m_frameTimer.cur
                                  : -1;
    const bool titleLoaded = g_titleInf != nullptr && g_titleInf->m_loaded.load();
    // Has to be worked out before titleSeen is updated: it is then true for one frame only, the
    // first that begins with the title loaded.
    g_run.titleFirst = titleLoaded && !g_run.titleSeen;
    g_run.titleSeen = g_run.titleSeen || titleLoaded;
    if (g_run.firstBegin < 0.0) {
        g_run.firstBegin = g_run.frameBegin;
        g_run.cpuStart = os::processCpuSeconds();
    }
}

void runFiguresTickDone() {
    if (!runFiguresOn()) {
        return;
    }
    ++g_run.ticks;
    if (g_run.titleSeconds < 0.0 && g_titleInf != nullptr && g_titleInf->m_loaded.load()) {
        g_run.titleSeconds = nowSeconds() - g_run.startedAt;
        g_run.titleCpu = os::processCpuSeconds();
    }
    // The limit is halved in whole numbers: with 601 ticks the memory is read at tick 300. With a
    // limit of 1 the half is 0, which the count has already passed, so the figure stays 0.
    if (g_run.ticks == g_run.tickLimit / 2) {
        g_run.halfBytes = os::residentBytes();
    }
    // Ticks can go on after the request until the game really closes; the flag keeps it to one
    // request.
    if (g_run.ticks >= g_run.tickLimit && !g_run.closeAsked) {
        g_run.closeAsked = true;
        win::requestClose();
    }
}

void runFiguresFrameEnd(bool drawn) {
    if (!runFiguresOn() || g_run.firstBegin < 0.0) {
        return;
    }
    g_run.lastEnd = nowSeconds();
    g_run.slowest = std::max(g_run.slowest, g_run.lastEnd - g_run.frameBegin);
    const double cpu = os::threadCpuSeconds() - g_run.frameCpuBegin;
    g_run.slowestCpu = std::max(g_run.slowestCpu, cpu);
    const char* what = nullptr;
    // The first match wins, so a frame prints one line at most: a slow frame that also changes the
    // scene is reported as the scene change. The scene is compared with the one at the frame's
    // begin because the switch happens within the tick.
    if (g_run.sceneAtBegin != g_system.m_currentScene) {
        what = "scene-change";
    } else if (g_run.stageTimerAtBegin == 0) {
        what = "stage-start";
    } else if (g_run.stageTimerAtBegin == 30) {
        what = "stage-next";
    } else if (g_run.titleFirst) {
        what = "title-first";
    } else if (cpu > kBusyFrameSeconds) {
        what = "busy";
    }
    if (what != nullptr) {
        // The play record is the game scene's start-up thread's until it has handed it over:
        // -1 meanwhile.
        const bool readable = g_gameScene == nullptr || gameScenePublished();
        const int32_t stage = readable ? g_gameState.m_run.m_stage : -1;
        const int32_t demo =
            readable ? ((g_gameState.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE) != 0 ? 1 : 0) : -1;
        std::printf("run-moment what=%s frame=%llu scene=%d stage=%d demo=%d cpu_ms=%.2f "
                    "wall_ms=%.2f\n",
                    what, static_cast<unsigned long long>(g_run.ticks), g_system.m_currentScene,
                    stage, demo, cpu * 1000.0, (g_run.lastEnd - g_run.frameBegin) * 1000.0);
        // As it happens: a watcher of the run acts on the moments while the game goes on.
        std::fflush(stdout);
    }
    if (drawn) {
        ++g_run.frames;
    }
}

void printRunFigures() {
    if (!runFiguresOn()) {
        return;
    }
    const double seconds = g_run.lastEnd - g_run.firstBegin;
    const double perSecond = seconds > 0.0 ? 1.0 / seconds : 0.0;
    // With no frame drawn the divisor is 1, so the per-frame figures do not divide by zero.
    const double frames = g_run.frames > 0 ? static_cast<double>(g_run.frames) : 1.0;
    const gfx::GlCallCounts gl = g_run.counting ? gfx::glCallCounts() : gfx::GlCallCounts{};
    std::printf("run-figures ticks=%llu seconds=%.3f ticks_per_s=%.2f frames_per_s=%.2f "
                "slowest_frame_ms=%.2f slowest_frame_cpu_ms=%.2f cpu_per_s=%.3f rss_half_mib=%.2f "
                "rss_end_mib=%.2f "
                "gl_calls_per_frame=%.1f gl_uniforms_per_frame=%.1f gl_draws_per_frame=%.1f "
                "gl_clears_per_frame=%.2f title_s=%.3f title_cpu_s=%.3f\n",
                static_cast<unsigned long long>(g_run.ticks), seconds,
                static_cast<double>(g_run.ticks) * perSecond,
                static_cast<double>(g_run.frames) * perSecond, g_run.slowest * 1000.0,
                g_run.slowestCpu * 1000.0, (os::processCpuSeconds() - g_run.cpuStart) * perSecond,
                static_cast<double>(g_run.halfBytes) / (1024.0 * 1024.0),
                static_cast<double>(os::residentBytes()) / (1024.0 * 1024.0),
                static_cast<double>(gl.calls) / frames, static_cast<double>(gl.uniforms) / frames,
                static_cast<double>(gl.draws) / frames, static_cast<double>(gl.clears) / frames,
                g_run.titleSeconds, g_run.titleCpu);
    std::fflush(stdout);
    if (g_run.counting) {
        gfx::countGlCalls(false);
    }
    // With the limit back at 0, a second call prints nothing.
    g_run = {};
}
