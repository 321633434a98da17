// The layout and constants of qx09.dat, shared by the game's reader and the data toolkit's
// writer so that the two can never disagree.
//
// header       16 bytes at offset 0, scrambled with kHeaderParams: magic "QXA1", the
//              table's unpacked size + kTableSizeBias, its stored size + kStoredSizeBias, the
//              entry count + kCountBias (all u32 little-endian)
// entry data   from offset 16, back to back in table order, each scrambled with the row that
//              entryParams() picks for its name, LZSS-packed first when that made it smaller
// entry table  the last bytes of the file: LZSS-packed, then scrambled with kTableParams (the
//              limit being the stored size); unpacked, one record per entry: the name with its
//              NUL, zero-padded to a multiple of 4, then u32 offset, u32 unpacked size, u32 0
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/files/file.h"

namespace archive_format {

// The quadruple every scrambler call takes.
struct ScrambleParams {
    uint8_t key;
    uint8_t step;
    uint32_t blockSize;
    uint32_t limit;
};

inline constexpr const char* kFileName = "qx09.dat";
inline constexpr uint32_t kMagic = 0x31415851; // "QXA1"
inline constexpr uint32_t kHeaderSize = 16;

inline constexpr ScrambleParams kHeaderParams = {0x5C, 0x29, 16, 16};
inline constexpr uint32_t kTableSizeBias = 0x0712A3C5;
inline constexpr uint32_t kStoredSizeBias = 0x00C4F18B;
inline constexpr uint32_t kCountBias = 0x0000D26E;

inline constexpr uint8_t kTableKey = 0x91;
inline constexpr uint8_t kTableStep = 0x47;
inline constexpr uint32_t kTableBlock = 0x200;

inline constexpr uint32_t kUnlimited = 0xFFFFFFFF;
inline constexpr std::array<ScrambleParams, 8> kEntryParams = {{
    {0x1D, 0x9B, 0x40, 0x2000},
    {0x6E, 0x35, 0x80, 0x3000},
    {0xA3, 0x71, 0x100, 0x4000},
    {0x38, 0xC9, 0x200, 0x8000},
    {0xD4, 0x13, 0x400, kUnlimited},
    {0x4B, 0xE7, 0x800, 0x10000},
    {0x87, 0x5F, 0x1000, 0x20000},
    {0xF2, 0x2D, 0x80, kUnlimited},
}};

// Each block of a limited quadruple lies wholly inside the bytes the scrambler copies aside,
// so every stored byte has a source and the scrambling can be undone.
constexpr bool wholeBlocks(const ScrambleParams& p) {
    return p.blockSize > 0 && (p.limit == kUnlimited || p.limit % p.blockSize == 0);
}
static_assert(wholeBlocks(kHeaderParams) && kHeaderParams.limit >= kHeaderSize);
static_assert(kTableBlock > 0);
static_assert([] {
    for (const auto& p : kEntryParams) {
        if (!wholeBlocks(p)) {
            return false;
        }
    }
    return true;
}());

// One table record: the name padded with its NUL to 4 bytes, then three u32.
inline constexpr uint32_t kRecordFieldsSize = 12;
inline constexpr uint32_t kMinRecordSize = 4 + kRecordFieldsSize;
[[nodiscard]] constexpr uint32_t paddedNameSize(size_t nameLength) {
    return static_cast<uint32_t>((nameLength + 1 + 3) & ~size_t{3});
}

// Limits a sound archive stays far below; anything larger is taken as damage.
inline constexpr uint32_t kMaxTableSize = 16u << 20;
inline constexpr uint32_t kMaxEntrySize = kMaxWholeFileSize;
inline constexpr uint32_t kMaxNameLength = 255;

// The row of kEntryParams for a name as it is stored: its bytes summed in 8 bits, AND 7.
[[nodiscard]] constexpr const ScrambleParams& entryParams(std::string_view storedName) {
    uint8_t sum = 0;
    for (char c : storedName) {
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    }
    return kEntryParams[sum & 7];
}

} // namespace archive_format
