/*
 * Runs the title scene as a state machine whose files are read by a thread of its own. createTitle
 * publishes g_titleInf and starts loadTitle, which registers the tasks, loads the sprite files and
 * enables the calc task last. From then on updateTitle calls the handler of m_state once a tick,
 * starting with entryState, which turns g_titleEntryReason into a first menu and enables drawing.
 * Handlers move on through setTitleState and setTitleSubState, and both restart the state timer.
 * destroyTitle must stop the loader before it takes away the tasks and files that the loader uses.
 */
#include "front/title.h"

#include <chrono>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "anm/fade.h"
#include "core/app/frame_order.h"
#include "core/app/loading.h"
#include "core/app/system.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "front/ending.h"
#include "front/title_slots.h"
#include "game/gamestate.h"
#include "game/help/help.h"
#include "game/replay/replay.h"
#include "game/scorefile.h"

std::unique_ptr<TitleInf> g_titleInf;
int32_t g_titleEntryReason = TITLE_REASON_START;
int32_t g_lastDifficulty = 1;
int32_t g_lastCharacter = 0;
int32_t g_lastShotType = 0;
int32_t g_lastPracticeStage = 0;

namespace {

constexpr int32_t kLoadingScreenFrames = 180;
// Counted in updateTitle ticks, and waited out only while g_titleEntryReason is 0; with another
// reason the theme starts on the next tick.
constexpr int32_t kThemeDelayFrames = 60;
constexpr int32_t kCoverFadeKind = 9;
constexpr int32_t kCoverFadeFrames = 30;
// How long the main thread keeps making textures for a loader it asked to stop.
constexpr auto kStopWait = std::chrono::seconds(10);
constexpr const char* kTitleTheme = "qx09_01";

// Both flags end the wait of a loader through loaderStopped, so a close or restart need not set
// m_stopRequest first.
bool quitting() {
    return (g_runtimeFlags & (RUNTIME_CLOSE_REQUESTED | RUNTIME_RESTART_REQUESTED)) != 0;
}

void resetStateTimer(TimerInf* timer) {
    setTimer(timer, 0);
}

void enableDrawing(TitleInf* title) {
    title->m_drawTask.setEnabled(true);
}

// The cover fade and the back sprite of a return from a practice game.
void coverAndBack(TitleInf* title) {
    (void)createFade(kCoverFadeKind, kCoverFadeFrames, 0, 0, 0, kDrawScreenFade);
    // The same constant serves as slot and as script number, so the interrupt below finds the
    // sprite in the slot just filled.
    title->createTitleVm(kTitleBackdrop, kTitleBackdrop);
    title->interruptAndRun(kTitleBackdrop, kTitleIntSubmenuColour);
}

// The count and cursor are set before the push because pushMenuCursor is handed only the menu
// itself.
void pushMainCursor(TitleInf* title, int32_t count, int32_t cursor) {
    title->m_mainCursor.m_count = count;
    title->m_mainCursor.m_cursor = cursor;
    pushMenuCursor(&title->m_mainCursor);
}

using StateHandler = int32_t (*)(TitleInf*);

int32_t quitState(TitleInf*) {
    g_nextScene = SCENE_QUIT;
    stopBgm();
    return 1;
}

// Declared ahead because the table needs it, while its body needs runState, which reads the table.
int32_t entryState(TitleInf* title);

struct StateRow {
    int32_t state;
    StateHandler handler;
};

// Searched from the top by state number, so the order of rows does not matter as long as no state
// appears twice. A new state needs a row here, or runState sends it back to the main menu.
constexpr StateRow kStateHandlers[] = {
    {TITLE_ENTRY, entryState},
    {TITLE_MAIN_MENU, updateMainMenu},
    {TITLE_QUIT, quitState},
    {TITLE_OPTION, updateOptionMenu},
    {TITLE_KEY_CONFIG, updateKeyConfig},
    {TITLE_DIFFICULTY, updateDifficultySelect},
    {TITLE_CHARACTER, updateCharacterSelect},
    {TITLE_SHOT_TYPE, updateShotTypeSelect},
    {TITLE_PRACTICE_STAGE, updatePracticeStageSelect},
    {TITLE_PLAYER_DATA, updatePlayerDataMenu},
    {TITLE_RECORDS, updateRecords},
    {TITLE_REPLAY_SELECT, updateReplaySelect},
    {TITLE_MUSIC_ROOM, updateMusicRoom},
    {TITLE_SCORE_NAME_ENTRY, updateScoreNameEntry},
    {TITLE_REPLAY_SAVE, updateReplaySave},
    {TITLE_MANUAL, updateManual},
    {TITLE_SPELL_PRACTICE_SHOT, updateSpellPracticeShot},
    {TITLE_SPELL_PRACTICE_LIST, updateSpellPracticeList},
    {TITLE_SPELL_SELECT, updateSpellSelect},
    {TITLE_TROPHY_LIST, updateTrophyList},
};

int32_t runState(TitleInf* title) {
    for (const StateRow& row : kStateHandlers) {
        if (row.state == title->m_state) {
            return row.handler(title);
        }
    }
    // No menu enters an unused number; should one, the main menu takes over.
    setTitleState(title, TITLE_MAIN_MENU);
    // The main menu's handler does not run in this tick; the next updateTitle finds its row.
    return 1;
}

// Sprites a game left behind, in the files the title shares with it.
void clearGameSprites() {
    for (int32_t slot : {ANM_SLOT_FRONT, ANM_SLOT_BULLET, ANM_SLOT_ASCII, ANM_SLOT_TEXT}) {
        if (AnmFileInf* file = anmFileBySlot(slot); file != nullptr) {
            deleteVmsOfFile(file);
        }
    }
    hideLoadingIcon();
}

// Runs for one tick at the start of a title. Each path sets another state before a handler is
// called, so the call of runState at the end cannot come back here, and the first menu already
// acts in the entry tick.
int32_t entryState(TitleInf* title) {
    clearGameSprites();
    GameStateInf& gs = g_gameState;
    // This path returns early: it asks for no theme and leaves the play mode and TITLE_INTRO
    // alone. The main cursor is pushed at row 0 before the name entry takes over.
    if (g_titleEntryReason == TITLE_REASON_AFTER_CLEAR) {
        pushMainCursor(title, 10, 0);
        setTitleState(title, TITLE_SCORE_NAME_ENTRY);
        g_titleEntryReason = TITLE_REASON_MENU;
        enableDrawing(title);
        return updateScoreNameEntry(title);
    }
    // A demo from the archive replaced the player's difficulty, so the saved one is put back, and
    // no theme is requested. The bit has to be tested here, before it is cleared below.
    if ((gs.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE) != 0) {
        gs.m_run.m_difficulty = gs.m_demoSavedDifficulty;
    } else {
        title->m_titleFlags |= TITLE_THEME_PENDING;
        title->m_themeFrames = 0;
    }
    gs.m_playMode &= ~PLAY_MODE_DEMO_FROM_ARCHIVE;
    if (g_titleEntryReason == TITLE_REASON_START) {
        title->m_titleFlags |= TITLE_INTRO;
    } else {
        title->m_titleFlags &= ~TITLE_INTRO;
    }
    // The reason is used up by setting it to TITLE_REASON_MENU, so that a later entry does not
    // repeat this one unless setTitleEntryReason gives a new reason.
    switch (g_titleEntryReason) {
    case TITLE_REASON_REPLAY:
        gs.setPlayMode(PLAY_KIND_NORMAL);
        pushMainCursor(title, 10, 4);
        setTitleState(title, TITLE_REPLAY_SELECT);
        g_titleEntryReason = TITLE_REASON_MENU;
        break;
    // The one case that keeps its reason: g_titleEntryReason still says stage practice when
    // runState calls updateDifficultySelect below.
    case TITLE_REASON_STAGE_PRACTICE:
        coverAndBack(title);
        setTitleState(title, TITLE_DIFFICULTY);
        break;
    case TITLE_REASON_SPELL_PRACTICE:
        coverAndBack(title);
        setTitleState(title, TITLE_SPELL_PRACTICE_SHOT);
        g_titleEntryReason = TITLE_REASON_MENU;
        break;
    case TITLE_REASON_TROPHY_LIST:
        gs.setPlayMode(PLAY_KIND_NORMAL);
        // Two levels are pushed, row 5 and then row 2, so row 2 lies on top and is the first to
        // come back when the menus are left.
        pushMainCursor(title, 10, 5);
        pushMainCursor(title, 10, 2);
        coverAndBack(title);
        setTitleState(title, TITLE_TROPHY_LIST);
        g_titleEntryReason = TITLE_REASON_MENU;
        break;
    default:
        // Tested before the reason is overwritten below: a first start also ends up as
        // TITLE_REASON_MENU, but must not move the cursor even when the difficulty is 4.
        if (g_titleEntryReason == TITLE_REASON_MENU && gs.m_run.m_difficulty == 4) {
            title->m_mainCursor.m_cursor = 1;
        }
        setTitleState(title, TITLE_MAIN_MENU);
        g_titleEntryReason = TITLE_REASON_MENU;
        break;
    }
    enableDrawing(title);
    // Called directly instead of waiting a tick, so the chosen menu builds its sprites in the same
    // tick that drawing is enabled.
    return runState(title);
}

void startTitleTheme(TitleInf* title) {
    stopBgm();
    loadBgm(0, kTitleTheme);
    clearCurrentBgmName();
    playBgm(0, 0);
    // Clearing the flag makes this run once for each request; otherwise updateTitle would restart
    // the music every tick.
    title->m_titleFlags &= ~TITLE_THEME_PENDING;
    title->m_themeFrames = 0;
}

// The loader and the main thread's wait for it: the loader may wait for textures that only
// the main thread makes.
void stopTitleThread(TitleInf* title) {
    // The loader sees this through loaderStopped, which ends its wait for the loading screen and
    // keeps a load that was cut short from being logged as damaged data.
    title->m_thread.m_stopRequest = 1;
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    // Ends when there is no thread, when loadTitle has cleared m_running, or after ten seconds.
    // Sleeping here without stepAnmSlots could leave both threads waiting for each other.
    while (title->m_thread.m_handle != nullptr && title->m_thread.m_running != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        (void)stepAnmSlots();
        os::sleepMs(1);
    }
    stopThread(&title->m_thread);
    title->m_thread.m_stopRequest = 0;
}

bool loaderStopped(const TitleInf* title) {
    return title->m_thread.m_stopRequest != 0 || quitting();
}

} // namespace

