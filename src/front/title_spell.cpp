// Spell practice: a stage, one of its card rows, then one difficulty version of that card,
// fought alone in the game scene with the character and shot type chosen by left and right.
#include <algorithm>
#include <cstdio>

#include "anm/anm_draw_text.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/app/system.h"
#include "core/files/cp932.h"
#include "core/input/menu_cursor.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "game/gamestate.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"

// Three screens pick a stage, a card row and a difficulty version of the card, each driven by an
// update function that switches on m_subState. A confirmed choice goes into m_spellStage or
// m_spellRow and the cursor is pushed, so that going back can pop it. buildSpellList turns stage
// and row into m_spellList, five entries that the row choice, the difficulty choice and the score
// lines read. startSpellPracticeGame copies the result into the run state and into the globals
// below. With those set, the stage and row choices pass straight on to the difficulty choice.
int32_t g_lastSpellStage = -1;
// In all three globals -1 means nothing is remembered. The screen that uses a value sets it back
// to -1, so the shortcut works once per game started.
int32_t g_lastSpellRow = -1;
int32_t g_lastSpellDifficulty = -1;

namespace {

// A stage index counted from 0, behind the six ordinary stages 0-5. The run state counts from 1,
// so startSpellPracticeGame adds one and this becomes 7.
constexpr int32_t kExtraStage = 6;
constexpr int32_t kFirstExtraCard = 88;
// An entry with no card at all. It and kLockedCard are both negative, so ">= 0" is the test for a
// playable entry, but drawSpellPractice tells them apart: this one is skipped, a locked card gets
// an empty score line.
constexpr int32_t kNoCard = -2;
constexpr int32_t kLockedCard = -1;

// Ids are handed out in sequence, stage by stage, row by row, one per difficulty. Rows past a
// stage's count keep the zeros of the initialiser, and a zero there is not card 0, so readers must
// stay below kSpellPracticeRowCounts.
constexpr SpellPracticeLists makeSpellPracticeLists() {
    SpellPracticeLists lists{};
    int32_t id = 0;
    for (int32_t s = 0; s < kExtraStage; ++s) {
        for (int32_t r = 0; r < kSpellPracticeRowCounts[s]; ++r) {
            for (int32_t d = 0; d < 4; ++d) {
                lists[s][r][d] = id++;
            }
            // The fifth place ends the row: readers stop at the first -1.
            lists[s][r][4] = -1;
        }
    }
    // An Extra row holds one card, so its end mark comes in place 1. Places 2-4 stay 0 and must
    // not be read past the mark.
    for (int32_t r = 0; r < kSpellPracticeRowCounts[kExtraStage]; ++r) {
        lists[kExtraStage][r][0] = kFirstExtraCard + r;
        lists[kExtraStage][r][1] = -1;
    }
    return lists;
}

} // namespace

constexpr SpellPracticeLists g_spellPracticeLists = makeSpellPracticeLists();

