// Whole games of the built sample data without a window, each begun from the title's menus as a
// player begins it and played to its end: the Extra stage, a card of every stage in spell
// practice, and a normal game through all six stages back to the title's name entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "core/input/input.h"
#include "core/log/log.h"
#include "ending_run.h"
#include "front/ending.h"
#include "front/title.h"
#include "game/gamestate.h"
#include "game/name_entry.h"
#include "game/player/player.h"
#include "game/replay/headless_run.h"
#include "game/scene/game_scene.h"
#include "game/scene/spell_practice_run.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"
#include "game/trophy/trophy.h"
#include "qxreplay/dodge_bot.h"
#include "title_game_fixture.h"

namespace {

constexpr int32_t kTotals = 9;

std::string logText() {
    return std::string(g_log.m_text, g_log.length());
}

// What a game showed until it asked for another scene: the stages it played, the cards it
// declared, whether it counted to the ending, and the scene it asked for.
struct GameSeen {
    std::vector<int32_t> stages;
    std::vector<int32_t> cards;
    bool endCounting = false;
    int32_t nextScene = SCENE_NONE;
    int32_t frames = 0;
};

template <typename Input>
GameSeen playToTheEnd(Input input, bool unharmed, int32_t maxFrames) {
    GameSeen seen;
    for (int32_t f = 0; f < maxFrames; ++f) {
        if (unharmed && g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        const bool on = runHeadlessFrame(input(f));
        seen.frames = f + 1;
        if (!on) {
            seen.nextScene = g_nextScene.load();
            break;
        }
        const int32_t stage = g_gameState.m_run.m_stage;
        if (seen.stages.empty() || seen.stages.back() != stage) {
            seen.stages.push_back(stage);
        }
        if (g_spellCard != nullptr && g_spellCard->active() &&
            (seen.cards.empty() || seen.cards.back() != g_spellCard->m_cardId)) {
            seen.cards.push_back(g_spellCard->m_cardId);
        }
        seen.endCounting =
            seen.endCounting ||
            (g_gameScene != nullptr && (g_gameScene->m_flags & GAME_SCENE_END_COUNTING) != 0);
    }
    return seen;
}

class TitleWholeGame : public TitleGameTest {
protected:
    TitleWholeGame() : TitleGameTest("qx09_title_whole_game") {}

    // The name grid walked with the arrows as a player walks it, each letter taken with shot.
    void walkTo(int32_t cell) {
        for (int32_t i = 0; i < 200 && title->m_nameCursor.m_cursor != cell; ++i) {
            const int32_t at = title->m_nameCursor.m_cursor;
            press(at / kNameGridColumns == cell / kNameGridColumns ? INPUT_RIGHT : INPUT_DOWN);
        }
        ASSERT_EQ(title->m_nameCursor.m_cursor, cell);
    }
    void typeName(const char* text) {
        for (const char* c = text; *c != 0; ++c) {
            walkTo(static_cast<int32_t>(std::strchr(kNameGridChars, *c) - kNameGridChars));
            press(INPUT_SHOT);
        }
        walkTo(kNameCellEnd);
        press(INPUT_SHOT);
    }
};

TEST_F(TitleWholeGame, AnExtraGameFromTheTitleFightsEveryExtraCardAndClearsBackToTheTitle) {
    g_scoreFile->charaRecord(1, 2)->m_noContinueClears[0] = 1;
    ASSERT_TRUE(loadTitleFiles());
    newTitle(TITLE_REASON_MENU);
    reach(TITLE_MAIN_MENU, 2);
    moveTo(1);
    press(INPUT_SHOT);
    // Extra is its own difficulty, and only the cleared character and shot type are offered.
    reach(TITLE_DIFFICULTY, 2);
    press(INPUT_SHOT);
    reach(TITLE_CHARACTER, 2);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 1);
    press(INPUT_SHOT);
    reach(TITLE_SHOT_TYPE, 2);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
    press(INPUT_SHOT);
    untilGameAsked();
    dropTitle();
    ASSERT_EQ(g_gameState.m_run.m_stage, 7);
    ASSERT_EQ(g_gameState.m_run.m_difficulty, 4);

    ASSERT_TRUE(startHeadlessGame(0)) << logText();
    // Unharmed, the bot still aims at the boss: its cards fall to shots, not to their timers.
    dodge_bot::DodgeBot bot;
    const GameSeen seen = playToTheEnd([&](int32_t) { return bot.next(); }, true, 30000);
    stopHeadlessGame();
    EXPECT_EQ(seen.stages, std::vector<int32_t>{7});
    std::vector<int32_t> extraCards(13);
    std::iota(extraCards.begin(), extraCards.end(), 88);
    std::vector<int32_t> sorted = seen.cards;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, extraCards);
    EXPECT_TRUE(seen.endCounting);
    // The Extra stage has no ending: its clear goes back to the title's menu.
    EXPECT_EQ(seen.nextScene, SCENE_TITLE_MENU) << "after " << seen.frames << " frames";
    EXPECT_EQ(logText().find("error"), std::string::npos) << logText();

