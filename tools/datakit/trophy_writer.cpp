/*
 * Compiles a text of trophy records into the bytes of a CP932 text. assembleTrophyText reads the
 * source through TextSource: a trophy line opens a record, and the hint and earned lines after it
 * fill that record's two groups of three lines. takeText converts and checks each string, and
 * writeTrophyText lays the finished records out in source order. The first error ends the reading,
 * and out is then left untouched.
 */
#include "datakit/trophy_writer.h"

#include "core/files/cp932.h"
#include "datakit/host_file.h"

namespace datakit {

namespace {

// Bounds the record number and sizes the seen table, so the two stay in step; the error message
// that spells out 0-39 has to be changed by hand with it.
constexpr int32_t kTrophyCount = 40;
// Each string of a record holds 255 bytes and its terminator.
constexpr size_t kMaxTextBytes = 255;

void appendLine(std::vector<uint8_t>* out, std::string_view text) {
    out->insert(out->end(), text.begin(), text.end());
    out->push_back('\r');
    out->push_back('\n');
}

// A text of the record, converted and checked; false with the error recorded.
bool takeText(TextSource& src, const SourceToken& token, std::string* out) {
    if (!token.quoted) {
        return src.fail("texts are quoted strings");
    }
    *out = toCp932(token.text);
    // Measured after the conversion, in bytes: 127 two-byte characters fit, while 128 make 256
    // bytes and are refused.
    if (out->size() > kMaxTextBytes) {
        return src.fail("a text holds at most 255 bytes in CP932");
    }
    // Escapes such as \n or \x00 can put these bytes into a string that stood on one source line.
    // A line break inside a text would shift the lines after it in the output.
    for (char c : *out) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return src.fail("a text is one line");
        }
    }
    return true;
}

} // namespace

std::vector<uint8_t> writeTrophyText(std::span<const TrophyTextRecord> records) {
    std::vector<uint8_t> out;
    appendLine(&out,
               "# qx09 achievements: @number, the name, three hint lines, three earned lines");
    for (const TrophyTextRecord& r : records) {
        appendLine(&out, "");
        appendLine(&out, "@" + std::to_string(r.number));
        appendLine(&out, r.name);
        for (const auto& group : r.lines) {
            for (const std::string& line : group) {
                // An empty line would be taken with the line end before it.
                appendLine(&out, line.empty() ? " " : line);
            }
        }
    }
    appendLine(&out, "\\");
    return out;
}

bool assembleTrophyText(std::string_view source, std::vector<uint8_t>* out, std::string* error,
                        std::string_view sourceName) {
    TextSource src(sourceName, source);
    std::vector<TrophyTextRecord> records;
    std::array<bool, kTrophyCount> seen{};
    SourceLine line;
    while (src.next(&line)) {
        const std::string& word = line[0];
        if (word == "trophy") {
            if (line.size() != 3) {
                src.fail("trophy N \"name\"");
                break;
            }
            const auto n = parseInteger(line[1], 0, kTrophyCount - 1);
            if (!n) {
                src.fail("a record number is 0-39");
                break;
            }
            if (seen[static_cast<size_t>(*n)]) {
                src.fail("record " + line[1] + " is given twice");
                break;
            }
            seen[static_cast<size_t>(*n)] = true;
            TrophyTextRecord& r = records.emplace_back();
            r.number = static_cast<int32_t>(*n);
            if (!takeText(src, line.tokens[2], &r.name)) {
                break;
            }
            continue;
        }
        const int group = word == "hint" ? 0 : word == "earned" ? 1 : -1;
        if (group < 0) {
            src.fail("unknown word: " + word);
            break;
        }
        // The texts go into records.back(), which needs at least one record.
        if (records.empty()) {
            src.fail(word + " before the first trophy");
            break;
        }
        if (line.size() != 4) {
            src.fail(word + " takes three lines");
            break;
        }
        bool ok = true;
        for (size_t i = 0; i < 3 && ok; ++i) {
            ok = takeText(src, line.tokens[i + 1],
                          &records.back().lines[static_cast<size_t>(group)][i]);
        }
        if (!ok) {
            break;
        }
    }
    // next() returns false both at the end of the text and on a line it cannot split, so leaving
    // the loop does not mean success. This test covers that case and the breaks above alike.
    if (src.failed()) {
        *error = src.error();
        return false;
    }
    *out = writeTrophyText(records);
    return true;
}

int trophyCommand(const std::vector<std::string>& args) {
    return textToFileCommand("trophy", assembleTrophyText, args);
}

} // namespace datakit
