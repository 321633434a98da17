// Runs the real game binary from a folder of its own, with its own user folder, and talks to
// its window through the X display the tests run under.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // its standard error or its standard output to a file.
    void runAs(uid_t uid, gid_t gid) {
        m_uid = uid;
        m_gid = gid;
    }
    void sendStderrTo(const std::filesystem::path& file) { m_stderr = file; }
    void sendStdoutTo(const std::filesystem::path& file) { m_stdout = file; }
    // Where its standard error goes; empty when it is the tests' own.
    [[nodiscard]] const std::filesystem::path& stderrFile() const { return m_stderr; }
    // Starts the binary with these variables added to the environment, and these arguments.
    [[nodiscard]] bool start(const std::filesystem::path& exe,
                             const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& args = {});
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
    std::filesystem::path m_stdout;
};

// How long a game may take to end, or a window to show: only a bound for a hang, since waits
// end as soon as what they wait for happens. A game that ends by itself took 97 s under ASan on
// a machine loaded eight times over its cores: the bound stands well clear of that.
inline constexpr std::chrono::seconds kGameTimeout{240};

// Asks until the condition holds or the timeout passes; false then. The one wait of the tests
// measured by the clock, and only as a bound: what a test waits for is the game's own ticks
// and files.
[[nodiscard]] bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The input script of a game (QX_INPUT_SCRIPT): keys held on the game's own ticks, added while
// it runs, and what it has done of them.
class InputScript {
public:
    // An empty script in a folder of its own, which a game run as another user may write.
    explicit InputScript(const std::filesystem::path& folder);
    [[nodiscard]] const std::filesystem::path& file() const { return m_file; }
    // Holds the keys (names as "z shift"; none when empty) for that many ticks, after the
    // lines added before.
    void hold(int ticks, std::string_view keys = "");
    // Holds the keys over a few ticks, then lets as many pass without them: long enough for a
    // menu to see one press, shorter than its auto-repeat.
    void tap(std::string_view keys, int ticks = 6);
    struct Progress {
        uint64_t ticks = 0;
        uint64_t lines = 0;
    };
    // Nothing before the game's first tick.
    [[nodiscard]] std::optional<Progress> progress() const;
    // Whether the game has finished every line added.
    [[nodiscard]] bool finished() const {
        const std::optional<Progress> p = progress();
        return p && p->lines >= m_lines;
    }
    // Until the game has finished every line added; false when it ends first or the timeout
    // passes.
    [[nodiscard]] bool awaitDone(GameProcess& game,
                                 std::chrono::milliseconds timeout = kGameTimeout);
    // Until the game has run this many ticks in all.
    [[nodiscard]] bool awaitTick(GameProcess& game, uint64_t tick,
                                 std::chrono::milliseconds timeout = kGameTimeout);
    // Lets the game run this many ticks more without keys.
    [[nodiscard]] bool run(GameProcess& game, int ticks) {
        hold(ticks);
        return awaitDone(game);
    }

private:
    [[nodiscard]] bool awaitProgress(GameProcess& game,
                                     const std::function<bool(const Progress&)>& done,
                                     std::chrono::milliseconds timeout) const;

    std::filesystem::path m_file;
    uint64_t m_lines = 0;
};

// The environment of a game without a window that takes its keys from the script.
[[nodiscard]] std::map<std::string, std::string> headlessEnv(const GameFolder& folder,
                                                             const InputScript& script);

struct GameRun {
    std::optional<int> code; // nothing when it did not end
    std::string log;
};

// Starts the game headless in the folder, lets it run this many ticks, then sends SIGTERM and
// waits for its end. With no ticks, the signal comes once it runs its own code: once it has
// made its single-instance lock (an earlier run's is removed first), after its signal handlers
// are in place; the signal is then a close request.
[[nodiscard]] GameRun runHeadlessAndClose(const GameFolder& folder, uint64_t ticks);
// Starts the game headless and presses Esc every few ticks: once the loading is done, the
// title's menu takes the first press to Quit and the second to its end. The run once the game
// has ended by itself.
[[nodiscard]] GameRun runHeadlessToTheTitleAndQuit(const GameFolder& folder);

// Waits until the file exists and has a size, or the timeout passes.
[[nodiscard]] bool waitForFile(const std::filesystem::path& path,
                               std::chrono::milliseconds timeout);
[[nodiscard]] std::string readText(const std::filesystem::path& path);

// The tests' display: a test skips when they run without one (no DISPLAY); a display that is
// named but refuses them is a failure, never a reason to pass.
#define QX_E2E_DISPLAY_OR_SKIP(x)                                                                  \
    do {                                                                                           \
        if (!(x).ok()) {                                                                           \
            const char* named = std::getenv("DISPLAY");                                            \
            ASSERT_TRUE(named == nullptr || *named == '\0')                                        \
                << "the display " << named << " refuses the tests";                                \
            GTEST_SKIP() << "no display";                                                          \
        }                                                                                          \
    } while (false)

// The X display of the tests, reached through the X library loaded at run time.
class XDisplay {
public:
    // The display of DISPLAY, or the one named.
    explicit XDisplay(const char* name = nullptr);
    ~XDisplay();
    [[nodiscard]] bool ok() const { return m_display != nullptr; }
    // The top-level window of the process whose title starts with the text; 0 when none
    // shows within the timeout. Other tests' windows share the display.
    [[nodiscard]] unsigned long findWindow(const std::string& titleStart, pid_t pid,
                                           std::chrono::milliseconds timeout);
    // Sends a key press and release (an X keysym) to the window, for windows that read key
    // events (the start-up dialog); the game reads the keyboard's state once a tick.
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
