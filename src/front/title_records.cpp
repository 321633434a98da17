// The player data menu and the records screen: the top-10 table or the spell card history of
// one character, shot type and difficulty, with the slot's games, play time and clears; and
// the hidden sequence that marks the score data as if everything had been played.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "anm/anm_draw_text.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/files/cp932.h"
#include "core/input/input.h"
#include "core/input/menu_cursor.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "game/gamestate.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"
#include "platform/input/input.h"

namespace {

// Runs the player data menu and the records screen opened from it, each as steps taken by its own
// update function. On the records screen m_mainCursor picks the character and shot slot,
// m_listCursor the difficulty and m_pageCursor the history page; recordsSlot and recordsDifficulty
// clamp the first two before they are used as indexes. The spell card history is text drawn into
// ten row sprites and redrawn when a cursor changes it, while the ranking and the slot's figures
// are printed again at each drawRecords call. With one slot and difficulty selected,
// runAccessSequence also watches the keyboard and can lead to unlockAll.
constexpr int32_t kSlotPlayerData = kTitlePlayerDataMenu;
constexpr int32_t kSlotPlayerDataBack = kTitlePlayerDataHeading;
constexpr int32_t kSlotBacking = kTitleSlotBacking;
constexpr int32_t kSlotRecordsBack = kTitleRecordsBackdrop;
constexpr int32_t kSlotFirstHistoryRow = kTitleSlotFirstHistoryRow;
constexpr int32_t kHistoryRows = 10;
constexpr int32_t kFirstHistoryScript = kTitleFirstHistoryRowScript;
constexpr int32_t kFirstCharacterLabel = kTitleCharacterLabel;
constexpr int32_t kFirstDifficultyLabel = kTitleDifficultyLabel;
constexpr int32_t kFirstRecordsSprite = kTitleFirstRecordsSprite;
constexpr int32_t kLastRecordsSprite = kTitleLastRecordsSprite;
constexpr int32_t kSlotLeft = kTitleArrowLeft;
constexpr int32_t kSlotRight = kTitleArrowRight;
constexpr int32_t kSlotUp = kTitleArrowUp;
constexpr int32_t kSlotDown = kTitleArrowDown;
// The records screen has one way out: its third step closes it.
constexpr int32_t kRecordsClosing = TITLE_SUB_CHOSEN;
constexpr int32_t kPlayerDataItems = 3;
constexpr int32_t kItemTrophies = 2;
constexpr int32_t kSlots = 9;
constexpr int32_t kDifficulties = 5;
// One past the nine slots that can be selected, 0 to 8. Its spell records decide whether a card's
// name is shown, whichever slot is on screen.
constexpr int32_t kTotalsSlot = 9;
constexpr int32_t kSequenceIdleLimit = 300;
constexpr int32_t kLastSequenceKey = 56;
// The history's name column: at least 21 full-width characters.
constexpr size_t kNameColumns = 42;
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kCapturedColour = 0xffff80;
constexpr uint32_t kMetColour = 0xefefef;
constexpr uint32_t kUnmetColour = 0x808080;
constexpr uint32_t kBlankColour = 0xffffff;

// Key codes in scan-code numbering, to be pressed in this order; runAccessSequence compares one at
// a time.
constexpr uint32_t kRecordsSequence[] = {0x2c, 0x15, 0x2f, 0x17, 0x24, 0x19, 0x2d, 0x11, 0x22};

AsciiInf* overlay() {
    return g_asciiInf.load();
}

int32_t recordsSlot(const TitleInf* title) {
    return std::clamp(title->m_mainCursor.m_cursor, 0, kSlots - 1);
}

int32_t recordsDifficulty(const TitleInf* title) {
    return std::clamp(title->m_listCursor.m_cursor, 0, kDifficulties - 1);
}

// Gives null without a score file or for a slot out of range, and drawRecords then prints nothing.
const ScoreCharaRecord* slotRecord(int32_t slot) {
    return g_scoreFile != nullptr && slot >= 0 && slot < kCharaSlotCount
               ? &g_scoreFile->m_chara[slot]
               : nullptr;
}

// The count comes from the difficulty cursor, so this must run after that cursor is set or moved.
void setHistoryPages(TitleInf* title) {
    title->m_pageCursor.m_count = spellHistoryPageCount(recordsDifficulty(title));
    title->m_pageCursor.m_wrap = 1;
}

// Each label's slot number is also its script number, so the old label can be removed only by the
// index it was created with. Going from 2 to 3 removes first + 2 and creates first + 3.
void replaceLabel(TitleInf* title, int32_t first, int32_t oldIndex, int32_t newIndex) {
    title->removeVm(first + oldIndex);
    title->createTitleVm(first + newIndex, first + newIndex);
}

// Player data menu ------------------------------------------------------------------------------

void enterPlayerData(TitleInf* title) {
    // The backing stays up while the records are visited, so on the way back its slot is already
    // filled and no second one is created.
    if (title->m_vms[kSlotBacking] == 0) {
        createUiVm(anmFileBySlot(ANM_SLOT_ASCII), &title->m_vms[kSlotBacking], kTitleBackingScript);
    }
    MenuCursorInf& menu = title->m_mainCursor;
    menu.m_count = kPlayerDataItems;
    menu.m_wrap = 1;
    title->removeVm(kSlotPlayerData);
    title->createTitleVm(kSlotPlayerData, kSlotPlayerData);
    title->interruptAndRun(kSlotPlayerData, kTitleIntUnmark);
    // The cursor is not reset in this step, so the mark lands on the row that was chosen before a
    // visit to another screen.
    title->interrupt(kSlotPlayerData, kTitleIntMark + menu.m_cursor);
    title->createTitleVm(kSlotPlayerDataBack, kSlotPlayerDataBack);
    setTitleSubState(title, TITLE_SUB_OPENING);
}

void choosePlayerData(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    moveListCursor(title, kSlotPlayerData);
    // The menu goes at once, but the heading and the backing stay until the leaving step has run
    // its time.
    if (menuCancel()) {
        setTitleSubState(title, TITLE_SUB_LEAVING);
        playSe(SeId::Cancel);
        title->removeVm(kSlotPlayerData);
        return;
    }
    if (!menuConfirm()) {
        return;
    }
    title->interrupt(kSlotPlayerData, kTitleIntLeave);
    const int32_t flash = g_gameState.m_run.m_difficulty > 3
                              ? kTitleExtraFlash
                              : kTitleDifficultyFlash + menu.m_cursor;
    // An id of 0 means the menu has no such child, and the flash is left out.
    if (const AnmVmId child = getTitleChildId(title, kSlotPlayerData, flash); child != 0) {
        interruptVmById(child, kTitleIntFlash);
    }
    setTitleSubState(title, TITLE_SUB_CHOSEN);
    playSe(SeId::Confirm);
}

// Records screen
// -----------------------------------------------------------------------------------

void enterRecords(TitleInf* title) {
    // The cursor still holds the row chosen in the player data menu, so it has to be read before
    // it is reset for the slots below. Row 1 gives the history and row 0 the ranking.
    title->m_recordsMode = title->m_mainCursor.m_cursor == 1 ? 1 : 0;
    title->m_mainCursor.m_count = kSlots;
    title->m_mainCursor.m_cursor = 0;
    title->m_listCursor.m_count = kDifficulties;
    // The screen starts at difficulty 1, and the label created further down is the one at + 1 to
    // match. If the two differed, replaceLabel would remove the wrong label at the first move.
    title->m_listCursor.m_cursor = 1;
    title->m_listCursor.m_wrap = 1;
    title->m_recordsSequence = AccessSequenceInf{};
    if (title->m_recordsMode == 1) {
        setHistoryPages(title);
        title->m_pageCursor.m_cursor = 0;
        AnmFileInf* text = anmFileBySlot(ANM_SLOT_TEXT);
        // The row sprites come before drawSpellHistory, which passes over a row that has no sprite
        // and would leave the page empty.
        for (int32_t r = 0; r < kHistoryRows; ++r) {
            createUiVm(text, &title->m_vms[kSlotFirstHistoryRow + r], kFirstHistoryScript + r);
        }
        drawSpellHistory(title);
    }
    setTitleSubState(title, TITLE_SUB_OPENING);
    title->createTitleVm(kFirstCharacterLabel, kFirstCharacterLabel);
    title->createTitleVm(kFirstDifficultyLabel + 1, kFirstDifficultyLabel + 1);
    for (int32_t slot = kFirstRecordsSprite; slot < kLastRecordsSprite; ++slot) {
        title->createTitleVm(slot, slot);
    }
    title->createTitleVm(kSlotRecordsBack, kSlotRecordsBack);
}

// The labels are found from the cursors, so this has to run before the player data menu's cursor
// is popped. The history rows are removed in either mode, and the backdrop stays until the closing
// step ends.
void closeRecords(TitleInf* title) {
    setTitleSubState(title, kRecordsClosing);
    playSe(SeId::Cancel);
    title->removeVm(kFirstCharacterLabel + recordsSlot(title));
    title->removeVm(kFirstDifficultyLabel + recordsDifficulty(title));
    for (int32_t slot = kFirstRecordsSprite; slot <= kLastRecordsSprite; ++slot) {
        title->removeVm(slot);
    }
    for (int32_t r = 0; r < kHistoryRows; ++r) {
        title->removeVm(kSlotFirstHistoryRow + r);
    }
}

void chooseRecords(TitleInf* title) {
    MenuCursorInf& difficulty = title->m_listCursor;
    const int32_t oldDifficulty = recordsDifficulty(title);
    if (menuUp()) {
        moveMenuCursor(&difficulty, -1);
        title->interruptAndRun(kSlotUp, kTitleIntFlash);
    }
    if (menuDown()) {
        moveMenuCursor(&difficulty, 1);
        title->interruptAndRun(kSlotDown, kTitleIntFlash);
    }
    // Up and down in the same frame cancel out: both arrows flash, but there is no sound and no
    // redraw.
    if (recordsDifficulty(title) != oldDifficulty) {
        playSe(SeId::Move);
        replaceLabel(title, kFirstDifficultyLabel, oldDifficulty, recordsDifficulty(title));
        setHistoryPages(title);
        if (title->m_recordsMode == 1) {
            // The new difficulty may have fewer pages than the one left, so the history goes back
            // to its first page.
            title->m_pageCursor.m_cursor = 0;
            drawSpellHistory(title);
        }
    }
    MenuCursorInf& slot = title->m_mainCursor;
    const int32_t oldSlot = recordsSlot(title);
    if (menuLeft()) {
        moveMenuCursor(&slot, -1);
        title->interruptAndRun(kSlotLeft, kTitleIntFlash);
    }
    if (menuRight()) {
        moveMenuCursor(&slot, 1);
        title->interruptAndRun(kSlotRight, kTitleIntFlash);
    }
    // The page is kept here, since the page count depends on the difficulty alone; the same cards
    // are shown with another slot's counts.
    if (recordsSlot(title) != oldSlot) {
        playSe(SeId::Move);
        replaceLabel(title, kFirstCharacterLabel, oldSlot, recordsSlot(title));
        if (title->m_recordsMode == 1) {
            drawSpellHistory(title);
        }
    }
    if (title->m_recordsMode == 1 && menuConfirm()) {
        moveMenuCursor(&title->m_pageCursor, 1);
        drawSpellHistory(title);
        playSe(SeId::Confirm);
    }
    uint32_t taken = 0;
    // The sequence is followed only while difficulty 3 and slot 7 are selected. The buttons it
    // reports as taken are handed to menuCancel, so that a key of the sequence that is also the
    // cancel button does not close the screen.
    if (recordsDifficulty(title) == 3 && recordsSlot(title) == 7) {
        const AccessSequenceStep step =
            runAccessSequence(&title->m_recordsSequence, kRecordsSequence);
        taken = step.taken;
        if (step.done) {
            unlockAll();
            playSe(SeId::Extend);
        }
    }
    if (menuCancel(taken)) {
        closeRecords(title);
    }
}

// Spell card history rows ---------------------------------------------------------------------

const char* fullWidth(const char* utf8) {
    return cp932Literal(utf8);
}

} // namespace

