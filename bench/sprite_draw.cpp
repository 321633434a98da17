// Drawing 4,000 sprites on the headless device: CPU time per frame, and how many quads each
// draw call carries. The layer figures compare the same sprites on one layer and spread over
// every layer, both through the real layer tasks; the plain loop that writes the same vertex
// bytes is the floor for the quad emission.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anm/anm_camera.h"
#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm_bench_file.h"
#include "app/app.h"
#include "core/app/tasks.h"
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

constexpr int32_t kSprites = 4000;

// The layers that have drawing tasks, sprite i on the (i * 39 / 4000)th of them, so that each
// layer holds a run of about a hundred sprites.
int32_t taskLayer(int32_t i) {
    const int32_t wanted = i * kLayerTaskCount / kSprites;
    int32_t n = 0;
    for (int32_t layer = 0; layer <= 42; ++layer) {
        if (layerTaskPriority(layer) >= 0 && n++ == wanted) {
            return layer;
        }
    }
    return 5;
}

struct Scene {
    gfx::HeadlessDevice* device = nullptr;
    std::vector<AnmVmInf*> sprites;
    bool ok = false;

    // 4,000 sprites inside every camera's view, their blend mode changing every runLength
    // sprites (0 normal, 1 additive), every eighth one rotated; on layer 5 or spread over all.
    Scene(int32_t runLength, bool allLayers, bool tasks) {
        g_locksEnabled = true;
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
        device->setRecordVertices(false);
        if (tasks) {
            g_taskLists = std::make_unique<TaskListInf>();
        }
        useGfxForAnmTextures(device);
        (void)createAnmManager();
        g_window.g_screenSize = {640, 480};
        g_window.g_screenScale = 1.0f;
        initCameras();
        applyCamera(2);
        AnmFileInf* file = loadBenchAnmFile(kFile);
        if (file == nullptr) {
            return;
        }
        for (int32_t i = 0; i < kSprites; ++i) {
            AnmVmInf* vm = nullptr;
            AnmVmId id = 0;
            const Vec3 pos{static_cast<float>(160 + (i * 37) % 280),
                           static_cast<float>(60 + (i * 53) % 340), 0.0f};
            createVmAt(file, &id, 0, &pos, 0.0f, allLayers ? taskLayer(i) : 5, &vm);
            sprites.push_back(vm);
            setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 0);
            setFlagField(&vm->m_drawFlags, DRAW_BLEND_SHIFT, 4,
                         static_cast<uint32_t>((i / runLength) % 2));
            if (i % 8 == 0) {
                setFlagField(&vm->m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, 1);
                vm->m_rotation.z = 0.3f;
            }
        }
        ok = true;
    }
    ~Scene() {
        destroyAnmManager();
        setAnmTextureDevice(nullptr);
        if (g_taskLists != nullptr) {
            g_taskLists.reset();
        }
        g_d3dDevice.reset();
        g_locksEnabled = false;
    }

    // Quads drawn by the frame, from the record.
    [[nodiscard]] uint64_t quads() const {
        uint64_t n = 0;
        for (const gfx::RecordedDraw& d : device->draws()) {
            n += d.count / 2;
        }
        return n;
    }
};

void report(benchmark::State& state, const Scene& scene) {
    const size_t draws = scene.device->draws().size();
    state.counters["draws"] = static_cast<double>(draws);
    state.counters["quads"] = static_cast<double>(scene.quads());
    state.counters["quads_per_draw"] =
        draws != 0 ? static_cast<double>(scene.quads()) / static_cast<double>(draws) : 0.0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSprites);
}

// One layer drawn by itself.
void drawLayer5(benchmark::State& state, int32_t runLength) {
    Scene scene(runLength, false, false);
    if (!scene.ok) {
        state.SkipWithError("the file did not assemble");
        return;
    }
    for (auto _ : state) {
        scene.device->clearCalls();
        resetSpriteBatch();
        markSpriteStatesUnknown();
        benchmark::DoNotOptimize(drawVmLayer(5));
        flushSpriteBatch();
    }
    report(state, scene);
}

// Every layer task of a frame in its drawing order.
void drawThroughTasks(benchmark::State& state, bool allLayers) {
    Scene scene(100, allLayers, true);
    if (!scene.ok) {
        state.SkipWithError("the file did not assemble");
        return;
    }
    for (auto _ : state) {
        scene.device->clearCalls();
        resetSpriteBatch();
        markSpriteStatesUnknown();
        benchmark::DoNotOptimize(runDrawTasks());
        flushSpriteBatch();
    }
    report(state, scene);
}

void BM_Draw4000RunsOf100(benchmark::State& state) {
    drawLayer5(state, 100);
}
BENCHMARK(BM_Draw4000RunsOf100)->Unit(benchmark::kMicrosecond);

void BM_Draw4000Alternating(benchmark::State& state) {
    drawLayer5(state, 1);
}
BENCHMARK(BM_Draw4000Alternating)->Unit(benchmark::kMicrosecond);

// The aim for the quad emission: at most 2x the plain loop below.
void BM_Draw4000SameState(benchmark::State& state) {
    drawLayer5(state, kSprites);
}
BENCHMARK(BM_Draw4000SameState)->Unit(benchmark::kMicrosecond);

