/*
 * Runs the game from start to exit: it takes the single-instance lock, finds the user folder,
 * loads the settings, opens the window and device, and runs frames until one asks to quit or
 * restart. runGame drives all of this, and each pass of its loop builds window, device and task
 * lists and takes them down again, so a restart begins afresh. Window events go through wndProc,
 * which leaves mode changes and closing to flags; runMainLoop then has resetDevice carry out a
 * mode change between frames. The steps share g_window, g_presentParams and the current screen
 * mode. computeScreenScale must run before createDevice, which picks a back buffer from the screen
 * size it sets.
 */
#include "app/app.h"
#include "anm/anm_draw.h"
#include "anm/anm_texture.h"
#include "anm/draw_stages.h"
#include "app/run_figures.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "app/frame_loop.h"
#include "app/snapshot.h"
#include "app/startup_dialog.h"
#include "app/system_tasks.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/draw/playfield.h"
#include "core/files/config.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "core/util/render_states.h"
#include "platform/os/os.h"

namespace {

constexpr const char kWindowTitle[] =
    "QxenoKivalune\u3000\uff5e Drifting Lanterns of the Hollow Vale. ver 1.00b";

struct BackBufferSize {
    uint32_t width;
    uint32_t height;
};
// createDevice tries these from the top and takes the first that is large enough and works, so the
// order, by width and then by height, decides which size wins.
constexpr BackBufferSize kBackBufferSizes[] = {
    {640, 480},   {960, 720},   {1024, 768},  {1152, 864},  {1280, 960},
    {1280, 1024}, {1600, 1024}, {1600, 1200}, {1920, 1080}, {1920, 1200},
    {2048, 1152}, {2048, 1536}, {2560, 1440}, {2560, 1600}, {3840, 2160},
};

// How the frame loop is paced, decided by initDirect3D.
FrameStep g_frameStep = FrameStep::Timed;
bool g_headless = false;

// Only the exact text "1" counts; "true" or "01" leaves the run with its window.
bool headlessRequested() {
    const char* value = std::getenv("QX_HEADLESS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The cursor as the window procedure set it: shown in a window or when inactive.
void updateCursor() {
    bool fullscreen = isFullscreenMode(currentScreenMode());
    win::showCursor(!fullscreen || g_window.m_inactive);
}

// The mode is stored at once, but window and device follow later, when runMainLoop finds the flag.
// Until then the current mode and the real window can differ.
void requestModeChange(int32_t mode) {
    setCurrentScreenMode(mode);
    g_window.g_windowFlags |= WINDOW_MODE_CHANGE;
}

// Runs frames until one asks to quit or restart.
FrameResult runMainLoop() {
    g_window.g_windowFlags |= WINDOW_LOOP_STARTED;
    g_window.g_frameSkipCounter = -4;
    for (;;) {
        win::Event event;
        // Waiting events are all handled before a frame is run, since each one starts the loop
        // again from the top.
        if (win::pollEvent(&event)) {
            wndProc(event);
            continue;
        }
        // resetDevice clears the flag when it succeeds, so this is not entered twice for one
        // request. Going round again handles the events the change itself produced before the next
        // frame.
        if ((g_window.g_windowFlags & WINDOW_MODE_CHANGE) != 0) {
            if (!resetDevice(true)) {
                logErrorPrintf(&g_log, "error : the graphics device cannot be reset\r\n");
                endByFailure();
                return FrameResult::Quit;
            }
            continue;
        }
        FrameResult result = FrameResult::GoOn;
        // The flag is looked at on every frame and goes before g_frameStep, because createDevice
        // can clear it during a mode change.
        if ((g_window.g_windowFlags & WINDOW_ADAPTIVE_STEP) != 0) {
            result = runFrameAdaptive(&g_window);
        } else if (g_frameStep == FrameStep::Presented) {
            result = runFramePresented(&g_window);
        } else {
            result = runFrameTimed(&g_window);
        }
        if (result != FrameResult::GoOn) {
            return result;
        }
        // resetDevice sets this flag, and it is cleared after the following frame, so code run in
        // that one frame can tell that the device was reset.
        g_runtimeFlags &= ~RUNTIME_DEVICE_RESET;
    }
}

// What every run leaves behind, early failures included.
void exitPath() {
    printRunFigures();
    shutdownSound();
    waitForSnapshotWriter();
    releaseRenderTargets();
    g_d3dDevice.reset();
    win::destroyMainWindow();
    win::showCursor(true);
}

} // namespace

// Single instance ---------------------------------------------------------------------------

InstanceLock::~InstanceLock() {
    release();
}

// Any lock this object already holds is given up first. The descriptor is kept open on success,
// because the lock lasts as long as it does.
InstanceLock::Result InstanceLock::acquire(const std::string& path, std::string* reason) {
    release();
    // A link planted at the lock's name is not followed: the game makes no file at its target.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0) {
        if (reason != nullptr) {
            *reason = os::lastErrorText();
        }
        return Result::CannotMake;
    }
    // The lock is on the open file and not on its existence, so a file left behind by a run that
    // crashed does not block the next one. LOCK_NB makes a held lock fail at once instead of
    // waiting.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before the calls below, which may change it; it tells a second copy of the
        // game from a real error.
        const bool held = errno == EWOULDBLOCK;
        if (reason != nullptr) {
            *reason = os::lastErrorText();
        }
        ::close(m_fd);
        m_fd = -1;
        return held ? Result::HeldByAnother : Result::CannotMake;
    }
    return Result::Acquired;
}

