#include "platform/window/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "platform/os/os.h"
#include "platform/window/error_box.h"
#include "platform/window/sdl_window.h"

namespace win {

namespace {

struct MainWindowState {
    bool videoUp = false;
    bool headless = false;
    SDL_Window* window = nullptr;
    // The headless window's client area, standing in for the real one.
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool exists = false;
};

MainWindowState g_state;
std::atomic<int32_t> g_closeRequests{0};
std::atomic<bool> g_terminationSignalled{false};

extern "C" void onTerminateSignal(int) {
    g_terminationSignalled.store(true);
    g_closeRequests.fetch_add(1);
}

// Xlib's own handler ends the program at the first protocol error, as when the window is
// destroyed from outside; the game is told instead, once, and ends through its exit path.
struct LostWindow {
    std::atomic<bool> lost{false};
    std::atomic<bool> told{false};
    // The connection itself broke (the server is gone), not a request of it.
    std::atomic<bool> connection{false};
    std::atomic<int> errorCode{0};
    std::atomic<int> requestCode{0};
};
LostWindow g_lostWindow;

extern "C" int onXError(Display*, XErrorEvent* error) {
    if (!g_lostWindow.lost.load()) {
        g_lostWindow.errorCode = error->error_code;
        g_lostWindow.requestCode = error->request_code;
        g_lostWindow.lost = true;
    }
    return 0;
}

// Xlib's own answer to a broken connection is exit() in the middle of whatever call met it:
// the static objects are destroyed under the frame loop and the threads still running. With an
// exit handler that returns, Xlib returns from the call instead, every later call on the dead
// display does nothing, and the game ends through its exit path as for a lost window.
std::atomic<bool> g_ioExitHandled{false};

extern "C" int onXIOError(Display*) {
    g_lostWindow.connection = true;
    g_lostWindow.lost = true;
    if (!g_ioExitHandled.load()) {
        // Without the exit handler (an older Xlib, or the dialog's display) Xlib exits once
        // this returns: leave now, without the static objects' destructors. Files are written
        // whole or not at all.
        os::reportError("display: the connection to the display server is lost");
        std::_Exit(1);
    }
    return 0;
}

extern "C" void onXIOExit(Display*, void*) {}

// Xlib's functions the layer calls itself, from the library SDL has loaded; looked up at run
// time so nothing links to it.
struct XErrorCalls {
    int (*sync)(Display*, Bool) = nullptr;
    int (*grab)(Display*) = nullptr;
    int (*ungrab)(Display*) = nullptr;
    void (*setIOExit)(Display*, void (*)(Display*, void*), void*) = nullptr;
    Display* display = nullptr;
    // The main window's own X window.
    Window window = 0;
};
XErrorCalls g_xCalls;

void installXErrorHandler() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        return;
    }
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (x11 == nullptr) {
        return;
    }
    using HandlerFn = int (*)(Display*, XErrorEvent*);
    using SetHandlerFn = HandlerFn (*)(HandlerFn);
    if (auto set = reinterpret_cast<SetHandlerFn>(dlsym(x11, "XSetErrorHandler"))) {
        set(onXError);
    }
    using IOHandlerFn = int (*)(Display*);
    using SetIOHandlerFn = IOHandlerFn (*)(IOHandlerFn);
    if (auto set = reinterpret_cast<SetIOHandlerFn>(dlsym(x11, "XSetIOErrorHandler"))) {
        set(onXIOError);
    }
    // Until the main window's display has its exit handler.
    g_ioExitHandled = false;
    g_xCalls.setIOExit =
        reinterpret_cast<decltype(g_xCalls.setIOExit)>(dlsym(x11, "XSetIOErrorExitHandler"));
    g_xCalls.sync = reinterpret_cast<decltype(g_xCalls.sync)>(dlsym(x11, "XSync"));
    g_xCalls.grab = reinterpret_cast<decltype(g_xCalls.grab)>(dlsym(x11, "XGrabServer"));
    g_xCalls.ungrab = reinterpret_cast<decltype(g_xCalls.ungrab)>(dlsym(x11, "XUngrabServer"));
}

