// The title after a cleared game: the score name entry, which enters the score into the top-10
// table under a typed name, and the replay save into one of the 25 numbered slots.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "game/gamestate.h"
#include "game/pause/pause_menu.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"

namespace {

// Drives two title screens that can follow a cleared run, each with an update function stepping
// through sub states and a draw function reading the same fields. Score entry inserts the score
// first and keeps its rank in the main cursor; the typed name is copied into that row only at the
// end. A run without continues goes on to the replay save, where a slot is chosen and then named
// on the same letter grid. Both screens share the name buffer and name cursor, and both ways out
// end in backToTheMainMenu, which also deletes the run's replay.
constexpr int32_t kSlotScoreSprite = kTitleScoreEntrySprite;
constexpr int32_t kSlotSaveSprite = kTitleReplaySaveSprite;
constexpr int32_t kSlotBacking = kTitleSlotBacking;
constexpr int32_t kScriptCharaLabel = kTitleCharacterLabel;
constexpr int32_t kScriptDifficultyLabel = kTitleDifficultyLabel;
// One past the extra stage's number 7. The two stage tables index it differently:
// kLastStageNames[8] is "All", and kScoreStageNames[8 - 1] is "Clear  ".
constexpr int32_t kClearedStage = 8;
constexpr int32_t kReplaySlots = kTitleReplaySlots;
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kHighlight = 0xffffff00u;
constexpr uint32_t kDimmed = 0xff808080u;
constexpr uint32_t kOtherRow = 0xff808040u;
constexpr const char* kEntryTheme = "qx306_08";
constexpr int32_t kEntryThemeHeard = 17;
constexpr const char* kTitleTheme = "qx09_01";

// Padded to one width, like the stage names below, so the columns after them line up.
constexpr const char* kDifficultyNames[6] = {"Easy   ", "Normal ", "Hard   ",
                                             "Lunatic", "Extra  ", "O.D.   "};
constexpr const char* kLastStageNames[10] = {"tst", "St1", "St2", "St3", "St4",
                                             "St5", "St6", "Ex ", "All", "ExA"};
constexpr const char* kScoreStageNames[9] = {"Stage 1", "Stage 2", "Stage 3", "Stage 4", "Stage 5",
                                             "Stage 6", "Extra  ", "Clear  ", "ExClear"};

RunStateInf& run() {
    return g_gameState.m_run;
}

// Three shot types per character: character 1 with shot type 2 gives 5, the offset of its label
// from kScriptCharaLabel.
int32_t charaSlot() {
    return run().m_character * 3 + run().m_shotType;
}

ScoreCharaRecord* currentRecord() {
    return g_scoreFile != nullptr ? g_scoreFile->charaRecord(run().m_character, run().m_shotType)
                                  : nullptr;
}

// The top-10 table of the current difficulty, or null.
ScoreEntry* currentTable() {
    ScoreCharaRecord* record = currentRecord();
    const int32_t d = run().m_difficulty;
    if (record == nullptr || d < 0 || d >= kScoreDifficultyCount) {
        return nullptr;
    }
    // Points into the score file's own record, so a write through it changes the stored table
    // directly.
    return record->m_topScores[d];
}

void slotFileName(int32_t slot, char* out, size_t size) {
    // Slots count from 0 and file names from 1: slot 0 is qx09_01.rpy and slot 24 is qx09_25.rpy.
    std::snprintf(out, size, "qx09_%.2d.rpy", slot + 1);
}

void keepLastName(const TitleInf* title) {
    if (g_scoreFile != nullptr) {
        // The extra byte carries the terminator along.
        std::memcpy(g_scoreFile->m_stats.m_lastName, title->m_nameBuffer, kNameLength + 1);
    }
}

void startNameTyping(TitleInf* title) {
    title->m_nameCursor.m_count = kNameGridCells;
    title->m_nameCursor.m_wrap = 1;
    // Reset first, because offerLastName is given the cursor as well and may move it for a name it
    // fills in.
    title->m_nameCursor.m_cursor = 0;
    offerLastName(title->m_nameBuffer, &title->m_nameLength, &title->m_nameCursor.m_cursor);
}

// The arrows on the grid; the move sound when the cell changed.
void moveNameCell(TitleInf* title) {
    int32_t& cell = title->m_nameCursor.m_cursor;
    const int32_t before = cell;
    if (menuUp()) {
        cell = stepNameCell(cell, 0, -1);
    }
    if (menuDown()) {
        cell = stepNameCell(cell, 0, 1);
    }
    if (menuLeft()) {
        cell = stepNameCell(cell, -1, 0);
    }
    if (menuRight()) {
        cell = stepNameCell(cell, 1, 0);
    }
    // Compared once after all four directions, so a diagonal press moves two ways but sounds once.
    if (cell != before) {
        playSe(SeId::Move);
    }
}

void backToTheMainMenu(TitleInf* title) {
    title->removeVm(kSlotBacking);
    popMenuCursor(&title->m_mainCursor);
    setTitleState(title, TITLE_MAIN_MENU);
    // Nothing can be saved after this, so this function may be called only when the replay save is
    // over or was never offered.
    deleteReplay(g_replay);
    loadBgm(0, kTitleTheme);
    playBgm(0, 0);
}

void enterScoreNameEntry(TitleInf* title) {
    title->m_mainCursor.m_count = 30;
    loadBgm(0, kEntryTheme);
    playBgm(0, kEntryThemeHeard);
    showListSprites(title, kSlotScoreSprite);
    title->createTitleVm(kScriptCharaLabel + charaSlot(), kScriptCharaLabel + charaSlot());
    title->createTitleVm(kScriptDifficultyLabel + run().m_difficulty,
                         kScriptDifficultyLabel + run().m_difficulty);
    setTitleSubState(title, TITLE_SUB_OPENING);
    // The run's stage stands at the cleared value while the score is inserted, and goes back to 0
    // afterwards.
    run().m_stage = kClearedStage;
    const int32_t rank = insertTopScore(currentRecord());
    setCurrentStageRecord(0);
    run().m_stage = 0;
    run().m_startStage = 0;
    if (rank >= 0) {
        setTimer(&title->m_stateTimer, 0);
        title->m_mainCursor.m_wrap = 1;
        // The main cursor holds the new row's rank from here on. Typing moves only m_nameCursor,
        // so the rank is still intact when the name is written and when the table is drawn.
        title->m_mainCursor.m_cursor = rank;
        startNameTyping(title);
        title->m_nameViewOnly = 0;
    } else {
        // The score didn't make the table. No row matches -1, and the view-only flag turns typing
        // off.
        title->m_mainCursor.m_cursor = -1;
        title->m_nameViewOnly = 1;
    }
}

// Confirm on the grid; the end cell is the caller's. True when confirm was pressed.
bool confirmNameCell(TitleInf* title, void (*onEnd)(TitleInf*)) {
    // The result tells only whether confirm was pressed, even if the cell did nothing, so callers
    // ignore a cancel in the same frame.
    if (!menuConfirm()) {
        return false;
    }
    switch (
        chooseNameCell(title->m_nameBuffer, &title->m_nameLength, &title->m_nameCursor.m_cursor)) {
    case NameCellChoice::Typed:
    case NameCellChoice::Deleted:
        playSe(SeId::Confirm);
        break;
    case NameCellChoice::Nothing:
        break;
    case NameCellChoice::End:
        onEnd(title);
        break;
    }
    return true;
}

void enterTypedScoreName(TitleInf* title) {
    ScoreEntry* table = currentTable();
    const int32_t rank = title->m_mainCursor.m_cursor;
    // The range test guards the write into the table against a cursor that holds no rank.
    if (table != nullptr && rank >= 0 && rank < kTopScoreCount) {
        std::memcpy(table[rank].m_name, title->m_nameBuffer, kNameLength + 1);
    }
    keepLastName(title);
    playSe(SeId::Confirm);
    setTitleSubState(title, TITLE_SUB_CHOSEN);
}

void typeScoreName(TitleInf* title) {
    if (title->m_nameViewOnly != 0) {
        // The table is only shown: either button leaves.
        if (menuConfirm() || menuCancel()) {
            playSe(SeId::Confirm);
            setTitleSubState(title, TITLE_SUB_CHOSEN);
        }
        return;
    }
    moveNameCell(title);
    // Cancel erases one character and never leaves this screen; with nothing to erase it makes no
    // sound.
    if (!confirmNameCell(title, enterTypedScoreName) && menuCancel() &&
        deleteNameChar(title->m_nameBuffer, &title->m_nameLength)) {
        playSe(SeId::Cancel);
    }
}

void leaveScoreNameEntry(TitleInf* title) {
    title->removeVm(kSlotScoreSprite);
    // Only one character label and one difficulty label were made, but clearing the whole range up
    // to the sixth difficulty avoids working out which. It relies on the character labels being
    // numbered below the difficulty ones.
    for (int32_t slot = kScriptCharaLabel; slot < kScriptDifficultyLabel + 6; ++slot) {
        title->removeVm(slot);
    }
    // Only a run without continues is offered a replay save. That path doesn't pop the menu cursor
    // here, because leaveReplaySave will, so each path pops it once.
    if (run().m_continues == 0) {
        setTitleState(title, TITLE_REPLAY_SAVE);
        return;
    }
    backToTheMainMenu(title);
}

void enterReplaySave(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    menu.m_count = kReplaySlots;
    menu.m_wrap = 1;
    menu.m_cursor = 0;
    run().m_stage = kClearedStage;
    run().m_startStage = kClearedStage;
    char name[32];
    for (int32_t i = 0; i < kReplaySlots; ++i) {
        slotFileName(i, name, sizeof name);
        // The slot's atomic pointer owns it; the title's end and a new save free it.
        title->m_replayHeaders[i].store(loadReplayInfo(name).release());
    }
    showListSprites(title, kSlotSaveSprite);
    setTitleSubState(title, TITLE_SUB_OPENING);
}

void chooseReplaySlot(TitleInf* title) {
    (void)moveCursorUpDown(&title->m_mainCursor);
    // Cancel is tested first, so it wins when both buttons are pressed in one frame.
    if (menuCancel()) {
        playSe(SeId::Cancel);
        setTitleSubState(title, TITLE_SUB_LEAVING);
        return;
    }
    if (!menuConfirm()) {
        return;
    }
    // Kept apart from the cursor and clamped, because it later indexes the headers and names the
    // file.
    title->m_chosenReplay = std::clamp(title->m_mainCursor.m_cursor, 0, kReplaySlots - 1);
    startNameTyping(title);
    if (g_replay != nullptr) {
        g_replay->setReplayLastStage(1);
    }
    playSe(SeId::Confirm);
    setTitleSubState(title, TITLE_SUB_CHOSEN);
}

// The end cell: the replay saved into the chosen slot; a save that failed says so.
void saveIntoSlot(TitleInf* title) {
    const int32_t slot = title->m_chosenReplay;
    char name[32];
    slotFileName(slot, name, sizeof name);
    // The slot is emptied before its old header goes, so it never points at a freed one. The old
    // header lives until the end of this if statement, past its releaseReplay call, and is gone
    // before the file is written.
    if (const std::unique_ptr<ReplayInf> old(title->m_replayHeaders[slot].exchange(nullptr));
        old != nullptr) {
        old->releaseReplay();
    }
    // saveReplay returns 0 on success. Having no replay at all counts as a failed save.
    const bool saved =
        g_replay != nullptr && g_replay->saveReplay(name, title->m_nameBuffer, 1, 0) == 0;
    // Owned by the slot's atomic pointer, as the scan's headers are.
    title->m_replayHeaders[slot].store(loadReplayInfo(name).release());
    keepLastName(title);
    // Back to the list and not out of the screen, so the same replay can be saved again into
    // another slot.
    setTitleSubState(title, TITLE_SUB_CHOOSING);
    if (saved) {
        playSe(SeId::Extend);
        playSe(SeId::Confirm);
    } else {
        playSe(SeId::Refused);
    }
}

void typeReplayName(TitleInf* title) {
    moveNameCell(title);
    if (confirmNameCell(title, saveIntoSlot) || !menuCancel()) {
        return;
    }
    // Cancel erases while there is something to erase, and on an empty name goes back to the slot
    // list. With two letters typed, the third press goes back.
    if (deleteNameChar(title->m_nameBuffer, &title->m_nameLength)) {
        playSe(SeId::Cancel);
    } else {
        setTitleSubState(title, TITLE_SUB_CHOOSING);
    }
}

// The headers are released last, once the title has already switched to the main menu state.
void leaveReplaySave(TitleInf* title) {
    title->removeVm(kSlotSaveSprite);
    backToTheMainMenu(title);
    releaseTitleReplayHeaders(title);
}

AsciiInf* overlay() {
    return g_asciiInf.load();
}

void printRow(AsciiInf* ascii, float x, float y, uint32_t colour, const char* text) {
    ascii->m_printColour = colour;
    // The text goes through "%s" because the rows themselves end in a percent sign, which would be
    // misread in a format string.
    printAscii(ascii, {x, y, 0.0f}, "%s", text);
}

// The typed name at (x, y), its cursor, and the grid from (212, 360).
void drawNameTyping(const TitleInf* title, AsciiInf* ascii, float x, float y, float fullCursorX) {
    printRow(ascii, x, y, kWhite, title->m_nameBuffer);
    // Characters are 9 pixels apart, so after three letters from x = 112 the cursor stands at 139.
    // A full name has no next place, so the caller supplies one: both pass x + 63, seven
    // characters along.
    const float cursorX = title->m_nameLength >= kNameLength
                              ? fullCursorX
                              : x + 9.0f * static_cast<float>(title->m_nameLength);
    printRow(ascii, cursorX, y, kHighlight, "_");
    // Cells run row by row: the remainder by the column count gives the column, 18 pixels wide,
    // and the quotient gives the row, 16 pixels high.
    for (int32_t cell = 0; cell < kNameGridCells; ++cell) {
        const int32_t c = nameCellGlyph(cell);
        ascii->m_printColour = cell == title->m_nameCursor.m_cursor ? kHighlight : kDimmed;
        printAscii(ascii,
                   {212.0f + 18.0f * static_cast<float>(cell % kNameGridColumns),
                    360.0f + 16.0f * static_cast<float>(cell / kNameGridColumns), 0.0f},
                   "%c", c);
    }
}

} // namespace

