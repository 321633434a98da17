// Every file of the sample data that a game needs, damaged, ends the program with status 1 once
// a game is started, as the README promises for data that cannot be loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/archive_edit.h"
#include "e2e/game_process.h"

namespace {

namespace fs = std::filesystem;

TEST(DamagedData, AFileTheFirstStageNeedsEndsTheGameWithStatusOne) {
    // Stage 1 with the first character and shot type, which the title offers first.
    for (const char* damaged : {"st01.std", "st01a.msg", "pl00a.sht", "pl00.anm", "bullet.anm"}) {
        SCOPED_TRACE(damaged);
        e2e::GameFolder folder("damaged");
        e2e::rewriteArchive(folder.root() / "bin" / "qx09.dat",
                            [damaged](const std::string& name, std::vector<uint8_t>& data) {
                                if (fs::path(name).filename() == damaged) {
                                    data.resize(std::min<size_t>(data.size(), 4));
                                }
                                return true;
                            });
        e2e::InputScript script(folder.root() / "script");
        // Z through the title's menus into a game, and on until the game has ended.
        script.hold(60);
        for (int i = 0; i < 60; ++i) {
            script.tap("z");
        }
        e2e::GameProcess game;
        ASSERT_TRUE(game.start(folder.exe(), e2e::headlessEnv(folder, script)));
        const std::optional<int> code = game.wait(e2e::kGameTimeout);
        ASSERT_TRUE(code.has_value()) << "the game did not end";
        EXPECT_EQ(*code, 1);
        const std::string log = e2e::readText(folder.userDir() / "log.txt");
        EXPECT_NE(log.find("error :"), std::string::npos) << log;
    }
}

} // namespace
