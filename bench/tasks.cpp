/*
 * Times runCalcTasks over a list of trivial tasks, so the figure shows the cost of walking and
 * calling entries rather than of game work.
 */
#include <benchmark/benchmark.h>

#include "core/app/tasks.h"
#include "core/app/thread.h"

namespace {

TaskResult countTick(void* arg) {
    ++*static_cast<int64_t*>(arg);
    return TaskResult::Continue;
}

// One calculation pass over 2,000 enabled entries at mixed priorities, locks on as in play.
void BM_CalcPass2000(benchmark::State& state) {
    g_locksEnabled = true;
    g_taskLists = std::make_unique<TaskListInf>();
    int64_t ticks = 0;
    for (int i = 0; i < 2000; ++i) {
        TaskEntryInf* e = newTaskEntry(&countTick);
        e->m_arg = &ticks;
        e->m_flags |= TASK_FLAG_ENABLED;
        (void)addCalcTask(e, (i * 37) % 64);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(runCalcTasks());
    }
    // Counted per entry, not per pass: 10 iterations report 20,000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2000);
    benchmark::DoNotOptimize(ticks);
    // The entries point at the local ticks, so the list must not outlive this call.
    g_taskLists.reset();
    g_locksEnabled = false;
}
BENCHMARK(BM_CalcPass2000);

} // namespace