// The script number also serves as the slot number, which is why callers later remove the sprite
// by the same constant.
void showListSprites(TitleInf* title, int32_t script) {
    title->createTitleVm(script, script);
    // The backdrop and backing are made only if absent, so moving from score entry to replay save
    // keeps those already on screen.
    if (title->vmGone(kTitleBackdrop)) {
        title->createTitleVm(kTitleBackdrop, kTitleBackdrop);
        title->interruptAndRun(kTitleBackdrop, kTitleIntSubmenuColour);
    }
    if (title->m_vms[kSlotBacking] == 0) {
        createUiVm(anmFileBySlot(ANM_SLOT_ASCII), &title->m_vms[kSlotBacking], kTitleBackingScript);
    }
}

void openAfterSixFrames(TitleInf* title) {
    if (title->afterTimer(6)) {
        setTitleSubState(title, TITLE_SUB_CHOOSING);
    }
}

void scoreRowText(int32_t place, const ScoreEntry& entry, char* out, size_t size) {
    char name[kNameLength + 1];
    // Copied into a local buffer with room for a terminator, since the name goes on to "%s".
    copyNameField(entry.m_name, name);
    const long score = static_cast<long>(entry.m_score);
    std::tm local{};
    // Without a usable date, the stage and slowdown are dashed out along with it; the score and
    // continues are still shown.
    if (entry.m_date == 0 || !toLocalTime(entry.m_date, &local)) {
        std::snprintf(out, size, "%2d  %s  %9ld%d  ----/--/-- --:--  Stage -  ---%%", place, name,
                      score, int32_t{entry.m_continues});
        return;
    }
    // The continue count is printed straight after the score as its last digit: a stored 123456
    // with 2 continues reads 1234562. The stage is widened and signed before 1 is taken off, so
    // stage 0 becomes -1 and gets the fallback text.
    std::snprintf(out, size, "%2d  %s  %9ld%d  %.4d/%.2d/%.2d %.2d:%.2d  %s  %2.1f%%", place, name,
                  score, int32_t{entry.m_continues}, local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min,
                  tableName(kScoreStageNames, int64_t{entry.m_stage} - 1, "Stage -"),
                  static_cast<double>(entry.m_slowdown));
}

