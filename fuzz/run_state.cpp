// The run-state reader (the record replays store) over any bytes: a record it takes writes
// back to the very bytes it came from, and a copy of it (as a replay's start makes) keeps its
// counts. With QX_FUZZ_SEEDS set to a folder, writes seed files made by the game's own writer
// there and stops.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/files/bytes.h"
#include "fuzz_seeds.h"
#include "game/gamestate.h"

namespace {

std::vector<std::vector<uint8_t>> makeSeeds() {
    RunStateInf playing;
    playing.m_bombs = 3;
    playing.m_power = 240;
    playing.m_powerMax = 400;
    playing.m_powerPerLevel = 100;
    playing.m_tokenIdleTimer = {.prev = 6, .cur = 7, .curF = 7.5f, .speedSource = 0, .control = 1};
    playing.m_stateFlags = 0x806;
    std::vector<std::vector<uint8_t>> seeds;
    for (const RunStateInf& state : {RunStateInf{}, playing}) {
        ByteWriter w;
        writeRunState(w, state);
        seeds.push_back(w.take());
    }
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeedsWhenAsked(makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    ByteReader in(bytes);
    RunStateInf run;
    if (!readRunState(in, &run)) {
        if (size >= kRunStateSize) {
            std::abort(); // a whole record is always taken
        }
        return 0;
    }
    ByteWriter out;
    writeRunState(out, run);
    if (out.size() != kRunStateSize ||
        !std::equal(out.bytes().begin(), out.bytes().end(), bytes.begin())) {
        std::abort();
    }
    // A copy keeps the counts and rebuilds its timers from them: copying the copy changes
    // nothing more.
    RunStateInf copy;
    copy.copyRunState(run);
    RunStateInf second;
    second.copyRunState(copy);
    if (copy.m_tokenIdleTimer.cur != run.m_tokenIdleTimer.cur ||
        copy.m_modeTimer.cur != run.m_modeTimer.cur || copy.m_stateFlags != run.m_stateFlags) {
        std::abort();
    }
    ByteWriter a;
    ByteWriter b;
    writeRunState(a, copy);
    writeRunState(b, second);
    if (a.bytes() != b.bytes()) {
        std::abort();
    }
    return 0;
}
