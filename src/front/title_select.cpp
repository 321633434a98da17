// The difficulty, character and shot type selectors and the practice stage select, which end
// by handing the chosen game over to the game scene.
#include <algorithm>
#include <array>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "anm/effect.h"
#include "core/app/system.h"
#include "core/input/input.h"
#include "core/input/menu_cursor.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "game/gamestate.h"
#include "game/scorefile.h"

namespace {

// Steps the title scene through the choice of difficulty, character, shot type and, for practice,
// stage, with one cursor shared by them all. An update function is called again and again and
// picks its step from the title's sub state: enter, opening, choosing, chosen or leaving. Going
// forward writes the choice into the run state and pushes the cursor before reusing it for the
// next list; going back pops it. After a practice game the entry reason makes the first three
// selects replay the run's choices without input, until the stage select clears that reason.
constexpr int32_t kSlotBacking = kTitleSlotBacking;
constexpr int32_t kPracticeStages = 6;
constexpr float kMusicFade = 0.05f;

RunStateInf& run() {
    return g_gameState.m_run;
}

bool isExtra() {
    return run().m_difficulty == 4;
}

// A child id of 0 means there is nothing to interrupt, so callers may name a script that the
// current list does not have.
void childInterrupt(TitleInf* title, int32_t slot, int32_t script, int32_t n) {
    const AnmVmId child = getTitleChildId(title, slot, script);
    if (child != 0) {
        interruptVmById(child, n);
    }
}

// Hidden unless earned.
void showMarkIf(TitleInf* title, int32_t slot, int32_t script, bool earned) {
    AnmVmId child = getTitleChildId(title, slot, script);
    if (child != 0 && !earned) {
        hideVmById(&child);
    }
}

// Slot and script share one number here. The old VM is removed first, so the list starts again
// from its opening state rather than from the one it was left in.
void recreateVm(TitleInf* title, int32_t slot) {
    title->removeVm(slot);
    title->createTitleVm(slot, slot);
}

// The first entry of the three that is open, or the cursor as it is when none is.
int32_t firstOpen(int32_t cursor, const std::array<bool, 3>& open) {
    for (int32_t i = 0; i < 3; ++i) {
        if (open[i]) {
            return i;
        }
    }
    return cursor;
}

// The cursor is clamped only for the lookup, to stay inside the three flags. With the cursor on 0
// and only entries 1 and 2 open it moves to 1. With none open it stays put and all three entries
// are disabled, which leaves entryLocked to refuse the confirm.
void restrictToOpen(MenuCursorInf* menu, const std::array<bool, 3>& open) {
    if (!open[std::clamp(menu->m_cursor, 0, 2)]) {
        menu->m_cursor = firstOpen(menu->m_cursor, open);
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (!open[i]) {
            disableMenuItem(menu, i);
        }
    }
}

// A move in the character and shot type lists: the sound and the interrupts come even when
// the cursor cannot move.
void stepListCursor(TitleInf* title, int32_t list, bool back, bool forward) {
    // The order matters: the first interrupt is numbered by the row being left and the second by
    // the row arrived at, so the cursor has to move between them. Back wins when both directions
    // are given.
    MenuCursorInf& menu = title->m_mainCursor;
    if (back) {
        playSe(SeId::Move);
        title->interruptAndRun(list, kTitleIntLeftBack + menu.m_cursor);
        moveMenuCursor(&menu, -1);
        title->interrupt(list, kTitleIntMarkFromAfter + menu.m_cursor);
    } else if (forward) {
        playSe(SeId::Move);
        title->interruptAndRun(list, kTitleIntLeftForward + menu.m_cursor);
        moveMenuCursor(&menu, 1);
        title->interrupt(list, kTitleIntMark + menu.m_cursor);
    }
}

// The Extra list is for difficulty 4 and up. The update functions look their list up again on each
// call, so the difficulty must not cross that border while a list is still on screen.
int32_t difficultyList() {
    return run().m_difficulty >= 4 ? kTitleExtraDifficultyList : kTitleDifficultyList;
}

// Into the character select, the difficulty chosen.
void leaveDifficultyForward(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    title->removeVm(kTitleDifficultyHeading);
    setTitleState(title, TITLE_CHARACTER);
    // The Extra list has a single row, so its cursor says nothing about the difficulty. The run
    // keeps its 4, and the remembered difficulty keeps the last one taken from the ordinary list.
    if (!isExtra()) {
        run().m_difficulty = menu.m_cursor;
        g_lastDifficulty = menu.m_cursor;
    }
    // Pushed while it still holds the difficulty row, so that backing out of the character select
    // can pop it. The lines below turn the same cursor into one for three characters.
    pushMenuCursor(&menu);
    menu.m_wrap = 1;
    menu.m_count = 3;
    menu.m_cursor = g_lastCharacter;
    run().m_character = g_lastCharacter;
}

void enterDifficultySelect(TitleInf* title, int32_t list) {
    MenuCursorInf& menu = title->m_mainCursor;
    // The backing may still be there from an earlier select, since going forward does not remove
    // it. It is created only when its slot is empty.
    if (title->m_vms[kSlotBacking] == 0) {
        createUiVm(anmFileBySlot(ANM_SLOT_ASCII), &title->m_vms[kSlotBacking], kTitleBackingScript);
    }
    menu.m_wrap = 0;
    menu.m_count = run().m_difficulty >= 4 ? 1 : 4;
    recreateVm(title, list);
    title->interruptAndRun(list, kTitleIntUnmark);
    title->interrupt(list, kTitleIntMarkFromAfter + menu.m_cursor);
    // Back from a practice game: the cursor is set to the run's difficulty, the row gets its mark,
    // leave and flash interrupts at once, and the select is left in the same call. The heading and
    // the clear marks are not made on this path.
    if (g_titleEntryReason == TITLE_REASON_STAGE_PRACTICE) {
        menu.m_cursor = run().m_difficulty;
        title->interruptAndRun(list, kTitleIntUnmark);
        title->interruptAndRun(list, kTitleIntMark + menu.m_cursor);
        title->interruptAndRun(list, kTitleIntLeave);
        childInterrupt(title, list, kTitleDifficultyFlash + menu.m_cursor, kTitleIntFlash);
        leaveDifficultyForward(title);
        return;
    }
    title->createTitleVm(kTitleDifficultyHeading, kTitleDifficultyHeading);
    setTitleSubState(title, TITLE_SUB_OPENING);
    // All five difficulties are tried whichever list is shown; showMarkIf passes over those whose
    // child id is 0.
    for (int32_t d = 0; d <= 4; ++d) {
        showMarkIf(title, list, kTitleDifficultyMark + d, isDifficultyAllCleared(d));
    }
}

// Nothing is written to the run here. The choice stays in the cursor until the leave step runs,
// some time after the sub state has changed. Cancel is tested first, so it wins over a confirm in
// the same update.
void chooseDifficulty(TitleInf* title, int32_t list) {
    MenuCursorInf& menu = title->m_mainCursor;
    if (!isExtra()) {
        moveListCursor(title, list);
    }
    if (menuCancel()) {
        setTitleSubState(title, TITLE_SUB_LEAVING);
        playSe(SeId::Cancel);
        title->removeVm(list);
    } else if (menuConfirm()) {
        title->interrupt(list, kTitleIntLeave);
        childInterrupt(title, list,
                       isExtra() ? kTitleExtraFlash : kTitleDifficultyFlash + menu.m_cursor,
                       kTitleIntFlash);
        setTitleSubState(title, TITLE_SUB_CHOSEN);
        playSe(SeId::Confirm);
    }
}

// Cancelling has already removed the list, so the heading and perhaps the backing are left to
// clear. Outside normal play the backing goes; in normal play it stays for the main menu unless
// Extra was being chosen.
void leaveDifficultyBack(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    title->removeVm(kTitleDifficultyHeading);
    if (g_gameState.playKind() != PLAY_KIND_NORMAL) {
        g_lastDifficulty = menu.m_cursor;
        run().m_difficulty = menu.m_cursor;
        title->removeVm(kSlotBacking);
    } else if (!isExtra()) {
        run().m_difficulty = menu.m_cursor;
        g_lastDifficulty = menu.m_cursor;
    } else {
        // Puts an ordinary difficulty back in place of Extra's 4. If 2 was remembered, the run
        // returns to the main menu with 2, and isExtra no longer holds.
        run().m_difficulty = g_lastDifficulty;
        title->removeVm(kSlotBacking);
    }
    // The pop comes last because the branches above still read the difficulty row from the cursor.
    setTitleState(title, TITLE_MAIN_MENU);
    popMenuCursor(&menu);
}

int32_t characterList() {
    return isExtra() ? kTitleExtraCharacterList : kTitleCharacterList;
}

// Into the shot type select, the character chosen.
void leaveCharacterForward(TitleInf* title, int32_t list) {
    MenuCursorInf& menu = title->m_mainCursor;
    setTitleState(title, TITLE_SHOT_TYPE);
    // The character must be in the run before the shot type select starts: its clear marks and its
    // Extra locks are looked up for this character.
    run().m_character = menu.m_cursor;
    g_lastCharacter = menu.m_cursor;
    pushMenuCursor(&menu);
    menu.m_wrap = 1;
    menu.m_count = 3;
    menu.m_cursor = g_lastShotType;
    title->interrupt(list, kTitleIntLeave);
    title->removeVm(kTitleCharacterHeading);
}

// Two of the pieces are picked by the cursor and two are common to all characters: character 2
// interrupts A + 2, B + 2 and both shared ones. The card is left out when the select is skipped
// through after a practice game.
void chosenCharacterPieces(TitleInf* title, int32_t list, bool withCard) {
    const int32_t c = title->m_mainCursor.m_cursor;
    for (int32_t script : {kTitleCharacterPieceA + c, kTitleCharacterPieceB + c,
                           kTitleCharacterSharedA, kTitleCharacterSharedB}) {
        childInterrupt(title, list, script, kTitleIntLeave);
    }
    if (withCard) {
        childInterrupt(title, list, kTitleCharacterCard, kTitleIntLeave);
    }
}

void enterCharacterSelect(TitleInf* title, int32_t list) {
    MenuCursorInf& menu = title->m_mainCursor;
    menu.m_count = 3;
    // In Extra the cursor may have come from an ordinary game, on a character without a clear, so
    // it is moved to an open one before the row is marked.
    if (isExtra()) {
        restrictToOpen(&menu,
                       {isCharacterCleared(0), isCharacterCleared(1), isCharacterCleared(2)});
    }
    if (title->vmGone(kTitleCharacterHeading)) {
        title->createTitleVm(kTitleCharacterHeading, kTitleCharacterHeading);
    }
    // Coming back from the shot types the list is still there, its rows faded out by the
    // interrupt that left it: it is shown again either way.
    if (title->vmGone(list)) {
        title->createTitleVm(list, list);
    }
    title->interruptAndRun(list, kTitleIntUnmark);
    title->interrupt(list, kTitleIntMark + menu.m_cursor);
    setTitleSubState(title, TITLE_SUB_OPENING);
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t d = run().m_difficulty;
        // A character earns the mark only with a no-continue clear on the current difficulty for
        // all three shot types; two out of three leave it hidden.
        showMarkIf(title, list, kTitleCharacterMark + k,
                   hasNoContinueClear(k, 0, d) && hasNoContinueClear(k, 1, d) &&
                       hasNoContinueClear(k, 2, d));
    }
    // The skip after a practice game comes last, once the list exists, because its interrupts go
    // to the list and its children. The state change then replaces the opening sub state set
    // above.
    if (g_titleEntryReason == TITLE_REASON_STAGE_PRACTICE) {
        menu.m_cursor = run().m_character;
        title->interruptAndRun(list, kTitleIntMark + menu.m_cursor);
        chosenCharacterPieces(title, list, false);
        leaveCharacterForward(title, list);
    }
}

