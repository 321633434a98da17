/*
 * Holds the state that start-up, the frame loop, the scenes and the loader threads share, and the
 * way a failure ends the program: a private flag for the exit status, plus a quit request in
 * g_nextScene.
 */
#include "core/app/system.h"

#include "core/app/loading.h"
#include "core/app/window.h"
#include "core/draw/playfield.h"

SystemInf g_system;
std::atomic<int32_t> g_nextScene{SCENE_BOOT};
int32_t g_freshGame = 0;
std::atomic<uint32_t> g_runtimeFlags{0};
std::atomic<int32_t> g_sceneReady{0};
SurfaceInf g_surfaceA;
SurfaceInf g_surfaceB;
SurfaceInf g_backBufferSurface;
uint32_t g_playfieldClearColour = 0xff000000u;
std::unique_ptr<LoadingScreenInf> g_loadingScreen;
FileBuffer g_dataVersionFile;
Vec2 g_playfieldOrigin;
Vec2 g_screenTopOrigin;

namespace {
std::atomic<bool> g_failedEnd{false};
} // namespace

void markFailedEnd() {
    g_failedEnd = true;
}

void endByFailure() {
    // Marked first, so a thread that sees this quit request already finds the failure recorded.
    markFailedEnd();
    g_nextScene = SCENE_QUIT;
}

void placePlayfieldOrigin() {
    // With whole-number sizes only the height drops its half: width 641 gives 320.5, a height
    // difference of 33 gives 16.
    g_playfieldOrigin = {
        static_cast<float>(g_window.g_screenSize.width) / 2.0f,
        static_cast<float>((g_window.g_screenSize.height - kPlayfieldHeightPixels) / 2)};
}

bool endedByFailure() {
    return g_failedEnd.load();
}

void resetSystemRecordForTest() {
    g_failedEnd = false;
    // The task entries inside carry their own list links, so they must be out of the lists before
    // this overwrites them.
    g_system = SystemInf{};
    g_nextScene = SCENE_BOOT;
    g_freshGame = 0;
    g_runtimeFlags = 0;
    g_sceneReady = 0;
    g_surfaceA = {};
    g_surfaceB = {};
    g_backBufferSurface = {};
    g_playfieldClearColour = 0xff000000u;
    g_loadingScreen.reset();
    g_dataVersionFile = FileBuffer{};
    g_playfieldOrigin = {};
    g_screenTopOrigin = {};
}
