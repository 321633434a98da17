// Inside the platform layer only: the SDL window behind the main window, for the GL device.
#pragma once

struct SDL_Window;

namespace win {

// Null when headless or before the window exists.
[[nodiscard]] SDL_Window* mainSdlWindow();

} // namespace win
