// The dialogue file reader, the text scrambling and the runner on scripted play input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anm/anm_manager.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/timer.h"
#include "core/sound/sound.h"
#include "datakit/msg_writer.h"
#include "game/bare_game.h"
#include "game/gamestate.h"
#include "game/msg/msg.h"

namespace {

using datakit::msgInstr;
using datakit::MsgScriptSpec;
using datakit::msgText;

MsgFileInf fileOf(const std::vector<uint8_t>& bytes, bool* loaded = nullptr) {
    FileBuffer buf;
    buf.data = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), buf.data.get());
    buf.size = static_cast<uint32_t>(bytes.size());
    MsgFileInf file;
    const bool ok = loadMsgFile(std::move(buf), "t.msg", &file);
    if (loaded != nullptr) {
        *loaded = ok;
    }
    return file;
}

std::vector<uint8_t> bytesOf(const std::vector<MsgScriptSpec>& scripts) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(datakit::writeMsg(scripts, &out));
    return out;
}

bool soundRequested(int32_t id) {
    for (const auto& r : g_soundManager.m_requests) {
        if (r.m_id == id) {
            return true;
        }
    }
    return false;
}

class MsgTest : public testing::Test {
protected:
    BareGameObjects m_bare;
    void SetUp() override {
        resetLogForTest();
        resetGameStateForTest();
        resetSoundForTest();
        resetMsgForTest();
        setGameSpeed(1.0f);
        g_playInput = {};
        g_inputState = {};
        m_bare.make();
        m_bare.makeStage();
    }
    void TearDown() override {
        destroyMsg(&msg);
        g_playInput = {};
        g_inputState = {};
        resetSoundForTest();
        m_bare.free();
    }

    // Play input for one frame, as the replay task derives it.
    static void input(uint32_t word) {
        g_playInput.m_previous = g_playInput.m_current;
        g_playInput.m_current = word;
        updatePlayInputEdges();
    }
    // Runs frames with the word held; the frame on which the script ended, or -1.
    int32_t run(int32_t frames, uint32_t word = 0) {
        for (int32_t i = 0; i < frames; ++i) {
            input(word);
            if (runMsg(&msg) != 0) {
                return i;
            }
        }
        return -1;
    }

    MsgInf msg;
};

