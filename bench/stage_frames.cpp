// Every frame of every stage of the sample data and of the hardest cards, as an unharmed player on
// scripted input plays them: each frame's logic tick and drawing pass (headless device) timed
// as this thread's CPU time, and per stage or card the median, the 99th percentile and the worst
// of the tick, the draw and the two together, with the tick's mean over each quarter of the
// play (a cost that grows over a boss shows as rising quarters). The first tick, the stage's
// start, and the tick that leaves it are given apart. Each figure is the median of three plays, as
// a ratio to sorting 100,000 numbers on the same thread just before the play (`sort_us` gives it in
// microseconds), since the machines here vary.
//
// The plays are the same game frame for frame, so a frame's own cost is the median of its three
// plays: `both_worst` and `tick_worst` are the costliest frame by that measure, `worst_at` its
// index. A play's maximum (`*_max`) also holds whatever the machine did to one frame of the
// thirty thousand (a stolen interrupt, a migration); the frame's median holds what the game did.
//
//   build/release/bench_stage_frames --benchmark_counters_tabular=true   (stages: =Stage)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_game.h"
#include "game/spell/spell_card.h"
#include "platform/gfx/headless.h"

namespace {

using bench_game::Game;
using bench_game::Start;
using bench_game::threadMicros;

constexpr int32_t kStageFrames = 30000;
constexpr int32_t kCardFrames = 6000;
constexpr int32_t kSortRuns = 5;
constexpr int32_t kPlays = 3;

// The value at the fraction of the sorted samples (nearest rank).
double rank(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) {
        return 0.0;
    }
    const auto at = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

// A frame's tick and tick with draw, as ratios to the sort of its play.
using FrameCost = std::array<double, 2>;

// The figures of one play, each as a ratio to the sort timed just before it; each frame's cost
// after the first goes to `frames`.
std::map<std::string, double> playOnce(Game* game, const Start& how, int32_t maxFrames,
                                       gfx::HeadlessDevice* device,
                                       std::vector<FrameCost>* frames) {
    std::map<std::string, double> c;
    const double sort = bench_game::sortMicros(kSortRuns);
    if (sort <= 0.0 || !game->start(how)) {
        return c;
    }
    std::vector<double> ticks;
    std::vector<double> draws;
    std::vector<double> sums;
    double first = 0.0;
    double leaving = -1.0;
    for (int32_t f = 0; f < maxFrames; ++f) {
        const double t0 = threadMicros();
        const bool going = game->tick();
        const double t1 = threadMicros();
        if (!going) {
            leaving = t1 - t0;
            break;
        }
        device->clearCalls();
        bench_game::drawPass(device);
        const double t2 = threadMicros();
        if (f == 0) {
            first = t1 - t0;
            continue;
        }
        ticks.push_back(t1 - t0);
        draws.push_back(t2 - t1);
        sums.push_back(t2 - t0);
    }
    if (ticks.empty()) {
        return c;
    }
    frames->clear();
    for (size_t i = 0; i < ticks.size(); ++i) {
        frames->push_back({ticks[i] / sort, sums[i] / sort});
    }
    c["frames"] = static_cast<double>(ticks.size() + 1);
    c["sort_us"] = sort;
    c["start"] = first / sort;
    // The tick that left the stage: its teardown, and the next stage's start-up waited for
    // (what the game spreads over its loading frames, here in one).
    if (leaving >= 0.0) {
        c["leave"] = leaving / sort;
    }
    // The tick's mean over each quarter, in frame order.
    const size_t n = ticks.size();
    for (size_t q = 0; q < 4; ++q) {
        double total = 0.0;
        const size_t from = q * n / 4;
        const size_t to = (q + 1) * n / 4;
        for (size_t i = from; i < to; ++i) {
            total += ticks[i];
        }
        c["tick_q" + std::to_string(q + 1)] =
            to > from ? total / static_cast<double>(to - from) / sort : 0.0;
    }
    const std::pair<const char*, std::vector<double>*> series[] = {
        {"tick", &ticks}, {"draw", &draws}, {"both", &sums}};
    for (const auto& [name, samples] : series) {
        std::sort(samples->begin(), samples->end());
        c[std::string(name) + "_p50"] = rank(*samples, 0.5) / sort;
        c[std::string(name) + "_p99"] = rank(*samples, 0.99) / sort;
        c[std::string(name) + "_max"] = samples->back() / sort;
    }
    return c;
}

// The frame whose median over the plays, tick and draw together, is the highest, with its median
// tick and both; a frame some play did not reach is left out.
std::pair<size_t, FrameCost> worstFrame(const std::vector<std::vector<FrameCost>>& plays) {
    size_t n = plays.front().size();
    for (const auto& play : plays) {
        n = std::min(n, play.size());
    }
    std::pair<size_t, FrameCost> worst{0, {0.0, 0.0}};
    std::vector<double> values(plays.size());
    for (size_t f = 0; f < n; ++f) {
        FrameCost median{};
        for (size_t part = 0; part < median.size(); ++part) {
            for (size_t p = 0; p < plays.size(); ++p) {
                values[p] = plays[p][f][part];
            }
            std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2),
                             values.end());
            median[part] = values[values.size() / 2];
        }
        if (median[1] > worst.second[1]) {
            worst = {f, median};
        }
    }
    return worst;
}

// Each figure is the median over a few plays: a single frame's worst on a shared machine is
// now and then a page fault or a migration, not the game.
void playFrames(benchmark::State& state, Start how, int32_t maxFrames) {
    if (how.spellId >= 0) {
        how.difficulty = g_spellDifficultyTable[static_cast<size_t>(how.spellId)];
    }
    Game game;
    std::string why;
    if (!game.begin(nullptr, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    device->setRecordVertices(false);
    std::vector<std::map<std::string, double>> plays;
    std::vector<std::vector<FrameCost>> frames(kPlays);
    for (auto _ : state) {
        plays.clear();
        for (int32_t i = 0; i < kPlays; ++i) {
            plays.push_back(playOnce(&game, how, maxFrames, device, &frames[size_t(i)]));
            if (plays.back().empty()) {
                state.SkipWithError("the game could not be started or played no frame");
                return;
            }
        }
    }
    for (const auto& [name, value] : plays.front()) {
        std::vector<double> values;
        for (const auto& play : plays) {
            const auto it = play.find(name);
            values.push_back(it != play.end() ? it->second : value);
        }
        std::sort(values.begin(), values.end());
        state.counters[name] = values[values.size() / 2];
    }
    const auto [at, worst] = worstFrame(frames);
    state.counters["worst_at"] = static_cast<double>(at + 1);
    state.counters["tick_worst"] = worst[0];
    state.counters["both_worst"] = worst[1];
}

// Stages at Normal, the Extra stage at its own difficulty; the cards the stage peaks look at
// (the Lunatic one of each row, every card of the Extra stage) at the difficulty they belong to.
const bool kRegistered = [] {
    for (int32_t stage = 1; stage <= 7; ++stage) {
        const Start how{stage, stage == 7 ? 4 : 1, -1, true};
        benchmark::RegisterBenchmark(("BM_StageFrames/" + std::to_string(stage)).c_str(),
                                     playFrames, how, kStageFrames)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    for (int32_t id : bench_game::hardestCards()) {
        const Start how{bench_game::stageOfCard(id), 0, id, true};
        benchmark::RegisterBenchmark(("BM_CardFrames/" + std::to_string(id)).c_str(), playFrames,
                                     how, kCardFrames)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    return true;
}();

} // namespace
