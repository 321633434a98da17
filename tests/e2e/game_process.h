// Runs the real game binary from a folder of its own, with its own user folder, and talks to
// its window through the X display the tests run under.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace e2e {

// A copy of the qx09 binary in a fresh temporary folder, so that whatever it writes beside
// itself stays there.
class GameFolder {
public:
    explicit GameFolder(const std::string& name);
    ~GameFolder();
    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }
    [[nodiscard]] std::filesystem::path exe() const { return m_root / "bin" / "qx09"; }
    [[nodiscard]] std::filesystem::path appData() const { return m_root / "appdata"; }
    [[nodiscard]] std::filesystem::path userDir() const { return appData() / "Vorlanthe" / "qx09"; }
    // The environment the game runs with: its user folder, and sanitizer settings.
    [[nodiscard]] std::map<std::string, std::string> env() const;

private:
    std::filesystem::path m_root;
};

class GameProcess {
public:
    ~GameProcess();
    // Before start: run the binary as this user and group (the tests run as root), and send
    // its standard error to a file.
    void runAs(uid_t uid, gid_t gid) {
        m_uid = uid;
        m_gid = gid;
    }
    void sendStderrTo(const std::filesystem::path& file) { m_stderr = file; }
    // Starts the binary with these variables added to the environment.
    [[nodiscard]] bool start(const std::filesystem::path& exe,
                             const std::map<std::string, std::string>& env);
    // The exit code once it has ended within the timeout; nothing (and killed) otherwise.
    [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds timeout);
    // False once it has ended (its exit code is then what wait gives).
    [[nodiscard]] bool running();
    void terminate();
    [[nodiscard]] pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
    std::optional<uid_t> m_uid;
    gid_t m_gid = 0;
    std::filesystem::path m_stderr;
};

// How long a game may take to end, or a window to show: generous, since a loaded machine under
// the sanitizers is slow at both, and waits end as soon as what they wait for happens.
inline constexpr std::chrono::seconds kGameTimeout{30};

struct GameRun {
    std::optional<int> code; // nothing when it did not end
    std::string log;
};

// Starts the game headless in the folder and, once it runs its own code, lets it run for the
// time given, then sends SIGTERM and waits for its end. Its own code runs once it has made its
// single-instance lock (an earlier run's is removed first), after its signal handlers are in
// place: the signal is then a close request, and a slow start under the sanitizers or on a
// loaded machine takes nothing from the time it was given.
[[nodiscard]] GameRun runHeadlessAndClose(const GameFolder& folder,
                                          std::chrono::milliseconds runFor);
// The same, in longer and longer runs (over a minute in all) until the file exists: one that
// the game takes at the end of its loading and writes at exit. Each run is handed to check.
// False when the file never came.
[[nodiscard]] bool runHeadlessUntilItWrites(const GameFolder& folder,
                                            const std::filesystem::path& file,
                                            const std::function<void(const GameRun&)>& check);

// Waits until the file exists and has a size, or the timeout passes.
[[nodiscard]] bool waitForFile(const std::filesystem::path& path,
                               std::chrono::milliseconds timeout);
[[nodiscard]] std::string readText(const std::filesystem::path& path);

// The X display of the tests, reached through the X library loaded at run time.
class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    [[nodiscard]] bool ok() const { return m_display != nullptr; }
    // The top-level window of the process whose title starts with the text; 0 when none
    // shows within the timeout. Other tests' windows share the display.
    [[nodiscard]] unsigned long findWindow(const std::string& titleStart, pid_t pid,
                                           std::chrono::milliseconds timeout);
    // Sends a key press and release (an X keysym) to the window.
    void sendKey(unsigned long window, unsigned long keysym);
    // Sends only the press or only the release, for a key held while something is awaited.
    void sendKeyEvent(unsigned long window, unsigned long keysym, bool press);
    // Asks the window to close, as its close button does.
    void sendClose(unsigned long window);
    // Destroys the window from outside, as a display server or another client can.
    void destroyWindow(unsigned long window);

private:
    void* m_lib = nullptr;
    void* m_display = nullptr;
};

} // namespace e2e
