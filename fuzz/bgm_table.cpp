// The music table reader over any bytes; each row it takes streams a silent track of its size
// from memory through a few refills, seeks and position reads.
// With QX_FUZZ_SEEDS set to a folder, writes seed tables made by the data toolkit there instead
// and stops.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sound/bgm.h"
#include "core/sound/sound.h"
#include "datakit/bgm.h"
#include "datakit/wav.h"
#include "platform/os/os.h"

namespace {

void writeSeeds(const std::string& folder) {
    std::filesystem::create_directories(folder);
    auto stereo = datakit::pcmFormat(22050, 2, 16);
    auto mono = datakit::pcmFormat(8000, 1, 8);
    std::vector<std::vector<datakit::BgmRowFields>> tables = {
        {{"qx09_01.wav", 0, 4000, 400, 4000, stereo}},
        {{"a.wav", 0, 100, 0, 0, mono}, {"b.wav", 100, 300, 200, 200, stereo}},
        {{"c.wav", 16, 88, 90, 9000, mono}},
    };
    int n = 0;
    for (const auto& rows : tables) {
        (void)os::replaceFileAtomically(folder + "/seed" + std::to_string(n++),
                                        datakit::writeBgmTable(rows));
    }
}

double g_now = 0.0;
double fuzzClock() {
    return g_now;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("QX_FUZZ_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    g_soundManager.m_mixer = std::make_unique<audio::Mixer>();
    g_soundManager.m_mixerReady = g_soundManager.m_mixer.get();
    setBgmClock(fuzzClock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto rows = parseBgmFormat({data, size});
    if (rows.size() > size / kBgmRowSize) {
        std::abort();
    }
    for (const BgmFormatRow& row : rows) {
        if (row.loopEndByte() > row.m_size ||
            (row.loopStartByte() != 0 && row.loopStartByte() >= row.loopEndByte())) {
            std::abort();
        }
        if (!row.m_valid) {
            continue;
        }
        // The track in memory is what the data holds, however large the row claims it is.
        std::vector<uint8_t> track(std::min<uint32_t>(row.m_size, 1u << 16), 0);
        os::AutoResetEvent event;
        std::unique_ptr<CStreamingSound> owner;
        if (createBgmStreamFromMemory(&g_soundManager, &owner, bgmChunkBytes(row.m_format), &event,
                                      row, track.data(),
                                      static_cast<uint32_t>(track.size())) != BgmResult::Ok) {
            continue;
        }
        CStreamingSound* stream = owner.get();
        (void)stream->play(0, 1, 0);
        int16_t out[256 * 2];
        for (int i = 0; i < 4; ++i) {
            g_soundManager.m_mixer->mix(out, 256);
            (void)refillBgmStream(stream);
        }
        g_now += 123.456;
        (void)getBgmPosition(stream);
        seekBgm(stream, static_cast<double>(size % 977) / 10.0);
        (void)refillBgmStream(stream);
    }
    return 0;
}