// Can be called repeatedly, as m_fd is -1 once closed. The file itself stays on disk.
void InstanceLock::release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::string instanceLockPath() {
    std::string base = os::userDataBase();
    if (base.empty()) {
        return os::exeFolder() + "qx09 App.lock";
    }
    // The result of makeFolder is not needed: if the folder is missing, the open in acquire fails
    // and gives the reason.
    base += "/Vorlanthe/";
    (void)os::makeFolder(base);
    return base + "qx09 App.lock";
}

// Start-up ---------------------------------------------------------------------------------

int32_t initUserFolders() {
    startClock();
    g_window.g_exeDir = os::exeFolder();
    g_window.g_userDir.clear();
    const std::string base = os::userDataBase();
    std::string why = "no user folder is known (APPDATA, XDG_DATA_HOME and HOME are unset)";
    if (!base.empty()) {
        const std::string dir = base + "/Vorlanthe/qx09/";
        // The folder is made first and tested for writing second, and the error text is fetched
        // right after the call that failed, before another can replace it.
        if (!os::makeFolder(dir)) {
            why = dir + " cannot be made (" + os::lastErrorText() + ")";
        } else if (!os::folderWritable(dir)) {
            why = dir + " cannot be written (" + os::lastErrorText() + ")";
        } else {
            // A sub-folder that cannot be made (a file of its name is in the way) refuses only
            // the saves that go there; the settings, scores and log stay where they are.
            for (const char* sub : {"replay", "snapshot"}) {
                if (!os::makeFolder(dir + sub)) {
                    logPrintf(&g_log, "%s%s/ cannot be made (%s): nothing can be saved there\r\n",
                              dir.c_str(), sub, os::lastErrorText().c_str());
                }
            }
            g_window.g_userDir = dir;
            return 0;
        }
    }
    // The files of the user then live beside the executable.
    logPrintf(&g_log, "%s: the user files are kept in %s\r\n", why.c_str(),
              g_window.g_exeDir.c_str());
    if (!os::folderWritable(g_window.g_exeDir)) {
        logErrorPrintf(&g_log,
                       "error : %s cannot be written either: no setting, score or log can "
                       "be kept\r\n",
                       g_window.g_exeDir.c_str());
    }
    return -1;
}

// Needs the folders from initUserFolders. runGame also calls it with the instance lock held, so
// that an unfinished save of another running copy is not taken for a leftover.
void removeStaleTempFiles() {
    const std::string& dir = g_window.g_userDir.empty() ? g_window.g_exeDir : g_window.g_userDir;
    for (const char* sub : {"", "replay", "snapshot"}) {
        for (const std::string& path : os::removeStaleTempFiles(dir + sub)) {
            logPrintf(&g_log, "%s was left by a save that did not finish; it is removed\r\n",
                      path.c_str());
        }
    }
}

void computeScreenScale() {
    static constexpr float kScales[3] = {1.0f, 1.5f, 2.0f};
    int32_t mode = currentScreenMode();
    // Modes 0 to 2 and 3 to 5 use the same three scales, and anything else counts as 5. Mode 4
    // gives 4 % 3 = 1, so 1.5 and 960 by 720; mode 7 becomes 5 and gives 2.0 and 1280 by 960.
    float scale = kScales[(mode >= 0 && mode < 6 ? mode : 5) % 3];
    g_window.g_screenScale = scale;
    g_window.g_screenSize.width = static_cast<int32_t>(640 * scale);
    g_window.g_screenSize.height = static_cast<int32_t>(480 * scale);
    // The playfield rectangle is centred on the scaled screen but keeps its unscaled size. The
    // halving is done in whole pixels before the conversion to float.
    g_window.g_playfieldRect.x =
        static_cast<float>((g_window.g_screenSize.width - kPlayfieldWidthPixels) / 2);
    g_window.g_playfieldRect.y =
        static_cast<float>((g_window.g_screenSize.height - kPlayfieldHeightPixels) / 2);
    g_window.g_playfieldRect.width = kPlayfieldWidth;
    g_window.g_playfieldRect.height = kPlayfieldHeight;
}

int32_t createMainWindow() {
    // The mode must be set before computeScreenScale, which reads it and not the settings.
    setCurrentScreenMode(g_config.m_screenMode);
    // This is a first choice from the settings alone; initDirect3D sets or clears the flag again
    // once the device and display rate are known.
    if (g_config.m_frameSkip == 0 && g_config.m_frameRateMode == 2) {
        g_window.g_windowFlags |= WINDOW_ADAPTIVE_STEP;
    } else {
        g_window.g_windowFlags &= ~WINDOW_ADAPTIVE_STEP;
    }
    resetPresentSleep(&g_window);
    computeScreenScale();
    win::WindowDesc desc;
    desc.title = kWindowTitle;
    desc.width = g_window.g_screenSize.width;
    desc.height = g_window.g_screenSize.height;
    desc.fullscreen = isFullscreenMode(currentScreenMode());
    desc.x = g_config.m_windowX;
    desc.y = g_config.m_windowY;
    g_presentParams.windowed = !desc.fullscreen;
    if (!win::createMainWindow(desc)) {
        return 1;
    }
    win::raiseWindow();
    return 0;
}

