// A stage record of a replay with scripted input, for the tests' and fuzz seeds' replays: the
// frame count as entries, one fps byte each 30 frames.
#pragma once

#include <cstdint>

#include "game/replay/replay_format.h"

namespace datakit {

inline ReplayStageData sampleReplayStage(uint16_t stage, int32_t frames) {
    ReplayStageData data;
    data.m_record.m_stage = stage;
    data.m_record.m_seed = static_cast<uint16_t>(0x1234 + stage);
    data.m_record.m_run.m_stage = stage;
    data.m_record.m_run.m_lives = 2;
    for (int32_t f = 0; f < frames; ++f) {
        if (f % 30 == 0) {
            data.m_fps.push_back(static_cast<uint8_t>(60 - f / 30));
        }
        uint8_t entry[kReplayEntrySize];
        writeReplayEntry(entry, {static_cast<uint16_t>(f), static_cast<uint16_t>(f & 1), 0});
        data.m_input.insert(data.m_input.end(), entry, entry + kReplayEntrySize);
    }
    data.m_record.m_entryCount = frames;
    data.m_record.m_dataBytes = static_cast<int32_t>(data.m_input.size() + data.m_fps.size());
    return data;
}

} // namespace datakit
