// The ending on scripted input: its script with pictures, text, waits and music, the staff roll
// of the difficulty, fast-forward, the flags it keeps in the score file, and damaged scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anm/ascii.h"
#include "anm/fade.h"
#include "core/draw/gdi_text.h"
#include "datakit/msg_writer.h"
#include "front/ending.h"
#include "front/ending_format.h"
#include "platform/os/os.h"
#include "title_fixture.h"

namespace {

// Each test writes small ending scripts under the names the ending looks up, sets the run the
// ending is chosen from, and calls createEnding, which leaves its state in g_endingInf. From there
// step drives one frame at a time: it stores the input word, updates the ending, then moves the
// sound manager's requests and commands into logs that the checks read. Scripts and run must be
// set before createEnding, since the file is picked and opened there. Pictures load on a thread of
// their own, so a test that needs them steps and sleeps until they appear. Nearly all the state is
// global, which is why SetUp and TearDown reset it around each test.
constexpr const char* kPictures = R"(entry
  size 64 64
  name @
  sprite 0 0 32 32
  sprite 32 0 32 32
  script
    0 sprite 0
    0 layer 29
    0 wait
    1 end
  script
    0 sprite 1
    0 layer 29
    0 wait
    1 end
)";

// A source that does not assemble marks the test as failed but does not stop it, because a
// function that returns a value cannot use ASSERT; the caller then gets whatever bytes were
// written.
std::vector<uint8_t> endingScript(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(datakit::assembleEnding(text, &out, &error)) << error;
    return out;
}

class EndingTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        dropTitle();
        // The ending draws its lines into text.anm's strips, so the file has to be in its slot
        // before an ending is made.
        ASSERT_NE(load(ANM_SLOT_TEXT, sampleSource("text.txt"), "text.anm"), nullptr);
        put("pics.anm", assemble(kPictures));
        // Points at a member of the fixture, so TearDown must clear it before the fixture goes.
        g_asciiInf = &ascii;
        resetGdiTextForTest();
        ASSERT_TRUE(createDib(TextBitmapFormat::A8R8G8B8));
        // The hook holds this fixture's address and records each string drawn; TearDown takes it
        // out again for the same reason.
        setTextOutHookForTest([this](int32_t, const text::Surface&, int32_t, int32_t, uint32_t,
                                     std::string_view text) { drawnText.emplace_back(text); });
        resetEndingForTest();
        // Start from the ending's own scene: runToEnd takes SCENE_TITLE_MENU as the end, and a
        // value left by an earlier test would end it before the first step.
        g_nextScene = SCENE_ENDING;
    }
    void TearDown() override {
        // The ending goes first, while the text bitmap, the hook and the ascii object it may use
        // are still there.
        deleteEnding();
        resetEndingForTest();
        setTextOutHookForTest(nullptr);
        resetGdiTextForTest();
        g_asciiInf = nullptr;
        TitleTest::TearDown();
    }

    // Call this before createEnding. Character and shot type choose the ending, continues switch
    // to the endings after a continue, and difficulty chooses the staff roll.
    void play(int32_t character, int32_t shotType, int32_t difficulty, int32_t continues = 0) {
        RunStateInf& run = g_gameState.m_run;
        run.m_character = character;
        run.m_shotType = shotType;
        run.m_difficulty = difficulty;
        run.m_continues = continues;
    }
    void script(const char* name, const std::string& text) { put(name, endingScript(text)); }

    // One frame of the ending with these buttons down, through the input word's edge rule as
    // the system tick stores it: a button not down the frame before is newly pressed.
    TaskResult step(uint32_t pressed = 0, uint32_t held = 0) {
        // Both arguments land in one word, so the two names only show the caller's intent: a
        // button passed as held still counts as newly pressed on its first frame.
        storeInputWord(pressed | held);
        // Updated once whatever the result; a RestartPass is handed to the caller to count and not
        // acted on here.
        const TaskResult result = updateEnding(g_endingInf.get());
        updateUi();
        updateWorld();
        (void)stepAnmSlots();
        // A negative id marks a request slot with no sound in it.
        for (const auto& r : g_soundManager.m_requests) {
            if (r.m_id >= 0) {
                soundLog.push_back(r.m_id);
            }
        }
        // Logged as code, space, name, for example "1 qx09_01", so a test can match the name alone
        // or both.
        for (const auto& c : g_soundManager.m_commands) {
            if (c.m_code != BGM_CMD_NONE) {
                bgmCommands.emplace_back(std::to_string(c.m_code) + " " + c.m_name);
            }
        }
        // Emptied once logged; otherwise a request would be counted again on the next frame.
        resetSoundForTest();
        return result;
    }
    // Frames until the ending asks for the title menu or is done; false when it never is.
    bool runToEnd(int32_t frames, uint32_t held = 0) {
        for (int32_t i = 0; i < frames; ++i) {
            // Two ends are possible: an ending after a game asks for the title menu, while one
            // opened from the list raises ENDING_FINISHED and leaves the scene alone.
            if (g_nextScene == SCENE_TITLE_MENU ||
                (g_endingInf->m_endingFlags & ENDING_FINISHED) != 0) {
                return true;
            }
            step(0, held);
        }
        return g_nextScene == SCENE_TITLE_MENU;
    }
    // Reads through g_endingInf, so it is valid only between a successful createEnding and
    // deleteEnding.
    EndingScriptInf* runner() { return g_endingInf->m_runner.get(); }
    // Counts over the whole test so far, not the last frame, so later checks expect a growing
    // number.
    int32_t seCount(int32_t id) const {
        return static_cast<int32_t>(std::count(soundLog.begin(), soundLog.end(), id));
    }

    AsciiInf ascii;
    std::vector<std::string> drawnText;
};