TitleInf::TitleInf() = default;
TitleInf::~TitleInf() {
    releaseTitleReplayHeaders(this);
}

// Makes a sprite from title.anm; createTitleVVm does the same from title_v.anm. Both share the
// m_vms array, so a slot number must not be used for both files at once.
AnmVmId TitleInf::createTitleVm(int32_t slot, int32_t script) {
    return createUiVm(anmFileBySlot(ANM_SLOT_TITLE), &m_vms[slot], script);
}

AnmVmId TitleInf::createTitleVVm(int32_t slot, int32_t script) {
    return createUiVm(anmFileBySlot(ANM_SLOT_TITLE_V), &m_vms[slot], script);
}

// The slot is emptied at once, while the sprite itself is only told to leave. It can play out its
// removal while a new sprite already takes the slot, and a second call does nothing.
void TitleInf::removeVm(int32_t slot) {
    if (m_vms[slot] != 0) {
        interruptVmById(m_vms[slot], kTitleIntRemove);
    }
    m_vms[slot] = 0;
}

void TitleInf::interrupt(int32_t slot, int32_t n) {
    if (m_vms[slot] != 0) {
        interruptVmById(m_vms[slot], n);
    }
}

void TitleInf::interruptAndRun(int32_t slot, int32_t n) {
    if (m_vms[slot] != 0) {
        interruptAndRunVm(m_vms[slot], n);
    }
}