TEST(MsgText, UnscrambleUndoesTheWritersScramblingAndBlanksUnderscores) {
    struct Case {
        std::string plain;
        std::string shown;
    } cases[] = {
        {"Hello_world", "Hello world"},
        // 0x81 0x5f is one double-byte character: its '_' stays.
        {"\x81\x5f_x", "\x81\x5f x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto stored = scrambleMsgText(c.plain);
        EXPECT_EQ(unscrambleText(stored), c.shown);
    }
}

TEST(MsgText, UnscrambleStopsAtItsBufferAndAtTheStoredBytes) {
    // No terminator anywhere in 300 bytes: 255 characters and a NUL.
    std::vector<uint8_t> plain(300, 'a');
    std::vector<uint8_t> stored(300);
    scrambleMsgBytes(plain.data(), stored.data(), stored.size());
    EXPECT_EQ(std::string(unscrambleText(stored)).size(), kMsgTextSize - 1);
    // The stored bytes end before any terminator: the text ends with them.
    EXPECT_EQ(std::string(unscrambleText(std::span(stored).first(5))), "aaaaa");
}

// Damaged files: the reader refuses them, or the runner ends without reading past the image.
TEST_F(MsgTest, DamagedFilesAreRefusedOrEndTheDialogue) {
    const auto good = bytesOf({{msgInstr(0, 10, {1}), msgInstr(0, 0)}});
    auto withU32 = [&](size_t at, uint32_t v) {
        auto b = good;
        for (int i = 0; i < 4; ++i) {
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t script;
    } cases[] = {
        {"shorter than its count", {1, 0}, 0},
        {"count past the table", withU32(0, 0x10000000), 0},
        {"script beyond the count", good, 1},
        {"negative script", good, -1},
        {"offset past the end", withU32(4, 0xffff), 0},
        {"instruction past the end", withU32(4, static_cast<uint32_t>(good.size() - 2)), 0},
        {"arguments past the end", bytesOf({{msgInstr(0, 10, {1})}}), 0},
        {"no end instruction", bytesOf({{msgInstr(0, 12), msgInstr(0, 3)}}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = c.bytes;
        // The arguments case claims more than it has.
        if (std::string(c.what) == "arguments past the end") {
            bytes[kMsgHeaderSize + kMsgEntrySize + 3] = 200;
        }
        bool loaded = false;
        MsgFileInf file = fileOf(bytes, &loaded);
        if (!loaded || !initMsg(&msg, &file, c.script)) {
            EXPECT_TRUE((g_log.m_errorFlag != 0));
            resetLogForTest();
            continue;
        }
        EXPECT_GE(run(3), 0);
        EXPECT_TRUE((g_log.m_errorFlag != 0));
        destroyMsg(&msg);
        resetLogForTest();
    }
}

TEST_F(MsgTest, WaitEndsOnShotWithItsSoundOrOnItsTimer) {
    MsgFileInf file =
        fileOf(bytesOf({{msgInstr(0, 11, {5}), msgInstr(0, 11, {100}), msgInstr(0, 0)}}));
    ASSERT_TRUE(initMsg(&msg, &file, 0));
    // The first wait runs out by itself after its frames, with the sound.
    EXPECT_EQ(run(4), -1);
    EXPECT_FALSE(soundRequested(0));
    EXPECT_EQ(run(1), -1);
    EXPECT_TRUE(soundRequested(0));
    resetSoundForTest();
    // The second holds the clock until shot is pressed.
    const int32_t clock = msg.m_clock.cur;
    EXPECT_EQ(run(30), -1);
    EXPECT_EQ(msg.m_clock.cur, clock);
    input(INPUT_SHOT);
    EXPECT_NE(runMsg(&msg), 0);
    EXPECT_TRUE(soundRequested(0));
}

TEST_F(MsgTest, HeldShotSkipsOnlyASkippableDialogue) {
    for (int32_t skippable : {1, 0}) {
        SCOPED_TRACE(skippable);
        MsgFileInf file = fileOf(bytesOf({{msgInstr(0, 10, {skippable}), msgInstr(0, 11, {600}),
                                           msgInstr(500, 11, {600}), msgInstr(900, 0)}}));
        ASSERT_TRUE(initMsg(&msg, &file, 0));
        // Pressed on the first frame (which ends the first wait), then held.
        const int32_t ended = run(60, INPUT_SHOT);
        if (skippable) {
            // Held 20 frames: the clock jumps to each timed group and the waits give way.
            EXPECT_GE(ended, 18);
            EXPECT_LE(ended, 22);
        } else {
            EXPECT_EQ(ended, -1);
        }
        destroyMsg(&msg);
    }
}

TEST_F(MsgTest, ReleaseLetsOneEnemyUpdatePass) {
    MsgFileInf file = fileOf(bytesOf({{msgInstr(0, 12), msgInstr(0, 11, {100}), msgInstr(0, 0)}}));
    ASSERT_TRUE(initMsg(&msg, &file, 0));
    EXPECT_EQ(run(1), -1);
    EXPECT_EQ(msg.m_releaseCounter, 1);
    EXPECT_EQ(run(1), -1);
    EXPECT_EQ(msg.m_releaseCounter, 0);
}

TEST_F(MsgTest, UnknownOpsAreSteppedOverAndShortArgumentsReadAsZero) {
    MsgFileInf file =
        fileOf(bytesOf({{msgInstr(0, 200, {7, 8, 9}), msgInstr(0, 29), msgInstr(0, 32, {9}),
                         msgInstr(0, 8, {7}), msgText(0, 17, "|12,40,abc"), msgInstr(0, 0)}}));
    ASSERT_TRUE(initMsg(&msg, &file, 0));
    EXPECT_EQ(run(1), 0);
    // The style word was missing (0); speaker 9 and portrait 7 are ignored; the ruby line
    // counts as no line.
    EXPECT_EQ(msg.style(), 0);
    EXPECT_EQ(msg.m_speaker, 0);
    EXPECT_EQ(msg.m_linesShown, 0);
}

TEST(MsgFade, SecondsFollowTheGameSpeed) {
    struct Case {
        float seconds;
        float speed;
        int32_t expected;
    } cases[] = {{2.0f, 0.5f, 4}, {2.0f, 1.0f, 2}, {8.0f, 1.0f, 8},
                 {8.0f, 0.0f, 8}, {8.0f, 1.5f, 8}, {8.0f, 0.3f, 26}};
    for (const auto& c : cases) {
        EXPECT_EQ(msgFadeSeconds(c.seconds, c.speed), c.expected) << c.seconds << " " << c.speed;
    }
}

// The dialogue's fades are scaled by the game speed once: a slowed last stage fades over 4
// seconds, not 8.
TEST_F(MsgTest, MusicFadesTakeTheGameSpeedOnce) {
    struct Case {
        int32_t op, stage;
        float speed;
        int32_t seconds;
    } cases[] = {{22, 6, 0.5f, 4}, {22, 3, 0.5f, 16}, {22, 6, 1.0f, 2}, {27, 1, 0.5f, 6}};
    for (const Case& c : cases) {
        resetSoundForTest();
        g_gameState.m_run.m_stage = c.stage;
        setGameSpeed(c.speed);
        MsgFileInf file =
            fileOf(bytesOf({{c.op == 27 ? datakit::msgInstrF(0, 27, {3.0f}) : msgInstr(0, c.op),
                             msgInstr(5, 0)}}));
        ASSERT_TRUE(initMsg(&msg, &file, 0));
        EXPECT_EQ(run(1), -1);
        const BgmCommand& cmd = g_soundManager.m_commands[0];
        EXPECT_EQ(cmd.m_code, BGM_CMD_FADE_OUT) << c.op << " " << c.stage;
        EXPECT_EQ(cmd.m_arg, c.seconds) << c.op << " " << c.stage;
        destroyMsg(&msg);
    }
    setGameSpeed(1.0f);
}

TEST(MsgWriter, TextFormErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"0 end\n", "<text>:1:"},
        {"script\n0 jump\n", "<text>:2: unknown instruction jump"},
        {"script\n0 wait\n", "<text>:2: expected 1 arguments"},
        {"script\n0 line hello\n", "<text>:2: a text argument is written in quotes"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(datakit::assembleMsg(c.text, &out, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// The sample dialogue before stage 1's boss runs to its end on presses of shot.
TEST_F(MsgTest, SampleDialogueRunsToItsEndOnShotPresses) {
    const char* dir = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(dir, nullptr);
    std::ifstream in(std::string(dir) + "/data/msg/st01.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(datakit::assembleMsg(text.str(), &bytes, &error)) << error;
    MsgFileInf file = fileOf(bytes);
    ASSERT_EQ(file.m_scriptCount, 2u);
    ASSERT_TRUE(initMsg(&msg, &file, 0));
    int32_t ended = -1;
    for (int32_t frame = 0; frame < 600 && ended < 0; ++frame) {
        input(frame % 30 == 29 ? uint32_t{INPUT_SHOT} : 0u);
        if (runMsg(&msg) != 0) {
            ended = frame;
        }
    }
    // Three waits, each ended by the next press.
    EXPECT_EQ(ended, 89);
    EXPECT_FALSE((g_log.m_errorFlag != 0));
}

} // namespace
