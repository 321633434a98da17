// WAV images: the RIFF chunk walk and the format of the sound effects.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/audio/audio.h"

// The tag of the extensible format, whose sub-format says what the samples are; PCM's is
// 0x0001 followed by this fixed tail.
inline constexpr uint16_t kFormatExtensible = 0xfffe;
inline constexpr uint8_t kPcmSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// A WAV image read: its format and a view of its samples.
struct WavImage {
    audio::WaveFormat format;
    std::span<const uint8_t> samples;
};

enum class WavError : int32_t {
    Ok = 0,
    NotRiff = 1,   // no "RIFF" at 0
    NotWave = 2,   // no "WAVE" at 8, or a missing or damaged chunk
    BadFormat = 3, // a format the mixer cannot play
};

// The data of the first chunk with the id in a chunk list; nothing when it is missing or its
// size runs past the list. A chunk of odd size is followed by a pad byte.
[[nodiscard]] std::optional<std::span<const uint8_t>> findRiffChunk(std::span<const uint8_t> chunks,
                                                                    const char* id);
// Plain PCM, or PCM in the extensible format (given back as plain PCM).
[[nodiscard]] WavError readWav(std::span<const uint8_t> image, WavImage* out);