bool TitleInf::vmGone(int32_t slot) {
    return checkVmId(&m_vms[slot]) == nullptr;
}

// True only on the tick that reaches n: with n = 30 it holds when prev is 29 and cur is 30, and no
// longer when both are 30. This keeps a timed step from running twice if the timer stands still.
bool TitleInf::atTimer(int32_t n) const {
    return m_stateTimer.cur == n && m_stateTimer.prev != n;
}

TitleInf* createTitle() {
    g_titleInf = std::make_unique<TitleInf>();
    TitleInf* title = g_titleInf.get();
    title->m_flags |= 1u << 1;
    // Cleared before the thread starts, because the loader sets it to 1 when done; clearing it
    // afterwards could wipe out that signal.
    g_sceneReady = 0;
    stopThread(&title->m_thread);
    if (startThread(&title->m_thread, loadTitle, title) == nullptr) {
        logErrorPrintf(&g_log, "error : the title's loading thread cannot start\r\n");
        endByFailure();
    }
    return title;
}

void destroyTitle() {
    TitleInf* title = g_titleInf.get();
    if (title == nullptr) {
        return;
    }
    // Comes first: a loader still running could add its tasks again after their removal, or load
    // into the slots unloaded below.
    stopTitleThread(title);
    // The manual open at shutdown.
    HelpInf::destroy();
    {
        ScopedLock lock(LOCK_TASKS);
        removeTaskEntry(g_taskLists.get(), &title->m_calcTask);
        removeTaskEntry(g_taskLists.get(), &title->m_drawTask);
    }
    unloadAnm(ANM_SLOT_TITLE);
    unloadAnm(ANM_SLOT_TITLE_V);
    title->removeVm(kTitleSlotBacking);
    if ((g_runtimeFlags & RUNTIME_DIRECT_KEYBOARD) != 0) {
        redetectPad();
    }
    // Unpublished before its thread is stopped, freed once it is.
    const std::unique_ptr<TitleInf> owned = std::move(g_titleInf);
    stopThread(&title->m_thread);
}

