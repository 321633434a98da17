/*
 * Opens and closes the in-game menu and carries the game's state across it. While the menu is
 * closed, update looks for a reason to open it; once an opening method has set a state, update
 * hands each frame to runMenu instead. The opening methods store the game speed and scene
 * readiness through holdGame, and the game-over one also stores the music. Leaving acts on the
 * item under the menu cursor and gives back what was stored, with continueGame doing so for a
 * continued run. The top-score insertion works on the current run alone and needs no menu.
 */
#include "game/pause/pause_menu.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "anm/anm_manager.h"
#include "core/app/frame.h"
#include "core/app/frame_order.h"
#include "core/app/owned_task.h"
#include "core/app/system.h"
#include "core/files/config.h"
#include "core/input/input.h"
#include "core/sound/sound.h"
#include "game/gamestate.h"
#include "game/help/help.h"
#include "game/hud/front.h"
#include "game/pause/pause_menu_common.h"
#include "game/player/player.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"

namespace {

// Sound commands are run a step a frame; the menu waits for them only this many steps, so that
// a sound system that never answers cannot hold the game.
constexpr int32_t kSoundDrainSteps = 240;
constexpr char kGameOverTrack[] = "qx306_08";
constexpr uint32_t kOptionBgmInMemory = 0x10;
constexpr int32_t kExtraStage = 7;

void setSceneFlag(uint32_t bit, bool on) {
    if (on) {
        g_gameScene->setFlag(bit);
    } else {
        g_gameScene->clearFlag(bit);
    }
}

} // namespace

bool pauseMenuPlayback() {
    return g_gameScene->m_isReplay != 0;
}

void drainSoundCommands() {
    // One step runs before the first check, so commands queued just before the call are started
    // even when the loop then ends at once.
    processSound();
    for (int32_t i = 0; i < kSoundDrainSteps && bgmCommandsPending(); ++i) {
        processSound();
    }
}

PauseMenuInf::PauseMenuInf() {
    m_menuCursor.m_wrap = 1;
    m_nameCursor.m_wrap = 1;
    // Only the eight characters are blanked; the ninth byte keeps the zero of its initialiser and
    // ends the string.
    std::memset(m_nameBuffer, ' ', kNameLength);
}

PauseMenuInf::~PauseMenuInf() {
    // A game torn down while its manual is open takes the manual with it.
    if (m_subState == PAUSE_SUB_MANUAL) {
        HelpInf::destroy();
    }
}

PauseMenuInf* PauseMenuInf::create() {
    auto owned = std::make_unique<PauseMenuInf>();
    // Taken before the move below empties owned; both tasks carry this pointer as their argument.
    PauseMenuInf* menu = owned.get();
    menu->m_calcTask = OwnedTask::make(pauseMenuUpdateTask, menu, kCalcPauseMenu, false);
    menu->m_drawTask = OwnedTask::make(pauseMenuDrawTask, menu, kDrawPauseMenu, true);
    g_pauseMenu = std::move(owned);
    return menu;
}

void PauseMenuInf::shutdown() {
    // The tasks go first, since both hold a bare pointer to this menu and must not run once it is
    // freed.
    m_calcTask.reset();
    m_drawTask.reset();
    releaseSlotReplays();
    // The last step: this frees the menu.
    if (g_pauseMenu.get() == this) {
        g_pauseMenu.reset();
    }
}

void PauseMenuInf::setTasksEnabled(bool enabled) {
    ScopedLock lock(LOCK_TASKS);
    for (TaskEntryInf* entry : {m_calcTask.get(), m_drawTask.get()}) {
        if (entry != nullptr) {
            entry->setEnabled(enabled);
        }
    }
}

TaskResult pauseMenuUpdateTask(void* menu) {
    (void)static_cast<PauseMenuInf*>(menu)->update();
    return TaskResult::Continue;
}

TaskResult pauseMenuDrawTask(void* menu) {
    (void)static_cast<PauseMenuInf*>(menu)->draw();
    return TaskResult::Continue;
}

void PauseMenuInf::setState(int32_t state) {
    m_state = state;
    // The sub state falls back to 0 here, so a caller that wants another one must call setSubState
    // after setState, never before.
    m_subState = 0;
    setTimer(&m_subTimer, 0);
    m_menuCursor.m_disabledCount = 0;
}

void PauseMenuInf::setSubState(int32_t n) {
    m_subState = n;
    setTimer(&m_subTimer, 0);
}

void PauseMenuInf::setItemCount(int32_t count) {
    m_menuCursor.m_count = count;
    m_menuCursor.m_disabledCount = 0;
}

