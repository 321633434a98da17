// The later stages of the sample data from the built archive, played headless by an unharmed
// player who holds the shot: each stage loads without an error, reaches its boss, declares
// every card the card tables give the stage at each difficulty, and clears into what follows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app/system.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/headless_game.h"
#include "game/pause/pause_menu.h"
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

struct StageCards {
    int32_t stage;
    // The first card id of the stage and its number of rows (four ids a row on stages 1-6, one
    // on the Extra stage).
    int32_t firstId;
    int32_t rows;
};

constexpr StageCards kStages[] = {{5, 44, 4}, {6, 60, 7}, {7, 88, 13}};

std::string logText() {
    return std::string(g_log.m_text, g_log.length());
}

// Whether the archive holds the stage's files, as the stage clear asks before it goes on.
bool inArchive(int32_t stage) {
    const StageRecordInf& r = g_stageRecords[stage];
    for (const char* name : {r.m_backgroundFile, r.m_scriptFile, r.m_logo}) {
        if (archiveSource() == nullptr || archiveSource()->entrySize(name).value_or(0) == 0) {
            return false;
        }
    }
    return true;
}

class LateStage : public SampleArchiveTest {
protected:
    LateStage() : SampleArchiveTest("qx09_late_stages") {}

    // A normal game begun at this stage, as the title starts one.
    static bool startAt(int32_t stage, int32_t difficulty) {
        resetGameStateForTest();
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = stage;
        run.m_startStage = stage;
        run.m_difficulty = difficulty;
        g_currentStageRecord = &g_stageRecords[stage];
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        return startHeadlessGame(0);
    }
};

// What a run through one stage saw.
struct StageRun {
    bool bossSeen = false;
    std::vector<int32_t> cards;
    // The stage the game went on with and played (0 when it ended), and whether it counts to
    // the ending.
    int32_t nextStage = 0;
    bool endCounting = false;
};

// Unharmed, holding the shot and swaying a little, until the stage has cleared.
StageRun playStage(int32_t stage, int32_t maxFrames) {
    StageRun seen;
    for (int32_t f = 0; f < maxFrames; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        uint32_t input = INPUT_SHOT | ((f / 60) % 2 == 0 ? INPUT_LEFT : INPUT_RIGHT);
        if (!runHeadlessFrame(input)) {
            return seen;
        }
        if (g_gameState.m_run.m_stage != stage) {
            // The next stage's scene counts its own frames once it has started.
            for (int32_t k = 0; k < 600 && runHeadlessFrame(input); ++k) {
            }
            if (g_gameScene != nullptr && g_gameScene->m_frameTimer.cur > 200) {
                seen.nextStage = g_gameScene->m_stageNumber;
            }
            return seen;
        }
        seen.bossSeen =
            seen.bossSeen || (g_gameState.m_run.m_section >= 41 && getBossBySlot(0) != nullptr);
        if (g_spellCard != nullptr && g_spellCard->active() &&
            (seen.cards.empty() || seen.cards.back() != g_spellCard->m_cardId)) {
            seen.cards.push_back(g_spellCard->m_cardId);
        }
        if (g_gameScene != nullptr && (g_gameScene->m_flags & GAME_SCENE_END_COUNTING) != 0) {
            seen.endCounting = true;
            return seen;
        }
    }
    return seen;
}

// A stage and a difficulty to play it at.
struct StagePlay {
    int32_t stageIndex;
    int32_t difficulty;
};

class LateStagePlay : public LateStage, public ::testing::WithParamInterface<StagePlay> {};

// Every card of the stage's rows at the game's difficulty, in the order the stage shows them.
TEST_P(LateStagePlay, ReachesItsBossDeclaresItsCardsAndClears) {
    const StageCards& s = kStages[GetParam().stageIndex];
    const int32_t difficulty = GetParam().difficulty;
    if (!inArchive(s.stage)) {
        GTEST_SKIP() << "stage " << s.stage << " is not in the archive";
    }
    ASSERT_TRUE(startAt(s.stage, difficulty)) << logText();
    const StageRun seen = playStage(s.stage, 30000);
    stopHeadlessGame();
    EXPECT_TRUE(seen.bossSeen);
    const bool extra = s.stage == 7;
    std::vector<int32_t> expected;
    for (int32_t row = 0; row < s.rows; ++row) {
        expected.push_back(extra ? s.firstId + row : s.firstId + 4 * row + difficulty);
    }
    std::vector<int32_t> sorted = seen.cards;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected);
    for (int32_t id : seen.cards) {
        EXPECT_EQ(g_spellDifficultyTable[static_cast<size_t>(id)], difficulty) << id;
    }
    // The last stage and the Extra stage count to the ending; the others go on to the next one
    // when the archive holds it, else the game ends there.
    if (s.stage < 6 && inArchive(s.stage + 1)) {
        EXPECT_EQ(seen.nextStage, s.stage + 1);
    } else {
        EXPECT_TRUE(seen.endCounting);
    }
    EXPECT_EQ(logText().find("error"), std::string::npos) << logText();
}