// False without a title, so it may be asked at any time. loadTitle clears m_running on every path,
// including a failed or stopped load.
bool titleLoaderRunning() {
    return g_titleInf != nullptr && g_titleInf->m_thread.m_running != 0;
}

namespace {

// Runs on the loading thread. The tasks are registered first, but updateTitle is enabled only at
// the end, so no menu runs before both sprite files are there.
void loadTitleFiles(TitleInf* title) {
    title->m_calcTask.m_onTick = updateTitle;
    title->m_calcTask.m_arg = title;
    title->m_drawTask.m_onTick = drawTitle;
    title->m_drawTask.m_arg = title;
    {
        ScopedLock lock(LOCK_TASKS);
        (void)addCalcTask(&title->m_calcTask, kCalcTitle);
        (void)addDrawTask(&title->m_drawTask, kDrawTitle);
    }
    if (preloadAnim(ANM_SLOT_TITLE, "title.anm") == nullptr ||
        preloadAnim(ANM_SLOT_TITLE_V, "title_v.anm") == nullptr) {
        // A load cut short by a close or a stop is no damage to report.
        if (!loaderStopped(title)) {
            logErrorPrintf(&g_log, "データが壊れています\r\n");
            endByFailure();
        }
        return;
    }
    title->m_mainCursor.m_wrap = 1;
    g_fadeCancel = 0;
    if ((g_runtimeFlags & RUNTIME_DIRECT_KEYBOARD) != 0) {
        askPadRedetect();
    }
    g_specialMode = -1;
    // Without a loading screen there is nothing to wait for. With one, the loader polls every 16
    // ms until 180 frames have been shown, and unloads the screen's file even when a stop cut the
    // wait short.
    if (g_loadingScreen != nullptr) {
        while (g_loadingScreen->m_frameCount.load() < kLoadingScreenFrames &&
               !loaderStopped(title)) {
            os::sleepMs(16);
        }
        unloadAnm(ANM_SLOT_SIG);
    }
    if (loaderStopped(title)) {
        return;
    }
    // g_sceneReady comes last, so whoever sees it set finds the title loaded and its calc task
    // enabled.
    title->m_loaded = true;
    title->m_calcTask.setEnabled(true);
    g_sceneReady = 1;
}

} // namespace

uint32_t loadTitle(void* arg) {
    auto* title = static_cast<TitleInf*>(arg);
    loadTitleFiles(title);
    title->m_thread.m_running = 0;
    return 0;
}

