/*
 * Cuts a text into lines of tokens and turns single words into checked numbers. next() takes one
 * line at a time and hands it to split(), which fills the caller's SourceLine; readString() takes
 * over at an opening quote. Callers then pass token texts to parseInteger, parseFloat or
 * parseDouble, which return nothing for a malformed or out-of-range word and record no error
 * themselves. The recorded error text doubles as the failure flag: once split() or a caller has
 * set it, next() returns no more lines.
 */
#include "datakit/text_source.h"

#include <cmath>
#include <cstdlib>

namespace datakit {

namespace {

bool isBlank(char c) {
    // A comma separates just as a space does, so "1,,2" is two tokens with no empty one between
    // them.
    return c == ' ' || c == '\t' || c == '\r' || c == ',';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view withoutSign(std::string_view w) {
    return !w.empty() && (w[0] == '-' || w[0] == '+') ? w.substr(1) : w;
}

bool isHex(std::string_view w) {
    w = withoutSign(w);
    // The shortest hex word has three characters, such as 0x1; a bare 0x is refused.
    if (w.size() < 3 || w[0] != '0' || (w[1] != 'x' && w[1] != 'X')) {
        return false;
    }
    for (char c : w.substr(2)) {
        if (!isHexDigit(c)) {
            return false;
        }
    }
    return true;
}

bool isDecimalInteger(std::string_view w) {
    w = withoutSign(w);
    if (w.empty()) {
        return false;
    }
    for (char c : w) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// Digits, an optional fraction and an optional exponent, without a trailing f.
bool isDecimalFloat(std::string_view w) {
    w = withoutSign(w);
    size_t i = 0;
    size_t digits = 0;
    while (i < w.size() && isDigit(w[i])) {
        ++i;
        ++digits;
    }
    if (i < w.size() && w[i] == '.') {
        ++i;
        while (i < w.size() && isDigit(w[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point count together, so "1." and ".5" pass but "." does not.
    if (digits == 0) {
        return false;
    }
    if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
        ++i;
        if (i < w.size() && (w[i] == '-' || w[i] == '+')) {
            ++i;
        }
        const size_t start = i;
        while (i < w.size() && isDigit(w[i])) {
            ++i;
        }
        if (i == start) {
            return false;
        }
    }
    return i == w.size();
}

bool isNonFinite(std::string_view w) {
    w = withoutSign(w);
    return w == "inf" || w == "nan";
}

// The text strtod/strtof may read: a hex integer, inf, nan, or a decimal float without its f.
std::optional<std::string> floatText(std::string_view w) {
    // Tested before the suffix is cut, because these words can end in f themselves: 0x1f would
    // become 0x1, and inf would become in.
    if (isHex(w) || isNonFinite(w)) {
        return std::string(w);
    }
    if (!w.empty() && (w.back() == 'f' || w.back() == 'F')) {
        w.remove_suffix(1);
    }
    if (!isDecimalFloat(w)) {
        return std::nullopt;
    }
    return std::string(w);
}

// A literal too large for its type is refused; inf and nan only where every value is allowed.
template <typename T>
bool inRange(std::string_view text, T v, T min, T max) {
    // nan fails every comparison, so without this branch the last test would refuse it even for an
    // unbounded field.
    if (std::isnan(v)) {
        return std::isinf(min) && std::isinf(max);
    }
    // strtof turns 1e99 into infinity, which an infinite max would let through; only a word that
    // spells inf may have that value.
    if (std::isinf(v) && !isNonFinite(text)) {
        return false;
    }
    return v >= min && v <= max;
}

// On entry *pos is at the opening quote, on success just past the closing one. On failure *pos is
// unchanged, though out may already hold part of the string.
bool readString(std::string_view text, size_t* pos, std::string* out) {
    size_t p = *pos + 1;
    while (p < text.size() && text[p] != '"') {
        const char c = text[p++];
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (p >= text.size()) {
            return false;
        }
        const char e = text[p++];
        if (e == 'n') {
            out->push_back('\n');
        } else if (e == 't') {
            out->push_back('\t');
        } else if (e == 'x') {
            // Exactly two hex digits are taken, so \x414 is the byte 0x41 followed by the
            // character 4.
            if (p + 2 > text.size() || !isHexDigit(text[p]) || !isHexDigit(text[p + 1])) {
                return false;
            }
            out->push_back(static_cast<char>(
                std::strtol(std::string(text.substr(p, 2)).c_str(), nullptr, 16)));
            p += 2;
        } else {
            out->push_back(e);
        }
    }
    if (p >= text.size()) {
        return false;
    }
    *pos = p + 1;
    return true;
}

} // namespace

bool TextSource::next(SourceLine* line) {
    while (m_at <= m_text.size() && !failed()) {
        size_t end = m_text.find('\n', m_at);
        if (end == std::string_view::npos) {
            end = m_text.size();
        }
        const std::string_view text = m_text.substr(m_at, end - m_at);
        // On the last line end is the size of the text, so m_at becomes size + 1 and the loop
        // condition stops the next call.
        m_at = end + 1;
        ++m_lineNumber;
        line->number = m_lineNumber;
        line->tokens.clear();
        if (!split(text, line)) {
            return false;
        }
        if (!line->tokens.empty()) {
            return true;
        }
    }
    return false;
}

bool TextSource::split(std::string_view text, SourceLine* line) {
    size_t p = 0;
    while (true) {
        while (p < text.size() && isBlank(text[p])) {
            ++p;
        }
        if (p >= text.size() || text[p] == '#') {
            return true;
        }
        SourceToken token;
        const size_t start = p;
        while (p < text.size() && !isBlank(text[p]) && text[p] != '"') {
            ++p;
        }
        token.text = std::string(text.substr(start, p - start));
        // A quote ends the word without a blank, so ~"name" gives the prefix ~ and the text name.
        // Whatever touches the closing quote starts a new token: "a"b is two.
        if (p < text.size() && text[p] == '"') {
            token.prefix = std::move(token.text);
            token.text.clear();
            token.quoted = true;
            if (!readString(text, &p, &token.text)) {
                return fail("unterminated string or bad escape");
            }
        }
        line->tokens.push_back(std::move(token));
    }
}

bool TextSource::fail(std::string_view message) {
    return failAt(m_lineNumber, message);
}

bool TextSource::failAt(int line, std::string_view message) {
    // This text is never empty, which failed() relies on. A later call replaces the earlier
    // message.
    m_error = m_name + ":" + std::to_string(line) + ": " + std::string(message);
    return false;
}

bool TextSource::failWhole(std::string_view message) {
    m_error = m_name + ": " + std::string(message);
    return false;
}

std::optional<int64_t> parseInteger(std::string_view word, int64_t min, int64_t max) {
    const bool hex = isHex(word);
    if (!hex && !isDecimalInteger(word)) {
        return std::nullopt;
    }
    const bool negative = word[0] == '-';
    std::string_view digits = withoutSign(word).substr(hex ? 2 : 0);
    const uint64_t base = hex ? 16 : 10;
    uint64_t magnitude = 0;
    for (char c : digits) {
        // Setting bit 0x20 makes a letter lower-case: F (0x46) becomes f (0x66), which gives 15.
        const uint64_t d = isDigit(c) ? static_cast<uint64_t>(c - '0')
                                      : static_cast<uint64_t>((c | 0x20) - 'a' + 10);
        // Checked before multiplying so that the unsigned value cannot wrap: in base 10 the
        // largest magnitude let through is 461168601842738790, which grows to at most 2^62 + 5.
        if (magnitude > (uint64_t{1} << 62) / base) {
            return std::nullopt;
        }
        magnitude = magnitude * base + d;
    }
    // The last digit can still pass the limit, as in 4611686018427387905. Up to 2^62 the cast and
    // the negation both fit int64_t; larger magnitudes are refused whatever min and max say.
    if (magnitude > (uint64_t{1} << 62)) {
        return std::nullopt;
    }
    const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v < min || v > max) {
        return std::nullopt;
    }
    return v;
}

namespace {

template <typename T>
std::optional<T> parseReal(std::string_view word, T min, T max, T (*convert)(const char*, char**)) {
    const std::optional<std::string> text = floatText(word);
    if (!text) {
        return std::nullopt;
    }
    // floatText has accepted the whole word, so no end pointer is needed. Converting straight to T
    // also judges overflow in that type: 1e99 is refused as a float but read as a double.
    const T v = convert(text->c_str(), nullptr);
    if (!inRange(*text, v, min, max)) {
        return std::nullopt;
    }
    return v;
}

} // namespace

std::optional<float> parseFloat(std::string_view word, float min, float max) {
    return parseReal<float>(word, min, max, std::strtof);
}

std::optional<double> parseDouble(std::string_view word, double min, double max) {
    return parseReal<double>(word, min, max, std::strtod);
}

bool looksLikeFloat(std::string_view word) {
    // A plain 5 gives false although parseFloat reads it; 5f, 5.0 and inf give true.
    return !isHex(word) && !isDecimalInteger(word) && floatText(word).has_value();
}

std::optional<std::string_view> labelDefinition(const SourceLine& line) {
    if (line.size() != 1 || line.tokens[0].quoted) {
        return std::nullopt;
    }
    std::string_view w = line[0];
    if (w.size() < 2 || w.back() != ':') {
        return std::nullopt;
    }
    // The view points into the line's own token, so it must not be used after that line is filled
    // again by next().
    return w.substr(0, w.size() - 1);
}

} // namespace datakit
