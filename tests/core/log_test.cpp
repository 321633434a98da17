#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/log/log.h"

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { resetLogForTest(); }
};

TEST_F(LogTest, LinesAppendUntilTheLastByteAndLaterShortLinesStillFit) {
    std::string line(99, 'x');
    line += '\n';
    // 81 lines of 100 bytes fill 8100; a line of 90 would reach 8190 < 8191 and fits.
    for (int i = 0; i < 81; ++i) {
        logPrintf(&g_log, "%s", line.c_str());
    }
    EXPECT_EQ(g_log.length(), 8100u);
    logPrintf(&g_log, "%s", std::string(91, 'y').c_str()); // 8191: dropped whole
    EXPECT_EQ(g_log.length(), 8100u);
    logPrintf(&g_log, "%s", std::string(90, 'z').c_str()); // 8190: fits
    EXPECT_EQ(g_log.length(), 8190u);
    EXPECT_EQ(g_log.m_text[8190], '\0');
    EXPECT_EQ(std::strlen(g_log.m_text), 8190u);
}

TEST_F(LogTest, ErrorFlagIsSetEvenWhenTheLineIsDropped) {
    logPrintf(&g_log, "%s", std::string(8190, 'x').c_str());
    EXPECT_EQ(g_log.length(), 8190u);
    logErrorPrintf(&g_log, "error : %s\r\n", "late");
    EXPECT_EQ(g_log.length(), 8190u);
    EXPECT_EQ(g_log.m_errorFlag, 1);
}

TEST_F(LogTest, OverlongErrorLineIsCutToItsBufferNotOverrun) {
    logErrorPrintf(&g_log, "%s", std::string(2000, 'e').c_str());
    EXPECT_EQ(g_log.length(), 511u);
}

TEST_F(LogTest, RestartEmptiesTheLogButKeepsTheErrorFlag) {
    startLog();
    logErrorPrintf(&g_log, "bad\r\n");
    restartLog();
    EXPECT_EQ(std::string(g_log.m_text),
              "再起動を要するオプションが変更されたので再起動します\r\n");
    EXPECT_EQ(g_log.m_errorFlag, 1);
}

} // namespace
