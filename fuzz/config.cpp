// The configuration reader over any bytes: a record it takes must write back to bytes that it
// takes again unchanged, so that the program never saves a file it would refuse.
// With QX_FUZZ_SEEDS set to a folder, writes seed files made by the game's own writer there
// and stops.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "core/files/config.h"
#include "fuzz_seeds.h"

namespace {

std::vector<std::vector<uint8_t>> makeSeeds() {
    ConfigInf windowed;
    windowed.m_screenMode = 3;
    windowed.m_optionFlags = 0x3e;
    windowed.m_windowX = 120;
    windowed.m_windowY = -40;
    windowed.m_padKeyMap[4] = 7;
    windowed.m_musicVolume = 0;
    std::vector<std::vector<uint8_t>> seeds;
    for (const ConfigInf& config : {ConfigInf{}, windowed}) {
        auto bytes = serializeConfig(config);
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeedsWhenAsked(makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<ConfigInf> config = parseConfig(std::span<const uint8_t>(data, size));
    if (!config) {
        return 0;
    }
    auto bytes = serializeConfig(*config);
    std::optional<ConfigInf> again = parseConfig(bytes);
    if (!again || serializeConfig(*again) != bytes) {
        std::abort();
    }
    return 0;
}
