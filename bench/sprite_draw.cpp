// Drawing 4,000 sprites of mixed blend modes on the headless device: CPU time per frame, and
// how many quads each draw call carries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm_bench_file.h"
#include "core/app/app.h"
#include "core/app/thread.h"
#include "core/draw/camera.h"
#include "datakit/anm_asm.h"
#include "platform/gfx/headless.h"

namespace {

const char* kFile = R"(
entry
  size 64 64
  name @
  sprite 0 0 32 32
  sprite 32 0 32 32
  script
    0 sprite 0
    0 static
    1 end
)";

// 4,000 sprites on layer 5, their blend mode changing every runLength sprites (0 normal,
// 1 additive), every eighth one rotated.
void drawSprites(benchmark::State& state, int32_t runLength) {
    g_locksEnabled = true;
    g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
    auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    device->setRecordVertices(false);
    useGfxForAnmTextures(device);
    (void)createAnmManager();
    installAnmDrawHooks();
    g_window.g_screenSize = {640, 480};
    g_window.g_screenScale = 1.0f;
    initCameras();
    applyCamera(2);
    AnmFileInf* file = loadBenchAnmFile(kFile);
    if (file == nullptr) {
        state.SkipWithError("the file did not assemble");
        return;
    }
    for (int32_t i = 0; i < 4000; ++i) {
        AnmVmInf* vm = nullptr;
        AnmVmId id = 0;
        const Vec3 pos{static_cast<float>(16 + (i * 37) % 600),
                       static_cast<float>(16 + (i * 53) % 440), 0.0f};
        createVmAt(file, &id, 0, &pos, 0.0f, 5, &vm);
        setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 0);
        setFlagField(&vm->m_drawFlags, DRAW_BLEND_SHIFT, 4,
                     static_cast<uint32_t>((i / runLength) % 2));
        if (i % 8 == 0) {
            setFlagField(&vm->m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, 1);
            vm->m_rotation.z = 0.3f;
        }
    }
    size_t draws = 0;
    for (auto _ : state) {
        device->clearCalls();
        resetSpriteBatch();
        markSpriteStatesUnknown();
        benchmark::DoNotOptimize(drawVmLayer(5));
        flushSpriteQuads();
        draws = device->draws().size();
    }
    state.counters["draws"] = static_cast<double>(draws);
    state.counters["quads_per_draw"] = draws != 0 ? 4000.0 / static_cast<double>(draws) : 0.0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4000);
    destroyAnmManager();
    setAnmTextureDevice(nullptr);
    g_d3dDevice.reset();
    g_locksEnabled = false;
}

void BM_Draw4000RunsOf100(benchmark::State& state) {
    drawSprites(state, 100);
}
BENCHMARK(BM_Draw4000RunsOf100)->Unit(benchmark::kMicrosecond);

void BM_Draw4000Alternating(benchmark::State& state) {
    drawSprites(state, 1);
}
BENCHMARK(BM_Draw4000Alternating)->Unit(benchmark::kMicrosecond);

} // namespace
