// Games without a window: the archive and a headless device stand in for the start-up, and a
// frame is the calculation tasks and the stage switches of a game in progress. The replay
// tests and qxreplay drive the game scene through it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/gfx.h"

// Opens the archive (relative paths from the executable's folder), the device (the headless one
// unless another is given), the task lists and the effect manager with its files, as the
// loading screen makes it, and points the replay folder at userFolder; false, logged, when the
// archive or those files are missing or damaged.
[[nodiscard]] bool beginHeadlessRun(const char* archivePath, const char* userFolder,
                                    std::unique_ptr<gfx::Device> device = nullptr);
void endHeadlessRun();

// Starts a fresh game scene (isReplay 1: the replay named by g_replayFileName) and waits for
// its start-up; false when it failed.
[[nodiscard]] bool startHeadlessGame(int32_t isReplay);
// One frame with this input word; a stage clear starts the next stage as the scene switch
// would. False once the game has ended (or asked for any other scene).
[[nodiscard]] bool runHeadlessFrame(uint32_t input);
// Ends the game scene; its replay is kept for saving until then.
void stopHeadlessGame();
