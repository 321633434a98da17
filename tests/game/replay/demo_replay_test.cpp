// The title's demos, as the built archive holds them: each is watched twice without a window,
// the way the title starts it, to the demo's end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/system_tasks.h"
#include "core/app/system.h"
#include "core/app/window.h"
#include "game/gamestate.h"
#include "game/headless_game.h"
#include "game/hud/front.h"
#include "game/replay/headless_run.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scene/state_hash.h"
#include "game/spell/spell_card.h"
#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;

// Past the demo's own length (it ends itself at 3,900 frames), in case it does not.
constexpr int32_t kMostFrames = 5000;

struct Watched {
    std::vector<uint64_t> hashes;
    int32_t character = -1;
    int32_t shotType = -1;
    // The score when the last recorded frame had been played, and the one the replay saved.
    int64_t scoreAtLastEntry = -1;
    int64_t savedScore = -2;
    bool endedItself = false;
    // Where the first frame left the playfield.
    Vec2 firstOrigin{-1.0f, -1.0f};
    // The real time the spell board shows for each card that ended.
    std::vector<SpellTimeInf> cardTimes;
};

class DemoReplay : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("qx09_demo_" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "replay");
    }
    void TearDown() override {
        resetReplayForTest();
        resetSystemForTest();
        fs::remove_all(m_folder);
    }
    // Starts the demo as the title does: stage and player from its header, read from the
    // archive while the demo bit is set.
    Watched watch(const char* name) {
        resetForHeadlessGame();
        const std::string archive = os::exeFolder() + "/qx09.dat";
        if (!beginHeadlessRun(archive.c_str(), m_folder.string().c_str())) {
            ADD_FAILURE() << std::string(g_log.m_text, g_log.length());
            return {};
        }
        Watched w = watchOpened(name);
        endHeadlessRun();
        return w;
    }
    static Watched watchOpened(const char* name) {
        Watched w;
        g_gameState.m_playMode |= PLAY_MODE_DEMO_FROM_ARCHIVE;
        std::unique_ptr<ReplayInf> info = loadReplayInfo(name);
        if (!info || info->m_info == nullptr) {
            ADD_FAILURE() << name
                          << " cannot be read: " << std::string(g_log.m_text, g_log.length());
            return w;
        }
        int32_t stage = -1;
        for (int32_t s = 0; s < kReplayStageCount && stage < 0; ++s) {
            stage = info->m_stageRecords[s] != nullptr ? s : -1;
        }
        if (stage < 1) {
            ADD_FAILURE() << name << " holds no stage";
            return w;
        }
        const int32_t entries = info->m_stageRecords[stage]->m_entryCount;
        w.character = info->m_info->m_character;
        w.shotType = info->m_info->m_shotType;
        w.savedScore = info->m_info->m_score;
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = stage;
        run.m_startStage = stage;
        run.m_character = w.character;
        run.m_shotType = w.shotType;
        run.m_difficulty = info->m_info->m_difficulty;
        g_currentStageRecord = &g_stageRecords[stage];
        std::snprintf(g_replayFileName, sizeof g_replayFileName, "%s", name);
        if (!startHeadlessGame(1)) {
            ADD_FAILURE() << name
                          << " did not start: " << std::string(g_log.m_text, g_log.length());
            return w;
        }
        for (int32_t f = 0; f < kMostFrames && !w.endedItself; ++f) {
            w.endedItself = !runHeadlessFrame(0);
            w.hashes.push_back(hashGameState());
            if (f == 0) {
                w.firstOrigin = g_playfieldOrigin;
            }
            if (g_spellCard != nullptr &&
                g_spellCard->m_timingIndex > static_cast<int32_t>(w.cardTimes.size())) {
                w.cardTimes.push_back(shownSpellRealTime(g_spellCard->m_realTimeValue));
            }
            if (w.scoreAtLastEntry < 0 && g_replay != nullptr &&
                g_replay->m_cursors[stage].m_frame == entries) {
                w.scoreAtLastEntry = run.m_score;
            }
        }
        stopHeadlessGame();
        return w;
    }

    fs::path m_folder;
};

