#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "e2e/game_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the game headless in the folder for a while, then asks it to close; its log.
std::string runAndClose(const e2e::GameFolder& folder, std::chrono::milliseconds runFor) {
    e2e::GameProcess game;
    std::map<std::string, std::string> env = folder.env();
    env["QX_HEADLESS"] = "1";
    EXPECT_TRUE(game.start(folder.exe(), env));
    // The signal is sent once the game runs its own code (its single-instance lock exists), so
    // that a slow start under the sanitizers is not mistaken for a close that was lost.
    const fs::path lock = folder.appData() / "Vorlanthe" / "qx09 App.lock";
    for (auto end = std::chrono::steady_clock::now() + 10s;
         !fs::exists(lock) && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(fs::exists(lock)) << "the game did not start";
    std::this_thread::sleep_for(runFor);
    ::kill(game.pid(), SIGTERM);
    std::optional<int> code = game.wait(10s);
    EXPECT_TRUE(code.has_value()) << "the game did not end after the close";
    if (code.has_value()) {
        EXPECT_EQ(*code, 0);
    }
    return e2e::readText(folder.userDir() / "log.txt");
}

TEST(Boot, SampleDataBootsThroughTheLoadingScreenWithoutErrors) {
    e2e::GameFolder folder("boot");
    ASSERT_TRUE(fs::exists(folder.root() / "bin" / "qx09.dat")) << "no sample data was built";
    const std::string log = runAndClose(folder, 1500ms);
    for (const char* line : {"データファイルが存在しません", "データのバージョンが違います",
                             "文字の初期化に失敗しました", "BGM の初期化に失敗しました",
                             "データが壊れています", "no drawing surfaces"}) {
        EXPECT_EQ(log.find(line), std::string::npos) << line;
    }
    // The score data loaded during boot is saved at exit.
    EXPECT_GT(fs::file_size(folder.userDir() / "scoreqx09.dat"), 24u);
}

TEST(Boot, CloseRightAfterStartEndsWhileLoading) {
    e2e::GameFolder folder("boot_close");
    (void)runAndClose(folder, 50ms);
}

TEST(Boot, MissingArchiveIsLoggedAndTheGameStillEnds) {
    e2e::GameFolder folder("boot_noarchive");
    fs::remove(folder.root() / "bin" / "qx09.dat");
    const std::string log = runAndClose(folder, 500ms);
    EXPECT_NE(log.find("error : データファイルが存在しません"), std::string::npos);
}

} // namespace
