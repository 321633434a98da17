// Saving and loading a replay: the counts brought up to date once, the body built in one
// buffer, the file replaced whole; a file is read whole and taken only when it checks out.
#include <cstring>
#include <memory>

#include "core/app/frame.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "game/gamestate.h"
#include "game/replay/replay.h"
#include "platform/os/os.h"

void ReplayInf::countStageData() {
    for (int32_t stage = 0; stage < kReplayStageCount; ++stage) {
        ReplayStage* record = m_stageRecords[stage].get();
        if (record == nullptr) {
            continue;
        }
        record->m_dataBytes = 0;
        for (const auto& chunk : m_chunkLists[stage]) {
            record->m_dataBytes += static_cast<int32_t>(chunk->m_inputPos + chunk->m_fpsPos);
            record->m_entryCount += static_cast<int32_t>(chunk->m_inputPos / kReplayEntrySize);
        }
    }
}

std::vector<uint8_t> ReplayInf::buildReplayFile(int32_t endMark) {
    if (m_info == nullptr) {
        return {};
    }
    if ((m_replayFlags & kReplaySavedBit) == 0) {
        if (endMark != 0 && validReplayStage(m_currentStage)) {
            appendEntry({kReplayEndMarkWord, kReplayEndMarkWord, kReplayEndMarkWord});
        }
        countStageData();
        m_replayFlags |= kReplaySavedBit;
    }
    std::vector<ReplayStageData> stages;
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t stage = 0; stage < kReplayStageCount; ++stage) {
        // A next stage's record is made as its start-up ends, and gets its run and its input
        // only once the stage begins: saved between the two, it would hold a run of zeros that
        // a watcher could not play on from.
        if (m_stageRecords[stage] == nullptr || m_chunkLists[stage].empty()) {
            continue;
        }
        first = first < 0 ? stage : first;
        last = stage;
        ReplayStageData& data = stages.emplace_back();
        data.m_record = *m_stageRecords[stage];
        for (const auto& chunk : m_chunkLists[stage]) {
            data.m_input.insert(data.m_input.end(), chunk->m_input.begin(),
                                chunk->m_input.begin() + chunk->m_inputPos);
            data.m_fps.insert(data.m_fps.end(), chunk->m_fps.begin(),
                              chunk->m_fps.begin() + chunk->m_fpsPos);
        }
    }
    m_info->m_stageCount = static_cast<int32_t>(stages.size());
    m_info->m_score = g_gameState.m_run.m_score;
    m_info->m_slowRate = 0.0f;
    if (g_fpsCounter != nullptr && g_fpsCounter->m_expectedFrames > 0.0) {
        m_info->m_slowRate = static_cast<float>(
            100.0 - 100.0 * (g_fpsCounter->m_effectiveFrames / g_fpsCounter->m_expectedFrames));
    }
    return packReplayFile(buildReplayBody(*m_info, stages), *m_info, first, last);
}

int32_t ReplayInf::saveReplay(const char* fileName, const char* playerName, int32_t,
                              int32_t endMark) {
    if (m_info == nullptr) {
        return -1;
    }
    std::memset(m_info->m_name, ' ', kReplayNameLength);
    const size_t n = playerName != nullptr ? strnlen(playerName, kReplayNameLength) : 0;
    std::memcpy(m_info->m_name, playerName, n);
    m_info->m_name[kReplayNameLength] = 0;
    const std::vector<uint8_t> file = buildReplayFile(endMark);
    const std::string path = replayPath(fileName);
    // A file there that is no replay is somebody's: it is moved aside, never written over.
    if (fileExists(path.c_str()) && loadReplayInfo(fileName) == nullptr &&
        keepUnreadableFile(path.c_str()) == KeptFile::Failed) {
        return -1;
    }
    if (!os::makeFolder(replayPath(""))) {
        logErrorPrintf(&g_log, "error : %s cannot be made (%s): the replay is not saved\r\n",
                       replayPath("").c_str(), os::lastErrorText().c_str());
        return -1;
    }
    if (writeFileWhole(path.c_str(), file.data(), file.size()) != 0) {
        logErrorPrintf(&g_log, "error : %s write error %s\r\n", path.c_str(),
                       os::lastErrorText().c_str());
        return -1;
    }
    return 0;
}

int32_t ReplayInf::loadReplay(const char* fileName) {
    m_fileName = fileName != nullptr ? fileName : "";
    const bool demo = (g_gameState.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE) != 0;
    FileBuffer file;
    uint32_t size = 0;
    std::string path = m_fileName;
    if (demo) {
        file = readFileWhole(m_fileName.c_str(), &size, 0);
    } else {
        path = replayPath(m_fileName.c_str());
        if (!fileExists(path.c_str())) {
            return -1;
        }
        file = readFileWhole(path.c_str(), &size, 1);
        if (file) {
            debugLog("%s open ...\r\n", path.c_str());
        } else {
            logPrintf(&g_log, "error : %s cannot be read\r\n", path.c_str());
        }
    }
    if (!file) {
        return -1;
    }
    std::string reason;
    std::optional<ParsedReplay> parsed = parseReplayFile(file.bytes(), demo, &reason);
    if (!parsed) {
        logErrorPrintf(&g_log, "error : %s cannot be played: %s\r\n", path.c_str(), reason.c_str());
        return -1;
    }
    m_header = std::make_unique<ReplayFileHeader>(parsed->m_header);
    m_info = std::make_unique<ReplayInfo>(parsed->m_info);
    // A replay read for a list keeps what its rows draw, not its input: a list of 75 would
    // otherwise hold 75 whole bodies.
    const bool listed = m_replayMode == REPLAY_INFO;
    m_unpacked = listed ? std::vector<uint8_t>{} : std::move(parsed->m_body);
    for (int32_t stage = 0; stage < kReplayStageCount; ++stage) {
        const ReplayStageView& view = parsed->m_stages[stage];
        m_stageRecords[stage].reset();
        m_cursors[stage] = ReplayStageCursor{};
        // Older saves may hold a next stage's record saved before that stage began: a run of
        // zeros and no input, which nothing can be played on from. The replay ends before it.
        if (!view.m_present || view.m_record.m_run.m_stage != stage) {
            continue;
        }
        m_stageRecords[stage] = std::make_unique<ReplayStage>(view.m_record);
        if (listed) {
            continue;
        }
        ReplayStageCursor& cursor = m_cursors[stage];
        cursor.m_record = m_stageRecords[stage].get();
        cursor.m_inputStart = view.m_inputStart;
        cursor.m_fpsStart = view.m_fpsStart;
        cursor.m_fpsEnd = view.m_fpsStart + view.m_fpsCount;
        cursor.rewind();
    }
    if (firstReplayStage(*this) < 0) {
        // Kept as read, but nothing in it can be watched.
        logPrintf(&g_log, "info : %s holds no stage (its stage count is %d)\r\n", path.c_str(),
                  static_cast<int>(m_info->m_stageCount));
    }
    return 0;
}
