// Memory of the replay lists: the title's list (25 slots and 50 user files) read from a folder
// full of big replays, against the same list read from an empty folder in the same run. A
// list should hold what its rows draw, not every replay's input.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/files/config.h"
#include "front/title.h"
#include "game/replay/replay.h"
#include "game/replay/replay_format.h"

namespace {

namespace fs = std::filesystem;

// Resident and peak resident memory of the process, in MiB.
double statusMiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stod(line.substr(key.size())) / 1024.0;
        }
    }
    return 0.0;
}

// Bytes the allocator has handed out and not had back, in MiB: what the list holds, apart
// from the freed memory the allocator keeps for later.
double inUseMiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Starts the peak over from the present resident size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A replay of one stage whose input is about the given size: entries that do not pack, as a
// long game's do not pack much either.
std::vector<uint8_t> bigReplay(size_t inputBytes) {
    ReplayInfo info;
    std::snprintf(info.m_name, sizeof info.m_name, "%s", "BENCH   ");
    info.m_stageCount = 1;
    const auto config = serializeConfig(ConfigInf{});
    std::copy(config.begin(), config.end(), info.m_config.begin());
    ReplayStageData stage;
    stage.m_record.m_stage = 1;
    const size_t entries = inputBytes / kReplayEntrySize;
    stage.m_input.resize(entries * kReplayEntrySize);
    std::mt19937 random(7);
    for (uint8_t& byte : stage.m_input) {
        byte = static_cast<uint8_t>(random());
    }
    stage.m_fps.assign(entries / 30, 60);
    stage.m_record.m_entryCount = static_cast<int32_t>(entries);
    stage.m_record.m_dataBytes = static_cast<int32_t>(stage.m_input.size() + stage.m_fps.size());
    const std::vector<ReplayStageData> stages{stage};
    return packReplayFile(buildReplayBody(info, stages), info, 1, 1);
}

// A folder of the title's 25 slots and 50 user files, all links to one file of the size, or
// an empty folder for 0.
fs::path replayFolder(size_t inputBytes) {
    const fs::path root =
        fs::temp_directory_path() /
        ("qx_bench_replays_" + std::to_string(::getpid()) + "_" + std::to_string(inputBytes));
    fs::remove_all(root);
    fs::create_directories(root / "replay");
    if (inputBytes == 0) {
        return root;
    }
    const std::vector<uint8_t> file = bigReplay(inputBytes);
    const fs::path first = root / "replay" / "qx09_01.rpy";
    std::ofstream(first, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    char name[32];
    for (int i = 2; i <= 25; ++i) {
        std::snprintf(name, sizeof name, "qx09_%.2d.rpy", i);
        fs::create_hard_link(first, root / "replay" / name);
    }
    for (int i = 0; i < 50; ++i) {
        std::snprintf(name, sizeof name, "qx09_ud%.4d.rpy", i);
        fs::create_hard_link(first, root / "replay" / name);
    }
    return root;
}

// The title's scan over the folder; the counters: MiB the list holds once read (allocated and
// resident), the resident peak above the start while it was read, the replays listed and the
// size of one on disk.
void BM_TitleReplayList(benchmark::State& state) {
    const auto inputBytes = static_cast<size_t>(state.range(0));
    const fs::path root = replayFolder(inputBytes);
    setReplayFolder(root.string());
    double held = 0.0;
    double resident = 0.0;
    double peak = 0.0;
    int listed = 0;
    for (auto _ : state) {
        auto title = std::make_unique<TitleInf>();
        const double before = statusMiB("VmRSS");
        const double allocated = inUseMiB();
        resetPeak();
        (void)scanReplays(title.get());
        held = inUseMiB() - allocated;
        resident = statusMiB("VmRSS") - before;
        peak = statusMiB("VmHWM") - before;
        listed = 0;
        for (const auto& slot : title->m_replayHeaders) {
            listed += slot.load() != nullptr ? 1 : 0;
        }
        releaseTitleReplayHeaders(title.get());
    }
    state.counters["held_MiB"] = held;
    state.counters["resident_MiB"] = resident;
    state.counters["peak_MiB"] = peak;
    state.counters["listed"] = listed;
    state.counters["file_MiB"] =
        inputBytes == 0 ? 0.0
                        : static_cast<double>(fs::file_size(root / "replay" / "qx09_01.rpy")) /
                              (1024.0 * 1024.0);
    if (inputBytes != 0 && listed != 75) {
        state.SkipWithError("the big replays were not listed");
    }
    setReplayFolder("");
    fs::remove_all(root);
}
// The empty folder is the reference; then replays of 2 and 8 MiB of input each.
BENCHMARK(BM_TitleReplayList)
    ->Arg(0)
    ->Arg(2 << 20)
    ->Arg(8 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
