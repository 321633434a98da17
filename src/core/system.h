// The system record's tasks: the system tick, the scene switch and the drawing stages, and
// the flags they share with start-up and the frame loop.
#pragma once

#include <cstdint>

// Live bits of the system record.
enum RuntimeFlag : uint32_t {
    RUNTIME_DEVICE_RESET = 0x10,
    RUNTIME_CLOSE_REQUESTED = 0x80,
    RUNTIME_DIRECT_KEYBOARD = 0x400,
    RUNTIME_DIRECT_PAD = 0x800,
    RUNTIME_LEGACY_JOYSTICK = 0x8000,
};

extern uint32_t g_runtimeFlags;
// 0 while a scene loads or the game is paused, 1 when the loading screen or title is ready,
// 2 while a game runs; it picks the row of the present sleep table.
extern int32_t g_sceneReady;

// Registers the system tick (calculation priority 1) and the drawing stages; 0 on success,
// -1 to end the program, another value to restart it.
[[nodiscard]] int32_t registerSystemTasks();
// The end of every run: stops the loaders and destroys what the system tasks made.
void shutdownSystem();
// Makes camera slot the current one: transforms, viewport and screen offset.
void applyCamera(int32_t slot);
// The drawing surfaces and their composite sprites, made after loading and after a reset.
void setupRenderTargets();
void releaseRenderTargets();
// Tests: the flags as at program start.
void resetSystemForTest();
