/*
 * Sets up the system, runs its step in each tick, switches the scenes and takes everything down at
 * the end. A scene request is a value in g_nextScene: switchScene compares it with m_currentScene,
 * has actOnScene destroy the old scene and make the new one, and stores the scene that became
 * current. Where a request ends in a scene other than the one it names, g_nextScene is rewritten
 * to match; otherwise the next tick would see a difference and act again.
 */
#include "app/system_tasks.h"

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_system.h"
#include "anm/draw_stages.h"
#include "anm/effect.h"
#include "anm/fade.h"
#include "app/app.h"
#include "app/frame_loop.h"
#include "app/loading_screen.h"
#include "app/scene_factory.h"
#include "core/app/frame_order.h"
#include "core/app/thread.h"
#include "core/draw/gdi_text.h"
#include "core/draw/playfield.h"
#include "core/files/archive.h"
#include "core/files/archive_format.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/rng.h"
#include "core/maths/timer.h"
#include "core/sound/bgm.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "game/help/help.h"
#include "game/item/spirit.h"
#include "game/replay/replay.h"

namespace {

constexpr const char* kDataVersionFormat = "qx09_%.4x%c.ver";
constexpr int32_t kDataVersion = 0x100;
constexpr char kDataVersionLetter = 'b';
constexpr uint32_t kOpaqueBlack = 0xff000000u;
// The bounded drain of the music commands at exit.
constexpr int32_t kSoundDrainFrames = 64;

// At file scope because the draw list is given its address, and shutdownSystem needs the same
// address to remove it.
TaskEntryInf g_fpsEntry;

const char* systemArchivePath() {
    return g_system.m_archivePath.empty() ? archive_format::kFileName
                                          : g_system.m_archivePath.c_str();
}

bool openSystemArchive() {
    if (g_system.m_archivePath.empty()) {
        return openGameArchive();
    }
    // Held over both calls, so that no one else who takes this lock meets an archive whose source
    // is set but which is not open yet.
    ScopedLock lock(LOCK_FILES);
    setArchiveSource(&g_archive);
    return openArchive(&g_archive, g_system.m_archivePath.c_str());
}

// True while a thread that the main thread must keep serving is loading.
bool loaderRunning() {
    if (g_workerThread.m_running != 0) {
        return true;
    }
    if (loadingScreenThreadRunning()) {
        return true;
    }
    return titleLoaderRunning();
}

// The title, entered as after the title-menu request.
int32_t titleFromTheMenu() {
    // The request that led here was for another scene; with this it agrees with the SCENE_TITLE
    // returned below, and the title is not made twice.
    g_nextScene = SCENE_TITLE;
    sceneFactory().setTitleEntryReason(3);
    sceneFactory().createTitle();
    return SCENE_TITLE;
}

// The retries: a fresh game scene at the start stage.
void retry(int32_t isReplay) {
    sceneFactory().destroyGameScene();
    g_freshGame = 1;
    // Replaces the retry request. Left in place, it would differ from the SCENE_NEW_GAME that
    // becomes current, and every tick would retry again.
    g_nextScene = SCENE_NEW_GAME;
    // Before the new scene is made, so that it is made with the run already back at its start
    // stage.
    sceneFactory().restartAtStartStage();
    sceneFactory().createGameScene(isReplay);
}

// Acts on one request; returns the scene that becomes current. Quit and restart are done by
// the caller, outside the lock.
int32_t actOnScene(int32_t current, int32_t next) {
    switch (next) {
    case SCENE_BOOT:
        // Current becomes loading whatever the loading thread writes meanwhile.
        g_nextScene = SCENE_LOADING;
        if (createLoadingScreen() == nullptr) {
            // Returning SCENE_QUIT makes switchScene destroy the game objects and end the task run
            // in this same tick.
            endByFailure();
            return SCENE_QUIT;
        }
        return SCENE_LOADING;
    case SCENE_TITLE:
        if (current == SCENE_LOADING) {
            sceneFactory().createTitle();
        } else if (current == SCENE_NEW_GAME) {
            sceneFactory().destroyGameScene();
            sceneFactory().createTitle();
        } else if (current == SCENE_ENDING) {
            sceneFactory().deleteEnding();
            sceneFactory().createTitle();
        }
        // From a scene not named above nothing is made or destroyed; the title only becomes
        // current.
        return SCENE_TITLE;
    case SCENE_NEW_GAME:
        if (current == SCENE_TITLE) {
            sceneFactory().destroyTitle();
            g_freshGame = 1;
            sceneFactory().createGameScene(0);
        }
        return SCENE_NEW_GAME;
    case SCENE_RETRY:
        retry(0);
        return SCENE_NEW_GAME;
    case SCENE_REPLAY_RETRY:
        retry(1);
        return SCENE_NEW_GAME;
    case SCENE_NEXT_STAGE: {
        if (!sceneFactory().gameSceneExists()) {
            // Outside a game there is no stage to go on to.
            logPrintf(&g_log, "scene %d without a game scene is ignored\r\n", next);
            // Puts the request back to the current scene, so that it is dropped and not logged
            // again on every tick.
            g_nextScene = current;
            return current;
        }
        // Read before the scene is destroyed: without a game scene the answer is 0, and a replay
        // would go on as live play.
        const int32_t isReplay = sceneFactory().gameSceneIsReplay();
        // The other ways into a game set this to 1; here the run goes on from the stage before.
        g_freshGame = 0;
        if (current == SCENE_NEW_GAME) {
            sceneFactory().destroyGameScene();
        }
        g_nextScene = SCENE_NEW_GAME;
        sceneFactory().createGameScene(isReplay);
        return SCENE_NEW_GAME;
    }
    case SCENE_REPLAY:
        // Only the title can start a replay; from elsewhere the request becomes the current scene
        // as it is and nothing is made.
        if (current != SCENE_TITLE) {
            return SCENE_REPLAY;
        }
        sceneFactory().destroyTitle();
        g_nextScene = SCENE_NEW_GAME;
        g_freshGame = 1;
        sceneFactory().createGameScene(1);
        return SCENE_NEW_GAME;
    case SCENE_NEW_GAME_AT_ONCE:
        sceneFactory().destroyGameScene();
        g_freshGame = 1;
        g_nextScene = SCENE_NEW_GAME;
        sceneFactory().createGameScene(0);
        return SCENE_NEW_GAME;
    case SCENE_ENDING:
        if (current == SCENE_NEW_GAME) {
            sceneFactory().destroyGameScene();
            if (!sceneFactory().createEnding()) {
                // Without an ending the game goes back to the title, not to an empty screen.
                return titleFromTheMenu();
            }
        }
        return SCENE_ENDING;
    case SCENE_TITLE_MENU:
        if (current != SCENE_NEW_GAME && current != SCENE_ENDING) {
            return SCENE_TITLE_MENU;
        }
        if (current == SCENE_NEW_GAME) {
            sceneFactory().destroyGameScene();
        } else {
            sceneFactory().deleteEnding();
        }
        return titleFromTheMenu();
    default:
        return next;
    }
}

TaskResult drawFpsTask(void*) {
    drawFps();
    return TaskResult::Continue;
}

} // namespace

