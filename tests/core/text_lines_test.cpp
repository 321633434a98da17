/*
 * Reads text lines out of a byte buffer through a position and a remaining count that move
 * together. The table cases check one read each and then repeat it with the skipping function,
 * which must move by the same amount. The last test walks a whole buffer in a loop, as a caller
 * would.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/text_lines.h"

namespace {

struct LineCase {
    const char* what;
    std::string data;
    bool read;         // a line end followed the line
    const char* line;  // what dest holds afterwards
    uint32_t consumed; // bytes the position moved
};

class TextLines : public testing::TestWithParam<LineCase> {};

TEST_P(TextLines, ReadsOneLineAndSkipsItsEnd) {
    const LineCase& c = GetParam();
    std::array<char, 8> dest{};
    // The filler ends in a zero, so an untouched buffer compares as seven "#". That is how the
    // cases without a line end show that dest was not written.
    dest.fill('#');
    dest.back() = '\0';
    auto* start = reinterpret_cast<const uint8_t*>(c.data.data());
    const uint8_t* pos = start;
    uint32_t remaining = uint32_t(c.data.size());
    EXPECT_EQ(readTextLine(dest, pos, remaining), c.read);
    EXPECT_STREQ(dest.data(), c.line);
    EXPECT_EQ(uint32_t(pos - start), c.consumed);
    EXPECT_EQ(remaining, c.data.size() - c.consumed);

    // Skipping moves exactly as reading does.
    const uint8_t* skipPos = start;
    uint32_t skipRemaining = uint32_t(c.data.size());
    EXPECT_EQ(skipTextLine(skipPos, skipRemaining), c.read);
    EXPECT_EQ(skipPos, pos);
    EXPECT_EQ(skipRemaining, remaining);
}

// A run of line ends is consumed as one: in CrLfRun two letters and five end bytes make 7, and in
// EmptyLine only the first of two empty lines is reported. Without a line end the data is still
// used up, but the result is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextLines,
    testing::Values(LineCase{"Lf", "ab\ncd", true, "ab", 3},
                    LineCase{"CrLfRun", "ab\r\n\r\n\ncd", true, "ab", 7},
                    LineCase{"LoneCr", "ab\rcd\n", true, "ab", 3},
                    LineCase{"EmptyLine", "\n\nx\n", true, "", 2},
                    LineCase{"EndsWithoutLineEnd", "abc", false, "#######", 3},
                    LineCase{"EmptyData", "", false, "#######", 0},
                    LineCase{"LineEndRunAtTheEnd", "ab\r\n", true, "ab", 4},
                    // Seven characters and the zero fit; the rest is cut, the position
                    // still moves past the whole line.
                    LineCase{"LongLineIsCut", "abcdefghij\nx", true, "abcdefg", 11},
                    // A cut never splits a double-byte character ("ＡＢＣＤ").
                    LineCase{"CutKeepsWholeCharacters", "a\x82\x60\x82\x61\x82\x62\x82\x63\n", true,
                             "a\x82\x60\x82\x61\x82\x62", 10}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.what); });

TEST(TextLines, WalksEveryLineAndStopsAtTheEnd) {
    const std::string data = "@1\r\nname\r\n\r\nlast";
    auto* pos = reinterpret_cast<const uint8_t*>(data.data());
    uint32_t remaining = uint32_t(data.size());
    std::array<char, 16> dest{};
    std::string seen;
    while (readTextLine(dest, pos, remaining)) {
        seen += std::string(dest.data()) + "|";
    }
    // The blank line disappears into the run after "name". "last" has no line end, so it ends the
    // loop and is not reported, though its bytes are consumed.
    EXPECT_EQ(seen, "@1|name|");
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(reinterpret_cast<const char*>(pos), data.data() + data.size());
    EXPECT_FALSE(skipTextLine(pos, remaining));
}

} // namespace
