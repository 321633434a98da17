// The sub-states of the pause menu, one frame each: the item list, the confirms, the replay
// slot list, the two name entries and the leaving.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "anm/anm_manager.h"
#include "core/app/system.h"
#include "core/input/input.h"
#include "core/sound/sound.h"
#include "game/gamestate.h"
#include "game/help/help.h"
#include "game/hud/front.h"
#include "game/pause/pause_menu.h"
#include "game/pause/pause_menu_common.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"

namespace {

// Drives the pause menu as a state machine. Each call of runMenu looks at m_subState and
// m_subTimer, waits out the state's opening frames and then runs one step, which may choose the
// next state with setSubState. A chosen item leads to leaving, a yes/no confirm, the manual, or
// the replay slots and their name entry; the end-of-run states pass through scoreHandling first.
// m_menuCursor is shared by the items, the confirm, the slots and the score row, so the confirm
// and the slot list push it before they reuse it.
constexpr uint32_t kConfirmBits = INPUT_SHOT | INPUT_ENTER;
constexpr uint32_t kCancelBits = INPUT_BOMB | INPUT_PAUSE;

// One matching bit is enough, so a mask of two keys accepts either of them.
bool pressed(uint32_t bits) {
    return (g_inputState.m_pressed & bits) != 0;
}

// Up and down on a cursor; true when it moved.
bool moveByUpDown(MenuCursorInf* cursor) {
    // Up and down triggered in the same frame both run, and only the net change counts as a move.
    const int32_t before = cursor->m_cursor;
    if (isInputTriggered(INPUT_UP)) {
        moveMenuCursor(cursor, -1);
    }
    if (isInputTriggered(INPUT_DOWN)) {
        moveMenuCursor(cursor, 1);
    }
    return cursor->m_cursor != before;
}

// Null while no score file is loaded, so test the result before writing through it.
ScoreCharaRecord* currentSlotRecord() {
    const RunStateInf& run = g_gameState.m_run;
    return g_scoreFile != nullptr ? g_scoreFile->charaRecord(run.m_character, run.m_shotType)
                                  : nullptr;
}

bool isPractice() {
    return g_gameState.playKind() != PLAY_KIND_NORMAL;
}

void slotFileName(int32_t slot, char* out, size_t size) {
    // Slots count from 0 but file names from 1: slot 0 gives qx09_01.rpy and slot 11 gives
    // qx09_12.rpy. With two digits that is 11 characters and the terminator, well inside the
    // callers' 32 bytes.
    std::snprintf(out, size, "qx09_%.2d.rpy", slot + 1);
}

} // namespace

