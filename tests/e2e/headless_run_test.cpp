// Whole headless runs of the real game: through the loading screen and the title's loader,
// ended by its tick count; through the manual and a demo; through every kind of stage change (a
// game's next stages to its ending and the title after it, a replay's next stage, a retry,
// continues, a stage practice's clear, the Extra stage). Under ThreadSanitizer these are the
// runs that show races between the loader threads and the main thread, which the unit tests
// never bring together.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/game_process.h"
#include "e2e/game_window.h"
#include "e2e/test_archive.h"
#include "game/scorefile.h"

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

    // Plays with the keys held, let go for a moment every second so that a menu coming up
    // meanwhile sees a press, until the moment comes.
    [[nodiscard]] bool playUntil(std::string_view keys,
                                 const std::map<std::string, std::string>& fields, int seconds) {
        for (int i = 0; i < seconds && m_game.running(); ++i) {
            m_script.hold(50, keys);
            m_script.hold(10);
            if (!m_script.awaitDone(m_game, kSlowTimeout)) {
                return false;
            }
            if (takeMoment(fields)) {
                return true;
            }
        }
        return false;
    }
    // Taps the keys in turn, each after a pause long enough for a menu to take it.
    [[nodiscard]] bool press(std::initializer_list<std::string_view> keys) {
        for (std::string_view key : keys) {
            m_script.hold(30);
            m_script.tap(key);
        }
        m_script.hold(30);
        return m_script.awaitDone(m_game, kSlowTimeout);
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
    // The demo's thirtieth frame: the moment of its first is missed when the start-up ends
    // within a frame whose beginning saw none.
    ASSERT_TRUE(run.awaitMoment({{"what", "stage-next"}, {"demo", "1"}})) << run.describe();
    keys.hold(120);
    keys.tap("z");
    ASSERT_TRUE(run.awaitMoment({{"what", "scene-change"}, {"scene", "4"}})) << run.describe();
    EXPECT_EQ(run.close(), 0) << run.describe();
    const std::string log = run.log();
    for (const char* page : {"help_01.png", "help_02.png"}) {
        EXPECT_NE(log.find(page), std::string::npos) << page << "\n" << run.describe();
    }
}

// The score file a run starts with, changed by the test before the game reads it.
void writeScores(const fs::path& userDir, const std::function<void(ScoreFileInf&)>& change) {
    fs::create_directories(userDir);
    setScoreFileFolder(userDir.string());
    auto scores = std::make_unique<ScoreFileInf>();
    scores->loadScoreFile();
    change(*scores);
    g_scoreFile = std::move(scores);
    ASSERT_EQ(saveScoreFile(), 0);
    g_scoreFile.reset();
    setScoreFileFolder("");
}

// Every slot and difficulty: the first stage opened to practice, or a game cleared without a
// continue (which opens the Extra stage).
void openPracticeOfStageOne(ScoreFileInf& scores) {
    for (int32_t slot = 0; slot < 9; ++slot) {
        for (int32_t d = 0; d < 4; ++d) {
            scores.charaRecord(slot / 3, slot % 3)->m_practice[d][1].m_played = 1;
        }
    }
}
void clearEveryGame(ScoreFileInf& scores) {
    for (int32_t slot = 0; slot < 9; ++slot) {
        for (int32_t d = 0; d < 4; ++d) {
            scores.charaRecord(slot / 3, slot % 3)->m_noContinueClears[d] = 1;
        }
    }
}

// Stages 1 to 3 of the tests' own short stage: a normal game crosses two stage changes.
std::vector<std::pair<std::string, std::string>> threeShortStages() {
    return {{"st01.ecl", e2e::kTestStage},
            {"st02.ecl", e2e::kTestStage},
            {"st03.ecl", e2e::kTestStage}};
}

// The game from the title: Z through the selectors until the scene comes, then its stage's
// thirtieth frame, once the start-up has built the game (the moment of its first frame is
// missed when the start-up ends within a frame whose beginning saw none).
::testing::AssertionResult startFromTheMenu(WatchedGame& run, const std::string& scene) {
    if (!run.tapUntil("z", {{"what", "scene-change"}, {"scene", scene}}, 40)) {
        return ::testing::AssertionFailure() << "no scene " << scene << "\n" << run.describe();
    }
    if (!run.awaitMoment({{"what", "stage-next"}, {"scene", scene}})) {
        return ::testing::AssertionFailure() << "no stage start\n" << run.describe();
    }
    return ::testing::AssertionSuccess();
}

