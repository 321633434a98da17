// The title scene: one task object that shows the title screen and runs every front-end menu
// as one state machine, with its loader thread, the idle demo and the title theme.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anm/anm_manager.h"
#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/app/thread.h"
#include "core/files/file.h"
#include "core/input/menu_cursor.h"
#include "core/maths/timer.h"
#include "game/name_entry.h"

struct ReplayInf;
struct ReplayInfo;
struct ScoreEntry;

enum TitleState : int32_t {
    TITLE_ENTRY = 0,
    TITLE_MAIN_MENU = 1,
    TITLE_QUIT = 2,
    TITLE_OPTION = 3,
    TITLE_KEY_CONFIG = 4,
    TITLE_DIFFICULTY = 5,
    TITLE_CHARACTER = 6,
    TITLE_SHOT_TYPE = 7,
    TITLE_PRACTICE_STAGE = 8,
    TITLE_PLAYER_DATA = 10,
    TITLE_RECORDS = 11,
    TITLE_REPLAY_SELECT = 12,
    TITLE_MUSIC_ROOM = 14,
    TITLE_SCORE_NAME_ENTRY = 15,
    TITLE_REPLAY_SAVE = 16,
    TITLE_MANUAL = 17,
    TITLE_SPELL_PRACTICE_SHOT = 18,
    TITLE_SPELL_PRACTICE_LIST = 19,
    TITLE_SPELL_SELECT = 20,
    TITLE_TROPHY_LIST = 23,
};

enum TitleEntryReason : int32_t {
    TITLE_REASON_START = 0,
    TITLE_REASON_MENU = 1,
    TITLE_REASON_REPLAY = 2,
    TITLE_REASON_AFTER_CLEAR = 3,
    TITLE_REASON_STAGE_PRACTICE = 4,
    TITLE_REASON_SPELL_PRACTICE = 5,
    TITLE_REASON_TROPHY_LIST = 6,
};

// m_titleFlags bits.
inline constexpr uint32_t TITLE_THEME_PENDING = 0x1;
inline constexpr uint32_t TITLE_INTRO = 0x2;

inline constexpr int32_t kTitleVmSlots = 336;
inline constexpr int32_t kTitleIdleDemoFrames = 1800;
inline constexpr int32_t kTitleReplaySlots = 25;
inline constexpr int32_t kTitleReplayHeaders = 100;
// The music room's table, the lines of a comment and the tracks that get a row sprite.
inline constexpr int32_t kMusicTracks = 32;
inline constexpr int32_t kMusicCommentLines = 8;
inline constexpr int32_t kMusicRowSprites = 18;
// m_scanFlags: the replay scan is asked to stop; it has ended.
inline constexpr uint32_t kTitleScanStop = 0x4;
inline constexpr uint32_t kTitleScanDone = 0x8;

// The menu sounds.

// A hidden key sequence: how many of its scan codes have been typed, the frames since the
// last, and the keyboard as it was last frame.
struct AccessSequenceInf {
    int32_t m_progress = 0;
    int32_t m_idleFrames = 0;
    std::array<uint8_t, 256> m_previousKeys{};
};

struct TitleInf : TaskInf {
    TaskEntryInf m_calcTask;
    TaskEntryInf m_drawTask;
    int32_t m_state = 0;
    int32_t m_prevState = 0;
    int32_t m_subState = 0;
    MenuCursorInf m_mainCursor;
    MenuCursorInf m_listCursor;
    MenuCursorInf m_pageCursor;
    MenuCursorInf m_nameCursor;
    MenuCursorInf m_spellCursor;
    TimerInf m_stateTimer;
    AnmVmId m_vms[kTitleVmSlots] = {};
    // The title's sprites hidden while an ending from the achievement list plays over it.
    std::vector<HeldVm> m_heldForEnding;
    int32_t m_themeFrames = 0;
    uint32_t m_titleFlags = 0;
    // The name entries after a cleared game: the name typed, its length, and whether the score
    // did not rank (the table is only shown); the replay slot chosen and the slots' headers.
    char m_nameBuffer[kNameLength + 1] = {};
    int32_t m_nameLength = 0;
    int32_t m_nameViewOnly = 0;
    int32_t m_chosenReplay = 0;
    int32_t m_chosenStage = 0;
    // The key configuration's pad buttons being edited: shot, bomb, slow, pause.
    int16_t m_keyWork[4] = {};
    // The records screen: 0 the score ranking, 1 the spell card history; its access sequence.
    int32_t m_recordsMode = 0;
    AccessSequenceInf m_recordsSequence;
    // Spell practice: the stage (0-6) and card row chosen, and per difficulty entry of that row
    // its card id, -1 for a card not yet met, -2 for none.
    int32_t m_spellStage = 0;
    int32_t m_spellRow = 0;
    int32_t m_spellList[5] = {};
    // The music room: the tracks of musiccmt.txt (the music name loadBgm takes, the title and
    // the comment), the first row shown, the track whose comment the panel shows and how many
    // of its lines, whether a track not yet heard waits for its second confirm; the file's
    // image while the room is open.
    int32_t m_musicTrackCount = 0;
    char m_musicNames[kMusicTracks][64] = {};
    char m_musicTitles[kMusicTracks][66] = {};
    char m_musicComments[kMusicTracks][kMusicCommentLines][66] = {};
    int32_t m_musicTop = 0;
    int32_t m_musicShownTrack = 0;
    int32_t m_musicLinesShown = 0;
    int32_t m_musicWarning = 0;
    FileBuffer m_musicText;
    // The achievement list: the entry its panel shows (-1 none), how far the panel is
    // revealed (0-8), and its access sequence.
    int32_t m_trophyShown = -1;
    int32_t m_trophyStep = 0;
    AccessSequenceInf m_trophySequence;
    // The replays listed: the numbered slots 1-25 in entries 0-24, the user files from 25 on.
    // The scan thread publishes each entry once whole; the main thread frees them only once the
    // scan has ended.
    std::array<std::atomic<ReplayInf*>, kTitleReplayHeaders> m_replayHeaders{};
    std::atomic<uint32_t> m_scanFlags{0};
    // Set by the loader when both animation files are in; the failure path leaves it clear.
    std::atomic<bool> m_loaded{false};
    ThreadInf m_thread;

