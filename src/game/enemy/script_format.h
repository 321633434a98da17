// The byte layout of enemy script files (magic "SCPT") and the encodings shared by the game's
// reader and the datakit writer. Header only, so that the tools need nothing else of the game.
#pragma once

#include <cstdint>
#include <span>

// File header: magic, u16 version, u16 include length, 8 bytes, u16 sub count, 18 bytes.
inline constexpr uint32_t kSptHeaderSize = 36;
inline constexpr uint16_t kSptVersion = 1;
// Every sub begins with a header that is not read; its instructions follow it.
inline constexpr uint32_t kSptSubHeaderSize = 16;
// Instruction header: i32 time, i16 opcode, u16 size, u16 variable mask, u8 difficulty mask,
// u8 parameter count, u8 stack bytes to drop, 3 bytes not read; parameters from byte 16.
inline constexpr uint32_t kSptInstrHeaderSize = 16;
inline constexpr int32_t kSptMaxFiles = 32;
inline constexpr int32_t kSptMaxAnimIncludes = 4;
// The first animation file slot and animation table index that include lists load into.
inline constexpr int32_t kSptAnimIncludeSlot = 10;
inline constexpr int32_t kSptAnimIncludeIndex = 2;

[[nodiscard]] inline uint32_t loadLeU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
[[nodiscard]] inline uint16_t loadLeU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The running-key XOR of scrambled texts in string parameters (spell card names): each byte is
// XORed with the key; after each byte the key grows by the step and the step by the increment.
// The same pass scrambles and unscrambles. The datakit assembler writes with it.
inline constexpr uint8_t kSptTextKey = 0x3b;
inline constexpr uint8_t kSptTextStep = 0x71;
inline constexpr uint8_t kSptTextIncrement = 0x0d;
inline void scrambleSptText(std::span<uint8_t> bytes) {
    uint8_t key = kSptTextKey;
    uint8_t step = kSptTextStep;
    for (uint8_t& b : bytes) {
        b ^= key;
        key = static_cast<uint8_t>(key + step);
        step = static_cast<uint8_t>(step + kSptTextIncrement);
    }
}