namespace {

// Every card once, in order: 0-87 four to a row on stages 1-6, then 88-100 one to a row, and
// each row's id matching the difficulty of its place.
constexpr bool listsFollowTheirRule() {
    int32_t next = 0;
    for (int32_t s = 0; s < kSpellPracticeStages; ++s) {
        for (int32_t r = 0; r < kSpellPracticeRows; ++r) {
            const auto& row = g_spellPracticeLists[s][r];
            // A row beyond the stage's count has to be all zeros, as the initialiser left it.
            if (r >= kSpellPracticeRowCounts[s]) {
                for (int32_t v : row) {
                    if (v != 0) {
                        return false;
                    }
                }
                continue;
            }
            for (int32_t v : row) {
                if (v == -1) {
                    break;
                }
                if (v != next++) {
                    return false;
                }
            }
        }
    }
    // Matching each id against a running count rules out gaps and repeats; ending on
    // kSpellCardCount shows that no card is left out.
    return next == kSpellCardCount;
}
static_assert(listsFollowTheirRule());
// A spot check of the numbering: six full rows come before stage index 2, row 1, so its third
// difficulty is 6 * 4 + 2 = 26.
static_assert(g_spellPracticeLists[2][1][2] == 26);

constexpr int32_t kSlotBacking = kTitleSlotBacking;
constexpr int32_t kBackingScript = kTitleBackingScript;
constexpr int32_t kStageList = kTitleSpellStageList;
constexpr int32_t kRowList = kTitleSpellRowList;
constexpr int32_t kPanel = kTitleSpellPanel;
constexpr int32_t kStageHeading = kTitlePracticeHeading;
constexpr int32_t kRowHeading = kTitleSpellRowHeading;
constexpr int32_t kFirstLabel = kTitleSpellLabel;
constexpr int32_t kExtraLabel = kTitleSpellExtraLabel;
constexpr int32_t kLastLabel = kTitleSpellLastLabel;
constexpr int32_t kSlotFirstRowText = kTitleSlotSpellRowText;
constexpr int32_t kFirstRowTextScript = kTitleSpellRowTextScript;
// Text sprites and list entries per row. buildSpellList clamps difficulties to 0-3, so the fifth
// entry stays kNoCard.
constexpr int32_t kEntries = 5;
// Hides row r of the row list.
constexpr int32_t kIntHideRow = 27;

constexpr float kMusicFade = 0.05f;
constexpr size_t kNameColumns = 42;

RunStateInf& run() {
    return g_gameState.m_run;
}

// The chosen character and shot type as one number, character * 3 + shot type. Slot 5 is character
// 1 with shot type 2. The clamp keeps it valid as a record index whatever the cursor holds.
int32_t slotOf(const TitleInf* title) {
    return std::clamp(title->m_spellCursor.m_cursor, 0, 8);
}

// Null when no score file is loaded, so callers test the result. Slot kCharaSlotCount - 1 is read
// in this code as the totals, slots 0-8 as the single combinations.
const SpellCardRecord* cardRecord(int32_t slot, int32_t cardId) {
    return g_scoreFile != nullptr ? g_scoreFile->spellCardRecord(slot, cardId) : nullptr;
}

// Clamped because the result indexes the stage tables.
int32_t stageOf(const TitleInf* title) {
    return std::clamp(title->m_spellStage, 0, kSpellPracticeStages - 1);
}

int32_t rowCount(int32_t stage) {
    return kSpellPracticeRowCounts[std::clamp(stage, 0, kSpellPracticeStages - 1)];
}

// The Extra stage has one label whatever the entry. For the other stages the entry must be below
// 4: entry 4 would give 262 + 4 = 266, the Extra label.
int32_t labelOf(int32_t stage, int32_t entry) {
    return stage == kExtraStage ? kExtraLabel : kFirstLabel + entry;
}

// The id is cleared along with the sprite, so that the slot reads as empty to whoever fills it
// next.
void deleteSlot(TitleInf* title, int32_t slot) {
    if (title->m_vms[slot] != 0) {
        deleteVmById(title->m_vms[slot]);
        title->m_vms[slot] = 0;
    }
}

// The sprite may no longer exist; callers check for null before drawing into it.
AnmVmInf* rowText(TitleInf* title, int32_t entry) {
    return getVmById(title->m_vms[kSlotFirstRowText + entry]);
}

bool isSpellPracticeCaptured(int32_t slot, int32_t cardId) {
    const SpellCardRecord* r = cardRecord(slot, cardId);
    return r != nullptr && r->m_practiceCaptures != 0;
}

// The unmark has to go first, or the row marked before would stay marked beside the new one. The
// mark is chosen by adding the cursor: cursor 3 sends 7 + 3 = 10.
void showChoosing(TitleInf* title, int32_t list, int32_t cursor) {
    title->interruptAndRun(list, kTitleIntUnmark);
    title->interrupt(list, kTitleIntMark + cursor);
}

// Stage choice ---------------------------------------------------------------------------------

void chooseStageForward(TitleInf* title) {
    // Reached when the chosen list has faded, and directly from enterStageChoice for a remembered
    // stage. The cursor is stored and pushed before it is set to 0, since it is the stage index
    // until then and leaveRowChoice pops it again.
    MenuCursorInf& menu = title->m_mainCursor;
    title->removeVm(kStageHeading);
    setTitleState(title, TITLE_SPELL_PRACTICE_LIST);
    title->m_spellStage = menu.m_cursor;
    pushMenuCursor(&menu);
    menu.m_cursor = 0;
}

// Stage practice remembers its stage too, but only the six it has.
void rememberPracticeStage(int32_t cursor) {
    if (cursor >= 0 && cursor < kExtraStage) {
        g_lastPracticeStage = cursor;
    }
}

// Sprites are made only where they are missing, because the screen is also entered on the way back
// from the card rows, which leaves the panel and the backing standing.
void enterStageChoice(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    if (title->m_vms[kSlotBacking] == 0) {
        createUiVm(anmFileBySlot(ANM_SLOT_ASCII), &title->m_vms[kSlotBacking], kBackingScript);
    }
    for (int32_t slot : {kPanel, kStageList}) {
        if (title->vmGone(slot)) {
            title->createTitleVm(slot, slot);
        }
    }
    menu.m_count = kSpellPracticeStages;
    setTitleSubState(title, TITLE_SUB_OPENING);
    // Back from a practice game: the steps a player would take are run in one call, with the list
    // marked and left and the state moved on, so this screen never takes input. The heading is
    // made only below, on the ordinary way in.
    if (g_lastSpellStage >= 0) {
        menu.m_cursor = std::clamp(g_lastSpellStage, 0, kSpellPracticeStages - 1);
        g_lastSpellStage = -1;
        MenuCursorInf& spell = title->m_spellCursor;
        spell.m_wrap = 1;
        spell.m_count = 9;
        // Rebuilds the combined slot from the run state, which holds the two parts separately.
        // Character 2 with shot type 1 gives 2 * 3 + 1 = 7.
        spell.m_cursor =
            std::clamp(run().m_character, 0, 2) * 3 + std::clamp(run().m_shotType, 0, 2);
        title->interruptAndRun(kStageList, kTitleIntUnmark);
        title->interruptAndRun(kStageList, kTitleIntMark + menu.m_cursor);
        title->interruptAndRun(kStageList, kTitleIntLeave);
        title->interruptAndRun(kPanel, kTitleIntUnmark);
        title->interruptAndRun(kPanel, kTitleIntMark + spell.m_cursor);
        chooseStageForward(title);
        return;
    }
    title->createTitleVm(kStageHeading, kStageHeading);
}

void chooseStage(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    if (moveCursorUpDown(&menu)) {
        showChoosing(title, kStageList, menu.m_cursor);
    }
    // Left and right work on this screen too. No card list is rebuilt in this state, as no stage
    // is settled yet; only the panel changes.
    switchSpellPracticeCharacter(title);
    if (menuCancel()) {
        setTitleSubState(title, TITLE_SUB_LEAVING);
        playSe(SeId::Cancel);
        rememberPracticeStage(menu.m_cursor);
    } else if (menuConfirm()) {
        title->interrupt(kStageList, kTitleIntLeave);
        setTitleSubState(title, TITLE_SUB_CHOSEN);
        playSe(SeId::Confirm);
        rememberPracticeStage(menu.m_cursor);
    }
}

// Card rows -------------------------------------------------------------------------------------

void chooseRowForward(TitleInf* title) {
    // m_spellList is not rebuilt on the way forward: the difficulty choice reads the list as it
    // was built for this row. The row index is stored and pushed before the cursor starts again at
    // 0.
    MenuCursorInf& menu = title->m_mainCursor;
    setTitleState(title, TITLE_SPELL_SELECT);
    title->m_spellRow = menu.m_cursor;
    pushMenuCursor(&menu);
    title->removeVm(kRowHeading);
    menu.m_cursor = 0;
}

void deleteLabels(TitleInf* title) {
    for (int32_t slot = kFirstLabel; slot <= kLastLabel; ++slot) {
        deleteSlot(title, slot);
    }
}

// Prepares the rows of the stage in m_spellStage, which chooseStageForward must have set. A
// remembered row goes on to the difficulty choice in the same call.
void enterRowChoice(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    const int32_t stage = stageOf(title);
    for (int32_t slot : {kRowHeading, kRowList}) {
        if (title->vmGone(slot)) {
            title->createTitleVm(slot, slot);
        }
    }
    menu.m_count = rowCount(stage);
    setTitleSubState(title, TITLE_SUB_OPENING);
    // The list sprite has a row for each of kSpellPracticeRows, so the ones this stage lacks are
    // hidden, last first. With a count of 3 the last interrupt sent is 27 + 3 = 30, which hides
    // row index 3, the fourth.
    for (int32_t n = kIntHideRow + kSpellPracticeRows - 1; n >= kIntHideRow + menu.m_count; --n) {
        title->interruptAndRun(kRowList, n);
    }
    if (g_lastSpellRow >= 0) {
        menu.m_cursor = std::clamp(g_lastSpellRow, 0, menu.m_count - 1);
        g_lastSpellRow = -1;
        // Must come before chooseRowForward: the difficulty choice depends on m_spellList and does
        // not build it on entry.
        buildSpellList(title, stage, menu.m_cursor, title->m_spellList);
        title->interruptAndRun(kRowList, kTitleIntUnmark);
        title->interruptAndRun(kRowList, kTitleIntMark + menu.m_cursor);
        title->interruptAndRun(kRowList, kTitleIntLeave);
        chooseRowForward(title);
        return;
    }
    // Brings the cursor inside this stage's rows before it is used to look up a row, since row
    // counts differ between stages.
    menu.m_cursor = std::clamp(menu.m_cursor, 0, menu.m_count - 1);
    buildSpellList(title, stage, menu.m_cursor, title->m_spellList);
}

// Both kinds of negative entry count as nothing to play, so a row of locked cards cannot be
// entered.
bool rowHasMetCard(const TitleInf* title) {
    return std::any_of(std::begin(title->m_spellList), std::end(title->m_spellList),
                       [](int32_t v) { return v >= 0; });
}

void chooseRow(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    if (moveCursorUpDown(&menu)) {
        showChoosing(title, kRowList, menu.m_cursor);
        // The list follows the cursor at once, so a confirm in the same call is tested against the
        // new row and not the one before.
        buildSpellList(title, stageOf(title), menu.m_cursor, title->m_spellList);
    }
    switchSpellPracticeCharacter(title);
    if (menuCancel()) {
        setTitleSubState(title, TITLE_SUB_LEAVING);
        playSe(SeId::Cancel);
    } else if (menuConfirm()) {
        // A refusal leaves the sub-state alone, and the player goes on choosing.
        if (!rowHasMetCard(title)) {
            playSe(SeId::Refused);
            return;
        }
        title->interrupt(kRowList, kTitleIntLeave);
        setTitleSubState(title, TITLE_SUB_CHOSEN);
        playSe(SeId::Confirm);
    }
}

// Clears what belongs to the rows, and the stage list with them. The panel and the backing stay,
// because the stage choice uses them again.
void leaveRowChoice(TitleInf* title) {
    for (int32_t e = 0; e < kEntries; ++e) {
        title->removeVm(kSlotFirstRowText + e);
    }
    deleteLabels(title);
    for (int32_t slot : {kRowHeading, kRowList, kStageList}) {
        title->removeVm(slot);
    }
    setTitleState(title, TITLE_SPELL_PRACTICE_SHOT);
    // Gives back the stage index that chooseStageForward pushed.
    popMenuCursor(&title->m_mainCursor);
}

// Difficulty choice -----------------------------------------------------------------------------

// The entry the cursor starts on: the remembered one when it can be played, else the first
// that can.
int32_t firstPlayableEntry(const TitleInf* title, int32_t wanted) {
    if (wanted >= 0 && wanted < kEntries && title->m_spellList[wanted] >= 0) {
        return wanted;
    }
    for (int32_t e = 0; e < kEntries; ++e) {
        if (title->m_spellList[e] >= 0) {
            return e;
        }
    }
    // With nothing playable the cursor rests on entry 0. The shortcut for a remembered row does
    // not ask rowHasMetCard, so chooseDifficulty tests the entry again before it starts a game.
    return 0;
}

void enterDifficultyChoice(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    menu.m_count = kEntries;
    // The count stays at five and unplayable entries are disabled instead of being closed up, so
    // that a cursor value is also the index into m_spellList and the text slots.
    for (int32_t e = 0; e < kEntries; ++e) {
        if (title->m_spellList[e] < 0) {
            disableMenuItem(&menu, e);
        }
    }
    // Taken and cleared in one go. On a first visit it is -1, which firstPlayableEntry rejects in
    // favour of the first playable entry.
    const int32_t wanted = g_lastSpellDifficulty;
    g_lastSpellDifficulty = -1;
    menu.m_cursor = firstPlayableEntry(title, wanted);
    markSpellDifficulty(title, menu.m_cursor);
    setTitleSubState(title, TITLE_SUB_OPENING);
}

void chooseDifficulty(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    if (moveCursorUpDown(&menu)) {
        markSpellDifficulty(title, menu.m_cursor);
    }
    // Comes before the confirm because switching rebuilds m_spellList, which the confirm reads.
    switchSpellPracticeCharacter(title);
    if (menuCancel()) {
        setTitleSubState(title, TITLE_SUB_LEAVING);
        playSe(SeId::Cancel);
    } else if (menuConfirm()) {
        const int32_t e = std::clamp(menu.m_cursor, 0, kEntries - 1);
        if (title->m_spellList[e] < 0) {
            playSe(SeId::Refused);
            return;
        }
        title->interrupt(kSlotFirstRowText + e, 6);
        setTitleSubState(title, TITLE_SUB_CHOSEN);
        playSe(SeId::Confirm);
        fadeOutBgm(kMusicFade);
        playSe(SeId::GameStart);
    }
}

// Runs once the choice is confirmed. Card, stage and slot are worked out first, before the cursor
// is pushed and the title state changes. Stage index 2, row 1, entry 2 gives card 26 in run stage
// 3. The card must not be negative, as it indexes the difficulty table; chooseDifficulty has
// refused such entries.
void startSpellPracticeGame(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    const int32_t entry = std::clamp(menu.m_cursor, 0, kEntries - 1);
    const int32_t card = title->m_spellList[entry];
    const int32_t stage = stageOf(title) + 1;
    const int32_t slot = slotOf(title);
    pushMenuCursor(&menu);
    // The rows are sprites of the text file, which the game keeps: they go with the title.
    for (int32_t e = 0; e < kEntries; ++e) {
        title->removeVm(kSlotFirstRowText + e);
    }
    setTitleState(title, TITLE_QUIT);
    g_titleEntryReason = TITLE_REASON_SPELL_PRACTICE;
    run().m_stage = stage;
    run().m_startStage = stage;
    setCurrentStageRecord(stage);
    run().m_spellId = card;
    // The combined slot is split here: 7 becomes character 2 and shot type 1.
    run().m_character = slot / 3;
    run().m_shotType = slot % 3;
    // The difficulty is looked up by card and not taken from the entry, since every Extra card
    // sits in entry 0.
    run().m_difficulty = g_spellDifficultyTable[static_cast<size_t>(card)];
    g_specialMode = -1;
    g_nextScene = SCENE_NEW_GAME;
    // Back to the index counted from 0 that enterStageChoice expects. These three values bring the
    // player back to the same entry.
    g_lastSpellStage = stage - 1;
    g_lastSpellRow = title->m_spellRow;
    g_lastSpellDifficulty = entry;
}

// Score lines -----------------------------------------------------------------------------------

void drawEntryScore(AsciiInf* ascii, int32_t card, int32_t slot, bool onCursor, float y) {
    // A locked entry is -1 and gets no record, which leads to the line of dashes below. The totals
    // decide whether figures are shown; the figures are those of the chosen slot.
    const SpellCardRecord* totals = card >= 0 ? cardRecord(kCharaSlotCount - 1, card) : nullptr;
    const SpellCardRecord* own = card >= 0 ? cardRecord(slot, card) : nullptr;
    const bool practised = own != nullptr && own->m_practiceCaptures != 0;
    ascii->m_printColour = onCursor ? (practised ? 0xff90d0ffu : 0xffb0b0b0u)
                                    : (practised ? 0xff60a0c0u : 0xff404040u);
    const Vec3 pos{330.0f, y, 0.0f};
    // A card tried only with another character still passes, and shows zeros for this one instead
    // of dashes.
    if (totals == nullptr || own == nullptr ||
        (totals->m_gameAttempts == 0 && totals->m_practiceAttempts == 0)) {
        printAscii(ascii, pos, "SCORE        00  ----/----");
        return;
    }
    // The 0 after %8d is printed as it stands, so the stored best is a tenth of the score shown:
    // 12345 appears as 123450.
    printAscii(ascii, pos, "SCORE %8d0  %4d/%4d", own->m_practiceBest, own->m_practiceCaptures,
               own->m_practiceAttempts);
    // The second line, ten units lower, is coloured by captures in the game, independently of the
    // practice colour above it.
    ascii->m_printColour = own->m_gameCaptures != 0 ? 0xff206060u : 0xff404040u;
    printAscii(ascii, Vec3{330.0f, y + 10.0f, 0.0f}, "GAME MODE        %4d/%4d",
               own->m_gameCaptures, own->m_gameAttempts);
}

} // namespace

