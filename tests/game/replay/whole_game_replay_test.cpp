// A whole game of the sample data, stage 1 through the last stage, played by the dodging bot on
// Easy: it must reach the ending, and its replay, saved and watched, must come to the same
// score and the same state at the start of every stage.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/input/input.h"
#include "core/log/log.h"
#include "game/gamestate.h"
#include "game/pause/pause_menu.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scene/sample_archive_fixture.h"
#include "game/scene/state_hash.h"
#include "qxreplay/dodge_bot.h"

namespace {

std::string logText() {
    return std::string(g_log.m_text, g_log.length());
}

// What a game showed: the state's hash a second into each stage, its score and where it
// ended.
struct GameSeen {
    std::vector<uint64_t> stageHashes;
    std::vector<int32_t> stages;
    int64_t score = 0;
    bool endCounting = false;
    int32_t frames = 0;
};

// Runs the game in progress until it counts to the ending, ends, or stops at a menu.
template <typename Input>
GameSeen runGame(Input input) {
    GameSeen seen;
    int32_t stage = 0;
    for (int32_t f = 0; f < 200000; ++f) {
        if (!runHeadlessFrame(input())) {
            break;
        }
        seen.frames = f + 1;
        // A second into each stage: the stage switch leaves a few frames where the replay
        // has loaded the next stage's record and the live game has not yet taken it.
        if (g_gameState.m_run.m_stage != stage && g_gameScene != nullptr &&
            g_gameScene->m_frameTimer.cur == 60) {
            stage = g_gameState.m_run.m_stage;
            seen.stages.push_back(stage);
            seen.stageHashes.push_back(hashGameState());
        }
        seen.score = g_gameState.m_run.m_score;
        if (g_gameScene != nullptr && (g_gameScene->m_flags & GAME_SCENE_END_COUNTING) != 0) {
            seen.endCounting = true;
            break;
        }
        if (g_pauseMenu != nullptr && g_pauseMenu->m_state != PAUSE_CLOSED) {
            break;
        }
    }
    return seen;
}

// A normal game from the first stage, played by the bot, saved under the name as the title
// saves a game after it.
GameSeen playAndSave(int32_t character, int32_t shotType, int32_t difficulty, const char* name) {
    resetGameStateForTest();
    RunStateInf& run = g_gameState.m_run;
    run.m_stage = 1;
    run.m_startStage = 1;
    run.m_character = character;
    run.m_shotType = shotType;
    run.m_difficulty = difficulty;
    g_currentStageRecord = &g_stageRecords[1];
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    if (!startHeadlessGame(0)) {
        ADD_FAILURE() << logText();
        return {};
    }
    dodge_bot::DodgeBot bot;
    const GameSeen played = runGame([&] { return bot.next(); });
    EXPECT_NE(g_replay, nullptr);
    if (g_replay != nullptr) {
        EXPECT_EQ(g_replay->saveReplay(name, "BOT", 0, 0), 0);
    }
    stopHeadlessGame();
    return played;
}

// The replay saved under the name, loaded as the title's list loads it and watched.
std::optional<GameSeen> watchSaved(const char* name) {
    resetGameStateForTest();
    resetInputForTest();
    const std::unique_ptr<ReplayInf> header = loadReplayInfo(name);
    if (header == nullptr || !handOverReplay(*header, firstReplayStage(*header)) ||
        !startHeadlessGame(1)) {
        ADD_FAILURE() << name << " was refused: " << logText();
        return std::nullopt;
    }
    const GameSeen watched = runGame([] { return 0u; });
    stopHeadlessGame();
    return watched;
}

class WholeGame : public SampleArchiveTest {
protected:
    WholeGame() : SampleArchiveTest("qx09_whole_game") {}
};

TEST_F(WholeGame, ABotGameThroughEveryStageReachesTheEndingAndReplaysToItsScore) {
    const GameSeen played = playAndSave(0, 0, 0, "qx09_01.rpy");
    EXPECT_EQ(played.stages, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}))
        << "the bot's game ended after " << played.frames << " frames";
    EXPECT_TRUE(played.endCounting);

    const std::optional<GameSeen> watched = watchSaved("qx09_01.rpy");
    ASSERT_TRUE(watched);
    // Kept beside the build for scripts/cross-check, which watches it on the other builds too.
    std::error_code ec;
    std::filesystem::copy_file(m_folder / "replay" / "qx09_01.rpy",
                               std::string(QX_BUILD_DIR) + "/whole_game.rpy",
                               std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_EQ(watched->stages, played.stages);
    EXPECT_EQ(watched->stageHashes, played.stageHashes);
    EXPECT_EQ(watched->score, played.score);
    EXPECT_EQ(logText().find("error"), std::string::npos) << logText();
}

// Whole games of the dodging player in every character and shot type, from the first stage to
// wherever the game ends (the game-over menu or the ending), saved as the title saves a game
// after it: each file loads back and plays to the score it saved.
class EveryPlayer : public SampleArchiveTest, public ::testing::WithParamInterface<int32_t> {
protected:
    EveryPlayer() : SampleArchiveTest("qx09_every_player") {}
};

TEST_P(EveryPlayer, AWholeBotGameSavedAtItsEndLoadsBackAndPlaysToItsScore) {
    const int32_t character = GetParam() / 3;
    const int32_t shotType = GetParam() % 3;
    const GameSeen played =
        playAndSave(character, shotType, (character * 3 + shotType) % 4, "qx09_02.rpy");
    const std::optional<GameSeen> watched = watchSaved("qx09_02.rpy");
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->stages, played.stages);
    EXPECT_EQ(watched->score, played.score);
}

INSTANTIATE_TEST_SUITE_P(CharacterAndShot, EveryPlayer, ::testing::Range(0, 9),
                         [](const auto& info) {
                             return "c" + std::to_string(info.param / 3) + "s" +
                                    std::to_string(info.param % 3);
                         });

} // namespace
