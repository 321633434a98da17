// The game in folders it may not write: it says which folder it uses and why, and when none
// can be written, says so on standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "e2e/game_process.h"
#include "e2e/game_window.h"

namespace {

namespace fs = std::filesystem;

// The user the game runs as when the tests run as root, so that folder rights apply to it.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// A folder the game may change, or not. As root, the game runs as nobody, so a folder it may
// change is given to nobody; otherwise the write bits say it.
void allowWriting(const fs::path& folder, bool allowed) {
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    if (::geteuid() == 0) {
        (void)::chown(folder.c_str(), allowed ? kNobody : 0, allowed ? kNoGroup : 0);
    } else if (!allowed) {
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    }
}

struct Ending {
    std::optional<int> code;
    std::string stderrText;
};

// Starts the game headless; ends it with a close after a few ticks when it is still running.
Ending run(const e2e::GameFolder& folder) {
    e2e::GameProcess game;
    if (::geteuid() == 0) {
        game.runAs(kNobody, kNoGroup);
    }
    const fs::path err = folder.root() / "stderr.txt";
    game.sendStderrTo(err);
    const e2e::InputScript script(folder.root() / "script");
    EXPECT_TRUE(game.start(folder.exe(), e2e::headlessEnv(folder, script)));
    (void)e2e::waitFor(
        [&] {
            const std::optional<e2e::InputScript::Progress> p = script.progress();
            return (p && p->ticks >= 30) || !game.running();
        },
        e2e::kGameTimeout);
    if (game.running()) {
        ::kill(game.pid(), SIGTERM);
    }
    Ending ending;
    ending.code = game.wait(e2e::kGameTimeout);
    ending.stderrText = e2e::readText(err);
    return ending;
}

TEST(UserFolder, AnUnwritableUserFolderFallsBackToTheGameFolderAndSaysSo) {
    e2e::GameFolder folder("ro_user");
    const fs::path vorlanthe = folder.appData() / "Vorlanthe";
    // A user folder of an earlier run, whole, that can no longer be written.
    fs::create_directories(folder.userDir() / "replay");
    fs::create_directories(folder.userDir() / "snapshot");
    allowWriting(folder.appData(), false);
    allowWriting(vorlanthe, true); // the lock file goes here
    allowWriting(folder.userDir(), false);
    allowWriting(folder.root() / "bin", true);
    const Ending ending = run(folder);
    ASSERT_TRUE(ending.code.has_value());
    EXPECT_EQ(*ending.code, 0) << ending.stderrText;
    const fs::path bin = folder.root() / "bin";
    const std::string log = e2e::readText(bin / "log.txt");
    EXPECT_NE(log.find(folder.userDir().string() + "/ cannot be written"), std::string::npos)
        << log;
    EXPECT_NE(log.find("the user files are kept in " + bin.string() + "/"), std::string::npos)
        << log;
    EXPECT_EQ(fs::file_size(bin / "qx09.cfg"), 100u);
    EXPECT_FALSE(fs::exists(folder.userDir() / "qx09.cfg"));
}

TEST(UserFolder, WhenNoFolderCanBeWrittenStandardErrorSaysWhyAndTheStatusIsOne) {
    e2e::GameFolder folder("ro_all");
    fs::create_directories(folder.userDir());
    allowWriting(folder.appData(), false);
    allowWriting(folder.appData() / "Vorlanthe", true);
    allowWriting(folder.userDir(), false);
    allowWriting(folder.root() / "bin", false);
    const Ending ending = run(folder);
    ASSERT_TRUE(ending.code.has_value());
    EXPECT_EQ(*ending.code, 1);
    const std::string& err = ending.stderrText;
    EXPECT_NE(err.find("cannot be written either"), std::string::npos) << err;
    EXPECT_NE(err.find("ファイルが書き出せません"), std::string::npos) << err;
    EXPECT_NE(err.find("log.txt cannot be written"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(folder.root() / "bin" / "log.txt"));
}

TEST(UserFolder, ALockFileThatCannotBeMadeIsReportedAsSuch) {
    e2e::GameFolder folder("ro_lock");
    fs::create_directories(folder.appData() / "Vorlanthe");
    allowWriting(folder.appData() / "Vorlanthe", false);
    allowWriting(folder.root() / "bin", true);
    const Ending ending = run(folder);
    ASSERT_TRUE(ending.code.has_value());
    EXPECT_EQ(*ending.code, 1);
    const std::string log = e2e::readText(folder.root() / "bin" / "log.txt");
    EXPECT_NE(log.find("qx09 App.lock cannot be made (Permission denied)"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("二つは起動できません"), std::string::npos) << log;
}

// A plain file where a sub-folder belongs keeps the user folder: the settings, scores and log
// stay there, and only a save that goes into the sub-folder is refused, with the reason.
TEST(UserFolder, AFileInTheWayOfASubFolderRefusesOnlyTheSavesThatGoThere) {
    e2e::GameFolder folder("file_in_the_way");
    fs::create_directories(folder.userDir());
    for (const char* sub : {"replay", "snapshot"}) {
        std::ofstream(folder.userDir() / sub) << "not a folder";
    }
    e2e::InputScript script(folder.root() / "script");
    script.hold(30);
    script.tap("home");
    script.hold(30);
    e2e::GameProcess game;
    e2e::DescribeOnFailure described(game, folder);
    ASSERT_TRUE(game.start(folder.exe(), e2e::headlessEnv(folder, script)));
    ASSERT_TRUE(script.awaitDone(game));
    ::kill(game.pid(), SIGTERM);
    const std::optional<int> code = game.wait(e2e::kGameTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(fs::exists(folder.userDir() / "qx09.cfg"));
    EXPECT_FALSE(fs::exists(folder.root() / "bin" / "log.txt"));
    const std::string log = e2e::readText(folder.userDir() / "log.txt");
    for (const char* sub : {"replay", "snapshot"}) {
        EXPECT_NE(log.find(folder.userDir().string() + "/" + sub + "/ cannot be made"),
                  std::string::npos)
            << sub << "\n"
            << log;
    }
    EXPECT_NE(log.find("the snapshot is not taken"), std::string::npos) << log;
    EXPECT_EQ(e2e::readText(folder.userDir() / "snapshot"), "not a folder");
}

// Damaged or cut user files: the game goes on with defaults, and the bytes it could not read
// are still on disk afterwards.
TEST(UserFolder, FilesTheGameCannotReadAreKeptAsideNotOverwritten) {
    e2e::GameFolder folder("kept");
    const fs::path scores = folder.userDir() / "scoreqx09.dat";
    const fs::path config = folder.userDir() / "qx09.cfg";
    const fs::path keptScores = folder.userDir() / "scoreqx09.dat.bad";
    // Runs until the title quits: the loading has taken the score file, saved at exit.
    auto runToTheTitle = [&folder] {
        EXPECT_EQ(e2e::runHeadlessToTheTitleAndQuit(folder).code, 0);
    };
    runToTheTitle();
    ASSERT_TRUE(fs::exists(scores));
    std::string cut = e2e::readText(scores);
    cut.resize(cut.size() / 2);
    {
        std::ofstream(scores, std::ios::binary | std::ios::trunc) << cut;
        std::ofstream(config, std::ios::binary | std::ios::trunc) << std::string(99, '\1');
    }
    runToTheTitle();
    EXPECT_EQ(e2e::readText(keptScores), cut);
    EXPECT_EQ(e2e::readText(folder.userDir() / "qx09.cfg.bad"), std::string(99, '\1'));
    EXPECT_EQ(fs::file_size(config), 100u);
    EXPECT_GT(fs::file_size(scores), cut.size());
    const std::string log = e2e::readText(folder.userDir() / "log.txt");
    EXPECT_NE(log.find("scoreqx09.dat could not be read; it is kept as "), std::string::npos)
        << log;
}

// A damaged file that cannot be moved aside either, every kept name up to .bad99 being taken:
// the game starts on the defaults all the same, and leaves the file as it is.
TEST(UserFolder, ADamagedFileWithNoFreeKeptNameIsLeftAndTheGameStartsOnTheDefaults) {
    e2e::GameFolder folder("no_free_name");
    ASSERT_EQ(e2e::runHeadlessToTheTitleAndQuit(folder).code, 0);
    const std::string damaged(99, '\1');
    for (const char* name : {"qx09.cfg", "scoreqx09.dat"}) {
        const fs::path path = folder.userDir() / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        for (int n = 1; n <= 99; ++n) {
            const std::string kept = path.string() + ".bad" + (n == 1 ? "" : std::to_string(n));
            std::ofstream(kept, std::ios::binary | std::ios::trunc) << "kept";
        }
    }
    const e2e::GameRun second = e2e::runHeadlessToTheTitleAndQuit(folder);
    EXPECT_EQ(second.code, 0) << second.log;
    for (const char* name : {"qx09.cfg", "scoreqx09.dat"}) {
        EXPECT_EQ(e2e::readText(folder.userDir() / name), damaged) << name;
        EXPECT_NE(second.log.find(std::string(name) + " could not be read nor moved aside"),
                  std::string::npos)
            << second.log;
    }
}

} // namespace
