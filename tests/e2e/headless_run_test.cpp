// A whole headless run of a few hundred ticks, through the loading screen and the title's
// loader, ended by its tick count. Under ThreadSanitizer this is the run that shows races
// between the loader threads and the main thread, which the unit tests never bring together.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "e2e/game_process.h"

namespace {

namespace fs = std::filesystem;

TEST(HeadlessRun, TicksThroughTheTitlesLoaderEndWithStatusZero) {
    e2e::GameFolder folder("ticks");
    // What saves killed before their renames left behind is removed at start.
    const fs::path stale[] = {folder.userDir() / "qx09.cfg.tmp4242_0",
                              folder.userDir() / "replay" / "qx09_01.rpy.tmp4242_3"};
    for (const fs::path& file : stale) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "cut short";
    }
    std::map<std::string, std::string> env = folder.env();
    env["QX_HEADLESS"] = "1";
    env["QX_RUN_TICKS"] = "600";
    e2e::GameProcess game;
    ASSERT_TRUE(game.start(folder.exe(), env));
    // Ticks pass at most 60 a second, however slow the build.
    const std::optional<int> code = game.wait(e2e::kGameTimeout * 4);
    const std::string log = e2e::readText(folder.userDir() / "log.txt");
    EXPECT_EQ(code, 0) << log;
    // The scores are taken at the end of the loading, once the title's loader has run, and
    // written at exit.
    EXPECT_TRUE(fs::exists(folder.userDir() / "scoreqx09.dat")) << log;
    EXPECT_EQ(log.find("error :"), std::string::npos) << log;
    for (const fs::path& file : stale) {
        EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_NE(log.find(file.filename().string() + " was left by a save"), std::string::npos)
            << log;
    }
}

} // namespace