int32_t registerSystemTasks() {
    createSpriteManager();
    // The two differ from the start, so the first call of switchScene acts on the boot request.
    g_system.m_currentScene = SCENE_NONE;
    g_nextScene = SCENE_BOOT;
    g_system.m_tickEntry = TaskEntryInf{};
    g_system.m_tickEntry.m_onTick = systemTick;
    g_system.m_tickEntry.m_onRegister = systemInit;
    g_system.m_tickEntry.m_arg = &g_system;
    g_system.m_tickEntry.m_flags = TASK_FLAG_ENABLED;
    const int32_t result = addCalcTask(&g_system.m_tickEntry, kCalcSystem);
    if (result != 0) {
        return result;
    }
    registerDrawStages(g_system.m_drawEntries);
    g_backBufferSurface = {true, nullptr};
    return 0;
}

int32_t systemInit(void*) {
    // The failures below are only logged and the set-up goes on, still returning 0. The order
    // sorts the causes: opened but without the version file, there but refused, there but
    // unreadable, and last not there at all.
    if (openSystemArchive()) {
        char name[32];
        // The version is written as four hex digits and the letter: 0x100 and b give
        // qx09_0100b.ver. An archive of another version lacks that name, so the read below fails.
        snprintf(name, sizeof name, kDataVersionFormat, kDataVersion, kDataVersionLetter);
        uint32_t size = 0;
        g_dataVersionFile = readFileWhole(name, &size, 0);
        if (!g_dataVersionFile) {
            logErrorPrintf(&g_log, "error : データのバージョンが違います\r\n");
        }
    } else if (const char* path = systemArchivePath(); fileExists(path)) {
        // Why it was refused is logged by the archive reader.
        logErrorPrintf(&g_log, "error : %s is damaged and cannot be used\r\n", path);
    } else if (const os::UnreadableFile why = whyFileUnreadable(path); !why.missing) {
        logErrorPrintf(&g_log, "error : %s cannot be used (%s)\r\n", path, why.reason.c_str());
    } else {
        logErrorPrintf(&g_log, "error : データファイルが存在しません\r\n");
    }
    setGameSpeed(1.0f);
    g_playfieldClearColour = kOpaqueBlack;
    initCameras();
    // The low 16 bits of the millisecond clock, which come round again about every 65.5 seconds.
    const auto seed = static_cast<uint16_t>(os::timeMs() & 0xffffu);
    rngSeed(&g_gameRng, seed);
    // Both generators start from the same seed but keep their own state, so a number drawn from
    // one does not shift the sequence of the other.
    rngSeed(&g_effectRng, seed);
    (void)startSoundLoaderThread();

    if (g_fpsCounter == nullptr) {
        g_fpsCounter = std::make_unique<FpsCounterInf>();
    }
    g_fpsEntry = TaskEntryInf{};
    g_fpsEntry.m_onTick = drawFpsTask;
    g_fpsEntry.m_flags = TASK_FLAG_ENABLED;
    (void)addDrawTask(&g_fpsEntry, kDrawFps);

    initAnm3dQuads();
    (void)selectFonts();
    makeCompositeSprites();
    return 0;
}

