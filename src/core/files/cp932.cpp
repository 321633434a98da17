/*
 * Measures CP932 characters and converts text to and from UTF-8 through the platform text layer,
 * keeping converted literals in one table shared by all threads.
 */
#include "core/files/cp932.h"

#include <mutex>
#include <unordered_map>

#include "platform/text/text.h"

size_t cp932CharSize(std::string_view text, size_t pos) {
    if (pos >= text.size() || text[pos] == '\0') {
        return 0;
    }
    if (isCp932LeadByte(static_cast<uint8_t>(text[pos])) && pos + 1 < text.size() &&
        text[pos + 1] != '\0') {
        return 2;
    }
    return 1;
}

std::string toCp932(std::string_view utf8) {
    return text::utf8ToCp932(utf8);
}

std::string fromCp932(std::string_view cp932) {
    return text::cp932ToUtf8(cp932);
}

const char* cp932Literal(const char* utf8) {
    static std::mutex mutex;
    // Nodes of an unordered_map stay put, so the strings handed out stay valid.
    static std::unordered_map<std::string, std::string> converted;
    std::scoped_lock lock(mutex);
    // Only a text not seen before is converted, still under the lock; a repeat gets the same
    // pointer back.
    auto [it, added] = converted.try_emplace(utf8);
    if (added) {
        it->second = toCp932(utf8);
    }
    return it->second.c_str();
}
