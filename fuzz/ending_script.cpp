// The ending on arbitrary bytes as its script file, and as the staff roll it chains into: it
// is made, run through the calculation list for a bounded number of frames on changing input
// (shot pressed now and then, skip held in stretches), its pictures loaded from a small file of
// its own, and deleted. Nothing it reads may lie outside the file, and no picture slot but its
// own may be touched. With QX_FUZZ_SEEDS set to a folder, writes seeds made by the data toolkit
// there (the sample endings, when run from the repository, and a few of its own) and stops.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "datakit/anm_asm.h"
#include "datakit/msg_writer.h"
#include "front/ending.h"
#include "fuzz_seeds.h"
#include "game/gamestate.h"
#include "map_archive.h"
#include "platform/os/os.h"

namespace {

const char* const kSeeds[] = {
    "script\n0 pictures 0 \"pics.anm\"\n0 music \"bgm/qx09_15\"\n0 fadein 20\n"
    "0 picture 3 0 1\n0 colour 0x80ff80\n0 line \"a line_with blanks\"\n0 wait 10\n"
    "5 picturenormal 4 0 0\n5 waitpage -1\n6 hidetext\n6 fadeout 10\n6 musicfade\n"
    "7 staffroll\n8 end\n",
    "script\n0 pictures 7 \"pics.anm\"\n0 picture 16 0 0\n0 picture 0 3 99\n0 nop1\n2 end\n",
};

const char* const kPictures = R"(entry
  size 16 16
  name @
  sprite 0 0 8 8
  sprite 8 8 8 8
  script
    0 sprite 0
    0 wait
    1 end
  script
    0 sprite 1
    0 wait
    1 end
)";

constexpr int32_t kFrames = 400;
constexpr int32_t kDifficulty = 1;

std::vector<std::vector<uint8_t>> makeSeeds() {
    return assembledSeeds(
        {std::begin(kSeeds), std::end(kSeeds)}, "data/ending",
        [](const std::string& text, std::vector<uint8_t>* out, std::string* error) {
            return datakit::assembleEnding(text, out, error);
        });
}

MapArchive g_fuzzArchive;

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Frame n's buttons: shot newly pressed every 37 frames, skip held in stretches of 50.
void setInput(int32_t n) {
    const uint32_t shot = n % 37 == 36 ? INPUT_SHOT : 0;
    const uint32_t skip = (n / 50) % 2 == 1 ? INPUT_SKIP : 0;
    g_inputState.m_current = shot | skip;
    g_inputState.m_pressed = shot;
    g_inputState.m_holdCounters[0] = 0;
}

bool picturesLoading() {
    return g_endingInf != nullptr && g_endingInf->m_runner != nullptr &&
           (g_endingInf->m_runner->m_runnerFlags.load() & ENDING_RUNNER_LOADING) != 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeSeedsWhenAsked(makeSeeds);
    std::vector<uint8_t> pictures;
    std::string error;
    if (!datakit::assembleAnm(kPictures, ".", &pictures, &error)) {
        std::abort();
    }
    g_fuzzArchive.m_files["pics.anm"] = std::move(pictures);
    g_fuzzArchive.m_files["trophy.anm"] = g_fuzzArchive.m_files["pics.anm"];
    g_locksEnabled = true;
    setArchiveSource(&g_fuzzArchive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) {
        return 0;
    }
    const std::vector<uint8_t> bytes(data, data + size);
    g_fuzzArchive.m_files["e01.msg"] = bytes;
    g_fuzzArchive.m_files["staff2.msg"] = bytes;
    resetGameStateForTest();
    g_gameState.m_run.m_difficulty = kDifficulty;
    g_inputState = {};
    g_taskLists = std::make_unique<TaskListInf>();
    (void)createAnmManager();
    // A file in a slot beside the ending's: its pictures must never replace it.
    AnmFileInf* neighbour = loadAnmSlot(ANM_SLOT_TROPHY, "trophy.anm");
    if (neighbour != nullptr) {
        neighbour->m_loadStep = 1;
        while (neighbour->m_loadStep != 0 && stepAnmSlots()) {
        }
    }
    if (createEnding() != nullptr) {
        for (int32_t n = 0; n < kFrames && g_endingInf != nullptr &&
                            (g_endingInf->m_endingFlags & ENDING_FINISHED) == 0;
             ++n) {
            // The picture thread waits for textures that only this thread makes.
            for (int32_t i = 0; i < 2000 && picturesLoading(); ++i) {
                (void)stepAnmSlots();
                os::sleepMs(0);
            }
            setInput(n);
            (void)runCalcTasks();
            (void)stepAnmSlots();
            check(anmFileBySlot(ANM_SLOT_TROPHY) == neighbour);
        }
    }
    deleteEnding();
    for (int32_t slot = ANM_SLOT_ENDING_FIRST; slot < ANM_SLOT_ENDING_FIRST + 4; ++slot) {
        (void)stepAnmSlots();
        check(anmFileBySlot(slot) == nullptr);
    }
    unloadAnm(ANM_SLOT_TROPHY);
    shutdownTaskLists();
    destroyAnmManager();
    resetSoundForTest();
    resetLogForTest();
    g_endingRequest = -1;
    return 0;
}
