// The play record: the current run, what every gameplay subsystem reads and updates, and the
// run-state block that replays store byte for byte for every stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/files/bytes.h"
#include "core/maths/timer.h"

// m_playMode bits.
inline constexpr uint32_t PLAY_MODE_RESTART_SAME_STAGE = 0x1;
inline constexpr uint32_t PLAY_MODE_NEXT_STAGE = 0x2;
inline constexpr uint32_t PLAY_MODE_HISCORE_BEATEN = 0x4;
inline constexpr uint32_t PLAY_MODE_KEEP_CONTINUES = 0x8;
inline constexpr uint32_t PLAY_MODE_KIND_MASK = 0x30;
inline constexpr uint32_t PLAY_MODE_DEMO_FROM_ARCHIVE = 0x40;

// The play kind in bits 4-5 of m_playMode.
enum PlayKind : int32_t {
    PLAY_KIND_NORMAL = 0,
    PLAY_KIND_STAGE_PRACTICE = 1,
    PLAY_KIND_SPELL_PRACTICE = 2,
};

// m_stateFlags bits.
inline constexpr uint32_t RUN_FLAG_TOKEN_MODE = 0x2;
inline constexpr uint32_t RUN_FLAG_TOKEN_MODE_ENDING = 0x4;
// Set and cleared by the enemy script: the end of a token mode leaves the running spell card as
// it is.
inline constexpr uint32_t RUN_FLAG_SCRIPT_SPARES_CARD = 0x800;

inline constexpr int32_t kMaxBombs = 8;
inline constexpr int32_t kTokenSlotCount = 5;
inline constexpr int32_t kBannerFullPower = 2;

struct RunStateInf {
    int32_t m_stage = 0;
    int32_t m_startStage = 0;
    int32_t m_section = 0;
    int32_t m_stageFrame = 0;
    int32_t m_stageFrame2 = 0;
    int32_t m_musicFrame = 0;
    int32_t m_character = 0;
    int32_t m_shotType = 0;
    int32_t m_score = 0;
    int32_t m_difficulty = 0;
    int32_t m_continues = 0;
    int32_t m_rank = 0;
    int32_t m_graze = 0;
    int32_t m_graze2 = 0;
    int32_t m_spellId = 0;
    int32_t m_misses = 0;
    int32_t m_reserved40 = 0;
    int32_t m_pointItems = 0;
    int32_t m_pointValue = 0;
    int32_t m_pointValueStart = 0;
    int32_t m_pointValueCap = 0;
    int32_t m_power = 0;
    int32_t m_powerMax = 0;
    int32_t m_powerPerLevel = 0;
    int32_t m_reserved60 = 0;
    int32_t m_lives = 0;
    int32_t m_lifePieces = 0;
    int32_t m_extends = 0;
    int32_t m_bombs = 0;
    int32_t m_bombPieces = 0;
    int32_t m_respawnBombs = 0;
    int32_t m_enemyTally1 = 0;
    int32_t m_enemyTally2 = 0;
    int32_t m_tokenStock = 0;
    int32_t m_tokenSlots[kTokenSlotCount] = {};
    int32_t m_tokenQueueCount = 0;
    int32_t m_tokenQueue[kTokenSlotCount] = {};
    TimerInf m_tokenIdleTimer;
    TimerInf m_modeTimer;
    int32_t m_modeDuration = 0;
    int32_t m_modeKind = 0;
    int32_t m_modeBonus = 0;
    uint32_t m_stateFlags = 0;

    // Sets RUN_FLAG_SCRIPT_SPARES_CARD to bit 0 of value; that flag when the bit changed, else 0.
    uint32_t setGameFlag800(int32_t value);
    // Adds power up to m_powerMax; true when the power level changed.
    bool addToCappedCounter(int32_t amount);
    void setBombCount(int32_t n);
    void addBombPiece();
    // Copies the run words and rebuilds both timers from the source's current counts.
    void copyRunState(const RunStateInf& src);

    bool operator==(const RunStateInf& other) const;
};

// Size of a run state on file.
inline constexpr size_t kRunStateSize = 236;

// The run state as stored in replays: every field little-endian at its fixed offset, the
// timers 20 bytes each.
void writeRunState(ByteWriter& out, const RunStateInf& run);
// Reads kRunStateSize bytes; false (and the reader failed) when fewer remain.
[[nodiscard]] bool readRunState(ByteReader& in, RunStateInf* run);

struct ScoreFileInf;

struct GameStateInf {
    int32_t m_hiScore = 0;
    int32_t m_hiScoreContinues = 0;
    uint32_t m_playMode = 0;
    int32_t m_practiceLives = 0;
    int32_t m_credits = 0;
    int32_t m_titleIdleFrames = 0;
    int32_t m_demoIndex = 0;
    RunStateInf m_run;
    int32_t m_demoSavedDifficulty = 0;
    double m_lastTimeStamp = 0.0;

    GameStateInf() { m_run.m_difficulty = 1; }

    [[nodiscard]] int32_t getDifficulty() const { return m_run.m_difficulty; }
    [[nodiscard]] bool isSpellPractice() const {
        return (m_playMode & PLAY_MODE_KIND_MASK) == static_cast<uint32_t>(PLAY_KIND_SPELL_PRACTICE)
                                                         << 4;
    }
    // The play kind (0-2) from bits 4-5 of m_playMode.
    [[nodiscard]] int32_t playKind() const {
        return static_cast<int32_t>((m_playMode & PLAY_MODE_KIND_MASK) >> 4);
    }
    void setPlayMode(int32_t kind);
    // Adds the real time since the last accounting to the play-time totals.
    void addPlayTime();

    // The reset for a fresh game, once the title has written stage, start stage, character,
    // shot type, difficulty, play kind, spell id and practice lives. countPlay: a live game
    // outside the achievement-list Extra mode, whose slot's play count goes up.
    void resetForFreshGame(ScoreFileInf* score, bool countPlay);
    // The start power, once the player has set m_powerMax and m_powerPerLevel.
    void setStartPower();
    // A start-up that is not a fresh game (next stage).
    void keepHiScoreForNextStage();
};

extern GameStateInf g_gameState;

// Written by the front end when it starts a game, read by the game scene: the special mode (1
// only for an Extra game from the achievement list, else -1) and the transition effect's sprite.
extern int32_t g_specialMode;
extern uint32_t g_menuFadeVm;

// The play record's current stage, as the enemy instructions read it.
[[nodiscard]] inline int32_t getRunStage() {
    return g_gameState.m_run.m_stage;
}

// Tests: the play record as at program start.
void resetGameStateForTest();