bool has(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// For music commands, whose log entries carry the command's code in front of the name.
bool hasPart(const std::vector<std::string>& list, const std::string& part) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

TEST_F(EndingTest, AGoodEndingShowsItsPicturesAndTextWaitsForShotAndEndsAfterTheStaffRoll) {
    // Character 1 with shot type 2 gives index 1 * 3 + 2 = 5, whose file is e06.msg; difficulty 1
    // gives staff2.msg.
    play(1, 2, 1);
    script("e06.msg", R"(script
0 pictures 0 "pics.anm"
0 music "bgm/qx09_15"
0 picture 3 0 1
0 colour 0x80ff80
0 line "The first line."
0 line "The second line."
0 wait -1
0 staffroll
)");
    script("staff2.msg", R"(script
0 line "Staff."
5 wait 30
10 end
)");
    ASSERT_NE(createEnding(), nullptr);
    EXPECT_EQ(g_endingInf->m_endingIndex, 5);
    EXPECT_EQ(g_endingInf->m_endingFlags, ENDING_NEW | ENDING_FIRST_GOOD);
    // The clear is kept: seen, on Normal; and a good ending has been seen.
    EXPECT_EQ(g_scoreFile->m_stats.m_endings[5], 0x3);
    EXPECT_EQ(g_scoreFile->m_stats.m_endings[9], 1);
    // The pictures load on the runner's thread meanwhile.
    for (int32_t i = 0; i < 5000 && runner()->m_pictureVms[3] == 0; ++i) {
        // Up to 5000 turns of at least 1 ms each give the loader some five seconds before the
        // checks below fail.
        step();
        os::sleepMs(1);
    }
    ASSERT_NE(runner()->m_pictureFiles[0], nullptr) << g_log.m_text;
    EXPECT_NE(getVmById(runner()->m_pictureVms[3]), nullptr);
    EXPECT_EQ(runner()->m_textColour, 0x80ff80u);
    // Two lines were drawn, at 0 and 1, so the index now stands at the next free one.
    EXPECT_EQ(runner()->m_lineIndex, 2);
    EXPECT_NE(getVmById(runner()->m_textVms[1]), nullptr);
    EXPECT_TRUE(has(drawnText, "The first line.") && has(drawnText, "The second line."));
    EXPECT_TRUE(hasPart(bgmCommands, "qx09_15")) << testing::PrintToString(bgmCommands);
    // The wait holds until shot; a new ending is not skipped by holding skip.
    for (int32_t i = 0; i < 200; ++i) {
        step(0, INPUT_SKIP);
    }
    EXPECT_EQ(g_endingInf->m_message.m_name, "e06.msg");
    EXPECT_EQ(seCount(seNumber(SeId::MessageAdvance)), 0);
    step(INPUT_SHOT);
    EXPECT_EQ(seCount(seNumber(SeId::MessageAdvance)), 1);
    // The step that ends the wait runs straight on through the staffroll instruction, so the new
    // script is already in place.
    EXPECT_EQ(g_endingInf->m_message.m_name, "staff2.msg");
    EXPECT_EQ(runner()->m_runnerFlags & ENDING_RUNNER_SKIPPABLE, ENDING_RUNNER_SKIPPABLE);
    // The staff roll's text gets sprites of its own.
    EXPECT_NE(getVmById(runner()->m_textVms[0]), nullptr);
    EXPECT_TRUE(has(drawnText, "Staff."));
    EXPECT_NE(g_nextScene.load(), SCENE_TITLE_MENU);
    ASSERT_TRUE(runToEnd(100));
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE_MENU);
    EXPECT_EQ(seCount(seNumber(SeId::MessageAdvance)), 2) << "the staff roll's wait ran out";
    deleteEnding();
    EXPECT_EQ(g_endingInf, nullptr);
    // The slot that "pictures 0" filled is given back together with the ending.
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_ENDING_FIRST), nullptr);
}

