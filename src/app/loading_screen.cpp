#include "app/loading_screen.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "anm/anm_file.h"
#include "anm/anm_system.h"
#include "anm/ascii.h"
#include "anm/draw_stages.h"
#include "anm/effect.h"
#include "app/app.h"
#include "core/app/frame_order.h"
#include "core/app/system.h"
#include "core/files/config.h"
#include "core/log/log.h"
#include "core/maths/numeric.h"
#include "core/sound/bgm.h"
#include "core/sound/sound.h"
#include "game/game_system.h"
#include "game/trophy/trophy.h"

namespace {

enum AnmSlotId : int32_t {
    SLOT_TEXT = 0,
    SLOT_SIG = 1,
    SLOT_FRONT = 5,
    SLOT_BULLET = 7,
    SLOT_EFFECT = 8,
    SLOT_TROPHY = 27,
};

// How long the main thread keeps making textures for a loading thread it asked to stop.
constexpr auto kStopWait = std::chrono::seconds(10);

bool preload(int32_t slot, const char* name) {
    const AnmFileInf* file = preloadAnim(slot, name);
    // A file whose textures were cut short by a close is not there to be used.
    return file != nullptr && file->ready();
}

bool closing() {
    return (g_runtimeFlags & RUNTIME_CLOSE_REQUESTED) != 0;
}

void unload(int32_t slot) {
    unloadAnm(slot);
}

// Asked to stop, or the window was closed: what is loaded from then on is cut short and not
// used, and what fails is not the data's fault.
bool stopRequested(const LoadingScreenInf* ls) {
    return ls->m_thread.m_stopRequest != 0 || closing();
}

// The logo, the text overlay, text.anm, the music, the system animations and the score
// data, in that order; false when the title cannot start.
bool loadEverything(LoadingScreenInf* ls) {
    if (!preload(SLOT_SIG, "sig.anm")) {
        return false;
    }
    ls->m_drawEntry.setEnabled(true);
    ls->m_sigReady = true;
    if (stopRequested(ls)) {
        return false;
    }

    if (createAscii() == nullptr) {
        if (!stopRequested(ls)) {
            logErrorPrintf(&g_log, "error : 文字の初期化に失敗しました\r\n");
        }
        return false;
    }
    ls->m_asciiReady = true;

    if (stopRequested(ls) || !preload(SLOT_TEXT, "text.anm")) {
        return false;
    }

    // Without a table there is nothing to stream over.
    const bool haveTable = loadBgmFormat() && !g_bgmFormat.empty();
    // Sound is needed from here on: its start-up threads finish their work and end, so that
    // the volumes below are not overwritten by a set-up still running, and nothing polls for
    // the rest of the run.
    stopSoundThreads();
    const bool soundUp = g_soundManager.m_mixerReady.load() != nullptr;
    if (soundUp) {
        setSoundVolumes(g_config.m_musicVolume, g_config.m_seVolume);
        g_system.m_musicAttenuation =
            g_config.m_seVolume == 0 ? -10000 : musicAttenuation(g_config.m_musicVolume);
    }
    if (haveTable) {
        startBgmStreaming(g_window.g_exeDir + "qxbgm.dat");
    }
    if (stopRequested(ls)) {
        return false;
    }

    (void)loadSystemAnims();
    if (stopRequested(ls)) {
        return false;
    }
    loadScoreFileAtStart();
    return true;
}

} // namespace

int32_t musicAttenuation(int32_t musicVolume) {
    const double m = std::clamp(static_cast<double>(musicVolume) / 100.0, 0.0, 1.0);
    const double k = 1.0 - m;
    const int32_t v = -5000 - floatToInt((1.0 - k * k * k * k) * -5000.0);
    return v < -10000 ? -10000 : v > 0 ? 0 : v;
}

uint32_t loadSystemData(void* arg) {
    auto* ls = static_cast<LoadingScreenInf*>(arg);
    if (loadEverything(ls)) {
        ls->m_calcEntry.setEnabled(true);
    } else {
        // The loading screen's tick stays off, so nothing turns this into the title.
        ls->m_loadFailed = true;
        if (!stopRequested(ls)) {
            endByFailure();
        }
    }
    ls->m_thread.m_running = 0;
    return 0;
}

