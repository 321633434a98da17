// The achievement texts, trophy.txt: written from records, or assembled from a text form.
//
//   # a comment
//   trophy N "name"               record N (0-39); the two lines after it are its texts
//   hint "line" "line" "line"     the three lines shown while not earned
//   earned "line" "line" "line"   the three lines shown once earned
//
// The source is UTF-8; the file is CP932 with CR LF line ends, "@N" before each record's
// name and a "\" line after the last.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datakit/text_source.h"

namespace datakit {

struct TrophyTextRecord {
    int32_t number = 0;
    std::string name;
    // Group 0 the hint lines, group 1 the earned lines.
    std::array<std::array<std::string, 3>, 2> lines;
};

// The file's bytes; the texts are written as they are (already CP932).
[[nodiscard]] std::vector<uint8_t> writeTrophyText(std::span<const TrophyTextRecord> records);

// The file's bytes from the text form, or false with "NAME:LINE: reason" in error.
[[nodiscard]] bool assembleTrophyText(std::string_view source, std::vector<uint8_t>* out,
                                      std::string* error,
                                      std::string_view sourceName = kUnnamedSource);

// The command line: trophy -o OUTPUT SOURCE. 0 on success.
int trophyCommand(const std::vector<std::string>& args);

} // namespace datakit
