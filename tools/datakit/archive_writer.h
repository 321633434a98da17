// The writer side of qx09.dat: entries packed and scrambled exactly as the game's reader
// expects them, the entry table and the header. The pieces are offered one by one as well,
// so that tests can put together archives the writer itself would never make.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace datakit {

struct ArchiveFile {
    std::string name; // stored as given; looked up in any letter case
    std::vector<uint8_t> data;
};

// One record of the entry table.
struct ArchiveRecord {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The 16 header bytes, scrambled, for the table's unpacked and stored sizes and the count.
[[nodiscard]] std::array<uint8_t, 16> encodeArchiveHeader(uint32_t tableSize, uint32_t storedSize,
                                                          uint32_t count);
// The unpacked entry table.
[[nodiscard]] std::vector<uint8_t> encodeArchiveTable(std::span<const ArchiveRecord> records);
// An unpacked table as stored: packed, then scrambled.
[[nodiscard]] std::vector<uint8_t> storeArchiveTable(std::span<const uint8_t> table);
// Whether entries are packed when that makes them smaller, or stored as they are (quicker to
// make, for archives that are only read on the build machine).
enum class EntryPacking { Smallest, Unpacked };

// An entry's bytes as stored: packed when that makes them smaller and packing is asked for,
// then scrambled with the row its name picks.
[[nodiscard]] std::vector<uint8_t> storeArchiveEntry(const std::string& name,
                                                     std::span<const uint8_t> data,
                                                     EntryPacking packing = EntryPacking::Smallest);

// The whole archive image; empty, with the reason in error, when the files cannot make one
// (none at all, an empty or overlong name, a name with a NUL, a file or the whole too large).
[[nodiscard]] std::vector<uint8_t> buildArchive(std::span<const ArchiveFile> files,
                                                std::string* error,
                                                EntryPacking packing = EntryPacking::Smallest);
// Builds the archive and replaces the file at path with it atomically.
[[nodiscard]] bool writeArchive(const std::string& path, std::span<const ArchiveFile> files,
                                std::string* error, EntryPacking packing = EntryPacking::Smallest);

} // namespace datakit
