// Text files the front end reads that are missing or damaged: each failure leaves one line in
// the log that names the file and says what went wrong, where it used to pass in silence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anm/ascii.h"
#include "core/draw/gdi_text.h"
#include "datakit/msg_writer.h"
#include "front/ending.h"
#include "game/trophy/trophy.h"
#include "title_fixture.h"

namespace {

class LoaderLog;

struct LoaderLogCase {
    const char* name;
    void (*run)(LoaderLog&);
    const char* logged;
};

class LoaderLog : public TitleTest, public testing::WithParamInterface<LoaderLogCase> {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        ASSERT_NE(load(ANM_SLOT_TEXT, sampleSource("text.txt"), "text.anm"), nullptr);
        g_asciiInf = &ascii;
        resetGdiTextForTest();
        ASSERT_TRUE(createDib(TextBitmapFormat::A8R8G8B8));
        resetEndingForTest();
    }
    void TearDown() override {
        deleteEnding();
        resetEndingForTest();
        resetGdiTextForTest();
        g_asciiInf = nullptr;
        TitleTest::TearDown();
    }

    void putText(const char* name, const std::string& text) {
        put(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void putEnding(const char* name, const std::string& text) {
        std::vector<uint8_t> out;
        std::string error;
        ASSERT_TRUE(datakit::assembleEnding(text, &out, &error)) << error;
        put(name, std::move(out));
    }

    // Into the music room from the main menu, as far as its first frame of choosing or its
    // way back out.
    void enterMusicRoom() {
        pick(TITLE_MAIN_MENU, 6);
        reach(TITLE_MUSIC_ROOM, 0);
        for (int32_t i = 0; i < 20 && title->m_subState == 0; ++i) {
            frame();
        }
    }
    // The first ending of a game cleared on Normal, played as the scene switch plays it until
    // it asks for the title menu; the music it loaded is kept.
    void playEnding() {
        dropTitle();
        g_nextScene = SCENE_ENDING;
        RunStateInf& run = g_gameState.m_run;
        run.m_character = 0;
        run.m_shotType = 0;
        run.m_difficulty = 1;
        run.m_continues = 0;
        ASSERT_NE(createEnding(), nullptr) << g_log.m_text;
        for (int32_t f = 0; f < 100 && g_nextScene.load() == SCENE_ENDING; ++f) {
            (void)updateEnding(g_endingInf.get());
            for (const auto& c : g_soundManager.m_commands) {
                if (c.m_code == BGM_CMD_LOAD) {
                    bgmCommands.emplace_back(c.m_name);
                }
            }
            resetSoundForTest();
        }
        EXPECT_EQ(g_nextScene.load(), SCENE_TITLE_MENU);
    }

    int32_t logCount(const std::string& text) const {
        int32_t n = 0;
        for (const char* at = std::strstr(g_log.m_text, text.c_str()); at != nullptr;
             at = std::strstr(at + 1, text.c_str())) {
            ++n;
        }
        return n;
    }

    AsciiInf ascii;

public:
    static void musicRoomWithout(LoaderLog& t) { t.enterMusicRoom(); }
    static void musicRoomOnGarbage(LoaderLog& t) {
        t.putText("musiccmt.txt", "\x01\x02 qx09_01\r\n# no record\r\n\xff\xfe\n");
        t.enterMusicRoom();
    }
    static void trophiesWithout(LoaderLog& t) {
        ASSERT_NE(t.load(ANM_SLOT_TROPHY, sampleSource("trophy.txt"), "trophy.anm"), nullptr);
        EXPECT_EQ(loadTrophies(), 0);
        EXPECT_EQ(getTrophyName(0), nullptr);
    }
    static void staffRollWithout(LoaderLog& t) {
        t.putEnding("e01.msg", "script\n0 staffroll\n");
        t.playEnding();
    }
    static void endingMusicWithAPath(LoaderLog& t) {
        t.putEnding("e01.msg", "script\n0 music \"../../../qx09_15\"\n0 music \"bgm\\\\qx09_15\"\n"
                               "0 music \"bgm/qx09_15\"\n0 end\n");
        t.playEnding();
        // Only the track named as the music table has it is asked for.
        EXPECT_EQ(t.bgmCommands, std::vector<std::string>{"bgm/qx09_15.wav"});
    }
};

TEST_P(LoaderLog, TheFailureIsLoggedOnceWithTheFileAndTheReason) {
    const LoaderLogCase& c = GetParam();
    c.run(*this);
    EXPECT_EQ(logCount(c.logged), 1) << g_log.m_text;
    EXPECT_NE(g_log.m_errorFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoaderLog,
    testing::Values(
        LoaderLogCase{"MissingMusicComments", LoaderLog::musicRoomWithout,
                      "error : musiccmt.txt cannot be read: the music room has no tracks"},
        LoaderLogCase{"MusicCommentsWithoutATrack", LoaderLog::musicRoomOnGarbage,
                      "error : musiccmt.txt holds no track: the music room is empty"},
        LoaderLogCase{"MissingTrophyTexts", LoaderLog::trophiesWithout,
                      "error : trophy.txt cannot be read: the achievements have no texts"},
        LoaderLogCase{"MissingStaffRoll", LoaderLog::staffRollWithout,
                      "error : staff2.msg is missing: データが壊れています"},
        LoaderLogCase{"EndingMusicUpAndOutOfItsFolder", LoaderLog::endingMusicWithAPath,
                      "(the music name ../../../qx09_15 holds a path)"},
        LoaderLogCase{"EndingMusicInAnotherFolder", LoaderLog::endingMusicWithAPath,
                      "(the music name bgm\\qx09_15 holds a path)"}),
    [](const testing::TestParamInfo<LoaderLogCase>& info) { return info.param.name; });

} // namespace
