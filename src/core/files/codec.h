// The byte scrambler and the LZSS codec shared by the data archive, the score file and replays.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// In place; key and step run in 8 bits, the key carrying on from block to block.
void descrambleData(std::span<uint8_t> data, uint8_t key, uint8_t step, uint32_t blockSize,
                    uint32_t limit);
void scrambleData(std::span<uint8_t> data, uint8_t key, uint8_t step, uint32_t blockSize,
                  uint32_t limit);

// Unpacks into out, never past its end; returns the number of bytes produced.
[[nodiscard]] size_t lzssDecompress(std::span<const uint8_t> packed, std::span<uint8_t> out);
// The packed stream, end token included.
[[nodiscard]] std::vector<uint8_t> lzssCompress(std::span<const uint8_t> data);
