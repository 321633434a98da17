// The system record: the cameras, the surfaces the drawing stages draw into, the scene
// requested through g_nextScene, and the flags the system tasks share with start-up, the frame
// loop and the scenes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/app/tasks.h"
#include "core/draw/camera.h"
#include "core/files/file.h"
#include "core/input/input.h"
#include "core/maths/vec.h"

namespace gfx {
class Texture;
}
struct LoadingScreenInf;

// Live bits of the system record; input's own bits are in core/input.h.
enum RuntimeFlag : uint32_t {
    RUNTIME_DEVICE_RESET = 0x10,
    RUNTIME_CLOSE_REQUESTED = 0x80,
    RUNTIME_RESTART_REQUESTED = 0x100,
};

enum SceneId : int32_t {
    SCENE_NONE = -2,
    SCENE_BOOT = 0,
    SCENE_LOADING = 1,
    SCENE_QUIT = 3,
    SCENE_TITLE = 4,
    SCENE_NEW_GAME = 7,
    SCENE_RETRY = 10,
    SCENE_REPLAY_RETRY = 11,
    SCENE_NEXT_STAGE = 12,
    SCENE_REPLAY = 13,
    SCENE_NEW_GAME_AT_ONCE = 14,
    SCENE_ENDING = 15,
    SCENE_TITLE_MENU = 16,
    SCENE_RESTART = 17,
};

// A drawing surface: a render-target texture, or the back buffer (texture null).
struct SurfaceInf {
    bool exists = false;
    gfx::Texture* texture = nullptr;
};

struct SystemInf {
    int32_t m_currentScene = SCENE_NONE;
    CameraInf m_cameras[kCameraCount];
    CameraInf* m_currentCamera = nullptr;
    int32_t m_currentCameraSlot = -1;
    TaskEntryInf m_tickEntry;
    TaskEntryInf m_drawEntries[10];
    // The music attenuation worked out at loading from the music volume (hundredths of dB).
    int32_t m_musicAttenuation = 0;
    // Where systemInit opens the archive; empty for the game's own beside the executable.
    std::string m_archivePath;
};

extern SystemInf g_system;
// Written by the scenes and by the loading thread.
extern std::atomic<int32_t> g_nextScene;
// 1 when a game scene is made for a new game or a retry, 0 for a next-stage switch.
extern int32_t g_freshGame;
// Written by the main thread, read by the loader threads (a close or restart ends their waits).
extern std::atomic<uint32_t> g_runtimeFlags;
// 0 while a scene loads or the game is paused, 1 when the loading screen or title is ready,
// 2 while a game runs; it picks the row of the present sleep table. The title's loader thread
// writes it too.
extern std::atomic<int32_t> g_sceneReady;
extern SurfaceInf g_surfaceA;
extern SurfaceInf g_surfaceB;
extern SurfaceInf g_backBufferSurface;
extern uint32_t g_playfieldClearColour;
extern std::unique_ptr<LoadingScreenInf> g_loadingScreen;
extern FileBuffer g_dataVersionFile;
extern Vec2 g_playfieldOrigin;
extern Vec2 g_screenTopOrigin;

// Places `g_playfieldOrigin` for the screen size, as every frame of the game does before its
// calculations: gameplay reads it (a player bullet stays while a corner is inside the playfield).
void placePlayfieldOrigin();

// The program ends because of a failure, which the caller has logged: every place that ends it
// so comes here, on any thread. The scenes are asked to quit, and the program then exits with
// status 1 however the quit is reached.
void endByFailure();
// Only the status, for a failure whose end goes through a close request (which waits for the
// loader threads) or is already under way.
void markFailedEnd();
[[nodiscard]] bool endedByFailure();

// Tests: the system record and its globals as at program start.
void resetSystemRecordForTest();
