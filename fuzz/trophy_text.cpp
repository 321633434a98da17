// The achievement table read from any trophy.txt bytes: it never reads past the data, and every
// record's strings come back in the clear terminated inside their field.
// With QX_FUZZ_SEEDS set to a folder, writes seed files made by the data toolkit there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "datakit/trophy_writer.h"
#include "fuzz_seeds.h"
#include "game/trophy/trophy.h"

namespace {

std::vector<std::vector<uint8_t>> makeSeeds() {
    const char* const sources[] = {
        "trophy 0 \"First\"\nhint \"a\" \"b\" \"c\"\nearned \"d\" \"e\" \"f\"\n"
        "trophy 39 \"Last\"\nhint \"g\" \"\" \"\"\nearned \"\" \"\" \"h\"\n",
        "trophy 12 \"長い名前\"\nhint \"一\" \"二\" \"三\"\nearned \"四\" \"五\" \"六\"\n",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* source : sources) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (datakit::assembleTrophyText(source, &bytes, &error)) {
            seeds.push_back(std::move(bytes));
        }
    }
    return seeds;
}

void checkInTheClear(const char* text) {
    if (text != nullptr && std::memchr(text, 0, kTrophyTextSize) == nullptr) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeedsWhenAsked(makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes alone, so that a read past them is caught.
    const std::vector<uint8_t> text(data, data + size);
    parseTrophyText(text);
    for (int32_t n = -1; n <= kTrophyCount; ++n) {
        checkInTheClear(getTrophyName(n));
        for (int32_t group = 0; group < 2; ++group) {
            for (int32_t line = 0; line < 3; ++line) {
                checkInTheClear(getTrophyLine(n, group, line));
            }
        }
    }
    return 0;
}
