// CP932 conversions through iconv. Each thread keeps its own converters: iconv state is not
// shared safely.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/os.h"
#include "platform/text/text.h"

namespace text {
namespace {

// Owns one iconv descriptor. Copying is deleted because two owners would close it twice. If the
// conversion is not available, the failure is reported once at construction and run then returns
// empty strings.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            os::reportError("text: no conversion from %s to %s", from, to);
        }
    }
    ~Converter() {
        if (ok()) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    [[nodiscard]] bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; a sequence that cannot be converted is skipped (its length given by
    // skipLength) and replaced by the replacement bytes.
    template <typename SkipLength>
    [[nodiscard]] std::string run(std::string_view in, std::string_view replacement,
                                  SkipLength skipLength) {
        std::string out;
        if (!ok()) {
            return out;
        }
        // The converter is reused between calls, so any shift state left by the previous text is
        // cleared first.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[256];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof(buffer);
            const size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            // iconv has already moved src and srcLeft past what it converted. E2BIG only means the
            // 256-byte buffer is full, so the next round carries on from there.
            if (r != static_cast<size_t>(-1) || errno == E2BIG) {
                continue;
            }
            // EILSEQ or EINVAL (a character cut off at the end).
            const size_t skip = std::min(srcLeft, skipLength(static_cast<uint8_t>(*src)));
            src += skip;
            srcLeft -= skip;
            out.append(replacement);
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

// In CP932 these ranges start a two-byte character. 0x83 is a lead byte, while 0xb1 is a
// single-byte katakana.
bool isLeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
}

size_t cp932Skip(uint8_t lead) {
    return isLeadByte(lead) ? 2 : 1;
}

// Takes the length from the lead byte alone: 0xe3 gives 3. Stray continuation bytes and invalid
// leads give 1.
size_t utf8Skip(uint8_t lead) {
    if (lead >= 0xf0 && lead < 0xf8) {
        return 4;
    }
    if (lead >= 0xe0 && lead < 0xf0) {
        return 3;
    }
    if (lead >= 0xc0 && lead < 0xe0) {
        return 2;
    }
    return 1;
}

} // namespace

std::string cp932ToUtf8(std::string_view cp932) {
    thread_local Converter conv("UTF-8", "CP932");
    return conv.run(cp932, "?", cp932Skip);
}

std::string utf8ToCp932(std::string_view utf8) {
    thread_local Converter conv("CP932", "UTF-8");
    return conv.run(utf8, "?", utf8Skip);
}

namespace {

// Code points out of iconv's UTF-32LE.
template <typename SkipLength>
std::u32string decodeWith(Converter& conv, std::string_view in, SkipLength skipLength) {
    // Already in UTF-32LE, since run appends the replacement unconverted. The length is passed
    // explicitly because the zero bytes would end a C string.
    static constexpr char kQuestion[4] = {'?', 0, 0, 0};
    const std::string bytes = conv.run(in, std::string_view(kQuestion, 4), skipLength);
    std::u32string out(bytes.size() / 4, U'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + i * 4);
        // Built byte by byte, so the host's byte order does not matter: 42 30 00 00 becomes
        // 0x3042.
        out[i] = static_cast<char32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                       (static_cast<uint32_t>(p[3]) << 24));
    }
    return out;
}

} // namespace

std::u32string decodeCp932(std::string_view cp932) {
    // Naming the byte order keeps iconv from putting a byte order mark in front, which would show
    // up as an extra code point.
    thread_local Converter conv("UTF-32LE", "CP932");
    return decodeWith(conv, cp932, cp932Skip);
}

std::u32string decodeUtf8(std::string_view utf8) {
    thread_local Converter conv("UTF-32LE", "UTF-8");
    return decodeWith(conv, utf8, utf8Skip);
}

} // namespace text
