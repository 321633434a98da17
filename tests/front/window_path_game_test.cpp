// Games as the window's game plays them: the loading screen's own loader makes the system's
// files and the effects, and the title starts the games. A game recorded so is watched by the
// replay tool to the same state on every frame, and the title's demos, left idle, each reach
// the end their recording reached.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "anm/anm_file.h"
#include "anm/effect.h"
#include "app/loading_screen.h"
#include "core/log/log.h"
#include "front/title.h"
#include "game/gamestate.h"
#include "game/replay/headless_run.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scene/state_hash.h"
#include "platform/os/os.h"
#include "qxreplay/dodge_bot.h"
#include "title_game_fixture.h"

namespace {

namespace fs = std::filesystem;

// The replay tool's line of each frame, "STAGE FRAME HASH", and the hashes of those lines; the
// summary line that ends its output out.
std::vector<uint64_t> replayToolHashes(const fs::path& replay, std::string* summary) {
    std::vector<uint64_t> hashes;
    const std::string command = "'" + os::exeFolder() + "/qxreplay' '" + replay.string() + "'";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        return hashes;
    }
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        int32_t stage = 0;
        int32_t frame = 0;
        unsigned long long hash = 0;
        if (std::sscanf(line, "%d %d %llx", &stage, &frame, &hash) == 3) {
            hashes.push_back(hash);
        } else {
            *summary = line;
        }
    }
    EXPECT_EQ(pclose(out), 0) << *summary;
    return hashes;
}

class WindowPathGame : public TitleGameTest {
protected:
    WindowPathGame() : TitleGameTest("qx09_window_path_game") {}

    // The system's files and the effect manager made again by the loading screen's own loader,
    // on a thread of its own while this thread makes the textures, as the game's start does.
    static bool loadAsTheLoadingScreenDoes() {
        destroyEffectManager();
        std::atomic<int32_t> result{-1};
        std::atomic<bool> done{false};
        std::thread loader([&] {
            result = loadSystemAnims();
            done = true;
        });
        while (!done.load()) {
            (void)stepAnmSlots();
            os::sleepMs(1);
        }
        loader.join();
        return result.load() == 0 && g_effectManager != nullptr;
    }
};

// A game begun from the title's menus, played by the dodging bot and saved from the pause menu
// with its end mark: the replay tool, another process that makes its effects itself, watches it
// to the same state on every recorded frame and to the same score.
TEST_F(WindowPathGame, AGameRecordedAsTheWindowRecordsItIsWatchedByTheReplayToolAlike) {
    ASSERT_TRUE(loadAsTheLoadingScreenDoes()) << std::string(g_log.m_text, g_log.length());
    ASSERT_TRUE(loadTitleFiles());
    newTitle(TITLE_REASON_MENU);
    reach(TITLE_MAIN_MENU, 2);
    moveTo(0);
    press(INPUT_SHOT);
    pickGame(1, 2, 1, true);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    dodge_bot::DodgeBot bot;
    std::vector<uint64_t> recorded;
    for (int32_t f = 0; f < 1800 && runHeadlessFrame(bot.next()); ++f) {
        recorded.push_back(hashGameState());
    }
    const int64_t score = g_gameState.m_run.m_score;
    ASSERT_NE(g_replay, nullptr);
    ASSERT_EQ(g_replay->saveReplay("qx09_04.rpy", "BOT", 0, 1), 0);
    stopHeadlessGame();
    ASSERT_EQ(recorded.size(), 1800u);

    std::string summary;
    const std::vector<uint64_t> watched =
        replayToolHashes(m_folder / "replay" / "qx09_04.rpy", &summary);
    ASSERT_GE(watched.size(), recorded.size()) << summary;
    for (size_t f = 0; f < recorded.size(); ++f) {
        ASSERT_EQ(watched[f], recorded[f]) << "frame " << f << "; " << summary;
    }
    EXPECT_NE(summary.find(", score " + std::to_string(score) + ","), std::string::npos) << summary;
}

// Each demo reaches the score its recording saved once its last recorded frame has played, and
// ends itself back to the title: the game the title shows is the one that was recorded.
TEST_F(WindowPathGame, AnIdleTitlePlaysEachDemoToTheEndItsRecordingReached) {
    ASSERT_TRUE(loadAsTheLoadingScreenDoes()) << std::string(g_log.m_text, g_log.length());
    ASSERT_TRUE(loadTitleFiles());
    for (const char* name : {"demo/demo1.rpy", "demo/demo2.rpy", "demo/demo3.rpy"}) {
        newTitle(TITLE_REASON_MENU);
        reach(TITLE_MAIN_MENU, 2);
        for (int32_t i = 0; i < kTitleIdleDemoFrames + 10 && g_nextScene != SCENE_REPLAY; ++i) {
            step(0);
        }
        ASSERT_EQ(g_nextScene.load(), SCENE_REPLAY) << name;
        ASSERT_EQ(std::string(g_replayFileName), name);
        dropTitle();
        const std::unique_ptr<ReplayInf> header = loadReplayInfo(name);
        ASSERT_TRUE(header && header->m_info != nullptr) << name;
        const int32_t stage = g_gameState.m_run.m_stage;
        ASSERT_NE(header->m_stageRecords[stage], nullptr) << name;
        const int32_t entries = header->m_stageRecords[stage]->m_entryCount;

        ASSERT_TRUE(startHeadlessGame(1)) << std::string(g_log.m_text, g_log.length());
        int64_t scoreAtLastEntry = -1;
        bool ended = false;
        for (int32_t f = 0; f < 5000 && !ended; ++f) {
            ended = !runHeadlessFrame(0);
            if (scoreAtLastEntry < 0 && g_replay != nullptr &&
                g_replay->m_cursors[stage].m_frame == entries) {
                scoreAtLastEntry = g_gameState.m_run.m_score;
            }
        }
        EXPECT_TRUE(ended) << name << " did not end by itself";
        EXPECT_EQ(g_nextScene.load(), SCENE_TITLE) << name;
        EXPECT_EQ(scoreAtLastEntry, header->m_info->m_score) << name;
        stopHeadlessGame();
    }
}

} // namespace
