// The player data menu and the records screen: the ranking and the spell card history of a
// known score file, and the hidden sequence that marks everything as played.
#include <algorithm>
#include <cstring>
#include <string>

#include "anm/ascii.h"
#include "core/app/window.h"
#include "core/files/cp932.h"
#include "game/spell/spell_card.h"
#include "platform/input/input.h"
#include "title_fixture.h"

namespace {

// Checks the records screen of the title from the outside. The row helpers are called directly,
// while the fixture tests walk from the main menu through the player data menu, feed input frame
// by frame and compare the drawn strings, the title's cursors and row ids, and the counts in the
// shared g_scoreFile. Score data that a screen is to show is written before the screen is opened.
// Input for the records is sent only once the title has reached sub-state 2.
std::string cp932(const char* utf8) {
    return toCp932(utf8);
}

TEST(TitleRecordsRows, PagesAndRowNumbers) {
    for (int32_t d = 0; d < 4; ++d) {
        EXPECT_EQ(spellHistoryPageCount(d), 3) << d;
    }
    EXPECT_EQ(spellHistoryPageCount(4), 2);
    // The index counts from zero and the printed number from one, padded to three full-width
    // characters.
    EXPECT_EQ(spellRowNumber(0), cp932("　　１"));
    EXPECT_EQ(spellRowNumber(9), cp932("　１０"));
    EXPECT_EQ(spellRowNumber(99), cp932("１００"));
}

TEST(TitleRecordsRows, NamesArePaddedByColumnsAndBoundedByTheirField) {
    // A full-width character takes two columns and a half-width one takes one: 2 + 2 + 1 = 5.
    EXPECT_EQ(cp932Columns(cp932("ＡＢc")), 5u);
    // An odd width takes one half-width blank, so that every row is as wide as the others.
    EXPECT_EQ(padToColumns("abc", 8), "abc " + cp932("　　"));
    EXPECT_EQ(padToColumns("abcd", 8), "abcd" + cp932("　　"));
    EXPECT_EQ(cp932Columns(padToColumns(cp932("ＡＢ"), 42)), 42u);
    // Text already wider than the field comes back unchanged: padding does not cut.
    EXPECT_EQ(padToColumns(std::string(50, 'x'), 42), std::string(50, 'x'));
}

class TitleRecordsTest : public TitleOverlayTest {
protected:
    // Item 0 opens the ranking and item 1 the spell card history.
    void openRecords(int32_t item) {
        pick(TITLE_MAIN_MENU, 5);
        pick(TITLE_PLAYER_DATA, item);
        reach(TITLE_RECORDS, 2);
    }
    void typeSequence() {
        for (uint8_t key :
             {input::key::Z, input::key::Y, input::key::V, input::key::I, input::key::J,
              input::key::P, input::key::X, input::key::W, input::key::G}) {
            typeKey(key);
        }
    }
    // Returns a reference into the score file, so a test's writes are what the screen and the row
    // helpers read.
    SpellCardRecord& card(int32_t slot, int32_t id) {
        return *g_scoreFile->spellCardRecord(slot, id);
    }
};

TEST_F(TitleRecordsTest, TheRankingOfAKnownScoreFileIsShownWhateverPageWasLeft) {
    ScoreCharaRecord& r = record(0, 1);
    // Nine bytes are the eight characters of the name and its terminator.
    std::memcpy(r.m_topScores[2][0].m_name, "ALICE   ", 9);
    r.m_topScores[2][0].m_score = 123456;
    r.m_gamesStarted = 42;
    // Time is kept in hundredths of a second: 366100 / 100 = 3661 seconds, shown as 1:01:01.
    r.m_playTime = 360000 + 6100; // one hour, one minute and a second
    r.m_clears[2] = 7;
    title->m_pageCursor.m_cursor = 2; // as the replay select may leave it
    openRecords(0);
    // The screen opens on slot 0 and difficulty 1, so one step each way reaches the record filled
    // above, shot type 1 and difficulty 2.
    frame(INPUT_RIGHT);
    frame(INPUT_DOWN);
    for (int32_t i = 0; i < 10; ++i) {
        frame();
    }
    const std::vector<std::string> lines = drawn();
    // Ten ranking rows, then games started, play time and clears, in that order.
    ASSERT_EQ(lines.size(), 13u);
    char first[128];
    scoreRowText(1, r.m_topScores[2][0], first, sizeof first);
    EXPECT_EQ(lines[0], first);
    EXPECT_NE(lines[0].find("ALICE"), std::string::npos);
    EXPECT_EQ(ascii.m_strings[0].m_position.y, 160.0f * g_window.g_screenScale);
    // Each row's lowest colour byte is 16 below the one above it: the tenth has 255 - 144 = 111,
    // or 0xffffff6f.
    EXPECT_EQ(ascii.m_strings[9].m_colour, 0xffffffffu - 16u * 9u);
    EXPECT_EQ(lines[10], "       42");
    EXPECT_EQ(lines[11], "  1:01:01");
    EXPECT_EQ(lines[12], "        7");
    EXPECT_EQ(ascii.m_printShadow, 0);
    frame(INPUT_BOMB);
    reach(TITLE_PLAYER_DATA, 2);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 0);
    frame(INPUT_BOMB);
    reach(TITLE_MAIN_MENU, 2);
    EXPECT_EQ(title->m_mainCursor.m_depth, 0);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 5);
}

