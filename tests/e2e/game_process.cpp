/*
 * Prepares a private copy of the game, starts it as a child process, feeds it scripted keys and
 * watches its windows. The folder supplies the paths and environment, the process is forked from
 * them, and the tests then follow it through the progress it writes beside its input script or
 * through X requests. Nearly every wait goes through one polling loop, which also asks whether the
 * child still runs, so that a game that ends early cuts the wait short. The X entry points sit in
 * one table shared by the whole test program, filled when a display object is made. Keep the
 * folder alive longer than its process: declared first, it is removed only after the game has been
 * killed.
 */
#include "e2e/game_process.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

// The process id keeps test programs running side by side apart. Within one program the name alone
// tells folders apart: a second folder of the same name wipes the first, so loops must let one go
// before making the next.
GameFolder::GameFolder(const std::string& name) {
    m_root = fs::temp_directory_path() / ("qx_e2e_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    fs::create_directories(m_root / "bin");
    fs::create_directories(appData());
    // The variable wins over the build directory compiled in, so the same tests can run a binary
    // from elsewhere.
    const char* build = std::getenv("QX_BINARY_DIR");
    fs::path binary = fs::path(build != nullptr ? build : QX_BUILD_DIR) / "qx09";
    fs::copy_file(binary, exe(), fs::copy_options::overwrite_existing);
    fs::permissions(exe(), fs::perms::owner_all, fs::perm_options::add);
    // The sample data beside the binary, as the game is started from its folder.
    for (const char* data : {"qx09.dat", "qxbgm.dat"}) {
        const fs::path file = binary.parent_path() / data;
        // The data files are optional: one that is not beside the binary is left out, and the game
        // starts without it.
        if (fs::exists(file)) {
            fs::copy_file(file, m_root / "bin" / data, fs::copy_options::overwrite_existing);
        }
    }
}

std::map<std::string, std::string> GameFolder::env() const {
    // The game's sanitizer build carries its own suppressions for the display libraries.
    return {{"APPDATA", appData().string()}};
}

GameFolder::~GameFolder() {
    // With an error code, remove_all reports a failure instead of throwing, which in a destructor
    // would end the test program.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

GameProcess::~GameProcess() {
    terminate();
}

// Everything the child needs is built before the fork, so that between fork and execve it makes
// little more than system calls. The result says only that the fork worked: a child that fails
// before or at execve ends with 127, which wait() returns as its exit code.
bool GameProcess::start(const fs::path& exe, const std::map<std::string, std::string>& env,
                        const std::vector<std::string>& args) {
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string var(*e);
        std::string key = var.substr(0, var.find('='));
        // An inherited variable that the caller also sets is dropped here, so each such name
        // appears once, with the caller's value. An empty value is still passed: DISPLAY given as
        // "" reaches the game as "DISPLAY=", not as unset.
        if (env.count(key) == 0) {
            vars.push_back(var);
        }
    }
    for (const auto& [key, value] : env) {
        vars.push_back(key + "=" + value);
    }
    // The pointers are taken only once vars is complete: growing the vector could move its strings
    // and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& v : vars) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    std::string path = exe.string();
    // A copy, since execve wants writable char pointers and args is const.
    std::vector<std::string> words = args;
    std::vector<char*> argv{path.data()};
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const std::string errPath = m_stderr.string();
    const std::string outPath = m_stdout.string();
    m_pid = ::fork();
    if (m_pid == 0) {
        // The game must not outlive a test that dies: it would hold the runner's output open.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between the fork and the prctl, its death signal will never come; the
        // changed parent id gives that away.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // The files are opened before the change of user, so the user the game runs as needs no
        // right to create them. An empty path leaves the stream as inherited.
        for (const auto& [file, stream] : {std::pair{&errPath, 2}, std::pair{&outPath, 1}}) {
            if (file->empty()) {
                continue;
            }
            int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, stream) < 0) {
                ::_exit(127);
            }
        }
        // Groups first: without root, the group can no longer be changed.
        if (m_uid &&
            (::setgroups(0, nullptr) != 0 || ::setgid(m_gid) != 0 || ::setuid(*m_uid) != 0)) {
            ::_exit(127);
        }
        // A change of user clears the death signal.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return m_pid > 0;
}