// Only attempts in the game count, with any character, since the totals are read. Practice
// attempts do not make a card met, and without a score file no card is.
bool isSpellMet(int32_t cardId) {
    const SpellCardRecord* totals = cardRecord(kCharaSlotCount - 1, cardId);
    return totals != nullptr && totals->m_gameAttempts != 0;
}

// The card's number counts from 1, so id 26 reads " No. 27". The name comes from the score file's
// totals record, and a card without one gets the row of marks.
std::string spellRowText(int32_t cardId, bool met) {
    char text[kAnmTextSize];
    const SpellCardRecord* totals = met ? cardRecord(kCharaSlotCount - 1, cardId) : nullptr;
    std::string name = totals != nullptr ? boundedName(totals->m_name, sizeof totals->m_name) : "";
    // The records' hidden unlock counts a card as met without a game ever naming it: it shows
    // the marks of a card not met, not an empty row.
    if (name.empty()) {
        std::snprintf(text, sizeof text, " No.%3d  %s", cardId + 1,
                      cp932Literal("？？？？？？？？？？？"));
        return text;
    }
    // The width is measured by cp932Columns and not by the length of the string, which counts
    // bytes.
    while (cp932Columns(name) < kNameColumns) {
        name += ' ';
    }
    std::snprintf(text, sizeof text, " No.%3d  %s", cardId + 1, name.c_str());
    return boundedName(text, sizeof text - 1);
}

