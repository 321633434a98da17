// One termination signal ends the game, whenever it comes: before the game's own code runs,
// and before the log box that a log with an error shows at exit.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "e2e/archive_edit.h"
#include "e2e/game_process.h"
#include "e2e/game_window.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kClosingLine[] = "----------------------------------------------------------";

// A parent that starts the game with the signals blocked holds back a signal sent at once: the
// game takes it as a close request as soon as its handlers are in, and ends cleanly.
TEST(Signals, ATerminateSentBeforeTheGameRunsEndsItOnceItStarts) {
    e2e::GameFolder folder("early_term");
    std::map<std::string, std::string> env = folder.env();
    env["QX_HEADLESS"] = "1";
    sigset_t terminate;
    sigset_t before;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &terminate, &before), 0);
    e2e::GameProcess game;
    e2e::DescribeOnFailure described(game, folder);
    const bool started = game.start(folder.exe(), env);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(started);
    ASSERT_EQ(::kill(game.pid(), SIGTERM), 0);
    const std::optional<int> code = game.wait(e2e::kGameTimeout);
    ASSERT_TRUE(code.has_value()) << "the signal never reached the game";
    EXPECT_EQ(*code, 0);
    const std::string log = e2e::readText(folder.userDir() / "log.txt");
    EXPECT_NE(log.find(kClosingLine), std::string::npos) << log;
}

// A terminate at any moment of start-up ends the game: before its handlers are in, as the
// signal's own end (143); after, as a close request, cleanly with its log written. Never a
// hang, never a crash. The moments are only spread; either end is right at each.
TEST(Signals, ATerminateAtAnyMomentOfStartUpEndsTheGame) {
    for (int delayMs : {0, 1, 4, 10, 40, 200}) {
        SCOPED_TRACE(std::to_string(delayMs) + " ms");
        e2e::GameFolder folder("any_term");
        std::map<std::string, std::string> env = folder.env();
        env["QX_HEADLESS"] = "1";
        e2e::GameProcess game;
        e2e::DescribeOnFailure described(game, folder);
        ASSERT_TRUE(game.start(folder.exe(), env));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ASSERT_EQ(::kill(game.pid(), SIGTERM), 0);
        const std::optional<int> code = game.wait(e2e::kGameTimeout);
        ASSERT_TRUE(code.has_value()) << "the game did not end on the signal";
        const std::string log = e2e::readText(folder.userDir() / "log.txt");
        EXPECT_TRUE(*code == 143 || *code == 0) << *code << "\n" << log;
        if (*code == 0) {
            EXPECT_NE(log.find(kClosingLine), std::string::npos) << log;
        }
    }
}

// The game quits on the signal; the log box it then shows for the error must not wait for a
// second one. The error: the archive lacks its version marker, which start-up logs before the
// first tick.
TEST(Signals, OneTerminateEndsAWindowedGameWhoseLogHoldsAnError) {
    e2e::XDisplay x;
    QX_E2E_DISPLAY_OR_SKIP(x);
    e2e::GameFolder folder("term_error");
    e2e::rewriteArchive(folder.root() / "bin" / "qx09.dat",
                        [](const std::string& name, std::vector<uint8_t>&) {
                            return fs::path(name).extension() != ".ver";
                        });
    e2e::InputScript script(folder.root() / "script");
    e2e::GameProcess game;
    e2e::DescribeOnFailure described(game, folder);
    const unsigned long window = e2e::startWindowedGame(x, folder, game, script);
    ASSERT_NE(window, 0u) << "the game's window did not appear";
    ASSERT_TRUE(script.awaitTick(game, 1));
    ASSERT_EQ(::kill(game.pid(), SIGTERM), 0);
    const std::optional<int> code = game.wait(e2e::kGameTimeout);
    ASSERT_TRUE(code.has_value()) << "the game waited in its log box";
    EXPECT_EQ(*code, 0);
    const std::string log = e2e::readText(folder.userDir() / "log.txt");
    EXPECT_NE(log.find("データのバージョンが違います"), std::string::npos) << log;
}

} // namespace