TEST_P(DemoReplay, PlaysToItsEndAlikeTwiceAndReachesTheRecordedScore) {
    const Watched first = watch(GetParam());
    const Watched second = watch(GetParam());

    EXPECT_TRUE(first.endedItself) << "the demo did not end by itself";
    // A demo that stands still proves nothing about the game it shows.
    ASSERT_GT(first.hashes.size(), 3000u);
    EXPECT_NE(first.hashes[200], first.hashes[3000]);
    // Playback reaches the state the recording saved: the game is the one that was recorded.
    EXPECT_EQ(first.scoreAtLastEntry, first.savedScore);
    // The recording kept each card's time, which the board shows instead of 999.99.
    for (const SpellTimeInf& time : first.cardTimes) {
        EXPECT_LT(time.seconds, 999) << time.seconds << "." << time.hundredths;
    }
    ASSERT_EQ(first.hashes.size(), second.hashes.size());
    for (size_t f = 0; f < first.hashes.size(); ++f) {
        ASSERT_EQ(first.hashes[f], second.hashes[f]) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Archive, DemoReplay,
                         ::testing::Values("demo/demo1.rpy", "demo/demo2.rpy", "demo/demo3.rpy"),
                         [](const auto& info) { return "demo" + std::to_string(info.index + 1); });

// A replay plays the same at every screen size, in the game and without a window: each frame
// places the playfield for the screen before its calculations, as the game's own frame does.
TEST_F(DemoReplay, PlaysTheSameAtEveryScreenSizeWithThePlayfieldPlacedForIt) {
    struct Screen {
        int32_t width;
        int32_t height;
        float scale;
        Vec2 origin;
    };
    const Screen screens[] = {{640, 480, 1.0f, {320.0f, 16.0f}},
                              {960, 720, 1.5f, {480.0f, 136.0f}},
                              {1280, 960, 2.0f, {640.0f, 256.0f}}};
    const WindowInf before = g_window;
    std::vector<uint64_t> first;
    for (const Screen& s : screens) {
        g_window.g_screenSize = {s.width, s.height};
        g_window.g_screenScale = s.scale;
        g_playfieldOrigin = {-1.0f, -1.0f};
        const Watched w = watch("demo/demo1.rpy");
        EXPECT_EQ(w.firstOrigin.x, s.origin.x) << s.width << "x" << s.height;
        EXPECT_EQ(w.firstOrigin.y, s.origin.y) << s.width << "x" << s.height;
        ASSERT_GT(w.hashes.size(), 3000u);
        if (first.empty()) {
            first = w.hashes;
            continue;
        }
        ASSERT_EQ(w.hashes.size(), first.size()) << s.width << "x" << s.height;
        for (size_t f = 0; f < first.size(); ++f) {
            ASSERT_EQ(w.hashes[f], first[f]) << s.width << "x" << s.height << " frame " << f;
        }
    }
    g_window = before;
}

TEST(DemoReplays, ShowEachCharacterWithADifferentShotInADifferentStage) {
    std::set<int32_t> characters;
    std::set<int32_t> shots;
    std::set<int32_t> stages;
    g_gameState.m_playMode |= PLAY_MODE_DEMO_FROM_ARCHIVE;
    const std::string archive = os::exeFolder() + "/qx09.dat";
    ASSERT_TRUE(beginHeadlessRun(archive.c_str(), fs::temp_directory_path().string().c_str()));
    for (const char* name : {"demo/demo1.rpy", "demo/demo2.rpy", "demo/demo3.rpy"}) {
        std::unique_ptr<ReplayInf> info = loadReplayInfo(name);
        ASSERT_TRUE(info && info->m_info != nullptr) << name;
        characters.insert(info->m_info->m_character);
        shots.insert(info->m_info->m_shotType);
        stages.insert(firstReplayStage(*info));
    }
    endHeadlessRun();
    resetGameStateForTest();
    EXPECT_EQ(characters.size(), 3u);
    EXPECT_EQ(shots.size(), 3u);
    EXPECT_EQ(stages.size(), 3u);
}

} // namespace
