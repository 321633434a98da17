// GL calls per draw on the OpenGL device (under xvfb-run: bench/game_run.sh's display or
// `xvfb-run -a build/release/bench_gl_calls`): runs of quads whose one state value changes
// from draw to draw, or none; the counts are those the device sends, per draw.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "gl_window.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gl_count.h"
#include "platform/window/window.h"

namespace {

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Draws 1,000 quads a frame; changes says how many state values each draw changes.
void drawQuads(benchmark::State& state, int changes) {
    std::string why;
    std::unique_ptr<gfx::Device> device = openGlWindow("gl calls", &why);
    if (device == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    gfx::RenderStates& s = device->states();
    s.blend = true;
    s.depthTest = false;
    s.cull = gfx::CullMode::None;
    s.colourArg2 = gfx::TextureArg::Diffuse;
    s.alphaArg2 = gfx::TextureArg::Diffuse;
    device->setVertexFormat(gfx::VertexFormat::ScreenColourTex);
    constexpr int kDraws = 1000;
    std::vector<ScreenVertex> v(4);
    gfx::GlCallCounts counts;
    for (auto _ : state) {
        device->beginScene();
        device->clear(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, 0xff000000, 1.0f);
        gfx::countGlCalls(true);
        for (int i = 0; i < kDraws; ++i) {
            const float x = static_cast<float>(i % 600);
            const float y = static_cast<float>((i * 7) % 440);
            v = {{x, y, 0, 1, 0xff808080, 0, 0},
                 {x + 16, y, 0, 1, 0xff808080, 1, 0},
                 {x, y + 16, 0, 1, 0xff808080, 0, 1},
                 {x + 16, y + 16, 0, 1, 0xff808080, 1, 1}};
            // One value: the destination factor of normal or additive blending.
            s.destBlend =
                changes != 0 && i % 2 != 0 ? gfx::BlendFactor::One : gfx::BlendFactor::InvSrcAlpha;
            device->drawPrimitiveUp(
                gfx::PrimitiveType::TriangleStrip, 2,
                {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(ScreenVertex)},
                sizeof(ScreenVertex));
        }
        counts = gfx::glCallCounts();
        gfx::countGlCalls(false);
        device->endScene();
        (void)device->present();
    }
    state.counters["gl_calls_per_draw"] = static_cast<double>(counts.calls) / kDraws;
    state.counters["state_calls_per_draw"] =
        static_cast<double>(counts.calls - counts.draws - counts.uploads) / kDraws;
    state.counters["uploads_per_draw"] = static_cast<double>(counts.uploads) / kDraws;
    state.counters["uniforms_per_draw"] = static_cast<double>(counts.uniforms) / kDraws;
    state.counters["changed_values_per_draw"] = changes;
    device.reset();
    win::shutdownVideo();
}

void BM_GlQuadsNoChange(benchmark::State& state) {
    drawQuads(state, 0);
}
BENCHMARK(BM_GlQuadsNoChange)->Unit(benchmark::kMillisecond);

void BM_GlQuadsOneChangeEachDraw(benchmark::State& state) {
    drawQuads(state, 1);
}
BENCHMARK(BM_GlQuadsOneChangeEachDraw)->Unit(benchmark::kMillisecond);

} // namespace