// Makes the device, or with reset changes the existing one, at the first size that works. The
// attempts use a copy of the parameters, so g_presentParams changes only on success. Returns 0, or
// -1 when no size worked in either pass.
int32_t createDevice(bool reset) {
    gfx::PresentParams params = g_presentParams;
    const bool fullscreen = !params.windowed;
    const int32_t refresh = win::displayRefreshRate();
    const uint32_t screenW = static_cast<uint32_t>(g_window.g_screenSize.width);
    const uint32_t screenH = static_cast<uint32_t>(g_window.g_screenSize.height);
    for (int pass = 0; pass < 2; ++pass) {
        // The display's rate is the desktop's whatever the size: the first pass can only
        // accept it at 60 Hz.
        if (pass == 0 && fullscreen && refresh != 60) {
            // A full-screen display at 144 Hz goes straight to the second pass, which accepts any
            // rate and logs a notice. A windowed game may succeed in the first pass whatever the
            // rate.
            continue;
        }
        for (const BackBufferSize& size : kBackBufferSizes) {
            // The back buffer must cover the game's screen: for 960 by 720 the first candidate is
            // 960 by 720 itself, and the larger sizes are tried if that fails.
            if (size.width < screenW || size.height < screenH) {
                continue;
            }
            // No size can do without the window.
            if (win::windowLost()) {
                // This leaves only the loop over the sizes; the second pass stops at the same
                // check and the function returns -1.
                break;
            }
            params.backBufferWidth = size.width;
            params.backBufferHeight = size.height;
            if (reset) {
                if (!g_d3dDevice->reset(params)) {
                    continue;
                }
            } else {
                g_d3dDevice = gfx::createDevice(
                    win::isHeadless() ? gfx::Backend::Headless : gfx::Backend::OpenGL, params);
                if (!g_d3dDevice) {
                    continue;
                }
            }
            if (refresh != 60) {
                g_window.g_windowFlags &= ~WINDOW_ADAPTIVE_STEP;
            }
            g_presentParams = params;
            if (pass == 1 && refresh != 60) {
                logPrintf(&g_log, "リフレッシュレートが60Hzではありません\r\n");
            }
            logPrintf(&g_log, "解像度 %u %uで起動します\r\n", size.width, size.height);
            return 0;
        }
    }
    // A failed reset is not logged here, because runMainLoop writes its own message for it.
    if (!reset) {
        logErrorPrintf(&g_log, "Direct3D の初期化に失敗、この解像度には対応してません\r\n");
    }
    return -1;
}

// Chooses the pacing twice: once to create the device, and once more after measuring on that
// device whether its presents really wait. Returns -1 if no device could be made.
int32_t initDirect3D() {
    const bool fullscreen = isFullscreenMode(currentScreenMode());
    g_displayMode.refreshRate = win::displayRefreshRate();
    if (!fullscreen && g_displayMode.refreshRate != 60) {
        logPrintf(&g_log, "リフレッシュレートが60Hzではありません\r\n");
        g_window.g_windowFlags &= ~WINDOW_ADAPTIVE_STEP;
    }
    // Has to come before the pacing inputs are filled, since noVsync is copied from g_noVsync
    // there.
    if (g_foreignStartTitle != 0) {
        g_noVsync = 1;
    }
    PacingInputs pacing;
    pacing.fullscreen = fullscreen;
    pacing.noVsync = g_noVsync != 0;
    pacing.frameRateMode = g_config.m_frameRateMode;
    pacing.frameSkip = g_config.m_frameSkip;
    pacing.refreshRate = g_displayMode.refreshRate;
    PacingChoice choice = selectPacing(pacing);
    g_presentParams.windowed = !fullscreen;
    g_presentParams.interval = choice.interval;
    if (createDevice(false) != 0) {
        return -1;
    }
    // Only presents that really wait may pace the game.
    if (choice.interval == gfx::PresentInterval::VerticalBlank) {
        pacing.swapsBlock = g_d3dDevice->probeSwapsBlock();
        choice = selectPacing(pacing);
        // The device is reset only if the second choice asks for another interval; otherwise it
        // already runs as wanted.
        if (choice.interval != g_presentParams.interval) {
            g_presentParams.interval = choice.interval;
            (void)g_d3dDevice->reset(g_presentParams);
        }
    }
    // Step and flag are taken from the final choice, which overrides what createMainWindow and
    // createDevice left in the flag.
    g_frameStep = choice.step;
    if (choice.adaptiveBit) {
        g_window.g_windowFlags |= WINDOW_ADAPTIVE_STEP;
    } else {
        g_window.g_windowFlags &= ~WINDOW_ADAPTIVE_STEP;
    }
    const gfx::Caps& caps = g_d3dDevice->caps();
    if (!caps.colourAddOp) {
        logPrintf(&g_log, "D3DTEXOPCAPS_ADD をサポートしていません、色加算エミュレートモードで動作"
                          "します\r\n");
    }
    if (caps.maxTextureWidth <= 256) {
        logPrintf(&g_log, "512 以上のテクスチャをサポートしていません。殆どの絵がボケて表示されま"
                          "す。\r\n");
    }
    if (!caps.argbTextures) {
        g_config.m_optionFlags |= OPTION_16BIT_TEXTURES;
        logPrintf(&g_log, "D3DFMT_A8R8G8B8 をサポートしていません、減色モードで動作します\r\n");
    }
    setDefaultRenderStates();
    return 0;
}

