// The frame loop: 60 logic ticks a second, each one pass of the calculation list, with the
// drawing pass and the present after every tick or every second or third; its pacing, the
// clock, the frame-rate meter, and the screen copies into textures and the snapshot key of
// every drawn frame.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/gfx.h"

struct WindowInf;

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

// How the loop is paced: which frame step runs and how presents wait.
enum class FrameStep : int32_t {
    Timed,     // ticks by the clock
    Presented, // one tick per present, presents waiting for the vertical blank
    Adaptive,  // as Presented, with the adaptive sleep before each present
};

struct PacingInputs {
    bool fullscreen = false;
    bool noVsync = false;
    int32_t frameRateMode = 2;
    int32_t frameSkip = 0;
    // The display's rate in Hz, 0 when unknown.
    int32_t refreshRate = 60;
    // Whether presenting on the vertical blank really waits (measured once the device exists).
    bool swapsBlock = true;
};

struct PacingChoice {
    gfx::PresentInterval interval = gfx::PresentInterval::VerticalBlank;
    FrameStep step = FrameStep::Timed;
    // Bit 6 of the window flags.
    bool adaptiveBit = false;
};

// The present interval and the frame step for a configuration and display. Ticks follow the
// display only when it runs at 60 Hz and its presents really wait; otherwise the clock paces
// them, so the logic always runs at 60 ticks a second.
[[nodiscard]] PacingChoice selectPacing(const PacingInputs& in);

// What a frame step asks of the loop.
enum class FrameResult : int32_t { GoOn, Quit, Restart };
[[nodiscard]] FrameResult runFrameTimed(WindowInf* window);
[[nodiscard]] FrameResult runFramePresented(WindowInf* window);
[[nodiscard]] FrameResult runFrameAdaptive(WindowInf* window);
void presentFrame(WindowInf* window);
// One row of the present sleep table after a frame with this much slack (ms).
struct PresentSleepInf;
void adaptPresentSleep(PresentSleepInf* row, int32_t slack);
// Fills the present sleep table with its starting rows.
void resetPresentSleep(WindowInf* window);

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
void measureFrameRate();

// One of the sprite manager's pending copies from the back buffer into a texture.
struct ScreenCopyInf {
    gfx::Texture* texture = nullptr;
    gfx::Rect source;
    gfx::Rect dest;
};

// Draws out the sprite batch before the device is used directly.
void flushSpriteBatch();

void checkSnapshot(WindowInf* window);

// Tests: the clock and the meter as at program start.
void resetFrameForTest();