// A normal game of three short stages started from the title, shot through both stage changes
// to its clear, then its ending to its end and the title that follows: each next stage's
// start-up builds on the worker thread while the kept player, display and stage run and draw,
// the ending's loader meets the main thread, and the game scene's start-up does.
TEST(HeadlessRun, AGameOfThreeStagesPlaysThroughItsStageChangesAndItsEndingToTheTitle) {
    WatchedGame run("ending");
    std::string error;
    ASSERT_TRUE(e2e::writeTestArchiveWith(run.folder().root() / "bin" / "qx09.dat",
                                          threeShortStages(), &error))
        << error;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.awaitMoment({{"what", "title-first"}})) << run.describe();
    run.script().hold(240);
    ASSERT_TRUE(startFromTheMenu(run, "7"));
    for (const char* stage : {"2", "3"}) {
        ASSERT_TRUE(run.holdUntil("shift z", {{"what", "stage-next"}, {"stage", stage}}, 300))
            << "stage " << stage << "\n"
            << run.describe();
    }
    ASSERT_TRUE(run.holdUntil("shift z", {{"what", "scene-change"}, {"scene", "15"}}, 300))
        << run.describe();
    ASSERT_TRUE(run.holdUntil("", {{"what", "scene-change"}, {"scene", "4"}}, 600))
        << run.describe();
    EXPECT_EQ(run.close(), 0) << run.describe();
}

// A replay of two short stages, recorded by the demo recorder, watched from the title's replay
// menu across its stage change: the next stage's start-up restores the run record the replay
// holds while the kept display draws it.
TEST(HeadlessRun, AReplayIsWatchedAcrossItsStageChange) {
    WatchedGame run("replay_watched");
    const fs::path archive = run.folder().root() / "bin" / "qx09.dat";
    std::string error;
    ASSERT_TRUE(e2e::writeTestArchiveWith(
        archive, {{"st01.ecl", e2e::kTestStage}, {"st02.ecl", e2e::kTestStage}}, &error))
        << error;
    const fs::path source = run.folder().root() / "replay.txt";
    std::ofstream(source) << "character 0\nshot 0\ndifficulty 1\nstage 1\nseed 7\nframes 1800\n"
                             "saved 1700000000\ninput 60 shot slow\n";
    const fs::path saved = run.folder().userDir() / "replay" / "qx09_01.rpy";
    fs::create_directories(saved.parent_path());
    const char* build = std::getenv("QX_BINARY_DIR");
    const fs::path recorder = fs::path(build != nullptr ? build : QX_BUILD_DIR) / "qxdemo";
    e2e::GameProcess record;
    record.sendStderrTo(run.folder().root() / "qxdemo.txt");
    ASSERT_TRUE(
        record.start(recorder, run.folder().env(),
                     {"-o", saved.string(), "--archive", archive.string(), source.string()}));
    ASSERT_EQ(record.wait(WatchedGame::kSlowTimeout), 0)
        << e2e::readText(run.folder().root() / "qxdemo.txt");

    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.awaitMoment({{"what", "title-first"}})) << run.describe();
    run.script().hold(240);
    // Esc puts the cursor on Quit, five rows up is the replay menu; Z on its first slot, on
    // the first stage it holds, and the replay plays, in the game's scene.
    ASSERT_TRUE(run.press({"esc", "up", "up", "up", "up", "up"})) << run.describe();
    ASSERT_TRUE(startFromTheMenu(run, "7"));
    // The next stage's deferred start, thirty frames after its start-up was installed with the
    // record the replay holds: the watched game went on into that stage.
    ASSERT_TRUE(run.awaitMoment({{"what", "stage-next"}, {"stage", "2"}})) << run.describe();
    ASSERT_TRUE(run.script().run(run.game(), 120)) << run.describe();
    EXPECT_EQ(run.close(), 0) << run.describe();
}

