// The sound-effect reader over any bytes; an image it takes is played through the mixer.
// Its seeds are made by the data toolkit.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sound/sound.h"
#include "core/sound/wav.h"
#include "datakit/synth.h"
#include "datakit/wav.h"
#include "fuzz_seeds.h"
#include "platform/audio/audio.h"

namespace {

// Builds small sound files as seeds, while LLVMFuzzerTestOneInput reads any bytes as a sound
// image, checks where its samples lie and mixes one block from it. The samples are a view into the
// input rather than a copy, which is why their bounds are tested before the mixer gets them.
std::vector<std::vector<uint8_t>> makeSeeds() {
    std::vector<datakit::SynthSound> sounds;
    (void)datakit::synthEffects("a.wav square 800 400 0.01 0.5 decay\n"
                                "b.wav noise 0 0 0.005 0.5 flat & sine 100 100 0.005 0.5 flat\n",
                                sounds, nullptr);
    // Three bytes make the chunk's length odd, a case where RIFF needs a pad byte before the next
    // chunk.
    datakit::RiffChunk odd{"LIST", {1, 2, 3}};
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& s : sounds) {
        seeds.push_back(s.wav);
    }
    seeds.push_back(datakit::writeWav(datakit::pcmFormat(11025, 2, 8),
                                      std::vector<uint8_t>(40, 128), {&odd, 1},
                                      datakit::FmtLayout::WithExtraSize));
    // 30 bytes of 16-bit mono are 15 samples, each 0x0707, or 1799.
    seeds.push_back(datakit::writeWav(datakit::pcmFormat(22050, 1, 16), std::vector<uint8_t>(30, 7),
                                      {&odd, 1}, datakit::FmtLayout::Extensible));
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeedsWhenAsked(makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> image(data, size);
    (void)findRiffChunk(image, "data");
    WavImage wav;
    if (readWav(image, &wav) != WavError::Ok) {
        return 0;
    }
    // The samples lie inside the image.
    if (wav.samples.data() < data || wav.samples.data() + wav.samples.size() > data + size) {
        std::abort();
    }
    static audio::Mixer mixer;
    // A format that readWav takes must also be one the mixer can make a buffer for; a null here
    // aborts.
    auto buffer = mixer.createStaticBuffer(wav.format, wav.samples);
    if (!buffer) {
        std::abort();
    }
    // The input's size picks the pan, so it varies without using up input bytes: size 0 gives
    // -20000 and size 1000 gives 17000.
    buffer->setPan(static_cast<int32_t>(size) * 37 - 20000);
    buffer->play(size % 2 == 0);
    // Room for 512 frames of two channels, matching the frame count passed to mix.
    int16_t out[512 * 2];
    mixer.mix(out, 512);
    return 0;
}