namespace {

// The number, name, save date and player of a replay's row; the room left after them.
size_t replayRowHead(int32_t number, const ReplayInfo& info, char* out, size_t size) {
    char name[kNameLength + 1];
    copyNameField(info.m_name, name);
    std::tm local{};
    (void)toLocalTime(info.m_saveTime, &local);
    const int n =
        std::snprintf(out, size, "No.%.2d %s %.2d/%.2d/%.2d %.2d:%.2d %s", number, name,
                      (local.tm_year + 1900) % 100, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, shotSlotName(info.m_character, info.m_shotType));
    // Returns the length written, not the space left. snprintf reports the length it wanted, so
    // that is capped at the buffer size, and an error counts as a full buffer; either way the
    // caller then adds nothing.
    return n < 0 ? size : std::min(static_cast<size_t>(n), size);
}

} // namespace

void replayRowText(int32_t number, const ReplayInfo* info, char* out, size_t size) {
    if (info == nullptr) {
        std::snprintf(out, size, "No.%.2d -------- --/--/-- --:-- ------- ------- --- ---%%",
                      number);
        return;
    }
    const size_t head = replayRowHead(number, *info, out, size);
    // Needs room for at least one character besides the terminator.
    if (head + 1 < size) {
        std::snprintf(out + head, size - head, " %s %s %2.1f%%",
                      tableName(kDifficultyNames, info->m_difficulty, "-------"),
                      tableName(kLastStageNames, info->m_lastStage, "---"),
                      static_cast<double>(info->m_slowRate));
    }
}

