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

// How the "fmt " chunk is laid out: the 16 bytes of PCM, with the extra-size word (18), or
// the 40 bytes of the extensible format with a PCM sub-format.
enum class FmtLayout { Plain, WithExtraSize, Extensible };

// "RIFF", "WAVE", the "fmt " chunk, the extra chunks, then "data". A chunk of odd size is
// followed by a pad byte, as RIFF asks.
[[nodiscard]] std::vector<uint8_t> writeWav(const audio::WaveFormat& format,
                                            std::span<const uint8_t> samples,
                                            std::span<const RiffChunk> extra = {},
                                            FmtLayout layout = FmtLayout::Plain);

// The format of PCM at a rate, channels and bits, with block alignment and byte rate filled in.
[[nodiscard]] audio::WaveFormat pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits);

} // namespace datakit
