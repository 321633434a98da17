// WAV files: the RIFF image the game's sound-effect reader takes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio.h"

namespace datakit {

// A chunk written before "data" (tests use them to check the walk).
struct RiffChunk {
    std::string id; // four characters
    std::vector<uint8_t> data;
};

// "RIFF", "WAVE", a 16-byte "fmt " chunk (18 with the extra-size word when withExtraSize), the
// extra chunks, then "data". Odd chunk sizes get no pad byte, as the reader expects.
[[nodiscard]] std::vector<uint8_t> writeWav(const audio::WaveFormat& format,
                                            std::span<const uint8_t> samples,
                                            std::span<const RiffChunk> extra = {},
                                            bool withExtraSize = false);

// The format of PCM at a rate, channels and bits, with block alignment and byte rate filled in.
[[nodiscard]] audio::WaveFormat pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits);

} // namespace datakit
