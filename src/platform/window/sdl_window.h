// Inside the platform layer only: the SDL window behind the main window, for the GL device, and
// the close requests the layer's other windows obey too.
#pragma once

#include <functional>

struct SDL_Window;

namespace win {

// Starts SDL's video for a window a player can see; false, reported, when no display opens
// (SDL's drivers that show nothing are taken only when SDL_VIDEODRIVER names them).
[[nodiscard]] bool startVideoSubsystem();
// Null when headless or before the window exists.
[[nodiscard]] SDL_Window* mainSdlWindow();
// Runs make (the GL context's making) while the main window cannot be destroyed from outside;
// false without running it when the window is already gone, and false when it is gone after.
[[nodiscard]] bool withWindowHeld(const std::function<bool()>& make);
// Takes one waiting close request (SIGINT, SIGTERM, requestClose); false when none waits.
[[nodiscard]] bool takeCloseRequest();
// True once SIGINT or SIGTERM has come: the program is ending, and a dialog shown from then on
// (the log at exit) ends at once, whoever took the close request the signal made.
[[nodiscard]] bool terminationSignalled();

} // namespace win