// The Extra lists hold only entries that have a clear; the others can never be confirmed.
bool entryLocked(int32_t cursor, bool shotType) {
    // Outside Extra only the range counts, so rows 0 to 2 are free. In Extra a row outside that
    // range is refused before any clear is looked up with it.
    if (!isExtra() || cursor < 0 || cursor > 2) {
        return cursor < 0 || cursor > 2;
    }
    return shotType ? !isShotTypeCleared(run().m_character, cursor) : !isCharacterCleared(cursor);
}

void chooseCharacter(TitleInf* title, int32_t list) {
    MenuCursorInf& menu = title->m_mainCursor;
    // Both axes move this list: left and up go back, right and down go forward. The shot type list
    // answers to up and down alone.
    stepListCursor(title, list, menuLeft() || menuUp(), menuRight() || menuDown());
    if (menuCancel()) {
        setTitleSubState(title, TITLE_SUB_LEAVING);
        playSe(SeId::Cancel);
    } else if (menuConfirm()) {
        // A refused row leaves the sub state alone, so the player goes on choosing.
        if (entryLocked(menu.m_cursor, false)) {
            playSe(SeId::Refused);
            return;
        }
        chosenCharacterPieces(title, list, true);
        playSe(SeId::Confirm);
        setTitleSubState(title, TITLE_SUB_CHOSEN);
    }
}

