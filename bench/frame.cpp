#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/frame_loop.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/files/config.h"
#include "platform/gfx/headless.h"
#include "platform/window/window.h"

namespace {

// A clock the benchmark moves on by one tick before every step, so every step runs one.
double g_now = 0.0;
double tickingClock() {
    return g_now;
}
void noSleep(uint32_t) {}

TaskResult keepGoing(void*) {
    return TaskResult::Continue;
}

// The frame loop's own cost for one tick: the pacing, an otherwise empty calculation pass,
// an empty drawing pass and the present, on the headless device.
void frameStepBenchmark(benchmark::State& state, uint8_t frameSkip) {
    g_locksEnabled = true;
    (void)win::initVideo(true);
    resetAppForTest();
    resetConfigForTest();
    g_config.m_frameSkip = frameSkip;
    g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
    auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    g_frameClock.now = tickingClock;
    g_frameClock.sleepMs = noSleep;
    g_taskLists = std::make_unique<TaskListInf>();
    // The calculation list needs one entry, or the pass reads as a quit.
    TaskEntryInf* tick = newTaskEntry(&keepGoing);
    tick->setEnabled(true);
    (void)addCalcTask(tick, 1);
    g_window.g_frameSkipCounter = 0;
    for (auto _ : state) {
        g_now += kTickSeconds;
        benchmark::DoNotOptimize(runFrameTimed(&g_window));
        device->clearCalls();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    shutdownTaskLists();
    resetFrameForTest();
    resetAppForTest();
    win::shutdownVideo();
    g_locksEnabled = false;
}

void BM_TimedFrameStep(benchmark::State& state) {
    frameStepBenchmark(state, 0);
}
BENCHMARK(BM_TimedFrameStep);

void BM_TimedFrameStepFrameSkip2(benchmark::State& state) {
    frameStepBenchmark(state, 2);
}
BENCHMARK(BM_TimedFrameStepFrameSkip2);

} // namespace
