// The replay reader on arbitrary bytes. Bit 0 of the first byte picks what the rest is:
//   0: a whole file image, read as a user replay, then as a demo from the archive;
//   1: an unpacked body, packed into a well-formed file first, so that the stage walk is
//      reached through the real unscrambling and unpacking.
// Whatever was taken must lie inside its body.
// With QX_FUZZ_SEEDS set to a folder, writes seeds there and stops: replays packed by the
// game's writer, and every .rpy file in the folder QX_FUZZ_REPLAYS names (scripts/fuzz points
// it at the recorded demos).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/files/config.h"
#include "datakit/replay_sample.h"
#include "fuzz_seeds.h"
#include "game/replay/replay_format.h"

namespace {

void checkInsideBody(const ParsedReplay& replay) {
    for (const ReplayStageView& view : replay.m_stages) {
        if (!view.m_present) {
            continue;
        }
        const size_t input = static_cast<size_t>(view.m_record.m_entryCount) * kReplayEntrySize;
        if (view.m_inputStart + input != view.m_fpsStart ||
            view.m_fpsStart + view.m_fpsCount > replay.m_body.size()) {
            std::abort();
        }
    }
}

std::vector<uint8_t> withMode(uint8_t mode, std::span<const uint8_t> bytes) {
    std::vector<uint8_t> seed{mode};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    return seed;
}

std::vector<std::vector<uint8_t>> makeSeeds() {
    ReplayInfo info;
    std::memcpy(info.m_name, "SEED    ", 8);
    const auto config = serializeConfig(ConfigInf{});
    std::copy(config.begin(), config.end(), info.m_config.begin());
    info.m_stageCount = 2;
    info.m_character = 1;
    info.m_shotType = 2;
    info.m_difficulty = 3;
    const ReplayStageData stages[] = {datakit::sampleReplayStage(1, 95),
                                      datakit::sampleReplayStage(3, 40)};
    const std::vector<uint8_t> body = buildReplayBody(info, stages);
    std::vector<std::vector<uint8_t>> seeds = {withMode(0, packReplayFile(body, info, 1, 3)),
                                               withMode(1, body)};
    std::error_code ec;
    const char* recorded = std::getenv("QX_FUZZ_REPLAYS");
    for (const auto& entry :
         std::filesystem::directory_iterator(recorded != nullptr ? recorded : "", ec)) {
        if (entry.path().extension() == ".rpy") {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>()};
            seeds.push_back(withMode(0, file));
        }
    }
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeedsWhenAsked(makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::span<const uint8_t> rest(data + 1, size - 1);
    std::string reason;
    if ((data[0] & 1) == 0) {
        for (bool demo : {false, true}) {
            if (auto replay = parseReplayFile(rest, demo, &reason)) {
                checkInsideBody(*replay);
            }
        }
        return 0;
    }
    const std::vector<uint8_t> file = packReplayFile(rest, ReplayInfo{}, 1, 1);
    if (auto replay = parseReplayFile(file, false, &reason)) {
        checkInsideBody(*replay);
    }
    return 0;
}