void replayListRowText(int32_t number, const ReplayInfo* info, char* out, size_t size) {
    // Null is tested first, so the kind is read only from a real header; replayRowText then draws
    // the empty row.
    if (info == nullptr || (info->m_kind & kReplayKindSpellPractice) == 0) {
        replayRowText(number, info, out, size);
        return;
    }
    const size_t head = replayRowHead(number, *info, out, size);
    if (head + 1 < size) {
        // Spell practice shows the spell's number, counted from 1, where other replays show
        // difficulty and last stage.
        std::snprintf(out + head, size - head, " SpellPr %3d %2.1f%%", info->m_spellId + 1,
                      static_cast<double>(info->m_slowRate));
    }
}

int32_t updateScoreNameEntry(TitleInf* title) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        enterScoreNameEntry(title);
        break;
    case TITLE_SUB_OPENING:
        openAfterSixFrames(title);
        break;
    case TITLE_SUB_CHOOSING:
        typeScoreName(title);
        break;
    case TITLE_SUB_CHOSEN:
        if (title->afterTimer(5)) {
            leaveScoreNameEntry(title);
        }
        break;
    default:
        break;
    }
    return 1;
}

// Choosing and chosen alternate here: chosen is the name typing, which returns to choosing after a
// save or a cancel on an empty name. Only a cancel in the list leads to leaving.
int32_t updateReplaySave(TitleInf* title) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        enterReplaySave(title);
        break;
    case TITLE_SUB_OPENING:
        openAfterSixFrames(title);
        break;
    case TITLE_SUB_CHOOSING:
        chooseReplaySlot(title);
        break;
    case TITLE_SUB_CHOSEN:
        typeReplayName(title);
        break;
    case TITLE_SUB_LEAVING:
        if (title->fromTimer(6)) {
            leaveReplaySave(title);
        }
        break;
    default:
        break;
    }
    return 1;
}

