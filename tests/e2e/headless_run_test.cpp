// Whole headless runs of the real game: through the loading screen and the title's loader,
// ended by its tick count; through the manual and a demo; through a game, its ending and the
// title after it. Under ThreadSanitizer these are the runs that show races between the loader
// threads and the main thread, which the unit tests never bring together.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "e2e/game_process.h"
#include "e2e/game_window.h"
#include "e2e/test_archive.h"

namespace {

namespace fs = std::filesystem;

// A headless game on its input script, watched through the moments it prints as they come: a
// scene change, a stage's start, the title's first frame. QX_RUN_TICKS turns them on; its count
// is only a bound, far past what a run needs. Every wait is for the game's own ticks and
// moments; the clock only bounds them against a hang.
class WatchedGame {
public:
    explicit WatchedGame(const std::string& name)
        : m_folder(name), m_script(m_folder.root() / "script") {}

    e2e::GameFolder& folder() { return m_folder; }
    e2e::InputScript& script() { return m_script; }
    e2e::GameProcess& game() { return m_game; }

    [[nodiscard]] bool start() {
        std::map<std::string, std::string> env = e2e::headlessEnv(m_folder, m_script);
        env["QX_RUN_TICKS"] = "200000";
        // Every file read is in the log: what a screen loaded is seen there.
        env["QX_DEBUG_LOG"] = "1";
        m_game.sendStdoutTo(stdoutFile());
        m_game.sendStderrTo(stderrFile());
        return m_game.start(m_folder.exe(), env);
    }

    // Until a moment whose fields hold all these values comes, after the one last awaited;
    // false when the game ends first.
    [[nodiscard]] bool awaitMoment(const std::map<std::string, std::string>& fields,
                                   std::chrono::milliseconds timeout = kSlowTimeout) {
        bool found = false;
        (void)e2e::waitFor(
            [&] {
                found = takeMoment(fields);
                return found || !m_game.running();
            },
            timeout);
        return found || takeMoment(fields);
    }
    // Taps the keys until the moment comes, a few times at most.
    [[nodiscard]] bool tapUntil(std::string_view keys,
                                const std::map<std::string, std::string>& fields, int times) {
        for (int i = 0; i < times && m_game.running(); ++i) {
            m_script.tap(keys);
            if (!m_script.awaitDone(m_game, kSlowTimeout)) {
                return false;
            }
            if (takeMoment(fields)) {
                return true;
            }
        }
        return false;
    }
    // Holds the keys a second at a time until the moment comes.
    [[nodiscard]] bool holdUntil(std::string_view keys,
                                 const std::map<std::string, std::string>& fields, int seconds) {
        for (int i = 0; i < seconds && m_game.running(); ++i) {
            m_script.hold(60, keys);
            if (!m_script.awaitDone(m_game, kSlowTimeout)) {
                return false;
            }
            if (takeMoment(fields)) {
                return true;
            }
        }
        return false;
    }

    // A close request, as the window's close button makes; the exit code.
    [[nodiscard]] std::optional<int> close() {
        if (m_game.running()) {
            ::kill(m_game.pid(), SIGTERM);
        }
        return m_game.wait(kSlowTimeout);
    }

    [[nodiscard]] std::string log() const { return e2e::readText(m_folder.userDir() / "log.txt"); }
    // The log, the sanitizer's report and the moments so far.
    [[nodiscard]] std::string describe() {
        return e2e::describeGame(m_game, m_folder, stderrFile()) + "\n--- moments\n" +
               movedMoments();
    }

    // Ticks run slower than 60 a second under the sanitizers on a loaded machine.
    static constexpr std::chrono::minutes kSlowTimeout{5};

private:
    [[nodiscard]] std::filesystem::path stdoutFile() const {
        return m_folder.root() / "stdout.txt";
    }
    [[nodiscard]] std::filesystem::path stderrFile() const {
        return m_folder.root() / "stderr.txt";
    }

