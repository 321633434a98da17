// The frames that change the scene, as the game on the sample data runs them: a stage's first
// tick (the pools made ready for the stage), the frame that leaves a game for the title (the
// game scene's teardown, which saves the score file, and the rest of that frame's tasks), and
// the score file's saving alone; and a stage's last tick and the next one's first ticks. Each is
// this thread's CPU time, the median of a few, as a ratio to sorting 100,000 numbers on the same
// thread in the same run (`sort_us` gives it in microseconds), since the machines here vary; `ms`
// is the median itself.
//
//   build/release/bench_scene_change --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_game.h"
#include "game/replay/headless_run.h"
#include "game/scorefile.h"

namespace {

using bench_game::Game;
using bench_game::Start;
using bench_game::threadMicros;

constexpr int32_t kRuns = 7;
// Frames played before the game is left: bullets, items and effects are about.
constexpr int32_t kPlayedFrames = 1500;
// The next stage's first ticks looked at: its deferred start comes 30 frames after the clear
// banner has gone.
constexpr int32_t kNextStageTicks = 600;
constexpr int32_t kStageFrames = 30000;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A score file in a folder of the benchmark's own, loaded as start-up loads it, so that the
// teardown has one to save.
class ScoreFolder {
public:
    ScoreFolder() {
        m_folder = std::filesystem::temp_directory_path() /
                   ("qx09_bench_scores_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        setScoreFileFolder(m_folder.string());
        auto score = std::make_unique<ScoreFileInf>();
        score->loadScoreFile();
        g_scoreFile = std::move(score);
    }
    ScoreFolder(const ScoreFolder&) = delete;
    ScoreFolder& operator=(const ScoreFolder&) = delete;
    ~ScoreFolder() {
        g_scoreFile.reset();
        setScoreFileFolder("");
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

private:
    std::filesystem::path m_folder;
};

bool beginGame(benchmark::State& state, Game* game) {
    std::string why;
    if (!game->begin(nullptr, &why)) {
        state.SkipWithError(why.c_str());
        return false;
    }
    return true;
}

// The median of the samples as `PREFIXms` and as `PREFIXratio` to the sort.
void report(benchmark::State& state, const std::string& prefix, const std::vector<double>& samples,
            double sort) {
    const double m = median(samples);
    state.counters["sort_us"] = sort;
    state.counters[prefix + "ratio"] = sort > 0.0 ? m / sort : 0.0;
    state.counters[prefix + "ms"] = m / 1000.0;
}

// The median of kRuns of the measured step, against the sort timed just before them. The step
// readies its moment untimed and returns the thread's CPU time of the moment itself, or a
// negative number (with why) when the game could not get there.
template <typename Step>
void measure(benchmark::State& state, Step step) {
    std::vector<double> samples;
    double sort = 0.0;
    for (auto _ : state) {
        sort = bench_game::sortMicros(kRuns);
        samples.clear();
        for (int32_t i = 0; i < kRuns; ++i) {
            const char* why = nullptr;
            const double t = step(&why);
            if (t < 0.0) {
                state.SkipWithError(why);
                return;
            }
            samples.push_back(t);
        }
    }
    report(state, "", samples, sort);
}

// The first tick of a new game's stage.
void BM_StageStart(benchmark::State& state) {
    Game game;
    if (!beginGame(state, &game)) {
        return;
    }
    const auto stage = static_cast<int32_t>(state.range(0));
    const Start how{stage, stage == 7 ? 4 : 1, -1, true};
    measure(state, [&](const char** why) {
        if (!game.start(how)) {
            *why = "the stage could not be started";
            return -1.0;
        }
        const double t0 = threadMicros();
        (void)game.tick();
        return threadMicros() - t0;
    });
}
BENCHMARK(BM_StageStart)->DenseRange(1, 7)->Iterations(1)->Unit(benchmark::kSecond);

// A stage played to its end and the next one begun: the tick that leaves the stage (its
// teardown, and the next stage's start-up waited for, which the game spreads over its loading
// frames), and the worst of the next stage's first ticks, among them its deferred start, which
// clears the pools the stage before used.
void BM_NextStage(benchmark::State& state) {
    Game game;
    if (!beginGame(state, &game)) {
        return;
    }
    const auto stage = static_cast<int32_t>(state.range(0));
    const Start how{stage, 1, -1, true};
    std::vector<double> leaves;
    std::vector<double> starts;
    int32_t worstAt = 0;
    double sort = 0.0;
    for (auto _ : state) {
        sort = bench_game::sortMicros(kRuns);
        leaves.clear();
        starts.clear();
        for (int32_t i = 0; i < kRuns / 2 + 1; ++i) {
            if (!game.start(how)) {
                state.SkipWithError("the stage could not be started");
                return;
            }
            double t0 = threadMicros();
            for (int32_t f = 0; f < kStageFrames && game.tick(); ++f) {
                t0 = threadMicros();
            }
            leaves.push_back(threadMicros() - t0);
            if (g_gameState.m_run.m_stage != stage + 1) {
                state.SkipWithError("the stage did not lead to the next");
                return;
            }
            double worst = 0.0;
            for (int32_t f = 0; f < kNextStageTicks; ++f) {
                const double t1 = threadMicros();
                if (!runHeadlessFrame(bench_game::scriptedInput(f))) {
                    break;
                }
                const double t = threadMicros() - t1;
                if (t > worst) {
                    worst = t;
                    worstAt = f;
                }
            }
            starts.push_back(worst);
        }
    }
    report(state, "", leaves, sort);
    report(state, "next_", starts, sort);
    // The tick of the next stage the worst was at, in the last play.
    state.counters["next_at"] = worstAt;
}
BENCHMARK(BM_NextStage)->DenseRange(1, 5)->Iterations(1)->Unit(benchmark::kSecond);

// The frame that leaves a played game for the title.
void BM_LeaveForTitle(benchmark::State& state) {
    ScoreFolder scores;
    Game game;
    if (!beginGame(state, &game)) {
        return;
    }
    const Start how{1, 1, -1, true};
    measure(state, [&](const char** why) {
        if (!game.runTo(how, kPlayedFrames)) {
            *why = "the stage could not be played";
            return -1.0;
        }
        g_nextScene = SCENE_TITLE;
        const double t0 = threadMicros();
        stopHeadlessGame();
        return threadMicros() - t0;
    });
}
BENCHMARK(BM_LeaveForTitle)->Iterations(1)->Unit(benchmark::kSecond);

// The score file written, as every teardown writes it.
void BM_SaveScoreFile(benchmark::State& state) {
    ScoreFolder scores;
    measure(state, [](const char** why) {
        const double t0 = threadMicros();
        if (saveScoreFile() != 0) {
            *why = "the score file could not be saved";
            return -1.0;
        }
        return threadMicros() - t0;
    });
}
BENCHMARK(BM_SaveScoreFile)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
