// Stage 1 of the sample data as the game runs it: one logic tick (every calculation task) at
// the stage's densest moment, and the same tick at full load (the bullet pool full, half of it
// under transforms, 64 lasers of each kind and 4,000 more sprites); then the drawing pass of
// that frame on the headless device and on OpenGL (under xvfb-run: `xvfb-run -a
// build/release/bench_stage_tick`). The floors beside them, measured in the same run, are
// what the tick and the draw are read against: the cache lines they must touch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "bench_game.h"
#include "floor_lines.h"
#include "full_load.h"
#include "game/bullet/bullet_manager.h"
#include "game/laser/laser.h"
#include "gl_window.h"
#include "platform/gfx/headless.h"
#include "platform/window/window.h"

namespace {

using namespace full_load;

void loadCounters(benchmark::State& state) {
    state.counters["bullets"] = g_bulletManager != nullptr ? g_bulletManager->activeCount() : 0;
    state.counters["lasers"] = bench_game::laserCount();
    state.counters["enemies"] = g_enemyManager != nullptr ? g_enemyManager->m_enemyCount : 0;
    state.counters["frame"] = 0;
}

void stageTick(benchmark::State& state, bool fullLoad) {
    bench_game::Game run;
    std::string why;
    if (!run.begin(nullptr, &why) || !toDensest(&run)) {
        state.SkipWithError(why.empty() ? "the stage ended before its densest moment"
                                        : why.c_str());
        return;
    }
    if (fullLoad && !addSettledFullLoad(&run)) {
        state.SkipWithError("the game ended");
        return;
    }
    loadCounters(state);
    state.counters["frame"] = run.frame();
    for (auto _ : state) {
        if (!run.tick()) {
            state.SkipWithError("the game ended");
            break;
        }
    }
}

void BM_StageTickDensest(benchmark::State& state) {
    stageTick(state, false);
}
BENCHMARK(BM_StageTickDensest)->Iterations(kWindow)->Repetitions(5)->Unit(benchmark::kMicrosecond);

void BM_StageTickFullLoad(benchmark::State& state) {
    stageTick(state, true);
}
BENCHMARK(BM_StageTickFullLoad)->Iterations(kWindow)->Repetitions(5)->Unit(benchmark::kMicrosecond);

void stageDraw(benchmark::State& state, bool gl) {
    std::string why;
    std::unique_ptr<gfx::Device> device;
    if (gl && (device = openGlWindow("stage tick", &why)) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    {
        bench_game::Game run;
        if (!run.begin(std::move(device), &why) || !toDensest(&run)) {
            state.SkipWithError(why.empty() ? "the stage ended before its densest moment"
                                            : why.c_str());
        } else {
            (void)addSettledFullLoad(&run);
            loadCounters(state);
            state.counters["frame"] = run.frame();
            auto* headless = gl ? nullptr : static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
            if (headless != nullptr) {
                headless->setRecordVertices(false);
            }
            size_t draws = 0;
            for (auto _ : state) {
                if (headless != nullptr) {
                    headless->clearCalls();
                }
                bench_game::drawPass(g_d3dDevice.get());
                if (gl) {
                    (void)g_d3dDevice->present();
                }
                draws = headless != nullptr ? headless->draws().size() : 0;
            }
            if (headless != nullptr) {
                state.counters["draws"] = static_cast<double>(draws);
                double vertices = 0;
                for (const gfx::RecordedDraw& d : headless->draws()) {
                    vertices += d.vertexCount();
                }
                state.counters["vertices"] = vertices;
            }
        }
    }
    if (gl) {
        win::shutdownVideo();
    }
}

void BM_StageDrawFullLoadHeadless(benchmark::State& state) {
    stageDraw(state, false);
}
BENCHMARK(BM_StageDrawFullLoadHeadless)->Unit(benchmark::kMicrosecond);

void BM_StageDrawFullLoadGl(benchmark::State& state) {
    stageDraw(state, true);
}
BENCHMARK(BM_StageDrawFullLoadGl)->Unit(benchmark::kMicrosecond);

// The floors: a loop over the cache lines the full-load tick and its headless draw must touch,
// in their own layout, measured in the same run; the figures read as ratios to these. The
// floor touches each line the work reads once, and stores once into each it writes; the draw's
// floor writes as many vertices into the sprite batch as the draw does. The written-lines
// floors are the first ones, kept for comparison: one read and one write of each line a tick
// wrote in the bullet pool, the sprite pool and the lasers' base records and of the first line
// of every live record, and for the draw six vertices a bullet and extra sprite besides.
bool toFullLoad(bench_game::Game* run, benchmark::State& state) {
    std::string why;
    if (!run->begin(nullptr, &why) || !toDensest(run)) {
        state.SkipWithError(why.empty() ? "the stage ended before its densest moment"
                                        : why.c_str());
        return false;
    }
    (void)addSettledFullLoad(run);
    loadCounters(state);
    return true;
}

void lineCounters(benchmark::State& state, const floor_lines::Lines& lines) {
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["written"] = static_cast<double>(lines.written);
}

void writtenLinesFloor(benchmark::State& state, bool draw) {
    bench_game::Game run;
    if (!toFullLoad(&run, state)) {
        return;
    }
    floor_lines::WrittenLinesWatch watch;
    (void)run.tick();
    const floor_lines::Lines lines = watch.after();
    lineCounters(state, lines);
    const auto quads = static_cast<size_t>(g_bulletManager->activeCount() + kExtraSprites);
    std::vector<AnmVertex2d> batch;
    for (auto _ : state) {
        floor_lines::touch(lines);
        if (draw) {
            batch.resize(6 * quads);
            for (size_t i = 0; i < batch.size(); ++i) {
                const float f = static_cast<float>(i);
                batch[i] = {f, f, 0.0f, 1.0f, 0xffffffffu, 0.0f, 1.0f};
            }
            benchmark::DoNotOptimize(batch.data());
        }
        benchmark::ClobberMemory();
    }
}

void BM_StageTickFullLoadWrittenLinesFloor(benchmark::State& state) {
    writtenLinesFloor(state, false);
}
BENCHMARK(BM_StageTickFullLoadWrittenLinesFloor)->Repetitions(5)->Unit(benchmark::kMicrosecond);

void BM_StageDrawFullLoadWrittenLinesFloor(benchmark::State& state) {
    writtenLinesFloor(state, true);
}
BENCHMARK(BM_StageDrawFullLoadWrittenLinesFloor)->Repetitions(5)->Unit(benchmark::kMicrosecond);

void BM_StageTickFullLoadFloor(benchmark::State& state) {
    bench_game::Game run;
    if (!toFullLoad(&run, state)) {
        return;
    }
    const floor_lines::Lines lines = floor_lines::tickLines([&] { (void)run.tick(); });
    lineCounters(state, lines);
    for (auto _ : state) {
        floor_lines::touch(lines);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StageTickFullLoadFloor)->Repetitions(5)->Unit(benchmark::kMicrosecond);

void BM_StageDrawFullLoadFloor(benchmark::State& state) {
    bench_game::Game run;
    if (!toFullLoad(&run, state)) {
        return;
    }
    auto* headless = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    headless->setRecordVertices(false);
    const auto pass = [&] {
        headless->clearCalls();
        bench_game::drawPass(g_d3dDevice.get());
    };
    pass();
    uint32_t vertices = 0;
    const floor_lines::Lines lines = floor_lines::drawLines(pass, headless, &vertices);
    lineCounters(state, lines);
    state.counters["vertices"] = vertices;
    AnmVertex2d* batch = g_anmManager->m_draw->m_quadBatch.get();
    for (auto _ : state) {
        floor_lines::touch(lines);
        for (uint32_t i = 0; i < vertices; ++i) {
            const float f = static_cast<float>(i);
            batch[i] = {f, f, 0.0f, 1.0f, 0xffffffffu, 0.0f, 1.0f};
        }
        benchmark::DoNotOptimize(batch);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StageDrawFullLoadFloor)->Repetitions(5)->Unit(benchmark::kMicrosecond);

} // namespace
