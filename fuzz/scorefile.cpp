// The score-file reader on arbitrary bytes. The low two bits of the first byte pick what the
// rest is (3 is 0 again):
//   0: a whole file image (header, scrambled and packed body);
//   1: an unpacked body, walked chunk by chunk;
//   2: an unpacked body packed into a well-formed file first, so that the walk is reached
//      through the real unscrambling and unpacking.
// Whatever was taken must be saved whole: the body it saves reads back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game/scorefile.h"

namespace {

FileBuffer copyOf(std::span<const uint8_t> bytes) {
    FileBuffer out;
    out.data.reset(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    std::memcpy(out.data.get(), bytes.data(), bytes.size());
    out.size = static_cast<uint32_t>(bytes.size());
    return out;
}

void checkSavedBodyReadsBack(ScoreFileInf& score) {
    ScoreFileHeader header;
    if (!score.m_header || !readScoreFileHeader(score.m_header.bytes(), &header)) {
        std::abort(); // every parse leaves a header to save with
    }
    std::vector<uint8_t> body = score.buildScoreBody();
    auto again = std::make_unique<ScoreFileInf>();
    again->buildDefaults();
    again->readScoreChunks(body);
    // Compared as bytes: a NaN slowdown is the same record though not an equal float.
    if (again->buildScoreBody() != body) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::span<const uint8_t> rest(data + 1, size - 1);
    auto score = std::make_unique<ScoreFileInf>();
    score->buildDefaults();
    switch (data[0] & 3) {
    case 0:
    case 3:
        score->m_header = copyOf(rest);
        score->parseScoreFile();
        break;
    case 1:
        score->parseScoreFile(); // no image: a fresh header
        score->readScoreChunks(rest);
        break;
    default: {
        ScoreFileHeader header;
        std::memcpy(header.m_magic, kScoreFileMagic, sizeof header.m_magic);
        header.m_version = kScoreFileVersion;
        score->m_header = copyOf(packScoreFileImage(header, rest));
        score->parseScoreFile();
        break;
    }
    }
    checkSavedBodyReadsBack(*score);
    return 0;
}
