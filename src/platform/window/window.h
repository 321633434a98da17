// The main window: one window on SDL2 whose client area is exactly the screen size, or a
// fullscreen window, and the events the game reacts to. With the headless switch no display
// is opened: every call succeeds and the only events are close requests.
#pragma once

#include <cstdint>

namespace win {

// A window position that lets the system choose.
inline constexpr int32_t kPositionUndefined = INT32_MIN;

struct WindowDesc {
    const char* title = "";
    int32_t width = 640;
    int32_t height = 480;
    bool fullscreen = false;
    int32_t x = kPositionUndefined;
    int32_t y = kPositionUndefined;
};

// A display's rectangle in the desktop's pixels.
struct DisplayArea {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Whether a window of the size at (x, y) lies wholly on the display: a saved position is used
// only then, and the window is centred otherwise.
[[nodiscard]] bool windowFitsOn(const DisplayArea& display, int32_t x, int32_t y, int32_t width,
                                int32_t height);

enum class EventType : int32_t {
    None,
    Close,         // the window's close button, or SIGINT/SIGTERM
    Activate,      // the window gained the focus
    Deactivate,    // the window lost it
    Maximised,     // the user maximised the window
    ScreenModeKey, // Alt+Enter
    MouseDown,     // left button pressed in the window
    WindowLost,    // the display server reported an error: the window is gone
};

struct Event {
    EventType type = EventType::None;
};

// SIGINT and SIGTERM become close requests from here on, windowed or headless, and SIGPIPE is
// ignored (a broken socket fails its write instead). First thing at start, before any SDL
// subsystem starts.
void installTerminateHandlers();

// Starts the video subsystem, or nothing when headless. False when no display can be opened.
[[nodiscard]] bool initVideo(bool headless);
void shutdownVideo();
[[nodiscard]] bool isHeadless();

[[nodiscard]] bool createMainWindow(const WindowDesc& desc);
void destroyMainWindow();
[[nodiscard]] bool hasMainWindow();

// Whether the display server has said that the window is gone (destroyed from outside).
[[nodiscard]] bool windowLost();

// The next waiting event; false when none is waiting.
[[nodiscard]] bool pollEvent(Event* out);
// Queues a close event (signals, tests).
void requestClose();

// Mode changes of the existing window: a decorated window with this client area, or
// fullscreen on its display.
void setWindowedMode(int32_t x, int32_t y, int32_t width, int32_t height);
void setFullscreenMode(int32_t width, int32_t height);
// The client area's top-left corner; false when the window is minimised or has none.
[[nodiscard]] bool windowPosition(int32_t* x, int32_t* y);
// The size of the drawable area in pixels (differs from the client size in fullscreen).
void drawableSize(int32_t* width, int32_t* height);

void showCursor(bool visible);
void setTextInput(bool enabled);
void raiseWindow();
void setScreenSaverEnabled(bool enabled);

// The refresh rate of the window's display (or the primary one) in Hz; 0 when unknown.
[[nodiscard]] int32_t displayRefreshRate();
// Whether a Shift key is held, read from the display server before any window exists;
// false when that cannot be known.
[[nodiscard]] bool isShiftHeld();

// Routes os::showErrorBox to a message box as well as standard error.
void installErrorBox();

} // namespace win
