// The animation file reader and script checker over an image in memory; a file that passes
// is loaded into a slot with its textures, and every script runs on a sprite for a while.
// With QX_FUZZ_SEEDS set to a folder, writes seed files made by the data toolkit there.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "datakit/anm_asm.h"

namespace {

const char* const kSeeds[] = {
    R"(entry
  size 32 32
  format 5
  texture 32 32 1
    fill FF8040FF
    disc 16 16 8 00000000
  sprite 0 0 16 16
  sprite 16 16 16 16
  script
    0 sprite 1
    0 iset $I0 3
    top:
    1 iadd $I1 1
    1 loop $I0 top 0
    0 posTime 10 4 1 2 3
    0 ring 8
    0 iset $I0 8
    0 child 1
    5 label 2
    0 return
    20 end
  script
    0 fdiv $F0 0.0
    0 flt $F0 1.0 out 0
    out:
    0 randSprite 0 2
    3 wait
    0 label -1
    4 end
entry
  size 16 16
  name @
  sprite 0 0 8 8
  script
    0 end
)",
    R"(entry
  size 64 64
  name @R
  sprite 0 0 64 64
  script
    0 imod3 $I0 $RANDI 0
    0 polar $F0 $F1 $RANDA 10
    1 end
)",
};

void writeSeeds(const std::string& folder) {
    int n = 0;
    for (const char* text : kSeeds) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (datakit::assembleAnm(text, ".", &bytes, &error)) {
            std::ofstream(folder + "/seed" + std::to_string(n++) + ".anm", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    }
}

constexpr int32_t kSlot = ANM_SLOT_STAGE_A;

uint32_t listedSprites() {
    uint32_t n = 0;
    for (AnmVmNode* head : {g_anmManager->m_worldHead, g_anmManager->m_uiHead}) {
        for (AnmVmNode* node = head; node != nullptr; node = node->next) {
            ++n;
        }
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("QX_FUZZ_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    (void)createAnmManager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) {
        return 0;
    }
    // Sprites that multiplied without end in an earlier input ended that game, not this one.
    g_anmManager->m_runaway = false;
    FileBuffer image;
    image.data = std::make_unique<uint8_t[]>(size);
    image.size = static_cast<uint32_t>(size);
    std::memcpy(image.data.get(), data, size);
    auto* file = new AnmFileInf;
    file->m_slot = kSlot;
    std::strcpy(file->m_name, "fuzz.anm");
    if (parseAnmImage(file, std::move(image)) != 0) {
        delete file;
        return 0;
    }
    g_anmManager->m_files[kSlot] = file;
    file->m_loadStep = 1;
    while (file->m_loadStep != 0 && stepAnmSlots()) {
    }
    if (file->ready()) {
        for (int32_t s = 0; s < file->m_scriptCount && s < 8; ++s) {
            AnmVmId id = 0;
            createVm(file, &id, s, -1);
        }
        // Scripts may make children every frame; a tree that grows past the pool ends the run.
        for (int frame = 0; frame < 30 && listedSprites() < kAnmPoolSize; ++frame) {
            (void)updateWorldVms(g_anmManager.get());
            (void)updateUiVms(g_anmManager.get());
        }
    }
    unloadAnm(kSlot);
    (void)updateWorldVms(g_anmManager.get());
    (void)updateUiVms(g_anmManager.get());
    return 0;
}