// The aim for the layer walk: all layers at most 1.2x one layer.
void BM_LayerTasks4000OnOneLayer(benchmark::State& state) {
    drawThroughTasks(state, false);
}
BENCHMARK(BM_LayerTasks4000OnOneLayer)->Unit(benchmark::kMicrosecond);

void BM_LayerTasks4000OnAllLayers(benchmark::State& state) {
    drawThroughTasks(state, true);
}
BENCHMARK(BM_LayerTasks4000OnAllLayers)->Unit(benchmark::kMicrosecond);

// A quad's six vertices (TL TR BL, TR BL BR) from its left, top, size, colour and texture
// corners, as the plain loop below writes them; returns the vertex after them.
[[gnu::always_inline]] inline AnmVertex2d* writePlainQuad(AnmVertex2d* v, float l, float t, float w,
                                                          float h, uint32_t colour, float u0,
                                                          float v0, float u1, float v1) {
    const AnmVertex2d q[4] = {{l, t, 0, 1, colour, u0, v0},
                              {l + w, t, 0, 1, colour, u1, v0},
                              {l, t + h, 0, 1, colour, u0, v1},
                              {l + w, t + h, 0, 1, colour, u1, v1}};
    v[0] = q[0];
    v[1] = q[1];
    v[2] = q[2];
    v[3] = q[1];
    v[4] = q[2];
    v[5] = q[3];
    return v + 6;
}

// The same 4,000 quads' vertex bytes (six vertices each, as the batch holds them) written by a
// plain loop from positions, sizes, a colour and texture corners.
void BM_Write4000QuadsPlain(benchmark::State& state) {
    struct Sprite {
        float x, y, w, h;
        uint32_t colour;
        float u0, v0, u1, v1;
    };
    std::vector<Sprite> sprites(kSprites);
    for (int32_t i = 0; i < kSprites; ++i) {
        sprites[i] = {static_cast<float>(160 + (i * 37) % 280),
                      static_cast<float>(60 + (i * 53) % 340),
                      32.0f,
                      32.0f,
                      0xffffffffu,
                      0.0f,
                      0.0f,
                      0.5f,
                      0.5f};
    }
    auto out = std::make_unique<AnmVertex2d[]>(size_t{kSprites} * 6);
    for (auto _ : state) {
        AnmVertex2d* v = out.get();
        for (const Sprite& s : sprites) {
            const float l = s.x - s.w / 2;
            const float t = s.y - s.h / 2;
            const AnmVertex2d q[4] = {{l, t, 0, 1, s.colour, s.u0, s.v0},
                                      {l + s.w, t, 0, 1, s.colour, s.u1, s.v0},
                                      {l, t + s.h, 0, 1, s.colour, s.u0, s.v1},
                                      {l + s.w, t + s.h, 0, 1, s.colour, s.u1, s.v1}};
            v[0] = q[0];
            v[1] = q[1];
            v[2] = q[2];
            v[3] = q[1];
            v[4] = q[2];
            v[5] = q[3];
            v += 6;
        }
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSprites);
}
BENCHMARK(BM_Write4000QuadsPlain)->Unit(benchmark::kMicrosecond);

// The plain loop again, but with what it reads taken from the sprites' own records of the
// same-state run: the cache lines a quad's draw must read (its position, size, colour and
// texture corners, and the flags, links and hook that say how it is drawn), asked for ahead
// as the draw asks for them. The plain loop reads a packed array instead; the difference
// between the two is memory the draw cannot leave out.
void BM_Write4000QuadsFromRecords(benchmark::State& state) {
    Scene scene(kSprites, false, false);
    if (!scene.ok) {
        state.SkipWithError("the file did not assemble");
        return;
    }
    const std::vector<AnmVmInf*>& sprites = scene.sprites;
    auto out = std::make_unique<AnmVertex2d[]>(size_t{kSprites} * 6);
    for (auto _ : state) {
        AnmVertex2d* v = out.get();
        for (size_t i = 0; i < sprites.size(); ++i) {
            if (i + 6 < sprites.size()) {
                prefetchVmDrawFields(sprites[i + 6]);
            }
            const AnmVmInf* s = sprites[i];
            if (s->m_rootVm != nullptr || s->m_parentVm != nullptr || s->m_drawHookId != 0 ||
                (s->m_drawFlags & s->m_runFlags & 1u) != 0 || s->m_fileSlot < 0) {
                continue;
            }
            const float w = s->m_imageSize.x * s->m_scale.x;
            const float h = s->m_imageSize.y * s->m_scale.y;
            const float l = s->m_basePos.x + s->m_position.x + s->m_drawOffset.x - w / 2;
            const float t = s->m_basePos.y + s->m_position.y + s->m_drawOffset.y - h / 2;
            const AnmUv* uv = s->m_uvCorners;
            v = writePlainQuad(v, l, t, w, h, argbOf(s->m_colour1), uv[0].u, uv[0].v, uv[3].u,
                               uv[3].v);
        }
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSprites);
}
BENCHMARK(BM_Write4000QuadsFromRecords)->Unit(benchmark::kMicrosecond);

} // namespace
