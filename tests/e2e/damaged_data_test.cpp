// Every file of the sample data that a game needs, damaged, ends the program with status 1 once
// a game is started, as the README promises for data that cannot be loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "datakit/anm_asm.h"
#include "e2e/archive_edit.h"
#include "e2e/game_process.h"
#include "e2e/game_window.h"

namespace {

namespace fs = std::filesystem;

// Runs the game headless on the script until it ends: status 1, with the error in its log.
void expectFailedEnd(const e2e::GameFolder& folder, const e2e::InputScript& script,
                     const std::string& error) {
    e2e::GameProcess game;
    e2e::DescribeOnFailure described(game, folder);
    ASSERT_TRUE(game.start(folder.exe(), e2e::headlessEnv(folder, script)));
    const std::optional<int> code = game.wait(e2e::kGameTimeout);
    ASSERT_TRUE(code.has_value()) << "the game did not end";
    EXPECT_EQ(*code, 1);
    const std::string log = e2e::readText(folder.userDir() / "log.txt");
    EXPECT_NE(log.find(error), std::string::npos) << log;
}

TEST(DamagedData, AFileTheFirstStageNeedsEndsTheGameWithStatusOne) {
    // Stage 1 with the first character and shot type, which the title offers first. The log
    // names the file that is damaged, also when it is the script a stage's script includes.
    const struct {
        const char* damaged;
        const char* logged;
    } cases[] = {
        {"st01.std", "error :"},
        {"st01a.msg", "error :"},
        {"pl00a.sht", "error :"},
        {"pl00.anm", "error :"},
        {"bullet.anm", "error :"},
        {"st01.ecl", "error : st01.ecl is not a usable script file"},
        {"common.ecl", "error : common.ecl is not a usable script file"},
    };
    for (const auto& [damaged, logged] : cases) {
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
        expectFailedEnd(folder, script, logged);
    }
}

// A title.anm whose every script makes a sprite like itself each frame, in front of the walk:
// sprites double every frame. The game ends at once as a failure with the reason in its log,
// before memory runs out (it grew by hundreds of megabytes a second until the system killed it).
TEST(DamagedData, SpritesThatMultiplyWithoutEndEndTheGameWithStatusOne) {
    std::string text = "entry\n size 16 16\n name @\n sprite 0 0 16 16\n";
    for (int i = 0; i < 256; ++i) {
        text += " script\n top:\n 0 sprite 0\n 1 childFront " + std::to_string(i) +
                "\n 1 jump top 0\n 2 end\n";
    }
    std::vector<uint8_t> multiplying;
    std::string error;
    ASSERT_TRUE(datakit::assembleAnm(text, ".", &multiplying, &error)) << error;
    e2e::GameFolder folder("multiplying");
    e2e::rewriteArchive(folder.root() / "bin" / "qx09.dat",
                        [&](const std::string& name, std::vector<uint8_t>& data) {
                            if (fs::path(name).filename() == "title.anm") {
                                data = multiplying;
                            }
                            return true;
                        });
    e2e::InputScript script(folder.root() / "script");
    expectFailedEnd(folder, script,
                    "error : sprites multiply without end (title.anm), the game ends");
}

} // namespace
