#include <gtest/gtest.h>

#include <string>

#include "platform/text/text.h"

namespace {

struct EncodingCase {
    const char* utf8;
    const char* cp932;
};

// Characters whose CP932 bytes differ from plain Shift-JIS or need a table are the ones worth
// pinning: the wave dash, the circled digits, half-width katakana.
const EncodingCase kCases[] = {
    {"abc 123", "abc 123"},
    {"メイリオ", "\x83\x81\x83\x43\x83\x8a\x83\x49"},
    {"ＡＢ", "\x82\x60\x82\x61"},
    {"～", "\x81\x60"},
    {"①", "\x87\x40"},
    {"ｱ", "\xb1"},
    {"No.　？", "No.\x81\x40\x81\x48"},
};

TEST(TextEncoding, Cp932AndUtf8RoundTrip) {
    for (const EncodingCase& c : kCases) {
        EXPECT_EQ(text::utf8ToCp932(c.utf8), c.cp932) << c.utf8;
        EXPECT_EQ(text::cp932ToUtf8(c.cp932), c.utf8) << c.utf8;
    }
}

TEST(TextEncoding, UnconvertibleInputBecomesQuestionMarks) {
    // A lead byte cut off at the end, a lead byte with a bad trail byte, a stray byte.
    EXPECT_EQ(text::cp932ToUtf8("A\x82"), "A?");
    EXPECT_EQ(text::cp932ToUtf8("\x82\x20Z"), "?Z");
    // A character CP932 lacks, and bytes that are not UTF-8.
    EXPECT_EQ(text::utf8ToCp932("a한b"), "a?b");
    EXPECT_EQ(text::utf8ToCp932("a\xff"
                                "b"),
              "a?b");
}

TEST(TextEncoding, DecodeGivesCodePoints) {
    EXPECT_EQ(text::decodeCp932("A\x82\x60\xb1"), std::u32string(U"AＡｱ"));
    EXPECT_EQ(text::decodeCp932(""), std::u32string());
}

} // namespace
