// The in-game display: the side panel with its numbers, the life and bomb icons, the labels,
// the banners, the boss countdown, the boss life rings with their marks, the name plate, the
// boss marker and the spell stars. It owns the running dialogue and starts dialogues, music
// titles and the stage end for the enemy script.
#pragma once

#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/maths/spell_time.h"
#include "core/maths/timer.h"
#include "game/msg/msg.h"
#include "game/msg/msg_file.h"

struct AnmFileInf;

inline constexpr int32_t kFrontAnmSlot = 5;
inline constexpr int32_t kStageAnmSlot = 6;
inline constexpr const char* kFrontAnmFile = "fronttr.anm";
inline constexpr int32_t kFrontIconCount = 8;
inline constexpr int32_t kFrontStarCount = 10;
inline constexpr int32_t kFrontBannerDigits = 8;
inline constexpr int32_t kFrontGaugeRings = 4;
inline constexpr int32_t kFrontGaugeSprites = 8;
inline constexpr int32_t kFrontGaugeMarks = 4;
inline constexpr int32_t kFrontGaugeBlocks = 2;

// fronttr.anm's scripts. The boss marker and the three plain gauge sprites share no numbers
// with the character labels (113-121).
enum FrontScript : int32_t {
    FRONT_PANEL = 0,
    FRONT_LIFE_ICON = 30,
    FRONT_BOMB_ICON = 38,
    FRONT_BANNER_BONUS = 61,
    FRONT_BANNER_FAILED = 62,
    FRONT_BANNER_FULL_POWER = 63,
    FRONT_BANNER_KIND3 = 64,
    FRONT_BANNER_EXTEND = 65,
    FRONT_BANNER_KIND6 = 66,
    FRONT_COLLECT_HINT = 69,
    FRONT_STAR = 70,
    FRONT_FRESH_DIFFICULTY = 81,
    FRONT_DIFFICULTY = 87,
    FRONT_SPELL_BOARD = 96,
    FRONT_MARKER = 112,
    FRONT_CHARACTER = 113,
    FRONT_DEMO = 122,
    FRONT_STAGE_CLEAR = 123,
    FRONT_NAME_PLATE = 167,
    FRONT_GAUGE_PLAIN = 380,
    FRONT_GAUGE_RING = 391,
};

// Countdown state bits.
inline constexpr uint32_t kCountdownFaded = 0x200;
inline constexpr uint32_t kCountdownHidden = 0x400;
// m_flags bits.
inline constexpr uint32_t kFrontClearTimer = 0x100;
inline constexpr uint32_t kFrontMarkerPhase = 0x6;

struct BossGaugeInf {
    int32_t m_life = 0;
    float m_shown = 0.0f;
    float m_markFraction[kFrontGaugeMarks] = {};
    int32_t m_markValue[kFrontGaugeMarks] = {};
    // The four rings, then one plain sprite for each mark.
    AnmVmId m_sprites[kFrontGaugeSprites] = {};
    bool m_made = false;
    bool m_nearPlayer = false;
};