TaskResult updateTitle(void* arg) {
    auto* title = static_cast<TitleInf*>(arg);
    GameStateInf& gs = g_gameState;
    // An ending chosen from the achievement list plays alone; the title theme follows it.
    if (g_endingInf != nullptr) {
        if ((g_endingInf->m_endingFlags & ENDING_FINISHED) != 0) {
            destroyEnding();
            releaseVms(title->m_heldForEnding);
            title->m_heldForEnding.clear();
            loadBgm(0, kTitleTheme);
            playBgm(0, 0);
        }
        return TaskResult::Continue;
    }
    if (title->m_state == TITLE_MAIN_MENU) {
        // Counts first and resets after, so a tick with input leaves 0. Other states neither
        // advance nor reset the count here.
        ++gs.m_titleIdleFrames;
        if ((g_inputState.m_current & 0xffffu) != 0) {
            gs.m_titleIdleFrames = 0;
        }
        if (gs.m_titleIdleFrames >= kTitleIdleDemoFrames) {
            startIdleDemo();
        }
    }
    // Checked before runState, so a request made by entryState is first counted on the following
    // tick: with reason 0, m_themeFrames goes 1, 2 and so on, and the theme starts at 60.
    if ((title->m_titleFlags & TITLE_THEME_PENDING) != 0) {
        ++title->m_themeFrames;
        if (g_titleEntryReason != 0 || title->m_themeFrames >= kThemeDelayFrames) {
            startTitleTheme(title);
        }
    }
    (void)runState(title);
    // Ticked after the handler, so a state set during this tick has already been advanced once
    // when its own handler first sees the timer on the next tick.
    tickTimer(&title->m_stateTimer);
    return TaskResult::Continue;
}

TaskResult drawTitle(void* arg) {
    auto* title = static_cast<TitleInf*>(arg);
    if (g_endingInf != nullptr) {
        return TaskResult::Continue;
    }
    switch (title->m_state) {
    case TITLE_PRACTICE_STAGE:
        drawPracticeStageList(title);
        break;
    case TITLE_RECORDS:
        drawRecords(title);
        break;
    case TITLE_SCORE_NAME_ENTRY:
        drawScoreNameEntry(title);
        break;
    case TITLE_REPLAY_SAVE:
        drawReplaySave(title);
        break;
    case TITLE_REPLAY_SELECT:
        drawReplayList(title);
        break;
    case TITLE_SPELL_PRACTICE_LIST:
    case TITLE_SPELL_SELECT:
        drawSpellPractice(title);
        break;
    case TITLE_TROPHY_LIST:
        drawTrophyList(title);
        break;
    default:
        break;
    }
    return TaskResult::Continue;
}

void setTitleState(TitleInf* title, int32_t state) {
    title->m_prevState = title->m_state;
    title->m_state = state;
    title->m_subState = TITLE_SUB_ENTER;
    resetStateTimer(&title->m_stateTimer);
}

// Keeps m_state and m_prevState, but restarts the timer, so atTimer counts from the start of the
// sub-state.
void setTitleSubState(TitleInf* title, int32_t subState) {
    title->m_subState = subState;
    resetStateTimer(&title->m_stateTimer);
}

void dimTitleMenuRow(TitleInf* title, int32_t script) {
    const AnmVmId child = getTitleChildId(title, kTitleMainMenu, script);
    if (child != 0) {
        interruptVmById(child, kTitleIntDimmed);
    }
}

void signalTitleChild(TitleInf* title, int32_t slot, int32_t script, int32_t n) {
    const AnmVmId child = getTitleChildId(title, slot, script);
    if (child != 0) {
        interruptAndRunVm(child, n);
    }
}

AnmVmId getTitleChildId(TitleInf* title, int32_t slot, int32_t script) {
    if (title->m_vms[slot] == 0) {
        return 0;
    }
    return findChildIdByScript(&title->m_vms[slot], script);
}

// A missing score file, a missing record or a difficulty outside 0 to 4 counts as not cleared, so
// the tests built on this need no checks of their own.
bool hasNoContinueClear(int32_t character, int32_t shotType, int32_t difficulty) {
    if (g_scoreFile == nullptr || difficulty < 0 || difficulty > 4) {
        return false;
    }
    const ScoreCharaRecord* r = g_scoreFile->charaRecord(character, shotType);
    return r != nullptr && r->m_noContinueClears[difficulty] != 0;
}

