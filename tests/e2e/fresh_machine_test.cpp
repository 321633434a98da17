// What a fresh machine shows: no display to open a window on, and a checkout without git.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "e2e/game_process.h"
#include "e2e/game_window.h"

namespace {

namespace fs = std::filesystem;

// Without a display SDL would open its windows where nobody sees them, and the start-up dialog
// would wait for ever: no display is a failure with its reason, whether the dialog or the game's
// window comes first.
TEST(FreshMachine, WithoutADisplayTheGameEndsWithItsReasonAndStatusOne) {
    struct Case {
        const char* what;
        bool asks;
        const char* logged;
    } cases[] = {
        {"the start-up dialog first", true, "error : the display cannot be opened"},
        {"the window first", false, "Direct3D オブジェクトは何故か作成出来なかった"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::GameFolder folder("no_display");
        if (!c.asks) {
            e2e::writeWindowedConfig(folder);
        }
        std::map<std::string, std::string> env = folder.env();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        const fs::path err = folder.root() / "stderr.txt";
        e2e::GameProcess game;
        game.sendStderrTo(err);
        ASSERT_TRUE(game.start(folder.exe(), env));
        const std::optional<int> code = game.wait(e2e::kGameTimeout);
        ASSERT_TRUE(code.has_value()) << "the game waited without a display";
        EXPECT_EQ(*code, 1);
        const std::string log = e2e::readText(folder.userDir() / "log.txt");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        const std::string printed = e2e::readText(err);
        EXPECT_NE(printed.find("no display can be opened"), std::string::npos) << printed;
    }
}

// The layering check lists its files with git: where it lists none it has checked nothing, and
// says so instead of passing.
TEST(FreshMachine, TheLayeringCheckFailsWhenItListsNoFile) {
    const char* source = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const fs::path copy = fs::temp_directory_path() / ("qx_e2e_layers_" + std::to_string(getpid()));
    fs::remove_all(copy);
    fs::create_directories(copy / "scripts");
    fs::copy_file(fs::path(source) / "scripts" / "check-layers", copy / "scripts" / "check-layers");
    fs::create_directories(copy / "src" / "core");
    std::ofstream(copy / "src" / "core" / "up.cpp") << "#include \"front/title.h\"\n";
    const std::string script = (copy / "scripts" / "check-layers").string();
    // Not a clone: git lists nothing.
    EXPECT_NE(std::system(("GIT_CEILING_DIRECTORIES=" + fs::temp_directory_path().string() +
                           " bash " + script + " >/dev/null 2>&1")
                              .c_str()),
              0);
    // Named files are still checked.
    EXPECT_NE(std::system(("bash " + script + " src/core/up.cpp >/dev/null 2>&1").c_str()), 0);
    fs::remove_all(copy);
}

} // namespace
