/*
 * Checks the reader and the number parsers that the text-driven data tools build on, then the
 * tools' own error messages. The first tests feed small texts and words straight to TextSource,
 * parseInteger and parseFloat. The last one goes through assemble, which sends a text to one of
 * four tools, and compares the complete message. Tests share no state: each call builds its own
 * source and output containers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "datakit/anm_asm.h"
#include "datakit/std_writer.h"
#include "datakit/synth.h"
#include "datakit/text_source.h"

namespace {

using datakit::parseFloat;
using datakit::parseInteger;

// Reads text to its end and returns one word list per line that next delivers. The error is
// fetched only after the loop, because next returning false can mean either the end or a fault.
std::vector<std::vector<std::string>> tokensOf(std::string_view text, std::string* error) {
    datakit::TextSource src("t.txt", text);
    std::vector<std::vector<std::string>> lines;
    datakit::SourceLine line;
    while (src.next(&line)) {
        std::vector<std::string> words;
        for (const datakit::SourceToken& t : line.tokens) {
            // Quoted tokens are written as prefix<text>, so the expected lists can tell them from
            // bare words: ~"n" becomes ~<n>.
            words.push_back((t.quoted ? t.prefix + "<" : "") + t.text + (t.quoted ? ">" : ""));
        }
        lines.push_back(words);
    }
    *error = src.error();
    return lines;
}

TEST(TextSource, SplitsAtBlanksAndCommasAndEndsAtAWordThatStartsWithHash) {
    std::string error;
    const auto lines = tokensOf("# only a comment\n\n  a,b\tc\r\nF#5 x # rest\n"
                                "s \"a # b\\x41\\\"\" ~\"n\"\n",
                                &error);
    EXPECT_EQ(error, "");
    // Five input lines give three entries, as the comment line and the blank one yield none. The
    // hash inside F#5 stays, while the one that starts a word cuts off the rest, and the escape
    // \x41 becomes A.
    const std::vector<std::vector<std::string>> expected = {
        {"a", "b", "c"}, {"F#5", "x"}, {"s", "<a # bA\">", "~<n>"}};
    EXPECT_EQ(lines, expected);

    // The fault is on the second line, so the expected 2 also proves that lines are counted from
    // 1.
    tokensOf("ok\nname \"open\n", &error);
    EXPECT_EQ(error, "t.txt:2: unterminated string or bad escape");
}

TEST(TextSource, NumbersHaveOneSyntaxAndTheirFieldsRange) {
    // An empty value means the word must be refused. 010 is ten, not octal eight, and the last row
    // exceeds even int64_t, so it tests overflow in the conversion itself.
    const struct {
        const char* word;
        int64_t min;
        int64_t max;
        std::optional<int64_t> value;
    } ints[] = {
        {"12", 0, 100, 12},
        {"-3", -10, 10, -3},
        {"+7", 0, 10, 7},
        {"0x1f", 0, 255, 31},
        {"-0x10", -16, 0, -16},
        {"010", 0, 100, 10},
        {"256", 0, 255, {}},
        {"-1", 0, 255, {}},
        {"1.5", 0, 10, {}},
        {"0x", 0, 10, {}},
        {"12a", 0, 100, {}},
        {"", 0, 10, {}},
        {"4294967295", 0, UINT32_MAX, 4294967295},
        {"99999999999999999999", 0, 1, {}},
    };
    for (const auto& c : ints) {
        EXPECT_EQ(parseInteger(c.word, c.min, c.max), c.value) << c.word;
    }
    // Exact comparison works here because these values have exact binary forms.
    EXPECT_EQ(parseFloat("1.5"), 1.5f);
    EXPECT_EQ(parseFloat("0.25f"), 0.25f);
    EXPECT_EQ(parseFloat("-2e3"), -2000.0f);
    EXPECT_EQ(parseFloat(".5"), 0.5f);
    EXPECT_EQ(parseFloat("12"), 12.0f);
    EXPECT_EQ(parseFloat("0x10"), 16.0f);
    // NaN compares unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(*parseFloat("nan")));
    EXPECT_EQ(parseFloat("-inf"), -INFINITY);
    // Too large for a float, a range that nan cannot meet, and words that are not numbers.
    EXPECT_EQ(parseFloat("1e39"), std::nullopt);
    EXPECT_EQ(parseFloat("nan", 0.0f, 1.0f), std::nullopt);
    EXPECT_EQ(parseFloat("2", 0.0f, 1.0f), std::nullopt);
    // One trailing f is accepted above, as in 0.25f, but not two, nor an f without digits.
    for (const char* bad : {"", "e3", "1e", "1.5ff", "f", "x1", "1..2"}) {
        EXPECT_EQ(parseFloat(bad), std::nullopt) << bad;
    }
}

enum class Tool { Anm, Std, Effects, Music };

// Returns the chosen tool's result and drops its output, since callers look only at the message.
// The name src.txt is what the expected messages begin with.
bool assemble(Tool tool, std::string_view text, std::string* error) {
    std::vector<uint8_t> bytes;
    std::vector<datakit::SynthSound> sounds;
    std::vector<datakit::BgmTrack> tracks;
    switch (tool) {
    case Tool::Anm:
        return datakit::assembleAnm(text, ".", &bytes, error, "src.txt");
    case Tool::Std:
        return datakit::assembleStd(text, &bytes, error, "src.txt");
    case Tool::Effects:
        return datakit::synthEffects(text, sounds, error, "src.txt");
    case Tool::Music:
        return datakit::synthMusic(text, tracks, error, "src.txt");
    }
    // Reached only by a value outside the four enumerators, as every case returns.
    return false;
}

TEST(TextSource, AssemblersReportFileLineAndFault) {
    const struct {
        Tool tool;
        const char* text;
        const char* error;
    } cases[] = {
        {Tool::Anm, "entry\n size 8 8\n script\n 0 fly\n", "src.txt:4: unknown instruction fly"},
        {Tool::Anm, "entry\n size 8 70000\n", "src.txt:2: not an integer from 0 to 65535: 70000"},
        {Tool::Anm, "entry\n size 8 8\n script\n 40000 nop\n",
         "src.txt:4: instruction: TIME OP OPERANDS"},
        {Tool::Anm, "entry\n size 8 8\n script\n 0 pos 1 2\n", "src.txt:4: pos takes 3 operands"},
        {Tool::Anm, "entry\n size 8 8\n script\n a:\n a:\n", "src.txt:5: label a defined twice"},
        {Tool::Anm, "entry\n size 8 8\n script\n\n 0 jump nowhere 0\n 0 end\n",
         "src.txt:5: unknown label nowhere"},
        {Tool::Anm, "entry\n size 8 8\n script\n 9 delete\n 10 end\n 0 label 1\n",
         "src.txt:6: instruction after the script's end (never run, and its labels never found)"},
        {Tool::Anm, "# nothing\n", "src.txt: no entry"},
        {Tool::Std, "anm a.anm\nobject 200 0 0 0 1 1 1\n",
         "src.txt:2: not an integer from -128 to 127: 200"},
        {Tool::Std, "anm a.anm\n+1:\nfog 1 2 1e99\n", "src.txt:3: not a number: 1e99"},
        {Tool::Std, "anm \"a.anm\n", "src.txt:1: unterminated string or bad escape"},
        {Tool::Effects, "a.wav sine 100 100 0.1 0.5 flat\nb.wav rest 11\n",
         "src.txt:2: rest SECONDS"},
        {Tool::Music, "track t.wav tempo 120\nvoice sine nan flat : C4/4\nend\n",
         "src.txt:2: voice WAVE AMPLITUDE ENVELOPE : NOTES"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case keeps an earlier message from satisfying a later
        // comparison.
        std::string error;
        EXPECT_FALSE(assemble(c.tool, c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