// Looks at difficulties 0 to 3 only: a clear on difficulty 4 alone does not count here, nor in
// isCharacterCleared and isAnyCleared.
bool isShotTypeCleared(int32_t character, int32_t shotType) {
    for (int32_t d = 0; d < 4; ++d) {
        if (hasNoContinueClear(character, shotType, d)) {
            return true;
        }
    }
    return false;
}

bool isCharacterCleared(int32_t character) {
    for (int32_t s = 0; s < 3; ++s) {
        if (isShotTypeCleared(character, s)) {
            return true;
        }
    }
    return false;
}

bool isAnyCleared() {
    return isCharacterCleared(0) || isCharacterCleared(1) || isCharacterCleared(2);
}

// Needs all nine pairs of three characters and three shot types; one pair without a clear makes it
// false.
bool isDifficultyAllCleared(int32_t difficulty) {
    if (difficulty < 0 || difficulty > 4) {
        return false;
    }
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t s = 0; s < 3; ++s) {
            if (!hasNoContinueClear(c, s, difficulty)) {
                return false;
            }
        }
    }
    return true;
}

bool menuUp() {
    return ((g_inputState.m_pressed | g_inputState.m_repeat) & INPUT_UP) != 0;
}
bool menuDown() {
    return ((g_inputState.m_pressed | g_inputState.m_repeat) & INPUT_DOWN) != 0;
}
bool menuLeft() {
    return ((g_inputState.m_pressed | g_inputState.m_repeat) & INPUT_LEFT) != 0;
}
bool menuRight() {
    return ((g_inputState.m_pressed | g_inputState.m_repeat) & INPUT_RIGHT) != 0;
}
bool menuConfirm() {
    return (g_inputState.m_pressed & (INPUT_SHOT | INPUT_ENTER)) != 0;
}
// Buttons in taken do not count as cancel: with INPUT_BOMB passed, only INPUT_PAUSE still cancels.
bool menuCancel(uint32_t taken) {
    return (g_inputState.m_pressed & (INPUT_BOMB | INPUT_PAUSE) & ~taken) != 0;
}

bool moveCursorUpDown(MenuCursorInf* menu) {
    const int32_t before = menu->m_cursor;
    if (menuUp()) {
        moveMenuCursor(menu, -1);
    }
    if (menuDown()) {
        moveMenuCursor(menu, 1);
    }
    // Compares positions, not keys, so there is no sound and no true result when the cursor ends
    // where it began, as when up and down cancel out.
    if (menu->m_cursor == before) {
        return false;
    }
    playSe(SeId::Move);
    return true;
}

// Left and right act like up and down here, and up with left is still one step. After a move the
// old mark is taken off before the interrupt for the new row is sent, kTitleIntMark + 3 for row 3.
void moveListCursor(TitleInf* title, int32_t slot) {
    MenuCursorInf& menu = title->m_mainCursor;
    const int32_t before = menu.m_cursor;
    if (menuUp() || menuLeft()) {
        moveMenuCursor(&menu, -1);
    }
    if (menuDown() || menuRight()) {
        moveMenuCursor(&menu, 1);
    }
    if (menu.m_cursor != before) {
        playSe(SeId::Move);
        title->interruptAndRun(slot, kTitleIntUnmark);
        title->interrupt(slot, kTitleIntMark + menu.m_cursor);
    }
}

// The entry reason and the last choices repeat the initial values at the top of the file, so a
// change to one must be made in both places.
void resetTitleForTest() {
    g_titleInf = nullptr;
    g_missingDemosLogged = 0;
    g_titleEntryReason = TITLE_REASON_START;
    g_lastDifficulty = 1;
    g_lastCharacter = 0;
    g_lastShotType = 0;
    g_lastPracticeStage = 0;
    g_lastReplay = 0;
    g_lastSpellStage = -1;
    g_lastSpellRow = -1;
    g_lastSpellDifficulty = -1;
}