void PauseMenuInf::interruptTitle(int32_t n) {
    interruptVmById(m_titleVm, n);
}

void PauseMenuInf::interruptChildren(int32_t item, int32_t n) {
    for (int32_t script : pauseItemChildren(item)) {
        if (script != 0) {
            interruptVmById(findChildIdByScript(&m_titleVm, script), n);
        }
    }
}

void PauseMenuInf::showItemUnavailable(int32_t item) {
    for (int32_t script : pauseItemChildren(item)) {
        if (script != 0) {
            interruptAndRunVm(findChildIdByScript(&m_titleVm, script), 5);
        }
    }
}

void PauseMenuInf::closeSprites() {
    interruptVmById(m_backgroundVm, 1);
    interruptTitle(1);
}

void PauseMenuInf::makeTitle(int32_t script) {
    // The old title is removed even when no sprite file is loaded, so a title of an earlier menu
    // cannot linger.
    deleteHeldVm(&m_titleVm);
    if (m_menuAnm != nullptr) {
        (void)createUiVm(m_menuAnm, &m_titleVm, script);
    }
}

bool PauseMenuInf::pauseMayOpen() const {
    const GameSceneInf* scene = g_gameScene.get();
    if ((g_gameState.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE) != 0 || scene == nullptr ||
        scene->hasFlag(GAME_SCENE_NO_PAUSE) || g_specialMode >= 0) {
        return false;
    }
    // A device reset asks for the pause just as the button does, but both must still pass the
    // checks below: the scene's task is running and its frame timer has reached 30.
    const bool asked = (g_inputState.m_pressed & INPUT_PAUSE) != 0 ||
                       (g_runtimeFlags.load() & RUNTIME_DEVICE_RESET) != 0;
    return asked && scene->m_calcTask != nullptr && scene->m_calcTask->enabled() &&
           scene->m_frameTimer.cur >= 30;
}

int32_t PauseMenuInf::update() {
    if (m_state == PAUSE_CLOSED) {
        // With g_specialMode at 0 or above no menu opens, as pauseMayOpen refuses it; the pause
        // button goes back to the title instead.
        if (g_specialMode >= 0 && (g_inputState.m_pressed & INPUT_PAUSE) != 0) {
            g_specialMode = -1;
            g_nextScene = SCENE_TITLE;
            return 1;
        }
        if (pauseMayOpen()) {
            openPause();
        }
    } else {
        runMenu();
    }
    // Ticked after the menu's step, so a sub state set in this frame has a timer that has already
    // moved when its own step first runs.
    tickTimer(&m_subTimer);
    return 1;
}

void PauseMenuInf::holdGame(int32_t sceneReady) {
    // There is room for one saved speed and one saved readiness. A second call before the menu is
    // left would store the menu's own 1.0 and lose the game's speed.
    m_savedGameSpeed = globalGameSpeed();
    setGameSpeed(1.0f);
    m_savedSceneReady = g_sceneReady;
    g_sceneReady = sceneReady;
}

void PauseMenuInf::openPause() {
    g_gameState.addPlayTime();
    setState(PAUSE_OPEN);
    setSceneFlag(GAME_SCENE_PAUSED, true);
    m_menuAnm = frontAnmFile();
    makeTitle(pauseMenuPlayback() ? PAUSE_TITLE_PLAYBACK : PAUSE_TITLE_LIVE);
    interruptTitle(3);
    pauseSoundEffects();
    playSe(SeId::Pause);
    if (!g_gameState.isSpellPractice()) {
        queueBgmCommand(BGM_CMD_PAUSE, 0, "Pause");
    }
    // The pause command is only queued above; it takes effect as the sound system is stepped here.
    drainSoundCommands();
    captureScreen();
    holdGame(0);
    hideFrontMsg();
    hideBgmBanner();
    m_displayFlags &= ~kPauseClearMenu;
}

void PauseMenuInf::openForced() {
    setState(PAUSE_OPEN);
    // Has to follow setState, which would set the sub state back to 0.
    setSubState(PAUSE_SUB_FORCED);
    setSceneFlag(GAME_SCENE_PAUSED, true);
    captureScreen();
    m_menuAnm = frontAnmFile();
    makeTitle(PAUSE_TITLE_FORCED);
    interruptTitle(3);
    pauseSoundEffects();
    queueBgmCommand(BGM_CMD_PAUSE, 0, "Pause");
    holdGame(0);
    m_displayFlags &= ~kPauseClearMenu;
}

