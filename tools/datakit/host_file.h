// Files of the machine the tools run on, read with their paths as given (relative to the
// working folder, unlike the game's own file functions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace datakit {

// The whole file; false, with the reason in error, when it cannot be read or is larger than
// maxSize.
[[nodiscard]] bool readHostFile(const std::string& path, std::vector<uint8_t>& out,
                                std::string* error, uint64_t maxSize = 256u << 20);

// The arguments of a command of the form NAME -o OUTPUT SOURCE; false, with the usage printed,
// when they are not that.
[[nodiscard]] bool parseOutputAndSource(const char* name, const char* usage,
                                        const std::vector<std::string>& args, std::string* output,
                                        std::string* source);

// The command line of a tool that turns one text source into one file: NAME -o OUTPUT
// SOURCE. The output is replaced atomically; 0 on success, 1 on failure, 2 on bad usage.
// The assembler is given the source's path for its errors ("FILE:LINE: message").
using SourceAssembler = bool (*)(std::string_view text, std::vector<uint8_t>* out,
                                 std::string* error, std::string_view sourceName);
int textToFileCommand(const char* name, SourceAssembler assemble,
                      const std::vector<std::string>& args);
// The same for an assembler whose errors do not name the file: they are printed after it.
using TextAssembler = bool (*)(std::string_view text, std::vector<uint8_t>* out,
                               std::string* error);
int textToFileCommand(const char* name, TextAssembler assemble,
                      const std::vector<std::string>& args);

} // namespace datakit
