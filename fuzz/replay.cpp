// The replay reader on arbitrary bytes. Bit 0 of the first byte picks what the rest is:
//   0: a whole file image, read as a user replay, then as a demo from the archive;
//   1: an unpacked body, packed into a well-formed file first, so that the stage walk is
//      reached through the real unscrambling and unpacking.
// Whatever was taken must lie inside its body.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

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

} // namespace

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
