// The replay of a game: while a game is played live it is the only road from the system input
// to the play input and records every frame; while a replay is watched it fills the play input
// from the file; in the info mode it only reads a file for the menus' lists.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "game/replay/replay_format.h"

inline constexpr int32_t kReplayChunkFrames = 900;
inline constexpr uint32_t kReplaySavedBit = 0x1;
// The configuration option that adds the slow bit while shot is held.
inline constexpr uint32_t kOptionAutoSlow = 0x200;
inline constexpr char kReplayFolder[] = "replay/";

enum ReplayMode : int32_t { REPLAY_RECORD = 0, REPLAY_PLAYBACK = 1, REPLAY_INFO = 2 };

// Recording buffer of 900 frames.
struct ReplayChunk {
    std::array<uint8_t, kReplayChunkFrames * kReplayEntrySize> m_input{};
    uint32_t m_inputPos = 0;
    std::array<uint8_t, kReplayChunkFrames> m_fps{};
    uint32_t m_fpsPos = 0;

    [[nodiscard]] bool full() const { return m_inputPos >= m_input.size(); }
};

// Playback: where one stage's entries and fps bytes lie in the unpacked body.
struct ReplayStageCursor {
    size_t m_inputStart = 0;
    size_t m_inputPos = 0;
    size_t m_fpsStart = 0;
    size_t m_fpsPos = 0;
    size_t m_fpsEnd = 0;
    const ReplayStage* m_record = nullptr;
    int32_t m_frame = -1;

    void rewind() {
        m_inputPos = m_inputStart;
        m_fpsPos = m_fpsStart;
        m_frame = -1;
    }
};

struct ReplayInf {
    OwnedTask m_calcTask;
    OwnedTask m_fpsDrawTask;
    int32_t m_replayMode = REPLAY_RECORD;
    int32_t m_fastForwarding = 0;
    std::unique_ptr<ReplayFileHeader> m_header;
    std::unique_ptr<ReplayInfo> m_info;
    std::array<std::unique_ptr<ReplayStage>, kReplayStageCount> m_stageRecords;
    std::array<std::list<std::unique_ptr<ReplayChunk>>, kReplayStageCount> m_chunkLists;
    ReplayChunk* m_currentChunk = nullptr;
    std::array<ReplayStageCursor, kReplayStageCount> m_cursors{};
    std::vector<uint8_t> m_unpacked;
    uint8_t m_shownFps = 0;
    int32_t m_stageFrame = -1;
    OwnedTask m_fastForwardTask;
    int32_t m_currentStage = -1;
    uint32_t m_replayFlags = 0;
    std::string m_fileName;

    ReplayInf() = default;
    ReplayInf(const ReplayInf&) = delete;
    ReplayInf& operator=(const ReplayInf&) = delete;
    ~ReplayInf();

    // 0, or -1 when playback cannot load the file.
    [[nodiscard]] int32_t initReplay(int32_t mode, const char* fileName);
    void releaseReplay();
    void setReplayLastStage(int32_t code);
    // Writes "replay/" + the name in the replay folder's parent; 0 saved, -1 not.
    [[nodiscard]] int32_t saveReplay(const char* fileName, const char* playerName, int32_t unused,
                                     int32_t endMark);
    [[nodiscard]] int32_t loadReplay(const char* fileName);
    void beginReplayStage();
    // The game scene's work for a replay kept over a next-stage switch.
    void startNextReplayStage();
    ReplayChunk* appendReplayChunk(int32_t stage);
    void freeReplayChunks(int32_t stage);
    void setTasksEnabled(bool calc, bool others);
    // Playback: whether the file holds the stage's input.
    [[nodiscard]] bool holdsStage(int32_t stage) const {
        return validReplayStage(stage) && m_cursors[static_cast<size_t>(stage)].m_record != nullptr;
    }

    void recordFrame();
    void playFrame();
    [[nodiscard]] TaskResult fastForward();
    void drawFps();

    // The whole file as saveReplay writes it (the counts brought up to date once).
    [[nodiscard]] std::vector<uint8_t> buildReplayFile(int32_t endMark);

private:
    void makeStageRecord(int32_t stage, bool fresh);
    void countStageData();
    void appendFpsByte(uint8_t fps);
    void appendEntry(const ReplayEntry& entry);
};

extern ReplayInf* g_replay;
// The name through which the title names the replay (or demo) to play.
extern char g_replayFileName[256];

// The folder holding the "replay" folder (the user folder); set by start-up.
void setReplayFolder(const std::string& folder);
[[nodiscard]] std::string replayPath(const char* fileName);

[[nodiscard]] std::unique_ptr<ReplayInf> loadReplayInfo(const char* fileName);
// The first stage (0-7) a replay holds, or -1.
[[nodiscard]] int32_t firstReplayStage(const ReplayInf& header);
// True when the replay holds the stage and names a player and difficulty the game has.
[[nodiscard]] bool replayStageWatchable(const ReplayInf& header, int32_t stage);
// The play record made ready to watch a replay read by loadReplayInfo from the stage given:
// the stage and its record, the file's name, who played at what difficulty and the kind of
// play. False, and nothing changed, when the header names no such stage or player.
[[nodiscard]] bool handOverReplay(const ReplayInf& header, int32_t stage);

// The game's recording or playback is kept here from its scene's start-up until deleteReplay,
// which frees it (and nothing else).
ReplayInf* keepReplay(std::unique_ptr<ReplayInf> replay);
void deleteReplay(ReplayInf* replay);

// Task callbacks.
TaskResult recordReplayFrame(void* replay);
TaskResult playReplayFrame(void* replay);
TaskResult replayFastForwardTask(void* replay);
TaskResult replayFastForward(ReplayInf* replay);
TaskResult drawReplayFps(void* replay);

// The fps byte of a measured frame rate: rounded, 255 for 256 or more.
[[nodiscard]] uint8_t replayFpsByte(float rate);
// The colour the fps is shown in.
[[nodiscard]] uint32_t replayFpsColour(uint8_t fps);

// Tests: no replay, the replay folder the executable's.
void resetReplayForTest();
