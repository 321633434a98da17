#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "e2e/game_process.h"
#include "e2e/game_window.h"
#include "e2e/player.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::closeAndWait;
using e2e::findGameWindow;

// Holds the key down until the file has the size, pressing it again while it has not (20 times
// at most). The game reads the keyboard's state once a tick, so a press and release that both
// fall between two ticks are never seen; and a key sent before the window takes input is
// dropped when it does. Each press is held for 30 of the game's ticks, however slow they come.
bool holdKeyUntilFile(e2e::XDisplay& x, e2e::GameProcess& game, e2e::InputScript& ticks,
                      unsigned long window, unsigned long keysym, const fs::path& file,
                      std::uintmax_t size) {
    for (int i = 0; i < 20 && game.running(); ++i) {
        const std::optional<e2e::InputScript::Progress> from = ticks.progress();
        x.sendKeyEvent(window, keysym, true);
        bool done = false;
        (void)e2e::waitFor(
            [&] {
                std::error_code ec;
                done = fs::file_size(file, ec) == size && !ec;
                const std::optional<e2e::InputScript::Progress> now = ticks.progress();
                return done || !game.running() || !from || !now || now->ticks >= from->ticks + 30;
            },
            e2e::kGameTimeout);
        x.sendKeyEvent(window, keysym, false);
        if (done) {
            return true;
        }
        // A tick sees it released before the next press.
        (void)ticks.run(game, 3);
    }
    return false;
}

TEST(Game, HeadlessRunEndsOnTerminateAndWritesItsFiles) {
    e2e::GameFolder folder("headless");
    const e2e::GameRun run = e2e::runHeadlessAndClose(folder, 30);
    ASSERT_TRUE(run.code.has_value()) << run.log;
    EXPECT_EQ(*run.code, 0) << run.log;
    EXPECT_EQ(fs::file_size(folder.userDir() / "qx09.cfg"), 100u);
    const std::string& log = run.log;
    EXPECT_NE(log.find("コンフィグデータが見つからないので初期化しました"), std::string::npos);
    EXPECT_NE(log.find("解像度 1280 960で起動します"), std::string::npos);
}

TEST(Game, WindowRunsTakesASnapshotAndClosesCleanly) {
    e2e::XDisplay x;
    QX_E2E_DISPLAY_OR_SKIP(x);
    e2e::GameFolder folder("window");
    e2e::InputScript ticks(folder.root() / "script");
    e2e::GameProcess game;
    e2e::DescribeOnFailure described(game, folder);
    unsigned long window = e2e::startWindowedGame(x, folder, game, ticks);
    ASSERT_NE(window, 0u) << "the game's window did not appear";
    ASSERT_TRUE(ticks.awaitTick(game, 1)) << "the game ended by itself";

    // A second instance is refused while this one runs; its log goes beside its binary.
    {
        e2e::GameProcess second;
        auto env = folder.env();
        env["QX_HEADLESS"] = "1";
        ASSERT_TRUE(second.start(folder.exe(), env));
        std::optional<int> code = second.wait(e2e::kGameTimeout);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 1);
        std::string log = e2e::readText(folder.root() / "bin" / "log.txt");
        EXPECT_NE(log.find("二つは起動できません"), std::string::npos);
    }

    // The first snapshot, whole; pressing again may add more.
    fs::path shot = folder.userDir() / "snapshot" / "qx09_000.bmp";
    ASSERT_TRUE(holdKeyUntilFile(x, game, ticks, window, XK_Home, shot, 54u + 640u * 480u * 3u))
        << "no snapshot of the window's size";

    fs::remove(folder.userDir() / "qx09.cfg");
    std::optional<int> code = closeAndWait(x, game, window);
    ASSERT_TRUE(code.has_value()) << "the game did not end on close";
    EXPECT_EQ(*code, 0);
    ASSERT_TRUE(fs::exists(folder.userDir() / "qx09.cfg"));
    EXPECT_EQ(fs::file_size(folder.userDir() / "qx09.cfg"), 100u);
    std::string log = e2e::readText(folder.userDir() / "log.txt");
    EXPECT_NE(log.find("解像度 640 480で起動します"), std::string::npos);
    EXPECT_EQ(log.find("二つは起動できません"), std::string::npos);
}