void PauseMenuInf::openGameOverMenu() {
    g_gameState.addPlayTime();
    // A watched replay gets no game-over menu: the method returns before any state is set, so
    // nothing is held and nothing needs giving back.
    if (pauseMenuPlayback()) {
        g_nextScene = SCENE_TITLE;
        return;
    }
    setState(PAUSE_GAME_OVER);
    setSubState(PAUSE_SUB_GAME_OVER);
    setSceneFlag(GAME_SCENE_PAUSED, true);
    pauseSoundEffects();
    playSe(SeId::Pause);
    const bool spell = g_gameState.isSpellPractice();
    if (!spell) {
        queueBgmCommand(BGM_CMD_PAUSE, 0, "Pause");
    }
    drainSoundCommands();
    captureScreen();
    m_menuAnm = frontAnmFile();
    if (!spell) {
        // The track's name and position are read before loadBgm puts the game-over track in its
        // place; continueGame uses both to take the stage music up again. Spell practice skips
        // this whole block and keeps its music.
        std::snprintf(m_savedBgmName, sizeof m_savedBgmName, "%s", currentBgmName());
        m_savedBgmPosition = getBgmPosition(g_soundManager.m_stream.get());
        loadBgm(0, kGameOverTrack);
        if ((g_config.m_optionFlags & kOptionBgmInMemory) != 0) {
            queueBgmCommand(BGM_CMD_END_THREAD, 0, "dummy");
        }
        queueBgmCommand(BGM_CMD_PLAY, 0, "dummy");
        if (g_scoreFile != nullptr) {
            g_scoreFile->m_stats.m_musicHeard[0] = 1;
        }
    }
    holdGame(1);
    m_displayFlags &= ~kPauseClearMenu;
}

void PauseMenuInf::openClear() {
    g_gameState.addPlayTime();
    setSceneFlag(GAME_SCENE_PAUSED, true);
    setState(PAUSE_CLEAR);
    // The sub state chosen here tells a cleared spell practice from a cleared stage; the rest of
    // the opening is the same for both.
    setSubState(g_gameState.isSpellPractice() ? PAUSE_SUB_SPELL_CLEAR : PAUSE_SUB_STAGE_CLEAR);
    m_menuAnm = frontAnmFile();
    // No still is taken: the veil takes its place as the menu's background, so that it stays
    // under the slot list and the name entry, which hide the title, and leaves with the menu.
    deleteHeldVm(&m_backgroundVm);
    if (m_menuAnm != nullptr) {
        (void)createUiVm(m_menuAnm, &m_backgroundVm, kPauseClearVeilScript);
    }
    holdGame(1);
    hideFrontMsg();
    hideBgmBanner();
    m_displayFlags |= kPauseClearMenu;
}

void openForcedPause() {
    g_pauseMenu->openForced();
}

void openGameOver() {
    g_pauseMenu->openGameOverMenu();
}

void openStageClear() {
    g_pauseMenu->openClear();
}

void PauseMenuInf::leave() {
    const bool live = !pauseMenuPlayback();
    // Only the plain pause unfreezes the scene at this point. After a game over continueGame does
    // it, so that the run is refilled first; quit and retry change the scene instead.
    if (m_state == PAUSE_OPEN) {
        if (live) {
            // The time stamp starts afresh on the way out, after the opening called addPlayTime. A
            // replay being watched leaves it alone.
            g_gameState.m_lastTimeStamp = getTime();
        }
        setSceneFlag(GAME_SCENE_PAUSED, false);
        setGameSpeed(m_savedGameSpeed);
        showFrontMsg();
        showBgmBanner();
        g_sceneReady = m_savedSceneReady;
    } else {
        if (live) {
            g_gameState.m_lastTimeStamp = getTime();
        }
        closeSprites();
        setGameSpeed(m_savedGameSpeed);
    }
    switch (m_menuCursor.m_cursor) {
    case PAUSE_ITEM_RESUME:
        if (m_state == PAUSE_OPEN) {
            resumeSoundEffects();
            queueBgmCommand(BGM_CMD_RESUME, 0, "UnPause");
        } else if (m_state == PAUSE_GAME_OVER) {
            // The extra stage cannot be continued; the same item starts a new game there.
            if (g_gameState.m_run.m_stage == kExtraStage) {
                g_nextScene = SCENE_NEW_GAME_AT_ONCE;
            } else {
                continueGame();
            }
        }
        break;
    case PAUSE_ITEM_QUIT:
        closeSprites();
        g_nextScene = SCENE_TITLE;
        break;
    case PAUSE_ITEM_RETRY:
        // Retry deletes the sprites at once, where quitting sends them an interrupt through
        // closeSprites.
        deleteHeldVm(&m_backgroundVm);
        deleteHeldVm(&m_titleVm);
        g_nextScene = pauseMenuPlayback() ? SCENE_REPLAY_RETRY : SCENE_RETRY;
        break;
    default:
        break;
    }
    // Closed last, because the branches above still read m_state to tell a pause from a game over.
    setState(PAUSE_CLOSED);
}

