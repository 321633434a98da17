// The spell card: a boss's named attack with a time limit and a capture bonus that shrinks as
// the card runs. One object exists while a game scene runs; the enemy script declares and ends
// its cards, the player's hit, a bomb, a token mode and the boss's time running out can cost
// the bonus, and the score data counts every attempt and capture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"

inline constexpr int32_t kSpellNameLength = 64;
// The font a card's name is drawn in.
inline constexpr int32_t kSpellNameFont = 0;
inline constexpr int32_t kSpellCardIds = 101;
inline constexpr int32_t kSpellInitialBonusCap = 999999999;
// The card whose bombs first clear the bullets around the player.
inline constexpr int32_t kSpellCardLast = 100;

// m_flags bits.
inline constexpr uint32_t kSpellCardActive = 0x1;
inline constexpr uint32_t kSpellCardCapturable = 0x2;
inline constexpr uint32_t kSpellCardNameAway = 0x4;
inline constexpr uint32_t kSpellCardSurvival = 0x8;
inline constexpr uint32_t kSpellCardAuraRemoved = 0x10;
inline constexpr uint32_t kSpellCardBombed = 0x20;
inline constexpr uint32_t kSpellCardTiming = 0x40;
inline constexpr uint32_t kSpellCardTimedOut = 0x80;
inline constexpr uint32_t kSpellCardNameBottom = 0x100;
inline constexpr uint32_t kSpellCardKeepStage = 0x200;

struct SpellCardInf {
    uint32_t m_objectFlags = 0x2;
    OwnedTask m_calcTask;
    OwnedTask m_drawTask;
    AnmVmId m_backgroundVm = 0;
    AnmVmId m_nameVms[3] = {};
    AnmVmId m_auraVm = 0;
    TimerInf m_time;
    char m_name[kSpellNameLength] = {};
    int32_t m_cardId = 0;
    uint32_t m_flags = 0;
    int32_t m_bonus = 0;
    int32_t m_initialBonus = 0;
    int32_t m_duration = 0;
    int32_t m_timingIndex = 0;
    int32_t m_activeFrames = 0;
    int32_t m_lastActiveFrames = 0;
    double m_startClock = 0.0;
    double m_secondClock = 0.0;
    int32_t m_realTimeValue = 0;
    Vec3 m_followPos;

    // Made with both tasks registered disabled (the stage start enables them); g_spellCard.
    [[nodiscard]] static SpellCardInf* create();
    // The same, made apart (on a loader thread): the caller publishes it as g_spellCard.
    [[nodiscard]] static std::unique_ptr<SpellCardInf> make();
    void destroy();
    void enableTasks();

    void declare(int32_t id, const char* name, int32_t duration, int32_t background);
    void end();
    static TaskResult calc(void* arg);
    static TaskResult draw(void* arg);
    // 0 when the real-time value's check digits agree, 1 when they do not.
    [[nodiscard]] int32_t checkTimeValue() const;

    [[nodiscard]] bool active() const { return (m_flags & kSpellCardActive) != 0; }
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<SpellCardInf>& g_spellCard;

// Queues the glyphs of a card's name as its declaration will draw them.
void queueSpellNameGlyphs(const char* name);

// Difficulty by card id: 0-3 for cards 0-87 (id mod 4), 4 (Extra) for 88-100.
extern const std::array<int8_t, kSpellCardIds> g_spellDifficultyTable;
[[nodiscard]] int32_t countSpellsOfDifficulty(int32_t difficulty);

// Interrupt n to the in-game display's two spell card labels, each run one frame.
void refreshSpellHudVms(int32_t n);

// The enemy script's flags of the card: 0x8 survival, 0x10 aura removed (its sprite goes too),
// 0x100 the name moves to the bottom.
void setSpellCardFlag(uint32_t flag, bool on);

// The capture check of a hit, a bomb start, a token mode's end and a boss time-out: a card 60
// frames old or more loses its bonus; a younger one takes its bomb mark while a bomb runs.
void spellCardCaptureCheck();
// The card's flags; 0 without a card.
[[nodiscard]] uint32_t spellCardFlags();
// A boss's time ran out: the card's time-out mark, then the capture check.
void spellCardTimedOut();

// One step of the bonus decay: from time 300 on, a third of the initial bonus is left by the end
// of the duration, in multiples of 10. Survival cards and durations of 300 or less keep it.
[[nodiscard]] int32_t decaySpellBonus(int32_t bonus, int32_t initial, int32_t duration,
                                      int32_t time, bool survival);
// The capture history as the card shows it (game or practice counts).
void formatSpellHistory(int32_t captures, int32_t attempts, char (&out)[32]);

// The frame loop's real-time record of the card, once per drawn frame.
void measureSpellRealTime();
// Games the tools run headless have no real time: there the cards are timed by the frames
// run, each a sixtieth of a second, so that their recordings keep times that pass the check.
void timeSpellCardsByFrames(bool byFrames);
void countSpellClockFrame();

// Tests: no spell card.
void resetSpellCardForTest();
