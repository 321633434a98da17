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
