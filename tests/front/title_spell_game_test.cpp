// A spell practice game of the built sample data without a window, from the title's choices to
// the card's end and back: the game fights the chosen card alone, the score file keeps its
// record, and the title comes back to the same choices.
#include <gtest/gtest.h>

#include "anm/anm_manager.h"
#include <memory>

#include "anm/anm_file.h"
#include "core/app/tasks.h"
#include "core/input/input.h"
#include "front/title.h"
#include "game/gamestate.h"
#include "game/pause/pause_menu.h"
#include "game/player/player.h"
#include "game/scene/sample_archive_fixture.h"
#include "game/scene/spell_practice_run.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"
#include "title_game_fixture.h"

namespace {

constexpr int32_t kCard = 26;
constexpr int32_t kSlot = 4;
constexpr int32_t kTotals = 9;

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

} // namespace
