// A line of text drawn into a sprite's strip of text.anm as the game draws dialogue and card
// names (formatted, drawn with its shadow, masked, copied into the texture and sent to the
// device): each of the ten fonts at each screen size, and the blank that clears a line. Read
// against the sort reference of the same run (BM_ReferenceSort100k); a frame is 16,667 us.
//
//   build/release/bench_text_lines
#include <benchmark/benchmark.h>

#include <string>

#include "anm/anm_draw_text.h"
#include "anm/anm_manager.h"
#include "bench_game.h"
#include "platform/text/text.h"

namespace {

// A dialogue line of the sample's length, and the one a card's name is.
const std::string& line() {
    static const std::string s = text::utf8ToCp932("夜の森に迷い込んだのは、あなたの方でしょう？");
    return s;
}

// The game begun once, text.anm loaded at the size asked for.
AnmVmInf* stripAt(int32_t width, std::string* why) {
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
    createVm(anmFileBySlot(ANM_SLOT_TEXT), &id, 0, -1, &vm);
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

} // namespace