struct StaffRollCase {
    int32_t difficulty;
    const char* file;
    int32_t continues = 0;
};

// The fixture is a plain one, so the parameter comes in through WithParamInterface rather than
// TestWithParam.
class EndingStaffRoll : public EndingTest, public testing::WithParamInterface<StaffRollCase> {};

// A game cleared with continues whose ending asks for the staff roll gets it too; a staff roll
// that asks for itself ends there.
TEST_P(EndingStaffRoll, FollowsTheDifficulty) {
    play(0, 0, GetParam().difficulty, GetParam().continues);
    script(GetParam().continues != 0 ? "e10.msg" : "e01.msg", "script\n0 staffroll\n");
    for (const char* name : {"staff1.msg", "staff2.msg", "staff3.msg", "staff4.msg"}) {
        // Each staff roll asks for a staff roll again; if that were obeyed, the title menu would
        // never be asked for and runToEnd would run out of its ten frames.
        script(name, "script\n0 staffroll\n");
    }
    ASSERT_NE(createEnding(), nullptr);
    ASSERT_TRUE(runToEnd(10));
    EXPECT_EQ(g_endingInf->m_message.m_name, GetParam().file);
}

// Difficulty 4 shares staff1.msg with difficulty 0. The last case repeats difficulty 2 with a
// continue, to show that the continue changes the ending's file but not the staff roll's.
INSTANTIATE_TEST_SUITE_P(
    Difficulties, EndingStaffRoll,
    testing::Values(StaffRollCase{0, "staff1.msg"}, StaffRollCase{1, "staff2.msg"},
                    StaffRollCase{2, "staff3.msg"}, StaffRollCase{3, "staff4.msg"},
                    StaffRollCase{4, "staff1.msg"}, StaffRollCase{2, "staff3.msg", 1}));

TEST_F(EndingTest, AnEndingFromTheAchievementListStopsAtItsStaffRollAndTheTitleTakesItBack) {
    newTitle(TITLE_REASON_MENU);
    g_nextScene = SCENE_TITLE;
    // The request is an index counted from 0, so 4 opens e05.msg.
    g_endingRequest = 4;
    script("e05.msg", "script\n0 line \"Seen again.\"\n0 staffroll\n0 line \"Not reached.\"\n");
    // Present although it must not play, so that the stop cannot come from a missing file.
    script("staff2.msg", "script\n0 end\n");
    // Watching an ending again must leave the kept statistics as they were.
    const auto before = g_scoreFile->m_stats;
    ASSERT_NE(createEnding(), nullptr);
    EXPECT_EQ(g_endingRequest, -1);
    EXPECT_EQ(g_endingInf->m_endingFlags, ENDING_FROM_LIST);
    step();
    EXPECT_EQ(g_endingInf->m_endingFlags, ENDING_FROM_LIST | ENDING_FINISHED);
    EXPECT_EQ(g_endingInf->m_message.m_name, "e05.msg");
    // One line drawn: the script stopped at staffroll and "Not reached." was not run.
    EXPECT_EQ(runner()->m_lineIndex, 1);
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
    EXPECT_EQ(g_scoreFile->m_stats, before);
    // A frame of the title finds the ending finished, deletes it and starts its own music again.
    frame();
    EXPECT_EQ(g_endingInf, nullptr);
    EXPECT_TRUE(hasPart(bgmCommands, "1 qx09_01")) << testing::PrintToString(bgmCommands);
}

struct FastForwardCase {
    const char* name;
    int32_t continues;
    bool endingSeen;
    bool goodSeen;
    uint32_t held;
    int32_t repeats; // of 24 frames
};

class EndingFastForward : public EndingTest, public testing::WithParamInterface<FastForwardCase> {};

