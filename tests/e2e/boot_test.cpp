#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/archive_edit.h"
#include "e2e/game_process.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kClosingLine[] = "----------------------------------------------------------";

// Lines that mean the sample data or the loading went wrong.
const char* const kErrorLines[] = {
    "データファイルが存在しません",
    "データのバージョンが違います",
    "文字の初期化に失敗しました",
    "BGM の初期化に失敗しました",
    "データが壊れています",
    "no drawing surfaces",
    "error :",
};

using e2e::GameRun;
using e2e::rewriteArchive;

std::map<std::string, std::string> withoutAWindow(const e2e::GameFolder& folder) {
    std::map<std::string, std::string> env = folder.env();
    env["QX_HEADLESS"] = "1";
    return env;
}

// Runs the game headless until it ends by itself.
GameRun runToItsEnd(const e2e::GameFolder& folder) {
    e2e::GameProcess game;
    EXPECT_TRUE(game.start(folder.exe(), withoutAWindow(folder)));
    GameRun run;
    run.code = game.wait(e2e::kGameTimeout);
    run.log = e2e::readText(folder.userDir() / "log.txt");
    return run;
}

// The loading screen gives way to the title, whose menu takes a cancel to Quit and a second
// one to the end of the game, with status 0; the score data loaded at the end of the loading is
// saved at exit.
TEST(Boot, SampleDataBootsToTheTitleAndEscapeTwiceQuitsWithStatusZero) {
    e2e::GameFolder folder("boot");
    ASSERT_TRUE(fs::exists(folder.root() / "bin" / "qx09.dat")) << "no sample data was built";
    const GameRun run = e2e::runHeadlessToTheTitleAndQuit(folder);
    ASSERT_TRUE(run.code.has_value()) << "the title did not quit\n" << run.log;
    EXPECT_EQ(*run.code, 0) << run.log;
    for (const char* line : kErrorLines) {
        EXPECT_EQ(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    }
    // Every piece is there: nothing logs that it is missing (the screen copies did once).
    EXPECT_EQ(run.log.find("is not built"), std::string::npos) << run.log;
    // No game ran: the exit frees no token manager, and says nothing about it.
    EXPECT_EQ(run.log.find("the token manager"), std::string::npos) << run.log;
    const fs::path scores = folder.userDir() / "scoreqx09.dat";
    ASSERT_TRUE(fs::exists(scores)) << "the loading never finished";
    EXPECT_GT(fs::file_size(scores), 24u);
}

// A close at any moment of the loading ends the game at once and cleanly: nothing loaded
// half is used, and nothing is reported as damaged.
TEST(Boot, CloseAtAnyMomentOfTheLoadingEndsCleanly) {
    for (uint64_t ticks : {0, 3, 9, 18, 27, 36, 48, 66}) {
        SCOPED_TRACE(std::to_string(ticks) + " ticks");
        e2e::GameFolder folder("boot_close");
        const GameRun run = e2e::runHeadlessAndClose(folder, ticks);
        EXPECT_EQ(run.code, 0) << run.log;
        EXPECT_NE(run.log.find(kClosingLine), std::string::npos) << run.log;
        for (const char* line : kErrorLines) {
            EXPECT_EQ(run.log.find(line), std::string::npos) << line << "\n" << run.log;
        }
    }
}

// Every failure that ends the game is named in the log with the file concerned, and the
// process exits with status 1.
TEST(Boot, AFailureThatEndsTheGameIsNamedAndGivesStatusOne) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& archive)> damage;
        const char* logged;
        const char* notLogged;
    };
    const Case cases[] = {
        {"no archive", [](const fs::path& a) { fs::remove(a); },
         "error : データファイルが存在しません", nullptr},
        {"damaged archive",
         [](const fs::path& a) {
             std::fstream f(a, std::ios::in | std::ios::out | std::ios::binary);
             f.write("\xff\xff\xff\xff", 4);
         },
         "qx09.dat is damaged", "データファイルが存在しません"},
        // Something that is there but is no file is named with what it is, not called missing.
        {"a folder as the archive",
         [](const fs::path& a) {
             fs::remove(a);
             fs::create_directory(a);
         },
         "error : qx09.dat cannot be used (it is a folder)", "データファイルが存在しません"},
        {"a FIFO as the archive",
         [](const fs::path& a) {
             fs::remove(a);
             ASSERT_EQ(::mkfifo(a.c_str(), 0644), 0);
         },
         "error : qx09.dat cannot be used (it is a FIFO)", "データファイルが存在しません"},
        {"a device as the archive",
         [](const fs::path& a) {
             fs::remove(a);
             fs::create_symlink("/dev/null", a);
         },
         "error : qx09.dat cannot be used (it is a device)", "データファイルが存在しません"},
        {"a link loop as the archive",
         [](const fs::path& a) {
             fs::remove(a);
             fs::create_symlink(a, a);
         },
         "error : qx09.dat cannot be used (Too many levels of symbolic links)",
         "データファイルが存在しません"},
        {"no sig.anm",
         [](const fs::path& a) {
             rewriteArchive(a, [](const std::string& name, std::vector<uint8_t>&) {
                 return name != "sig.anm";
             });
         },
         "error : sig.anm cannot be read", nullptr},
        {"damaged text.anm",
         [](const fs::path& a) {
             rewriteArchive(a, [](const std::string& name, std::vector<uint8_t>& data) {
                 if (name == "text.anm" && data.size() > 4) {
                     data[0] ^= 0x5a;
                 }
                 return true;
             });
         },
         "アニメのバージョンが違います text.anm", nullptr},
        {"damaged title.anm",
         [](const fs::path& a) {
             rewriteArchive(a, [](const std::string& name, std::vector<uint8_t>& data) {
                 if (name == "title.anm" && data.size() > 4) {
                     data[0] ^= 0x5a;
                 }
                 return true;
             });
         },
         "アニメのバージョンが違います title.anm", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::GameFolder folder("boot_fail");
        c.damage(folder.root() / "bin" / "qx09.dat");
        const GameRun run = runToItsEnd(folder);
        ASSERT_TRUE(run.code.has_value()) << "the game did not end by itself\n" << run.log;
        EXPECT_EQ(*run.code, 1) << run.log;
        EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
        if (c.notLogged != nullptr) {
            EXPECT_EQ(run.log.find(c.notLogged), std::string::npos) << run.log;
        }
        EXPECT_NE(run.log.find(kClosingLine), std::string::npos) << run.log;
    }
}

} // namespace