void PauseMenuInf::runMenu() {
    // Runs at timer values 0, 60, 120 and so on, which keeps the pad search from being repeated
    // every frame.
    if (m_subTimer.cur % 60 == 0 && (g_runtimeFlags.load() & RUNTIME_DIRECT_KEYBOARD) != 0) {
        redetectPad();
    }
    const int32_t t = m_subTimer.cur;
    switch (m_subState) {
    case PAUSE_SUB_OPENED:
        if (t >= 10) {
            setSubState(PAUSE_SUB_ITEMS);
            setItemCount(5);
            if (pauseMenuPlayback()) {
                // While a replay plays back there is nothing to save, and the manual is closed
                // too.
                disableMenuItem(&m_menuCursor, PAUSE_ITEM_SAVE_REPLAY);
                disableMenuItem(&m_menuCursor, PAUSE_ITEM_MANUAL);
            }
            if (g_gameState.m_run.m_continues > 0) {
                disableMenuItem(&m_menuCursor, PAUSE_ITEM_SAVE_REPLAY);
                showItemUnavailable(PAUSE_ITEM_SAVE_REPLAY);
            }
            setMenuCursor(&m_menuCursor, 0);
            // Title interrupts 7 to 11 stand for the five items in cursor order, so a cursor of 2
            // sends 9. Every change of the selected item has to send the matching one.
            interruptTitle(7 + m_menuCursor.m_cursor);
            m_forced = 0;
        }
        break;
    case PAUSE_SUB_FORCED:
        if (t >= 10) {
            setSubState(PAUSE_SUB_ITEMS);
            setItemCount(5);
            disableMenuItem(&m_menuCursor, PAUSE_ITEM_MANUAL);
            disableMenuItem(&m_menuCursor, PAUSE_ITEM_SAVE_REPLAY);
            // With resume, manual and saving disabled, the cursor has to start on an item that is
            // still enabled, here quit.
            disableMenuItem(&m_menuCursor, PAUSE_ITEM_RESUME);
            setMenuCursor(&m_menuCursor, PAUSE_ITEM_QUIT);
            interruptTitle(7 + m_menuCursor.m_cursor);
            // Makes stepItems ignore the pause key, which would otherwise close the menu although
            // resume is disabled.
            m_forced = 1;
        }
        break;
    case PAUSE_SUB_GAME_OVER:
    case PAUSE_SUB_STAGE_CLEAR:
    case PAUSE_SUB_SPELL_CLEAR:
        if (t >= 10) {
            // Every path through scoreHandling ends in another sub-state, so the score is entered
            // once and not again on the next frame.
            scoreHandling();
        }
        break;
    case PAUSE_SUB_ITEMS:
        stepItems();
        break;
    case PAUSE_SUB_CONFIRM_LEAVE:
    case PAUSE_SUB_CONFIRM_SAVE:
        stepConfirm();
        break;
    case PAUSE_SUB_AFTER_CONFIRM:
        if (t >= 20) {
            stepAfterConfirm();
        }
        break;
    case PAUSE_SUB_LOAD_SLOTS:
        if (t >= 20) {
            loadSlotList();
        }
        break;
    case PAUSE_SUB_SLOTS:
        if (t >= 10) {
            stepSlotList();
        }
        break;
    case PAUSE_SUB_REPLAY_NAME:
    case PAUSE_SUB_SCORE_NAME:
        if (t >= 10) {
            stepNameEntry();
        }
        break;
    case PAUSE_SUB_MANUAL:
        // The exact comparison creates the help object on one frame only; the later frames just
        // poll it until it reports done, then destroy it and bring the title back.
        if (t == 20) {
            hideVmById(&m_titleVm);
            HelpInf::create()->m_helpBaseX = kHelpBaseXPause;
        } else if (t > 20 && g_helpInf != nullptr && g_helpInf->m_helpDone.load() != 0) {
            HelpInf::destroy();
            setSubState(PAUSE_SUB_ITEMS);
            showVmById(&m_titleVm);
        }
        break;
    case PAUSE_SUB_LEAVING:
        if (t >= 12) {
            leave();
        }
        break;
    default:
        break;
    }
}

