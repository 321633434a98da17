// The clock the frame loop paces itself by, and the frame-rate meter's record.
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
// Tests: the clock and the meter as at program start.
void resetClockForTest();
