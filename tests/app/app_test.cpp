/*
 * Checks the program's shell: screen modes and scaling, window events, device creation and reset,
 * the single-instance lock, the user folders and the start-up dialog. Events go straight to
 * wndProc, which changes globals and raises flags; for a mode change, resetDevice later applies
 * the new mode and clears its flag. Since the window, config, log and runtime flags are shared
 * globals, the fixture resets them before each test and starts video without a display.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/frame_loop.h"
#include "app/startup_dialog.h"
#include "app/system_tasks.h"
#include "core/files/config.h"
#include "core/log/log.h"
#include "platform/window/window.h"

namespace {

namespace fs = std::filesystem;

// This searches everything logged since the last reset, so a match does not tell which call wrote
// it.
bool logHas(const char* text) {
    return std::strstr(g_log.m_text, text) != nullptr;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
        resetConfigForTest();
        resetAppForTest();
        resetFrameForTest();
        resetSystemForTest();
        ASSERT_TRUE(win::initVideo(true));
    }
    void TearDown() override {
        // The app state is reset while the video layer is still up, and video is shut down last.
        resetAppForTest();
        win::shutdownVideo();
    }
};

struct ScaleRow {
    int32_t mode;
    float scale;
    int32_t width;
    int32_t height;
    float playfieldX;
    float playfieldY;
};

TEST_F(AppTest, ScreenScaleAndPlayfieldFollowTheMode) {
    // Modes 0 to 2 are fullscreen and 3 to 5 are windows of the same three sizes. The playfield
    // corner centres a 384 x 448 area that does not grow with the scale: at 960 x 720, (960 - 384)
    // / 2 = 288 and (720 - 448) / 2 = 136.
    const ScaleRow rows[] = {
        {0, 1.0f, 640, 480, 128, 16}, {1, 1.5f, 960, 720, 288, 136}, {2, 2.0f, 1280, 960, 448, 256},
        {3, 1.0f, 640, 480, 128, 16}, {4, 1.5f, 960, 720, 288, 136}, {5, 2.0f, 1280, 960, 448, 256},
    };
    for (const ScaleRow& row : rows) {
        setCurrentScreenMode(row.mode);
        computeScreenScale();
        // Exact comparison works here because 1, 1.5 and 2 have exact float values.
        EXPECT_EQ(g_window.g_screenScale, row.scale) << row.mode;
        EXPECT_EQ(g_window.g_screenSize.width, row.width) << row.mode;
        EXPECT_EQ(g_window.g_screenSize.height, row.height) << row.mode;
        EXPECT_EQ(g_window.g_playfieldRect.x, row.playfieldX) << row.mode;
        EXPECT_EQ(g_window.g_playfieldRect.y, row.playfieldY) << row.mode;
    }
}

TEST_F(AppTest, AltEnterSwapsFullscreenAndWindowAtTheSameSize) {
    // A fullscreen mode and its window differ by 3, so the swap keeps the size and swapping twice
    // returns to the start.
    const int32_t pairs[][2] = {{0, 3}, {1, 4}, {2, 5}, {3, 0}, {4, 1}, {5, 2}};
    for (const auto& pair : pairs) {
        setCurrentScreenMode(pair[0]);
        // Clearing the flag first makes each pass prove that its own event raised it.
        g_window.g_windowFlags &= ~WINDOW_MODE_CHANGE;
        wndProc({win::EventType::ScreenModeKey});
        EXPECT_EQ(currentScreenMode(), pair[1]);
        EXPECT_NE(g_window.g_windowFlags & WINDOW_MODE_CHANGE, 0u);
    }
}

TEST_F(AppTest, MaximisingAWindowGoesFullscreenOnlyOnceTheLoopRuns) {
    setCurrentScreenMode(4);
    wndProc({win::EventType::Maximised});
    EXPECT_EQ(currentScreenMode(), 4);
    EXPECT_EQ(g_window.g_windowFlags & WINDOW_MODE_CHANGE, 0u);
    // Until this flag is set, a maximise event leaves both the mode and the change flag as they
    // were.
    g_window.g_windowFlags |= WINDOW_LOOP_STARTED;
    wndProc({win::EventType::Maximised});
    EXPECT_EQ(currentScreenMode(), 1);
    EXPECT_NE(g_window.g_windowFlags & WINDOW_MODE_CHANGE, 0u);
    // Already fullscreen: nothing more.
    g_window.g_windowFlags &= ~WINDOW_MODE_CHANGE;
    wndProc({win::EventType::Maximised});
    EXPECT_EQ(currentScreenMode(), 1);
    EXPECT_EQ(g_window.g_windowFlags & WINDOW_MODE_CHANGE, 0u);
}

TEST_F(AppTest, CloseAndFocusEvents) {
    // Closing only records a request in the runtime flags.
    wndProc({win::EventType::Close});
    EXPECT_NE(g_runtimeFlags & RUNTIME_CLOSE_REQUESTED, 0u);
    wndProc({win::EventType::Deactivate});
    EXPECT_FALSE(g_window.g_appActive);
    // Activity is kept in two fields with opposite meanings, and both must change on each focus
    // event.
    EXPECT_TRUE(g_window.m_inactive);
    wndProc({win::EventType::Activate});
    EXPECT_TRUE(g_window.g_appActive);
    EXPECT_FALSE(g_window.m_inactive);
}

TEST_F(AppTest, DeviceIsMadeAtTheScreenSizeAndAModeChangeResetsIt) {
    // Mode 4 is the 960 x 720 window, which is the size the log line below reports.
    g_config.m_screenMode = 4;
    ASSERT_EQ(createMainWindow(), 0);
    // Headless there is no display rate: the window logs it and the clock paces the game.
    ASSERT_EQ(initDirect3D(), 0);
    EXPECT_TRUE(logHas("リフレッシュレートが60Hzではありません\r\n"));
    EXPECT_TRUE(logHas("解像度 960 720で起動します\r\n"));
    EXPECT_EQ(g_window.g_windowFlags & WINDOW_ADAPTIVE_STEP, 0u);
    EXPECT_EQ(g_presentParams.interval, gfx::PresentInterval::Immediate);
    EXPECT_EQ(g_d3dDevice->states().depthFunc, gfx::CompareFunc::Always);

    g_window.g_windowFlags |= WINDOW_LOOP_STARTED;
    // The key only picks mode 1 and raises the change flag. The device keeps its old parameters
    // until resetDevice runs.
    wndProc({win::EventType::ScreenModeKey});
    ASSERT_TRUE(resetDevice(true));
    EXPECT_EQ(currentScreenMode(), 1);
    EXPECT_FALSE(g_presentParams.windowed);
    // Going from mode 4 to mode 1 keeps the size, so only the windowed state differs after the
    // reset.
    EXPECT_EQ(g_presentParams.backBufferWidth, 960u);
    EXPECT_EQ(g_window.g_windowFlags & WINDOW_MODE_CHANGE, 0u);
    EXPECT_NE(g_runtimeFlags & RUNTIME_DEVICE_RESET, 0u);
}

TEST_F(AppTest, SecondInstanceIsRefusedWhileTheFirstHoldsTheLock) {
    // The process id in the name keeps test runs going on at the same time from sharing a lock.
    std::string path =
        (fs::temp_directory_path() / ("qx_lock_" + std::to_string(::getpid()))).string();
    using Result = InstanceLock::Result;
    InstanceLock first;
    ASSERT_EQ(first.acquire(path), Result::Acquired);
    // Both locks live in one process, so the lock must belong to the object that took it, not to
    // the process.
    InstanceLock second;
    EXPECT_EQ(second.acquire(path), Result::HeldByAnother);
    first.release();
    EXPECT_EQ(second.acquire(path), Result::Acquired);
    second.release();
    // The name has to be free, because create_symlink below throws if something already exists
    // there.
    fs::remove(path);
    // A lock that cannot be made is told apart from one held by another, with the reason.
    std::string reason;
    EXPECT_EQ(first.acquire(path + "_missing/qx09 App.lock", &reason), Result::CannotMake);
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
    // A link planted at the lock's name is refused, and nothing is made at its target.
    const std::string target = path + "_target";
    fs::create_symlink(target, path);
    EXPECT_EQ(first.acquire(path, &reason), Result::CannotMake);
    // The target never existed, so it could only appear here if acquire had followed the link and
    // created it.
    EXPECT_FALSE(fs::exists(target));
    fs::remove(path);
}

// Puts an environment variable back as it was, also when the case stops early.
class SavedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive this object, as a string
    // literal does.
    explicit SavedEnv(const char* name) : m_name(name) {
        const char* value = std::getenv(name);
        m_had = value != nullptr;
        // The value is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        m_value = m_had ? value : "";
    }
    // A variable that was not set is removed again, since an empty value is not the same as none.
    ~SavedEnv() {
        if (m_had) {
            setenv(m_name, m_value.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    // Two copies would each restore the variable, the later one possibly over a newer value.
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

private:
    const char* m_name;
    bool m_had = false;
    std::string m_value;
};

TEST_F(AppTest, UserFoldersAreMadeUnderAppData) {
    fs::path base = fs::temp_directory_path() / ("qx_user_" + std::to_string(::getpid()));
    fs::remove_all(base);
    // This must come before setenv, or it would save the test's own folder as the old value.
    const SavedEnv appData("APPDATA");
    setenv("APPDATA", base.c_str(), 1);
    ASSERT_EQ(initUserFolders(), 0);
    // Both folder names end in a slash, so a file name can be appended directly.
    EXPECT_EQ(g_window.g_userDir, (base / "Vorlanthe/qx09/").string());
    EXPECT_TRUE(fs::is_directory(base / "Vorlanthe/qx09/replay"));
    EXPECT_TRUE(fs::is_directory(base / "Vorlanthe/qx09/snapshot"));
    EXPECT_FALSE(g_window.g_exeDir.empty());
    EXPECT_EQ(g_window.g_exeDir.back(), '/');
    fs::remove_all(base);
}

TEST_F(AppTest, StartupDialogShowsAndSetsTheScreenMode) {
    // Mode 1 is 960 x 720 fullscreen, so the dialog must open with the 960 size and fullscreen
    // chosen.
    g_config.m_screenMode = 1;
    g_config.m_optionFlags = 0;
    StartupDialogInf dialog;
    startupDlgProc(&dialog);
    EXPECT_EQ(dialog.m_sizeRadio, IDC_SIZE_960);
    EXPECT_TRUE(dialog.m_fullscreen);
    EXPECT_FALSE(dialog.m_askEveryStart);
    EXPECT_NE(g_window.g_windowFlags & WINDOW_DIALOG_OPEN, 0u);

    dialog.m_sizeRadio = nextSizeRadio(dialog.m_sizeRadio, true);
    EXPECT_EQ(dialog.m_sizeRadio, IDC_SIZE_1280);
    // The sizes form a ring in both directions: going on from 1280 gives 640, and going back from
    // 640 gives 1280.
    EXPECT_EQ(nextSizeRadio(IDC_SIZE_1280, true), IDC_SIZE_640);
    EXPECT_EQ(nextSizeRadio(IDC_SIZE_640, false), IDC_SIZE_1280);
    EXPECT_EQ(nextSizeRadio(IDC_SIZE_1280, false), IDC_SIZE_960);
    dialog.m_fullscreen = false;
    dialog.m_askEveryStart = true;
    readStartupDlg(dialog);
    // The size gives 0, 1 or 2 and a window adds 3, so 1280 in a window is 2 + 3 = 5, while 640 in
    // fullscreen below is 0.
    EXPECT_EQ(g_config.m_screenMode, 5);
    EXPECT_NE(g_config.m_optionFlags & OPTION_ASK_AT_START, 0u);
    dialog.m_fullscreen = true;
    dialog.m_sizeRadio = IDC_SIZE_640;
    readStartupDlg(dialog);
    EXPECT_EQ(g_config.m_screenMode, 0);
}

} // namespace