// The fast-forward shows as RestartPass, returned on 11 frames of every 12: over 24 frames that is
// 2 * 11 = 22.
TEST_P(EndingFastForward, RunsElevenFramesOfTwelveAgainOnlyWhenAllowed) {
    const FastForwardCase& c = GetParam();
    play(2, 0, 1, c.continues);
    // Character 2 with shot type 0 is index 2 * 3 + 0 = 6 without continues; the endings after a
    // continue lie nine further on, at 15.
    const int32_t index = c.continues != 0 ? 15 : 6;
    g_scoreFile->m_stats.m_endings[index] = c.endingSeen ? 1 : 0;
    g_scoreFile->m_stats.m_endings[9] = c.goodSeen ? 1 : 0;
    script(g_endingFileTable[index], "script\n0 wait -1\n");
    ASSERT_NE(createEnding(), nullptr);
    // Held from before for 19 frames: shot's count reaches 20 on the first frame, and the hold
    // goes on past the auto-repeat's first lowering of its hold counter.
    for (int32_t i = 0; i < 19; ++i) {
        storeInputWord(c.held);
    }
    int32_t repeats = 0;
    for (int32_t i = 0; i < 24; ++i) {
        repeats += step(0, c.held) == TaskResult::RestartPass ? 1 : 0;
    }
    EXPECT_EQ(repeats, c.repeats);
}

// The last three cases each take away one condition of the first: a good ending seen, skip held, a
// game with continues.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndingFastForward,
    testing::Values(FastForwardCase{"ContinueEndingSeenBefore", 1, true, true, INPUT_SKIP, 22},
                    FastForwardCase{"ShotHeldServesAsSkip", 1, true, true, INPUT_SHOT, 22},
                    FastForwardCase{"NoGoodEndingSeenYet", 1, true, false, INPUT_SKIP, 0},
                    FastForwardCase{"SkipNotHeld", 1, true, true, 0, 0},
                    FastForwardCase{"AGoodEndingHasNoFastForward", 0, true, true, INPUT_SKIP, 0}),
    [](const testing::TestParamInfo<FastForwardCase>& info) { return info.param.name; });

TEST_F(EndingTest, AWaitOfAnEndingSeenBeforeEndsSilentlyWhileSkipIsHeld) {
    play(0, 1, 2);
    g_scoreFile->m_stats.m_endings[1] = 1;
    script("e02.msg", "script\n0 waitpage 600\n0 line \"After.\"\n0 wait 600\n");
    ASSERT_NE(createEnding(), nullptr);
    step();
    // Set by hand to a count the script cannot reach, so that 1 afterwards proves the lines were
    // cleared before "After." was drawn.
    runner()->m_lineIndex = 3;
    g_fadeCancel = 1;
    for (int32_t i = 0; i < 7 && runner()->m_lineIndex != 1; ++i) {
        step(0, INPUT_SKIP);
    }
    // The page wait ended on a multiple of 6 of its timer, cleared the lines and the fade
    // cancel, and played no sound.
    EXPECT_EQ(runner()->m_lineIndex, 1);
    EXPECT_EQ(g_fadeCancel, 0);
    EXPECT_EQ(seCount(seNumber(SeId::MessageAdvance)), 0);
    // A fresh wait of 600 lowered once is 599, which leaves 5 when divided by 6.
    EXPECT_EQ(runner()->m_waitTimer.cur % 6, 5) << "the next wait started at once";
}

TEST_F(EndingTest, AMissingEndingFileMakesNoEnding) {
    play(0, 0, 1);
    EXPECT_EQ(createEnding(), nullptr);
    EXPECT_EQ(g_endingInf, nullptr);
    EXPECT_TRUE(logHas("error : e01.msg is missing: データが壊れています")) << g_log.m_text;
}

TEST_F(EndingTest, DeletingTheEndingWhilePicturesLoadWaitsForItsThread) {
    play(0, 0, 1);
    script("e01.msg", "script\n0 pictures 1 \"pics.anm\"\n0 picture 0 1 0\n");
    ASSERT_NE(createEnding(), nullptr);
    // Calls the update directly instead of step, so that the slots are not stepped and the load is
    // still under way at the delete.
    updateEnding(g_endingInf.get());
    EXPECT_NE(runner()->m_runnerFlags & ENDING_RUNNER_LOADING, 0u);
    deleteEnding();
    EXPECT_EQ(g_endingInf, nullptr);
    // Stepping the slots afterwards would bring in a load left behind; the slot must stay empty.
    for (int32_t i = 0; i < 10; ++i) {
        (void)stepAnmSlots();
    }
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_ENDING_FIRST + 1), nullptr);
}

