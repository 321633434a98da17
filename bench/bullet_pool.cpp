// The bullet manager with its pool full: one calculation pass (2,000 bullets moving, half of
// them turning under a running transform, each tested against the player), the drawing pass
// of the same bullets on the headless device, and the ten rings that fill the pool shot at once.
// The pass of 2,000 bullets without transforms is the reference the others are read against.
#include <benchmark/benchmark.h>

#include <memory>

#include "anm/anm_camera.h"
#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm_bench_file.h"
#include "app/app.h"
#include "core/app/thread.h"
#include "core/draw/camera.h"
#include "game/bullet/bullet_manager.h"
#include "game/player/player.h"
#include "platform/gfx/headless.h"

namespace {

// The type scripts wait after showing their image, as the game's own do.
const char* kFile = R"(
entry
  size 64 64
  format 5
  texture 64 64 5
    fill FFFFFFFF
  sprites 0 0 16 16 4 600
  script 35 30 1
    0 sprite 0
    0 wait
    0 label 2
    0 wait
    1 end
)";

struct BenchWorld {
    BenchWorld() {
        g_locksEnabled = true;
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        device()->setRecordVertices(false);
        useGfxForAnmTextures(device());
        (void)createAnmManager();
        g_window.g_screenSize = {640, 480};
        g_window.g_screenScale = 1.0f;
        initCameras();
        applyCamera(2);
        // The player at its starting point, below the rings: each bullet is tested against
        // it and none reaches it.
        g_player = std::make_unique<PlayerInf>();
        g_player->m_sht = std::make_unique<ShtFile>();
        g_player->m_state = PLAYER_NORMAL;
        g_player->m_pos = {0.0f, 400.0f, 0.0f};
        if (loadBenchAnmFile(kFile, ANM_SLOT_BULLET) != nullptr) {
            manager = BulletManagerInf::create();
        }
    }
    ~BenchWorld() {
        BulletManagerInf::destroy(manager);
        destroyAnmManager();
        setAnmTextureDevice(nullptr);
        g_d3dDevice.reset();
        g_player.reset();
        g_locksEnabled = false;
    }
    gfx::HeadlessDevice* device() { return static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get()); }

    // Ten rings of 200 slow bullets around the middle of the playfield; with transforms, every
    // other ring turns for as long as the benchmark runs.
    void fill(bool transforms) {
        manager->reset();
        shootRings(transforms);
    }
    void shootRings(bool transforms) {
        for (int32_t ring = 0; ring < 10; ++ring) {
            BulletShooterInf s;
            s.m_pos = {static_cast<float>(ring * 20 - 90), static_cast<float>(150 + ring * 10), 0};
            s.m_aimMode = AIM_RING;
            s.m_count = 200;
            s.m_layers = 1;
            s.m_speed1 = 0.001f;
            s.m_distance = 40.0f;
            s.m_type = ring % 4;
            s.m_exSound = -1;
            if (transforms && ring % 2 == 0) {
                s.m_ex[0].m_type = EX_ANGULAR;
                s.m_ex[0].m_fArg[1] = 0.01f;
                s.m_ex[0].m_iArg[0] = 1 << 30;
            }
            (void)manager->shoot(&s);
        }
    }

    BulletManagerInf* manager = nullptr;
};

void calcPass(benchmark::State& state, bool transforms) {
    BenchWorld world;
    if (world.manager == nullptr) {
        state.SkipWithError("no bullet manager");
        return;
    }
    world.fill(transforms);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BulletManagerInf::calcTask(world.manager));
    }
    state.counters["bullets"] = world.manager->activeCount();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBulletPoolSize);
}

void BM_BulletCalcPlain(benchmark::State& state) {
    calcPass(state, false);
}
BENCHMARK(BM_BulletCalcPlain)->Unit(benchmark::kMicrosecond);

void BM_BulletCalcHalfTransformed(benchmark::State& state) {
    calcPass(state, true);
}
BENCHMARK(BM_BulletCalcHalfTransformed)->Unit(benchmark::kMicrosecond);

void BM_BulletDraw(benchmark::State& state) {
    BenchWorld world;
    if (world.manager == nullptr) {
        state.SkipWithError("no bullet manager");
        return;
    }
    world.fill(true);
    (void)BulletManagerInf::calcTask(world.manager);
    for (auto _ : state) {
        world.device()->clearCalls();
        resetSpriteBatch();
        markSpriteStatesUnknown();
        benchmark::DoNotOptimize(BulletManagerInf::drawTask(world.manager));
        flushSpriteBatch();
    }
    state.counters["bullets"] = world.manager->activeCount();
    state.counters["draws"] = static_cast<double>(world.device()->draws().size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBulletPoolSize);
}
BENCHMARK(BM_BulletDraw)->Unit(benchmark::kMicrosecond);

// A burst: every bullet's record taken and its sprite started from its script.
void BM_BulletShoot2000(benchmark::State& state) {
    BenchWorld world;
    if (world.manager == nullptr) {
        state.SkipWithError("no bullet manager");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        world.manager->reset();
        state.ResumeTiming();
        world.shootRings(false);
    }
    state.counters["bullets"] = world.manager->activeCount();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBulletPoolSize);
}
BENCHMARK(BM_BulletShoot2000)->Unit(benchmark::kMicrosecond);

} // namespace
