// The real game, measured as a player runs it: each screen size in a window (under xvfb-run,
// see game_run.sh) and headless, for a fixed number of ticks, with the figures the game prints
// under QX_RUN_TICKS as counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/files/config.h"

namespace {

namespace fs = std::filesystem;

fs::path buildDir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// A fresh user folder whose configuration opens the screen mode without asking.
fs::path userFolder(uint8_t screenMode) {
    char pattern[] = "/tmp/qx09-game-run-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        return {};
    }
    const fs::path root = made;
    const fs::path dir = root / "Vorlanthe" / "qx09";
    fs::create_directories(dir);
    ConfigInf config;
    config.m_screenMode = screenMode;
    config.m_optionFlags = 0;
    const auto bytes = serializeConfig(config);
    std::ofstream(dir / "qx09.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return root;
}

void runGame(benchmark::State& state, uint8_t screenMode, bool headless, int ticks) {
    const fs::path game = buildDir() / "qx09";
    if (!headless && std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run (bench/game_run.sh)");
        return;
    }
    std::string line;
    for (auto _ : state) {
        const fs::path user = userFolder(screenMode);
        if (user.empty()) {
            state.SkipWithError("no user folder");
            return;
        }
        const std::string command =
            "APPDATA='" + user.string() + "' QX_RUN_TICKS=" + std::to_string(ticks) +
            (headless ? " QX_HEADLESS=1" : "") + " SDL_AUDIODRIVER=dummy '" + game.string() + "'";
        std::FILE* out = ::popen(command.c_str(), "r");
        char buffer[1024];
        while (out != nullptr && std::fgets(buffer, sizeof buffer, out) != nullptr) {
            if (std::string(buffer).rfind("run-figures ", 0) == 0) {
                line = buffer;
            }
        }
        if (out != nullptr) {
            (void)::pclose(out);
        }
        std::error_code ec;
        fs::remove_all(user, ec);
    }
    if (line.empty()) {
        state.SkipWithError("the game printed no figures");
        return;
    }
    std::istringstream fields(line.substr(12));
    std::string field;
    while (fields >> field) {
        const size_t eq = field.find('=');
        if (eq != std::string::npos) {
            state.counters[field.substr(0, eq)] = std::atof(field.c_str() + eq + 1);
        }
    }
    // The run's figures hold the loading too: after the title, by what the title took.
    auto& c = state.counters;
    const double seconds = c["seconds"];
    const double frames = c["frames_per_s"] * seconds;
    const double cpuAfter = c["cpu_per_s"] * seconds - c["title_cpu_s"];
    if (seconds > c["title_s"] && frames > 0.0) {
        c["cpu_per_s_after_title"] = cpuAfter / (seconds - c["title_s"]);
        c["cpu_ms_per_frame"] = 1000.0 * c["cpu_per_s"] * seconds / frames;
    }
}

void BM_GameWindow640x480(benchmark::State& state) {
    runGame(state, 3, false, 600);
}
BENCHMARK(BM_GameWindow640x480)->Iterations(1)->Unit(benchmark::kSecond);

void BM_GameWindow960x720(benchmark::State& state) {
    runGame(state, 4, false, 600);
}
BENCHMARK(BM_GameWindow960x720)->Iterations(1)->Unit(benchmark::kSecond);

void BM_GameWindow1280x960(benchmark::State& state) {
    runGame(state, 5, false, 600);
}
BENCHMARK(BM_GameWindow1280x960)->Iterations(1)->Unit(benchmark::kSecond);

// Headless at its own size, for 10 s and for 40 s: a flat memory ends both at the same size.
void BM_GameHeadless10s(benchmark::State& state) {
    runGame(state, 5, true, 600);
}
BENCHMARK(BM_GameHeadless10s)->Iterations(1)->Unit(benchmark::kSecond);

void BM_GameHeadless40s(benchmark::State& state) {
    runGame(state, 5, true, 2400);
}
BENCHMARK(BM_GameHeadless40s)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
