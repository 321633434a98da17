// Line reading over a text file held whole in memory (trophy.txt, musiccmt.txt): a line ends
// at CR or LF, and the whole run of CR and LF after it goes with it. A line counts only when
// such an end follows it: the last bytes of a file without one are never a line.
#pragma once

#include <cstdint>
#include <span>

// Steps pos past the next line and its end, counting remaining down. When the data ends
// first, pos stops at the end and false is returned.
bool skipTextLine(const uint8_t*& pos, uint32_t& remaining);

// As skipTextLine, and copies the line into dest as a zero-terminated string, cut to fit.
// When the data ends first nothing is copied and dest is left as it was.
bool readTextLine(std::span<char> dest, const uint8_t*& pos, uint32_t& remaining);
