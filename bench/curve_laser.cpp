// One curve laser circling on a turning piece, updated frame after frame from a given age: what
// a frame of it costs at age 100 and at age 100,000 (and between), read against the sort
// reference of the same run.
//
//   build/release/bench_curve_laser
#include <benchmark/benchmark.h>

#include <string>

#include "bench_game.h"
#include "game/bullet/bullet_types.h"
#include "game/laser/laser.h"
#include "game/laser/laser_kinds.h"

namespace {

// Frames measured from each age: few enough that the oldest stays short of the piece's end.
constexpr int64_t kFrames = 1000;

void BM_CurveLaserFrameAtAge(benchmark::State& state) {
    bench_game::Game run;
    std::string why;
    if (!run.begin(nullptr, &why) || !run.runTo({1, 1, -1, true}, 10)) {
        state.SkipWithError(why.empty() ? "the stage could not be started" : why.c_str());
        return;
    }
    LaserCurveParamInf p;
    initLaserCurveParams(&p);
    p.m_pos = {0.0f, 100.0f, 0.0f};
    p.m_speed = 2.0f;
    p.m_width = 12.0f;
    p.m_nodeCount = 64;
    p.m_clock = static_cast<float>(state.range(0));
    p.m_shootSound = -1;
    p.m_exSound = -1;
    // A turn from age 0 on, held on screen for ever.
    p.m_ex[0].m_type = EX_ANGULAR;
    p.m_ex[0].m_async = 1;
    p.m_ex[0].m_iArg[0] = -1;
    p.m_ex[0].m_fArg[1] = 0.05f;
    p.m_ex[1].m_type = EX_OFFSCREEN;
    p.m_ex[1].m_async = 1;
    p.m_ex[1].m_iArg[0] = 1 << 30;
    if (g_laserManager == nullptr || g_laserManager->spawnLaser(LASER_CURVE, &p) == 0) {
        state.SkipWithError("no laser");
        return;
    }
    auto* laser = static_cast<LaserCurveInf*>(g_laserManager->m_tail->owner);
    // The first update adds the turn and walks it to the laser's age once.
    (void)laser->update();
    for (auto _ : state) {
        benchmark::DoNotOptimize(laser->update());
    }
    state.counters["age"] = laser->m_lifeTimer.curF;
    state.counters["nodes"] = laser->nodeCount();
}
BENCHMARK(BM_CurveLaserFrameAtAge)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(16000)
    ->Arg(100000)
    ->Iterations(kFrames)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace
