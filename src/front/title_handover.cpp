/*
 * Points the current stage record at a chosen stage and reads from a replay file the player,
 * difficulty and first recorded stage it starts with.
 */
#include <cstdio>

#include "front/title.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"

void setCurrentStageRecord(int32_t stage) {
    // An index out of range leaves the current record as it was.
    if (stage >= 0 && stage < kStageRecordCount) {
        g_currentStageRecord = &g_stageRecords[stage];
    }
}

bool readDemoHeader(const char* fileName, DemoHeaderInf* out) {
    std::snprintf(g_replayFileName, sizeof g_replayFileName, "%s", fileName);
    const std::unique_ptr<ReplayInf> replay = loadReplayInfo(g_replayFileName);
    if (replay == nullptr) {
        return false;
    }
    bool found = false;
    if (replay->m_info != nullptr) {
        // The lowest stage with a record wins: records for 2 and 3 give 2.
        for (int32_t s = 0; s < kReplayStageCount && !found; ++s) {
            if (replay->m_stageRecords[s] != nullptr) {
                out->m_firstStage = s;
                found = true;
            }
        }
        out->m_character = replay->m_info->m_character;
        out->m_shotType = replay->m_info->m_shotType;
        out->m_difficulty = replay->m_info->m_difficulty;
    }
    replay->releaseReplay();
    return found;
}