int32_t shotTypeList() {
    return isExtra() ? kTitleExtraShotTypeList : kTitleShotTypeList;
}

bool isPractice() {
    return g_gameState.playKind() == PLAY_KIND_STAGE_PRACTICE;
}

// Into the practice stage select, the shot type chosen.
void leaveShotTypeToPractice(TitleInf* title, int32_t list) {
    MenuCursorInf& menu = title->m_mainCursor;
    // The remembered shot type is the one before this choice, as it always was.
    g_lastShotType = run().m_shotType;
    // Must follow the line above, which still needs the old value. With 1 in the run and the
    // cursor on 2, 1 is remembered and 2 is played.
    run().m_shotType = menu.m_cursor;
    pushMenuCursor(&menu);
    title->removeVm(list);
    title->removeVm(kTitleShotTypeHeading);
    setTitleState(title, TITLE_PRACTICE_STAGE);
}

// Runs once the opening wait is over; until then the select shows no list. It goes straight to
// choosing, so input is read from the next update on.
void showShotTypes(TitleInf* title, int32_t list) {
    playSe(SeId::ShotList);
    title->createTitleVm(list, list);
    title->interruptAndRun(list, kTitleIntUnmark);
    title->interruptAndRun(list, kTitleIntMarkShown + title->m_mainCursor.m_cursor);
    title->createTitleVm(kTitleShotTypeHeading, kTitleShotTypeHeading);
    for (int32_t k = 0; k < 3; ++k) {
        showMarkIf(title, list, kTitleShotTypeMark + k,
                   hasNoContinueClear(run().m_character, k, run().m_difficulty));
    }
    setTitleSubState(title, TITLE_SUB_CHOOSING);
}