    TitleInf();
    ~TitleInf();
    TitleInf(const TitleInf&) = delete;
    TitleInf& operator=(const TitleInf&) = delete;

    [[nodiscard]] static size_t getObjectSize() { return sizeof(TitleInf); }

    // Sprites of the title's files into a handle slot; 0 when the script cannot be used.
    AnmVmId createTitleVm(int32_t slot, int32_t script);
    AnmVmId createTitleVVm(int32_t slot, int32_t script);
    // The remove interrupt to the slot's sprite, and the slot cleared.
    void removeVm(int32_t slot);
    void interrupt(int32_t slot, int32_t n);
    void interruptAndRun(int32_t slot, int32_t n);
    [[nodiscard]] bool vmGone(int32_t slot);
    // Timer tests: the frame the timer reaches n; n or more; more than n.
    [[nodiscard]] bool atTimer(int32_t n) const;
    [[nodiscard]] bool fromTimer(int32_t n) const { return m_stateTimer.cur >= n; }
    [[nodiscard]] bool afterTimer(int32_t n) const { return m_stateTimer.cur > n; }
};

extern std::unique_ptr<TitleInf> g_titleInf;
extern int32_t g_titleEntryReason;
extern int32_t g_lastDifficulty;
extern int32_t g_lastCharacter;
extern int32_t g_lastShotType;
extern int32_t g_lastPracticeStage;
// The list position (page * 25 + row) of the replay last started.
extern int32_t g_lastReplay;
// The choices of the last spell practice start, each used once by the next return; -1 none.
extern int32_t g_lastSpellStage;
extern int32_t g_lastSpellRow;
extern int32_t g_lastSpellDifficulty;
// The card rows of each stage: four card ids a row (one per difficulty) on stages 1-6, one on
// the Extra stage; -1 ends a row, rows past a stage's count are zero.
inline constexpr int32_t kSpellPracticeStages = 7;
inline constexpr int32_t kSpellPracticeRows = 13;
inline constexpr int32_t kSpellPracticeRowCounts[kSpellPracticeStages] = {2, 3, 3, 3, 4, 7, 13};
using SpellPracticeLists =
    std::array<std::array<std::array<int32_t, 5>, kSpellPracticeRows>, kSpellPracticeStages>;
extern const SpellPracticeLists g_spellPracticeLists;

[[nodiscard]] TitleInf* createTitle();
void destroyTitle();
uint32_t loadTitle(void* arg);
TaskResult updateTitle(void* arg);
TaskResult drawTitle(void* arg);
void setTitleState(TitleInf* title, int32_t state);
void setTitleSubState(TitleInf* title, int32_t subState);
void dimTitleMenuRow(TitleInf* title, int32_t script);
void signalTitleChild(TitleInf* title, int32_t slot, int32_t script, int32_t n);
[[nodiscard]] AnmVmId getTitleChildId(TitleInf* title, int32_t slot, int32_t script);
// True while the title's loader thread runs.
[[nodiscard]] bool titleLoaderRunning();

// The idle demo: the next demo replay of the archive played, or skipped when it cannot be.
void startIdleDemo();
// The hand-over to the game scene: the starting stage's record made current; the demo
// replay's header (false when it cannot be read or holds no stage).
struct DemoHeaderInf {
    int32_t m_character = 0;
    int32_t m_shotType = 0;
    int32_t m_difficulty = 0;
    int32_t m_firstStage = 0;
};
void setCurrentStageRecord(int32_t stage);
[[nodiscard]] bool readDemoHeader(const char* fileName, DemoHeaderInf* out);

