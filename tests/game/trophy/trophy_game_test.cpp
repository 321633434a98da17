// Achievements earned in a headless game of the sample archive: a token of a special kind
// and a clear of the last stage grant theirs, and the flags reach the score file.
#include <gtest/gtest.h>

#include <string>

#include "anm/anm_file.h"
#include "core/sound/sound.h"
#include "game/anm_slot_load.h"
#include "game/gamestate.h"
#include "game/item/spirit.h"
#include "game/scene/game_scene.h"
#include "game/scene/sample_archive_fixture.h"
#include "game/scorefile.h"
#include "game/trophy/trophy.h"

namespace {

class TrophyGame : public SampleArchiveTest {
protected:
    TrophyGame() : SampleArchiveTest("qx09_trophy_game") {}

    void SetUp() override {
        SampleArchiveTest::SetUp();
        resetTrophiesForTest();
        setScoreFileFolder(m_folder.string());
        auto score = std::make_unique<ScoreFileInf>();
        score->loadScoreFile();
        g_scoreFile = std::move(score);
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_TROPHY, "trophy.anm"));
        ASSERT_EQ(loadTrophies(), 0);
    }
    void TearDown() override {
        stopHeadlessGame();
        resetTrophiesForTest();
        g_scoreFile.reset();
        SampleArchiveTest::TearDown();
    }

    void startLiveGame(int32_t stage) {
        g_gameState.m_run.m_stage = stage;
        g_gameState.m_run.m_character = 0;
        g_gameState.m_run.m_shotType = 1;
        g_gameState.m_run.m_difficulty = 3;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
        for (int32_t f = 0; f < 30; ++f) {
            ASSERT_TRUE(runHeadlessFrame(0));
        }
    }
    // The flags as a fresh load of the saved score file has them.
    static ScoreStatsRecord savedStats() {
        EXPECT_EQ(saveScoreFile(), 0);
        ScoreFileInf file;
        file.loadScoreFile();
        EXPECT_FALSE(file.m_damaged);
        return file.m_stats;
    }
};

TEST_F(TrophyGame, ASpecialTokenGrantsItsAchievementOnce) {
    ASSERT_EQ(getTrophyName(34) != nullptr, true);
    startLiveGame(1);
    const Vec3 pos{192.0f, 100.0f, 0.0f};
    ASSERT_GE(spawnSpiritToken(&pos, 9, 0.0f), 0);
    ASSERT_NE(g_trophyNotice, nullptr);
    EXPECT_EQ(g_scoreFile->m_stats.m_achievements[34], 1);
    ASSERT_GE(spawnSpiritToken(&pos, 9, 0.0f), 0);
    EXPECT_EQ(g_trophyNotice->m_queueCount, 1);
    // Its notice runs with the game and ends by itself.
    for (int32_t f = 0; f < 300; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    EXPECT_EQ(g_trophyNotice, nullptr);
    stopHeadlessGame();
    const ScoreStatsRecord stats = savedStats();
    EXPECT_EQ(stats.m_achievements[34], 1);
    EXPECT_EQ(stats.m_achievements[33], 0);
}

TEST_F(TrophyGame, ALunaticClearWithoutAMissGrantsItsFive) {
    startLiveGame(6);
    g_gameState.m_run.m_misses = 0;
    g_gameState.m_run.m_continues = 0;
    ASSERT_NE(g_gameScene, nullptr);
    g_gameScene->clearStage();
    // Character 0 with shot type 1, Lunatic, Lunatic without a continue, without a miss, and
    // without a miss on Lunatic.
    const int32_t granted[] = {1, 24, 28, 29, 30};
    ASSERT_NE(g_trophyNotice, nullptr);
    EXPECT_EQ(g_trophyNotice->m_queueCount, 5);
    stopHeadlessGame();
    const ScoreStatsRecord stats = savedStats();
    int32_t earned = 0;
    for (int32_t n = 0; n < kTrophyCount; ++n) {
        earned += stats.m_achievements[n];
    }
    EXPECT_EQ(earned, 5);
    for (int32_t n : granted) {
        EXPECT_EQ(stats.m_achievements[n], 1) << n;
    }
}

} // namespace
