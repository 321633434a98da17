#include "datakit/wav.h"

#include "core/files/bytes.h"

namespace datakit {

namespace {

void chunkHeader(ByteWriter& w, const char* id, uint32_t size) {
    w.bytes(id, 4);
    w.u32(size);
}

} // namespace

audio::WaveFormat pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    audio::WaveFormat f;
    f.formatTag = audio::kFormatPcm;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.extraSize = 0;
    return f;
}

std::vector<uint8_t> writeWav(const audio::WaveFormat& format, std::span<const uint8_t> samples,
                              std::span<const RiffChunk> extra, bool withExtraSize) {
    ByteWriter w;
    w.bytes("RIFF", 4);
    w.u32(0); // patched below
    w.bytes("WAVE", 4);
    chunkHeader(w, "fmt ", withExtraSize ? 18 : 16);
    w.u16(format.formatTag);
    w.u16(format.channels);
    w.u32(format.samplesPerSec);
    w.u32(format.avgBytesPerSec);
    w.u16(format.blockAlign);
    w.u16(format.bitsPerSample);
    if (withExtraSize) {
        w.u16(format.extraSize);
    }
    for (const RiffChunk& c : extra) {
        std::string id = (c.id + "    ").substr(0, 4);
        chunkHeader(w, id.c_str(), static_cast<uint32_t>(c.data.size()));
        w.bytes(c.data);
    }
    chunkHeader(w, "data", static_cast<uint32_t>(samples.size()));
    w.bytes(samples);
    w.patchU32(4, static_cast<uint32_t>(w.size() - 8));
    return w.take();
}

} // namespace datakit
