// Files of the machine the tools run on, read with their paths as given (relative to the
// working folder, unlike the game's own file functions).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

// The whole file; false, with the reason in error, when it cannot be read or is larger than
// maxSize.
[[nodiscard]] bool readHostFile(const std::string& path, std::vector<uint8_t>& out,
                                std::string* error, uint64_t maxSize = 256u << 20);

} // namespace datakit