void chooseShotType(TitleInf* title, int32_t list) {
    MenuCursorInf& menu = title->m_mainCursor;
    stepListCursor(title, list, menuUp(), menuDown());
    if (menuCancel()) {
        setTitleSubState(title, TITLE_SUB_LEAVING);
        playSe(SeId::Cancel);
    } else if (menuConfirm()) {
        if (entryLocked(menu.m_cursor, true)) {
            playSe(SeId::Refused);
            return;
        }
        playSe(SeId::Confirm);
        setTitleSubState(title, TITLE_SUB_CHOSEN);
        playSe(SeId::GameStart);
        // In practice the music plays on, as a stage has still to be chosen; choosePracticeStage
        // fades it out when that is confirmed.
        if (!isPractice()) {
            fadeOutBgm(kMusicFade);
        }
    }
}

// Runs after the fade, when the cursor still holds the shot type. The run starts at stage 7 for
// Extra and at stage 1 otherwise, and the current stage, start stage and stage record must all
// agree on it.
void startChosenGame(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    run().m_shotType = menu.m_cursor;
    g_lastShotType = menu.m_cursor;
    pushMenuCursor(&menu);
    run().m_spellId = -1;
    setTitleState(title, TITLE_QUIT);
    const int32_t stage = run().m_difficulty >= 4 ? 7 : 1;
    run().m_stage = stage;
    run().m_startStage = stage;
    setCurrentStageRecord(stage);
    g_specialMode = -1;
    g_nextScene = SCENE_NEW_GAME;
}

