// The window record and the graphics device, with the device states the sprite layer caches:
// what start-up makes and every layer draws with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

enum WindowFlag : uint32_t {
    WINDOW_LOOP_STARTED = 1u << 0,
    WINDOW_MODE_CHANGE = 1u << 1,
    WINDOW_MODE_SHIFT = 2, // bits 2-5: the current screen mode
    WINDOW_MODE_MASK = 0xfu << 2,
    WINDOW_ADAPTIVE_STEP = 1u << 6,
    WINDOW_DIALOG_CANCELLED = 1u << 7,
    WINDOW_DIALOG_OPEN = 1u << 8,
};

// One row of the present sleep table: its ceiling, the sleep now, frames with room to spare.
struct PresentSleepInf {
    int32_t maxSleep = 0;
    int32_t curSleep = 0;
    int32_t counter = 0;
};

struct PlayfieldRectInf {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

struct ScreenSizeInf {
    int32_t width = 640;
    int32_t height = 480;
};

// The window record, with the frame loop's clock values.
struct WindowInf {
    bool g_appActive = true;
    bool m_inactive = false;
    int8_t g_frameSkipCounter = 0;
    // Absolute folders with a trailing '/'; the user folder is empty until it is made.
    std::string g_userDir;
    std::string g_exeDir;
    uint32_t g_windowFlags = 0;
    ScreenSizeInf g_screenSize;
    float g_screenScale = 1.0f;
    PlayfieldRectInf g_playfieldRect;

    // Seconds from getTime.
    double m_current = 0.0;
    double m_lastMeasured = 0.0;
    double m_nextTick = 0.0;
    double m_presentEnd = 0.0;
    double m_presentStart = 0.0;
    PresentSleepInf m_presentSleep[4];
    int32_t m_lastSlack = 0;
};

extern WindowInf g_window;

// The adapter's mode at start.
struct DisplayModeInf {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0; // 0: unknown
};

extern std::unique_ptr<gfx::Device> g_d3dDevice;
extern gfx::PresentParams g_presentParams;
extern DisplayModeInf g_displayMode;
extern int32_t g_foreignStartTitle;
// The windowed client rectangle kept while fullscreen.
extern int32_t g_savedWindowX;
extern int32_t g_savedWindowY;
// 0, 1, or 255 for unknown.
extern uint8_t g_fogEnabledCache;
extern uint8_t g_zWriteCache;

// Screen modes 0-2 are fullscreen, 3-5 the same sizes windowed.
[[nodiscard]] inline bool isFullscreenMode(int32_t mode) {
    return mode >= 0 && mode < 3;
}
[[nodiscard]] inline int32_t currentScreenMode() {
    return static_cast<int32_t>((g_window.g_windowFlags & WINDOW_MODE_MASK) >> WINDOW_MODE_SHIFT);
}
void setCurrentScreenMode(int32_t mode);

// Tests: the window record and the device globals as at program start.
void resetWindowForTest();