// State handlers; each returns 1.
int32_t updateMainMenu(TitleInf* title);
int32_t updateManual(TitleInf* title);
int32_t updateDifficultySelect(TitleInf* title);
int32_t updateCharacterSelect(TitleInf* title);
int32_t updateShotTypeSelect(TitleInf* title);
int32_t updatePracticeStageSelect(TitleInf* title);
int32_t updateScoreNameEntry(TitleInf* title);
int32_t updateReplaySave(TitleInf* title);
int32_t updateReplaySelect(TitleInf* title);
void drawPracticeStageList(TitleInf* title);
// After a cleared game: the score into the top-10 table under a typed name, then the replay
// into one of the 25 numbered slots.
void drawScoreNameEntry(TitleInf* title);
void drawReplaySave(TitleInf* title);
// The replay select: the list, the stage rows of the chosen replay, and the scan thread that
// reads the headers.
void drawReplayList(TitleInf* title);
uint32_t scanReplays(void* arg);
void releaseTitleReplayHeaders(TitleInf* title);
// "qx09_ud????.rpy" in any letter case.
[[nodiscard]] bool isUserReplayName(const std::string& name);
// The row of a user file: the four characters after "qx09_ud" in place of the number.
void userReplayRowText(const char* fileName, const ReplayInfo* info, char* out, size_t size);
// The sprites of a list screen: its own, the back sprite when it is gone and the text
// overlay's backing.
void showListSprites(TitleInf* title, int32_t script);
// Choosing once the opening frames of a list screen have passed.
void openAfterSixFrames(TitleInf* title);
// The loading icon and the transition effect of a game or replay start.
void startGameFade();
// The last steps of a game start: the fade at timer 10; true from timer 40, when the game is
// handed over.
[[nodiscard]] bool gameFadeDone(TitleInf* title);
// The last choice before a game (the practice stage, the spell card's difficulty): entered,
// chosen from after timer 10, the game started once its fade is done, or left from timer 6 to
// the state before, its slot removed and the cursor popped. Returns 1.
struct GameChoiceSteps {
    void (*enter)(TitleInf* title);
    void (*choose)(TitleInf* title);
    void (*start)(TitleInf* title);
    int32_t leftSlot;
    int32_t backState;
};
int32_t runGameChoice(TitleInf* title, const GameChoiceSteps& steps);
// A row of the top-10 table (place 1-10) and a replay slot's row (number 1-25, info null for
// an empty slot), as the title shows them; every index read from a file is checked.
void scoreRowText(int32_t place, const ScoreEntry& entry, char* out, size_t size);
void replayRowText(int32_t number, const ReplayInfo* info, char* out, size_t size);
// A row of the replay select's first page: a spell practice replay shows its card in place of
// difficulty and stage.
void replayListRowText(int32_t number, const ReplayInfo* info, char* out, size_t size);
// The lowest digit key 1-9 held at this moment, else 0.
[[nodiscard]] int32_t heldLivesDigit();
// The option menu and the key configuration.
void applyVolume(TitleInf* title);
void refreshOptionRows(TitleInf* title);
void refreshKeyConfigRows(TitleInf* title);
void drawKeyConfigNumbers(TitleInf* title);
void assignPadButton(TitleInf* title, int32_t function, int32_t button);
// A volume stepped by the option menu's left (-1) or right (+1): by 5, within 0-100.
[[nodiscard]] int32_t stepVolume(int32_t volume, int32_t direction);
// The image of a digit child of a menu sprite, shown or hidden; nothing when it is gone.
void setTitleChildDigit(TitleInf* title, int32_t slot, int32_t child, int32_t image, bool visible);
// The pad buttons held this frame, numbered as play maps them: the direct pad's (or legacy
// joystick 0's) raw buttons, 0x80 each, and each controller pad's eight buttons as bits 0-7.
struct KeyConfigPadInf {
    std::array<uint8_t, 128> m_raw{};
    std::array<uint8_t, 4> m_xpad{};
};
void readKeyConfigPads(KeyConfigPadInf* out);

// The player data menu and the records screen.
void drawRecords(TitleInf* title);
void drawSpellHistory(TitleInf* title);
// Marks the score data as if everything had been played.
void unlockAll();
// What one frame of a hidden sequence did: done on the frame after the last key was typed;
// taken holds the buttons of a key the sequence took as its next one, which the screen does
// not act on that frame (X is both a key of the sequences and bomb, the screens' cancel).
struct AccessSequenceStep {
    bool done = false;
    uint32_t taken = 0;
};
// One frame of a hidden sequence of scan codes. Shot, bomb, pause or Enter pressed (other than
// by the key the sequence took), a wrong key among codes 0-56, or 300 idle frames start it
// over.
[[nodiscard]] AccessSequenceStep runAccessSequence(AccessSequenceInf* seq,
                                                   std::span<const uint32_t> codes);
