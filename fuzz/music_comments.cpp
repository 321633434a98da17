// The music room's reading of musiccmt.txt over any bytes: it never reads past the data, keeps
// the track count within its table and leaves every field terminated inside its size.
// With QX_FUZZ_SEEDS set to a folder, writes seed files made by the data toolkit there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "datakit/cp932_text.h"
#include "front/title.h"
#include "fuzz_seeds.h"

namespace {

std::vector<std::vector<uint8_t>> makeSeeds() {
    const char* const sources[] = {
        "# tracks\n@qx09_01\n星の降る前に\n一\n二\n三\n四\n五\n六\n七\n八\n\n@qx09_03\r\nTitle\r\n",
        "@a\rT\r1\r2\r3\r4\r5\r6\r7\r8\r@b",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* source : sources) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (datakit::convertCp932Text(source, &bytes, &error)) {
            seeds.push_back(std::move(bytes));
        }
    }
    return seeds;
}

bool terminated(const char* field, size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeedsWhenAsked(makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto title = std::make_unique<TitleInf>();
    // The bytes alone, so that a read past them is caught.
    const std::vector<uint8_t> text(data, data + size);
    parseMusicComments(title.get(), text);
    if (title->m_musicTrackCount < 0 || title->m_musicTrackCount > kMusicTracks) {
        std::abort();
    }
    for (int32_t n = 0; n < title->m_musicTrackCount; ++n) {
        bool whole = terminated(title->m_musicNames[n], sizeof title->m_musicNames[n]) &&
                     terminated(title->m_musicTitles[n], sizeof title->m_musicTitles[n]);
        for (const char* line : title->m_musicComments[n]) {
            whole = whole && terminated(line, sizeof title->m_musicComments[n][0]);
        }
        if (!whole) {
            std::abort();
        }
    }
    return 0;
}