// A stage is open once it has been played with this character, shot type and difficulty. The
// practice table is indexed by stage number, so item 0 reads entry 1. Without a score file or a
// record, or with an index out of range, the stage counts as closed.
bool practiceStageOpen(int32_t item) {
    if (g_scoreFile == nullptr || item < 0 || item >= kPracticeStages) {
        return false;
    }
    const int32_t d = run().m_difficulty;
    const ScoreCharaRecord* r = g_scoreFile->charaRecord(run().m_character, run().m_shotType);
    if (r == nullptr || d < 0 || d >= kScoreDifficultyCount) {
        return false;
    }
    return r->m_practice[d][item + 1].m_played != 0;
}

// Does no checks of its own: call it only for an item that practiceStageOpen has just accepted,
// which proves that the file, the record and the indices are good.
uint32_t practiceBest(int32_t item) {
    const ScoreCharaRecord* r = g_scoreFile->charaRecord(run().m_character, run().m_shotType);
    return r->m_practice[run().m_difficulty][item + 1].m_bestScore;
}

void choosePracticeStage(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    (void)moveCursorUpDown(&menu);
    if (menuCancel()) {
        setTitleSubState(title, TITLE_SUB_LEAVING);
        playSe(SeId::Cancel);
        g_lastPracticeStage = menu.m_cursor;
    } else if (menuConfirm()) {
        // The list can be walked over closed stages too, so the check is made on confirm.
        if (!practiceStageOpen(menu.m_cursor)) {
            playSe(SeId::Refused);
            return;
        }
        setTitleSubState(title, TITLE_SUB_CHOSEN);
        playSe(SeId::Confirm);
        playSe(SeId::GameStart);
        g_lastPracticeStage = menu.m_cursor;
        // The keyboard is read at the moment of confirming, so a digit has to be held down right
        // then. With none held this stores 0.
        g_gameState.m_practiceLives = heldLivesDigit();
        fadeOutBgm(kMusicFade);
    }
}

void startPracticeGame(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    // Taken from the cursor before the push, and used from here on in place of the cursor. Item 2
    // starts stage 3, and the remembered item is worked back from the stage as 2.
    const int32_t stage = menu.m_cursor + 1;
    pushMenuCursor(&menu);
    setTitleState(title, TITLE_QUIT);
    run().m_stage = stage;
    run().m_startStage = stage;
    g_nextScene = SCENE_NEW_GAME;
    g_specialMode = -1;
    // Makes the next visit to the title skip through the earlier selects and come back to the
    // stage list.
    g_titleEntryReason = TITLE_REASON_STAGE_PRACTICE;
    setCurrentStageRecord(stage);
    g_lastPracticeStage = stage - 1;
}

} // namespace

void startGameFade() {
    showLoadingIcon(480.0f, 392.0f);
    AnmVmId id = 0;
    g_menuFadeVm = EffectManagerInf::spawnFirst(&id);
    // The spawn can give 0, in which case there is no fade to interrupt; the game start does not
    // depend on it, as gameFadeDone goes by the timer alone.
    if (g_menuFadeVm != 0) {
        interruptVmById(g_menuFadeVm, 7);
    }
}

// Has to be called on every update of the chosen step: the fade is started at exactly 10 on the
// timer, and the answer turns true from 40.
bool gameFadeDone(TitleInf* title) {
    if (title->atTimer(10)) {
        startGameFade();
    }
    return title->fromTimer(40);
}

int32_t heldLivesDigit() {
    std::array<uint8_t, 256> keys{};
    const int32_t numbering = readKeyboardState(keys);
    // Scan codes 2-10, or the virtual keys '1'-'9'.
    const int32_t first = numbering == 1 ? 2 : '1';
    // No keyboard state could be had, which gives the same answer as no digit held.
    if (numbering == 0) {
        return 0;
    }
    for (int32_t digit = 1; digit <= 9; ++digit) {
        // The high bit of a key's byte marks it as down. Digit 3 is looked up at 2 + 3 - 1 = 4 by
        // scan code, or at '3' by virtual key. When several digits are held the lowest wins.
        if ((keys[static_cast<size_t>(first + digit - 1)] & 0x80) != 0) {
            return digit;
        }
    }
    return 0;
}

