#include "core/app/frame.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/app/app.h"
#include "core/app/run_figures.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/files/bytes.h"
#include "core/files/config.h"
#include "core/files/file.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/numeric.h"
#include "platform/os/os.h"

FrameClockInf g_frameClock;
FpsCounterInf* g_fpsCounter = nullptr;
FrameHooksInf g_frameHooks;

namespace {

uint64_t g_clockStart = 0;
double g_clockFloor = 0.0;

double perfSeconds() {
    return static_cast<double>(os::perfCounter() - g_clockStart) /
           static_cast<double>(os::perfFrequency());
}

void sleepFor(uint32_t ms) {
    if (g_frameClock.sleepMs != nullptr) {
        g_frameClock.sleepMs(ms);
    } else {
        os::sleepMs(ms);
    }
}

// The snapshot writer's buffers, owned by the writer while it runs.
struct SnapshotJob {
    std::string path;
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
ThreadInf g_snapshotThread;
std::atomic<bool> g_snapshotWriting{false};
std::unique_ptr<SnapshotJob> g_snapshotJob;

// Present, and when that fails rebuild what a reset loses.
void presentOrReset() {
    const bool presented = g_d3dDevice->present();
    runFiguresFrameEnd(true);
    if (presented) {
        return;
    }
    releaseRenderTargets();
    releaseDeviceResources();
    if (g_d3dDevice->reset(g_presentParams)) {
        restoreDeviceResources();
        setupRenderTargets();
        setDefaultRenderStates();
    }
}

// The common part up to the present: one tick, then the drawing pass when this tick is drawn.
// 0 go on, 1 quit, 2 restart.
int32_t tickAndDraw(WindowInf* window, bool* drawn) {
    *drawn = false;
    runFiguresFrameBegin();
    flushSpriteBatch();
    applyCamera(2);
    int32_t result = runCalcTasks();
    if (result == 0) {
        stopThread(&g_workerThread);
        return 1;
    }
    if (result == -1) {
        stopThread(&g_workerThread);
        return 2;
    }
    runFiguresTickDone();
    window->g_frameSkipCounter = static_cast<int8_t>(window->g_frameSkipCounter + 1);
    if (window->g_frameSkipCounter <= static_cast<int32_t>(g_config.m_frameSkip)) {
        runFiguresFrameEnd(false);
        return 0;
    }
    g_d3dDevice->beginScene();
    if (g_frameHooks.resetSpriteBatch != nullptr) {
        g_frameHooks.resetSpriteBatch();
    }
    g_fogEnabledCache = 255;
    disableFog();
    (void)runDrawTasks();
    flushSpriteBatch();
    g_d3dDevice->setTexture(0, nullptr);
    g_d3dDevice->endScene();
    window->g_frameSkipCounter = 0;
    *drawn = true;
    return 0;
}

} // namespace

// Clock ------------------------------------------------------------------------------------

void startClock() {
    g_clockStart = os::perfCounter();
    g_clockFloor = 0.0;
    g_frameClock.now = perfSeconds;
    g_frameClock.sleepMs = nullptr;
}

double getTime() {
    ScopedLock lock(LOCK_SCENE_CLOCK);
    double reading = g_frameClock.now != nullptr ? g_frameClock.now() : perfSeconds();
    if (reading < g_clockFloor) {
        g_clockFloor = reading;
    }
    return reading - g_clockFloor;
}

// Pacing -----------------------------------------------------------------------------------

PacingChoice selectPacing(const PacingInputs& in) {
    const int32_t mode = in.frameRateMode > 3 || in.frameRateMode < 0 ? 2 : in.frameRateMode;
    const bool at60 = in.refreshRate == 60;
    PacingChoice out;
    out.adaptiveBit = in.frameSkip == 0 && mode == 2;
    if (!at60) {
        out.adaptiveBit = false;
    }
    using gfx::PresentInterval;
    if (in.fullscreen) {
        if (in.noVsync) {
            out.interval = PresentInterval::Immediate;
        } else {
            out.interval = !out.adaptiveBit && mode == 3 ? PresentInterval::Immediate
                                                         : PresentInterval::VerticalBlank;
        }
    } else if (out.adaptiveBit) {
        out.interval = PresentInterval::VerticalBlank;
    } else {
        out.interval = mode == 3 ? PresentInterval::Immediate : PresentInterval::VerticalBlank;
    }
    // A display not at 60 Hz would set the game's speed: present at once, tick by the clock.
    if (!at60) {
        out.interval = PresentInterval::Immediate;
    }
    if (out.adaptiveBit) {
        out.step = FrameStep::Adaptive;
    } else if (out.interval == PresentInterval::VerticalBlank && in.frameSkip == 0) {
        out.step = FrameStep::Presented;
    } else {
        out.step = FrameStep::Timed;
    }
    // Presents that do not wait cannot pace anything.
    if (out.interval != PresentInterval::VerticalBlank || !in.swapsBlock) {
        out.step = FrameStep::Timed;
        out.adaptiveBit = false;
    }
    return out;
}

// Frame steps ------------------------------------------------------------------------------

int32_t runFrameTimed(WindowInf* w) {
    const double current = getTime();
    if (current < w->m_lastMeasured) {
        w->m_nextTick = current;
    }
    w->m_lastMeasured = current;
    w->m_current = current;
    if (w->m_nextTick - current >= 0.0015) {
        sleepFor(1);
        return 0;
    }
    if (w->m_nextTick > current) {
        return 0;
    }
    // Missed ticks are dropped: the next one is due after now, whatever the stall.
    double behind = current - w->m_nextTick;
    w->m_nextTick += std::floor(behind / kTickSeconds) * kTickSeconds;
    while (w->m_nextTick <= current) {
        w->m_nextTick += kTickSeconds;
    }
    bool drawn = false;
    if (int32_t result = tickAndDraw(w, &drawn); result != 0) {
        return result;
    }
    if (drawn) {
        checkSnapshot(w);
        presentOrReset();
        measureFrameRate();
    }
    return 0;
}

int32_t runFramePresented(WindowInf* w) {
    bool drawn = false;
    if (int32_t result = tickAndDraw(w, &drawn); result != 0) {
        return result;
    }
    if (!drawn) {
        return 0;
    }
    w->m_current = getTime();
    const double since = w->m_current - w->m_presentEnd;
    if (g_config.m_frameRateMode == 1 && since > 0.0 && since < kTickSeconds) {
        double sleepMs = (w->m_presentEnd + kTickSeconds - w->m_current) * 1000.0 - 3.5;
        if (sleepMs > 0.0) {
            sleepFor(static_cast<uint32_t>(floatToInt(sleepMs)));
        }
    }
    w->m_presentStart = getTime();
    checkSnapshot(w);
    presentOrReset();
    w->m_presentEnd = getTime();
    measureFrameRate();
    return 0;
}

int32_t runFrameAdaptive(WindowInf* w) {
    while (w->m_nextTick < w->m_current) {
        w->m_nextTick += kTickSeconds;
    }
    bool drawn = false;
    if (int32_t result = tickAndDraw(w, &drawn); result != 0) {
        return result;
    }
    if (drawn) {
        presentFrame(w);
    }
    return 0;
}

void adaptPresentSleep(PresentSleepInf* row, int32_t slack) {
    if (row->curSleep < slack) {
        if (++row->counter >= 15) {
            if (row->curSleep < row->maxSleep) {
                ++row->curSleep;
            }
            row->counter = 0;
        }
    } else {
        row->curSleep = std::max(slack, 0);
        row->counter = 0;
    }
}

void resetPresentSleep(WindowInf* w) {
    const int32_t rows[4] = {15, 12, 12, 8};
    for (int i = 0; i < 4; ++i) {
        w->m_presentSleep[i] = {rows[i], rows[i], 0};
    }
    w->m_lastSlack = 0;
}

void presentFrame(WindowInf* w) {
    w->m_current = getTime();
    const int32_t slack =
        floatToInt((w->m_presentEnd + kTickSeconds - w->m_current) * 1000.0 - 2.5);
    w->m_lastSlack = slack;
    PresentSleepInf& row = w->m_presentSleep[std::clamp(g_sceneReady, 0, 3)];
    adaptPresentSleep(&row, slack);

    double t = getTime();
    if (t < w->m_presentStart) {
        w->m_presentStart = t;
    }
    if (t - w->m_presentStart >= 0.019) {
        if (row.curSleep > 0) {
            --row.curSleep;
        }
    } else if (isFullscreenMode(currentScreenMode())) {
        // The raster position cannot be read here, so the wait ends at 13 ms.
        while (getTime() - w->m_presentStart < 0.013) {
            sleepFor(1);
        }
    }
    w->m_presentStart = getTime();
    checkSnapshot(w);
    presentOrReset();
    measureFrameRate();
    if (row.curSleep > 0) {
        sleepFor(static_cast<uint32_t>(row.curSleep));
    }
    w->m_presentEnd = getTime();
}

// Frame-rate meter -------------------------------------------------------------------------

void measureFrameRate() {
    if (g_fpsCounter != nullptr) {
        FpsCounterInf* fps = g_fpsCounter;
        const double t = getTime();
        if (t < fps->m_lastTime) {
            fps->m_lastTime = t;
        }
        const double elapsed = t - fps->m_lastTime;
        if (elapsed >= 1.0) {
            fps->m_rate = static_cast<float>(fps->m_frames / elapsed);
            fps->m_lastTime = t;
            uint32_t* flags =
                g_frameHooks.gameSceneFlags != nullptr ? g_frameHooks.gameSceneFlags() : nullptr;
            if (flags != nullptr) {
                if ((*flags & (0x4 | 0x10)) == 0) {
                    fps->m_expectedFrames += 60.0;
                    fps->m_effectiveFrames += fps->m_rate > 57.0f ? 60.0 : fps->m_rate;
                }
                *flags &= ~0x80u;
            }
            fps->m_frames = 0;
        }
        fps->m_frames += g_config.m_frameSkip + 1;
    }
    if (g_frameHooks.spellCardRealTime != nullptr) {
        g_frameHooks.spellCardRealTime();
    }
}

SpellTimeInf spellCardDuration(double t) {
    constexpr double kTick = 0.0167;
    double r = std::fmod(t, kTick);
    double d = t - r;
    if (r >= 0.00835) {
        d += kTick;
    }
    SpellTimeInf out;
    double whole = std::floor(d);
    out.seconds = whole > 999.0 ? 999 : floatToInt(whole);
    out.hundredths = floatToInt((d - whole) * 100.0);
    return out;
}

namespace {
// The check digits: a multiplier and a modulus of the project's own choosing.
int32_t spellCheck(int32_t value) {
    return (value * 37 + 11) % 97;
}
} // namespace

int32_t encodeSpellTime(SpellTimeInf time) {
    int32_t value = std::clamp(time.seconds, 0, 999) * 100 + std::clamp(time.hundredths, 0, 99);
    return value * 100 + spellCheck(value);
}

bool checkSpellTime(int32_t code, SpellTimeInf* out) {
    if (code < 0 || code > 99999 * 100 + 99) {
        return false;
    }
    int32_t value = code / 100;
    if (code % 100 != spellCheck(value) || value % 100 > 99) {
        return false;
    }
    out->seconds = value / 100;
    out->hundredths = value % 100;
    return true;
}

// Screen copies and snapshots --------------------------------------------------------------

void flushSpriteBatch() {
    if (g_frameHooks.flushSpriteBatch != nullptr) {
        g_frameHooks.flushSpriteBatch();
    }
}

std::optional<std::string> snapshotFileName(const std::string& userDir,
                                            bool (*exists)(const std::string&)) {
    char name[64];
    for (int32_t i = 0; i <= 9999; ++i) {
        std::snprintf(name, sizeof name, "snapshot\\qx09_%.3d.bmp", i);
        std::string path = os::toDiskPath(userDir + name);
        if (!exists(path)) {
            return path;
        }
    }
    return std::nullopt;
}

void checkSnapshot(WindowInf* w) {
    if (g_frameHooks.screenCopyRequest != nullptr) {
        for (int32_t i = 0; i < 4; ++i) {
            ScreenCopyInf copy;
            if (!g_frameHooks.screenCopyRequest(i, &copy) || copy.texture == nullptr) {
                continue;
            }
            flushSpriteBatch();
            (void)g_d3dDevice->copyBackBufferRect(copy.source, copy.texture, copy.dest);
            if (g_frameHooks.freeScreenCopyRequest != nullptr) {
                g_frameHooks.freeScreenCopyRequest(i);
            }
        }
    }
    if ((g_inputState.m_pressed & INPUT_SNAPSHOT) == 0) {
        return;
    }
    (void)os::makeFolder(os::toDiskPath(w->g_userDir + "snapshot"));
    // A shot still being written has no file yet: its number would be taken twice.
    waitForSnapshotWriter();
    std::optional<std::string> path =
        snapshotFileName(w->g_userDir, [](const std::string& p) { return fileExists(p.c_str()); });
    if (path) {
        snapShotScreen(path->c_str());
    }
}

std::vector<uint8_t> encodeSnapshotBmp(std::span<const uint8_t> pixels, uint32_t pitch,
                                       uint32_t width, uint32_t height) {
    const uint32_t rowSize = (width * 3 + 3) & ~3u;
    const uint32_t fileSize = 54 + rowSize * height;
    ByteWriter w;
    w.u8('B');
    w.u8('M');
    w.u32(fileSize);
    w.u16(0);
    w.u16(0);
    w.u32(54);
    w.u32(40);
    w.i32(static_cast<int32_t>(width));
    w.i32(static_cast<int32_t>(height)); // positive: rows run bottom-up
    w.u16(1);
    w.u16(24);
    w.zeros(24);
    std::vector<uint8_t> out = w.take();
    out.resize(fileSize, 0);
    if (size_t{pitch} * height > pixels.size() || size_t{width} * 4 > pitch) {
        return {};
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = pixels.data() + size_t(height - 1 - y) * pitch;
        uint8_t* dst = out.data() + 54 + size_t(y) * rowSize;
        for (uint32_t x = 0; x < width; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return out;
}

void waitForSnapshotWriter() {
    while (g_snapshotWriting.load()) {
        os::sleepMs(10);
    }
    stopThread(&g_snapshotThread);
}

int32_t snapShotScreen(const char* path) {
    waitForSnapshotWriter();
    switch (g_d3dDevice->backBufferFormat()) {
    case gfx::PixelFormat::ARGB8:
    case gfx::PixelFormat::XRGB8:
        break;
    case gfx::PixelFormat::RGB565:
        logPrintf(&g_log, "16bit は取り込めない\r\n");
        return 0;
    default:
        logPrintf(&g_log, "error : snapShotScreen\n");
        return 1;
    }
    gfx::PixelImage image;
    if (!g_d3dDevice->readTarget(nullptr, &image) || !image.pixels) {
        logPrintf(&g_log, "snapShotScreen : 確保しくり\r\n");
        return 0;
    }
    auto job = std::make_unique<SnapshotJob>();
    job->path = path;
    job->pitch = image.pitch;
    job->width =
        std::min<uint32_t>(image.width, static_cast<uint32_t>(g_window.g_screenSize.width));
    job->height =
        std::min<uint32_t>(image.height, static_cast<uint32_t>(g_window.g_screenSize.height));
    job->pixels = std::move(image.pixels);
    g_snapshotJob = std::move(job);
    g_snapshotWriting = true;
    if (startThread(&g_snapshotThread, writeSnapshot, g_snapshotJob.get()) == nullptr) {
        g_snapshotWriting = false;
        g_snapshotJob.reset();
    }
    return 0;
}

uint32_t writeSnapshot(void* arg) {
    auto* job = static_cast<SnapshotJob*>(arg);
    std::vector<uint8_t> bmp = encodeSnapshotBmp(
        {job->pixels.get(), size_t{job->pitch} * job->height}, job->pitch, job->width, job->height);
    debugLog("SnapShot! %s\n", job->path.c_str());
    if (!bmp.empty() && openWriteFile(job->path.c_str()) == 0) {
        // The headers and then the rows; a short write stops there and keeps no file.
        if (writeOpenFile(bmp.data(), 54)) {
            (void)writeOpenFile(bmp.data() + 54, bmp.size() - 54);
        }
        (void)closeOpenFile();
    }
    job->pixels.reset();
    g_snapshotWriting = false;
    return 0;
}

void resetFrameForTest() {
    waitForSnapshotWriter();
    g_snapshotJob.reset();
    g_frameClock = {};
    g_clockFloor = 0.0;
    g_fpsCounter = nullptr;
    g_frameHooks = {};
}