// A close request ends the game from the stage as it does from the title, cleanly. Z is pressed
// until the game's own snapshots show the first stage: the title's menus take no keys while
// they move in, and a loaded machine takes long to get there.
TEST(Game, TerminateEndsTheGameInTheFirstStage) {
    e2e::XDisplay x;
    QX_E2E_DISPLAY_OR_SKIP(x);
    e2e::GameFolder folder("stage-close");
    e2e::InputScript script(folder.root() / "script");
    e2e::GameProcess game;
    e2e::DescribeOnFailure described(game, folder);
    ASSERT_NE(e2e::startWindowedGame(x, folder, game, script), 0u)
        << "the game's window did not appear";
    e2e::Player player(game, script, folder.userDir() / "snapshot");
    ASSERT_TRUE(player.pressUntil("z", e2e::looksLikeTheStage, 40))
        << "Z did not lead from the title into the first stage";
    ASSERT_TRUE(game.running()) << "the game ended by itself";
    ::kill(game.pid(), SIGTERM);
    std::optional<int> code = game.wait(e2e::kGameTimeout);
    ASSERT_TRUE(code.has_value()) << "the game did not end on terminate";
    EXPECT_EQ(*code, 0);
    const std::string log = e2e::readText(folder.userDir() / "log.txt");
    EXPECT_EQ(log.find("error :"), std::string::npos) << log;
}

// A window destroyed from outside ends the game with status 1 and an error in the log, and
// without hanging on the threads that were running.
TEST(Game, AWindowDestroyedFromOutsideEndsTheGameWithStatusOne) {
    e2e::XDisplay x;
    QX_E2E_DISPLAY_OR_SKIP(x);
    // At once, while the data loads, and at the title.
    for (uint64_t ticks : {0, 18, 60, 300}) {
        SCOPED_TRACE(std::to_string(ticks) + " ticks");
        e2e::GameFolder folder("window-lost");
        e2e::InputScript script(folder.root() / "script");
        e2e::GameProcess game;
        e2e::DescribeOnFailure described(game, folder);
        unsigned long window = e2e::startWindowedGame(x, folder, game, script);
        ASSERT_NE(window, 0u) << "the game's window did not appear";
        ASSERT_TRUE(ticks == 0 || script.awaitTick(game, ticks));
        x.destroyWindow(window);
        std::optional<int> code = game.wait(e2e::kGameTimeout);
        ASSERT_TRUE(code.has_value()) << "the game hung after its window was lost";
        EXPECT_EQ(*code, 1);
        std::string log = e2e::readText(folder.userDir() / "log.txt");
        EXPECT_NE(log.find("error : "), std::string::npos) << log;
    }
}

// A display server of the test's own, on the first free display: its number, and its process
// to end it with. It counts as started once a client of the test's own has been let in; one
// that refuses is ended and another started. It does not reset when its last client leaves,
// so that a client that looks and leaves does not close the door on the next one. Given an
// authorization file it lets in only the clients that hold its key: it is not tried then.
class OwnDisplayServer {
public:
    explicit OwnDisplayServer(const fs::path& errors, const fs::path& authorization = {}) {
        if (!authorization.empty()) {
            (void)launch(errors, authorization);
            return;
        }
        for (int attempt = 0; attempt < 3 && m_display.empty(); ++attempt) {
            if (!launch(errors, authorization) || e2e::XDisplay(m_display.c_str()).ok()) {
                return;
            }
            stop();
        }
    }
    ~OwnDisplayServer() { stop(); }
    [[nodiscard]] const std::string& display() const { return m_display; }
    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        m_display.clear();
    }

private:
    bool launch(const fs::path& errors, const fs::path& authorization) {
        int fds[2];
        if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::pipe(fds) != 0) {
            return false;
        }
        const std::string fd = std::to_string(fds[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            const int log = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            (void)::dup2(log, 2);
            if (authorization.empty()) {
                ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                        "1024x768x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            } else {
                ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                        "1024x768x24", "-nolisten", "tcp", "-noreset", "-auth",
                        authorization.c_str(), static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        ::close(fds[1]);
        char number[16] = {};
        size_t got = 0;
        while (m_pid > 0 && got + 1 < sizeof number) {
            const ssize_t n = ::read(fds[0], number + got, 1);
            if (n <= 0 || number[got] == '\n') {
                break;
            }
            got += size_t(n);
        }
        ::close(fds[0]);
        if (got == 0) {
            return false;
        }
        m_display = ":" + std::string(number, got);
        return true;
    }

    pid_t m_pid = -1;
    std::string m_display;
};

// A display that refuses the connection ends the game with status 1, and the log gives the
// reason the display gave, which the X library prints on standard error only.
TEST(Game, ADisplayThatRefusesTheConnectionLogsItsReason) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xauth", X_OK) != 0) {
        GTEST_SKIP() << "no display server of our own";
    }
    e2e::GameFolder folder("display-refuses");
    const fs::path key = folder.root() / "server.auth";
    ASSERT_EQ(std::system(("xauth -q -f '" + key.string() +
                           "' add :0 . 00112233445566778899aabbccddeeff 2>/dev/null")
                              .c_str()),
              0);
    OwnDisplayServer server(folder.root() / "server.txt", key);
    ASSERT_FALSE(server.display().empty()) << e2e::readText(folder.root() / "server.txt");
    e2e::writeWindowedConfig(folder);
    std::map<std::string, std::string> env = folder.env();
    env["DISPLAY"] = server.display();
    env["XAUTHORITY"] = (folder.root() / "no-key").string();
    env["WAYLAND_DISPLAY"] = "";
    const fs::path errors = folder.root() / "stderr.txt";
    e2e::GameProcess game;
    game.sendStderrTo(errors);
    ASSERT_TRUE(game.start(folder.exe(), env));
    const std::optional<int> code = game.wait(e2e::kGameTimeout);
    ASSERT_TRUE(code.has_value()) << "the game waited on a display that refused it";
    EXPECT_EQ(*code, 1);
    const std::string log = e2e::readText(folder.userDir() / "log.txt");
    EXPECT_NE(log.find("Authorization required"), std::string::npos) << log << "\n"
                                                                     << e2e::readText(errors);
    EXPECT_NE(e2e::readText(errors).find("Authorization required"), std::string::npos);
}

