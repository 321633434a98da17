// The score-file reader on arbitrary bytes. The low two bits of the first byte pick what the
// rest is (3 is 0 again):
//   0: a whole file image (header, scrambled and packed body);
//   1: an unpacked body, walked chunk by chunk;
//   2: an unpacked body packed into a well-formed file first (as literals: the packer itself is
//      too slow to run on every input), so that the walk is reached through the real
//      unscrambling and unpacking.
// Whatever was taken must be saved whole: the body it saves reads back to the same bytes.
// Its seeds are files written by the game's own saver.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/files/codec.h"
#include "fuzz_seeds.h"
#include "game/scorefile.h"

namespace {

FileBuffer copyOf(std::span<const uint8_t> bytes) {
    FileBuffer out;
    out.data.reset(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    std::memcpy(out.data.get(), bytes.data(), bytes.size());
    out.size = static_cast<uint32_t>(bytes.size());
    return out;
}

// A packed stream of literals only: a set bit and the byte, most significant bit first; the
// zero bits past the end read as the end mark.
std::vector<uint8_t> packLiterals(std::span<const uint8_t> body) {
    std::vector<uint8_t> out((body.size() * 9 + 7) / 8 + 3, 0);
    size_t bit = 0;
    auto put = [&out, &bit](uint32_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0; ++bit) {
            if ((value >> i) & 1) {
                out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
        }
    };
    for (uint8_t b : body) {
        put(1, 1);
        put(b, 8);
    }
    return out;
}

// A well-formed file image around a body.
std::vector<uint8_t> imageAround(std::span<const uint8_t> body) {
    std::vector<uint8_t> packed = packLiterals(body);
    scrambleData(packed, kScoreScrambleKey, kScoreScrambleStep, kScoreScrambleBlock,
                 static_cast<uint32_t>(packed.size()));
    ScoreFileHeader header;
    std::memcpy(header.m_magic, kScoreFileMagic, sizeof header.m_magic);
    header.m_version = kScoreFileVersion;
    header.m_unpackedSize = static_cast<uint32_t>(body.size());
    header.m_packedSize = static_cast<uint32_t>(packed.size());
    header.m_fileSize = header.m_packedSize + static_cast<uint32_t>(kScoreFileHeaderSize);
    std::vector<uint8_t> image(kScoreFileHeaderSize);
    writeScoreFileHeader(header, image);
    image.insert(image.end(), packed.begin(), packed.end());
    return image;
}

// The defaults, built once: building them draws random numbers and fills 185 KB.
struct Defaults {
    std::unique_ptr<ScoreFileInf> score = std::make_unique<ScoreFileInf>();
    std::vector<uint8_t> body;
    Defaults() {
        score->buildDefaults();
        body = score->buildScoreBody();
    }
};

const Defaults& defaults() {
    static const Defaults d;
    return d;
}

void resetToDefaults(ScoreFileInf& score) {
    const ScoreFileInf& d = *defaults().score;
    std::copy(std::begin(d.m_chara), std::end(d.m_chara), std::begin(score.m_chara));
    score.m_stats = d.m_stats;
}

// True when nothing was taken from the input, so that the records are the defaults.
bool stillDefaults(const ScoreFileInf& score) {
    const ScoreFileInf& d = *defaults().score;
    for (int32_t i = 0; i < kCharaSlotCount; ++i) {
        if (!(score.m_chara[i] == d.m_chara[i])) {
            return false;
        }
    }
    return score.m_stats == d.m_stats;
}

void checkSavedBodyReadsBack(ScoreFileInf& score) {
    ScoreFileHeader header;
    if (!score.m_header || !readScoreFileHeader(score.m_header.bytes(), &header)) {
        std::abort(); // every parse leaves a header to save with
    }
    // The defaults' own round trip is the same every time: only what came from the input
    // needs checking (a record with a NaN is never equal, and is checked).
    if (stillDefaults(score)) {
        return;
    }
    std::vector<uint8_t> body = score.buildScoreBody();
    auto again = std::make_unique<ScoreFileInf>();
    resetToDefaults(*again);
    (void)again->readScoreChunks(body);
    // Compared as bytes: a NaN slowdown is the same record though not an equal float.
    if (again->buildScoreBody() != body) {
        std::abort();
    }
}

// Files as the game saves them (fresh defaults, and records filled in every slot), a whole
// body, and a short one; each after the byte that picks its mode.
std::vector<std::vector<uint8_t>> makeSeeds() {
    auto score = std::make_unique<ScoreFileInf>();
    score->buildDefaults();
    score->parseScoreFile();
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> seeds;
    seeds.push_back({0, score->buildScoreFileImage()});
    for (int32_t slot = 0; slot < kCharaSlotCount; ++slot) {
        ScoreCharaRecord& r = score->m_chara[slot];
        r.m_gamesStarted = 3 + slot;
        r.m_topScores[slot % 6][0].m_score = 987654 + slot;
        r.m_spellCards[slot].m_gameCaptures = 2;
        r.m_clears[slot % 6] = 1;
    }
    score->m_stats.m_playTime = 12345;
    seeds.push_back({0, score->buildScoreFileImage()});
    std::vector<uint8_t> body = score->buildScoreBody();
    seeds.push_back({1, body});
    body.resize(body.size() / 3);
    seeds.push_back({2, body});
    std::vector<std::vector<uint8_t>> out;
    for (auto& [mode, bytes] : seeds) {
        bytes.insert(bytes.begin(), mode);
        out.push_back(std::move(bytes));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeedsWhenAsked(makeSeeds);
    (void)defaults();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::span<const uint8_t> rest(data + 1, size - 1);
    static auto score = std::make_unique<ScoreFileInf>();
    resetToDefaults(*score);
    switch (data[0] & 3) {
    case 0:
    case 3:
        score->m_header = copyOf(rest);
        score->parseScoreFile();
        break;
    case 1:
        score->m_header = {};
        score->parseScoreFile(); // no image: a fresh header
        (void)score->readScoreChunks(rest);
        break;
    default:
        score->m_header = copyOf(imageAround(rest));
        score->parseScoreFile();
        break;
    }
    checkSavedBodyReadsBack(*score);
    return 0;
}
