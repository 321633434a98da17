// Figures of a measured run. With QX_RUN_TICKS=N in the environment (benchmark runs only, as
// with QX_HEADLESS) the game asks to close after N ticks and prints one line of figures on
// standard output: ticks and drawn frames a second, the slowest frame, CPU time a second, the
// memory held halfway through the run and at its end, on OpenGL GL calls per drawn frame, and
// the seconds from the start to the title loaded with the CPU time spent by then (-1 when the
// title was not reached). Before it, as they come, one "run-moment" line for each frame of a
// scene change, of a stage's start, of the title's first frame after loading, and for each
// frame that took the main thread over half a frame of CPU time.
#pragma once

#include <cstdint>

// Reads the variable; once at start, before the first frame.
void startRunFigures();
[[nodiscard]] bool runFiguresOn();
// Around each tick and its drawing: the frame begins before the tick and ends after the
// present (or after the tick when it is not drawn).
void runFiguresFrameBegin();
void runFiguresTickDone();
void runFiguresFrameEnd(bool drawn);
// Once the device exists, so that its GL calls are counted.
void runFiguresDeviceReady();
// Prints the line when the run was measured.
void printRunFigures();
