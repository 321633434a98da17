// The achievements: their table, loaded once at start from trophy.txt, the grant that records
// one in the score data, and the notice that shows it. Play grants them; the title lists them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/maths/timer.h"

struct AnmFileInf;

inline constexpr int32_t kTrophyCount = 40;
inline constexpr int32_t kTrophyTextSize = 256;
inline constexpr int32_t kTrophyQueueSize = 128;
inline constexpr int32_t kTrophyQueueCapacity = 60;
inline constexpr int32_t kTrophyNoticeFrames = 240;

// Every string stays scrambled in memory; the getters below give them in the clear.
struct TrophyRecord {
    // The achievement number, or -1 when trophy.txt had no record for it.
    int32_t index = -1;
    char name[kTrophyTextSize] = {};
    // Group 0: the three hint lines shown while not earned; group 1: the three shown once earned.
    char lines[2][3][kTrophyTextSize] = {};
};

extern std::array<TrophyRecord, kTrophyCount> g_trophyTable;
// The last string in the clear, valid until the next request.
extern char g_trophyTextBuffer[kTrophyTextSize];

// The popup that announces grants one after another; at most one, g_trophyNotice.
struct TrophyNoticeInf {
    uint32_t m_flags = 0x2;
    OwnedTask m_calcTask;
    OwnedTask m_drawTask;
    AnmFileInf* m_anmFile = nullptr;
    int32_t m_queue[kTrophyQueueSize] = {};
    int32_t m_queueCount = 0;
    int32_t m_queueCapacity = 0;
    int32_t m_prevState = 0;
    int32_t m_state = 0;
    int32_t m_subState = 0;
    TimerInf m_timer;
    AnmVmId m_vms[3] = {};
};

extern std::unique_ptr<TrophyNoticeInf> g_trophyNotice;
// The entry the achievement list shows first.
extern int32_t g_trophyCursor;

// On the loading thread: trophy.anm into its slot, then the table from trophy.txt. 0, or -1
// when trophy.anm cannot be loaded. A missing trophy.txt leaves every record absent.
[[nodiscard]] int32_t loadTrophies();
// The table from a trophy.txt image: "@N" opens record N (0-39), whose name and six lines
// follow; a line starting with '\' ends the data; other lines are skipped.
void parseTrophyText(std::span<const uint8_t> text);

// Records achievement n in the score data and announces it. Null when it was already earned
// (or cannot be recorded) or the notice cannot be shown; else the notice.
TrophyNoticeInf* unlockTrophy(int32_t n);
// Removes the notice's tasks and sprites and frees it when there is one.
void destroyTrophyNotice();
void setTrophyNoticeState(TrophyNoticeInf* notice, int32_t state);
TaskResult updateTrophyNotice(void* arg);
// Whether achievement n's flag byte is set in the score data.
[[nodiscard]] bool isTrophyEarned(int32_t n);

// The record absent, its strings random bytes from g_effectRng, each starting with a
// scrambled terminator.
void initTrophyRecord(TrophyRecord* record);
// trophy.txt's lines (see core/files/text_lines.h): false when the data ends before a line end.
bool skipTrophyLine(const uint8_t*& pos, uint32_t& remaining);
bool readTrophyLine(std::span<char> dest, const uint8_t*& pos, uint32_t& remaining);
// In place, the terminator included; the field is kTrophyTextSize bytes.
void scrambleTrophyText(char* text);
// Into g_trophyTextBuffer; never reads or writes past one field.
const char* descrambleTrophyText(const char* scrambled);
// In the clear, or null when record n is absent.
[[nodiscard]] const char* getTrophyName(int32_t n);
[[nodiscard]] const char* getTrophyLine(int32_t n, int32_t group, int32_t line);

// Tests: every record absent, no notice, the list's cursor at 0.
void resetTrophiesForTest();
