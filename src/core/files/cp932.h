// CP932 (Shift-JIS) text, the encoding of every text in the data and of every text drawn.
// Texts written in the code are UTF-8 and are converted once, where they meet CP932; the log
// and the terminal stay UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// First bytes of double-byte characters: 0x81-0x9f and 0xe0-0xfc.
[[nodiscard]] constexpr bool isCp932LeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
}

// Bytes of the character at pos: 2 for a lead byte with a trail byte, else 1; 0 at the end
// of the text or at a NUL. A lead byte right before the end or a NUL counts as one byte, so a
// walk never steps past the terminator.
[[nodiscard]] size_t cp932CharSize(std::string_view text, size_t pos);

// UTF-8 to CP932 and back; characters without a counterpart become '?'.
[[nodiscard]] std::string toCp932(std::string_view utf8);
[[nodiscard]] std::string fromCp932(std::string_view cp932);

// A UTF-8 text of the code in CP932, converted on first use and kept for the program's life
// (safe from any thread).
[[nodiscard]] const char* cp932Literal(const char* utf8);
