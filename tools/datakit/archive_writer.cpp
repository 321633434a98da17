/*
 * Lays out an archive in memory as a header, the entries in the order given and the entry table,
 * and can put the result on disk. buildArchive reserves zeroed header space, appends each stored
 * entry while noting its offset and unpacked size, then packs and scrambles the table behind them.
 * The header is made last, because it carries the table's sizes and the entry count, and is copied
 * over the reserved bytes. writeArchive takes an empty image as failure and replaces the target
 * only once a full image exists.
 */
#include "datakit/archive_writer.h"

#include "core/files/archive_format.h"
#include "core/files/bytes.h"
#include "core/files/codec.h"
#include "platform/os/os.h"

namespace af = archive_format;

namespace datakit {

std::array<uint8_t, 16> encodeArchiveHeader(uint32_t tableSize, uint32_t storedSize,
                                            uint32_t count) {
    ByteWriter out;
    out.u32(af::kMagic);
    out.u32(tableSize + af::kTableSizeBias);
    out.u32(storedSize + af::kStoredSizeBias);
    out.u32(count + af::kCountBias);
    std::array<uint8_t, 16> header{};
    // Four 32-bit words fill the 16 bytes exactly; one more field would make this copy run past
    // the array.
    std::copy(out.bytes().begin(), out.bytes().end(), header.begin());
    const auto& p = af::kHeaderParams;
    scrambleData(header, p.key, p.step, p.blockSize, p.limit);
    return header;
}

std::vector<uint8_t> encodeArchiveTable(std::span<const ArchiveRecord> records) {
    ByteWriter out;
    for (const auto& r : records) {
        out.cString(r.name);
        // The padding depends on the name's length, so records differ in size and have to be
        // walked from the first one.
        out.alignTo(4);
        out.u32(r.offset);
        out.u32(r.size);
        out.u32(0);
    }
    return out.take();
}

std::vector<uint8_t> storeArchiveTable(std::span<const uint8_t> table) {
    std::vector<uint8_t> stored = lzssCompress(table);
    // Scrambling comes after packing, with the packed size as the limit instead of a fixed one.
    scrambleData(stored, af::kTableKey, af::kTableStep, af::kTableBlock,
                 static_cast<uint32_t>(stored.size()));
    return stored;
}

std::vector<uint8_t> storeArchiveEntry(const std::string& name, std::span<const uint8_t> data,
                                       EntryPacking packing) {
    std::vector<uint8_t> stored;
    if (packing == EntryPacking::Smallest) {
        stored = lzssCompress(data);
    }
    // A tie keeps the raw bytes: 100 bytes that pack to 100 are stored raw, so a packed entry is
    // strictly shorter than its recorded size.
    if (packing == EntryPacking::Unpacked || stored.size() >= data.size()) {
        stored.assign(data.begin(), data.end());
    }
    const auto& p = af::entryParams(name);
    scrambleData(stored, p.key, p.step, p.blockSize, p.limit);
    return stored;
}

std::vector<uint8_t> buildArchive(std::span<const ArchiveFile> files, std::string* error,
                                  EntryPacking packing) {
    auto fail = [&](std::string why) {
        if (error) {
            *error = std::move(why);
        }
        // Empty can stand for failure because a finished image holds at least the header.
        return std::vector<uint8_t>{};
    };
    if (files.empty()) {
        return fail("no files to pack");
    }
    ByteWriter out;
    out.zeros(af::kHeaderSize);
    std::vector<ArchiveRecord> records;
    for (const auto& f : files) {
        // The game looks entries up by the name after the last separator: one with a separator
        // in it could never be found.
        if (f.name.empty() || f.name.size() > af::kMaxNameLength ||
            f.name.find('\0') != std::string::npos || bareFileName(f.name) != f.name) {
            return fail("bad entry name '" + f.name + "'");
        }
        if (f.data.size() > af::kMaxEntrySize) {
            return fail(f.name + " is too large");
        }
        // The offset is taken before the entry is appended, and the size is the unpacked one.
        records.push_back(
            {f.name, static_cast<uint32_t>(out.size()), static_cast<uint32_t>(f.data.size())});
        out.bytes(storeArchiveEntry(f.name, f.data, packing));
        // Tested after each entry, so the next offset still fits its 32-bit cast.
        if (out.size() > INT32_MAX / 2) {
            return fail("archive too large");
        }
    }
    std::vector<uint8_t> table = encodeArchiveTable(records);
    if (table.size() > af::kMaxTableSize) {
        return fail("entry table too large");
    }
    std::vector<uint8_t> stored = storeArchiveTable(table);
    out.bytes(stored);
    std::vector<uint8_t> image = out.take();
    auto header = encodeArchiveHeader(static_cast<uint32_t>(table.size()),
                                      static_cast<uint32_t>(stored.size()),
                                      static_cast<uint32_t>(records.size()));
    std::copy(header.begin(), header.end(), image.begin());
    return image;
}

bool writeArchive(const std::string& path, std::span<const ArchiveFile> files, std::string* error,
                  EntryPacking packing) {
    std::vector<uint8_t> image = buildArchive(files, error, packing);
    if (image.empty()) {
        return false;
    }
    if (os::replaceFileAtomically(path, image) != os::WriteResult::Written) {
        if (error) {
            *error = "cannot write " + path;
        }
        return false;
    }
    return true;
}

} // namespace datakit
