// The game in a 640x480 window of the test display: its configuration, finding its window and
// closing it.
#pragma once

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

// For a failed test: whether the game still runs (or its exit code), the end of its log and of
// its standard error, since the test's folder goes with the test.
inline std::string describeGame(GameProcess& game, const GameFolder& folder,
                                const std::filesystem::path& stderrFile) {
    std::string out = game.running() ? "the game still runs" : "the game has ended";
    if (!game.running()) {
        const std::optional<int> code = game.wait(100ms);
        out += code ? " with status " + std::to_string(*code) : "";
    }
    const auto tail = [](std::string text) {
        constexpr size_t kKept = 4000;
        return text.size() > kKept ? text.substr(text.size() - kKept) : text;
    };
    out += "\n--- log.txt\n" + tail(readText(folder.userDir() / "log.txt"));
    out += "\n--- standard error\n" + tail(readText(stderrFile));
    return out;
}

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
