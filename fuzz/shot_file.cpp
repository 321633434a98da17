// The shot file reader on arbitrary bytes. A file it takes must hold only entries the game can
// fire (options, sounds and scripts in range), and must read back the same after the writer
// has written it.
// With QX_FUZZ_SEEDS set to a folder, writes seeds made by the data toolkit there and stops.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "datakit/sht_writer.h"
#include "fuzz_seeds.h"

namespace {

// Parses a shot file, tests its entries against the game's limits, then writes the result out and
// parses it again to compare the tables shot by shot. A broken rule ends in check, whose abort the
// fuzzer reports as a crash, while a file the parser turns down is simply passed over. The seeds
// are text sources that makeSeeds assembles into file images.
const char* const kSeeds[] = {
    "levels 4\ncap 100\nspeeds 4 2 3 1.5\noption 0 0 -30 0 -20\ntable\n"
    "shot 2 0 12 -6 -16 10 28 -1.5707964 14 sound 0\ntable\n"
    "shot 4 1 8 0 -8 8 18 1000 12 option 2 kind 2 persist 1 script 1 spawn 1 frame 2 hit 3\n",
    "levels 1\ncap 0\nspeeds 1 1 1 1\ntable\ntable\nshot 0 0 0 0 0 0 0 995 0 rate2 6 phase2 3\n",
};

std::vector<std::vector<uint8_t>> makeSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* text : kSeeds) {
        std::vector<uint8_t> image;
        std::string error;
        // A source the assembler turns down adds no seed, and its error text is dropped.
        if (datakit::assembleSht(text, &image, &error)) {
            seeds.push_back(std::move(image));
        }
    }
    return seeds;
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// The offset and angle are compared by their bytes, so a NaN matches its own copy and 0.0 differs
// from -0.0; with == both answers would be reversed.
bool sameShot(const ShtShot& a, const ShtShot& b) {
    return a.m_rate == b.m_rate && a.m_phase == b.m_phase && a.m_damage == b.m_damage &&
           std::memcmp(&a.m_offset, &b.m_offset, sizeof a.m_offset) == 0 &&
           std::memcmp(&a.m_angle, &b.m_angle, 4) == 0 && a.m_option == b.m_option &&
           a.m_kind == b.m_kind && a.m_script == b.m_script && a.m_sound == b.m_sound &&
           a.m_rate2 == b.m_rate2 && a.m_phase2 == b.m_phase2 &&
           a.m_spawnCallback == b.m_spawnCallback && a.m_frameCallback == b.m_frameCallback &&
           a.m_hitCallback == b.m_hitCallback;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeedsWhenAsked(makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // This 64 is also the bound of the script check below, and the second parse has to get the
    // same value for the two results to be comparable.
    auto sht = parseShotFile({data, size}, "fuzz.sht", 64);
    if (sht) {
        const ShtHeader& h = sht->m_header;
        check(h.m_levels >= 1 && h.m_levels <= kShtMaxLevels && h.m_damageCap >= 0);
        check(sht->m_tables.size() <= static_cast<size_t>(kShtMaxTables));
        for (const auto& table : sht->m_tables) {
            for (const ShtShot& s : table) {
                // The bits above the low four may equal kShtMaxOption, while optionIndex() must
                // stay below it. For example, 0x21 >> 4 is 2.
                check(s.optionIndex() < kShtMaxOption && (s.m_option >> 4) <= kShtMaxOption);
                check(s.m_sound >= -1 && s.m_sound < kShtSoundCount);
                check(s.m_script + kShtSpriteScriptBase >= 0 &&
                      s.m_script + kShtSpriteScriptBase < 64);
            }
        }
        auto back = parseShotFile(datakit::writeShotFile(*sht), "fuzz.sht", 64);
        // Null and the table count are tested first, because the loops below index back by the
        // sizes of sht.
        check(back != nullptr && back->m_tables.size() == sht->m_tables.size());
        for (size_t t = 0; t < sht->m_tables.size(); ++t) {
            check(back->m_tables[t].size() == sht->m_tables[t].size());
            for (size_t i = 0; i < sht->m_tables[t].size(); ++i) {
                check(sameShot(back->m_tables[t][i], sht->m_tables[t][i]));
            }
        }
    }
    resetLogForTest();
    return 0;
}
