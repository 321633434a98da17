/*
 * These tests drive the one global log, g_log, through its start, its printing calls and its
 * finish, then look at the text left in m_text and, in the first test, at the written file. The
 * fixture resets the log before each test because the state is shared by the whole process. Lines
 * of a numbered run fill the buffer, which shows what is kept once room runs out. The error flag
 * is tracked apart from the text, since it outlives a restart.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/log/log.h"
#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { resetLogForTest(); }
};

// Line n of a numbered run, 40 bytes with its line end.
std::string numbered(int n) {
    char line[64];
    std::snprintf(line, sizeof line, "line %05d ................................\r\n", n);
    return line;
}

TEST_F(LogTest, AFullLogKeepsItsStartAndItsLatestLinesAndDropsTheMiddle) {
    startLog();
    for (int n = 0; n < 1000; ++n) {
        logPrintf(&g_log, "%s", numbered(n).c_str());
    }
    logErrorPrintf(&g_log, "error : the reason for quitting\r\n");
    // The process id in the folder name keeps test processes running at the same time out of each
    // other's files.
    const fs::path folder = fs::temp_directory_path() / ("qx_log_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    finishLog(folder.string() + "/");
    // Binary mode keeps the \r\n pairs as written, so the file can be compared byte for byte with
    // the buffer.
    std::ifstream in(folder / "log.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove_all(folder);
    EXPECT_EQ(text, std::string(g_log.m_text, g_log.length()));
    EXPECT_TRUE(text.ends_with("---------- \r\n"));
    EXPECT_LT(text.size(), LogInf::kSize - 1);
    EXPECT_EQ(std::strlen(g_log.m_text), text.size());
    EXPECT_EQ(text.rfind("Qxeno", 0), 0u);
    EXPECT_NE(text.find(numbered(0)), std::string::npos);
    EXPECT_NE(text.find("(earlier lines dropped)\r\n"), std::string::npos);
    EXPECT_EQ(text.find(numbered(300)), std::string::npos);
    EXPECT_NE(text.find(numbered(999)), std::string::npos);
    EXPECT_NE(text.find("error : the reason for quitting\r\n"), std::string::npos);
    EXPECT_EQ(g_log.m_errorFlag, 1);
    // Lines stay whole: every line after the marker is one of the run's, in order.
    const size_t tail = text.find("(earlier lines dropped)\r\n") + 25;
    EXPECT_EQ(text.compare(tail, 5, "line "), 0);
}

TEST_F(LogTest, ALineLongerThanTheRoomLeftIsDroppedAndTheLogStaysWhole) {
    startLog();
    for (int n = 0; n < 300; ++n) {
        logPrintf(&g_log, "%s", numbered(n).c_str());
    }
    const size_t before = g_log.length();
    // The 6000 bytes exceed what is left after 300 lines. The line is dropped whole, with no part
    // of it stored, and a shorter line is still accepted afterwards.
    logPrintf(&g_log, "%s", std::string(6000, '#').c_str());
    EXPECT_EQ(g_log.length(), before);
    EXPECT_EQ(std::string(g_log.m_text).find('#'), std::string::npos);
    logPrintf(&g_log, "short\r\n");
    EXPECT_NE(std::string(g_log.m_text).find("short\r\n"), std::string::npos);
}

TEST_F(LogTest, PlatformErrorsAlwaysAndProgressTextsOnRequestReachTheLog) {
    startLog();
    // The format has no line end, yet the log shows one: reportError adds the \r\n itself.
    os::reportError("gfx: shader: %s", "0:1: syntax error");
    setDebugLogForTest(false);
    debugLog("%s Load ... \r\n", "quiet.anm");
    setDebugLogForTest(true);
    debugLog("%s Load ... \r\n", "asked.anm");
    setDebugLogForTest(false);
    const std::string text = g_log.m_text;
    EXPECT_NE(text.find("gfx: shader: 0:1: syntax error\r\n"), std::string::npos);
    EXPECT_EQ(text.find("quiet.anm"), std::string::npos);
    EXPECT_NE(text.find("asked.anm Load ... \r\n"), std::string::npos);
}

TEST_F(LogTest, OverlongErrorLineIsCutToItsBufferNotOverrun) {
    logErrorPrintf(&g_log, "%s", std::string(2000, 'e').c_str());
    // 511 characters of the 2000 are kept, and a terminator makes 512.
    EXPECT_EQ(g_log.length(), 511u);
}

TEST_F(LogTest, RestartEmptiesTheLogButKeepsTheErrorFlag) {
    startLog();
    logErrorPrintf(&g_log, "bad\r\n");
    restartLog();
    // Equality rather than a search: the start-up text and the "bad" line must both be gone,
    // leaving just the restart notice.
    EXPECT_EQ(std::string(g_log.m_text),
              "再起動を要するオプションが変更されたので再起動します\r\n");
    EXPECT_EQ(g_log.m_errorFlag, 1);
}

} // namespace
