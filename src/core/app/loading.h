// The loading screen's record: the title's loader reads how many frames it has drawn.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/app/tasks.h"
#include "core/app/thread.h"

enum LoadingFlag : uint32_t {
    // Set at creation, cleared when loading has been finished off.
    LOADING_PENDING = 1u << 1,
};

struct LoadingScreenInf {
    uint32_t m_flags = 0;
    TaskEntryInf m_calcEntry;
    TaskEntryInf m_drawEntry;
    ThreadInf m_thread;
    // The sig.anm sprite (an id of the sprite manager).
    uint32_t m_sigSpriteId = 0;
    std::atomic<bool> m_sigReady{false};
    std::atomic<bool> m_asciiReady{false};
    // Set by the thread at its end: whether everything the title needs was loaded.
    std::atomic<bool> m_loadFailed{false};
    bool m_sigShown = false;
    bool m_iconShown = false;
    // Frames drawn; the title's loader reads it.
    std::atomic<int32_t> m_frameCount{0};
};