// The panel has a set of nine interrupts for each way an entry is left or reached: 7-15 and 27-35
// for a move right, 17-25 and 37-45 for a move left. Going left from 4 to 3 sends 4 + 37 = 41,
// then 3 + 17 = 20. The old entry's interrupt must be sent before the cursor moves.
void switchSpellPracticeCharacter(TitleInf* title) {
    MenuCursorInf& spell = title->m_spellCursor;
    if (menuLeft()) {
        playSe(SeId::Move);
        title->interruptAndRun(kPanel, spell.m_cursor + 37);
        moveMenuCursor(&spell, -1);
        title->interruptAndRun(kPanel, spell.m_cursor + 17);
    } else if (menuRight()) {
        playSe(SeId::Move);
        title->interruptAndRun(kPanel, spell.m_cursor + 27);
        moveMenuCursor(&spell, 1);
        title->interruptAndRun(kPanel, kTitleIntMark + spell.m_cursor);
    } else {
        return;
    }
    // The slot stays in m_spellCursor: the character and shot type are split from it only at
    // the start, so that nothing reads a combined value as a character.
    if (title->m_state == TITLE_SPELL_PRACTICE_LIST) {
        // Here the main cursor is a row. In the difficulty choice it is an entry, so the row comes
        // from m_spellRow there.
        buildSpellList(title, stageOf(title), title->m_mainCursor.m_cursor, title->m_spellList);
    } else if (title->m_state == TITLE_SPELL_SELECT) {
        buildSpellList(title, stageOf(title), title->m_spellRow, title->m_spellList);
        // The rebuild leaves every entry unmarked, so the cursor's entry is marked again.
        markSpellDifficulty(title, title->m_mainCursor.m_cursor);
    }
}

