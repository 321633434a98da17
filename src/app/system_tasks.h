// The system tasks: the system tick (input, sound, animation-file loading and the scene
// switch) and the drawing stages, registered at start; the scene switch creates and destroys
// the scenes requested through g_nextScene.
#pragma once

#include <cstdint>

#include "core/app/system.h"
#include "core/app/tasks.h"

// Registers the system tick (kCalcSystem) and the drawing stages; 0 on success,
// -1 to end the program, another value to restart it.
[[nodiscard]] int32_t registerSystemTasks();
// The system tick's registration callback: archive, version marker, seeds, sound loader,
// the frame-rate meter and the composite sprites; returns 0.
int32_t systemInit(void* arg);
// 1, or 4 (quit) and 5 (restart) from the scene switch, or 4 when a texture cannot be made.
TaskResult systemTick(void* arg);
// Acts on g_nextScene when it differs from the current scene; 1, 4 or 5.
TaskResult switchScene();
void destroyGameObjects();
// The end of every run: stops the loaders and destroys what the system tasks made.
void shutdownSystem();

// Tests: the system record and its globals as at program start.
void resetSystemForTest();