int32_t loadSystemAnims() {
    // A preload cut short by a close is no damage to report.
    if (!preload(SLOT_FRONT, "front.anm")) {
        if (!closing()) {
            logErrorPrintf(&g_log, "データが壊れています\r\n");
        }
        return -1;
    }
    if (!preload(SLOT_EFFECT, "effect.anm") || !preload(SLOT_BULLET, "bullet.anm")) {
        if (!closing()) {
            logErrorPrintf(&g_log, "エフェクトデータが見つかりません。データが壊れています\r\n");
        }
        return -1;
    }
    if (!createEffectManager()) {
        logErrorPrintf(&g_log, "画面構成データが見つかりません。データが壊れています\r\n");
        return -1;
    }
    return loadTrophies();
}

TaskResult tickLoadingScreen(void* arg) {
    auto* ls = static_cast<LoadingScreenInf*>(arg);
    if ((ls->m_flags & LOADING_PENDING) == 0) {
        return TaskResult::Continue;
    }
    ls->m_flags &= ~LOADING_PENDING;
    if (ls->m_loadFailed || g_asciiInf == nullptr) {
        return TaskResult::Continue;
    }
    setupRenderTargets();
    g_sceneReady = 1;
    enableAsciiTasks(g_asciiInf);
    g_nextScene = SCENE_TITLE;
    return TaskResult::Continue;
}

TaskResult drawLoadingScreen(void* arg) {
    auto* ls = static_cast<LoadingScreenInf*>(arg);
    if (ls->m_sigReady && !ls->m_sigShown) {
        ls->m_sigShown = true;
        ls->m_sigSpriteId = createSlotSprite(SLOT_SIG, 0);
    }
    if (ls->m_asciiReady && !ls->m_iconShown) {
        ls->m_iconShown = true;
        showLoadingIcon(480.0f, 392.0f);
    }
    ++ls->m_frameCount;
    return TaskResult::Continue;
}

LoadingScreenInf* createLoadingScreen() {
    g_loadingScreen = std::make_unique<LoadingScreenInf>();
    LoadingScreenInf* ls = g_loadingScreen.get();
    ls->m_flags |= LOADING_PENDING;
    ls->m_calcEntry.m_onTick = tickLoadingScreen;
    ls->m_calcEntry.m_arg = ls;
    (void)addCalcTask(&ls->m_calcEntry, kCalcLoadingScreen);
    ls->m_drawEntry.m_onTick = drawLoadingScreen;
    ls->m_drawEntry.m_arg = ls;
    (void)addDrawTask(&ls->m_drawEntry, kDrawLoadingScreen);
    if (startThread(&ls->m_thread, loadSystemData, ls) == nullptr) {
        logErrorPrintf(&g_log, "error : the loading thread cannot start\r\n");
        destroyLoadingScreen();
        return nullptr;
    }
    return ls;
}

bool loadingScreenThreadRunning() {
    return g_loadingScreen != nullptr && g_loadingScreen->m_thread.m_running != 0;
}

void destroyLoadingScreen() {
    LoadingScreenInf* ls = g_loadingScreen.get();
    if (ls == nullptr) {
        return;
    }
    // The thread may wait for textures that only this thread makes: keep making them
    // until it has seen the stop request, for a bounded time.
    ls->m_thread.m_stopRequest = 1;
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (ls->m_thread.m_handle != nullptr && ls->m_thread.m_running != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        (void)stepAnmSlots();
        os::sleepMs(1);
    }
    stopThread(&ls->m_thread);
    removeTaskEntry(g_taskLists.get(), &ls->m_calcEntry);
    removeTaskEntry(g_taskLists.get(), &ls->m_drawEntry);
    unload(SLOT_FRONT);
    destroyEffectManager();
    destroyTrophyNotice();
    unload(SLOT_TROPHY);
    unload(SLOT_SIG);
    // Unpublished here, freed at the end: what follows must not see it any more.
    const std::unique_ptr<LoadingScreenInf> owned = std::move(g_loadingScreen);
    destroyAscii(g_asciiInf);
    unload(SLOT_TEXT);
    saveAndFreeScoreFile();
    if (ls->m_sigSpriteId != 0) {
        deleteSlotSprite(ls->m_sigSpriteId);
    }
}