// Fills the list's five entries and redoes the text sprites and labels to match. It is called
// again whenever the row or the slot changes. The clamp on row covers only the table's size: the
// row must also be below rowCount(stage), or the zeros of an unused row would be taken for card 0.
void buildSpellList(TitleInf* title, int32_t stage, int32_t row, int32_t* list) {
    stage = std::clamp(stage, 0, kSpellPracticeStages - 1);
    row = std::clamp(row, 0, kSpellPracticeRows - 1);
    // Entries that the loop below does not reach keep this value.
    std::fill(list, list + kEntries, kNoCard);
    deleteLabels(title);
    AnmFileInf* text = anmFileBySlot(ANM_SLOT_TEXT);
    for (int32_t e = 0; e < kEntries; ++e) {
        // A text sprite still alive is used again, and only a missing one is made. Each gets the
        // placeholder text first, which the card's own text then replaces.
        AnmVmId& id = title->m_vms[kSlotFirstRowText + e];
        if (checkVmId(&id) == nullptr) {
            createUiVm(text, &id, kFirstRowTextScript + e);
        }
        interruptVmById(id, 2);
        if (AnmVmInf* vm = rowText(title, e); vm != nullptr) {
            (void)drawTextToVm(vm, 0x808080, 0, 0, 0, 0, " Nothing ... ");
        }
    }
    if (stage != kExtraStage) {
        for (int32_t d = 0; d < 4; ++d) {
            title->createTitleVm(kFirstLabel + d, kFirstLabel + d);
            title->interruptAndRun(kFirstLabel + d, 3);
        }
    }
    const int32_t slot = slotOf(title);
    int32_t highest = -1;
    // Ends at the -1 that closes the row: after four cards on an ordinary stage, after one on the
    // Extra stage.
    for (int32_t card : g_spellPracticeLists[stage][row]) {
        if (card < 0 || card >= kSpellCardCount) {
            break;
        }
        int32_t entry =
            std::clamp<int32_t>(g_spellDifficultyTable[static_cast<size_t>(card)], 0, 3);
        // An Extra card takes entry 0 whatever the difficulty table says, and gets the one Extra
        // label.
        if (stage == kExtraStage) {
            entry = 0;
            title->createTitleVm(kExtraLabel, kExtraLabel);
            title->interruptAndRun(kExtraLabel, 3);
        }
        const bool met = isSpellMet(card);
        list[entry] = met ? card : kLockedCard;
        // A card is met by the totals of all characters, but captured by the chosen slot alone,
        // which is why switching the character has to rebuild the list.
        const uint32_t colour = !met                                  ? 0xb0b0b0
                                : isSpellPracticeCaptured(slot, card) ? 0xffff80
                                                                      : 0xefefef;
        if (AnmVmInf* vm = rowText(title, entry); vm != nullptr) {
            (void)drawTextToVm(vm, colour, 0, 0, 0, 0, "%s", spellRowText(card, met).c_str());
        }
        title->interrupt(kSlotFirstRowText + entry, 2);
        highest = std::max(highest, entry);
    }
    const int32_t used = stage == kExtraStage ? 2 : kEntries;
    for (int32_t e = 0; e < used; ++e) {
        title->interrupt(kSlotFirstRowText + e, 3);
    }
    // Sprites past the last card go. An ordinary row ends at entry 3, so only the fifth is
    // deleted; an Extra row ends at 0, so entries 1-4 are.
    for (int32_t e = highest + 1; e < kEntries; ++e) {
        deleteSlot(title, kSlotFirstRowText + e);
    }
}

