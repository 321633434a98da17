// Text files of the data in the game's encoding: a UTF-8 source converted to CP932 as it
// stands, every byte and line end kept (the game's own readers parse it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datakit/text_source.h"

namespace datakit {

// The CP932 bytes of a UTF-8 text; false with "NAME:LINE: reason" when a line holds a
// character CP932 does not have.
[[nodiscard]] bool convertCp932Text(std::string_view utf8, std::vector<uint8_t>* out,
                                    std::string* error,
                                    std::string_view sourceName = kUnnamedSource);

// The command line: cp932 -o OUTPUT SOURCE. 0 on success.
int cp932Command(const std::vector<std::string>& args);

} // namespace datakit
