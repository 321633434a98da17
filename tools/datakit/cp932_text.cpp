/*
 * Converts UTF-8 text line by line and converts each line back to compare, so that an error can
 * name its line.
 */
#include "datakit/cp932_text.h"

#include "core/files/cp932.h"
#include "datakit/host_file.h"

namespace datakit {

bool convertCp932Text(std::string_view utf8, std::vector<uint8_t>* out, std::string* error,
                      std::string_view sourceName) {
    // On failure out holds the lines before the bad one, so the result has to be checked first.
    out->clear();
    size_t lineNumber = 1;
    for (size_t start = 0; start < utf8.size(); ++lineNumber) {
        size_t end = utf8.find('\n', start);
        // The line keeps its '\n'; a last line without one runs to the end of the text.
        end = end == std::string_view::npos ? utf8.size() : end + 1;
        const std::string_view line = utf8.substr(start, end - start);
        const std::string converted = toCp932(line);
        // A character without a counterpart comes back as '?': refused, not shipped garbled.
        if (fromCp932(converted) != line) {
            *error = std::string(sourceName) + ":" + std::to_string(lineNumber) +
                     ": a character CP932 does not have";
            return false;
        }
        out->insert(out->end(), converted.begin(), converted.end());
        start = end;
    }
    return true;
}

int cp932Command(const std::vector<std::string>& args) {
    return textToFileCommand("cp932", convertCp932Text, args);
}

} // namespace datakit