INSTANTIATE_TEST_SUITE_P(Stages, LateStagePlay,
                         ::testing::Values(StagePlay{0, 0}, StagePlay{0, 1}, StagePlay{0, 2},
                                           StagePlay{0, 3}, StagePlay{1, 0}, StagePlay{1, 1},
                                           StagePlay{1, 2}, StagePlay{1, 3}, StagePlay{2, 4}),
                         [](const ::testing::TestParamInfo<StagePlay>& info) {
                             return "Stage" + std::to_string(kStages[info.param.stageIndex].stage) +
                                    "Difficulty" + std::to_string(info.param.difficulty);
                         });

// A normal game goes on from the stage before the later ones through each of them in turn and
// counts to the ending once the last is cleared.
TEST_F(LateStage, AGameGoesOnFromStageFourThroughTheLastStageToTheEnding) {
    if (!inArchive(4) || !inArchive(5) || !inArchive(6)) {
        GTEST_SKIP() << "stages 4 to 6 are not all in the archive";
    }
    ASSERT_TRUE(startAt(4, 1)) << logText();
    std::vector<int32_t> played{4};
    StageRun seen;
    for (int32_t stage = 4; stage <= 6; ++stage) {
        seen = playStage(stage, 30000);
        if (seen.nextStage == 0) {
            break;
        }
        played.push_back(seen.nextStage);
    }
    stopHeadlessGame();
    EXPECT_EQ(played, (std::vector<int32_t>{4, 5, 6}));
    EXPECT_TRUE(seen.endCounting);
    EXPECT_EQ(logText().find("error"), std::string::npos) << logText();
}

// Spell practice of one card of each stage, the first of the midboss's and the last of the
// boss's: only that card is declared, and once it is shot down the clear menu holds the game.
TEST_F(LateStage, SpellPracticeFightsTheChosenCardAloneAndEndsAtTheClearMenu) {
    for (const StageCards& s : kStages) {
        if (!inArchive(s.stage)) {
            continue;
        }
        const int32_t per = s.stage == 7 ? 1 : 4;
        for (int32_t id : {s.firstId + (s.stage == 7 ? 0 : 1), s.firstId + per * (s.rows - 1)}) {
            resetLogForTest();
            ASSERT_TRUE(startSpellPractice(s.stage, id)) << logText();
            const SpellPracticeRun played = playUntilClearMenu();
            stopHeadlessGame();
            EXPECT_TRUE(played.ran) << "card " << id;
            EXPECT_EQ(played.cards, std::vector<int32_t>{id});
            EXPECT_TRUE(played.held) << "card " << id;
            EXPECT_EQ(logText().find("error"), std::string::npos) << logText();
        }
    }
}

// Untouched and unshot, a stage runs on its timers alike at every difficulty: over the same
// frames the harder game shows more bullets, and each stage more than the stage before it that
// the archive holds (the Extra stage more than the last stage on Lunatic).
TEST_F(LateStage, EachStageShowsMoreBulletsTheHarderTheDifficultyAndMoreThanTheOneBefore) {
    auto bulletsShown = [](int32_t stage, int32_t difficulty) -> int64_t {
        EXPECT_TRUE(startAt(stage, difficulty)) << logText();
        int64_t shown = 0;
        for (int32_t f = 0; f < 6000; ++f) {
            if (g_player != nullptr) {
                setTimer(&g_player->m_invulnTimer, 2);
            }
            if (!runHeadlessFrame(0u)) {
                break;
            }
            if (g_bulletManager != nullptr) {
                shown += g_bulletManager->activeCount();
            }
        }
        stopHeadlessGame();
        return shown;
    };
    for (const StageCards& s : kStages) {
        if (!inArchive(s.stage)) {
            continue;
        }
        int32_t before = s.stage - 1;
        while (!inArchive(before)) {
            --before;
        }
        if (s.stage == 7) {
            EXPECT_GT(bulletsShown(7, 4), bulletsShown(before, 3)) << "stage " << before;
            continue;
        }
        int64_t shown[4] = {};
        for (int32_t difficulty = 0; difficulty < 4; ++difficulty) {
            shown[difficulty] = bulletsShown(s.stage, difficulty);
        }
        for (int32_t difficulty = 1; difficulty < 4; ++difficulty) {
            EXPECT_GT(shown[difficulty] * 10, shown[difficulty - 1] * 11)
                << "stage " << s.stage << ", difficulty " << difficulty;
        }
        EXPECT_GT(shown[1], bulletsShown(before, 1)) << "stage " << s.stage << " after " << before;
    }
}

} // namespace
