// Start-up and the main loop: one instance, the user folders, the configuration, the start-up
// dialog, the main window and the graphics device, then frame steps until a task quits or
// restarts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/app/window.h"

// The program's main routine; its exit status: 0 when the player quit or closed it, 1 when it
// ended because of a failure (named in the log).
int32_t runGame();

// The steps of start-up, each callable on its own.
[[nodiscard]] int32_t initUserFolders();
// With the instance lock held: the temporary files a killed save left in the user folders.
void removeStaleTempFiles();
[[nodiscard]] int32_t createMainWindow();
void computeScreenScale();
[[nodiscard]] int32_t initDirect3D();
[[nodiscard]] int32_t createDevice(bool reset);
void setDefaultRenderStates();
void releaseDeviceResources();
void restoreDeviceResources();
// The window layer's events, handled as the window procedure of the original handled messages.
void wndProc(const win::Event& event);
// The device reset between frames: after a lost device or for a screen-mode change.
// False when no back buffer can be made and the program must end.
[[nodiscard]] bool resetDevice(bool modeChange);

// The single-instance guard "qx09 App": a lock file held while the program runs.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    enum class Result { Acquired, HeldByAnother, CannotMake };
    // CannotMake: the file cannot be made or opened, with the reason.
    [[nodiscard]] Result acquire(const std::string& path, std::string* reason = nullptr);
    void release();

private:
    int m_fd = -1;
};
// Where the lock file lives: the runtime folder when there is one, else the user data base.
[[nodiscard]] std::string instanceLockPath();

// Tests: the window record and the device globals as at program start.
void resetAppForTest();
