#include "core/sound/wav.h"

#include <algorithm>
#include <cstring>

#include "core/files/bytes.h"

namespace {

constexpr size_t kExtensibleFmtSize = 40;
constexpr uint16_t kExtensibleExtraSize = 22;

// The extensible format's tail (valid bits, channel mask, sub-format) names PCM.
bool extensibleIsPcm(ByteReader& r, uint16_t extraSize) {
    if (extraSize < kExtensibleExtraSize) {
        return false;
    }
    (void)r.u16(); // valid bits in each sample's container
    (void)r.u32(); // speaker positions: one or two channels play as they are
    const uint16_t subFormat = r.u16();
    uint8_t tail[sizeof kPcmSubFormatTail] = {};
    r.bytes(tail, sizeof tail);
    return r.ok() && subFormat == audio::kFormatPcm &&
           std::memcmp(tail, kPcmSubFormatTail, sizeof tail) == 0;
}

} // namespace

std::optional<std::span<const uint8_t>> findRiffChunk(std::span<const uint8_t> chunks,
                                                      const char* id) {
    size_t pos = 0;
    while (chunks.size() - pos >= 8) {
        auto size = readU32At(chunks, pos + 4);
        // Sizes are checked in 64 bits: a size near 4 GiB must not wrap the walk.
        const uint64_t end = static_cast<uint64_t>(pos) + 8 + *size;
        if (end > chunks.size()) {
            return std::nullopt;
        }
        if (std::memcmp(chunks.data() + pos, id, 4) == 0) {
            return chunks.subspan(pos + 8, *size);
        }
        // An odd-sized chunk is followed by a pad byte; the last one may lack it.
        pos = static_cast<size_t>(std::min<uint64_t>(end + (*size & 1), chunks.size()));
    }
    return std::nullopt;
}

WavError readWav(std::span<const uint8_t> image, WavImage* out) {
    if (image.size() < 4 || std::memcmp(image.data(), "RIFF", 4) != 0) {
        return WavError::NotRiff;
    }
    if (image.size() < 12 || std::memcmp(image.data() + 8, "WAVE", 4) != 0) {
        return WavError::NotWave;
    }
    auto chunks = image.subspan(12);
    auto fmt = findRiffChunk(chunks, "fmt ");
    auto data = findRiffChunk(chunks, "data");
    if (!fmt || !data || fmt->size() < 16) {
        return WavError::NotWave;
    }
    ByteReader r(*fmt);
    audio::WaveFormat f;
    f.formatTag = r.u16();
    f.channels = r.u16();
    f.samplesPerSec = r.u32();
    f.avgBytesPerSec = r.u32();
    f.blockAlign = r.u16();
    f.bitsPerSample = r.u16();
    f.extraSize = fmt->size() >= 18 ? r.u16() : 0;
    if (f.formatTag == kFormatExtensible) {
        if (fmt->size() < kExtensibleFmtSize || !extensibleIsPcm(r, f.extraSize)) {
            return WavError::BadFormat;
        }
        f.formatTag = audio::kFormatPcm;
        f.extraSize = 0;
    }
    if (!audio::isPlayableFormat(f) || data->size() < f.blockAlign) {
        return WavError::BadFormat;
    }
    if (out != nullptr) {
        out->format = f;
        out->samples = *data;
    }
    return WavError::Ok;
}