    ASSERT_TRUE(loadTitleFiles());
    newTitle(TITLE_REASON_AFTER_CLEAR);
    reach(TITLE_SCORE_NAME_ENTRY, 2);
}

// A stage (0-6), a card row and a difficulty entry of spell practice.
struct PracticeCard {
    int32_t stage;
    int32_t row;
    int32_t entry;
};

class TitleSpellPractice : public TitleWholeGame,
                           public ::testing::WithParamInterface<PracticeCard> {};

TEST_P(TitleSpellPractice, ACardChosenFromTheTitleIsFoughtAloneToItsClearAndBack) {
    const PracticeCard c = GetParam();
    const int32_t card = g_spellPracticeLists[c.stage][c.row][c.entry];
    ASSERT_GE(card, 0);
    g_scoreFile->m_chara[kTotals].m_spellCards[card].m_gameAttempts = 1;
    ASSERT_TRUE(loadTitleFiles());
    newTitle(TITLE_REASON_MENU);
    reach(TITLE_MAIN_MENU, 2);
    moveTo(3);
    press(INPUT_SHOT);
    reach(TITLE_SPELL_PRACTICE_SHOT, 2);
    moveTo(c.stage);
    press(INPUT_SHOT);
    reach(TITLE_SPELL_PRACTICE_LIST, 2);
    moveTo(c.row);
    press(INPUT_SHOT);
    reach(TITLE_SPELL_SELECT, 2);
    // The only card met is where the cursor starts.
    EXPECT_EQ(title->m_mainCursor.m_cursor, c.entry);
    press(INPUT_SHOT);
    untilGameAsked();
    dropTitle();
    ASSERT_EQ(g_gameState.m_run.m_spellId, card);
    ASSERT_EQ(g_gameState.m_run.m_stage, c.stage + 1);

    ASSERT_TRUE(startHeadlessGame(0)) << logText();
    const SpellPracticeRun played = playUntilClearMenu(holdShot, 8000);
    ASSERT_TRUE(played.ran);
    ASSERT_TRUE(played.held) << testing::PrintToString(played.cards);
    EXPECT_EQ(played.cards, std::vector<int32_t>{card});
    quitTheClearMenu();
    EXPECT_EQ(g_scoreFile->m_chara[kTotals].m_spellCards[card].m_practiceCaptures, 1);
    EXPECT_EQ(logText().find("error"), std::string::npos) << logText();

    ASSERT_TRUE(loadTitleFiles());
    newTitle(g_titleEntryReason);
    reach(TITLE_SPELL_SELECT, 2);
    EXPECT_EQ(title->m_spellStage, c.stage);
    EXPECT_EQ(title->m_spellRow, c.row);
    EXPECT_EQ(title->m_spellList[c.entry], card);
}

INSTANTIATE_TEST_SUITE_P(EveryStage, TitleSpellPractice,
                         ::testing::Values(PracticeCard{0, 1, 0}, PracticeCard{1, 0, 1},
                                           PracticeCard{2, 2, 3}, PracticeCard{3, 1, 2},
                                           PracticeCard{4, 3, 1}, PracticeCard{5, 6, 3},
                                           PracticeCard{6, 3, 0}),
                         [](const ::testing::TestParamInfo<PracticeCard>& info) {
                             return "Stage" + std::to_string(info.param.stage + 1);
                         });

