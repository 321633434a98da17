#include "core/files/text_lines.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/files/cp932.h"

namespace {

bool isLineEnd(uint8_t b) {
    return b == '\r' || b == '\n';
}

// Steps to the next line end; its start and length are left in line and length.
bool findLineEnd(const uint8_t*& pos, uint32_t& remaining, const uint8_t*& line, uint32_t& length) {
    line = pos;
    while (remaining > 0 && !isLineEnd(*pos)) {
        ++pos;
        --remaining;
    }
    if (remaining == 0) {
        return false;
    }
    length = static_cast<uint32_t>(pos - line);
    while (remaining > 0 && isLineEnd(*pos)) {
        ++pos;
        --remaining;
    }
    return true;
}

} // namespace

bool skipTextLine(const uint8_t*& pos, uint32_t& remaining) {
    const uint8_t* line = nullptr;
    uint32_t length = 0;
    return findLineEnd(pos, remaining, line, length);
}

bool readTextLine(std::span<char> dest, const uint8_t*& pos, uint32_t& remaining) {
    const uint8_t* line = nullptr;
    uint32_t length = 0;
    if (!findLineEnd(pos, remaining, line, length)) {
        return false;
    }
    if (dest.empty()) {
        return true;
    }
    // A cut line keeps whole characters: half a double-byte character would draw as garbage.
    const std::string_view text(reinterpret_cast<const char*>(line), length);
    const size_t limit = std::min<size_t>(length, dest.size() - 1);
    size_t copied = 0;
    while (copied < limit) {
        const size_t size = cp932CharSize(text, copied);
        if (size == 0 || copied + size > limit) {
            break;
        }
        copied += size;
    }
    std::memcpy(dest.data(), line, copied);
    dest[copied] = '\0';
    return true;
}