    // The moments other than the busy frames, which a sanitizer build has every frame.
    [[nodiscard]] std::string movedMoments() const {
        std::istringstream in(e2e::readText(stdoutFile()));
        std::string out;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("run-moment ", 0) == 0 && line.find("what=busy") == std::string::npos) {
                out += line + "\n";
            }
        }
        return out;
    }

    // Looks through the whole lines printed since the last moment taken.
    bool takeMoment(const std::map<std::string, std::string>& fields) {
        const std::string text = e2e::readText(stdoutFile());
        for (size_t end = text.find('\n', m_read); end != std::string::npos;
             end = text.find('\n', m_read)) {
            const std::string line = text.substr(m_read, end - m_read);
            m_read = end + 1;
            if (line.rfind("run-moment ", 0) == 0 && holds(line, fields)) {
                return true;
            }
        }
        return false;
    }
    static bool holds(const std::string& line, const std::map<std::string, std::string>& fields) {
        return std::all_of(fields.begin(), fields.end(), [&](const auto& field) {
            return line.find(" " + field.first + "=" + field.second + " ") != std::string::npos;
        });
    }

    e2e::GameFolder m_folder;
    e2e::InputScript m_script;
    e2e::GameProcess m_game;
    size_t m_read = 0;
};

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

// The manual from the title's menu, two of its pages read on the worker thread, then the title
// left idle until it plays a demo, whose stage starts while its start-up thread builds the game
// beside the main thread's frames; a shot ends the demo.
TEST(HeadlessRun, TheManualReadsItsPagesAndAnIdleTitlePlaysADemo) {
    WatchedGame run("manual_demo");
    ASSERT_TRUE(run.start());
    e2e::InputScript& keys = run.script();
    ASSERT_TRUE(run.awaitMoment({{"what", "title-first"}})) << run.describe();
    // The menu takes keys once it has come in. Esc puts the cursor on Quit, up on the manual;
    // in the manual Z reads the first page, down the second, X twice leaves.
    keys.hold(240);
    for (std::string_view key : {"esc", "up", "z", "z", "down", "x", "x"}) {
        keys.tap(key);
        keys.hold(60);
    }
    ASSERT_TRUE(keys.awaitDone(run.game(), WatchedGame::kSlowTimeout)) << run.describe();
    ASSERT_TRUE(run.awaitMoment({{"what", "stage-start"}, {"demo", "1"}})) << run.describe();
    keys.hold(120);
    keys.tap("z");
    ASSERT_TRUE(run.awaitMoment({{"what", "scene-change"}, {"scene", "4"}})) << run.describe();
    EXPECT_EQ(run.close(), 0) << run.describe();
    const std::string log = run.log();
    for (const char* page : {"help_01.png", "help_02.png"}) {
        EXPECT_NE(log.find(page), std::string::npos) << page << "\n" << run.describe();
    }
}

// A normal game of one short stage started from the title, shot to its clear, then its ending
// to its end and the title that follows: the ending's loader meets the main thread, as does
// the game scene's start-up.
TEST(HeadlessRun, AGameClearedPlaysItsEndingToTheTitle) {
    WatchedGame run("ending");
    std::string error;
    ASSERT_TRUE(e2e::writeTestArchive(run.folder().root() / "bin" / "qx09.dat", &error)) << error;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.awaitMoment({{"what", "title-first"}})) << run.describe();
    run.script().hold(240);
    // Z through the selectors; then, once the start-up has built the game, shot, focused, until
    // the ending comes.
    ASSERT_TRUE(run.tapUntil("z", {{"what", "scene-change"}, {"scene", "7"}}, 40))
        << run.describe();
    ASSERT_TRUE(run.awaitMoment({{"what", "stage-start"}, {"scene", "7"}})) << run.describe();
    ASSERT_TRUE(run.holdUntil("shift z", {{"what", "scene-change"}, {"scene", "15"}}, 300))
        << run.describe();
    ASSERT_TRUE(run.holdUntil("", {{"what", "scene-change"}, {"scene", "4"}}, 600))
        << run.describe();
    EXPECT_EQ(run.close(), 0) << run.describe();
}

} // namespace
