// Every stage of the sample data played for a long time on random input, without a window: a
// new game started whenever one ends or has had its share of the frames, at the next stage in
// turn (each with the next character, shot type and difficulty; the Extra stage at its own).
// Meant for the sanitizer build, where a finding ends the run; QX_SOAK_FRAMES sets the length
// (the default keeps a test run short).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/system_tasks.h"
#include "game/bullet/bullet_manager.h"
#include "game/gamestate.h"
#include "game/headless_game.h"
#include "game/replay/headless_run.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kDefaultFrames = 14000;
constexpr int32_t kStages = 7;

int64_t soakFrames() {
    const char* value = std::getenv("QX_SOAK_FRAMES");
    if (value == nullptr) {
        return kDefaultFrames;
    }
    char* end = nullptr;
    const long long n = std::strtoll(value, &end, 10);
    return end != value && *end == '\0' && n > 0 ? n : kDefaultFrames;
}

// A player mashing keys: a random set of the gameplay keys held for 1 to 64 frames.
class RandomPlayer {
public:
    explicit RandomPlayer(uint32_t seed) : m_state(seed) {}
    uint32_t next() {
        if (m_held == 0) {
            const uint32_t r = draw();
            m_held = 1 + static_cast<int32_t>(r & 63);
            constexpr uint32_t kKeys[] = {INPUT_SHOT, INPUT_BOMB, INPUT_SLOW, INPUT_UP,
                                          INPUT_DOWN, INPUT_LEFT, INPUT_RIGHT};
            m_word = 0;
            const uint32_t bits = draw();
            for (size_t i = 0; i < std::size(kKeys); ++i) {
                // Shot is held most of the time, bomb seldom.
                const uint32_t chance = kKeys[i] == INPUT_SHOT   ? 12
                                        : kKeys[i] == INPUT_BOMB ? 1
                                                                 : 5;
                if (((bits >> (4 * i)) & 15) < chance) {
                    m_word |= kKeys[i];
                }
            }
        }
        --m_held;
        return m_word;
    }

private:
    uint32_t draw() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    uint32_t m_state;
    int32_t m_held = 0;
    uint32_t m_word = 0;
};

TEST(Soak, EveryStageOnRandomInputRunsWithoutAFault) {
    resetForHeadlessGame();
    const fs::path folder = fs::temp_directory_path() / ("qx09_soak_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "replay");
    const std::string archive = os::exeFolder() + "/qx09.dat";
    ASSERT_TRUE(beginHeadlessRun(archive.c_str(), folder.string().c_str()))
        << std::string(g_log.m_text, g_log.length());

    const int64_t frames = soakFrames();
    RandomPlayer player(0x9e3779b9u);
    int32_t games = 0;
    int64_t played = 0;
    while (played < frames) {
        resetGameStateForTest();
        const int32_t stage = 1 + games % kStages;
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = stage;
        run.m_startStage = stage;
        run.m_character = games % 3;
        run.m_shotType = (games / 3) % 3;
        run.m_difficulty = stage == kStages ? 4 : (games / kStages) % 4;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        g_currentStageRecord = &g_stageRecords[stage];
        ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
        ++games;
        const int64_t share = played + std::max<int64_t>(frames / kStages, 600);
        bool going = true;
        for (; going && played < frames && played < share; ++played) {
            going = runHeadlessFrame(player.next());
            if (g_bulletManager != nullptr) {
                ASSERT_LE(g_bulletManager->activeCount(), kBulletPoolSize) << "frame " << played;
            }
        }
        stopHeadlessGame();
    }
    endHeadlessRun();
    resetReplayForTest();
    resetSystemForTest();
    fs::remove_all(folder);
    RecordProperty("frames", std::to_string(played));
    RecordProperty("games", std::to_string(games));
    EXPECT_EQ(played, frames);
    EXPECT_GE(games, kStages);
}

} // namespace