// Copies a fixed-size field that may fill its whole length without a terminator. The copy ends
// before a character that would run past the field: three two-byte characters cut to 5 bytes give
// the first two, 4 bytes long. It also ends at a byte for which cp932CharSize gives 0.
std::string boundedName(const char* field, size_t size) {
    const std::string_view raw(field, strnlen(field, size));
    size_t end = 0;
    while (end < raw.size()) {
        const size_t n = cp932CharSize(raw, end);
        if (n == 0 || end + n > raw.size()) {
            break;
        }
        end += n;
    }
    return std::string(raw.substr(0, end));
}

namespace {

// A text in sprites holds 131 bytes: longer rows lose their end at a character boundary.
std::string fitTextSprite(std::string row) {
    return boundedName(row.c_str(), kAnmTextSize - 1);
}

} // namespace

// Public helpers -------------------------------------------------------------------------------

int32_t spellHistoryPageCount(int32_t difficulty) {
    // Rounds up to whole pages of ten: 10 cards make one page, 11 make two and none make zero.
    return (countSpellsOfDifficulty(difficulty) + 9) / 10;
}

// Ids count from 0 and the shown numbers from 1, so id 6 becomes two full-width blanks and a 7,
// and id 103 becomes 104 with its inner zero kept. The units digit is never blanked, and numbers
// past 999 stay at 999. The result is six bytes in each case, which keeps the names aligned.
std::string spellRowNumber(int32_t cardId) {
    static constexpr const char* kDigits[10] = {"０", "１", "２", "３", "４",
                                                "５", "６", "７", "８", "９"};
    const int32_t n = std::clamp(cardId + 1, 0, 999);
    const int32_t digits[3] = {n / 100, n / 10 % 10, n % 10};
    std::string out;
    bool leading = true;
    for (int32_t k = 0; k < 3; ++k) {
        leading = leading && digits[k] == 0 && k < 2;
        out += fullWidth(leading ? "　" : kDigits[digits[k]]);
    }
    return out;
}