// Interrupt 2 goes to the chosen entry and 3 to the others, for the text and its label alike.
// Labels are addressed only where one exists: entries 0-3, or entry 0 on the Extra stage.
void markSpellDifficulty(TitleInf* title, int32_t entry) {
    const int32_t stage = stageOf(title);
    for (int32_t e = 0; e < kEntries; ++e) {
        const int32_t n = e == entry ? 2 : 3;
        title->interrupt(kSlotFirstRowText + e, n);
        if (stage != kExtraStage ? e < 4 : e == 0) {
            title->interruptAndRun(labelOf(stage, e), n);
        }
    }
}

// The stage choice, one call a frame. Input is read only in the choosing step; opening, chosen and
// leaving wait on the title's timer so that the sprites can move.
int32_t updateSpellPracticeShot(TitleInf* title) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        enterStageChoice(title);
        break;
    case TITLE_SUB_OPENING:
        if (title->afterTimer(10)) {
            setTitleSubState(title, TITLE_SUB_CHOOSING);
            showChoosing(title, kStageList, title->m_mainCursor.m_cursor);
            showChoosing(title, kPanel, title->m_spellCursor.m_cursor);
        }
        break;
    case TITLE_SUB_CHOOSING:
        chooseStage(title);
        break;
    case TITLE_SUB_CHOSEN:
        if (title->fromTimer(20)) {
            chooseStageForward(title);
        }
        break;
    case TITLE_SUB_LEAVING:
        if (title->afterTimer(5)) {
            // The panel and the backing are removed only on this way out, to the main menu; the
            // card rows and the difficulties still need them.
            for (int32_t slot : {kStageHeading, kStageList, kPanel}) {
                title->removeVm(slot);
            }
            setTitleState(title, TITLE_MAIN_MENU);
            popMenuCursor(&title->m_mainCursor);
            title->removeVm(kSlotBacking);
        }
        break;
    default:
        break;
    }
    return 1;
}