// A display server that goes away under the game (killed, or its session ended) ends it as a
// lost window does: status 1 and the error in its written log, whether it loads,
// stands at the title or plays the first stage. Xlib's own answer, exit() in the middle of the
// call that met the broken connection, tore the program down under its running frame.
TEST(Game, ADisplayServerThatGoesAwayEndsTheGameWithStatusOne) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        GTEST_SKIP() << "no display server of our own";
    }
    for (uint64_t ticks : {20, 300, 900}) {
        SCOPED_TRACE(std::to_string(ticks) + " ticks");
        e2e::GameFolder folder("server-lost");
        e2e::InputScript script(folder.root() / "script");
        e2e::writeWindowedConfig(folder);
        std::map<std::string, std::string> env = folder.env();
        env["QX_INPUT_SCRIPT"] = script.file().string();
        env["SDL_AUDIODRIVER"] = "dummy";
        // Through the selectors into the stage.
        script.hold(400);
        for (int i = 0; i < 5; ++i) {
            script.tap("z");
            script.hold(24);
        }
        script.hold(2000);
        // On a loaded machine a fresh server now and then refuses its first client: the game
        // then says so and waits in its failure box. That run is ended and tried again on a
        // fresh server; what is tested is the server going away under a running game.
        std::unique_ptr<OwnDisplayServer> server;
        std::unique_ptr<e2e::GameProcess> game;
        fs::path errors;
        const fs::path serverErrors = folder.root() / "server.txt";
        for (int attempt = 0; attempt < 3; ++attempt) {
            game.reset();
            server.reset();
            server = std::make_unique<OwnDisplayServer>(serverErrors);
            ASSERT_FALSE(server->display().empty())
                << "no display server of our own let a client in\n"
                << e2e::readText(serverErrors);
            env["DISPLAY"] = server->display();
            errors = folder.root() / ("stderr" + std::to_string(attempt) + ".txt");
            game = std::make_unique<e2e::GameProcess>();
            game->sendStderrTo(errors);
            ASSERT_TRUE(game->start(folder.exe(), env));
            const auto refused = [&] {
                return e2e::readText(errors).find("no display can be opened") != std::string::npos;
            };
            (void)e2e::waitFor(
                [&] { return script.progress().has_value() || refused() || !game->running(); },
                4 * e2e::kGameTimeout);
            if (!refused()) {
                break;
            }
        }
        // A loaded machine's software rasteriser can run the window at a third of its rate.
        ASSERT_TRUE(script.awaitTick(*game, ticks, 4 * e2e::kGameTimeout))
            << e2e::describeGame(*game, folder, errors);
        server->stop();
        std::optional<int> code = game->wait(e2e::kGameTimeout);
        ASSERT_TRUE(code.has_value()) << "the game hung after its display server went away\n"
                                      << e2e::describeGame(*game, folder, errors);
        EXPECT_EQ(*code, 1) << e2e::describeGame(*game, folder, errors);
        const std::string log = e2e::readText(folder.userDir() / "log.txt");
        EXPECT_NE(log.find("error : the game's window was lost"), std::string::npos) << log;
    }
}

// Holds the game's single-instance lock as another running instance would: the file
// descriptor, or -1.
int holdInstanceLock(const e2e::GameFolder& folder) {
    fs::create_directories(folder.appData() / "Vorlanthe");
    const fs::path lock = folder.appData() / "Vorlanthe" / "qx09 App.lock";
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0) {
        ::close(held);
        return -1;
    }
    return held;
}

