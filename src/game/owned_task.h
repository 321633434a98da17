// Heap task entries owned by a game object: removed from the lists (or freed when there are
// none) and the owner's pointer cleared.
#pragma once

#include "core/app/tasks.h"

inline void removeOwnedTask(TaskEntryInf** entry) {
    if (*entry == nullptr) {
        return;
    }
    if (g_taskLists != nullptr) {
        removeTaskEntry(g_taskLists, *entry);
    } else {
        delete *entry;
    }
    *entry = nullptr;
}
