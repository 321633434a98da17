// Text files of the data: UTF-8 sources stored in CP932 byte for byte, line ends and all, and
// refused when a character has no CP932 form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/cp932.h"
#include "datakit/cp932_text.h"

namespace {

TEST(Cp932Text, ConvertsEveryLineAndKeepsTheLineEnds) {
    const std::string source = "# note\r\n@qx09_01\n星の降る前に\r　一行目\n";
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(datakit::convertCp932Text(source, &out, &error)) << error;
    const std::string cp932(out.begin(), out.end());
    EXPECT_EQ(fromCp932(cp932), source);
    EXPECT_EQ(cp932.substr(0, 17), "# note\r\n@qx09_01\n");
    EXPECT_EQ(cp932.find('\r', 17), 17u + 12u);
}

TEST(Cp932Text, RefusesACharacterWithoutACp932FormNamingItsLine) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(
        datakit::convertCp932Text("@a\nok\n\xF0\x9F\x8E\xB5 song\n", &out, &error, "musiccmt.txt"));
    EXPECT_EQ(error.rfind("musiccmt.txt:3:", 0), 0u) << error;
}

} // namespace
