#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "datakit/ecl_asm.h"
#include "game/enemy/script_vm.h"

namespace {

constexpr int32_t kLoops = 10000;

// An integer sum over a counted loop: 6 instructions a turn, 4 around it.
constexpr const char* kIntLoop = R"(
sub main
    var i acc
    frame 8
    pushi 10000
    popi $i
top:
    pushi $acc
    pushi $i
    addi
    popi $acc
    dec $i
    jnz top
    end
)";
constexpr int64_t kIntLoopInstrs = 4 + 6 * kLoops;

// Float arithmetic and a variable instruction in the same loop: 8 a turn, 4 around it.
constexpr const char* kFloatLoop = R"(
sub main
    var i x y
    frame 12
    pushi 10000
    popi $i
top:
    pushf %x
    pushf 0.5
    addf
    sin
    popf %x
    hypot %y %x 3
    dec $i
    jnz top
    end
)";
constexpr int64_t kFloatLoopInstrs = 4 + 8 * kLoops;

void runLoop(benchmark::State& state, const char* text, int64_t instrs) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!datakit::assembleEcl(text, &bytes, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    FileBuffer image;
    image.data = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(image.data.get(), bytes.data(), bytes.size());
    image.size = static_cast<uint32_t>(bytes.size());
    SptResourceInf res;
    if (res.registerScript(std::move(image)) < 0) {
        state.SkipWithError("script refused");
        return;
    }
    SptInf vm;
    vm.m_resource = &res;
    for (auto _ : state) {
        vm.resetScript();
        vm.jumpToSub("main");
        benchmark::DoNotOptimize(vm.runScripts(1.0f));
    }
    // The loop ran to its end: its counter went past 0.
    int32_t counter = 0;
    std::memcpy(&counter, vm.m_mainContext.m_stack, 4);
    if (counter != -1) {
        state.SkipWithError("the loop did not run to its end");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * instrs);
}

// Instructions per second of the interpreter on a tight integer loop.
void BM_ScriptIntLoop(benchmark::State& state) {
    runLoop(state, kIntLoop, kIntLoopInstrs);
}
BENCHMARK(BM_ScriptIntLoop);

void BM_ScriptFloatLoop(benchmark::State& state) {
    runLoop(state, kFloatLoop, kFloatLoopInstrs);
}
BENCHMARK(BM_ScriptFloatLoop);

} // namespace