// Called after the device is made and after each reset, so that drawing starts from known states.
// The device must exist.
void setDefaultRenderStates() {
    gfx::RenderStates& s = g_d3dDevice->states();
    s.depthTest = true;
    s.lighting = false;
    s.cull = gfx::CullMode::None;
    useAlphaBlend(s);
    s.blendOp = gfx::BlendOp::Add;
    s.separateAlphaBlend = false;
    s.shade = gfx::ShadeMode::Gouraud;
    s.depthFunc = gfx::CompareFunc::Always;
    s.alphaTest = true;
    // With GreaterEqual, a reference of 1 drops just the pixels whose alpha is 0.
    s.alphaRef = 1;
    s.alphaFunc = gfx::CompareFunc::GreaterEqual;
    s.fog = true;
    // Linear fog grows evenly from fogStart to fogEnd: with 1000 and 5000, a distance of 3000 is
    // half fogged. The stage tasks replace colour and range with those of their script.
    s.vertexFog = gfx::FogMode::Linear;
    s.tableFog = gfx::FogMode::None;
    s.fogDensity = 1.0f;
    s.fogColour = 0xffa0a0a0;
    s.fogStart = 1000.0f;
    s.fogEnd = 5000.0f;
    s.multisample = false;
    useTextureModulateCurrent(s);
    s.texCoordIndex = 0;
    s.textureTransformCount = 2;
    s.mipFilter = gfx::Filter::None;
    s.magFilter = gfx::Filter::Linear;
    s.minFilter = gfx::Filter::Linear;
    s.addressU = gfx::Address::Wrap;
    s.addressV = gfx::Address::Wrap;
    s.addressW = gfx::Address::Clamp;
    // The states were written directly, so what the sprite drawing remembers of them no longer
    // holds and must be dropped.
    markSpriteStatesUnknown();
}

// The render-target textures of the loaded files would be released before a reset and made
// again after it; the GL device keeps every texture and its contents over a reset and its back
// buffer keeps its format, so there is nothing to release or make again.
void releaseDeviceResources() {}

void restoreDeviceResources() {}

// Window events and mode changes -----------------------------------------------------------

void wndProc(const win::Event& event) {
    const int32_t mode = currentScreenMode();
    switch (event.type) {
    case win::EventType::Maximised:
        // Maximising a window means going full screen at the same scale: mode 4 becomes mode 1. It
        // is ignored before the main loop has started and when already full screen.
        if ((g_window.g_windowFlags & WINDOW_LOOP_STARTED) != 0 && !isFullscreenMode(mode)) {
            requestModeChange(mode - 3);
        }
        break;
    case win::EventType::Close:
        // Closing is only noted here; nothing is torn down inside the event handler.
        g_runtimeFlags |= RUNTIME_CLOSE_REQUESTED;
        break;
    case win::EventType::WindowLost:
        logErrorPrintf(&g_log, "error : the game's window was lost, the game ends\r\n");
        // Ended as a close is, once the loader threads have stopped.
        markFailedEnd();
        g_runtimeFlags |= RUNTIME_CLOSE_REQUESTED;
        break;
    case win::EventType::Activate:
    case win::EventType::Deactivate:
        g_window.g_appActive = event.type == win::EventType::Activate;
        // m_inactive has to be set before updateCursor, which reads it to decide whether the
        // cursor shows.
        g_window.m_inactive = !g_window.g_appActive;
        updateCursor();
        break;
    case win::EventType::ScreenModeKey:
        // Modes three apart have the same scale, so the key switches between window and full
        // screen without changing the size of the picture.
        requestModeChange(isFullscreenMode(mode) ? mode + 3 : mode - 3);
        break;
    case win::EventType::MouseDown:
        win::raiseWindow();
        break;
    case win::EventType::None:
        break;
    }
}

