/*
 * Checks CP932 lead bytes, character sizes at given offsets, and the conversion of literals to
 * CP932 and back.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "core/files/cp932.h"

namespace {

TEST(Cp932, LeadBytesAndCharacterSizes) {
    for (int b = 0; b < 256; ++b) {
        const bool lead = (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
        EXPECT_EQ(isCp932LeadByte(uint8_t(b)), lead) << b;
    }
    // "Ａ", "b", half-width "ｱ" (not a lead byte), then a lead byte cut off by a NUL.
    const std::string_view text("\x82\x60"
                                "b\xb1\x82\0\x82\x60",
                                8);
    // Offset 8 is the end of the view and gives 0. The lead byte at 4 counts as 1 because a NUL
    // follows, and that NUL at 5 gives 0.
    const size_t sizes[] = {2, 0, 1, 1, 1, 0};
    const size_t at[] = {0, 8, 2, 3, 4, 5};
    for (size_t i = 0; i < std::size(at); ++i) {
        EXPECT_EQ(cp932CharSize(text, at[i]), sizes[i]) << at[i];
    }
}

TEST(Cp932, LiteralsAreConvertedOnceAndKept) {
    const char* a = cp932Literal("の実績を手に入れた");
    const char* b = cp932Literal("の実績を手に入れた");
    // Compares pointers, not text.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::string_view(a), toCp932("の実績を手に入れた"));
    EXPECT_EQ(fromCp932(a), "の実績を手に入れた");
    EXPECT_STREQ(cp932Literal("abc"), "abc");
}

} // namespace