// A two-byte character counts as two columns and a one-byte character as one. Counting stops at
// the first character that cp932CharSize cannot measure.
size_t cp932Columns(std::string_view text) {
    size_t columns = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t n = cp932CharSize(text, at);
        if (n == 0) {
            break;
        }
        columns += n == 2 ? 2 : 1;
        at += n;
    }
    return columns;
}

// A text of 39 columns padded to 42 gets one half-width blank, then one full-width blank. A text
// already that wide comes back as it is, not cut. The text must hold whole characters, as
// boundedName returns them: cp932Columns would stop at a broken one, the width would never grow,
// and the loop would not end.
std::string padToColumns(std::string text, size_t columns) {
    // A name of an odd width would pass the column count by one and push the row past its
    // strip: it takes one half-width blank first.
    if (const size_t width = cp932Columns(text); width < columns && (columns - width) % 2 != 0) {
        text += ' ';
    }
    const char* blank = fullWidth("　");
    while (cp932Columns(text) < columns) {
        text += blank;
    }
    return text;
}

// The name depends on the totals slot, the counts and the captured colour on the selected slot. A
// card met only with another character therefore shows its name here with a count of 0 out of 0.
// When a record cannot be had, the row is a single blank, which still wipes what the sprite
// showed.
std::string spellHistoryRowText(int32_t cardId, int32_t slot, uint32_t* colour) {
    const SpellCardRecord* totals =
        g_scoreFile != nullptr ? g_scoreFile->spellCardRecord(kTotalsSlot, cardId) : nullptr;
    const SpellCardRecord* own =
        g_scoreFile != nullptr ? g_scoreFile->spellCardRecord(slot, cardId) : nullptr;
    if (totals == nullptr || own == nullptr) {
        *colour = kBlankColour;
        return " ";
    }
    char counts[32];
    std::snprintf(counts, sizeof counts, "%4d/%4d", own->m_gameCaptures, own->m_gameAttempts);
    std::string name;
    if (totals->m_gameAttempts != 0) {
        name = padToColumns(boundedName(totals->m_name, sizeof totals->m_name), kNameColumns);
        *colour = own->m_gameCaptures != 0 ? kCapturedColour : kMetColour;
    } else {
        // 21 marks of two columns each fill the same 42 columns as a padded name, so the counts
        // line up in both cases.
        for (size_t i = 0; i < kNameColumns / 2; ++i) {
            name += fullWidth("？");
        }
        *colour = kUnmetColour;
    }
    // With a 42-column name and counts of up to four digits the row takes 3 + 6 + 1 + 42 + 1 + 9 =
    // 62 bytes, well inside the limit.
    return fitTextSprite("No." + spellRowNumber(cardId) + " " + name + " " + counts);
}