TEST_F(TitleRecordsTest, HistoryRowsShowNamesOnlyOfCardsMetAndColourByCapture) {
    const int32_t met = 0;
    const int32_t unmet = 1;
    std::memset(card(9, met).m_name, 0, sizeof card(9, met).m_name);
    std::memcpy(card(9, met).m_name, cp932("ＡＢ").c_str(), 4);
    // Slot 9 decides whether the card counts as met and supplies its name; the counts come from
    // the slot asked for, so the row reads 1/2 and not 3.
    card(9, met).m_gameAttempts = 3;
    card(4, met).m_gameAttempts = 2;
    card(4, met).m_gameCaptures = 1;
    std::memset(card(9, unmet).m_name, 'N', sizeof card(9, unmet).m_name); // no terminator
    uint32_t colour = 0;
    const std::string row = spellHistoryRowText(met, 4, &colour);
    EXPECT_EQ(row, "No." + cp932("　　１") + " " + padToColumns(cp932("ＡＢ"), 42) + "    1/   2");
    EXPECT_EQ(colour, 0xffff80u);
    (void)spellHistoryRowText(met, 5, &colour);
    // Slot 5 has no capture, so the colour changes although the card is met.
    EXPECT_EQ(colour, 0xefefefu);
    std::string marks;
    // 21 full-width marks fill the same 42 columns as a padded name.
    for (int32_t i = 0; i < 21; ++i) {
        marks += cp932("？");
    }
    EXPECT_EQ(spellHistoryRowText(unmet, 4, &colour),
              "No." + cp932("　　２") + " " + marks + "    0/   0");
    EXPECT_EQ(colour, 0x808080u);
    // One attempt makes the name show, and with no terminator in it the read has to stop at the
    // end of the field.
    card(9, unmet).m_gameAttempts = 1;
    EXPECT_LE(spellHistoryRowText(unmet, 4, &colour).size(), 131u);
}

TEST_F(TitleRecordsTest, TheExtraHistoryHasTwoPagesAndConfirmTurnsThem) {
    openRecords(1);
    EXPECT_EQ(title->m_recordsMode, 1);
    EXPECT_EQ(title->m_pageCursor.m_count, 3);
    // Three steps lead from difficulty 1 to 4, where the page count drops from 3 to 2.
    for (int32_t i = 0; i < 3; ++i) {
        frame(INPUT_DOWN);
    }
    EXPECT_EQ(title->m_listCursor.m_cursor, 4);
    EXPECT_EQ(title->m_pageCursor.m_count, 2);
    frame(INPUT_SHOT);
    EXPECT_EQ(title->m_pageCursor.m_cursor, 1);
    const SpellHistoryPage page = spellHistoryPage(4, 1, 0);
    int32_t rows = 0;
    for (const SpellHistoryRow& row : page) {
        rows += row.m_text != " " ? 1 : 0;
    }
    // Ten rows fit a page, so the 13 Extra cards leave three here; the other rows hold a single
    // blank.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(page[3].m_text, " ");
    EXPECT_EQ(page[9].m_colour, 0xffffffu);
    // Blank rows have an id too, and leaving the screen sets all ten back to 0.
    for (int32_t r = 0; r < 10; ++r) {
        EXPECT_NE(title->m_vms[291 + r], 0u) << r;
    }
    frame(INPUT_SHOT);
    EXPECT_EQ(title->m_pageCursor.m_cursor, 0);
    frame(INPUT_BOMB);
    for (int32_t r = 0; r < 10; ++r) {
        EXPECT_EQ(title->m_vms[291 + r], 0u) << r;
    }
    EXPECT_TRUE(drawn().empty());
}

