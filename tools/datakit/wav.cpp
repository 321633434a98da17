/*
 * Builds a WAV image in memory, front to back in one writer: the format fields, the extra chunks,
 * then the samples. Each chunk's size goes ahead of its contents, while the outer size is filled
 * in last. The format's fields are written as given, so rate and alignment must already agree, as
 * pcmFormat makes them.
 */
#include "datakit/wav.h"

#include "core/files/bytes.h"
#include "core/sound/wav.h"

namespace datakit {

namespace {

void chunkHeader(ByteWriter& w, const char* id, uint32_t size) {
    w.bytes(id, 4);
    w.u32(size);
}

// Its header, its data and, after an odd size, the pad byte.
void chunk(ByteWriter& w, const char* id, std::span<const uint8_t> data) {
    chunkHeader(w, id, static_cast<uint32_t>(data.size()));
    w.bytes(data);
    // The pad is not in the chunk's own size, only in the RIFF total.
    if (data.size() % 2 != 0) {
        w.u8(0);
    }
}

} // namespace

audio::WaveFormat pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    audio::WaveFormat f;
    f.formatTag = audio::kFormatPcm;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    // 2 channels of 16 bits give 4 bytes, so 44100 Hz gives 176400 bytes a second.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.extraSize = 0;
    return f;
}

std::vector<uint8_t> writeWav(const audio::WaveFormat& format, std::span<const uint8_t> samples,
                              std::span<const RiffChunk> extra, FmtLayout layout) {
    ByteWriter w;
    w.bytes("RIFF", 4);
    w.u32(0); // patched below
    w.bytes("WAVE", 4);
    const bool extensible = layout == FmtLayout::Extensible;
    chunkHeader(w, "fmt ", extensible ? 40 : layout == FmtLayout::WithExtraSize ? 18 : 16);
    w.u16(extensible ? kFormatExtensible : format.formatTag);
    w.u16(format.channels);
    w.u32(format.samplesPerSec);
    w.u32(format.avgBytesPerSec);
    w.u16(format.blockAlign);
    w.u16(format.bitsPerSample);
    if (extensible) {
        // Bytes left in the chunk: 2 + 4 + 2 and a tail that must be 14, making the 40 announced.
        w.u16(22);
        w.u16(format.bitsPerSample);
        w.u32(format.channels == 1 ? 0x4u : 0x3u); // centre, or front left and right
        w.u16(format.formatTag);
        w.bytes(kPcmSubFormatTail, sizeof kPcmSubFormatTail);
    } else if (layout == FmtLayout::WithExtraSize) {
        w.u16(format.extraSize);
    }
    for (const RiffChunk& c : extra) {
        // A short id is filled with spaces, as chunkHeader reads four characters.
        std::string id = (c.id + "    ").substr(0, 4);
        chunk(w, id.c_str(), c.data);
    }
    chunk(w, "data", samples);
    // The RIFF size leaves out its own 8-byte header.
    w.patchU32(4, static_cast<uint32_t>(w.size() - 8));
    return w.take();
}

} // namespace datakit
