/*
 * Serialises music tracks into one run of samples and a table of fixed-size rows that locate each
 * track in it.
 */
#include "datakit/bgm.h"

#include "core/files/bytes.h"

namespace datakit {

std::vector<uint8_t> writeBgmRow(const BgmRowFields& row) {
    ByteWriter w;
    // The row comes to 52 bytes: 16 of name, 16 for the four words, 18 of format and 2 of padding.
    w.fixedString(row.name, 16);
    w.u32(row.offset);
    w.u32(row.size);
    w.u32(row.loopStart);
    w.u32(row.loopEnd);
    w.u16(row.format.formatTag);
    w.u16(row.format.channels);
    w.u32(row.format.samplesPerSec);
    w.u32(row.format.avgBytesPerSec);
    w.u16(row.format.blockAlign);
    w.u16(row.format.bitsPerSample);
    w.u16(row.format.extraSize);
    w.zeros(2);
    return w.take();
}

std::vector<uint8_t> writeBgmTable(std::span<const BgmRowFields> rows) {
    ByteWriter w;
    for (const BgmRowFields& row : rows) {
        w.bytes(writeBgmRow(row));
    }
    // The terminator is as wide as a row.
    w.zeros(52);
    return w.take();
}

BgmArchive writeBgmArchive(std::span<const BgmTrack> tracks) {
    BgmArchive out;
    std::vector<BgmRowFields> rows;
    for (const BgmTrack& t : tracks) {
        BgmRowFields row;
        row.name = t.name;
        // Read before the samples are appended: tracks of 100 and 50 bytes get offsets 0 and 100.
        row.offset = static_cast<uint32_t>(out.data.size());
        row.size = static_cast<uint32_t>(t.samples.size());
        row.loopStart = t.loopStart;
        row.loopEnd = t.loopEnd;
        row.format = t.format;
        rows.push_back(row);
        out.data.insert(out.data.end(), t.samples.begin(), t.samples.end());
    }
    out.table = writeBgmTable(rows);
    return out;
}

} // namespace datakit