void PauseMenuInf::scoreHandling() {
    RunStateInf& run = g_gameState.m_run;
    // Both displayed scores jump to the real one, so the menu does not open over a figure that
    // lags behind.
    g_gameScene->m_shownScore = run.m_score;
    g_frontInf->m_scoreShown = run.m_score;
    // Compared as unsigned: a 32-bit score of 3000000000 would read as negative when signed and
    // lose to any small high score.
    if (static_cast<uint32_t>(run.m_score) > static_cast<uint32_t>(g_gameState.m_hiScore)) {
        g_gameState.m_hiScore = run.m_score;
    }
    // Spell practice stops here: it can raise the high score but touches neither the practice
    // record nor the top-score table.
    if (g_gameState.isSpellPractice()) {
        menuSetUp();
        return;
    }
    if (g_gameState.playKind() == PLAY_KIND_STAGE_PRACTICE) {
        ScoreCharaRecord* slot = currentSlotRecord();
        // Difficulty and stage index a fixed table, so a value out of range skips the record but
        // still opens the menu.
        if (slot != nullptr && run.m_difficulty >= 0 && run.m_difficulty < kScoreDifficultyCount &&
            run.m_stage >= 0 && run.m_stage < kPracticeStageCount) {
            PracticeRecord& practice = slot->m_practice[run.m_difficulty][run.m_stage];
            practice.m_bestScore =
                std::max(practice.m_bestScore, static_cast<uint32_t>(run.m_score));
        }
        menuSetUp();
        return;
    }
    const int32_t row = insertTopScore(currentSlotRecord());
    // A negative row means the score did not enter the table, so there is no name to ask for.
    if (row < 0) {
        menuSetUp();
        return;
    }
    m_menuCursor.m_count = kTopScoreCount;
    // The row stays in the menu cursor during the name entry, because enterScoreName reads it from
    // there to know which line to name. Nothing is pushed: menuSetUp sets the count and cursor
    // afresh afterwards.
    m_menuCursor.m_cursor = row;
    m_nameCursor.m_count = kNameGridCells;
    m_nameCursor.m_cursor = 0;
    // Takes the buffer, length and cell by address, so it can change the start cell; the default
    // of 0 has to be set before it.
    offerLastName(m_nameBuffer, &m_nameLength, &m_nameCursor.m_cursor);
    setSubState(PAUSE_SUB_SCORE_NAME);
    hideVmById(&m_titleVm);
}

void PauseMenuInf::disableSetUpItems() {
    // A clear or a practice run can neither be resumed nor open the manual. The early return also
    // means that continues and credits play no part there.
    if ((m_displayFlags & kPauseClearMenu) != 0 || isPractice()) {
        disableMenuItem(&m_menuCursor, PAUSE_ITEM_RESUME);
        disableMenuItem(&m_menuCursor, PAUSE_ITEM_MANUAL);
        return;
    }
    if (g_gameState.m_run.m_continues > 0) {
        disableMenuItem(&m_menuCursor, PAUSE_ITEM_SAVE_REPLAY);
    }
    if (g_gameState.m_credits <= 0) {
        disableMenuItem(&m_menuCursor, PAUSE_ITEM_RESUME);
    }
}

void PauseMenuInf::menuSetUp() {
    setSubState(PAUSE_SUB_ITEMS);
    setItemCount(5);
    if ((m_displayFlags & kPauseClearMenu) != 0 || isPractice()) {
        makeTitle(PAUSE_TITLE_PRACTICE);
        // The items are disabled before the cursor is placed, so that it is set against the final
        // list.
        disableSetUpItems();
        setMenuCursor(&m_menuCursor, 0);
        if ((m_displayFlags & kPauseClearMenu) == 0) {
            // A practice run that was not cleared starts on retry; a cleared one keeps item 0.
            setMenuCursor(&m_menuCursor, PAUSE_ITEM_RETRY);
        }
    } else {
        makeTitle(PAUSE_TITLE_GAME_OVER);
        disableSetUpItems();
        // With no credits left resume has just been disabled, so the cursor starts on quit; with
        // one or more it starts on item 0.
        setMenuCursor(&m_menuCursor, g_gameState.m_credits <= 0 ? PAUSE_ITEM_QUIT : 0);
    }
    interruptAndRunVm(m_titleVm, 3);
    // The replay that a continue keeps from being saved is drawn so, as in the pause.
    if ((m_displayFlags & kPauseClearMenu) == 0 && !isPractice() &&
        g_gameState.m_run.m_continues > 0) {
        showItemUnavailable(PAUSE_ITEM_SAVE_REPLAY);
    }
    interruptTitle(7 + m_menuCursor.m_cursor);
}

