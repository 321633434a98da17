#include "datakit/host_file.h"

#include <cstdio>
#include <fstream>

#include "platform/os/os.h"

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

int textToFileCommand(const char* name, TextAssembler assemble,
                      const std::vector<std::string>& args) {
    std::string output;
    std::string source;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) {
            output = args[++i];
        } else if (source.empty()) {
            source = args[i];
        } else {
            output.clear();
            break;
        }
    }
    if (output.empty() || source.empty()) {
        std::fprintf(stderr, "usage: qxdata %s -o OUTPUT SOURCE\n", name);
        return 2;
    }
    std::vector<uint8_t> text;
    std::vector<uint8_t> image;
    std::string error;
    if (!readHostFile(source, text, &error) ||
        !assemble(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &image,
                  &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", name, source.c_str(), error.c_str());
        return 1;
    }
    if (os::replaceFileAtomically(output, image) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", name, output.c_str());
        return 1;
    }
    return 0;
}

} // namespace datakit