// The card rows, in the same steps as the stage choice. Leaving goes back one screen, through
// leaveRowChoice.
int32_t updateSpellPracticeList(TitleInf* title) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        enterRowChoice(title);
        break;
    case TITLE_SUB_OPENING:
        if (title->afterTimer(10)) {
            setTitleSubState(title, TITLE_SUB_CHOOSING);
            showChoosing(title, kRowList, title->m_mainCursor.m_cursor);
        }
        break;
    case TITLE_SUB_CHOOSING:
        chooseRow(title);
        break;
    case TITLE_SUB_CHOSEN:
        if (title->fromTimer(14)) {
            chooseRowForward(title);
        }
        break;
    case TITLE_SUB_LEAVING:
        if (title->afterTimer(5)) {
            leaveRowChoice(title);
        }
        break;
    default:
        break;
    }
    return 1;
}

// Has no switch of its own: the three steps go to runGameChoice, along with the row list's slot
// and the state of the row choice.
int32_t updateSpellSelect(TitleInf* title) {
    static constexpr GameChoiceSteps kSteps = {
        enterDifficultyChoice,     chooseDifficulty, startSpellPracticeGame, kRowList,
        TITLE_SPELL_PRACTICE_LIST,
    };
    return runGameChoice(title, kSteps);
}

