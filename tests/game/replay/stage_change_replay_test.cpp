// A game of two short stages recorded until its next stage's start-up has ended but before
// that stage began, and saved there: watched without a window and by the replay tool, it plays
// its first stage to the clear and ends there, on its own field, with the score it saved. A
// file of older builds, which kept the next stage's record made at that moment (no input and
// a run of zeros), is watched alike.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/app/system.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "e2e/test_archive.h"
#include "game/gamestate.h"
#include "game/headless_game.h"
#include "game/pause/pause_menu.h"
#include "game/replay/headless_run.h"
#include "game/replay/replay.h"
#include "game/replay/replay_format.h"
#include "game/scene/game_scene.h"

namespace {

namespace fs = std::filesystem;

std::string logText() {
    return std::string(g_log.m_text, g_log.length());
}

struct Watched {
    int32_t stage = -1;
    int64_t score = -1;
    bool endMenu = false;
};

class StageChangeReplay : public ::testing::Test {
protected:
    void SetUp() override {
        resetForHeadlessGame();
        m_folder = fs::temp_directory_path() / ("qx09_stage_change_" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "replay");
        fs::create_directories(m_folder / "bin");
        std::string error;
        ASSERT_TRUE(e2e::writeTestArchiveWith(
            m_folder / "bin" / "qx09.dat",
            {{"st01.ecl", e2e::kTestStage}, {"st02.ecl", e2e::kTestStage}}, &error))
            << error;
        ASSERT_TRUE(beginHeadlessRun((m_folder / "bin" / "qx09.dat").string().c_str(),
                                     m_folder.string().c_str()))
            << logText();
    }
    void TearDown() override {
        endHeadlessRun();
        resetReplayForTest();
        resetSystemForTest();
        fs::remove_all(m_folder);
    }

    // Stage 1 shot down, focused, until the replay has made stage 2's record while stage 1 is
    // still the one recorded; saved as the title saves a game, and also as older builds wrote
    // it, with that record. The score saved out.
    int64_t recordIntoTheStageChange() {
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = 1;
        run.m_startStage = 1;
        run.m_difficulty = 1;
        g_currentStageRecord = &g_stageRecords[1];
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        EXPECT_TRUE(startHeadlessGame(0)) << logText();
        bool between = false;
        for (int32_t f = 0; f < 2000 && !between; ++f) {
            EXPECT_TRUE(runHeadlessFrame(INPUT_SHOT | INPUT_SLOW));
            between = g_replay != nullptr && g_replay->m_stageRecords[2] != nullptr &&
                      g_replay->m_currentStage == 1;
        }
        EXPECT_TRUE(between) << "stage 1 did not clear";
        // Some frames into the switch, as a recording cut there would be.
        for (int32_t f = 0; f < 40; ++f) {
            EXPECT_TRUE(runHeadlessFrame(INPUT_SHOT | INPUT_SLOW));
        }
        EXPECT_EQ(g_replay->m_currentStage, 1);
        const int64_t score = g_gameState.m_run.m_score;
        EXPECT_EQ(g_replay->saveReplay("qx09_01.rpy", "NEW", 0, 0), 0);
        writeAsOlderBuilds(*g_replay, m_folder / "replay" / "qx09_02.rpy");
        stopHeadlessGame();
        return score;
    }

    static void writeAsOlderBuilds(const ReplayInf& replay, const fs::path& file) {
        std::vector<ReplayStageData> stages;
        for (int32_t stage : {1, 2}) {
            ReplayStageData& data = stages.emplace_back();
            data.m_record = *replay.m_stageRecords[stage];
            for (const auto& chunk : replay.m_chunkLists[stage]) {
                data.m_input.insert(data.m_input.end(), chunk->m_input.begin(),
                                    chunk->m_input.begin() + chunk->m_inputPos);
                data.m_fps.insert(data.m_fps.end(), chunk->m_fps.begin(),
                                  chunk->m_fps.begin() + chunk->m_fpsPos);
            }
        }
        ReplayInfo info = *replay.m_info;
        info.m_stageCount = 2;
        const std::vector<uint8_t> bytes =
            packReplayFile(buildReplayBody(info, stages), info, 1, 2);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // Watched as the title's replay list hands it over, until the replay-end menu comes up.
    static Watched watch(const char* name) {
        resetGameStateForTest();
        Watched seen;
        const std::unique_ptr<ReplayInf> header = loadReplayInfo(name);
        if (header == nullptr || !handOverReplay(*header, firstReplayStage(*header)) ||
            !startHeadlessGame(1)) {
            ADD_FAILURE() << name << " was refused: " << logText();
            return seen;
        }
        for (int32_t f = 0; f < 2000 && !seen.endMenu && runHeadlessFrame(0); ++f) {
            seen.endMenu = g_pauseMenu != nullptr && g_pauseMenu->m_state != PAUSE_CLOSED &&
                           g_pauseMenu->m_forced != 0;
        }
        seen.stage = g_gameState.m_run.m_stage;
        seen.score = g_gameState.m_run.m_score;
        stopHeadlessGame();
        return seen;
    }

    // The replay tool's last line, run beside the archive it plays on.
    std::string replayTool(const char* name) const {
        const fs::path tool = m_folder / "bin" / "qxreplay";
        std::error_code ec;
        fs::copy_file(fs::path(QX_BUILD_DIR) / "qxreplay", tool,
                      fs::copy_options::overwrite_existing, ec);
        const std::string command =
            "'" + tool.string() + "' '" + (m_folder / "replay" / name).string() + "' 2>&1";
        FILE* out = popen(command.c_str(), "r");
        std::string last;
        char line[512];
        while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
            last = line;
        }
        if (out != nullptr) {
            EXPECT_EQ(pclose(out), 0) << last;
        }
        return last;
    }

    fs::path m_folder;
};

TEST_F(StageChangeReplay, ACutInTheNextStagesStartEndsTheReplayAtTheClearWithItsScore) {
    const int64_t score = recordIntoTheStageChange();
    ASSERT_GT(score, 0);
    const std::unique_ptr<ReplayInf> saved = loadReplayInfo("qx09_01.rpy");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->m_stageRecords[2], nullptr) << "a record of a stage that never began";
    for (const char* name : {"qx09_01.rpy", "qx09_02.rpy"}) {
        const Watched seen = watch(name);
        EXPECT_TRUE(seen.endMenu) << name;
        EXPECT_EQ(seen.stage, 1) << name;
        EXPECT_EQ(seen.score, score) << name;
        const std::string last = replayTool(name);
        EXPECT_NE(last.find("last stage 1, score " + std::to_string(score) + ","),
                  std::string::npos)
            << name << ": " << last;
    }
}

} // namespace
