// qxreplay [--parts] FILE.rpy: watches a replay without a window on the data beside this program
// and prints the whole-state hash of every frame (with --parts, one hash a subsystem), then a
// line with the frames, the last stage, the score and the last hash, so that builds and machines
// can be compared on one replay.
// Exit status 0 played, 1 bad use, 2 the replay or the game was refused.
#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/system_tasks.h"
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

// The frames the replay recorded in all, from its stage records: a header read for a list has
// no input cursors.
int64_t recordedFrames(const ReplayInf& header) {
    int64_t frames = 0;
    for (const std::unique_ptr<ReplayStage>& record : header.m_stageRecords) {
        if (record != nullptr) {
            frames += record->m_entryCount;
        }
    }
    return frames;
}

// The frame's line; the whole-state hash out.
uint64_t printFrame(int32_t stage, int32_t frame, bool parts) {
    const std::array<uint64_t, kStatePartCount> hashes = hashGameStateParts();
    const uint64_t whole = hashOfStateParts(hashes);
    if (!parts) {
        std::printf("%d %d %016" PRIx64 "\n", stage, frame, whole);
        return whole;
    }
    std::printf("%d %d", stage, frame);
    for (int32_t i = 0; i < kStatePartCount; ++i) {
        std::printf(" %s=%016" PRIx64, statePartName(static_cast<StatePart>(i)),
                    hashes[static_cast<size_t>(i)]);
    }
    std::printf("\n");
    return whole;
}

int32_t play(const fs::path& replay, bool parts) {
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
    // Handed over as the title's replay select does: the player it recorded, from its first
    // stage.
    const std::unique_ptr<ReplayInf> header = loadReplayInfo(name.c_str());
    if (header == nullptr || !handOverReplay(*header, firstReplayStage(*header))) {
        printLog();
        std::fprintf(stderr, "qxreplay: %s is refused\n", name.c_str());
        endHeadlessRun();
        return 2;
    }
    const int64_t recorded = recordedFrames(*header);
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
        hash = printFrame(shownStage, stageFrame, parts);
        ++stageFrame;
        ++frames;
    }
    std::printf("%s: %" PRId64 " frames, %" PRId64 " recorded, last stage %d, score %" PRId64
                ", last hash %016" PRIx64 ", %s\n",
                name.c_str(), frames, recorded, shownStage,
                static_cast<int64_t>(g_gameState.m_run.m_score), hash,
                going ? "the game went on" : "the game ended");
    endHeadlessRun();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool parts = argc == 3 && std::string(argv[1]) == "--parts";
    if (argc != 2 && !parts) {
        std::fprintf(stderr, "usage: qxreplay [--parts] FILE.rpy\n");
        return 1;
    }
    return play(fs::absolute(argv[argc - 1]), parts);
}
