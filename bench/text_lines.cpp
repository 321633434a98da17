// A line of text drawn into a sprite's strip of text.anm as the game draws dialogue and card
// names (formatted, drawn with its shadow, masked, copied into the texture and sent to the
// device): each of the ten fonts at each screen size, the blank that clears a line, and a line
// and a card's name drawn first with their glyphs cold or rendered ahead. Read against the
// sort reference of the same run (BM_ReferenceSort100k); a frame is 16,667 us.
//
//   build/release/bench_text_lines
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "anm/anm_draw_text.h"
#include "anm/anm_manager.h"
#include "bench_game.h"
#include "core/draw/gdi_text.h"
#include "game/spell/spell_card.h"
#include "platform/text/text.h"

namespace {

// A dialogue line of the sample's length, and the one a card's name is.
const std::string& line() {
    static const std::string s = text::utf8ToCp932("夜の森に迷い込んだのは、あなたの方でしょう？");
    return s;
}

// The longest card name of the sample data (30 characters of the 31 its strip holds).
constexpr const char* kCardName = "Last Lamp of the Endless Night";
// text.anm's script of a card's name, in its own strip.
constexpr int32_t kCardNameScript = 2;

// The game begun once, text.anm loaded at the size asked for.
AnmVmInf* stripAt(int32_t width, std::string* why, int32_t script = 0) {
    static bench_game::Game game;
    static bool begun = game.begin(nullptr, why);
    static int32_t loadedWidth = 640;
    if (!begun) {
        return nullptr;
    }
    if (width != loadedWidth) {
        g_window.g_screenSize = {width, width * 3 / 4};
        g_window.g_screenScale = static_cast<float>(width) / 640.0f;
        if (!bench_game::Game::loadText()) {
            *why = "text.anm cannot be loaded";
            return nullptr;
        }
        loadedWidth = width;
    }
    AnmVmInf* vm = nullptr;
    AnmVmId id = 0;
    createVm(anmFileBySlot(ANM_SLOT_TEXT), &id, script, -1, &vm);
    if (vm == nullptr) {
        *why = "no strip";
    }
    return vm;
}

void BM_TextLine(benchmark::State& state) {
    std::string why;
    AnmVmInf* vm = stripAt(static_cast<int32_t>(state.range(1)), &why);
    if (vm == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto font = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            drawTextToVm(vm, 0xffffff, 0x402010, font, 0, 0, "%s", line().c_str()));
    }
}
BENCHMARK(BM_TextLine)
    ->ArgNames({"font", "width"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {640, 960, 1280}})
    ->Unit(benchmark::kMicrosecond);

// A line, then the blank that clears it, as a new text box does: the pair, so that the blank
// always follows ink.
void BM_TextLineThenBlank(benchmark::State& state) {
    std::string why;
    AnmVmInf* vm = stripAt(static_cast<int32_t>(state.range(0)), &why);
    if (vm == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            drawTextToVm(vm, 0xffffff, 0x402010, 4, 0, 0, "%s", line().c_str()));
        benchmark::DoNotOptimize(drawTextToVm(vm, 0xffffff, 0x402010, 4, 0, 0, "  "));
    }
}
BENCHMARK(BM_TextLineThenBlank)
    ->ArgName("width")
    ->Arg(640)
    ->Arg(960)
    ->Arg(1280)
    ->Unit(benchmark::kMicrosecond);

// The blank alone, drawn over a blank.
void BM_TextBlank(benchmark::State& state) {
    std::string why;
    AnmVmInf* vm = stripAt(static_cast<int32_t>(state.range(0)), &why);
    if (vm == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(drawTextToVm(vm, 0xffffff, 0x402010, 4, 0, 0, "  "));
    }
}
BENCHMARK(BM_TextBlank)
    ->ArgName("width")
    ->Arg(640)
    ->Arg(960)
    ->Arg(1280)
    ->Unit(benchmark::kMicrosecond);

// The font of an index made anew, none of its glyphs rendered yet: the first drawing of a line
// after the stage began.
void freshFont(int32_t font) {
    g_gdiText.m_fonts[std::clamp(font, 0, kGdiFontCount - 1)] =
        text::createFont(gdiFontDesc(font, g_gdiText.m_hasMeiryo));
}

// A dialogue line drawn the first time, with its glyphs rendered while drawing (warm: false)
// or by the warming the stage does ahead of it (true).
void BM_TextLineFirstDrawn(benchmark::State& state) {
    std::string why;
    AnmVmInf* vm = stripAt(static_cast<int32_t>(state.range(0)), &why);
    if (vm == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    const bool warm = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshFont(4);
        if (warm) {
            queueGlyphWarming(4, line());
            warmQueuedGlyphs(int32_t(line().size()));
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            drawTextToVm(vm, 0xffffff, 0x402010, 4, 0, 0, "%s", line().c_str()));
    }
}
BENCHMARK(BM_TextLineFirstDrawn)
    ->ArgNames({"width", "warm"})
    ->ArgsProduct({{640, 1280}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A card's name drawn into its strip as its declaration draws it, with its glyphs rendered while
// drawing (warm: false) or queued and warmed as the stage's install queues them (true).
void BM_CardNameFirstDrawn(benchmark::State& state) {
    std::string why;
    AnmVmInf* vm = stripAt(static_cast<int32_t>(state.range(0)), &why, kCardNameScript);
    if (vm == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    const bool warm = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshFont(kSpellNameFont);
        if (warm) {
            clearGlyphWarming();
            queueSpellNameGlyphs(kCardName);
            warmQueuedGlyphs(int32_t(std::strlen(kCardName)));
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            drawTextToVmRight(vm, 0xffffff, 0, kSpellNameFont, 0, "%s", kCardName));
    }
    clearGlyphWarming();
}
BENCHMARK(BM_CardNameFirstDrawn)
    ->ArgNames({"width", "warm"})
    ->ArgsProduct({{640, 1280}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A tick's warming: four glyphs of a line not yet rendered.
void BM_GlyphWarmingTick(benchmark::State& state) {
    std::string why;
    if (stripAt(640, &why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto font = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        freshFont(font);
        clearGlyphWarming();
        queueGlyphWarming(font, line());
        state.ResumeTiming();
        warmQueuedGlyphs(4);
    }
    clearGlyphWarming();
}
BENCHMARK(BM_GlyphWarmingTick)
    ->ArgName("font")
    ->Arg(0)
    ->Arg(2)
    ->Arg(4)
    ->Arg(5)
    ->Unit(benchmark::kMicrosecond);

} // namespace