TEST_F(TitleRecordsTest, TheAchievementListOpensAndGoesBackToThePlayerData) {
    pick(TITLE_MAIN_MENU, 5);
    pick(TITLE_PLAYER_DATA, 2);
    reach(TITLE_TROPHY_LIST, 1);
    EXPECT_EQ(title->m_mainCursor.m_count, 40);
    frame(INPUT_BOMB);
    reach(TITLE_PLAYER_DATA, 2);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
    EXPECT_EQ(title->m_mainCursor.m_depth, 1);
}

TEST_F(TitleRecordsTest, UnlockAllTwiceRaisesEveryCountTwice) {
    card(9, 5).m_gameAttempts = 99999;
    card(9, 6).m_gameAttempts = 99998;
    unlockAll();
    unlockAll();
    EXPECT_EQ(card(9, 5).m_gameAttempts, 99999);
    // Counts stop at 99999: the second call adds nothing to 99998 + 1.
    EXPECT_EQ(card(9, 6).m_gameAttempts, 99999);
    EXPECT_EQ(card(9, 7).m_gameAttempts, 2);
    // The card counts are raised in slot 9, not in this character's slot.
    EXPECT_EQ(card(3, 7).m_gameAttempts, 0);
    for (uint8_t ending : g_scoreFile->m_stats.m_endings) {
        EXPECT_EQ(ending, 0x11);
    }
    const ScoreCharaRecord& r = record(2, 2);
    EXPECT_EQ(r.m_clears[5], 2u);
    EXPECT_EQ(r.m_clears[6], 0u);
    EXPECT_EQ(r.m_noContinueClears[4], 2u);
    // This is a mark rather than a count, so it stays 1 after two calls.
    EXPECT_EQ(r.m_practice[5][7].m_played, 1);
    EXPECT_EQ(r.m_practice[5][0].m_played, 0);
    EXPECT_TRUE(isAnyCleared());
}

TEST_F(TitleRecordsTest, TheSequenceUnlocksOnItsSlotAndAWrongKeyOrWaitingStartsItOver) {
    openRecords(0);
    // Lunatic, and the eighth character and shot type.
    frame(INPUT_DOWN);
    frame(INPUT_DOWN);
    for (int32_t i = 0; i < 7; ++i) {
        frame(INPUT_RIGHT);
    }
    typeSequence();
    frame();
    EXPECT_EQ(std::count(soundLog.begin(), soundLog.end(), 17), 1);
    // The screen stands on slot 7, yet the first character's record rises as well.
    EXPECT_EQ(record(0, 0).m_noContinueClears[0], 1u);
    // X, bomb on the keyboard, was the sequence's seventh key and did not leave the screen.
    EXPECT_EQ(title->m_state, TITLE_RECORDS);
    EXPECT_EQ(title->m_subState, 2);

    // Emptied so that the last count of sound 17 covers only the failed tries.
    soundLog.clear();
    for (uint8_t key : {input::key::Z, input::key::Y, input::key::V, input::key::Q}) {
        typeKey(key); // Q is not the fourth
    }
    EXPECT_EQ(title->m_recordsSequence.m_progress, 0);
    for (uint8_t key : {input::key::Z, input::key::Y}) {
        typeKey(key);
    }
    EXPECT_EQ(title->m_recordsSequence.m_progress, 2);
    // Two right keys are forgotten after 300 frames without another.
    for (int32_t i = 0; i < 300; ++i) {
        frame();
    }
    EXPECT_EQ(title->m_recordsSequence.m_progress, 0);
    typeKey(input::key::Z);
    frame(INPUT_SHOT);
    EXPECT_EQ(title->m_recordsSequence.m_progress, 0);
    EXPECT_EQ(std::count(soundLog.begin(), soundLog.end(), 17), 0);

    // Elsewhere it does not run, and X leaves the screen as bomb does.
    frame(INPUT_RIGHT);
    typeSequence();
    // X has begun to close the screen, and the count below is still 1, so nothing was unlocked
    // again.
    EXPECT_EQ(title->m_subState, 3);
    EXPECT_EQ(record(0, 0).m_noContinueClears[0], 1u);
}

} // namespace