TaskResult systemTick(void*) {
    // While a loader runs the request waits. The flag is not cleared here, so the close takes
    // effect in the first tick that finds the loaders done, through the switchScene call below.
    if ((g_runtimeFlags & RUNTIME_CLOSE_REQUESTED) != 0 && !loaderRunning()) {
        g_nextScene = SCENE_QUIT;
    }
    processSound();
    stepBgmFade();
    (void)pollInput();
    if (!stepAnmSlots()) {
        endByFailure();
        return TaskResult::Quit;
    }
    const TaskResult result = switchScene();
    // On quit or restart the game objects are already destroyed, so the rest of the tick is left
    // out.
    if (result != TaskResult::Continue) {
        return result;
    }
    placePlayfieldOrigin();
    return TaskResult::Continue;
}

TaskResult switchScene() {
    int32_t next = g_nextScene.load();
    // The usual tick ends here without taking the lock.
    if (next == g_system.m_currentScene) {
        return TaskResult::Continue;
    }
    {
        ScopedLock lock(LOCK_SCENE_CLOCK);
        // Read again under the lock, since another thread may have changed the request after the
        // first look; the newer one is acted on.
        next = g_nextScene.load();
        g_playfieldClearColour = kOpaqueBlack;
    }
    // The scene objects are made and destroyed without lock 5: destroying waits for loader
    // threads and making a game scene waits for the last worker run, and those threads read
    // the clock under that lock.
    int32_t current = next;
    // Quit and restart make no scene. They are stored as current first, and the switch at the end
    // then destroys everything.
    if (next != SCENE_QUIT && next != SCENE_RESTART) {
        current = actOnScene(g_system.m_currentScene, next);
    }
    {
        ScopedLock lock(LOCK_SCENE_CLOCK);
        g_system.m_currentScene = current;
    }
    switch (current) {
    case SCENE_QUIT:
        destroyGameObjects();
        return TaskResult::Quit;
    case SCENE_RESTART:
        destroyGameObjects();
        return TaskResult::Restart;
    default:
        return TaskResult::Continue;
    }
}

// Both switchScene and shutdownSystem call this, so one run can come through twice; each step has
// to cope with an object that is already gone.
void destroyGameObjects() {
    g_sceneReady = 0;
    sceneFactory().destroyGameScene();
    sceneFactory().destroyTitle();
    destroyLoadingScreen();
    sceneFactory().deleteEnding();
    deleteReplay(g_replay);
    destroyEffectManager();
    HelpInf::destroy();
    destroySpirit();
}

void shutdownSystem() {
    // At most 64 passes, so a music command that never finishes cannot hold up the exit.
    for (int32_t i = 0; i < kSoundDrainFrames && bgmCommandsPending(); ++i) {
        processSound();
    }
    abortSoundThreads();
    // The threads are stopped before the objects are destroyed, so that none is still at work on
    // something being freed.
    stopThread(&g_workerThread);
    g_dataVersionFile = FileBuffer{};
    destroyGameObjects();
    // The lists were given pointers to these entries, so they are taken out one by one; with no
    // lists left there is nothing to remove them from.
    if (g_taskLists != nullptr) {
        removeTaskEntry(g_taskLists.get(), &g_fpsEntry);
        removeTaskEntry(g_taskLists.get(), &g_system.m_tickEntry);
        for (TaskEntryInf& e : g_system.m_drawEntries) {
            removeTaskEntry(g_taskLists.get(), &e);
        }
    }
    g_fpsCounter.reset();
    releaseAnm3dQuads();
    queueBgmCommand(4, 0, "dummy");
    releaseFonts();
    releaseDirectInput();
    closeGameArchive();
    releaseCompositeSprites();
    destroyAnmManager();
}

void resetSystemForTest() {
    resetSystemRecordForTest();
    releaseCompositeSprites();
    g_fpsEntry = TaskEntryInf{};
}