namespace {

// The difficulty and character selects share their steps and timings.
struct ListSelectSteps {
    // Runs on each update until it changes the state or sub state itself, so it must always do one
    // or the other.
    void (*enter)(TitleInf* title, int32_t list);
    void (*choose)(TitleInf* title, int32_t list);
    // Called once the chosen step's timer reaches 14, which gives the leave and flash interrupts
    // time to show. It must change the state, or it would run again on the next update.
    void (*forward)(TitleInf* title, int32_t list);
    void (*back)(TitleInf* title, int32_t list);
};

// The enter and choose steps change the sub state on their own; the waits between them are kept
// here. The list is passed in afresh on each call, so no step stores it.
int32_t runListSelect(TitleInf* title, int32_t list, const ListSelectSteps& steps) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        steps.enter(title, list);
        break;
    case TITLE_SUB_OPENING:
        if (title->afterTimer(6)) {
            setTitleSubState(title, TITLE_SUB_CHOOSING);
        }
        break;
    case TITLE_SUB_CHOOSING:
        steps.choose(title, list);
        break;
    case TITLE_SUB_CHOSEN:
        if (title->fromTimer(14)) {
            steps.forward(title, list);
        }
        break;
    case TITLE_SUB_LEAVING:
        if (title->fromTimer(6)) {
            steps.back(title, list);
        }
        break;
    default:
        break;
    }
    return 1;
}

void leaveCharacterBack(TitleInf* title, int32_t list) {
    MenuCursorInf& menu = title->m_mainCursor;
    // Removing the list makes enterCharacterSelect build a new one next time. Coming back from the
    // shot types is different, as the list then still exists.
    title->removeVm(list);
    title->removeVm(kTitleCharacterHeading);
    setTitleState(title, TITLE_DIFFICULTY);
    // The character is read before the pop, which brings the difficulty row back into the cursor.
    run().m_character = menu.m_cursor;
    popMenuCursor(&menu);
    g_lastCharacter = run().m_character;
}

constexpr ListSelectSteps kDifficultySteps = {
    enterDifficultySelect,
    chooseDifficulty,
    [](TitleInf* title, int32_t) { leaveDifficultyForward(title); },
    [](TitleInf* title, int32_t) { leaveDifficultyBack(title); },
};

constexpr ListSelectSteps kCharacterSteps = {
    enterCharacterSelect,
    chooseCharacter,
    leaveCharacterForward,
    leaveCharacterBack,
};

} // namespace

int32_t updateDifficultySelect(TitleInf* title) {
    return runListSelect(title, difficultyList(), kDifficultySteps);
}

int32_t updateCharacterSelect(TitleInf* title) {
    return runListSelect(title, characterList(), kCharacterSteps);
}

// Has its own switch rather than the shared list steps, because the list appears only after a
// longer opening and because a confirm leads either to the practice stages or through the fade
// into the game.
int32_t updateShotTypeSelect(TitleInf* title) {
    const int32_t list = shotTypeList();
    MenuCursorInf& menu = title->m_mainCursor;
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        menu.m_count = 3;
        if (isExtra()) {
            const int32_t c = run().m_character;
            restrictToOpen(
                &menu, {isShotTypeCleared(c, 0), isShotTypeCleared(c, 1), isShotTypeCleared(c, 2)});
        }
        // Any list left in the slot goes now, so that showShotTypes creates a new one when the
        // opening wait ends.
        title->removeVm(list);
        if (g_titleEntryReason == TITLE_REASON_STAGE_PRACTICE) {
            menu.m_cursor = run().m_shotType;
            leaveShotTypeToPractice(title, list);
        } else {
            title->m_subState = TITLE_SUB_OPENING;
        }
        break;
    case TITLE_SUB_OPENING:
        if (title->afterTimer(30)) {
            showShotTypes(title, list);
        }
        break;
    case TITLE_SUB_CHOOSING:
        chooseShotType(title, list);
        break;
    case TITLE_SUB_CHOSEN:
        // Practice moves on at 10 without the loading icon or the fade, since the stage select
        // comes next and runs them itself.
        if (isPractice()) {
            if (title->atTimer(10)) {
                leaveShotTypeToPractice(title, list);
            }
            break;
        }
        if (gameFadeDone(title)) {
            startChosenGame(title);
        }
        break;
    case TITLE_SUB_LEAVING:
        if (title->fromTimer(6)) {
            // Both copies are taken before the pop, which returns the cursor to the character row.
            run().m_shotType = menu.m_cursor;
            g_lastShotType = menu.m_cursor;
            title->removeVm(list);
            title->removeVm(kTitleShotTypeHeading);
            setTitleState(title, TITLE_CHARACTER);
            popMenuCursor(&menu);
        }
        break;
    default:
        break;
    }
    return 1;
}