// A failure shows the log in a message box; a player or a session manager ending the game then
// ends the box too, and the game with the failure's status and its log written. The failure
// here: another instance holds the lock, so the log goes beside the binary.
TEST(Game, TheFailureMessageBoxEndsOnTerminate) {
    e2e::XDisplay x;
    QX_E2E_DISPLAY_OR_SKIP(x);
    e2e::GameFolder folder("failure-box");
    const int held = holdInstanceLock(folder);
    ASSERT_GE(held, 0) << "the instance lock cannot be held";
    e2e::GameProcess game;
    e2e::DescribeOnFailure described(game, folder);
    ASSERT_TRUE(game.start(folder.exe(), folder.env()));
    const unsigned long box = findGameWindow(x, game, "log");
    ASSERT_NE(box, 0u) << "no message box showed";
    ::kill(game.pid(), SIGTERM);
    std::optional<int> code = game.wait(e2e::kGameTimeout);
    ::close(held);
    ASSERT_TRUE(code.has_value()) << "the message box did not end on terminate";
    EXPECT_EQ(*code, 1);
    const std::string log = e2e::readText(folder.root() / "bin" / "log.txt");
    EXPECT_NE(log.find("二つは起動できません"), std::string::npos) << log;
}

// A run with a tick limit ends by itself even when it fails: no box waits for a click there.
TEST(Game, AFailedRunWithATickLimitEndsWithoutABox) {
    e2e::XDisplay x;
    QX_E2E_DISPLAY_OR_SKIP(x);
    e2e::GameFolder folder("failure-ticks");
    const int held = holdInstanceLock(folder);
    ASSERT_GE(held, 0) << "the instance lock cannot be held";
    std::map<std::string, std::string> env = folder.env();
    env["QX_RUN_TICKS"] = "60";
    e2e::GameProcess game;
    e2e::DescribeOnFailure described(game, folder);
    ASSERT_TRUE(game.start(folder.exe(), env));
    std::optional<int> code = game.wait(e2e::kGameTimeout);
    ::close(held);
    const std::string log = e2e::readText(folder.root() / "bin" / "log.txt");
    ASSERT_TRUE(code.has_value()) << "the failed run did not end\n" << log;
    EXPECT_EQ(*code, 1) << log;
    EXPECT_NE(log.find("二つは起動できません"), std::string::npos) << log;
}

} // namespace

namespace {

// The dialog on a first start (no configuration: ask at every start is the default).
TEST(StartupDialog, KeysPickTheSizeAndEnterStartsTheGame) {
    e2e::XDisplay x;
    QX_E2E_DISPLAY_OR_SKIP(x);
    e2e::GameFolder folder("dialog");
    e2e::GameProcess game;
    e2e::DescribeOnFailure described(game, folder);
    ASSERT_TRUE(game.start(folder.exe(), folder.env()));
    unsigned long dialog = findGameWindow(x, game, "QxenoKivalune");
    ASSERT_NE(dialog, 0u) << "the dialog did not appear";
    x.sendKey(dialog, XK_Down); // 1280x960 -> 640x480
    x.sendKey(dialog, XK_Return);
    // The game's own window follows, unless the game ends at once.
    unsigned long window = findGameWindow(x, game, "QxenoKivalune\xe3\x80\x80");
    std::optional<int> code =
        window != 0 ? closeAndWait(x, game, window) : game.wait(e2e::kGameTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    std::string log = e2e::readText(folder.userDir() / "log.txt");
    EXPECT_NE(log.find("解像度 640 480で起動します"), std::string::npos) << log;
    std::string cfg = e2e::readText(folder.userDir() / "qx09.cfg");
    ASSERT_EQ(cfg.size(), 100u);
    EXPECT_EQ(cfg[31], 3);           // 640x480 in a window
    EXPECT_EQ(cfg[41] & 0x01, 0x01); // still asks at every start
}

// Its close button, or SIGTERM from a session manager.
TEST(StartupDialog, ClosingItEndsTheProgramWithoutAWindow) {
    e2e::XDisplay x;
    QX_E2E_DISPLAY_OR_SKIP(x);
    for (bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "SIGTERM" : "close button");
        e2e::GameFolder folder("dialog_close");
        e2e::GameProcess game;
        e2e::DescribeOnFailure described(game, folder);
        ASSERT_TRUE(game.start(folder.exe(), folder.env()));
        unsigned long dialog = findGameWindow(x, game, "QxenoKivalune");
        ASSERT_NE(dialog, 0u) << "the dialog did not appear";
        std::optional<int> code;
        if (terminate) {
            ::kill(game.pid(), SIGTERM);
            code = game.wait(e2e::kGameTimeout);
        } else {
            code = closeAndWait(x, game, dialog);
        }
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0);
        std::string log = e2e::readText(folder.userDir() / "log.txt");
        EXPECT_EQ(log.find("解像度"), std::string::npos) << log;
        EXPECT_EQ(e2e::readText(folder.userDir() / "qx09.cfg").size(), 100u);
    }
}

} // namespace