SpellHistoryPage spellHistoryPage(int32_t difficulty, int32_t page, int32_t slot) {
    SpellHistoryPage rows;
    // The rows start out blank, so a last page that is not full clears the leftover rows of the
    // page before it.
    for (SpellHistoryRow& row : rows) {
        row = {" ", kBlankColour};
    }
    // Skips matching cards, not ids: page 2 passes over the first 20 cards of the difficulty. A
    // negative page counts as page 0.
    int32_t skip = std::max(page, 0) * kHistoryRows;
    size_t at = 0;
    for (int32_t id = 0; id < kSpellCardIds && at < rows.size(); ++id) {
        if (g_spellDifficultyTable[static_cast<size_t>(id)] != difficulty) {
            continue;
        }
        if (skip > 0) {
            --skip;
            continue;
        }
        rows[at].m_text = spellHistoryRowText(id, slot, &rows[at].m_colour);
        ++at;
    }
    return rows;
}

void drawSpellHistory(TitleInf* title) {
    const SpellHistoryPage rows = spellHistoryPage(
        recordsDifficulty(title), title->m_pageCursor.m_cursor, recordsSlot(title));
    for (int32_t r = 0; r < kHistoryRows; ++r) {
        if (AnmVmInf* vm = getVmById(title->m_vms[kSlotFirstHistoryRow + r]); vm != nullptr) {
            const SpellHistoryRow& row = rows[static_cast<size_t>(r)];
            (void)drawTextToVmCentred(vm, row.m_colour, 0, 0, 0, "%s", row.m_text.c_str());
        }
    }
}

