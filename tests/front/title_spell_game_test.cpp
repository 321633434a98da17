// A spell practice game of the built sample data without a window, from the title's choices to
// the card's end and back: the game fights the chosen card alone, the score file keeps its
// record, and the title comes back to the same choices.
#include <gtest/gtest.h>

#include "anm/anm_manager.h"
#include <memory>
#include <utility>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_transform.h"
#include "core/app/tasks.h"
#include "core/input/input.h"
#include "front/title.h"
#include "game/enemy/enemy.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/pause/pause_menu.h"
#include "game/player/player.h"
#include "game/scene/drawn_frame.h"
#include "game/scene/sample_archive_fixture.h"
#include "game/scene/spell_practice_run.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"
#include "title_game_fixture.h"

namespace {

constexpr int32_t kCard = 26;
constexpr int32_t kSlot = 4;
constexpr int32_t kTotals = 9;
// The label that the item line's hint (fronttr.anm script 69) holds.
constexpr int32_t kCollectHintLabel = 369;

class SpellPracticeGame : public TitleGameTest {
protected:
    SpellPracticeGame() : TitleGameTest("qx09_spell_practice_game") {}
};

TEST_F(SpellPracticeGame, FromTheTitleToTheCardsEndAndBack) {
    g_scoreFile->m_chara[kTotals].m_spellCards[kCard].m_gameAttempts = 1;
    ASSERT_TRUE(loadTitleFiles());
    newTitle(TITLE_REASON_MENU);
    reach(TITLE_MAIN_MENU, 2);
    // Down past Extra Start, which nothing cleared has opened.
    press(INPUT_DOWN);
    press(INPUT_DOWN);
    ASSERT_EQ(title->m_mainCursor.m_cursor, 3);
    press(INPUT_SHOT);
    reach(TITLE_SPELL_PRACTICE_SHOT, 2);
    press(INPUT_DOWN);
    press(INPUT_DOWN);
    for (int32_t i = 0; i < kSlot; ++i) {
        press(INPUT_RIGHT);
    }
    press(INPUT_SHOT);
    reach(TITLE_SPELL_PRACTICE_LIST, 2);
    press(INPUT_DOWN);
    press(INPUT_SHOT);
    reach(TITLE_SPELL_SELECT, 2);
    ASSERT_EQ(title->m_mainCursor.m_cursor, 2);
    const std::vector<AnmVmId> rowTexts(title->m_vms + 291, title->m_vms + 296);
    ASSERT_NE(getVmById(rowTexts[2]), nullptr);
    press(INPUT_SHOT);
    for (int32_t i = 0; i < 100 && g_nextScene != SCENE_NEW_GAME; ++i) {
        step(0);
    }
    ASSERT_EQ(g_nextScene.load(), SCENE_NEW_GAME);
    ASSERT_EQ(g_gameState.m_run.m_spellId, kCard);
    // The scene switch destroys the title before the game starts.
    title = nullptr;
    g_titleInf.reset();

    ASSERT_TRUE(startHeadlessGame(0));
    const SpellPracticeRun played = playUntilClearMenu();
    ASSERT_TRUE(played.ran);
    ASSERT_TRUE(played.held) << testing::PrintToString(played.cards);
    EXPECT_EQ(played.cards, std::vector<int32_t>{kCard});
    // The card rows of the title, in the text file the game shares, are gone from the game.
    for (AnmVmId id : rowTexts) {
        EXPECT_EQ(getVmById(id), nullptr);
    }
    // Quit from the clear menu goes back to the title.
    bool left = false;
    for (int32_t f = 0; f < 200 && !left; ++f) {
        left = !runHeadlessFrame(f % 2 == 0 ? INPUT_Q : 0u);
    }
    ASSERT_TRUE(left);
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
    stopHeadlessGame();

    const SpellCardRecord& own = g_scoreFile->m_chara[kSlot].m_spellCards[kCard];
    EXPECT_EQ(own.m_practiceAttempts, 1);
    EXPECT_EQ(own.m_practiceCaptures, 1);
    EXPECT_GT(own.m_practiceBest, 0);
    EXPECT_EQ(own.m_gameAttempts, 0);
    EXPECT_EQ(g_scoreFile->m_chara[kTotals].m_spellCards[kCard].m_practiceAttempts, 1);
    // What the teardown saved is what the next start reads.
    ScoreFileInf saved;
    saved.loadScoreFile();
    EXPECT_EQ(saved.m_chara[kSlot].m_spellCards[kCard], own);

    ASSERT_TRUE(loadTitleFiles());
    newTitle(g_titleEntryReason);
    EXPECT_EQ(g_titleEntryReason, TITLE_REASON_SPELL_PRACTICE);
    reach(TITLE_SPELL_SELECT, 2);
    EXPECT_EQ(title->m_spellStage, 2);
    EXPECT_EQ(title->m_spellRow, 1);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
    EXPECT_EQ(title->m_spellCursor.m_cursor, kSlot);
    EXPECT_EQ(title->m_spellList[2], kCard);
}

// The display's labels of a stage's opening, drawn over the field at the start of stage 1: the
// item line's label and the fresh game's difficulty, while they are drawn at all, by script.
std::vector<std::pair<int32_t, DrawnQuad>>
openingLabelsDrawn(const std::vector<gfx::RecordedDraw>& draws) {
    std::vector<std::pair<int32_t, DrawnQuad>> out;
    for (uint32_t i = 0; i < kAnmPoolSize; ++i) {
        if (!g_anmManager->m_pool.made(i) || g_anmManager->m_pool[i].m_inUse == 0) {
            continue;
        }
        AnmVmInf* vm = &g_anmManager->m_pool[i].m_vm;
        const int32_t script = vm->m_scriptIndex;
        const bool hint = script == kCollectHintLabel;
        const bool difficulty =
            script >= FRONT_FRESH_DIFFICULTY && script < FRONT_FRESH_DIFFICULTY + 6;
        if (vm->m_fileSlot != kFrontAnmSlot || !(hint || difficulty)) {
            continue;
        }
        const DrawnQuad quad = quadDrawnAt(draws, textureOf(vm), vmWorldPos(vm));
        if ((quad.colour >> 24) != 0) {
            out.emplace_back(script, quad);
        }
    }
    return out;
}

// A card of stage 1 chosen on the title begins with its boss and the boss's ring in the clear:
// nothing of the stage's opening is drawn over them while the card starts.
TEST_F(SpellPracticeGame, AStageOneCardBeginsWithNothingOfTheOpeningOverItsBoss) {
    g_scoreFile->m_chara[kTotals].m_spellCards[0].m_gameAttempts = 1;
    ASSERT_TRUE(loadTitleFiles());
    newTitle(TITLE_REASON_MENU);
    reach(TITLE_MAIN_MENU, 2);
    press(INPUT_DOWN);
    press(INPUT_DOWN);
    press(INPUT_SHOT);
    reach(TITLE_SPELL_PRACTICE_SHOT, 2);
    press(INPUT_SHOT);
    reach(TITLE_SPELL_PRACTICE_LIST, 2);
    press(INPUT_SHOT);
    reach(TITLE_SPELL_SELECT, 2);
    press(INPUT_SHOT);
    untilGameAsked();
    ASSERT_EQ(g_gameState.m_run.m_spellId, 0);
    ASSERT_EQ(g_gameState.m_run.m_stage, 1);
    dropTitle();

    ASSERT_TRUE(startHeadlessGame(0));
    useScreenOf640();
    int32_t frame = 0;
    for (; frame < 600 && !(g_spellCard != nullptr && g_spellCard->active()); ++frame) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    ASSERT_TRUE(g_spellCard->active()) << "no card by frame " << frame;
    // The card's first second, the boss and its ring (radius 56 on this screen) where it fights.
    bool difficultyShown = false;
    for (int32_t f = 0; f < 60; ++f) {
        const EnemyInf* boss = getBossBySlot(0);
        ASSERT_NE(boss, nullptr);
        const Vec3 at = getEnemyPos(boss);
        const Vec2 centre{224.0f + at.x, 16.0f + at.y};
        const DrawnQuad ring{{centre.x - 56.0f, centre.y - 56.0f},
                             {centre.x + 56.0f, centre.y + 56.0f}};
        for (const auto& [script, label] : openingLabelsDrawn(drawOneFrame())) {
            difficultyShown |= script != kCollectHintLabel;
            EXPECT_FALSE(label.overlaps(ring))
                << "card frame " << f << ": a label at (" << label.lo.x << ", " << label.lo.y
                << ")-(" << label.hi.x << ", " << label.hi.y << ") over the boss at (" << centre.x
                << ", " << centre.y << ")";
        }
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    // The game's difficulty still opens it, below the ring.
    EXPECT_TRUE(difficultyShown);
    stopHeadlessGame();
}

} // namespace