// Pages of ten in the spell card history of a difficulty.
[[nodiscard]] int32_t spellHistoryPageCount(int32_t difficulty);
// A card's number (id + 1) as three full-width digits, leading zeros blank; CP932.
[[nodiscard]] std::string spellRowNumber(int32_t cardId);
// Display columns of a CP932 text (double-byte characters take two), and the text padded
// with full-width blanks (and one half-width blank where the width is odd) to that many; a
// wider text stays as it is.
[[nodiscard]] size_t cp932Columns(std::string_view text);
// A name field of the score file up to its size or terminator, no double-byte character split.
[[nodiscard]] std::string boundedName(const char* field, size_t size);
[[nodiscard]] std::string padToColumns(std::string text, size_t columns);
// A history row of a card for a slot (0-8), and its colour (0xBBGGRR); the ten rows of a page
// of a difficulty, a blank " " in white after its last card.
struct SpellHistoryRow {
    std::string m_text;
    uint32_t m_colour = 0;
};
using SpellHistoryPage = std::array<SpellHistoryRow, 10>;
[[nodiscard]] std::string spellHistoryRowText(int32_t cardId, int32_t slot, uint32_t* colour);
[[nodiscard]] SpellHistoryPage spellHistoryPage(int32_t difficulty, int32_t page, int32_t slot);
// Play time in hundredths as hours:minutes:seconds.
void playTimeText(uint64_t hundredths, char* out, size_t size);

int32_t updateOptionMenu(TitleInf* title);
int32_t updateKeyConfig(TitleInf* title);
int32_t updatePlayerDataMenu(TitleInf* title);
int32_t updateRecords(TitleInf* title);

// The music room, and its reading of musiccmt.txt: a line ends at CR or LF with the run of
// line ends after it, and counts only when such an end follows it.
int32_t updateMusicRoom(TitleInf* title);
bool skipCommentLine(const uint8_t*& pos, uint32_t& remaining);
bool readCommentLine(std::span<char> dest, const uint8_t*& pos, uint32_t& remaining);
void parseMusicComments(TitleInf* title, std::span<const uint8_t> text);

// Spell practice: the stage, the card rows of that stage and the difficulty versions of one
// row; left and right switch the character and shot type throughout.
int32_t updateSpellPracticeShot(TitleInf* title);
int32_t updateSpellPracticeList(TitleInf* title);
int32_t updateSpellSelect(TitleInf* title);
void switchSpellPracticeCharacter(TitleInf* title);
void buildSpellList(TitleInf* title, int32_t stage, int32_t row, int32_t* list);
void markSpellDifficulty(TitleInf* title, int32_t entry);
void drawSpellPractice(TitleInf* title);
// A card is met once it has been declared in a game (the totals' attempts).
[[nodiscard]] bool isSpellMet(int32_t cardId);
// A row text of the list: a card not met (or met without a name on record), or met with its
// name (CP932).
[[nodiscard]] std::string spellRowText(int32_t cardId, bool met);
// The achievement list, reached from the player data menu, to which it goes back.
int32_t updateTrophyList(TitleInf* title);
void drawTrophyList(TitleInf* title);

// Clear queries on the score data (clears without a continue, difficulties 0-3).
[[nodiscard]] bool isCharacterCleared(int32_t character);
[[nodiscard]] bool isShotTypeCleared(int32_t character, int32_t shotType);
[[nodiscard]] bool isAnyCleared();
[[nodiscard]] bool isDifficultyAllCleared(int32_t difficulty);
// A clear without a continue by a character and shot type at one difficulty (0-4).
[[nodiscard]] bool hasNoContinueClear(int32_t character, int32_t shotType, int32_t difficulty);

// Menu input on the system input.
[[nodiscard]] bool menuUp();
[[nodiscard]] bool menuDown();
[[nodiscard]] bool menuLeft();
[[nodiscard]] bool menuRight();
[[nodiscard]] bool menuConfirm();
// Bomb or pause pressed; a key the screen left to a hidden sequence does not count.
[[nodiscard]] bool menuCancel(uint32_t taken = 0);
// Up and down move the cursor; true with the move sound when it changed.
[[nodiscard]] bool moveCursorUpDown(MenuCursorInf* menu);
// Any arrow moves the main cursor of a list in the slot's sprite: the move sound, the rows
// unmarked (run) and the new entry marked.
void moveListCursor(TitleInf* title, int32_t slot);

// Tests: the title's globals as at program start.
// The demos found missing this run, one bit each, so that each is logged once.
extern uint32_t g_missingDemosLogged;
void resetTitleForTest();