// Brings device, and with modeChange the window too, in line with the current mode. The mode is
// already the new one here. On false the render targets are gone and the mode-change flag is still
// set, and runMainLoop ends the game.
bool resetDevice(bool modeChange) {
    const int32_t mode = currentScreenMode();
    const bool fullscreen = isFullscreenMode(mode);
    if (modeChange) {
        if (fullscreen) {
            int32_t x = 0;
            int32_t y = 0;
            // The position is taken while the window is still where the player left it, before
            // setFullscreenMode; the way back to a window uses it again.
            if (win::windowPosition(&x, &y)) {
                g_savedWindowX = x;
                g_savedWindowY = y;
            }
        }
        g_presentParams.windowed = !fullscreen;
        // createDevice depends on both of these: the windowed setting for the display rate test
        // and the new screen size for the back buffer.
        computeScreenScale();
    }
    releaseRenderTargets();
    releaseDeviceResources();
    if (createDevice(true) != 0) {
        return false;
    }
    setDefaultRenderStates();
    restoreDeviceResources();
    g_runtimeFlags |= RUNTIME_DEVICE_RESET;
    if (modeChange) {
        const int32_t w = g_window.g_screenSize.width;
        const int32_t h = g_window.g_screenSize.height;
        if (fullscreen) {
            win::setFullscreenMode(w, h);
            win::setTextInput(false);
            // The game counts as active after going full screen, so updateCursor hides the cursor.
            g_window.m_inactive = false;
        } else {
            win::setWindowedMode(g_savedWindowX, g_savedWindowY, w, h);
            win::setTextInput(true);
        }
        updateCursor();
    }
    setupRenderTargets();
    g_window.g_windowFlags &= ~WINDOW_MODE_CHANGE;
    return true;
}

// The main routine --------------------------------------------------------------------------

