// An animation file assembled from its text form into a file slot (the effect slot unless
// told), textures made, for the sprite and bullet benchmarks; null when it does not assemble or
// load.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "datakit/anm_asm.h"

inline AnmFileInf* loadBenchAnmFile(std::string_view text, int32_t slot = ANM_SLOT_EFFECT) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!datakit::assembleAnm(text, ".", &bytes, &error)) {
        return nullptr;
    }
    FileBuffer image;
    image.size = static_cast<uint32_t>(bytes.size());
    image.data = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(image.data.get(), bytes.data(), bytes.size());
    auto* file = new AnmFileInf;
    file->m_slot = slot;
    if (parseAnmImage(file, std::move(image)) != 0) {
        delete file;
        return nullptr;
    }
    g_anmManager->m_files[slot] = file;
    file->m_loadStep = 1;
    while (file->m_loadStep != 0 && stepAnmSlots()) {
    }
    return file;
}