void drawScoreNameEntry(TitleInf* title) {
    AsciiInf* ascii = overlay();
    const ScoreEntry* table = currentTable();
    if (ascii == nullptr || table == nullptr || title->m_subState != TITLE_SUB_CHOOSING) {
        return;
    }
    ascii->m_printShadow = 1;
    const int32_t rank = title->m_mainCursor.m_cursor;
    char line[128];
    for (int32_t i = 0; i < kTopScoreCount; ++i) {
        // In view-only mode each row loses 16 from the lowest byte, the blue, so the table yellows
        // downwards: the tenth row is 0xffffff6f. A longer table would borrow from green after
        // sixteen rows.
        const uint32_t colour = title->m_nameViewOnly != 0 ? kWhite - 16u * static_cast<uint32_t>(i)
                                : i == rank                ? kWhite
                                                           : kOtherRow;
        scoreRowText(i + 1, table[i], line, sizeof line);
        printRow(ascii, 22.0f, 160.0f + 18.0f * static_cast<float>(i), colour, line);
    }
    if (title->m_nameViewOnly == 0 && rank >= 0 && rank < kTopScoreCount) {
        // The x of 58 is where the name begins in the row: 22 plus four characters of 9 pixels for
        // the place number and its two spaces.
        drawNameTyping(title, ascii, 58.0f, 160.0f + 18.0f * static_cast<float>(rank),
                       58.0f + 63.0f);
    }
    // The overlay's print settings are shared, so they are put back for whatever prints next.
    ascii->m_printShadow = 0;
    ascii->m_printColour = kWhite;
}