void PauseMenuInf::continueGame() {
    RunStateInf& run = g_gameState.m_run;
    run.m_lives = 2;
    run.m_lifePieces = 0;
    run.m_bombs = 2;
    setBombIcons(2, run.m_bombPieces);
    run.m_bombPieces = 0;
    run.m_power = run.m_powerPerLevel;
    if (run.m_powerPerLevel < 0) {
        run.m_power = 0;
    }
    if (run.m_powerMax < 0) {
        run.m_power = run.m_powerMax;
    }
    (void)run.addToCappedCounter(4 * run.m_powerPerLevel);
    setOptionsByPower(g_player.get());
    setLifeIcons(run.m_lives, run.m_lifePieces);
    setBombIcons(run.m_bombs, run.m_bombPieces);
    run.m_score = 0;
    // Capped at 9 to stay a single digit, which topScoreRowText prints straight behind the score.
    run.m_continues = std::min(run.m_continues + 1, 9);
    g_gameState.m_credits -= 1;
    setSceneFlag(GAME_SCENE_PAUSED, false);
    resumeSoundEffects();
    // The play command is queued, so it has to be drained before the seek; otherwise the position
    // would be applied before the stage track is playing.
    queueBgmCommand(BGM_CMD_PLAY, -1, m_savedBgmName);
    drainSoundCommands();
    seekBgm(g_soundManager.m_stream.get(), m_savedBgmPosition);
    setGameSpeed(m_savedGameSpeed);
    showFrontMsg();
    showBgmBanner();
    g_sceneReady = m_savedSceneReady;
}

void PauseMenuInf::releaseSlotReplays() {
    // Each freed slot becomes null, so a second call, as from shutdown after the list was already
    // released, finds nothing to do.
    for (auto& slot : m_slotReplays) {
        if (slot != nullptr) {
            slot->releaseReplay();
            slot.reset();
        }
    }
}

int32_t insertTopScore(ScoreCharaRecord* record) {
    const RunStateInf& run = g_gameState.m_run;
    if (record == nullptr || run.m_difficulty < 0 || run.m_difficulty >= kScoreDifficultyCount) {
        return -1;
    }
    ScoreEntry* table = record->m_topScores[run.m_difficulty];
    const auto score = static_cast<uint32_t>(run.m_score);
    int32_t row = 0;
    // The search stops at the first row that is not higher, so a tie goes above the older entry:
    // with rows 500, 300, 300 a new 300 takes row 1. The scores are compared as unsigned values.
    while (row<kTopScoreCount&& static_cast<uint32_t>(table[row].m_score)> score) {
        ++row;
    }
    if (row == kTopScoreCount) {
        return -1;
    }
    // Moves from the bottom up so that no row is overwritten before it is copied. For row 7 of
    // ten, row 8 goes to 9 and then 7 to 8; the old last row drops out.
    for (int32_t i = kTopScoreCount - 1; i > row; --i) {
        table[i] = table[i - 1];
    }
    ScoreEntry& entry = table[row];
    // Row still holds the entry that was just moved down, so it is reset before the fields are
    // filled.
    entry = ScoreEntry{};
    entry.m_score = run.m_score;
    entry.m_stage = static_cast<uint8_t>(run.m_stage);
    entry.m_continues = static_cast<uint8_t>(run.m_continues);
    entry.m_date = static_cast<int64_t>(std::time(nullptr));
    std::memset(entry.m_name, ' ', kNameLength);
    entry.m_name[kNameLength] = 0;
    // No frame expected yet (a game over in the first frame) counts as no slowdown.
    const FpsCounterInf* meter = g_fpsCounter.get();
    // The share of expected frames that was missed, in percent: 950 effective out of 1000 expected
    // gives 5. Without a meter the field keeps the value of a fresh entry.
    if (meter != nullptr && meter->m_expectedFrames > 0.0) {
        entry.m_slowdown = static_cast<float>(
            100.0 - 100.0 * (meter->m_effectiveFrames / meter->m_expectedFrames));
    }
    return row;
}

void resetPauseMenuForTest() {
    if (g_pauseMenu != nullptr) {
        g_pauseMenu->shutdown();
    }
    g_pauseMenu.reset();
}
