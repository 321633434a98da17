// Stage 1 of the sample data as the game runs it: one logic tick (every calculation task) at
// the stage's densest moment, and the same tick at full load (the bullet pool full, half of it
// under transforms, 64 lasers of each kind and 4,000 more sprites); then the drawing pass of
// that frame on the headless device and on OpenGL (under xvfb-run: `xvfb-run -a
// build/release/bench_stage_tick`). Sorting 100,000 numbers is the reference the figures are
// read against, since the machines here vary from run to run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm_bench_file.h"
#include "app/app.h"
#include "core/app/tasks.h"
#include "core/draw/camera.h"
#include "core/input/input.h"
#include "core/maths/rng.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/laser/laser.h"
#include "game/replay/headless_run.h"
#include "game/scene/game_scene.h"
#include "gl_window.h"
#include "platform/gfx/headless.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

namespace {

namespace fs = std::filesystem;

// Frames looked through for the densest moment, and ticks measured around it.
constexpr int32_t kScanFrames = 2400;
constexpr int32_t kWindow = 30;
constexpr int32_t kFullBullets = kBulletPoolSize;
constexpr int32_t kLasersPerKind = 64;
constexpr int32_t kExtraSprites = 4000;

// Shot in bursts, sways, slows now and then; never bombs, so that the bullets stay.
uint32_t scriptedInput(int32_t frame) {
    uint32_t word = (frame / 40) % 3 != 2 ? INPUT_SHOT : 0u;
    word |= (frame / 23) % 2 == 0 ? INPUT_LEFT : INPUT_RIGHT;
    if ((frame / 150) % 4 == 1) {
        word |= INPUT_SLOW;
    }
    return word;
}

int32_t laserCount() {
    return g_laserManager != nullptr ? g_laserManager->m_count : 0;
}

// What a tick moves: bullets, lasers and enemies.
int32_t loadNow() {
    const int32_t bullets = g_bulletManager != nullptr ? g_bulletManager->activeCount() : 0;
    const int32_t enemies = g_enemyManager != nullptr ? g_enemyManager->m_enemyCount : 0;
    return bullets + 8 * laserCount() + 4 * enemies;
}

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

// One game of stage 1 on scripted input, from the built archive beside this program.
class StageRun {
public:
    ~StageRun() {
        endHeadlessRun();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    // False, with why, when the data or the game cannot be had.
    bool begin(std::unique_ptr<gfx::Device> device, std::string* why) {
        m_folder = fs::temp_directory_path() / ("qx09_bench_stage_" + std::to_string(getpid()));
        fs::create_directories(m_folder / "replay");
        const std::string archive = os::exeFolder() + "/qx09.dat";
        if (!beginHeadlessRun(archive.c_str(), m_folder.string().c_str(), std::move(device))) {
            *why = "no sample data beside the benchmark (" + archive + ")";
            return false;
        }
        g_window.g_screenSize = {640, 480};
        g_window.g_screenScale = 1.0f;
        initCameras();
        return true;
    }
    bool start() {
        stopHeadlessGame();
        g_gameState.m_run.m_stage = 1;
        g_gameState.m_run.m_character = 0;
        g_gameState.m_run.m_shotType = 0;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        g_currentStageRecord = &g_stageRecords[1];
        rngSeed(&g_gameRng, 0x5eed);
        rngSeed(&g_effectRng, 0x5eed);
        m_frame = 0;
        return startHeadlessGame(0);
    }
    bool tick() { return runHeadlessFrame(scriptedInput(m_frame++)); }
    // The frame of the first game on which the load peaks.
    int32_t densestFrame() {
        int32_t best = 0;
        int32_t bestLoad = -1;
        for (int32_t f = 0; f < kScanFrames && tick(); ++f) {
            const int32_t load = loadNow();
            if (load > bestLoad) {
                bestLoad = load;
                best = f;
            }
        }
        return best;
    }
    // A new game run to a little before its densest moment; false when the game ended first.
    bool toDensest() {
        if (!start()) {
            return false;
        }
        const int32_t densest = densestFrame();
        if (!start()) {
            return false;
        }
        for (int32_t f = 0; f < densest - kWindow / 2; ++f) {
            if (!tick()) {
                return false;
            }
        }
        return true;
    }
    [[nodiscard]] int32_t frame() const { return m_frame; }

private:
    fs::path m_folder;
    int32_t m_frame = 0;
};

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
    state.counters["lasers"] = laserCount();
    state.counters["enemies"] = g_enemyManager != nullptr ? g_enemyManager->m_enemyCount : 0;
    state.counters["frame"] = 0;
}

void stageTick(benchmark::State& state, bool fullLoad) {
    StageRun run;
    std::string why;
    if (!run.begin(nullptr, &why) || !run.toDensest()) {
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

// The frame loop's drawing pass, without its present.
void drawPass(gfx::Device* device) {
    device->beginScene();
    resetSpriteBatch();
    (void)runDrawTasks();
    flushSpriteBatch();
    device->setTexture(0, nullptr);
    device->endScene();
}

void stageDraw(benchmark::State& state, bool gl) {
    std::string why;
    std::unique_ptr<gfx::Device> device;
    if (gl && (device = openGlWindow("stage tick", &why)) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    {
        StageRun run;
        if (!run.begin(std::move(device), &why) || !run.toDensest()) {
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
                drawPass(g_d3dDevice.get());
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

// The reference: 100,000 pseudo-random numbers sorted.
void BM_ReferenceSort100k(benchmark::State& state) {
    std::vector<uint32_t> source(100000);
    uint32_t x = 12345;
    for (uint32_t& v : source) {
        x = x * 1664525u + 1013904223u;
        v = x;
    }
    std::vector<uint32_t> work;
    for (auto _ : state) {
        work = source;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_ReferenceSort100k)->Unit(benchmark::kMicrosecond);

} // namespace