// The dodging bot plays a normal Easy game chosen from the title through every stage; the last
// clear plays the ending and the staff roll, and the title after it takes the score under a
// typed name.
TEST_F(TitleWholeGame, ANormalGameFromTheTitleThroughEveryStageEntersItsScore) {
    ASSERT_TRUE(loadTitleFiles());
    newTitle(TITLE_REASON_MENU);
    reach(TITLE_MAIN_MENU, 2);
    moveTo(0);
    press(INPUT_SHOT);
    pickGame(0, 0, 0);
    ASSERT_EQ(g_gameState.m_run.m_stage, 1);
    ASSERT_EQ(g_gameState.m_run.m_difficulty, 0);

    ASSERT_TRUE(startHeadlessGame(0)) << logText();
    dodge_bot::DodgeBot bot;
    const GameSeen seen = playToTheEnd([&](int32_t) { return bot.next(); }, false, 200000);
    const int64_t score = g_gameState.m_run.m_score;
    stopHeadlessGame();
    EXPECT_EQ(seen.stages, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}))
        << "the game ended after " << seen.frames << " frames";
    EXPECT_TRUE(seen.endCounting);
    EXPECT_EQ(seen.nextScene, SCENE_ENDING);
    EXPECT_EQ(logText().find("error"), std::string::npos) << logText();

    // The scene switch's way on: the first character's first shot type's ending, Easy's staff
    // roll, then the title's menu; the ending is marked seen in the score data.
    ASSERT_TRUE(loadTitleFiles());
    ASSERT_NE(createEnding(), nullptr) << logText();
    EXPECT_EQ(playEndingToItsEnd(), (std::vector<std::string>{"e01.msg", "staff1.msg"}));
    EXPECT_EQ(g_nextScene.load(), SCENE_TITLE_MENU);
    EXPECT_NE(g_scoreFile->m_stats.m_endings[0], 0);
    deleteEnding();
    EXPECT_EQ(logText().find("error"), std::string::npos) << logText();

    newTitle(TITLE_REASON_AFTER_CLEAR);
    reach(TITLE_SCORE_NAME_ENTRY, 2);
    ASSERT_EQ(title->m_nameViewOnly, 0) << "a cleared Easy game's score " << score;
    typeName("Bot6");
    const ScoreEntry* top = g_scoreFile->charaRecord(0, 0)->m_topScores[0];
    const ScoreEntry* row = std::find_if(top, top + kTopScoreCount, [](const ScoreEntry& e) {
        return std::strncmp(e.m_name, "Bot6", 4) == 0;
    });
    ASSERT_NE(row, top + kTopScoreCount);
    EXPECT_EQ(row->m_score, score);
    EXPECT_EQ(row->m_stage, 8);
    // Past the replay save, the title's main menu.
    reach(TITLE_REPLAY_SAVE, 2);
    press(INPUT_BOMB);
    reach(TITLE_MAIN_MENU, 0);
    // What the exit saves is what the next start reads.
    ASSERT_EQ(saveScoreFile(), 0);
    ScoreFileInf saved;
    saved.loadScoreFile();
    EXPECT_EQ(saved.charaRecord(0, 0)->m_topScores[0][row - top], *row);
}

// An earned achievement of a clear without a continue plays that clear's ending over the title,
// which keeps its list and takes the ending back after its last page; the seen flags stay.
TEST_F(TitleWholeGame, AnEarnedEndingInTheAchievementListPlaysOverTheListAndGivesItBack) {
    ASSERT_TRUE(loadTitleFiles());
    g_scoreFile->m_stats.m_achievements[4] = 1;
    const std::vector<uint8_t> endingsBefore(std::begin(g_scoreFile->m_stats.m_endings),
                                             std::end(g_scoreFile->m_stats.m_endings));
    g_trophyCursor = 4;
    newTitle(TITLE_REASON_TROPHY_LIST);
    reach(TITLE_TROPHY_LIST, 1);
    press(INPUT_SHOT);
    ASSERT_NE(g_endingInf, nullptr) << logText();
    EXPECT_EQ(g_endingInf->m_message.m_name, "e05.msg");
    for (int32_t f = 0; f < 20000 && g_endingInf != nullptr; ++f) {
        step(f % 40 == 0 ? uint32_t{INPUT_SHOT} : 0u);
        (void)stepAnmSlots();
    }
    EXPECT_EQ(g_endingInf, nullptr);
    EXPECT_EQ(title->m_state, TITLE_TROPHY_LIST);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 4);
    EXPECT_TRUE(std::equal(endingsBefore.begin(), endingsBefore.end(),
                           std::begin(g_scoreFile->m_stats.m_endings)));
    EXPECT_EQ(logText().find("error"), std::string::npos) << logText();
}

} // namespace
