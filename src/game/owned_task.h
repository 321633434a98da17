// Heap task entries owned by a game object: removed from the lists (or freed when there are
// none) and the owner's pointer cleared.
#pragma once

#include "core/app/tasks.h"

inline void removeOwnedTask(TaskEntryInf** entry) {
    if (*entry == nullptr) {
        return;
    }
    if (g_taskLists != nullptr) {
        removeTaskEntry(g_taskLists.get(), *entry);
    } else {
        freeTaskEntry(*entry);
    }
    *entry = nullptr;
}

// A heap entry for the owner's tick, disabled, in the calculation or the drawing list (when the
// lists exist).
inline TaskEntryInf* makeOwnedTask(TaskTickFn tick, void* arg, int32_t priority, bool draw) {
    TaskEntryInf* entry = newTaskEntry(tick);
    entry->m_arg = arg;
    entry->setEnabled(false);
    if (g_taskLists != nullptr) {
        (void)(draw ? addDrawTask(entry, priority) : addCalcTask(entry, priority));
    }
    return entry;
}