// 372500 hundredths are 3725 seconds, printed as "  1:02:05". Fractions of a second are dropped.
void playTimeText(uint64_t hundredths, char* out, size_t size) {
    const auto seconds = static_cast<long long>(hundredths / 100);
    std::snprintf(out, size, "%3lld:%.2lld:%.2lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
}

// The ranking is drawn whatever page another screen left in the page cursor.
void drawRecords(TitleInf* title) {
    AsciiInf* ascii = overlay();
    const ScoreCharaRecord* record = slotRecord(recordsSlot(title));
    // Nothing is printed in the opening and closing steps, so the text appears and goes with the
    // choosing step.
    if (ascii == nullptr || record == nullptr || title->m_subState != TITLE_SUB_CHOOSING) {
        return;
    }
    const int32_t difficulty = recordsDifficulty(title);
    char line[128];
    if (title->m_recordsMode == 0) {
        ascii->m_printShadow = 1;
        for (int32_t i = 0; i < kTopScoreCount; ++i) {
            scoreRowText(i + 1, record->m_topScores[difficulty][i], line, sizeof line);
            // Each row lowers only the lowest byte of the colour by 16, which gives 0xffffff6f at
            // the tenth row.
            ascii->m_printColour = kWhite - 16u * static_cast<uint32_t>(i);
            printAscii(ascii, {48.0f, 160.0f + 18.0f * static_cast<float>(i), 0.0f}, "%s", line);
        }
    }
    ascii->m_printColour = kWhite;
    printAscii(ascii, {328.0f, 378.0f, 0.0f}, "    %5d",
               static_cast<int32_t>(record->m_gamesStarted));
    playTimeText(record->m_playTime, line, sizeof line);
    printAscii(ascii, {328.0f, 396.0f, 0.0f}, "%s", line);
    printAscii(ascii, {328.0f, 414.0f, 0.0f}, "    %5d",
               static_cast<int32_t>(record->m_clears[difficulty]));
    // The printer is shared through g_asciiInf, so the shadow and the colour are put back for
    // whatever prints next.
    ascii->m_printShadow = 0;
    ascii->m_printColour = kWhite;
}

// Advances the sequence by at most one key per call and must be called each frame to see single
// presses. A key counts when it is down now and was up at the last reading, so holding it counts
// once. The result tells which buttons belong to the sequence's key and whether the sequence is
// complete.
AccessSequenceStep runAccessSequence(AccessSequenceInf* seq, std::span<const uint32_t> codes) {
    AccessSequenceStep step;
    std::array<uint8_t, 256> keys{};
    const std::array<uint8_t, 256> previous = seq->m_previousKeys;
    const int32_t numbering = readKeyboardState(keys);
    if (numbering == 2) {
        // The virtual-key view: the letters moved to their scan codes, nothing else kept.
        std::array<uint8_t, 256> scan{};
        for (size_t code = 0; code < scan.size(); ++code) {
            const uint8_t vk = input::virtualKeyFromScanKey(static_cast<uint8_t>(code));
            if (vk >= 'A' && vk <= 'Z') {
                scan[code] = keys[vk];
            }
        }
        // The converted keys are also what is stored as the previous reading further down, so both
        // readings use the same numbering when they are compared.
        keys = scan;
    }
    auto pressed = [&](uint32_t code) {
        return numbering != 0 && code < 256 && (keys[code] & 0x80) != 0 &&
               (previous[code] & 0x80) == 0;
    };
    // The next key of the sequence, pressed now, is the sequence's: not the screen's button.
    const auto progress = static_cast<size_t>(std::max(seq->m_progress, 0));
    if (progress < codes.size() && pressed(codes[progress])) {
        // A keyboard state with this one key down shows which buttons the key is bound to.
        std::array<uint8_t, 256> only{};
        only[codes[progress]] = 0x80;
        step.taken = keyboardBits(only, input::KeyNumbering::ScanCode);
    }
    // Another menu button breaks the sequence, but the bits just taken are masked out first;
    // otherwise a sequence key bound to one of these buttons would reset its own progress.
    if ((g_inputState.m_pressed & (INPUT_SHOT | INPUT_BOMB | INPUT_PAUSE | INPUT_ENTER) &
         ~step.taken) != 0) {
        seq->m_progress = 0;
        seq->m_idleFrames = 0;
    }
    // Without a keyboard reading the previous keys are kept, so the next reading is compared with
    // the last real one.
    if (numbering != 0) {
        seq->m_previousKeys = keys;
        const auto at = static_cast<size_t>(std::max(seq->m_progress, 0));
        // Completion is reported on the call after the last key: the ninth key raises the progress
        // to 9, and the next call finds it at the end and starts over.
        if (at >= codes.size()) {
            step.done = true;
            seq->m_progress = 0;
        } else if (pressed(codes[at])) {
            ++seq->m_progress;
            seq->m_idleFrames = 0;
        } else {
            // Any other fresh key with a code from 0 to 56 resets the progress, while higher codes
            // are ignored. The wrong key is not tried as a new first key.
            for (uint32_t code = 0; code <= kLastSequenceKey; ++code) {
                if (pressed(code)) {
                    seq->m_progress = 0;
                    break;
                }
            }
        }
    }
    // Each matched key restarts this count. Once it passes 300 calls, the sequence has to begin
    // again.
    if (++seq->m_idleFrames > kSequenceIdleLimit) {
        seq->m_progress = 0;
        seq->m_idleFrames = 0;
    }
    return step;
}

// Adds to the counters instead of setting them, so existing records keep their values and a second
// run adds once more. Raising the attempts in the totals slot is what makes spellHistoryRowText
// show each card's name. Without a score file nothing happens.
void unlockAll() {
    if (g_scoreFile == nullptr) {
        return;
    }
    ScoreFileInf& score = *g_scoreFile;
    std::fill(std::begin(score.m_stats.m_endings), std::end(score.m_stats.m_endings), 0x11);
    for (SpellCardRecord& card : score.m_chara[kTotalsSlot].m_spellCards) {
        if (card.m_gameAttempts < 99999) {
            ++card.m_gameAttempts;
        }
    }
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        ScoreCharaRecord& r = score.m_chara[slot];
        for (int32_t d = 0; d < 6; ++d) {
            ++r.m_clears[d];
            // Index 0 is left alone; the stages run from 1 to 7.
            for (int32_t stage = 1; stage <= 7; ++stage) {
                r.m_practice[d][stage].m_played = 1;
            }
        }
        for (uint32_t& clears : r.m_noContinueClears) {
            ++clears;
        }
    }
}

