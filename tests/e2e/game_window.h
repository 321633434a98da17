// The game in a 640x480 window of the test display: its configuration, finding its window and
// closing it.
#pragma once

#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "core/files/config.h"
#include "e2e/game_process.h"

namespace e2e {

using namespace std::chrono_literals;

// A configuration that opens a 640x480 window without asking first.
inline void writeWindowedConfig(const GameFolder& folder) {
    ConfigInf config;
    config.m_screenMode = 3;
    config.m_optionFlags = 0;
    std::filesystem::create_directories(folder.userDir());
    auto bytes = serializeConfig(config);
    std::ofstream out(folder.userDir() / "qx09.cfg", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The window with this title, looked for until it shows or the game has ended.
inline unsigned long findGameWindow(XDisplay& x, GameProcess& game, const char* title) {
    unsigned long window = 0;
    (void)waitFor(
        [&] {
            window = x.findWindow(title, game.pid(), 0ms);
            return window != 0 || !game.running();
        },
        kGameTimeout);
    return window;
}

// Starts the game in a 640x480 window that opens without asking first, its ticks counted in the
// script's progress; its window once it shows, 0 when it did not.
inline unsigned long startWindowedGame(XDisplay& x, const GameFolder& folder, GameProcess& game,
                                       const InputScript& script) {
    writeWindowedConfig(folder);
    std::map<std::string, std::string> env = folder.env();
    env["QX_INPUT_SCRIPT"] = script.file().string();
    if (!game.start(folder.exe(), env)) {
        return 0;
    }
    return findGameWindow(x, game, "QxenoKivalune");
}

// For a failed test: the game's exit code, the end of its log and of its standard error, since
// the test's folder goes with the test. A game still running is asked to close first, so that
// it writes the log it holds (killed when it does not end).
inline std::string describeGame(GameProcess& game, const GameFolder& folder,
                                const std::filesystem::path& stderrFile) {
    std::string out;
    if (game.running()) {
        out = "the game still ran and was asked to close; ";
        ::kill(game.pid(), SIGTERM);
    }
    const std::optional<int> code = game.wait(kGameTimeout);
    out += code ? "the game ended with status " + std::to_string(*code)
                : "no exit status: it never started, or did not end";
    const auto tail = [](std::string text) {
        constexpr size_t kKept = 4000;
        return text.size() > kKept ? text.substr(text.size() - kKept) : text;
    };
    // A game that could not take its user folder writes its log beside its binary.
    std::string log = readText(folder.userDir() / "log.txt");
    if (log.empty()) {
        log = readText(folder.root() / "bin" / "log.txt");
    }
    out += "\n--- log.txt\n" + tail(log);
    if (!stderrFile.empty()) {
        out += "\n--- standard error\n" + tail(readText(stderrFile));
    }
    return out;
}

// Declared after the game it describes: when the test has failed while it stood, the game's
// description joins the failure messages before the game and its folder go.
class DescribeOnFailure {
public:
    DescribeOnFailure(GameProcess& game, const GameFolder& folder)
        : m_game(game), m_folder(folder), m_failedBefore(failedParts()) {}
    DescribeOnFailure(const DescribeOnFailure&) = delete;
    DescribeOnFailure& operator=(const DescribeOnFailure&) = delete;
    ~DescribeOnFailure() {
        if (failedParts() > m_failedBefore) {
            ADD_FAILURE() << "the game, for the failure above: "
                          << describeGame(m_game, m_folder, m_game.stderrFile());
        }
    }

private:
    static int failedParts() {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        if (info == nullptr) {
            return 0;
        }
        const testing::TestResult* result = info->result();
        int n = 0;
        for (int i = 0; i < result->total_part_count(); ++i) {
            n += result->GetTestPartResult(i).failed() ? 1 : 0;
        }
        return n;
    }

    GameProcess& m_game;
    const GameFolder& m_folder;
    int m_failedBefore;
};

// Asks the window to close, again each second while the game runs (a busy display can be
// slow to pass it on); the exit code once it has ended.
inline std::optional<int> closeAndWait(XDisplay& x, GameProcess& game, unsigned long window) {
    for (int i = 0; i < kGameTimeout.count() && game.running(); ++i) {
        x.sendClose(window);
        (void)waitFor([&] { return !game.running(); }, 1s);
    }
    return game.wait(100ms);
}

} // namespace e2e