// A process that has already been reaped gives its stored code again; one never started gives
// nothing. After a timeout the result is nothing even if the game obeys SIGTERM, and the call may
// take up to kGameTimeout longer than asked.
std::optional<int> GameProcess::wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) {
        return m_exitCode;
    }
    if (!waitFor([this] { return !running(); }, timeout)) {
        // Asked to close before it is killed, so that it writes the log the failure's message
        // shows.
        ::kill(m_pid, SIGTERM);
        (void)waitFor([this] { return !running(); }, kGameTimeout);
        // Does nothing if the game ended on SIGTERM, as running() has then reaped it and cleared
        // m_pid.
        terminate();
        return std::nullopt;
    }
    return m_exitCode;
}

// Asking also reaps: the first call after the end collects the status and sets m_pid to -1, so the
// id, which the system may reuse, is not signalled or waited for again.
bool GameProcess::running() {
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        // Death by signal follows the shell's convention: SIGKILL, 9, gives 137 and SIGTERM, 15,
        // gives 143.
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// SIGKILL cannot be caught, so the blocking waitpid that follows soon returns and leaves no
// zombie. No exit code is stored, so a later wait() does not mistake a killed game for one that
// ended.
void GameProcess::terminate() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

// The condition is asked before the clock is read, so it is tested at least once, even with a
// timeout of zero. The steady clock keeps changes of the system time out of the bound.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

InputScript::InputScript(const fs::path& folder) : m_file(folder / "input.txt") {
    fs::create_directories(folder);
    // The game writes its progress as a new file in this folder, perhaps as another user, so the
    // folder is open to all while the script itself stays writable by its owner only.
    fs::permissions(folder, fs::perms::all);
    std::ofstream(m_file, std::ios::trunc).flush();
    fs::permissions(m_file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
}

// Appends one line, such as "6 z", or "6 " for no keys. m_lines must grow by one with each line
// written, since finished() and awaitDone() compare it with the game's own count.
void InputScript::hold(int ticks, std::string_view keys) {
    std::ofstream out(m_file, std::ios::app | std::ios::binary);
    out << ticks << ' ' << keys << '\n';
    out.flush();
    ++m_lines;
}

void InputScript::tap(std::string_view keys, int ticks) {
    hold(ticks, keys);
    hold(ticks);
}

// The game's report is two numbers on a line: "120 7" means 120 ticks run and 7 script lines done.
std::optional<InputScript::Progress> InputScript::progress() const {
    const std::string text = readText(m_file.string() + ".done");
    Progress p;
    unsigned long long ticks = 0;
    unsigned long long lines = 0;
    // A line caught half written has no end yet.
    if (text.find('\n') == std::string::npos ||
        std::sscanf(text.c_str(), "%llu %llu", &ticks, &lines) != 2) {
        return std::nullopt;
    }
    p.ticks = ticks;
    p.lines = lines;
    return p;
}

// waitFor also returns true when the game has ended, so the answer comes from reached. Progress is
// read before running() is asked: a game that reached the goal and then ended still counts.
bool InputScript::awaitProgress(GameProcess& game, const std::function<bool(const Progress&)>& done,
                                std::chrono::milliseconds timeout) const {
    bool reached = false;
    (void)waitFor(
        [&] {
            const std::optional<Progress> p = progress();
            reached = p && done(*p);
            return reached || !game.running();
        },
        timeout);
    return reached;
}

bool InputScript::awaitDone(GameProcess& game, std::chrono::milliseconds timeout) {
    return awaitProgress(
        game, [this](const Progress& p) { return p.lines >= m_lines; }, timeout);
}

// Counts from the game's start, not from the call. The test is "at least", because polling can
// miss the exact tick.
bool InputScript::awaitTick(GameProcess& game, uint64_t tick, std::chrono::milliseconds timeout) {
    return awaitProgress(
        game, [tick](const Progress& p) { return p.ticks >= tick; }, timeout);
}

std::map<std::string, std::string> headlessEnv(const GameFolder& folder,
                                               const InputScript& script) {
    std::map<std::string, std::string> env = folder.env();
    env["QX_HEADLESS"] = "1";
    env["QX_INPUT_SCRIPT"] = script.file().string();
    return env;
}

GameRun runHeadlessAndClose(const GameFolder& folder, uint64_t ticks) {
    const fs::path lock = folder.appData() / "Vorlanthe" / "qx09 App.lock";
    std::error_code ignored;
    // A lock left by an earlier run would otherwise pass for this run's sign of having started.
    fs::remove(lock, ignored);
    InputScript script(folder.root() / "script");
    GameProcess game;
    // EXPECT, as gtest's ASSERT macros need a function that returns void; a failure is recorded
    // and the log is still collected.
    EXPECT_TRUE(game.start(folder.exe(), headlessEnv(folder, script)));
    if (ticks == 0) {
        EXPECT_TRUE(waitFor([&] { return fs::exists(lock) || !game.running(); }, kGameTimeout));
        EXPECT_TRUE(fs::exists(lock)) << "the game did not start";
    } else {
        EXPECT_TRUE(script.awaitTick(game, ticks)) << "the game did not run " << ticks << " ticks";
    }
    ::kill(game.pid(), SIGTERM);
    GameRun run;
    run.code = game.wait(kGameTimeout);
    EXPECT_TRUE(run.code.has_value()) << "the game did not end after the close";
    run.log = readText(folder.userDir() / "log.txt");
    return run;
}

GameRun runHeadlessToTheTitleAndQuit(const GameFolder& folder) {
    InputScript script(folder.root() / "script");
    // Far more presses than a slow loading needs; the game ends at the second one the title
    // takes.
    for (int i = 0; i < 3000; ++i) {
        // Each tap adds two lines, "4 esc" and "4 ", so there is a press every 8 ticks and the
        // script spans 24000 ticks. It is written whole before the start.
        script.tap("esc", 4);
    }
    GameProcess game;
    EXPECT_TRUE(game.start(folder.exe(), headlessEnv(folder, script)));
    GameRun run;
    run.code = game.wait(std::chrono::minutes(2));
    run.log = readText(folder.userDir() / "log.txt");
    return run;
}

bool waitForFile(const fs::path& path, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
            std::error_code ec;
            return fs::exists(path, ec) && fs::file_size(path, ec) > 0;
        },
        timeout);
}