void PauseMenuInf::stepItems() {
    if (moveByUpDown(&m_menuCursor)) {
        interruptTitle(7 + m_menuCursor.m_cursor);
        playSe(SeId::Move);
    }
    if (pressed(kConfirmBits)) {
        // The item is handled and the function returns, so the pause and Q keys are not read in
        // the frame of a confirm.
        const int32_t item = m_menuCursor.m_cursor;
        playSe(SeId::Confirm);
        interruptChildren(item, 6);
        switch (item) {
        case PAUSE_ITEM_RESUME:
            closeSprites();
            setSubState(PAUSE_SUB_LEAVING);
            break;
        case PAUSE_ITEM_QUIT:
        case PAUSE_ITEM_RETRY:
            // Only a live game paused by the player asks first. After the end of a run, or in
            // playback, quit and retry leave at once.
            setSubState(m_state == PAUSE_OPEN && !pauseMenuPlayback() ? PAUSE_SUB_CONFIRM_LEAVE
                                                                      : PAUSE_SUB_LEAVING);
            break;
        case PAUSE_ITEM_SAVE_REPLAY:
            // An open pause confirms before the slot list. That way in pushes the cursor twice,
            // the direct one once, which matters when stepSlotList pops it.
            setSubState(m_state == PAUSE_OPEN ? PAUSE_SUB_CONFIRM_SAVE : PAUSE_SUB_LOAD_SLOTS);
            break;
        case PAUSE_ITEM_MANUAL:
            setSubState(PAUSE_SUB_MANUAL);
            break;
        default:
            break;
        }
        return;
    }
    if (!m_forced && pressed(INPUT_PAUSE)) {
        closeSprites();
        setMenuCursor(&m_menuCursor, 0);
        setSubState(PAUSE_SUB_LEAVING);
        return;
    }
    // A shortcut to quit that skips the confirm and works even when m_forced blocks the pause key.
    // The cursor is put on quit first, as if the item had been chosen.
    if (pressed(INPUT_Q)) {
        playSe(SeId::Confirm);
        interruptVmById(findChildIdByScript(&m_titleVm, pauseItemChildren(PAUSE_ITEM_QUIT)[0]), 6);
        m_menuCursor.m_cursor = PAUSE_ITEM_QUIT;
        setSubState(PAUSE_SUB_LEAVING);
    }
}

void PauseMenuInf::stepConfirm() {
    const int32_t t = m_subTimer.cur;
    // Timeline of both confirms: nothing before frame 20, the choice is set up on 20, the
    // selection is lit on 30, and keys count from 30 on.
    if (t < 20) {
        return;
    }
    if (t == 20) {
        pushMenuCursor(&m_menuCursor);
        m_menuCursor.m_count = 2;
        // 0 is yes and 1 is no. Starting on no keeps a repeated press of the confirm key from
        // accepting.
        m_menuCursor.m_cursor = 1;
        interruptTitle(14);
    }
    if (t < 30) {
        return;
    }
    if (t == 30) {
        // Interrupt 15 lights yes and 16 lights no.
        interruptTitle(15 + m_menuCursor.m_cursor);
    }
    if (moveByUpDown(&m_menuCursor)) {
        interruptTitle(15 + m_menuCursor.m_cursor);
        playSe(SeId::Move);
    }
    if (pressed(kConfirmBits)) {
        if (m_menuCursor.m_cursor == 0) {
            interruptVmById(findChildIdByScript(&m_titleVm, kPauseConfirmYesScript), 6);
            // Yes to saving goes straight to the slots without passing stepAfterConfirm, so the
            // item cursor pushed above stays on the stack.
            setSubState(m_subState == PAUSE_SUB_CONFIRM_SAVE ? PAUSE_SUB_LOAD_SLOTS
                                                             : PAUSE_SUB_AFTER_CONFIRM);
            playSe(SeId::Confirm);
        } else {
            interruptVmById(findChildIdByScript(&m_titleVm, kPauseConfirmNoScript), 6);
            setSubState(PAUSE_SUB_AFTER_CONFIRM);
            playSe(SeId::Cancel);
        }
        return;
    }
    if (pressed(kCancelBits)) {
        playSe(SeId::Cancel);
        // Cancel on yes only moves to no; cancel on no takes it.
        if (m_menuCursor.m_cursor == 0) {
            m_menuCursor.m_cursor = 1;
            interruptTitle(15 + m_menuCursor.m_cursor);
        } else {
            interruptVmById(findChildIdByScript(&m_titleVm, kPauseConfirmNoScript), 6);
            setSubState(PAUSE_SUB_AFTER_CONFIRM);
        }
    }
    // The pause key is also a cancel key, so the block above has already run. This one comes last
    // so that its leaving state replaces the one set there.
    if (pressed(INPUT_PAUSE)) {
        closeSprites();
        m_menuCursor.m_cursor = 0;
        setSubState(PAUSE_SUB_LEAVING);
    }
}