int32_t updatePlayerDataMenu(TitleInf* title) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        enterPlayerData(title);
        break;
    case TITLE_SUB_OPENING:
        openAfterSixFrames(title);
        break;
    case TITLE_SUB_CHOOSING:
        choosePlayerData(title);
        break;
    case TITLE_SUB_CHOSEN:
        if (title->afterTimer(13)) {
            title->removeVm(kSlotPlayerDataBack);
            // Only the heading is removed here, and the backing remains under the next screen. The
            // cursor is pushed so that the pop on the way back restores the chosen row.
            setTitleState(title, title->m_mainCursor.m_cursor == kItemTrophies ? TITLE_TROPHY_LIST
                                                                               : TITLE_RECORDS);
            pushMenuCursor(&title->m_mainCursor);
        }
        break;
    case TITLE_SUB_LEAVING:
        if (title->afterTimer(5)) {
            title->removeVm(kSlotPlayerDataBack);
            title->removeVm(kSlotBacking);
            setTitleState(title, TITLE_MAIN_MENU);
            popMenuCursor(&title->m_mainCursor);
        }
        break;
    default:
        break;
    }
    return 1;
}

int32_t updateRecords(TitleInf* title) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        enterRecords(title);
        break;
    case TITLE_SUB_OPENING:
        openAfterSixFrames(title);
        break;
    case TITLE_SUB_CHOOSING:
        chooseRecords(title);
        break;
    case kRecordsClosing:
        if (title->fromTimer(6)) {
            title->removeVm(kSlotRecordsBack);
            setTitleState(title, TITLE_PLAYER_DATA);
            // Brings back the row of the player data menu, which enterPlayerData then marks.
            popMenuCursor(&title->m_mainCursor);
        }
        break;
    default:
        break;
    }
    return 1;
}
