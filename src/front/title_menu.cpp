// The main menu, the idle demo and the manual.
#include "anm/anm_manager.h"
#include "core/app/system.h"
#include "core/files/file.h"
#include "core/input/menu_cursor.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "game/gamestate.h"
#include "game/help/help.h"

namespace {

constexpr int32_t kMainItems = 10;
constexpr int32_t kItemExtra = 1;
constexpr int32_t kItemQuit = 9;
constexpr const char* kDemoReplayNames[3] = {"demo/demo1.rpy", "demo/demo2.rpy", "demo/demo3.rpy"};

} // namespace

uint32_t g_missingDemosLogged = 0;

namespace {

// Rows above the cursor and below it are told apart; Extra Start is dimmed while nobody has
// cleared.
void refreshMainRows(TitleInf* title) {
    const int32_t cursor = title->m_mainCursor.m_cursor;
    for (int32_t i = 0; i < kMainItems; ++i) {
        if (i == cursor) {
            continue;
        }
        const int32_t n = i < cursor ? kTitleIntAbove : kTitleIntBelow;
        signalTitleChild(title, kTitleMainMenu, kTitleMainRow + i, n);
        signalTitleChild(title, kTitleMainMenu, kTitleMainRowShadow + i, n);
    }
    // Sent after the loop, which gives the Extra row the same interrupt as its neighbours, so each
    // refresh has to dim it again.
    if (!isCharacterCleared(0) && !isCharacterCleared(1) && !isCharacterCleared(2)) {
        dimTitleMenuRow(title, kTitleMainRow + kItemExtra);
        dimTitleMenuRow(title, kTitleMainRowShadow + kItemExtra);
    }
}

// Prepares the cursor, then brings up the backdrop and logo in one of two ways. The intro creates
// them and lets the timer run up to 120 by itself; any other entry reuses what is still on screen
// and jumps the timer to 120, so that showMainMenu builds the menu in the same frame.
void enterMainMenu(TitleInf* title) {
    GameStateInf& gs = g_gameState;
    MenuCursorInf& menu = title->m_mainCursor;
    menu.m_count = kMainItems;
    menu.m_wrap = 1;
    if (!isAnyCleared()) {
        disableMenuItem(&menu, kItemExtra);
    }
    // Coming back from practice puts the cursor on the item that started it, as numbered in
    // actOnMainItem: 3 for spell practice, 2 for stage practice. The kind is then reset to normal,
    // so a later entry does not move the cursor again.
    switch (gs.playKind()) {
    case PLAY_KIND_SPELL_PRACTICE:
        menu.m_cursor = 3;
        gs.setPlayMode(PLAY_KIND_NORMAL);
        break;
    case PLAY_KIND_STAGE_PRACTICE:
    case 3:
        menu.m_cursor = 2;
        gs.setPlayMode(PLAY_KIND_NORMAL);
        break;
    default:
        break;
    }
    setTitleSubState(title, TITLE_SUB_OPENING);
    if ((title->m_titleFlags & TITLE_INTRO) != 0) {
        title->createTitleVm(kTitleBackdrop, kTitleBackdrop);
        title->createTitleVm(kTitleLogo, kTitleLogo);
        title->m_titleFlags &= ~TITLE_INTRO;
        return;
    }
    // These slots carry the same number as their script. A sprite still alive is kept; a new one
    // is run straight to the menu colour.
    for (int32_t slot : {kTitleBackdrop, kTitleLogo}) {
        if (title->vmGone(slot)) {
            title->createTitleVm(slot, slot);
            title->interruptAndRun(slot, kTitleIntMenuColour);
        }
    }
    // The option menu is entered without the submenu colour, so coming back from it there is
    // nothing to undo.
    if (title->m_prevState != TITLE_OPTION) {
        title->interrupt(kTitleBackdrop, kTitleIntMenuColour);
    }
    setTimer(&title->m_stateTimer, 120);
}

// The menu sprite is created on the frame the timer reaches 120, and choosing starts once it is
// past 130; no input is taken in between.
void showMainMenu(TitleInf* title) {
    if (title->atTimer(120)) {
        // A menu left over from before a submenu gives way to the new one.
        title->removeVm(kTitleMainMenu);
        title->createTitleVm(kTitleMainMenu, kTitleMainMenu);
        if (title->vmGone(kTitleSlotVersion)) {
            title->createTitleVVm(kTitleSlotVersion, kTitleVersionLine);
        }
        refreshMainRows(title);
    }
    if (title->afterTimer(130)) {
        setTitleSubState(title, TITLE_SUB_CHOOSING);
        title->interruptAndRun(kTitleMainMenu, kTitleIntUnmark);
        title->interrupt(kTitleMainMenu, kTitleIntMarkOpening + title->m_mainCursor.m_cursor);
        refreshMainRows(title);
    }
}

// The cursor itself carries the choice to actOnMainItem at timer 20 of the leaving sub-state, so
// nothing may move it in between.
void chooseMainItem(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    if (moveCursorUpDown(&menu)) {
        title->interruptAndRun(kTitleMainMenu, kTitleIntUnmark);
        title->interrupt(kTitleMainMenu, kTitleIntMark + menu.m_cursor);
        refreshMainRows(title);
    }
    if (menuCancel()) {
        playSe(SeId::Cancel);
        // The first cancel moves the cursor to Quit, a second one there leaves. After the move the
        // confirm test below still runs in the same frame and would act on Quit.
        if (menu.m_cursor == kItemQuit) {
            setTitleSubState(title, TITLE_SUB_LEAVING);
            return;
        }
        menu.m_cursor = kItemQuit;
        title->interruptAndRun(kTitleMainMenu, kTitleIntUnmark);
        title->interrupt(kTitleMainMenu, kTitleIntMark + kItemQuit);
        refreshMainRows(title);
    }
    if (!menuConfirm()) {
        return;
    }
    title->interrupt(kTitleMainMenu, kTitleIntLeave);
    const int32_t item = menu.m_cursor;
    if (item == kItemQuit) {
        playSe(SeId::Cancel);
    } else {
        playSe(SeId::Confirm);
        // Item 7, the option menu, and Quit keep the logo and version line. The other items send
        // them away and empty their slots, for enterMainMenu and showMainMenu to fill again.
        if (item != 7) {
            title->removeVm(kTitleLogo);
            title->interrupt(kTitleSlotVersion, kTitleIntRemove);
            title->m_vms[kTitleSlotVersion] = 0;
        }
    }
    setTitleSubState(title, TITLE_SUB_LEAVING);
}

// Turns the cursor's item into the next title state. Submenus reuse m_mainCursor, so the position
// is pushed before a new one is written; the other way round the submenu's value would be saved
// and the way back would land on the wrong item.
void actOnMainItem(TitleInf* title) {
    GameStateInf& gs = g_gameState;
    MenuCursorInf& menu = title->m_mainCursor;
    switch (menu.m_cursor) {
    case 0:
        gs.setPlayMode(PLAY_KIND_NORMAL);
        title->interruptAndRun(kTitleBackdrop, kTitleIntSubmenuColour);
        setTitleState(title, TITLE_DIFFICULTY);
        pushMenuCursor(&menu);
        menu.m_cursor = g_lastDifficulty;
        gs.m_run.m_difficulty = g_lastDifficulty;
        break;
    case 1:
        gs.setPlayMode(PLAY_KIND_NORMAL);
        title->interrupt(kTitleBackdrop, kTitleIntSubmenuColour);
        setTitleState(title, TITLE_DIFFICULTY);
        pushMenuCursor(&menu);
        // The difficulty is fixed at 4 here, and the cursor starts at 0 instead of taking the
        // difficulty as its index, as items 0 and 2 do.
        gs.m_run.m_difficulty = 4;
        menu.m_cursor = 0;
        break;
    case 2:
        gs.setPlayMode(PLAY_KIND_STAGE_PRACTICE);
        title->interrupt(kTitleBackdrop, kTitleIntSubmenuColour);
        pushMenuCursor(&menu);
        menu.m_cursor = g_lastDifficulty;
        gs.m_run.m_difficulty = g_lastDifficulty;
        setTitleState(title, TITLE_DIFFICULTY);
        break;
    case 3:
        gs.setPlayMode(PLAY_KIND_SPELL_PRACTICE);
        title->interrupt(kTitleBackdrop, kTitleIntSubmenuColour);
        setTitleState(title, TITLE_SPELL_PRACTICE_SHOT);
        pushMenuCursor(&menu);
        title->m_spellCursor.m_wrap = 1;
        title->m_spellCursor.m_count = 9;
        title->m_spellCursor.m_cursor = g_lastCharacter;
        menu.m_cursor = 0;
        break;
    case 4:
    case 5:
    case 6:
    case 8: {
        constexpr int32_t kStates[] = {TITLE_REPLAY_SELECT, TITLE_PLAYER_DATA, TITLE_MUSIC_ROOM, 0,
                                       TITLE_MANUAL};
        // The table starts at item 4, so item 8 reads entry 4, the manual. The 0 at entry 3 only
        // fills the place of item 7, which has its own case.
        const int32_t state = kStates[menu.m_cursor - 4];
        title->interrupt(kTitleBackdrop, kTitleIntSubmenuColour);
        setTitleState(title, state);
        pushMenuCursor(&menu);
        if (state == TITLE_PLAYER_DATA) {
            menu.m_cursor = 0;
        }
        break;
    }
    case 7:
        setTitleState(title, TITLE_OPTION);
        pushMenuCursor(&menu);
        break;
    default:
        setTitleState(title, TITLE_QUIT);
        break;
    }
}

} // namespace