void PauseMenuInf::stepAfterConfirm() {
    // The answer has to be read before the pop, which overwrites the cursor with the item chosen
    // earlier.
    const bool yes = m_menuCursor.m_cursor == 0;
    popMenuCursor(&m_menuCursor);
    if (yes) {
        interruptTitle(1);
        setSubState(PAUSE_SUB_LEAVING);
        return;
    }
    if (g_gameState.m_run.m_continues > 0) {
        disableMenuItem(&m_menuCursor, PAUSE_ITEM_SAVE_REPLAY);
    }
    interruptTitle(7 + m_menuCursor.m_cursor);
    setSubState(PAUSE_SUB_ITEMS);
}

void PauseMenuInf::loadSlotList() {
    // Clears the old view before setting the new one, so one view shows at a time and the other
    // display flags survive.
    m_displayFlags = (m_displayFlags & ~kPauseShowMask) | kPauseShowSlots;
    setSubState(PAUSE_SUB_SLOTS);
    hideVmById(&m_titleVm);
    pushMenuCursor(&m_menuCursor);
    m_menuCursor.m_count = kReplaySlotCount;
    m_menuCursor.m_cursor = 0;
    char name[32];
    for (int32_t i = 0; i < kReplaySlotCount; ++i) {
        slotFileName(i, name, sizeof name);
        // All slots are read in this one frame, so the list is filled before stepSlotList first
        // runs.
        m_slotReplays[i] = loadReplayInfo(name);
    }
}

void PauseMenuInf::stepSlotList() {
    if (moveByUpDown(&m_menuCursor)) {
        playSe(SeId::Move);
    }
    if (pressed(kConfirmBits)) {
        // The menu cursor is left alone from here on: it holds the slot that saveSlotReplay will
        // write.
        m_displayFlags = (m_displayFlags & ~kPauseShowMask) | kPauseShowNameEntry;
        setSubState(PAUSE_SUB_REPLAY_NAME);
        m_nameCursor.m_count = kNameGridCells;
        m_nameCursor.m_cursor = 0;
        if (g_replay != nullptr) {
            g_replay->setReplayLastStage(0);
        }
        offerLastName(m_nameBuffer, &m_nameLength, &m_nameCursor.m_cursor);
        playSe(SeId::Confirm);
        return;
    }
    if (!pressed(kCancelBits)) {
        return;
    }
    m_displayFlags &= ~kPauseShowMask;
    // Opened directly, the list gives back the item cursor here. Opened through the confirm it
    // gives back the yes/no cursor, which is why the open-pause branch below sets quit itself.
    popMenuCursor(&m_menuCursor);
    setItemCount(5);
    interruptTitle(7 + m_menuCursor.m_cursor);
    releaseSlotReplays();
    if (m_state == PAUSE_OPEN) {
        // The replay was offered in place of quitting: the title follows.
        m_menuCursor.m_cursor = PAUSE_ITEM_QUIT;
        setSubState(PAUSE_SUB_LEAVING);
    } else {
        setSubState(PAUSE_SUB_ITEMS);
        showVmById(&m_titleVm);
        disableSetUpItems();
    }
    playSe(SeId::Cancel);
}