// Damaged scripts: each ends the ending (or makes none) with the file named in the log.
struct DamagedCase {
    const char* name;
    std::vector<datakit::MsgScriptSpec> scripts;
    // Bytes cut from the end of the written file; an offset written over script 0's.
    size_t cut = 0;
    // Zero keeps the offset as written.
    uint32_t startOffset = 0;
    // False when the damage is met in createEnding itself, which then returns null; otherwise the
    // ending starts and stops at the bad instruction.
    bool made = true;
};

// Takes the argument bytes exactly as given, so an instruction can be too short or hold a string
// without its closing zero.
datakit::MsgInstrSpec raw(uint8_t op, std::vector<uint8_t> args) {
    return {0, op, std::move(args)};
}

std::vector<DamagedCase> damagedCases() {
    using datakit::msgInstr;
    const auto op = [](EndingOp o) { return static_cast<uint8_t>(o); };
    // Follows most of the damaged instructions, so that running on past the damage would stay
    // inside the script.
    const auto end = msgInstr(0, op(EndingOp::End));
    return {
        {"StartPastTheEnd", {{end}}, 0, 1000, false},
        {"NoScript", {}, 0, 0, false},
        {"ArgumentsPastTheEnd", {{msgInstr(0, op(EndingOp::Wait), {60, 1, 2})}}, 6},
        {"WaitWithTwoBytes", {{raw(op(EndingOp::Wait), {1, 0}), end}}},
        {"UnterminatedPictureName",
         {{raw(op(EndingOp::LoadPictures), {0, 0, 0, 0, 'p', 'i', 'c'}), end}}},
        {"PictureSlotSeven",
         {{raw(op(EndingOp::LoadPictures), {7, 0, 0, 0, 'p', 'i', 'c', 's', '.', 'a', 'n', 'm', 0}),
           end}}},
        {"PictureSixteen", {{msgInstr(0, op(EndingOp::Picture), {16, 0, 0}), end}}},
        {"PictureOfNoFile", {{msgInstr(0, op(EndingOp::Picture), {0, 3, 0}), end}}},
        {"UnterminatedMusicName", {{raw(op(EndingOp::Music), {'b', 'g', 'm'}), end}}},
        {"NoEnd", {{msgInstr(0, op(EndingOp::Colour), {0})}}},
    };
}

class EndingDamaged : public EndingTest, public testing::WithParamInterface<DamagedCase> {};

TEST_P(EndingDamaged, EndsTheEndingWithoutHarm) {
    const DamagedCase& c = GetParam();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(datakit::writeMsg(c.scripts, &bytes));
    bytes.resize(bytes.size() - c.cut);
    if (c.startOffset != 0) {
        // Only the two low bytes are replaced: 1000 is 0x03e8, stored as 0xe8 then 0x03, far past
        // the end of so small a file.
        bytes[4] = static_cast<uint8_t>(c.startOffset);
        bytes[5] = static_cast<uint8_t>(c.startOffset >> 8);
    }
    put("e01.msg", bytes);
    // A file in a slot that is not the ending's, to show below that a bad picture slot number did
    // not reach it.
    ASSERT_NE(load(ANM_SLOT_TROPHY, kPictures, "trophy.anm"), nullptr) << g_log.m_text;
    play(0, 0, 1);
    if (!c.made) {
        EXPECT_EQ(createEnding(), nullptr);
        EXPECT_TRUE(logHas("e01.msg") || logHas("データが壊れています"));
        return;
    }
    ASSERT_NE(createEnding(), nullptr);
    ASSERT_TRUE(runToEnd(20));
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE_MENU);
    // A script with an End after its damage would reach the title menu anyway; the file's name in
    // the log shows that the damage was noticed.
    EXPECT_TRUE(logHas("e01.msg")) << g_log.m_text;
    // A picture slot outside the ending's own never touches another file's slot.
    EXPECT_NE(anmFileBySlot(ANM_SLOT_TROPHY), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Scripts, EndingDamaged, testing::ValuesIn(damagedCases()),
                         [](const testing::TestParamInfo<DamagedCase>& info) {
                             // The name becomes part of the test's name, so each must be unique
                             // and made of letters, digits or underscores.
                             return info.param.name;
                         });

} // namespace
