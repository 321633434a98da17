// The frame loop: 60 logic ticks a second, each one pass of the calculation list, with the
// drawing pass and the present after every tick or every second or third; its pacing, the
// frame-rate meter, and the screen copies into textures and the snapshot key of every drawn
// frame.
#pragma once

#include <cstdint>

#include "core/app/frame.h"
#include "platform/gfx/gfx.h"

struct WindowInf;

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

// The drawing pass of a frame: the drawing list into the back buffer, up to the present.
void drawFrame();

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

void measureFrameRate();

void checkSnapshot(WindowInf* window);

// Tests: the clock, the meter and the snapshot writer as at program start.
void resetFrameForTest();
