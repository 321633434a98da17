// The loading screen: its thread loads what the whole run needs (the system animation files,
// the text overlay, the music table, the effect manager, the achievements and the score
// data) while the main thread shows the logo and the loading icon and makes the textures.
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

[[nodiscard]] LoadingScreenInf* createLoadingScreen();
void destroyLoadingScreen();
// The loading thread's routine; its argument is the loading screen.
uint32_t loadSystemData(void* arg);
// front.anm, effect.anm, bullet.anm, the effect manager and the achievements; 0 or -1.
int32_t loadSystemAnims();
TaskResult tickLoadingScreen(void* arg);
TaskResult drawLoadingScreen(void* arg);
// True while the loading screen's thread runs.
[[nodiscard]] bool loadingScreenThreadRunning();

// The music attenuation in hundredths of a decibel for a music volume in percent: -10000 at
// 0, else -5000 - trunc((1 - (1 - m)^4) x -5000) with m in [0, 1].
[[nodiscard]] int32_t musicAttenuation(int32_t musicVolume);
