// qxreplay FILE.rpy: watches a replay without a window on the data beside this program and
// prints the state hash of every frame, so that builds can be compared on one replay.
// Exit status 0 played, 1 bad use, 2 the replay or the game was refused.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/app/system.h"
#include "core/log/log.h"
#include "game/gamestate.h"
#include "game/replay/headless_run.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scene/state_hash.h"
#include "qxreplay/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Frames past the recorded input before giving up on a game that does not end by itself.
constexpr int64_t kSpareFrames = 600;

void printLog() {
    std::fwrite(g_log.m_text, 1, g_log.length(), stderr);
}

// The first stage the replay holds and the frames it recorded in all; -1 when refused.
int32_t firstStage(const char* name, int64_t* frames) {
    const std::unique_ptr<ReplayInf> info = loadReplayInfo(name);
    if (!info) {
        return -1;
    }
    int32_t first = -1;
    *frames = 0;
    for (int32_t stage = 0; stage < kReplayStageCount; ++stage) {
        if (const ReplayStage* record = info->m_cursors[stage].m_record) {
            first = first < 0 ? stage : first;
            *frames += record->m_entryCount;
        }
    }
    return first;
}

int32_t play(const fs::path& replay) {
    ScratchFolder folder;
    std::error_code ec;
    if (!folder.make("qxreplay") ||
        !fs::copy_file(replay, folder.path() / "replay" / replay.filename(), ec)) {
        std::fprintf(stderr, "qxreplay: %s cannot be read\n", replay.string().c_str());
        return 2;
    }
    if (!beginHeadlessRun("qx09.dat", folder.path().string().c_str())) {
        printLog();
        return 2;
    }
    const std::string name = replay.filename().string();
    int64_t recorded = 0;
    const int32_t stage = firstStage(name.c_str(), &recorded);
    if (stage < 0 || stage >= kStageRecordCount) {
        printLog();
        std::fprintf(stderr, "qxreplay: %s is refused\n", name.c_str());
        endHeadlessRun();
        return 2;
    }
    g_gameState.m_run.m_stage = stage;
    g_currentStageRecord = &g_stageRecords[stage];
    std::snprintf(g_replayFileName, sizeof g_replayFileName, "%s", name.c_str());
    if (!startHeadlessGame(1)) {
        printLog();
        std::fprintf(stderr, "qxreplay: %s could not be played\n", name.c_str());
        endHeadlessRun();
        return 2;
    }
    int64_t frames = 0;
    int32_t shownStage = -1;
    int32_t stageFrame = 0;
    uint64_t hash = 0;
    bool going = true;
    while (going && frames < recorded + kSpareFrames) {
        going = runHeadlessFrame(0);
        if (g_gameState.m_run.m_stage != shownStage) {
            shownStage = g_gameState.m_run.m_stage;
            stageFrame = 0;
        }
        hash = hashGameState();
        std::printf("%d %d %016" PRIx64 "\n", shownStage, stageFrame, hash);
        ++stageFrame;
        ++frames;
    }
    std::printf("%s: %" PRId64 " frames, %" PRId64 " recorded, last stage %d, last hash %016" PRIx64
                ", %s\n",
                name.c_str(), frames, recorded, shownStage, hash,
                going ? "the game went on" : "the game ended");
    endHeadlessRun();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qxreplay FILE.rpy\n");
        return 1;
    }
    return play(fs::absolute(argv[1]));
}
