// The configuration reader over any bytes: a record it takes must write back to bytes that it
// takes again unchanged, so that the program never saves a file it would refuse.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "core/files/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<ConfigInf> config = parseConfig(std::span<const uint8_t>(data, size));
    if (!config) {
        return 0;
    }
    auto bytes = serializeConfig(*config);
    std::optional<ConfigInf> again = parseConfig(bytes);
    if (!again || serializeConfig(*again) != bytes) {
        std::abort();
    }
    return 0;
}