void drawSpellPractice(TitleInf* title) {
    AsciiInf* ascii = g_asciiInf.load();
    const int32_t sub = title->m_subState;
    const bool list = title->m_state == TITLE_SPELL_PRACTICE_LIST;
    // The row choice keeps its scores while the chosen row fades; the difficulty choice drops them
    // once an entry is chosen.
    if (ascii == nullptr || !(sub == TITLE_SUB_OPENING || sub == TITLE_SUB_CHOOSING ||
                              (list && sub == TITLE_SUB_CHOSEN))) {
        return;
    }
    ascii->m_printFont = 2;
    ascii->m_printShadow = 1;
    const int32_t slot = slotOf(title);
    for (int32_t e = 0; e < kEntries; ++e) {
        const int32_t card = title->m_spellList[e];
        if (card == kNoCard) {
            continue;
        }
        // In the row choice the cursor is a row and not an entry, so no score line is highlighted
        // there.
        const bool onCursor = !list && e == title->m_mainCursor.m_cursor;
        // Lines are 44 apart, in step with the entries: entry 3 is drawn at 191 + 132 = 323.
        drawEntryScore(ascii, card, slot, onCursor, 191.0f + 44.0f * static_cast<float>(e));
    }
    // The text printer is shared, so its font, shadow and colour are put back for whoever prints
    // next.
    ascii->m_printFont = 0;
    ascii->m_printShadow = 0;
    ascii->m_printColour = 0xffffffffu;
}
