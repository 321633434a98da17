// A normal game played to its clear in the real program: the ending plays, the title that
// follows enters the score into the top-10 table under a typed name and saves the game's
// replay, and both are in the user folder once the game is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/game_process.h"
#include "e2e/game_window.h"
#include "e2e/player.h"
#include "e2e/test_archive.h"
#include "game/replay/replay_format.h"
#include "game/scorefile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace e2e;

TEST(ClearedGame, TheScoreAndTheReplayOfAClearedGameAreKeptUnderTheTypedName) {
    XDisplay x;
    QX_E2E_DISPLAY_OR_SKIP(x);
    GameFolder folder{"cleared"};
    std::string error;
    ASSERT_TRUE(writeTestArchive(folder.root() / "bin" / "qx09.dat", &error)) << error;
    InputScript script(folder.root() / "script");
    GameProcess game;
    e2e::DescribeOnFailure described(game, folder);
    const unsigned long window = startWindowedGame(x, folder, game, script);
    ASSERT_NE(window, 0u) << "the game's window did not appear";
    Player player(game, script, folder.userDir() / "snapshot");
    std::optional<Snapshot> step;
    for (int i = 0; i < 60 && game.running() && !(step && looksLikeTheTitle(*step)); ++i) {
        step = player.settled();
    }
    ASSERT_TRUE(step && looksLikeTheTitle(*step)) << "the title did not show";

    // Start on the main menu's first row, Z through the selectors; then shoot, focused, until
    // the stage gives way to the ending and the ending to the title's score table (150 s of
    // play at most). A first ending is not skipped by holding shot: it plays whole.
    ASSERT_TRUE(player.pressUntil("z", looksLikeTheStage, 12)) << "no game was started";
    player.holdDown("shift z");
    step.reset();
    bool endingSeen = false;
    for (int i = 0; i < 150 && game.running() && !step; ++i) {
        ASSERT_TRUE(player.wait(60));
        std::optional<Snapshot> shot = player.snap();
        if (shot && looksLikeTheEnding(*shot)) {
            endingSeen = true;
        } else if (endingSeen && shot && !looksLikeTheStage(*shot) && !looksLikeTheTitle(*shot)) {
            // The stage's fade-out comes before the ending: only what follows the ending is
            // the score table.
            step = shot;
        }
    }
    ASSERT_TRUE(player.release());
    ASSERT_TRUE(endingSeen) << "no ending was shown";
    ASSERT_TRUE(step) << "the cleared game did not lead to the score table";
    step = player.afterTheMenuDelay();
    ASSERT_TRUE(step);
    const auto go = [&](std::string_view key) {
        step = player.pressAndAwaitChange(key, *step);
        return step.has_value();
    };
    // No name was entered before: the grid starts on A. A, right, B; then down five rows to
    // ",", right nine cells to ")", down onto the blank, right over delete onto the end cell;
    // Z there takes the name. The way keeps to cells that show where the cursor is.
    std::vector<std::string_view> keys = {"z", "right", "z"};
    keys.insert(keys.end(), 5, "down");
    keys.insert(keys.end(), 9, "right");
    keys.insert(keys.end(), {"down", "right", "right", "z"});
    for (std::string_view key : keys) {
        ASSERT_TRUE(go(key)) << "a key of the name entry changed nothing";
    }
    // The replay save follows: Z on slot 1 offers the name just typed with the cursor on end.
    ASSERT_TRUE(player.afterTheMenuDelay());
    step = player.settled();
    ASSERT_TRUE(step);
    ASSERT_TRUE(go("z")) << "Z did not choose slot 1";
    const fs::path saved = folder.userDir() / "replay" / "qx09_01.rpy";
    step = player.afterTheMenuDelay();
    ASSERT_TRUE(step);
    ASSERT_TRUE(go("z")) << "Z on end changed nothing";
    ASSERT_TRUE(waitForFile(saved, kGameTimeout)) << "no replay was written";
    ASSERT_TRUE(player.pressUntil("x", looksLikeTheTitle, 6)) << "X did not leave for the title";

    std::optional<int> code = closeAndWait(x, game, window);
    ASSERT_TRUE(code.has_value()) << "the game did not end on close";
    EXPECT_EQ(*code, 0);

    setScoreFileFolder(folder.userDir().string());
    auto scores = std::make_unique<ScoreFileInf>();
    scores->loadScoreFile();
    EXPECT_FALSE(scores->m_damaged);
    const ScoreEntry& top = scores->charaRecord(0, 0)->m_topScores[1][0];
    EXPECT_STREQ(top.m_name, "AB      ");
    EXPECT_EQ(top.m_stage, 8); // cleared
    EXPECT_GT(top.m_score, 100000);
    EXPECT_STREQ(scores->m_stats.m_lastName, "AB      ");
    setScoreFileFolder("");

    const std::string bytes = readText(saved);
    std::string reason;
    std::optional<ParsedReplay> replay = parseReplayFile(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), false, &reason);
    ASSERT_TRUE(replay) << reason;
    EXPECT_EQ(std::string(replay->m_info.m_name, 8), "AB      ");
    EXPECT_EQ(replay->m_info.m_lastStage, 8);
    EXPECT_EQ(replay->m_info.m_kind & kReplayKindStagePractice, 0);
}

} // namespace