int32_t updateMainMenu(TitleInf* title) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        enterMainMenu(title);
        // Called in the entering frame too, so that a timer just set to 120 is not missed: the
        // menu is built only on that exact frame.
        showMainMenu(title);
        break;
    case TITLE_SUB_OPENING:
        showMainMenu(title);
        break;
    case TITLE_SUB_CHOOSING:
        chooseMainItem(title);
        break;
    case TITLE_SUB_LEAVING:
        if (title->atTimer(20)) {
            actOnMainItem(title);
        }
        break;
    default:
        break;
    }
    return 1;
}

void startIdleDemo() {
    GameStateInf& gs = g_gameState;
    const int32_t index = gs.m_demoIndex >= 0 && gs.m_demoIndex < 3 ? gs.m_demoIndex : 0;
    // The index moves on before the demo is read, so the next idle tries the following one even
    // after a failure: 0, 1, 2, then 0 again.
    gs.m_demoIndex = (index + 1) % 3;
    gs.m_titleIdleFrames = 0;
    // The header is read from the archive while the demo bit is set.
    const uint32_t playMode = gs.m_playMode;
    gs.m_playMode = (gs.m_playMode & ~0x80u) | PLAY_MODE_DEMO_FROM_ARCHIVE;
    DemoHeaderInf demo;
    // A demo that cannot be read, holds no stage or names a player that does not exist is
    // skipped: the title stays in its menu until the next idle.
    if (!readDemoHeader(kDemoReplayNames[index], &demo) || demo.m_firstStage < 0 ||
        demo.m_firstStage > 7 || demo.m_character < 0 || demo.m_character > 2 ||
        demo.m_shotType < 0 || demo.m_shotType > 2 || demo.m_difficulty < 0 ||
        demo.m_difficulty > 4) {
        // Failure puts back the whole play mode; after success the archive bit stays set as the
        // replay scene is requested.
        gs.m_playMode = playMode;
        // A damaged demo says why as it is read; a missing one is said here, once a run, as
        // the title tries again at every idle.
        const uint32_t bit = 1u << index;
        ArchiveSource* data = archiveSource();
        if ((g_missingDemosLogged & bit) == 0 &&
            (data == nullptr || !data->entrySize(bareFileName(kDemoReplayNames[index])))) {
            g_missingDemosLogged |= bit;
            logPrintf(&g_log, "info : %s is not in the data: the title plays no demo from it\r\n",
                      kDemoReplayNames[index]);
        }
        return;
    }
    gs.m_run.m_stage = demo.m_firstStage;
    gs.m_run.m_startStage = demo.m_firstStage;
    setCurrentStageRecord(demo.m_firstStage);
    g_nextScene = SCENE_REPLAY;
    gs.m_run.m_character = demo.m_character;
    gs.m_run.m_shotType = demo.m_shotType;
    // Saved before the next line overwrites it with the demo's.
    gs.m_demoSavedDifficulty = gs.m_run.m_difficulty;
    gs.m_run.m_difficulty = demo.m_difficulty;
    g_titleEntryReason = TITLE_REASON_MENU;
}

int32_t updateManual(TitleInf* title) {
    // Sub-state 1: the help screen is open.
    constexpr int32_t kManualOpen = 1;
    if (title->m_subState == TITLE_SUB_ENTER) {
        if (title->m_vms[kTitleSlotBacking] == 0) {
            createUiVm(anmFileBySlot(ANM_SLOT_ASCII), &title->m_vms[kTitleSlotBacking],
                       kTitleBackingScript);
        }
        title->createTitleVm(kTitleManualShade, kTitleManualShade);
        HelpInf* help = HelpInf::create();
        setTitleSubState(title, kManualOpen);
        help->m_helpBaseX = kHelpBaseXTitle;
    } else if (g_helpInf != nullptr && g_helpInf->m_helpDone.load() != 0) {
        title->removeVm(kTitleSlotBacking);
        title->removeVm(kTitleManualShade);
        setTitleState(title, TITLE_MAIN_MENU);
        popMenuCursor(&title->m_mainCursor);
        HelpInf::destroy();
    }
    return 1;
}