// The errors a lost window still causes (destroying it) reach the handler above before SDL
// puts back Xlib's own when video stops.
void takeLostWindowErrors() {
    if (g_lostWindow.lost && g_xCalls.sync != nullptr && g_xCalls.display != nullptr) {
        g_xCalls.sync(g_xCalls.display, False);
    }
}

// The last answer XGetGeometry gave for a few drawables, by drawable.
struct KnownGeometry {
    Drawable drawable = 0;
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 1;
    unsigned height = 1;
    unsigned border = 0;
    unsigned depth = 24;
};

struct GeometryCache {
    std::mutex mutex;
    std::array<KnownGeometry, 8> known{};
    size_t next = 0;
};

GeometryCache& geometryCache() {
    static GeometryCache cache;
    return cache;
}

using GetGeometryFn = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*,
                                 unsigned*, unsigned*);

GetGeometryFn realGetGeometry() {
    static std::atomic<GetGeometryFn> real{nullptr};
    GetGeometryFn fn = real.load();
    if (fn == nullptr) {
        // Whoever calls it has loaded the library already.
        if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
            fn = reinterpret_cast<GetGeometryFn>(dlsym(x11, "XGetGeometry"));
            real = fn;
        }
    }
    return fn;
}

// A saved position is used only when the whole window fits on one display.
bool positionOnSomeDisplay(int32_t x, int32_t y, int32_t width, int32_t height) {
    int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0) {
            continue;
        }
        if (windowFitsOn({bounds.x, bounds.y, bounds.w, bounds.h}, x, y, width, height)) {
            return true;
        }
    }
    return false;
}

void errorBox(const char* caption, const char* text) {
    // A box on a display that has lost the window could wait for ever for a click.
    if (g_state.headless || g_lostWindow.lost) {
        return;
    }
    runErrorBox(caption, text);
}

} // namespace

} // namespace win

// The software GL driver asks the window's size with XGetGeometry at every frame and uses the
// answer without looking whether the call failed: once the window is destroyed from outside,
// it gets sizes from uninitialised memory and its next swap copies past its buffer. The
// program exports this definition, which the driver then calls in place of the X library's:
// a failed call still fails, but answers with the last size the drawable had.
extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y,
                               unsigned* width, unsigned* height, unsigned* border,
                               unsigned* depth) {
    win::GetGeometryFn real = win::realGetGeometry();
    Status status =
        real != nullptr ? real(display, drawable, root, x, y, width, height, border, depth) : 0;
    win::GeometryCache& cache = win::geometryCache();
    std::lock_guard lock(cache.mutex);
    auto found =
        std::find_if(cache.known.begin(), cache.known.end(),
                     [drawable](const win::KnownGeometry& k) { return k.drawable == drawable; });
    if (status != 0) {
        if (found == cache.known.end()) {
            found = cache.known.begin() + cache.next;
            cache.next = (cache.next + 1) % cache.known.size();
        }
        *found = {drawable, *root, *x, *y, *width, *height, *border, *depth};
        return status;
    }
    const win::KnownGeometry last = found != cache.known.end() ? *found : win::KnownGeometry{};
    *root = last.root;
    *x = last.x;
    *y = last.y;
    *width = last.width;
    *height = last.height;
    *border = last.border;
    *depth = last.depth;
    return status;
}

