/*
 * Checks a text script that supplies held keys: a line gives a number of ticks and key names, and
 * stepping the script yields the input word for one tick. The first test feeds single strings to
 * the parser, while the fixture tests write a real file, name it in an environment variable and
 * step or poll through it. Results come back through the returned words, the progress file beside
 * the script and the global log, which is reset before a test starts.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/input/input.h"
#include "core/input/input_script.h"
#include "core/log/log.h"

namespace {

namespace fs = std::filesystem;

TEST(InputScriptLine, ParsesTicksAndKeysAndRefusesAnythingElse) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t ticks;
        uint32_t word;
        bool skip;
    };
    // A blank or # line parses with skip set, while a bad line gives no value at all. Key names
    // are case-sensitive, so Z fails where z works, and the longest number would not fit even 64
    // bits.
    const Case cases[] = {
        {"12 z\n", true, 12, INPUT_SHOT, false},
        {"3\tshift  left right\r\n", true, 3, INPUT_SLOW | INPUT_LEFT | INPUT_RIGHT, false},
        {"40", true, 40, 0, false},
        {"0 esc home", true, 0, INPUT_PAUSE | INPUT_SNAPSHOT, false},
        {"", true, 0, 0, true},
        {"   \n", true, 0, 0, true},
        {"# 5 z", true, 0, 0, true},
        {"5 Z", false, 0, 0, false},
        {"5 zz", false, 0, 0, false},
        {"-1 z", false, 0, 0, false},
        {"z 5", false, 0, 0, false},
        {"5z", false, 0, 0, false},
        {"99999999999999999999 z", false, 0, 0, false},
        {"5184001 z", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<InputScriptLine> line = parseInputScriptLine(c.text);
        ASSERT_EQ(line.has_value(), c.ok);
        if (line) {
            EXPECT_EQ(line->ticks, c.ticks);
            EXPECT_EQ(line->word, c.word);
            EXPECT_EQ(line->skip, c.skip);
        }
    }
}

class InputScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetInputForTest();
        resetLogForTest();
        m_file = fs::temp_directory_path() / ("qx_input_script_" + std::to_string(::getpid()));
        std::ofstream(m_file, std::ios::trunc).flush();
        ::setenv("QX_INPUT_SCRIPT", m_file.c_str(), 1);
    }
    void TearDown() override {
        resetInputForTest();
        ::unsetenv("QX_INPUT_SCRIPT");
        fs::remove(m_file);
        fs::remove(m_file.string() + ".done");
    }
    void add(const std::string& text) {
        // The stream closes on return, so the text is in the file before the next step; binary
        // mode keeps line ends as written.
        std::ofstream out(m_file, std::ios::app | std::ios::binary);
        out << text;
    }
    [[nodiscard]] std::string progress() const {
        std::ifstream in(m_file.string() + ".done");
        std::string line;
        std::getline(in, line);
        return line;
    }
    [[nodiscard]] std::string log() const { return {g_log.m_text, g_log.length()}; }

    fs::path m_file;
};

// Lines are held for their ticks in turn, the last one until more come; lines of no ticks,
// comments and lines it does not understand take none; the progress file counts ticks and
// every line finished.
TEST_F(InputScriptTest, HoldsEachLineForItsTicksAndCountsWhatItHasDone) {
    add("2 z\n0 x\n# aim\n1 shift left\n");
    EXPECT_EQ(stepInputScript(), INPUT_SHOT);
    EXPECT_EQ(stepInputScript(), INPUT_SHOT);
    EXPECT_EQ(progress(), "2 1");
    EXPECT_EQ(stepInputScript(), INPUT_SLOW | INPUT_LEFT);
    EXPECT_EQ(stepInputScript(), INPUT_SLOW | INPUT_LEFT);
    // Four ticks: two for z and two for the last line, which asks for one but stays held. Four
    // lines: 0 x and the comment count as finished without taking a tick.
    EXPECT_EQ(progress(), "4 4");

    // Read as the file grows; a line still being written waits for its end.
    add("2 do");
    EXPECT_EQ(stepInputScript(), INPUT_SLOW | INPUT_LEFT);
    add("wn\n1 jump\n1 up\n");
    EXPECT_EQ(stepInputScript(), INPUT_DOWN);
    EXPECT_EQ(stepInputScript(), INPUT_DOWN);
    EXPECT_EQ(stepInputScript(), INPUT_UP);
    EXPECT_EQ(progress(), "8 7");
    add("1\n");
    EXPECT_EQ(stepInputScript(), 0u);
    EXPECT_EQ(stepInputScript(), 0u);
    EXPECT_NE(log().find("input script line 6 is not understood: 1 jump"), std::string::npos)
        << log();
}

TEST_F(InputScriptTest, ItsKeysReachTheSystemInputOnTopOfTheDevices) {
    // The bare 1 has no keys and so lets go of esc on the second poll; without it the last line
    // would stay held.
    add("1 esc\n1\n");
    (void)pollInput();
    EXPECT_EQ(g_inputState.m_current & INPUT_PAUSE, INPUT_PAUSE);
    EXPECT_TRUE(isInputTriggered(INPUT_PAUSE));
    (void)pollInput();
    EXPECT_EQ(g_inputState.m_current & INPUT_PAUSE, 0u);
}

TEST_F(InputScriptTest, AScriptThatCannotBeReadIsAnErrorAndHoldsNothing) {
    // The variable still names the path, so a script is asked for but cannot be opened.
    fs::remove(m_file);
    EXPECT_EQ(stepInputScript(), 0u);
    EXPECT_EQ(stepInputScript(), 0u);
    EXPECT_NE(log().find("the input script " + m_file.string() + " cannot be used"),
              std::string::npos)
        << log();
    EXPECT_FALSE(fs::exists(m_file.string() + ".done"));
}

} // namespace
