/*
 * Defines the window and device globals, packs the screen mode into the window flags and restores
 * the starting values for tests.
 */
#include "core/app/window.h"

WindowInf g_window;
std::unique_ptr<gfx::Device> g_d3dDevice;
gfx::PresentParams g_presentParams;
DisplayModeInf g_displayMode;
int32_t g_foreignStartTitle = 0;
int32_t g_savedWindowX = win::kPositionUndefined;
int32_t g_savedWindowY = win::kPositionUndefined;
uint8_t g_fogEnabledCache = 255;
uint8_t g_zWriteCache = 255;

void setCurrentScreenMode(int32_t mode) {
    // Replaces bits 2-5 and keeps the rest: flags 0x1 with mode 3 become 0xd. Higher mode bits are
    // masked off.
    g_window.g_windowFlags =
        (g_window.g_windowFlags & ~WINDOW_MODE_MASK) |
        ((static_cast<uint32_t>(mode) << WINDOW_MODE_SHIFT) & WINDOW_MODE_MASK);
}

void resetWindowForTest() {
    g_window = WindowInf{};
    g_d3dDevice.reset();
    g_presentParams = {};
    g_displayMode = {};
    g_foreignStartTitle = 0;
    g_savedWindowX = win::kPositionUndefined;
    g_savedWindowY = win::kPositionUndefined;
    g_fogEnabledCache = 255;
    g_zWriteCache = 255;
}