// A missing file and an empty one both give an empty string, so callers can poll a file that does
// not exist yet.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    std::string text(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Keeps only what was read, in case the file shrank after its size was taken.
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

namespace {

// The pointer types come from the Xlib headers through decltype, which needs no linking against
// the library.
struct XFns {
    decltype(&XOpenDisplay) open;
    decltype(&XCloseDisplay) close;
    decltype(&XQueryTree) queryTree;
    decltype(&XFetchName) fetchName;
    decltype(&XFree) free;
    decltype(&XSendEvent) sendEvent;
    decltype(&XFlush) flush;
    decltype(&XKeysymToKeycode) keycode;
    decltype(&XInternAtom) internAtom;
    decltype(&XSetErrorHandler) setErrorHandler;
    decltype(&XGetWindowProperty) getWindowProperty;
    decltype(&XGetWindowAttributes) getWindowAttributes;
    decltype(&XDestroyWindow) destroyWindow;
    decltype(&XSetInputFocus) setInputFocus;
};

XFns g_x{};

template <typename T>
void bind(void* lib, T* fn, const char* name) {
    *fn = reinterpret_cast<T>(dlsym(lib, name));
}

Display* dpy(void* display) {
    return static_cast<Display*>(display);
}

// Windows of other tests come and go on the same display; asking about one that has just
// gone is no reason to end the test program.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

XDisplay::XDisplay(const char* name) {
    // Leaves m_display null, so ok() is false and the test can skip.
    if (name == nullptr && std::getenv("DISPLAY") == nullptr) {
        return;
    }
    m_lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (m_lib == nullptr) {
        return;
    }
    bind(m_lib, &g_x.open, "XOpenDisplay");
    bind(m_lib, &g_x.close, "XCloseDisplay");
    bind(m_lib, &g_x.queryTree, "XQueryTree");
    bind(m_lib, &g_x.fetchName, "XFetchName");
    bind(m_lib, &g_x.free, "XFree");
    bind(m_lib, &g_x.sendEvent, "XSendEvent");
    bind(m_lib, &g_x.flush, "XFlush");
    bind(m_lib, &g_x.keycode, "XKeysymToKeycode");
    bind(m_lib, &g_x.internAtom, "XInternAtom");
    bind(m_lib, &g_x.setErrorHandler, "XSetErrorHandler");
    bind(m_lib, &g_x.getWindowProperty, "XGetWindowProperty");
    bind(m_lib, &g_x.getWindowAttributes, "XGetWindowAttributes");
    bind(m_lib, &g_x.destroyWindow, "XDestroyWindow");
    bind(m_lib, &g_x.setInputFocus, "XSetInputFocus");
    if (g_x.open != nullptr && g_x.setErrorHandler != nullptr) {
        // Set before connecting, because Xlib's default handler ends the program on an error. The
        // handler holds for the whole process, not for one display.
        g_x.setErrorHandler(ignoreXError);
        m_display = g_x.open(name);
    }
}

XDisplay::~XDisplay() {
    if (m_display != nullptr) {
        // Before dlclose, since the code that closes the connection lives in the library.
        g_x.close(dpy(m_display));
    }
    if (m_lib != nullptr) {
        dlclose(m_lib);
    }
}

// The process id the window's owner put on it, or -1.
// A window is shown only once its owner listens to it: keys sent before then are lost.
static bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return g_x.getWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

static long windowPid(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    // Asked for only if it exists: when no client has ever made this atom, no window can carry the
    // property.
    Atom pidAtom = g_x.internAtom(display, "_NET_WM_PID", True);
    if (pidAtom != 0 &&
        g_x.getWindowProperty(display, window, pidAtom, 0, 1, False, AnyPropertyType, &type,
                              &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1) {
            // Xlib hands out format 32 items as longs, even where a long has 64 bits, hence the
            // cast to long.
            pid = *reinterpret_cast<long*>(data);
        }
        g_x.free(data);
    }
    return pid;
}

// Looks only at direct children of the root window and asks for title, owner and visibility
// together. The title is compared as a prefix, so a longer one can tell apart two windows of the
// same process whose titles begin alike.
unsigned long XDisplay::findWindow(const std::string& titleStart, pid_t pid,
                                   std::chrono::milliseconds timeout) {
    if (m_display == nullptr) {
        return 0;
    }
    Display* display = dpy(m_display);
    unsigned long found = 0;
    (void)waitFor(
        [&] {
            Window root = DefaultRootWindow(display);
            Window rootOut = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (g_x.queryTree(display, root, &rootOut, &parent, &children, &count) != 0) {
                for (unsigned int i = 0; i < count && found == 0; ++i) {
                    char* name = nullptr;
                    if (g_x.fetchName(display, children[i], &name) != 0 && name != nullptr) {
                        if (std::strncmp(name, titleStart.c_str(), titleStart.size()) == 0 &&
                            windowPid(display, children[i]) == pid &&
                            isViewable(display, children[i])) {
                            found = children[i];
                        }
                        g_x.free(name);
                    }
                }
                if (children != nullptr) {
                    g_x.free(children);
                }
            }
            return found != 0;
        },
        timeout);
    return found;
}

void XDisplay::sendKeyEvent(unsigned long window, unsigned long keysym, bool press) {
    // Windows of other tests on the same display take the focus when they open, and the game
    // forgets its held keys when it loses it: a press takes the focus back first.
    if (press && g_x.setInputFocus != nullptr) {
        g_x.setInputFocus(dpy(m_display), window, RevertToPointerRoot, CurrentTime);
    }
    XEvent e{};
    e.xkey.type = press ? KeyPress : KeyRelease;
    e.xkey.display = dpy(m_display);
    e.xkey.window = window;
    e.xkey.root = DefaultRootWindow(dpy(m_display));
    e.xkey.same_screen = True;
    // Key events carry keycodes, so the keysym is translated through the display's current
    // keyboard mapping.
    e.xkey.keycode = g_x.keycode(dpy(m_display), keysym);
    g_x.sendEvent(dpy(m_display), window, True, press ? KeyPressMask : KeyReleaseMask, &e);
    // Requests wait in Xlib's buffer, and nothing here reads a reply that would push them out.
    g_x.flush(dpy(m_display));
}

void XDisplay::sendKey(unsigned long window, unsigned long keysym) {
    sendKeyEvent(window, keysym, true);
    sendKeyEvent(window, keysym, false);
}

// The message a window manager sends for a close button: WM_PROTOCOLS with WM_DELETE_WINDOW in the
// first slot and a time in the second. With an empty event mask the server delivers it to the
// client that created the window, which decides how to end.
void XDisplay::sendClose(unsigned long window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = g_x.internAtom(dpy(m_display), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] =
        static_cast<long>(g_x.internAtom(dpy(m_display), "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    g_x.sendEvent(dpy(m_display), window, False, NoEventMask, &e);
    g_x.flush(dpy(m_display));
}

// Returns once the request is sent, without waiting for the server to act on it; the owner gets no
// chance to refuse.
void XDisplay::destroyWindow(unsigned long window) {
    g_x.destroyWindow(dpy(m_display), window);
    g_x.flush(dpy(m_display));
}

} // namespace e2e