struct FrontInf {
    OwnedTask m_calcTask;
    OwnedTask m_idleDrawTask;
    OwnedTask m_drawTask;
    AnmVmId m_lifeIcons[kFrontIconCount] = {};
    AnmVmId m_bombIcons[kFrontIconCount] = {};
    bool m_iconsMade = false;
    AnmVmId m_countdownDigits[2] = {};
    AnmVmId m_bannerDigits[kFrontBannerDigits] = {};
    AnmVmId m_commas[2] = {};
    AnmVmId m_bannerA = 0;
    AnmVmId m_bannerB = 0;
    AnmVmId m_namePlate = 0;
    AnmVmId m_stars[kFrontStarCount] = {};
    int32_t m_starCount = 0;
    AnmVmId m_panel = 0;
    AnmVmId m_difficulty = 0;
    AnmVmId m_character = 0;
    AnmVmId m_freshDifficulty = 0;
    AnmVmId m_marker = 0;
    AnmVmId m_spellBoard = 0;
    bool m_spellBoardOn = false;
    // The two spell card labels that a declaration and a card's end interrupt: the countdown's
    // digits.
    AnmVmId m_spellLabels[2] = {};
    AnmVmId m_musicTitle = 0;
    TimerInf m_musicTitleTimer;
    AnmFileInf* m_stageAnm = nullptr;
    // The dialogue file image (it owns its bytes).
    MsgFileInf m_msgFile;
    int32_t m_scoreShown = 0;
    std::unique_ptr<MsgInf> m_msg;
    int32_t m_bossSeconds = -1;
    int32_t m_bossHundredths = 0;
    int32_t m_lastSeconds = -1;
    uint32_t m_countdownState = 0;
    BossGaugeInf m_gauges[kFrontGaugeBlocks];
    uint32_t m_flags = 0;
    TimerInf m_timer;
    AnmVmId m_clearBonusSprite = 0;
    int32_t m_clearBonus = 0;
    TimerInf m_clearTimer;
    // The dialogue's notice, which the next stage start takes away.
    AnmVmId m_notice = 0;
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<FrontInf>& g_frontInf;
// A dialogue image kept over a retry or a continue, taken by the next loadStageFront.
extern FileBuffer g_preloadedMsg;

// Made by the game scene: fronttr.anm in slot 5, then loadStageFront, then the three tasks
// (disabled until initFrontStage). Null, logged, when a file is missing.
[[nodiscard]] FrontInf* createFront();
void destroyFront();
// The stage's animation file into slot 6 and its dialogue file; -1 (logged) on failure.
[[nodiscard]] int32_t loadStageFront(FrontInf* front);
// The same in two halves for a next stage, whose files a loader reads beside the running
// display: loaded apart, then installed into the display on the main thread.
struct FrontStageFilesInf {
    AnmFileInf* m_stageAnm = nullptr;
    MsgFileInf m_msgFile;
};
[[nodiscard]] int32_t loadStageFrontFiles(FrontStageFilesInf* out);
void installStageFront(FrontInf* front, FrontStageFilesInf&& files);
void initFrontStage(FrontInf* front);
void clearFrontStage(FrontInf* front);

// Whether a dialogue runs, and its release counter (its opcode 12 sets it to 1; 0 without one).
[[nodiscard]] bool dialogueRunning();
[[nodiscard]] int32_t dialogueReleaseCounter();
// n >= 0 dialogue script n; -1 boss music and title; -3 stage music and title; -2 stage end.
void startMsg(int32_t n);
void startStageAnmScript();
// The enemies' writes into the display: the boss's time left, the spell stars and a mark on
// boss 0's gauge (k 0-3, at a fraction of the full life).
void showBossTime(int32_t seconds, int32_t hundredths);
void setSpellStars(int32_t n);
// Mark k of the gauge of the boss in the slot; slots without a gauge keep none.
void setBossGaugeMark(int32_t slot, int32_t k, float fraction, int32_t value);
void showFrontBanner(int32_t number, int32_t kind);
void setLifeIcons(int32_t lives, int32_t pieces);
void setBombIcons(int32_t bombs, int32_t pieces);
// The bomb icons shown for the run's bombs and bomb pieces.
void refreshBombIcons();
void showBossName();
void hideFrontMsg();
void showFrontMsg();
void hideBgmBanner();
void showBgmBanner();
void fadePlayerSprites();
// The stage clear's banner, under which the bonus is printed; it fades at the next stage start.
void showStageClear(int32_t bonus);
// The final clears add their all-clear bonus to the one shown.
void addStageClearBonus(int32_t points);
void hideStageClear();
// The banner is up and has been for fewer than 120 frames: the game scene holds its frame.
[[nodiscard]] bool stageClearHolds();

TaskResult updateFront(void* arg);
TaskResult drawFrontText(void* arg);

// The pieces that carry the arithmetic.
// The interrupt for icon i of 8 with count icons full and the pieces of the next; the piece
// table (lives 0, 2, 3; bombs 0, 2, 4) is read at pieces 0-2 only.
[[nodiscard]] int32_t frontIconInterrupt(int32_t i, int32_t count, int32_t pieces, bool bombs);
// The countdown's two digits, the seconds kept within 0-99.
void countdownDigits(int32_t seconds, int32_t* tens, int32_t* units);
// The countdown's beep interrupt when the seconds fell (0 none) and its sound (-1 none).
[[nodiscard]] int32_t countdownTickInterrupt(int32_t before, int32_t now, int32_t* sound);
// One frame of the gauge's shown fraction: up by 0.025 toward life / max, down at once; a
// maximum of 0 or less shows an empty gauge.
[[nodiscard]] float stepGaugeFraction(float shown, int32_t life, int32_t maxLife);
// The life arc's span for the fraction shown: a full turn (-2 pi) at full life, 0 at none.
[[nodiscard]] float gaugeArcSpan(float shown);
// The angle of a mark on the ring, in [-pi, pi].
[[nodiscard]] float gaugeMarkAngle(float fraction);
// The banner's digits: how many show and which comma scripts (0 none) go with them.
void bannerDigitLayout(int32_t number, int32_t* shown, int32_t* bigComma, int32_t* smallComma);
// The spell card's real-time value as the display shows it: 999.99 when its check fails.
[[nodiscard]] SpellTimeInf shownSpellRealTime(int32_t code);
// The boss marker's alpha from the distance in x to the player; 0 beside the playfield.
[[nodiscard]] int32_t bossMarkerAlpha(float bossX, float playerX);

// The current stage record's dialogue entry k; false when it has none.
[[nodiscard]] bool stageDialogueEntry(int32_t k, int32_t* animIndex, int32_t* script);
// A script of the display's file, removed at the next stage start.
void startFrontScript(int32_t script);
// A script of the stage's animation file as the music title.
void startMusicTitle(int32_t script);

// fronttr.anm in its slot; null while it is not loaded.
[[nodiscard]] AnmFileInf* frontAnmFile();

// Tests: the display destroyed and the dialogue's state reset.
void resetFrontForTest();
