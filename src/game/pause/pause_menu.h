// The menu that interrupts a game in progress: the pause (by the button, after a device reset,
// or forced at the end of a replay), the game-over menu and the clear menu of a practice game.
// It freezes the game scene, shows a still picture of the playfield behind its sprites and lets
// the player resume, continue, quit, retry or save the replay under a typed name into one of 25
// slots; after a lost normal game it first enters the score into the top-10 table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/input/menu_cursor.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "game/name_entry.h"

struct AnmFileInf;
struct ReplayInf;
struct ReplayInfo;
struct ScoreCharaRecord;
struct ScoreEntry;

inline constexpr int32_t kReplaySlotCount = 25;

enum PauseMenuState : int32_t {
    PAUSE_CLOSED = 0,
    PAUSE_OPEN = 1,
    PAUSE_GAME_OVER = 2,
    PAUSE_CLEAR = 3,
};

enum PauseSubState : int32_t {
    PAUSE_SUB_OPENED = 0,
    PAUSE_SUB_FORCED = 1,
    PAUSE_SUB_GAME_OVER = 2,
    PAUSE_SUB_STAGE_CLEAR = 3,
    PAUSE_SUB_SPELL_CLEAR = 5,
    PAUSE_SUB_ITEMS = 6,
    PAUSE_SUB_CONFIRM_LEAVE = 7,
    PAUSE_SUB_AFTER_CONFIRM = 8,
    PAUSE_SUB_CONFIRM_SAVE = 9,
    PAUSE_SUB_LOAD_SLOTS = 10,
    PAUSE_SUB_SLOTS = 11,
    PAUSE_SUB_REPLAY_NAME = 12,
    PAUSE_SUB_MANUAL = 14,
    PAUSE_SUB_SCORE_NAME = 15,
    PAUSE_SUB_LEAVING = 16,
};

// The menu items, by index of the item cursor.
enum PauseItem : int32_t {
    PAUSE_ITEM_RESUME = 0, // continue after a game over
    PAUSE_ITEM_QUIT = 1,
    PAUSE_ITEM_SAVE_REPLAY = 2,
    PAUSE_ITEM_MANUAL = 3,
    PAUSE_ITEM_RETRY = 4,
};

// m_displayFlags: bits 0-1 what the text shows, bit 2 opened as the clear menu.
inline constexpr uint32_t kPauseShowMask = 0x3;
inline constexpr uint32_t kPauseShowSlots = 1;
inline constexpr uint32_t kPauseShowNameEntry = 2;
inline constexpr uint32_t kPauseClearMenu = 0x4;

// The title sprites of fronttr.anm.
enum PauseTitleScript : int32_t {
    PAUSE_TITLE_LIVE = 159,
    PAUSE_TITLE_PLAYBACK = 161,
    PAUSE_TITLE_FORCED = 162,
    PAUSE_TITLE_GAME_OVER = 163,
    PAUSE_TITLE_PRACTICE = 164,
};
inline constexpr int32_t kPauseConfirmYesScript = 157;
inline constexpr int32_t kPauseConfirmNoScript = 158;
// The clear menu's veil over the live playfield, which stands where the others' still does.
inline constexpr int32_t kPauseClearVeilScript = 129;
// text.anm: the captured playfield, and the descendant whose colour tints it.
inline constexpr int32_t kPauseCaptureScript = 52;
inline constexpr int32_t kPauseTintScript = 57;

struct PauseMenuInf {
    OwnedTask m_calcTask;
    OwnedTask m_drawTask;
    TimerInf m_subTimer;
    MenuCursorInf m_menuCursor;
    MenuCursorInf m_nameCursor;
    AnmVmId m_titleVm = 0;
    AnmVmId m_backgroundVm = 0;
    int32_t m_state = PAUSE_CLOSED;
    int32_t m_subState = 0;
    int32_t m_nameLength = 0;
    int32_t m_forced = 0;
    int32_t m_savedSceneReady = 0;
    std::array<std::unique_ptr<ReplayInf>, kReplaySlotCount> m_slotReplays;
    char m_nameBuffer[kNameLength + 1] = {};
    float m_savedGameSpeed = 1.0f;
    double m_savedBgmPosition = 0.0;
    char m_savedBgmName[256] = {};
    uint32_t m_displayFlags = 0;
    AnmFileInf* m_menuAnm = nullptr;

    PauseMenuInf();
    ~PauseMenuInf();
    PauseMenuInf(const PauseMenuInf&) = delete;
    PauseMenuInf& operator=(const PauseMenuInf&) = delete;

    // Made by the game scene's start-up with both tasks disabled; publishes g_pauseMenu.
    static PauseMenuInf* create();
    // Removes the tasks, frees the slot replays, clears g_pauseMenu and frees the menu.
    void shutdown();
    void setTasksEnabled(bool enabled);

    int32_t update();
    TaskResult draw();
    void setState(int32_t state);
    void setSubState(int32_t n);
    void runMenu();
    void captureScreen();

    void drawNameGrid(Vec3 position);
    void drawReplaySlots();
    void drawNameEntry();

    // The opening of each kind of menu.
    void openPause();
    void openForced();
    void openGameOverMenu();
    void openClear();

private:
    [[nodiscard]] bool pauseMayOpen() const;
    // Keeps the game speed and the scene's readiness to give back when the menu closes.
    void holdGame(int32_t sceneReady);
    void setItemCount(int32_t count);
    void interruptTitle(int32_t n);
    void interruptChildren(int32_t item, int32_t n);
    // Interrupt 5 at once, so that the cursor's interrupt sent in the same frame keeps it.
    void showItemUnavailable(int32_t item);
    void closeSprites();
    void makeTitle(int32_t script);
    void scoreHandling();
    void menuSetUp();
    void disableSetUpItems();
    void stepItems();
    void stepConfirm();
    void stepAfterConfirm();
    void loadSlotList();
    void stepSlotList();
    void stepNameEntry();
    void saveSlotReplay();
    void enterScoreName();
    void leave();
    void continueGame();
    void releaseSlotReplays();
    void drawRanking();
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<PauseMenuInf>& g_pauseMenu;

TaskResult pauseMenuUpdateTask(void* menu);
TaskResult pauseMenuDrawTask(void* menu);

// The forced pause (the end of a replay, a clear during playback), the game-over menu and the
// clear menu of a practice game; nothing while there is no menu.
void openForcedPause();
void openGameOver();
void openStageClear();

// Enters the current score into the record's top-10 table of the current difficulty: the row
// 0-9 it took, or -1 when it is below every row.
[[nodiscard]] int32_t insertTopScore(ScoreCharaRecord* record);

// The line of a replay slot (number 1-25); info null gives the empty slot's line. Every index
// read from the file is checked, the name taken at most 8 characters.
void replayLineText(int32_t slotNumber, const ReplayInfo* info, char* out, size_t size);
// A row of the top-10 table shown as place 1-10.
void topScoreRowText(int32_t place, const ScoreEntry& entry, char* out, size_t size);
// Prints the replay line of a slot index (0-24) at the position.
void formatReplayLine(int32_t slot, Vec3 position, const ReplayInfo* info);

// Tests: no menu.
void resetPauseMenuForTest();
