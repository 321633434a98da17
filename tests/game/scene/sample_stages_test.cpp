// The sample game's stages after the first from the built archive, played headless by an
// unharmed player who shoots under the boss: each stage loads without an error, reaches its
// boss, declares its cards under the ids the card tables give the stage, and clears into the
// next stage, at every difficulty.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/headless_game.h"
#include "game/hud/front.h"
#include "game/player/player.h"
#include "game/replay/headless_run.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scene/sample_archive_fixture.h"
#include "game/scene/spell_practice_run.h"
#include "game/spell/spell_card.h"
#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;

// The stages built so far after stage 1.
constexpr int32_t kStages[] = {2, 3, 4};
// Card rows of stages 1 to 6; each row holds ids 4k to 4k + 3, one a difficulty, stage after
// stage.
constexpr int32_t kCardRows[6] = {2, 3, 3, 3, 4, 7};

// The card ids a stage declares at a difficulty, as the tables give them.
std::set<int32_t> cardsOf(int32_t stage, int32_t difficulty) {
    int32_t row = 0;
    for (int32_t s = 1; s < stage; ++s) {
        row += kCardRows[s - 1];
    }
    std::set<int32_t> ids;
    for (int32_t k = 0; k < kCardRows[stage - 1]; ++k) {
        ids.insert(4 * (row + k) + difficulty);
    }
    return ids;
}

std::string logText() {
    return std::string(g_log.m_text, g_log.length());
}

// Holds shot, stays unharmed and keeps under the boss; with no boss it sways across the
// playfield, so the waves are shot at too.
uint32_t autoPlay(int32_t frame) {
    if (g_player != nullptr) {
        setTimer(&g_player->m_invulnTimer, 2);
    }
    uint32_t word = INPUT_SHOT;
    const EnemyInf* boss = g_enemyManager != nullptr ? getBossBySlot(0) : nullptr;
    const float target =
        boss != nullptr ? getEnemyPos(boss).x : ((frame / 90) % 2 == 0 ? -120.0f : 120.0f);
    const float x = g_player != nullptr ? g_player->m_pos.x : 0.0f;
    if (x < target - 6.0f) {
        word |= INPUT_RIGHT;
    } else if (x > target + 6.0f) {
        word |= INPUT_LEFT;
    }
    return word;
}

// What one stage showed while it was played.
struct StageRun {
    bool bossFought = false; // the boss section with a boss in slot 0
    bool talked = false;     // a dialogue in the boss section
    std::set<int32_t> cards;
    std::vector<std::string> names;
    bool cleared = false;
    int32_t frames = 0;
};

// Plays the current stage until it clears (the next stage begins, or the game ends for want of
// it) or the frames run out.
StageRun playStage(int32_t frames) {
    StageRun run;
    const int32_t stage = g_gameState.m_run.m_stage;
    for (; run.frames < frames; ++run.frames) {
        const bool going = runHeadlessFrame(autoPlay(run.frames));
        if (g_gameState.m_run.m_stage != stage) {
            run.cleared = g_gameState.m_run.m_stage == stage + 1;
            break;
        }
        if (!going) {
            run.cleared = logText().find("stage " + std::to_string(stage + 1) +
                                         " is not in the data archive") != std::string::npos;
            break;
        }
        const bool bossSection = g_gameState.m_run.m_section >= 41;
        run.bossFought = run.bossFought || (bossSection && getBossBySlot(0) != nullptr);
        run.talked = run.talked || (bossSection && dialogueRunning());
        if (g_spellCard != nullptr && g_spellCard->active() &&
            run.cards.insert(g_spellCard->m_cardId).second) {
            run.names.emplace_back(g_spellCard->m_name);
        }
    }
    return run;
}

class SampleStages : public SampleArchiveTest {
protected:
    SampleStages() : SampleArchiveTest("qx09_sample_stages") {}

    // A normal game begun on this stage.
    static void startOn(int32_t stage, int32_t difficulty, int32_t character = 0) {
        resetGameStateForTest();
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = stage;
        run.m_startStage = stage;
        run.m_difficulty = difficulty;
        run.m_character = character;
        g_currentStageRecord = &g_stageRecords[stage];
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        ASSERT_TRUE(startHeadlessGame(0)) << logText();
    }
};

struct StageCase {
    int32_t stage;
    int32_t difficulty;
};

class EachStage : public SampleStages, public ::testing::WithParamInterface<StageCase> {};

