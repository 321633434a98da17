// A normal game of the game's own data, cut to one short stage, played headless to its clear:
// the scene switch's way on to the ending, which plays the ending of the character and shot
// type (or the character's after continues) and the staff roll of the difficulty, and then
// asks for the title menu and its name entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "e2e/test_archive.h"
#include "ending_run.h"
#include "front/ending.h"
#include "game/gamestate.h"
#include "game/headless_game.h"
#include "game/player/player.h"
#include "game/replay/headless_run.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"

namespace {

namespace fs = std::filesystem;

struct GameCase {
    const char* name;
    int32_t character;
    int32_t shotType;
    int32_t difficulty;
    int32_t continues;
    const char* ending;
    const char* staffRoll; // null: no staff roll follows
};

class EndingGame : public testing::TestWithParam<GameCase> {
protected:
    void SetUp() override {
        resetForHeadlessGame();
        resetEndingForTest();
        m_folder = fs::temp_directory_path() /
                   ("qx09_ending_game_" + std::to_string(::getpid()) + "_" + GetParam().name);
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "replay");
        std::string error;
        const fs::path archive = m_folder / "qx09.dat";
        ASSERT_TRUE(e2e::writeTestArchive(archive, &error)) << error;
        ASSERT_TRUE(beginHeadlessRun(archive.string().c_str(), m_folder.string().c_str()))
            << logText();
        g_scoreFile = std::make_unique<ScoreFileInf>();
        g_scoreFile->buildDefaults();
        // The ending's lines are drawn into text.anm's strips, as after the loading screen.
        AnmFileInf* text = loadAnmSlot(ANM_SLOT_TEXT, "text.anm");
        ASSERT_NE(text, nullptr) << logText();
        text->m_loadStep = 1;
        for (int32_t i = 0; i < 100 && text->m_loadStep != 0; ++i) {
            ASSERT_TRUE(stepAnmSlots());
        }
    }
    void TearDown() override {
        deleteEnding();
        resetEndingForTest();
        endHeadlessRun();
        g_scoreFile.reset();
        resetReplayForTest();
        resetSystemForTest();
        fs::remove_all(m_folder);
    }

    static std::string logText() { return std::string(g_log.m_text, g_log.length()); }

    fs::path m_folder;
};

TEST_P(EndingGame, TheClearedGamePlaysItsEndingAndAsksForTheNameEntry) {
    const GameCase& c = GetParam();
    RunStateInf& run = g_gameState.m_run;
    run.m_stage = 1;
    run.m_startStage = 1;
    run.m_difficulty = c.difficulty;
    run.m_character = c.character;
    run.m_shotType = c.shotType;
    g_currentStageRecord = &g_stageRecords[1];
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << logText();
    run.m_continues = c.continues;
    // Unharmed and shooting until the game counts out to the next scene.
    for (int32_t f = 0; f < 20000 && runHeadlessFrame(INPUT_SHOT); ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
    }
    ASSERT_EQ(g_nextScene.load(), SCENE_ENDING) << logText();
    // What the scene switch does on the way to the ending.
    stopHeadlessGame();
    ASSERT_NE(createEnding(), nullptr) << logText();
    EXPECT_EQ(g_endingInf->m_message.m_name, c.ending);
    const std::vector<std::string> played = playEndingToItsEnd();
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE_MENU);
    std::vector<std::string> expected{c.ending};
    if (c.staffRoll != nullptr) {
        expected.emplace_back(c.staffRoll);
    }
    EXPECT_EQ(played, expected);
    EXPECT_EQ(logText().find("error"), std::string::npos) << logText();
}

INSTANTIATE_TEST_SUITE_P(
    Games, EndingGame,
    testing::Values(GameCase{"FirstCharacterOnNormal", 0, 0, 1, 0, "e01.msg", "staff2.msg"},
                    GameCase{"ThirdCharacterSecondShotOnLunatic", 2, 1, 3, 0, "e08.msg",
                             "staff4.msg"},
                    GameCase{"SecondCharacterAfterAContinue", 1, 2, 0, 1, "e11.msg", nullptr}),
    [](const testing::TestParamInfo<GameCase>& info) { return info.param.name; });

} // namespace