// A normal game retried from the pause menu: down to retry, Z, up to yes, Z; the stage's
// start-up runs again while the kept enemy manager waits emptied.
TEST(HeadlessRun, ARetryFromThePauseMenuStartsTheStageAgain) {
    WatchedGame run("retry");
    std::string error;
    ASSERT_TRUE(e2e::writeTestArchive(run.folder().root() / "bin" / "qx09.dat", &error)) << error;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.awaitMoment({{"what", "title-first"}})) << run.describe();
    run.script().hold(240);
    ASSERT_TRUE(startFromTheMenu(run, "7"));
    ASSERT_TRUE(run.script().run(run.game(), 120)) << run.describe();
    ASSERT_TRUE(run.press({"esc"})) << run.describe();
    ASSERT_TRUE(run.press({"down", "down", "down", "down", "z", "up", "z"})) << run.describe();
    // The retry's scene gives way to the game's at once: its stage starts again.
    ASSERT_TRUE(run.awaitMoment({{"what", "stage-next"}, {"stage", "1"}})) << run.describe();
    ASSERT_TRUE(run.script().run(run.game(), 120)) << run.describe();
    EXPECT_EQ(run.close(), 0) << run.describe();
}

// A practice game of the first stage, opened in the score file, shot to its clear; Z on the
// clear menu's first choice goes back to the title.
TEST(HeadlessRun, AStagePracticePlaysToItsClearAndBackToTheTitle) {
    WatchedGame run("practice");
    std::string error;
    ASSERT_TRUE(e2e::writeTestArchive(run.folder().root() / "bin" / "qx09.dat", &error)) << error;
    ASSERT_NO_FATAL_FAILURE(writeScores(run.folder().userDir(), openPracticeOfStageOne));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.awaitMoment({{"what", "title-first"}})) << run.describe();
    run.script().hold(240);
    // Esc puts the cursor on Quit; seven rows up is practice start.
    ASSERT_TRUE(run.press({"esc", "up", "up", "up", "up", "up", "up", "up"})) << run.describe();
    ASSERT_TRUE(startFromTheMenu(run, "7"));
    ASSERT_TRUE(run.playUntil("shift z", {{"what", "scene-change"}, {"scene", "4"}}, 300))
        << run.describe();
    EXPECT_EQ(run.close(), 0) << run.describe();
}

// A normal game whose player stands on a body that ends every life: each game over's menu
// takes Z on its first choice, a continue, until the credits are spent and Z there quits to
// the title; the game goes on in its scene after each continue.
TEST(HeadlessRun, EveryContinueAfterAGameOverPlaysOnUntilTheCreditsAreSpent) {
    WatchedGame run("continue");
    std::string error;
    ASSERT_TRUE(e2e::writeTestArchiveWith(run.folder().root() / "bin" / "qx09.dat",
                                          {{"st01.ecl", e2e::kDeadlyStage}}, &error))
        << error;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.awaitMoment({{"what", "title-first"}})) << run.describe();
    run.script().hold(240);
    ASSERT_TRUE(startFromTheMenu(run, "7"));
    ASSERT_TRUE(run.playUntil("z", {{"what", "scene-change"}, {"scene", "4"}}, 900))
        << run.describe();
    EXPECT_EQ(run.close(), 0) << run.describe();
}

// The Extra stage, opened by a cleared game in the score file, started from the title; its
// player stands on a body that ends every life, and its game over, which offers no continue,
// quits to the title on Z.
TEST(HeadlessRun, TheExtraStageStartsAndItsGameOverQuitsToTheTitle) {
    WatchedGame run("extra");
    std::string error;
    ASSERT_TRUE(e2e::writeTestArchiveWith(run.folder().root() / "bin" / "qx09.dat",
                                          {{"st07.ecl", e2e::kDeadlyStage}}, &error))
        << error;
    ASSERT_NO_FATAL_FAILURE(writeScores(run.folder().userDir(), clearEveryGame));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.awaitMoment({{"what", "title-first"}})) << run.describe();
    run.script().hold(240);
    // Esc puts the cursor on Quit; eight rows up is Extra Start.
    ASSERT_TRUE(run.press({"esc", "up", "up", "up", "up", "up", "up", "up", "up"}))
        << run.describe();
    ASSERT_TRUE(run.tapUntil("z", {{"what", "scene-change"}, {"scene", "7"}}, 40))
        << run.describe();
    ASSERT_TRUE(run.awaitMoment({{"what", "stage-next"}, {"stage", "7"}})) << run.describe();
    ASSERT_TRUE(run.playUntil("z", {{"what", "scene-change"}, {"scene", "4"}}, 600))
        << run.describe();
    EXPECT_EQ(run.close(), 0) << run.describe();
}

} // namespace