TEST_P(EachStage, ReachesItsBossDeclaresItsCardsAndClearsIntoTheNext) {
    const auto [stage, difficulty] = GetParam();
    // A character a difficulty, so that every one's dialogue is read too.
    ASSERT_NO_FATAL_FAILURE(startOn(stage, difficulty, difficulty % 3));
    const StageRun run = playStage(20000);
    stopHeadlessGame();
    const std::string log = logText();
    EXPECT_TRUE(run.bossFought);
    EXPECT_TRUE(run.talked);
    EXPECT_EQ(run.cards, cardsOf(stage, difficulty));
    for (const int32_t id : run.cards) {
        EXPECT_EQ(g_spellDifficultyTable[static_cast<size_t>(id)], difficulty) << id;
    }
    // Each card has a name of its own.
    EXPECT_EQ(std::set<std::string>(run.names.begin(), run.names.end()).size(), run.names.size());
    EXPECT_TRUE(run.cleared) << run.frames << " frames";
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

std::vector<StageCase> allStageCases() {
    std::vector<StageCase> cases;
    for (const int32_t stage : kStages) {
        for (int32_t difficulty = 0; difficulty < 4; ++difficulty) {
            cases.push_back({stage, difficulty});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(StagesAndDifficulties, EachStage, ::testing::ValuesIn(allStageCases()),
                         [](const ::testing::TestParamInfo<StageCase>& info) {
                             return "Stage" + std::to_string(info.param.stage) + "Difficulty" +
                                    std::to_string(info.param.difficulty);
                         });

// Spell practice of every card row of stages 1 to 4, at a difficulty a row: only that card is
// declared, by the midboss or the boss that holds it, and once it is shot down the clear menu
// holds the game.
TEST_F(SampleStages, SpellPracticeFightsEachRowsCardAloneAndEndsAtTheClearMenu) {
    int32_t first = 0;
    for (int32_t stage = 1; stage <= 4; ++stage) {
        for (int32_t row = 0; row < kCardRows[stage - 1]; ++row) {
            const int32_t id = first + 4 * row + (stage + row) % 4;
            resetLogForTest();
            ASSERT_TRUE(startSpellPractice(stage, id)) << logText();
            const SpellPracticeRun played = playUntilClearMenu(autoPlay);
            stopHeadlessGame();
            EXPECT_TRUE(played.ran) << "card " << id;
            EXPECT_EQ(played.cards, std::vector<int32_t>{id});
            EXPECT_TRUE(played.held) << "card " << id;
            EXPECT_EQ(logText().find("error"), std::string::npos) << logText();
        }
        first += 4 * kCardRows[stage - 1];
    }
}

// A game begun on stage 1 goes on through every later stage.
TEST_F(SampleStages, AGameFromStageOneGoesThroughTheLaterStages) {
    ASSERT_NO_FATAL_FAILURE(startOn(1, 1));
    for (int32_t stage = 1; stage <= kStages[std::size(kStages) - 1]; ++stage) {
        ASSERT_EQ(g_gameState.m_run.m_stage, stage);
        const StageRun run = playStage(20000);
        ASSERT_TRUE(run.cleared) << "stage " << stage << " after " << run.frames << " frames";
        EXPECT_EQ(run.cards, cardsOf(stage, 1)) << stage;
    }
    stopHeadlessGame();
    EXPECT_EQ(logText().find("error"), std::string::npos) << logText();
}

// Untouched and unshot, the waves before the midboss show more bullets the harder the
// difficulty, and each stage more than the one before it.
TEST_F(SampleStages, TheWavesShowMoreBulletsByDifficultyAndByStage) {
    constexpr int32_t kWaveFrames = 1800;
    std::vector<int32_t> stages = {1};
    stages.insert(stages.end(), std::begin(kStages), std::end(kStages));
    std::vector<std::array<int64_t, 4>> shown(stages.size());
    for (size_t s = 0; s < stages.size(); ++s) {
        for (int32_t difficulty = 0; difficulty < 4; ++difficulty) {
            ASSERT_NO_FATAL_FAILURE(startOn(stages[s], difficulty));
            for (int32_t f = 0; f < kWaveFrames; ++f) {
                setTimer(&g_player->m_invulnTimer, 2);
                ASSERT_TRUE(runHeadlessFrame(0u));
                shown[s][static_cast<size_t>(difficulty)] += g_bulletManager->activeCount();
            }
            stopHeadlessGame();
        }
    }
    for (size_t s = 0; s < stages.size(); ++s) {
        for (size_t d = 1; d < 4; ++d) {
            EXPECT_GT(shown[s][d] * 10, shown[s][d - 1] * 11)
                << "stage " << stages[s] << ", difficulty " << d << ": " << shown[s][d] << " after "
                << shown[s][d - 1];
        }
        if (s > 0) {
            EXPECT_GT(shown[s][1], shown[s - 1][1])
                << "stage " << stages[s] << ": " << shown[s][1] << " after " << shown[s - 1][1];
        }
    }
}

} // namespace