void PauseMenuInf::stepNameEntry() {
    const int32_t before = m_nameCursor.m_cursor;
    // A reference, so each step writes the cursor itself. Vertical and horizontal moves can
    // combine in one frame, and the comparison with the old cell then plays a single sound.
    int32_t& cell = m_nameCursor.m_cursor;
    if (isInputTriggered(INPUT_UP)) {
        cell = stepNameCell(cell, 0, -1);
    }
    if (isInputTriggered(INPUT_DOWN)) {
        cell = stepNameCell(cell, 0, 1);
    }
    if (isInputTriggered(INPUT_LEFT)) {
        cell = stepNameCell(cell, -1, 0);
    }
    if (isInputTriggered(INPUT_RIGHT)) {
        cell = stepNameCell(cell, 1, 0);
    }
    if (cell != before) {
        playSe(SeId::Move);
    }
    if (pressed(kConfirmBits)) {
        switch (chooseNameCell(m_nameBuffer, &m_nameLength, &cell)) {
        case NameCellChoice::Typed:
            playSe(SeId::Confirm);
            break;
        case NameCellChoice::Deleted:
            playSe(SeId::Cancel);
            break;
        case NameCellChoice::Nothing:
            break;
        case NameCellChoice::End:
            // Both name entries share this step, and only the sub-state tells which record the
            // finished name belongs to.
            if (m_subState == PAUSE_SUB_REPLAY_NAME) {
                saveSlotReplay();
            } else {
                enterScoreName();
            }
            break;
        }
        return;
    }
    if (pressed(kCancelBits)) {
        playSe(SeId::Cancel);
        // Cancel first eats the name from its end. Once nothing is left to delete, the replay
        // entry returns to the slots, while the score entry stays until a name is confirmed.
        if (!deleteNameChar(m_nameBuffer, &m_nameLength) && m_subState == PAUSE_SUB_REPLAY_NAME) {
            m_displayFlags = (m_displayFlags & ~kPauseShowMask) | kPauseShowSlots;
            setSubState(PAUSE_SUB_SLOTS);
        }
    }
}

void PauseMenuInf::saveSlotReplay() {
    m_displayFlags = (m_displayFlags & ~kPauseShowMask) | kPauseShowSlots;
    const int32_t slot = std::clamp(m_menuCursor.m_cursor, 0, kReplaySlotCount - 1);
    char name[32];
    slotFileName(slot, name, sizeof name);
    m_slotReplays[slot].reset();
    // saveReplay returns 0 on success. Having no replay object counts as a failed save.
    const bool saved = g_replay != nullptr && g_replay->saveReplay(name, m_nameBuffer, 0, 1) == 0;
    // Read back from the file even after a failure, so the list shows what is really on disk.
    m_slotReplays[slot] = loadReplayInfo(name);
    setSubState(PAUSE_SUB_SLOTS);
    if (g_scoreFile != nullptr) {
        // The extra byte carries the terminator. The name is remembered whether or not the save
        // worked.
        std::memcpy(g_scoreFile->m_stats.m_lastName, m_nameBuffer, kNameLength + 1);
    }
    // A save that failed says so: the refusal, never the saved sound.
    if (saved) {
        playSe(SeId::Extend);
        playSe(SeId::Confirm);
    } else {
        playSe(SeId::Refused);
    }
}

void PauseMenuInf::enterScoreName() {
    playSe(SeId::Confirm);
    ScoreCharaRecord* record = currentSlotRecord();
    const int32_t d = g_gameState.m_run.m_difficulty;
    const int32_t row = m_menuCursor.m_cursor;
    // The row comes from a shared cursor, so it is checked again before it indexes the table.
    if (record != nullptr && d >= 0 && d < kScoreDifficultyCount && row >= 0 &&
        row < kTopScoreCount) {
        std::memcpy(record->m_topScores[d][row].m_name, m_nameBuffer, kNameLength + 1);
    }
    if (g_scoreFile != nullptr) {
        std::memcpy(g_scoreFile->m_stats.m_lastName, m_nameBuffer, kNameLength + 1);
    }
    menuSetUp();
}
