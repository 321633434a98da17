// The drawing stages: each frame is drawn into surface A, copied to surface B and back by the
// composite sprites, scaled into camera 1's rectangle and finally copied to the back buffer;
// and the frame-rate display.
#pragma once

#include <cstdint>

#include "anm/anm_system.h"
#include "core/app/frame_order.h"
#include "core/app/tasks.h"

inline constexpr int32_t kDrawStageCount = 10;

// The stages' drawing priorities, in order.
inline constexpr int32_t kDrawStagePriorities[kDrawStageCount] = {
    kDrawPassClear,     kDrawPassToSurfaceB,  kDrawPassBlitA, kDrawPassToSurfaceA,
    kDrawPassBlitB,     kDrawPassToSurfaceB2, kDrawPassBlitC, kDrawPassToBackBuffer,
    kDrawPassBlitFinal, kDrawPassEnd};

// The sprites that copy surface A to B and back, scale the picture and copy it to the back
// buffer; made by the system's start, freed at its end.
extern BlankVmPtr g_compositeSprites[4];
// Makes the composite sprites that are missing; new ones count as not yet set up.
void makeCompositeSprites();
// Frees them, so that the next ones made are set up again (a restart makes new ones).
void releaseCompositeSprites();

// Registers the ten stages (enabled) in the given entries.
void registerDrawStages(TaskEntryInf (&entries)[kDrawStageCount]);

TaskResult drawPassClear(void* arg);
TaskResult drawPassToSurfaceB(void* arg);
TaskResult drawPassBlitA(void* arg);
TaskResult drawPassToSurfaceA(void* arg);
TaskResult drawPassBlitB(void* arg);
TaskResult drawPassToSurfaceB2(void* arg);
TaskResult drawPassBlitC(void* arg);
TaskResult drawPassToBackBuffer(void* arg);
TaskResult drawPassBlitFinal(void* arg);
TaskResult drawPassEnd(void* arg);

// Surfaces A and B from text.anm's render-target textures 2 and 3, and the composite
// sprites from its scripts for the screen width; after a reset only camera 3 is set again.
void setupRenderTargets();
void releaseRenderTargets();

// "%2.1ffps" at the bottom right, red below 30 and pink below 40.
void drawFps();
// The colour of the frame-rate text.
[[nodiscard]] uint32_t fpsColour(float rate);

// Tests: the composite sprites count as never set up.
void resetDrawStagesForTest();