namespace win {

bool windowFitsOn(const DisplayArea& display, int32_t x, int32_t y, int32_t width, int32_t height) {
    const int64_t right = int64_t{x} + width;
    const int64_t bottom = int64_t{y} + height;
    return width > 0 && height > 0 && x >= display.x && y >= display.y &&
           right <= int64_t{display.x} + display.width &&
           bottom <= int64_t{display.y} + display.height;
}

SDL_Window* mainSdlWindow() {
    return g_state.window;
}

bool takeCloseRequest() {
    int32_t closes = g_closeRequests.load();
    while (closes > 0) {
        if (g_closeRequests.compare_exchange_weak(closes, closes - 1)) {
            return true;
        }
    }
    return false;
}

bool terminationSignalled() {
    return g_terminationSignalled.load();
}

void installTerminateHandlers() {
    // SDL would otherwise put in handlers of its own when its first subsystem starts, which
    // post a quit event only a window's event loop reads: a signal that came while the game ran
    // headless, or before the window existed, would be lost.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::signal(SIGINT, onTerminateSignal);
    std::signal(SIGTERM, onTerminateSignal);
    // A display server that goes away breaks its socket under the next write: that write then
    // fails and the lost-window path ends the game with its files written, where the signal
    // would kill it on the spot.
    std::signal(SIGPIPE, SIG_IGN);
    // A parent may start the program with the signals blocked: one sent before now waits, and
    // arrives here as a close request.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

// The X library writes why a display refused the connection (its authorization, say) straight
// to standard error; the start of video catches it there so that the log can give the reason.
// What is caught is written on to standard error all the same.
class StandardErrorCatch {
public:
    StandardErrorCatch() {
        std::fflush(stderr);
        m_caught = memfd_create("qx09-stderr", MFD_CLOEXEC);
        m_saved = m_caught >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (m_saved < 0 || dup2(m_caught, STDERR_FILENO) < 0) {
            restore();
        }
    }
    ~StandardErrorCatch() { (void)finish(); }
    StandardErrorCatch(const StandardErrorCatch&) = delete;
    StandardErrorCatch& operator=(const StandardErrorCatch&) = delete;

    // The caught text, its lines joined by "; ", once; standard error is put back.
    std::string finish() {
        std::fflush(stderr);
        std::string text;
        if (m_saved >= 0) {
            (void)dup2(m_saved, STDERR_FILENO);
            char buffer[2048];
            const ssize_t got = pread(m_caught, buffer, sizeof buffer, 0);
            if (got > 0) {
                (void)!write(STDERR_FILENO, buffer, static_cast<size_t>(got));
                text.assign(buffer, static_cast<size_t>(got));
            }
        }
        restore();
        std::string joined;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end;
            if (end > start) {
                joined += (joined.empty() ? "" : "; ") + text.substr(start, end - start);
            }
            start = end + 1;
        }
        return joined;
    }

private:
    void restore() {
        for (int* fd : {&m_saved, &m_caught}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }
    int m_caught = -1;
    int m_saved = -1;
};

bool startVideoSubsystem() {
    StandardErrorCatch printed;
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const std::string said = printed.finish();
    const std::string because = said.empty() ? "" : " (" + said + ")";
    if (!started) {
        os::reportError("video: %s%s", SDL_GetError(), because.c_str());
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing: a window there would wait
    // for ever for a player who cannot see it. They are taken only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool seen = driver == nullptr ||
                      (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
    if (!seen && (asked == nullptr || std::strcmp(asked, driver) != 0)) {
        os::reportError("video: no display can be opened (DISPLAY is %s); only SDL's %s driver, "
                        "which shows nothing, answered%s",
                        std::getenv("DISPLAY") != nullptr ? "not usable" : "unset", driver,
                        because.c_str());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // SDL loads Xlib afresh each time its video starts, with Xlib's own handlers.
    installXErrorHandler();
    return true;
}

bool initVideo(bool headless) {
    g_state.headless = headless;
    if (headless) {
        return true;
    }
    if (!g_state.videoUp) {
        // SDL keeps the screen saver off while video runs; the game says when.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        if (!startVideoSubsystem()) {
            return false;
        }
        g_state.videoUp = true;
    }
    return true;
}

void shutdownVideo() {
    destroyMainWindow();
    // SDL's video would destroy the windows it still holds, and wait for ever for their unmap.
    if (g_state.videoUp && !g_lostWindow.connection) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_state.videoUp = false;
    }
}

bool isHeadless() {
    return g_state.headless;
}

bool createMainWindow(const WindowDesc& desc) {
    destroyMainWindow();
    if (g_state.headless) {
        g_state.width = desc.width;
        g_state.height = desc.height;
        g_state.x = desc.x == kPositionUndefined ? 0 : desc.x;
        g_state.y = desc.y == kPositionUndefined ? 0 : desc.y;
        g_state.exists = true;
        return true;
    }
    if (!g_state.videoUp) {
        return false;
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The game draws into targets of its own; the window needs colour only.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    if (!desc.fullscreen && desc.x != kPositionUndefined && desc.y != kPositionUndefined &&
        positionOnSomeDisplay(desc.x, desc.y, desc.width, desc.height)) {
        x = desc.x;
        y = desc.y;
    }
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (desc.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    g_state.window = SDL_CreateWindow(desc.title, x, y, desc.width, desc.height, flags);
    if (g_state.window == nullptr) {
        os::reportError("window: %s", SDL_GetError());
        return false;
    }
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(g_state.window, &wm) == SDL_TRUE && wm.subsystem == SDL_SYSWM_X11) {
        g_xCalls.display = wm.info.x11.display;
        g_xCalls.window = wm.info.x11.window;
        if (g_xCalls.setIOExit != nullptr) {
            g_xCalls.setIOExit(g_xCalls.display, onXIOExit, nullptr);
            g_ioExitHandled = true;
        }
    }
    g_state.width = desc.width;
    g_state.height = desc.height;
    g_state.exists = true;
    return true;
}

void destroyMainWindow() {
    if (g_state.window != nullptr && g_lostWindow.connection) {
        // Hiding a window waits for the server to unmap it, which a dead connection never
        // reports: it is left to the end of the program.
        g_state.window = nullptr;
        g_xCalls.window = 0;
    }
    if (g_state.window != nullptr) {
        SDL_HideWindow(g_state.window);
        SDL_DestroyWindow(g_state.window);
        g_state.window = nullptr;
        takeLostWindowErrors();
        g_xCalls.window = 0;
    }
    g_state.exists = false;
}

bool hasMainWindow() {
    return g_state.exists;
}

bool windowLost() {
    // Asked of the display server as well: a loss met while another handler watched the errors
    // (SDL's, while it makes a GL context) never reached ours.
    if (!g_lostWindow.lost && g_xCalls.display != nullptr && g_xCalls.window != 0) {
        if (GetGeometryFn real = realGetGeometry()) {
            Window root = 0;
            int x = 0;
            int y = 0;
            unsigned width = 0;
            unsigned height = 0;
            unsigned border = 0;
            unsigned depth = 0;
            if (real(g_xCalls.display, g_xCalls.window, &root, &x, &y, &width, &height, &border,
                     &depth) == 0) {
                g_lostWindow.lost = true;
            }
        }
    }
    return g_lostWindow.lost.load();
}

bool withWindowHeld(const std::function<bool()>& make) {
    // While the server is grabbed it serves no other client, so nobody can destroy the window
    // between the look and the making: SDL reads the window's attributes there under a handler
    // of its own and would go on with what a failed read left.
    const bool grabbed = g_xCalls.grab != nullptr && g_xCalls.ungrab != nullptr &&
                         g_xCalls.display != nullptr && g_xCalls.sync != nullptr;
    if (grabbed) {
        g_xCalls.grab(g_xCalls.display);
    }
    bool made = false;
    if (!windowLost()) {
        made = make();
    }
    if (grabbed) {
        g_xCalls.ungrab(g_xCalls.display);
        g_xCalls.sync(g_xCalls.display, False);
    }
    return made && !windowLost();
}

bool pollEvent(Event* out) {
    if (g_lostWindow.lost && !g_lostWindow.told.exchange(true)) {
        if (g_lostWindow.connection) {
            os::reportError("display: the connection to the display server is lost");
        } else {
            os::reportError("display: X error %d on request %d: the window is gone",
                            g_lostWindow.errorCode.load(), g_lostWindow.requestCode.load());
        }
        out->type = EventType::WindowLost;
        return true;
    }
    if (takeCloseRequest()) {
        out->type = EventType::Close;
        return true;
    }
    if (!g_state.videoUp) {
        return false;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            out->type = EventType::Close;
            return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                out->type = EventType::Close;
                return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                out->type = EventType::Activate;
                return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                out->type = EventType::Deactivate;
                return true;
            case SDL_WINDOWEVENT_MAXIMIZED:
                out->type = EventType::Maximised;
                return true;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN:
            if (e.key.repeat != 0) {
                break;
            }
            if ((e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) &&
                (e.key.keysym.mod & KMOD_ALT) != 0) {
                out->type = EventType::ScreenModeKey;
                return true;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                out->type = EventType::MouseDown;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

void requestClose() {
    g_closeRequests.fetch_add(1);
}

void setWindowedMode(int32_t x, int32_t y, int32_t width, int32_t height) {
    g_state.width = width;
    g_state.height = height;
    if (g_state.window == nullptr) {
        g_state.x = x == kPositionUndefined ? 0 : x;
        g_state.y = y == kPositionUndefined ? 0 : y;
        return;
    }
    SDL_SetWindowFullscreen(g_state.window, 0);
    SDL_RestoreWindow(g_state.window);
    SDL_SetWindowSize(g_state.window, width, height);
    if (x != kPositionUndefined && y != kPositionUndefined &&
        positionOnSomeDisplay(x, y, width, height)) {
        SDL_SetWindowPosition(g_state.window, x, y);
    } else {
        SDL_SetWindowPosition(g_state.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    SDL_ShowWindow(g_state.window);
}

void setFullscreenMode(int32_t width, int32_t height) {
    g_state.width = width;
    g_state.height = height;
    if (g_state.window == nullptr) {
        return;
    }
    SDL_SetWindowSize(g_state.window, width, height);
    SDL_SetWindowFullscreen(g_state.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowWindow(g_state.window);
}

bool windowPosition(int32_t* x, int32_t* y) {
    if (!g_state.exists) {
        return false;
    }
    if (g_state.window == nullptr) {
        *x = g_state.x;
        *y = g_state.y;
        return true;
    }
    Uint32 flags = SDL_GetWindowFlags(g_state.window);
    if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) {
        return false;
    }
    int wx = 0;
    int wy = 0;
    SDL_GetWindowPosition(g_state.window, &wx, &wy);
    if (!positionOnSomeDisplay(wx, wy, g_state.width, g_state.height)) {
        return false;
    }
    *x = wx;
    *y = wy;
    return true;
}

void drawableSize(int32_t* width, int32_t* height) {
    if (g_state.window == nullptr) {
        *width = g_state.width;
        *height = g_state.height;
        return;
    }
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(g_state.window, &w, &h);
    *width = w;
    *height = h;
}

void showCursor(bool visible) {
    if (g_state.videoUp) {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
}

void setTextInput(bool enabled) {
    if (!g_state.videoUp) {
        return;
    }
    if (enabled) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

void raiseWindow() {
    if (g_state.window != nullptr) {
        SDL_RaiseWindow(g_state.window);
    }
}

void setScreenSaverEnabled(bool enabled) {
    if (!g_state.videoUp) {
        return;
    }
    if (enabled) {
        SDL_EnableScreenSaver();
    } else {
        SDL_DisableScreenSaver();
    }
}

int32_t displayRefreshRate() {
    if (!g_state.videoUp) {
        return 0;
    }
    int display = g_state.window != nullptr ? SDL_GetWindowDisplayIndex(g_state.window) : 0;
    SDL_DisplayMode mode;
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        return 0;
    }
    return mode.refresh_rate;
}

bool isShiftHeld() {
    if (g_state.headless || std::getenv("DISPLAY") == nullptr) {
        return false;
    }
    // SDL knows modifiers only through a focused window; ask the X server directly. The
    // library is the one SDL itself loads, looked up at run time so nothing links to it.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) {
        return false;
    }
    using OpenFn = Display* (*)(const char*);
    using CloseFn = int (*)(Display*);
    using KeymapFn = int (*)(Display*, char*);
    using KeycodeFn = KeyCode (*)(Display*, KeySym);
    auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
    auto keymap = reinterpret_cast<KeymapFn>(dlsym(x11, "XQueryKeymap"));
    auto keycode = reinterpret_cast<KeycodeFn>(dlsym(x11, "XKeysymToKeycode"));
    bool held = false;
    if (open != nullptr && close != nullptr && keymap != nullptr && keycode != nullptr) {
        if (Display* display = open(nullptr)) {
            char keys[32] = {};
            keymap(display, keys);
            for (KeySym sym : {KeySym{XK_Shift_L}, KeySym{XK_Shift_R}}) {
                KeyCode code = keycode(display, sym);
                if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) {
                    held = true;
                }
            }
            close(display);
        }
    }
    dlclose(x11);
    return held;
}

void installErrorBox() {
    os::setErrorBoxHook(errorBox);
}

} // namespace win
