// A file read into an animation slot with its textures made as the main thread would, so that
// the game object that holds the slot finds it ready.
#pragma once

#include <cstdint>

#include "anm/anm_file.h"

inline bool loadAnmSlotReady(int32_t slot, const char* name) {
    AnmFileInf* file = loadAnmSlot(slot, name);
    if (file == nullptr) {
        return false;
    }
    file->m_loadStep = 1;
    for (int i = 0; i < 100 && file->m_loadStep != 0; ++i) {
        if (!stepAnmSlots()) {
            return false;
        }
    }
    return file->ready();
}