int32_t runGame() {
    win::installTerminateHandlers();
    g_locksEnabled = true;
    startLog();
    startRunFigures();
    g_headless = headlessRequested();
    // A run with a tick limit must end by itself: a failure box there would wait for a click
    // nobody gives (standard error has its text all the same).
    if (!g_headless && !runFiguresOn()) {
        win::installErrorBox();
    }

    // The lock belongs to this local object, so it is held across restarts and given up when
    // runGame returns.
    InstanceLock instance;
    std::string lockPath = instanceLockPath();
    std::string reason;
    InstanceLock::Result locked = instance.acquire(lockPath, &reason);
    if (locked != InstanceLock::Result::Acquired) {
        if (locked == InstanceLock::Result::HeldByAnother) {
            logErrorPrintf(&g_log, "二つは起動できません\r\n");
        } else {
            logErrorPrintf(&g_log, "error : the lock file %s cannot be made (%s)\r\n",
                           lockPath.c_str(), reason.c_str());
        }
        endByFailure();
        (void)win::initVideo(g_headless);
        finishLog("");
        win::shutdownVideo();
        g_locksEnabled = false;
        return 1;
    }

    (void)initUserFolders();
    setLogFolder(g_window.g_userDir);
    removeStaleTempFiles();
    bindInputGlobals(&g_window.g_appActive, &g_runtimeFlags);
    bool run = loadConfig(g_window.g_userDir) == 0;
    if (!run) {
        endByFailure();
    }
    if (run) {
        setInputPadConfig(g_config.m_padKeyMap, g_config.m_deadZoneX, g_config.m_deadZoneY);
        (void)probeLegacyJoysticks();
    }
    // The dialog opens when the settings ask for it or Shift is held, but not in a headless run. A
    // result other than 0 ends the game without marking a failure.
    if (run && !g_headless &&
        ((g_config.m_optionFlags & OPTION_ASK_AT_START) != 0 || win::isShiftHeld())) {
        if (!win::initVideo(false)) {
            logErrorPrintf(&g_log, "error : the display cannot be opened\r\n");
            endByFailure();
            run = false;
        } else {
            run = runStartupDialog() == 0;
        }
    }
    setCurrentScreenMode(g_config.m_screenMode);

    // Each pass is one full life of window, device and tasks. The failure branches call exitPath
    // themselves before they break, because the clean-up at the end of the loop is not reached.
    while (run) {
        if (!win::initVideo(g_headless)) {
            logErrorPrintf(&g_log, "Direct3D オブジェクトは何故か作成出来なかった\r\n");
            endByFailure();
            exitPath();
            break;
        }
        if (createMainWindow() != 0) {
            logErrorPrintf(&g_log, "error : the main window cannot be made\r\n");
            endByFailure();
            exitPath();
            break;
        }
        (void)initDirectInput(g_config.m_optionFlags);
        setSoundOptions(g_config.m_soundEffects, g_config.m_musicMode,
                        (g_config.m_optionFlags & OPTION_MUSIC_IN_MEMORY) != 0);
        (void)startSoundSetupThread(nullptr);
        if (initDirect3D() != 0) {
            // A window destroyed from outside fails the device too: the log says so.
            win::Event event;
            if (win::windowLost() && win::pollEvent(&event)) {
                wndProc(event);
            }
            endByFailure();
            // exitPath does not release the input devices, so this branch, which comes after
            // initDirectInput, has to.
            releaseDirectInput();
            exitPath();
            break;
        }
        runFiguresDeviceReady();
        g_taskLists = std::make_unique<TaskListInf>();
        const bool fullscreen = isFullscreenMode(currentScreenMode());
        if (fullscreen) {
            win::setTextInput(false);
        }
        updateCursor();
        // All frame clocks start from the same moment, so the time spent on start-up is not
        // counted as lateness of the first frame.
        const double now = getTime();
        g_window.m_current = now;
        g_window.m_lastMeasured = now;
        g_window.m_nextTick = now;
        g_window.m_presentEnd = now;
        g_window.m_presentStart = now;
        win::raiseWindow();

        int32_t result = registerSystemTasks();
        bool restart = false;
        // 0 runs the main loop, -1 is a failure, and any other value asks for a restart without a
        // frame having been run.
        if (result == 0) {
            restart = runMainLoop() == FrameResult::Restart;
        } else {
            restart = result != -1;
            if (!restart) {
                logErrorPrintf(&g_log, "error : the system tasks cannot be registered\r\n");
                endByFailure();
            }
        }

        // The mode may have changed while the game ran. It is kept for saving and for
        // createMainWindow, which reads it from the settings after a restart.
        g_config.m_screenMode = static_cast<uint8_t>(currentScreenMode());
        if (!isFullscreenMode(currentScreenMode())) {
            int32_t x = 0;
            int32_t y = 0;
            // The position must be asked for before exitPath destroys the window, and it is stored
            // only in a windowed mode.
            if (win::windowPosition(&x, &y)) {
                g_config.m_windowX = x;
                g_config.m_windowY = y;
            }
        }
        // The system and the task lists are shut down first, while the device, sound and window
        // that exitPath removes still exist.
        shutdownSystem();
        shutdownTaskLists();
        exitPath();
        if (!restart) {
            break;
        }
        restartLog();
        win::setTextInput(true);
        // Events left from the old window are thrown away without going to wndProc, at most 60 of
        // them, so that they do not act on the new one.
        for (int i = 0; i < 60; ++i) {
            win::Event event;
            if (!win::pollEvent(&event)) {
                break;
            }
        }
        // Without this, a close requested before the restart would carry over into the next pass.
        g_runtimeFlags &= ~RUNTIME_CLOSE_REQUESTED;
    }

    (void)saveConfig(g_window.g_userDir);
    finishLog(g_window.g_userDir);
    win::shutdownVideo();
    g_locksEnabled = false;
    return endedByFailure() ? 1 : 0;
}

// Resets the window state and the two variables private to this code; the settings, device and
// runtime flags are not touched directly here.
void resetAppForTest() {
    resetWindowForTest();
    g_frameStep = FrameStep::Timed;
    g_headless = false;
}
