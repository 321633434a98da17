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
#include "anm_bench_file.h"
#include "bench_game.h"
#include "game/bullet/bullet_manager.h"
#include "game/laser/laser.h"
#include "gl_window.h"
#include "platform/gfx/headless.h"
#include "platform/window/window.h"

namespace {

// Frames looked through for the densest moment, and ticks measured around it.
constexpr int32_t kScanFrames = 2400;
constexpr int32_t kWindow = 30;
constexpr int32_t kFullBullets = kBulletPoolSize;
constexpr int32_t kLasersPerKind = 64;
constexpr int32_t kExtraSprites = 4000;

const char* kSpriteFile = R"(
entry
  size 64 64
  format 5
  texture 64 64 5
    fill FFFFFFFF
  sprite 0 0 16 16
  script
    0 sprite 0
    0 static
    1 end
)";

// Stage 1 at Normal, as the title starts it.
const bench_game::Start kStageOne{1, 1, -1, false};

// A new game of stage 1 run to a little before its densest moment; false when it ended first.
bool toDensest(bench_game::Game* game) {
    if (!game->start(kStageOne)) {
        return false;
    }
    const int32_t densest = game->densestFrame(kScanFrames);
    return game->runTo(kStageOne, densest - kWindow / 2);
}

// The pool filled with slow rings, every other one turning; 64 lasers of each kind; 4,000
// sprites over the field.
void addFullLoad() {
    for (int32_t ring = 0; g_bulletManager->activeCount() < kFullBullets && ring < 40; ++ring) {
        BulletShooterInf s;
        s.m_pos = {static_cast<float>((ring % 10) * 30 - 135), static_cast<float>(80 + ring * 8),
                   0.0f};
        s.m_aimMode = AIM_RING;
        s.m_count = std::min(100, kFullBullets - g_bulletManager->activeCount());
        s.m_layers = 1;
        s.m_speed1 = 0.001f;
        s.m_distance = 30.0f;
        s.m_type = ring % 4;
        s.m_exSound = -1;
        if (ring % 2 == 0) {
            s.m_ex[0].m_type = EX_ANGULAR;
            s.m_ex[0].m_fArg[1] = 0.01f;
            s.m_ex[0].m_iArg[0] = 1 << 30;
        }
        (void)g_bulletManager->shoot(&s);
    }
    for (int32_t i = 0; i < kLasersPerKind; ++i) {
        const float x = static_cast<float>(i * 6 - 190);
        LaserLineParamInf line;
        initLaserLineParams(&line);
        line.m_pos = {x, 40.0f, 0.0f};
        line.m_angle = 1.2f;
        line.m_length = 64.0f;
        line.m_maxLength = 96.0f;
        line.m_speed = 0.01f;
        line.m_width = 8.0f;
        line.m_shootSound = -1;
        line.m_exSound = -1;
        (void)g_laserManager->spawnLaser(LASER_LINE, &line);
        LaserInfiniteParamInf infinite;
        initLaserInfiniteParams(&infinite);
        infinite.m_pos = {x, 20.0f, 0.0f};
        infinite.m_angle = 1.5707964f;
        infinite.m_length = 300.0f;
        infinite.m_maxLength = 300.0f;
        infinite.m_width = 16.0f;
        infinite.m_expandTime = 4;
        infinite.m_activeTime = 1 << 30;
        infinite.m_shootSound = -1;
        infinite.m_exSound = -1;
        (void)g_laserManager->spawnLaser(LASER_INFINITE, &infinite);
        LaserCurveParamInf curve;
        initLaserCurveParams(&curve);
        curve.m_pos = {x, 60.0f, 0.0f};
        curve.m_angle = 1.0f;
        curve.m_speed = 0.05f;
        curve.m_width = 12.0f;
        curve.m_nodeCount = 32;
        curve.m_shootSound = -1;
        curve.m_exSound = -1;
        (void)g_laserManager->spawnLaser(LASER_CURVE, &curve);
        LaserBeamParamInf beam;
        initLaserBeamParams(&beam);
        beam.m_pos = {x, 100.0f, 0.0f};
        beam.m_length = 300.0f;
        beam.m_width = 4.0f;
        (void)g_laserManager->spawnLaser(LASER_BEAM, &beam);
    }
    AnmFileInf* file = loadBenchAnmFile(kSpriteFile, ANM_SLOT_HELP);
    for (int32_t i = 0; file != nullptr && i < kExtraSprites; ++i) {
        AnmVmId id = 0;
        const Vec3 pos{static_cast<float>((i * 37) % 384 - 192),
                       static_cast<float>(16 + (i * 53) % 420), 0.0f};
        createVmAt(file, &id, 0, &pos, 0.0f, 15);
    }
}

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
    if (fullLoad) {
        addFullLoad();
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
BENCHMARK(BM_StageTickDensest)->Iterations(kWindow)->Repetitions(3)->Unit(benchmark::kMicrosecond);

void BM_StageTickFullLoad(benchmark::State& state) {
    stageTick(state, true);
}
BENCHMARK(BM_StageTickFullLoad)->Iterations(kWindow)->Repetitions(3)->Unit(benchmark::kMicrosecond);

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
            addFullLoad();
            (void)run.tick();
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

// The floors: one read and one write of each cache line a full-load tick must touch, in address
// order (the records' own layout): every line that one measured tick wrote in the bullet
// pool, the sprite pool and the lasers, and the first line of every live record (its links and
// flags, which even a record with nothing to do is read for). A line read but never written
// is left out, so the floor is if anything low. The draw's floor adds each quad's six vertices
// written into a batch. The tick's and the draw's figures read as ratios to these.
struct Span {
    uint8_t* p;
    size_t bytes;
};

std::vector<Span> poolSpans() {
    std::vector<Span> spans;
    spans.push_back({reinterpret_cast<uint8_t*>(g_bulletManager->m_records.get()),
                     sizeof(BulletInf) * kBulletPoolSize});
    for (uint32_t i = 0; i < kAnmPoolSize; ++i) {
        if (g_anmManager->m_pool.made(i)) {
            spans.push_back({reinterpret_cast<uint8_t*>(&g_anmManager->m_pool[i]),
                             sizeof(AnmPoolSlot) * (kAnmPoolSize - i)});
            break;
        }
    }
    for (LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->next()) {
        spans.push_back({reinterpret_cast<uint8_t*>(l), sizeof(LaserDataInf)});
    }
    return spans;
}

uintptr_t lineOf(const void* p) {
    return reinterpret_cast<uintptr_t>(p) & ~uintptr_t{63};
}

// The lines one tick writes, with the first line of every live record; sorted.
std::vector<uintptr_t> linesATickTouches(bench_game::Game* run) {
    const std::vector<Span> spans = poolSpans();
    std::vector<std::vector<uint8_t>> before;
    for (const Span& s : spans) {
        before.emplace_back(s.p, s.p + s.bytes);
    }
    std::vector<uintptr_t> lines;
    for (BulletNode* n = g_bulletManager->m_activeList.next; n != nullptr; n = n->next) {
        lines.push_back(lineOf(n->owner));
    }
    for (AnmVmNode* head : {g_anmManager->m_worldHead, g_anmManager->m_uiHead}) {
        for (AnmVmNode* n = head; n != nullptr; n = n->next) {
            lines.push_back(lineOf(n->owner));
            lines.push_back(lineOf(n));
        }
    }
    (void)run->tick();
    // The lasers live while the tick runs: the ones gone since are not compared.
    const std::vector<Span> after = poolSpans();
    for (size_t k = 0; k < spans.size(); ++k) {
        const bool kept = std::any_of(after.begin(), after.end(),
                                      [&](const Span& s) { return s.p == spans[k].p; });
        if (!kept) {
            continue;
        }
        for (size_t i = 0; i < spans[k].bytes; ++i) {
            if (spans[k].p[i] != before[k][i]) {
                lines.push_back(lineOf(spans[k].p + i));
                i = (lineOf(spans[k].p + i) + 63) - reinterpret_cast<uintptr_t>(spans[k].p);
            }
        }
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

void loadFloor(benchmark::State& state, bool draw) {
    bench_game::Game run;
    std::string why;
    if (!run.begin(nullptr, &why) || !toDensest(&run)) {
        state.SkipWithError(why.empty() ? "the stage ended before its densest moment"
                                        : why.c_str());
        return;
    }
    addFullLoad();
    (void)run.tick();
    loadCounters(state);
    const std::vector<uintptr_t> lines = linesATickTouches(&run);
    state.counters["lines"] = static_cast<double>(lines.size());
    const auto quads = static_cast<size_t>(g_bulletManager->activeCount() + kExtraSprites);
    std::vector<AnmVertex2d> batch;
    for (auto _ : state) {
        for (const uintptr_t line : lines) {
            // The same byte back: a volatile store is kept, and the records stay as they were.
            auto* b = reinterpret_cast<volatile uint8_t*>(line);
            const uint8_t v = *b;
            *b = v;
        }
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

void BM_StageTickFullLoadFloor(benchmark::State& state) {
    loadFloor(state, false);
}
BENCHMARK(BM_StageTickFullLoadFloor)->Repetitions(3)->Unit(benchmark::kMicrosecond);

void BM_StageDrawFullLoadFloor(benchmark::State& state) {
    loadFloor(state, true);
}
BENCHMARK(BM_StageDrawFullLoadFloor)->Repetitions(3)->Unit(benchmark::kMicrosecond);

} // namespace
