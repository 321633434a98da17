#include "datakit/host_file.h"

#include <fstream>

namespace datakit {

bool readHostFile(const std::string& path, std::vector<uint8_t>& out, std::string* error,
                  uint64_t maxSize) {
    auto fail = [&](const char* why) {
        if (error) {
            *error = path + ": " + why;
        }
        return false;
    };
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return fail("cannot be opened");
    }
    std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > maxSize) {
        return fail("too large");
    }
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(out.data()), size)) {
        return fail("cannot be read");
    }
    return true;
}

} // namespace datakit