void drawReplaySave(TitleInf* title) {
    AsciiInf* ascii = overlay();
    const int32_t sub = title->m_subState;
    if (ascii == nullptr || (sub != TITLE_SUB_CHOOSING && sub != TITLE_SUB_CHOSEN)) {
        return;
    }
    ascii->m_printShadow = 1;
    char line[128];
    if (sub == TITLE_SUB_CHOOSING) {
        for (int32_t i = 0; i < kReplaySlots; ++i) {
            // Both the header and its info may be null, and either one gives the dashed row.
            const ReplayInf* header = title->m_replayHeaders[i].load();
            replayRowText(i + 1, header != nullptr ? header->m_info.get() : nullptr, line,
                          sizeof line);
            printRow(ascii, 58.0f, 80.0f + 15.0f * static_cast<float>(i),
                     i == title->m_mainCursor.m_cursor ? kHighlight : kDimmed, line);
        }
    } else {
        const float from = 80.0f + 15.0f * static_cast<float>(title->m_chosenReplay);
        // The chosen row glides from its place in the list to y = 240 over ten frames. Slot 4
        // starts at 80 + 60 = 140 and is at 190 when the timer reads 5.
        const float t = static_cast<float>(std::min(title->m_stateTimer.cur, 10)) / 10.0f;
        const float y = from + (240.0f - from) * t;
        if (g_replay != nullptr && g_replay->m_info != nullptr) {
            // Works on a copy, so blanking the name and setting the stage don't touch the replay
            // about to be saved. The blanks leave room for the typed name, drawn at 112: 58 plus
            // six characters of 9 pixels for "No.01 ".
            ReplayInfo shown = *g_replay->m_info;
            std::memset(shown.m_name, ' ', kNameLength);
            shown.m_name[kNameLength] = 0;
            shown.m_lastStage = kClearedStage;
            replayRowText(title->m_chosenReplay + 1, &shown, line, sizeof line);
            printRow(ascii, 58.0f, y, kHighlight, line);
        }
        // The typed name and grid use fixed positions, so they wait until the row has arrived at
        // 240.
        if (title->fromTimer(10)) {
            drawNameTyping(title, ascii, 112.0f, 240.0f, 112.0f + 63.0f);
        }
    }
    ascii->m_printShadow = 0;
    ascii->m_printColour = kWhite;
}
