#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm_bench_file.h"
#include "bench_game.h"
#include "core/app/thread.h"
#include "datakit/anm_asm.h"

namespace {

// A short looping script of the usual kind: move, turn, fade and pick an image.
const char* kScript = R"(
entry
  size 64 64
  name @
  sprite 0 0 32 32
  sprite 32 0 32 32
  script
    0 sprite 0
    0 angularVel 0 0 0.05
    top:
    0 posTime 30 4 10 20 0
    0 alphaTime 30 0 128
    0 fadd $F0 0.5
    10 randSprite 0 2
    20 iadd $I0 1
    30 jump top 0
    31 end
)";

// Sprites that only wait for their next instruction, most frames.
const char* kWaitingScript = R"(
entry
  size 64 64
  name @
  sprite 0 0 32 32
  script
    0 sprite 0
    top:
    60 iadd $I0 1
    60 jump top 0
    61 end
)";

// Sprites drawn only: their script ends in its first frame.
const char* kStillScript = R"(
entry
  size 64 64
  name @
  sprite 0 0 32 32
  script
    0 sprite 0
    0 static
    1 end
)";

// One frame of the world list's update with 4,000 sprites running the script, locks on.
void updateWorld4000(benchmark::State& state, const char* script) {
    g_locksEnabled = true;
    (void)createAnmManager();
    AnmFileInf* file = loadBenchAnmFile(script);
    if (file == nullptr) {
        state.SkipWithError("the script did not assemble");
        return;
    }
    for (int i = 0; i < 4000; ++i) {
        AnmVmId id = 0;
        createVm(file, &id, 0, 5);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(updateWorldVms(g_anmManager.get()));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4000);
    destroyAnmManager();
    g_locksEnabled = false;
}

void BM_UpdateWorld4000(benchmark::State& state) {
    updateWorld4000(state, kScript);
}
BENCHMARK(BM_UpdateWorld4000)->Unit(benchmark::kMicrosecond);

void BM_UpdateWorld4000Waiting(benchmark::State& state) {
    updateWorld4000(state, kWaitingScript);
}
BENCHMARK(BM_UpdateWorld4000Waiting)->Unit(benchmark::kMicrosecond);

void BM_UpdateWorld4000Still(benchmark::State& state) {
    updateWorld4000(state, kStillScript);
}
BENCHMARK(BM_UpdateWorld4000Still)->Unit(benchmark::kMicrosecond);

// An effect of the kind a cancel makes, one for each bullet: it grows and fades out.
const char* kEffectScript = R"(
entry
  size 64 64
  name @
  sprite 0 0 32 32
  script
    0 sprite 0
    0 scaleTime 20 0 2 2
    0 alphaTime 20 0 0
    20 delete
    21 end
)";

// Making 2,000 sprites from a script at once, as a whole-screen cancel does, into records that
// sprites of the same script used before; the sprites are let go between the iterations.
void BM_MakeFromScript2000(benchmark::State& state) {
    constexpr int kSprites = 2000;
    g_locksEnabled = true;
    (void)createAnmManager();
    AnmFileInf* file = loadBenchAnmFile(kEffectScript);
    if (file == nullptr) {
        state.SkipWithError("the script did not assemble");
        return;
    }
    std::vector<AnmVmId> ids(kSprites);
    auto make = [&] {
        for (AnmVmId& id : ids) {
            const Vec3 pos{192.0f, 224.0f, 0.0f};
            createVmAt(file, &id, 0, &pos, 0.0f, -1);
        }
    };
    auto letGo = [&] {
        updateWorldVms(g_anmManager.get());
        for (AnmVmId id : ids) {
            deleteVmById(id);
        }
        updateWorldVms(g_anmManager.get());
    };
    make();
    letGo();
    for (auto _ : state) {
        make();
        state.PauseTiming();
        letGo();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSprites);
    destroyAnmManager();
    g_locksEnabled = false;
}
BENCHMARK(BM_MakeFromScript2000)->Unit(benchmark::kMicrosecond);

} // namespace
