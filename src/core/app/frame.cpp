/*
 * Turns the performance counter, or a source put in its place, into seconds, which getTime reads
 * under a lock.
 */
#include "core/app/frame.h"

#include "core/app/thread.h"
#include "platform/os/os.h"

FrameClockInf g_frameClock;
std::unique_ptr<FpsCounterInf> g_fpsCounter;

namespace {

uint64_t g_clockStart = 0;
double g_clockFloor = 0.0;

double perfSeconds() {
    return static_cast<double>(os::perfCounter() - g_clockStart) /
           static_cast<double>(os::perfFrequency());
}

} // namespace

// Clock ------------------------------------------------------------------------------------

void startClock() {
    g_clockStart = os::perfCounter();
    g_clockFloor = 0.0;
    g_frameClock.now = perfSeconds;
    g_frameClock.sleepMs = nullptr;
}

double getTime() {
    ScopedLock lock(LOCK_SCENE_CLOCK);
    double reading = g_frameClock.now != nullptr ? g_frameClock.now() : perfSeconds();
    // The floor is the lowest reading so far, so the result is not negative: a reading of -2
    // returns 0, and -1 after it returns 1.
    if (reading < g_clockFloor) {
        g_clockFloor = reading;
    }
    return reading - g_clockFloor;
}

void resetClockForTest() {
    // With now null, getTime falls back to perfSeconds.
    g_frameClock = {};
    g_clockStart = 0;
    g_clockFloor = 0.0;
    g_fpsCounter.reset();
}
