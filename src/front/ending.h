// The ending: one of sixteen ending scripts with its pictures and music, which for a good
// ending chains into the staff roll of the difficulty. The scene switch makes it when the last
// stage of a game is cleared; the achievement list makes one inside the title.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/app/thread.h"
#include "core/maths/timer.h"
#include "game/msg/msg_file.h"

struct AnmFileInf;
struct MsgInstrInf;

inline constexpr int32_t kEndingCount = 16;
inline constexpr int32_t kEndingGoodCount = 9;
inline constexpr int32_t kEndingStaffFirst = 9;
inline constexpr int32_t kEndingContinueFirst = 13;
inline constexpr int32_t kEndingTextVms = 5;
inline constexpr int32_t kEndingPictureFiles = 4;
inline constexpr int32_t kEndingPictureVms = 16;
inline constexpr int32_t kEndingTextScript = 46;

// m_flags: the staff roll has started (its own staff roll call ends it).
inline constexpr uint32_t ENDING_IN_STAFF_ROLL = 0x4;
// m_endingFlags.
inline constexpr uint32_t ENDING_NEW = 0x1;
inline constexpr uint32_t ENDING_FIRST_GOOD = 0x2;
inline constexpr uint32_t ENDING_FROM_LIST = 0x4;
inline constexpr uint32_t ENDING_FINISHED = 0x8;
// m_runnerFlags.
inline constexpr uint32_t ENDING_RUNNER_SKIPPABLE = 0x1;
inline constexpr uint32_t ENDING_RUNNER_LOADING = 0x2;

// The runner of one script. Its flags word is shared with the picture thread, which clears
// the loading bit once the picture file is published.
struct EndingScriptInf {
    TimerInf m_frameTimer;
    TimerInf m_scriptClock;
    TimerInf m_waitTimer;
    std::array<AnmVmId, kEndingTextVms> m_textVms{};
    // The offset of the next instruction in the ending's message image.
    uint32_t m_scriptOffset = 0;
    std::string m_loadingName;
    std::atomic<uint32_t> m_runnerFlags{0};
    int32_t m_lineIndex = 0;
    uint32_t m_textColour = 0xffffff;
    std::array<AnmFileInf*, kEndingPictureFiles> m_pictureFiles{};
    std::array<AnmVmId, kEndingPictureVms> m_pictureVms{};
    ThreadInf m_thread;
    int32_t m_loadingSlot = 0;
};

struct EndingInf {
    uint32_t m_flags = 0;
    TaskEntryInf m_calcTask;
    OwnedTask m_drawTask;
    MsgFileInf m_message;
    std::unique_ptr<EndingScriptInf> m_runner;
    int32_t m_endingIndex = 0;
    uint32_t m_endingFlags = 0;
    int32_t m_endingFrames = 0;
};

extern std::unique_ptr<EndingInf> g_endingInf;
// An ending chosen from the achievement list, used once; -1 none.
extern int32_t g_endingRequest;
extern const char* const g_endingFileTable[kEndingCount];

// The ending made and published; null when it cannot be made.
[[nodiscard]] EndingInf* createEnding();
[[nodiscard]] int32_t initEnding(EndingInf* ending);
// Destroys and frees the ending when there is one (the scene switch, leaving the ending).
void deleteEnding();
// Stops the runner's thread, removes the tasks, sprites and pictures, and unpublishes the
// ending; the title frees what it made itself this way.
void destroyEnding();
// Reads a message file whole into the ending's image; false (logged) when it cannot be used.
[[nodiscard]] bool loadEndingMessage(EndingInf* ending, const char* name);
TaskResult updateEnding(void* arg);
TaskResult drawEnding(void* arg);
// 0 while running, -1 once finished.
int32_t runEndingScript(EndingInf* ending);
uint32_t loadEndingAssets(void* arg);
// The staff roll of a difficulty: Normal, Hard and Lunatic have their own, the others the first.
[[nodiscard]] const char* staffRollFile(int32_t difficulty);

// Tests: no ending, no request.
void resetEndingForTest();