// Unlike the list selects, the chosen step here leads into a game, so the start step waits for the
// fade. Going back is the same for each user and needs only the slot to clear and the state to
// return to, both given in the steps.
int32_t runGameChoice(TitleInf* title, const GameChoiceSteps& steps) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        steps.enter(title);
        break;
    case TITLE_SUB_OPENING:
        if (title->afterTimer(10)) {
            setTitleSubState(title, TITLE_SUB_CHOOSING);
        }
        break;
    case TITLE_SUB_CHOOSING:
        steps.choose(title);
        break;
    case TITLE_SUB_CHOSEN:
        if (gameFadeDone(title)) {
            steps.start(title);
        }
        break;
    case TITLE_SUB_LEAVING:
        if (title->fromTimer(6)) {
            title->removeVm(steps.leftSlot);
            setTitleState(title, steps.backState);
            popMenuCursor(&title->m_mainCursor);
        }
        break;
    default:
        break;
    }
    return 1;
}

namespace {

void enterPracticeStageSelect(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    menu.m_count = kPracticeStages;
    // The spell practice's stage choice also writes it, up to the Extra stage.
    menu.m_cursor = std::clamp(g_lastPracticeStage, 0, kPracticeStages - 1);
    title->createTitleVm(kTitlePracticeHeading, kTitlePracticeHeading);
    setTitleSubState(title, TITLE_SUB_OPENING);
    // The skip ends here. Were the reason kept, cancelling back to the shot types would run their
    // enter step with it still set and throw the player forward to this list again.
    if (g_titleEntryReason == TITLE_REASON_STAGE_PRACTICE) {
        g_titleEntryReason = TITLE_REASON_MENU;
    }
}

constexpr GameChoiceSteps kPracticeStageSteps = {
    enterPracticeStageSelect, choosePracticeStage, startPracticeGame,
    kTitlePracticeHeading,    TITLE_SHOT_TYPE,
};

} // namespace

int32_t updatePracticeStageSelect(TitleInf* title) {
    return runGameChoice(title, kPracticeStageSteps);
}

void drawPracticeStageList(TitleInf* title) {
    AsciiInf* ascii = g_asciiInf.load();
    const int32_t sub = title->m_subState;
    // Nothing is drawn while opening or leaving, nor in the first moments of choosing. Once a
    // stage is chosen the list stays up without that wait, although the timer may be low again.
    if (ascii == nullptr || (sub != TITLE_SUB_CHOOSING && sub != TITLE_SUB_CHOSEN) ||
        (sub == TITLE_SUB_CHOOSING && !title->fromTimer(10))) {
        return;
    }
    ascii->m_printShadow = 1;
    const int32_t cursor = title->m_mainCursor.m_cursor;
    for (int32_t i = 0; i < kPracticeStages; ++i) {
        const bool open = practiceStageOpen(i);
        uint32_t colour = 0xff808080u;
        if (i == cursor) {
            // A closed row under the cursor gets a lighter grey than the others. The chosen row
            // blinks by the timer halved: 0 and 1 give 0xffffff00, 2 and 3 give 0xff000000, and so
            // on.
            colour = !open ? 0xffdfdfdfu
                     : sub == TITLE_SUB_CHOSEN && (title->m_stateTimer.cur / 2) % 2 != 0
                         ? 0xff000000u
                         : 0xffffff00u;
        }
        ascii->m_printColour = colour;
        const Vec3 pos{240.0f, 192.0f + 18.0f * static_cast<float>(i), 0.0f};
        if (open) {
            // The stored score is a tenth of the one shown, as the format adds a fixed 0: 123456
            // prints as 001234560. That makes nine characters, the same as the dashes of a closed
            // stage.
            printAscii(ascii, pos, "Stage %d  %.8d0", i + 1, practiceBest(i));
        } else {
            printAscii(ascii, pos, "Stage %d  ---------", i + 1);
        }
    }
    // The shadow and colour belong to the shared text writer, so they are set back for whatever
    // prints next.
    ascii->m_printShadow = 0;
    ascii->m_printColour = 0xffffffffu;
}
