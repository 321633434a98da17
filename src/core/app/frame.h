// The clock the frame loop paces itself by, the frame-rate meter's record, and the sprite batch
// flush that code drawing with the device directly calls first.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/gfx.h"

inline constexpr double kTickSeconds = 1.0 / 60.0;

// Seconds since start, never going back (lock 5).
[[nodiscard]] double getTime();
// The clock's source and the sleep, replaceable by tests. now() is in seconds.
struct FrameClockInf {
    double (*now)() = nullptr;
    void (*sleepMs)(uint32_t ms) = nullptr;
};
extern FrameClockInf g_frameClock;
// Makes the clock count from now (start-up) and puts back the real source.
void startClock();

// The frame-rate meter; made by the system tasks, null before.
struct FpsCounterInf {
    double m_lastTime = 0.0;
    int32_t m_frames = 0;
    float m_rate = 0.0f;
    // For the game's slowdown figure: frames run at speed and frames expected.
    double m_effectiveFrames = 0.0;
    double m_expectedFrames = 0.0;
};
extern std::unique_ptr<FpsCounterInf> g_fpsCounter;
// One of the sprite manager's pending copies from the back buffer into a texture.
struct ScreenCopyInf {
    gfx::Texture* texture = nullptr;
    gfx::Rect source;
    gfx::Rect dest;
};

// Draws out the sprite batch before the device is used directly.
void flushSpriteBatch();

// Tests: the clock and the meter as at program start.
void resetClockForTest();
