// The one way the data tools read their text sources.
//
//   - A line is split into tokens at blanks: spaces, tabs, carriage returns and commas.
//   - A '#' that begins a token starts a comment, to the end of the line ("F#5" keeps its
//     sharp).
//   - "a string" is one token, with \n, \t, \xNN and \<any other character> escapes; word
//     characters written right before the opening quote are the string's prefix (~"name").
//   - Integers are decimal or hex (0x1f), with an optional sign; floats are decimal with an
//     optional fraction, exponent and trailing f (1.5, -2e3, 0.5f), an integer, inf or nan.
//     Both are checked against the range their field can hold; a float field with a range
//     refuses nan.
//   - A line of the one word NAME: defines a label (or, in some forms, a time).
//   - Errors read "FILE:LINE: message".
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace datakit {

// The name errors give a text that was not read from a file.
inline constexpr std::string_view kUnnamedSource = "<text>";

struct SourceToken {
    std::string text; // the word, or a string's bytes after its escapes
    bool quoted = false;
    std::string prefix; // of a string: the word characters joined to its opening quote
};

struct SourceLine {
    int number = 0;
    std::vector<SourceToken> tokens;

    [[nodiscard]] size_t size() const { return tokens.size(); }
    [[nodiscard]] const std::string& operator[](size_t i) const { return tokens[i].text; }
};

class TextSource {
public:
    TextSource(std::string_view name, std::string_view text) : m_name(name), m_text(text) {}

    // The next line with at least one token. False at the end of the text, or when a line
    // cannot be split (failed() then tells).
    [[nodiscard]] bool next(SourceLine* line);

    // Records "FILE:LINE: message" for the line last read, or for the given line; false.
    bool fail(std::string_view message);
    bool failAt(int line, std::string_view message);
    // An error about the whole text, with no line: "FILE: message"; false.
    bool failWhole(std::string_view message);

    [[nodiscard]] bool failed() const { return !m_error.empty(); }
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] int lineNumber() const { return m_lineNumber; }
    [[nodiscard]] std::string_view name() const { return m_name; }

private:
    bool split(std::string_view text, SourceLine* line);

    std::string m_name;
    std::string_view m_text;
    size_t m_at = 0;
    int m_lineNumber = 0;
    std::string m_error;
};

[[nodiscard]] std::optional<int64_t>
parseInteger(std::string_view word, int64_t min = std::numeric_limits<int32_t>::min(),
             int64_t max = std::numeric_limits<uint32_t>::max());
[[nodiscard]] std::optional<float> parseFloat(std::string_view word,
                                              float min = -std::numeric_limits<float>::infinity(),
                                              float max = std::numeric_limits<float>::infinity());
[[nodiscard]] std::optional<double>
parseDouble(std::string_view word, double min = -std::numeric_limits<double>::infinity(),
            double max = std::numeric_limits<double>::infinity());
// Every finite value.
inline constexpr double kFiniteMin = std::numeric_limits<double>::lowest();
inline constexpr double kFiniteMax = std::numeric_limits<double>::max();
// True when the word is written as a float (a fraction, an exponent or a trailing f).
[[nodiscard]] bool looksLikeFloat(std::string_view word);

// The name of a label line (the one unquoted word NAME:), or nothing.
[[nodiscard]] std::optional<std::string_view> labelDefinition(const SourceLine& line);

// Names defined once each.
template <typename T>
class LabelTable {
public:
    // False when the name is already defined.
    [[nodiscard]] bool define(std::string_view name, T value) {
        return m_values.emplace(std::string(name), std::move(value)).second;
    }
    [[nodiscard]] const T* find(std::string_view name) const {
        auto it = m_values.find(name);
        return it == m_values.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, T, std::less<>> m_values;
};

} // namespace datakit
