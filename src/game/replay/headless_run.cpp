#include "game/replay/headless_run.h"

#include <memory>
#include <utility>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_system.h"
#include "anm/anm_texture.h"
#include "anm/effect.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/app/window.h"
#include "core/files/archive.h"
#include "core/files/file.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "game/game_system.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"
#include "game/trophy/trophy.h"
#include "platform/gfx/headless.h"
#include "platform/os/os.h"

namespace {

std::unique_ptr<ArchiveInf> s_archive;

// The worker's .anm loads (the start-up's, the manual's) wait for steps that only the main
// thread performs: they are performed here until it ends, as the main loop would.
void finishWorker() {
    while (g_workerThread.m_handle != nullptr && g_workerThread.m_running.load() != 0) {
        (void)stepAnmSlots();
        os::sleepMs(1);
    }
    stopThread(&g_workerThread);
}

// A file and its textures, made here on the main thread as the loading screen's thread has them
// made; false, logged by the loader, when it is missing or damaged.
bool loadSlotNow(int32_t slot, const char* name) {
    AnmFileInf* file = loadAnmSlot(slot, name);
    if (file == nullptr) {
        return false;
    }
    if (!file->ready()) {
        file->m_loadStep.store(1, std::memory_order_release);
        while (file->m_loadStep.load(std::memory_order_acquire) != 0) {
            if (!stepAnmSlots()) {
                return false;
            }
        }
    }
    return file->ready();
}

// The effect manager and its two files, as the loading screen leaves them for every game: the
// sparks and discs it makes draw from the replayed generator, so a game without them is
// another game.
bool makeEffects() {
    for (const auto& [slot, name] :
         {std::pair{ANM_SLOT_EFFECT, "effect.anm"}, std::pair{ANM_SLOT_BULLET, "bullet.anm"}}) {
        if (!loadSlotNow(slot, name)) {
            logErrorPrintf(&g_log, "error : the effects' file %s cannot be loaded\r\n", name);
            return false;
        }
    }
    return createEffectManager();
}

bool waitForStartUp() {
    while (g_gameScene != nullptr && g_gameScene->hasFlag(GAME_SCENE_LOADING) &&
           !g_gameScene->hasFlag(GAME_SCENE_FAILED)) {
        (void)stepAnmSlots();
        os::sleepMs(1);
    }
    finishWorker();
    // As the scene's first calculation would, before anything else of the frame runs.
    if (g_gameScene != nullptr) {
        (void)g_gameScene->installStartUp();
    }
    return g_gameScene != nullptr && !g_gameScene->hasFlag(GAME_SCENE_FAILED);
}

// The frame after a teardown: in the game the loop runs on, and the fades and shakes the
// teardown cancelled end there, so that none of them draws from the next game's generator.
// The game scene waits for the worker, which may be loading the pause menu's manual.
void destroyGameScene() {
    finishWorker();
    GameSceneInf::destroy();
    (void)runCalcTasks();
}

} // namespace

bool beginHeadlessRun(const char* archivePath, const char* userFolder,
                      std::unique_ptr<gfx::Device> device) {
    installGameSystemHooks();
    s_archive = std::make_unique<ArchiveInf>();
    if (!openArchive(s_archive.get(), archivePath)) {
        s_archive.reset();
        return false;
    }
    setArchiveSource(s_archive.get());
    g_d3dDevice = device != nullptr ? std::move(device)
                                    : std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
    // The lists first, so that the sprite manager's update tasks run as in the game; textures
    // are made on the device, so that a frame can be drawn.
    if (g_taskLists == nullptr) {
        g_taskLists = std::make_unique<TaskListInf>();
    }
    useGfxForAnmTextures(g_d3dDevice.get());
    if (createAnmManager() == nullptr || !makeEffects()) {
        return false;
    }
    setReplayFolder(userFolder);
    timeSpellCardsByFrames(true);
    return true;
}

void endHeadlessRun() {
    stopHeadlessGame();
    // A game that ended on its own keeps its replay for the screens after it; its tasks go
    // with it, before the lists are shut down.
    deleteReplay(g_replay);
    // The achievement notice outlives the game; its tasks too must go before the lists do.
    destroyTrophyNotice();
    destroyEffectManager();
    destroyAnmManager();
    // Through the lists' own shutdown, so that tasks the game left on them (a fade) are freed.
    shutdownTaskLists();
    setAnmTextureDevice(nullptr);
    g_d3dDevice.reset();
    setArchiveSource(nullptr);
    s_archive.reset();
    timeSpellCardsByFrames(false);
}

bool startHeadlessGame(int32_t isReplay) {
    g_freshGame = 1;
    g_nextScene = SCENE_NEW_GAME;
    (void)GameSceneInf::create(isReplay);
    return waitForStartUp();
}

bool runHeadlessFrame(uint32_t input) {
    if (g_gameScene == nullptr) {
        return false;
    }
    storeInputWord(input);
    // As the system tick does before every frame's calculations: the loads of the worker get
    // their next steps, and the player's bullets are kept or removed by where they lie on the
    // screen.
    (void)stepAnmSlots();
    placePlayfieldOrigin();
    (void)runCalcTasks();
    // As the frame loop does after each drawn frame.
    countSpellClockFrame();
    if (gameScenePublished()) {
        measureSpellRealTime();
    }
    const int32_t next = g_nextScene.load();
    if (next == SCENE_NEXT_STAGE) {
        const int32_t isReplay = g_gameScene->m_isReplay;
        g_freshGame = 0;
        destroyGameScene();
        g_nextScene = SCENE_NEW_GAME;
        (void)GameSceneInf::create(isReplay);
        return waitForStartUp();
    }
    return next == SCENE_NEW_GAME;
}

void stopHeadlessGame() {
    if (g_gameScene != nullptr) {
        destroyGameScene();
    }
}
