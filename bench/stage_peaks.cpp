// Every stage of the sample data and every boss card at its densest frame: one logic tick (every
// calculation task) and one drawing pass on the headless device. Each stage is played through by
// an unharmed player on scripted input, each card alone in spell practice (its hardest version:
// the Lunatic one of each row, every card of the Extra stage); the frame where bullets, lasers
// and enemies peak is found once, then a new game is run up to it and measured. Sorting 100,000
// numbers is the reference the figures are read against, since the machines here vary.
//
//   build/release/bench_stage_peaks --benchmark_filter=Stage   (cards: =Card, one: =Card/26)
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench_game.h"
#include "game/spell/spell_card.h"
#include "platform/gfx/headless.h"

namespace {

using bench_game::Game;
using bench_game::Start;

constexpr int32_t kWindow = 30;
constexpr int32_t kStageFrames = 30000;
constexpr int32_t kCardFrames = 6000;

// The densest frame of each start, looked for once per program.
int32_t densestFrame(Game* game, const Start& how) {
    static std::map<int32_t, int32_t> found;
    const int32_t key = how.spellId >= 0 ? 1000 + how.spellId : how.stage;
    auto it = found.find(key);
    if (it != found.end()) {
        return it->second;
    }
    if (!game->start(how)) {
        return -1;
    }
    const int32_t frame = game->densestFrame(how.spellId >= 0 ? kCardFrames : kStageFrames);
    found[key] = frame;
    return frame;
}

void loadCounters(benchmark::State& state, int32_t frame) {
    state.counters["bullets"] = g_bulletManager != nullptr ? g_bulletManager->activeCount() : 0;
    state.counters["lasers"] = bench_game::laserCount();
    state.counters["enemies"] = g_enemyManager != nullptr ? g_enemyManager->m_enemyCount : 0;
    state.counters["frame"] = frame;
}

// A game at the start's densest moment, or why not. A card's difficulty is the one its id
// belongs to.
bool toDensest(Game* game, Start how, int32_t before, benchmark::State& state) {
    if (how.spellId >= 0) {
        how.difficulty = g_spellDifficultyTable[static_cast<size_t>(how.spellId)];
    }
    std::string why;
    if (!game->begin(nullptr, &why)) {
        state.SkipWithError(why.c_str());
        return false;
    }
    const int32_t densest = densestFrame(game, how);
    if (densest < 0 || !game->runTo(how, std::max(0, densest - before))) {
        state.SkipWithError("the game could not be started or ended before its densest moment");
        return false;
    }
    return true;
}

void peakTick(benchmark::State& state, Start how) {
    Game game;
    if (!toDensest(&game, how, kWindow / 2, state)) {
        return;
    }
    loadCounters(state, game.frame());
    for (auto _ : state) {
        if (!game.tick()) {
            state.SkipWithError("the game ended");
            break;
        }
    }
}

void peakDraw(benchmark::State& state, Start how) {
    Game game;
    if (!toDensest(&game, how, 0, state)) {
        return;
    }
    loadCounters(state, game.frame());
    auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    device->setRecordVertices(false);
    for (auto _ : state) {
        device->clearCalls();
        bench_game::drawPass(device);
    }
    state.counters["draws"] = static_cast<double>(device->draws().size());
}

// Stages at Normal, the Extra stage at its own difficulty; cards at the difficulty they belong
// to.
const bool kRegistered = [] {
    for (int32_t stage = 1; stage <= 7; ++stage) {
        const Start how{stage, stage == 7 ? 4 : 1, -1, true};
        benchmark::RegisterBenchmark(("BM_StageTick/" + std::to_string(stage)).c_str(), peakTick,
                                     how)
            ->Iterations(kWindow)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_StageDraw/" + std::to_string(stage)).c_str(), peakDraw,
                                     how)
            ->Unit(benchmark::kMicrosecond);
    }
    for (int32_t id : bench_game::hardestCards()) {
        const Start how{bench_game::stageOfCard(id), 0, id, true};
        benchmark::RegisterBenchmark(("BM_CardTick/" + std::to_string(id)).c_str(), peakTick, how)
            ->Iterations(kWindow)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_CardDraw/" + std::to_string(id)).c_str(), peakDraw, how)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
