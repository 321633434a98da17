// A later stage of the sample data in the real program: a practice game of the third stage,
// the only one open, started from the title on keys of the input script and shot at a while,
// then closed; the log says nothing went wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "e2e/game_process.h"
#include "e2e/game_window.h"
#include "e2e/player.h"
#include "game/scorefile.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

constexpr int32_t kStage = 3;

// Stage practice opens a stage once it was played; only the third is, for every character,
// shot type and difficulty, so whatever the selectors offer leads there and nowhere else.
void openOnlyTheThirdStage(const GameFolder& folder) {
    fs::create_directories(folder.userDir());
    setScoreFileFolder(folder.userDir().string());
    auto scores = std::make_unique<ScoreFileInf>();
    scores->loadScoreFile();
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t s = 0; s < 3; ++s) {
            for (int32_t d = 0; d < 4; ++d) {
                scores->charaRecord(c, s)->m_practice[d][kStage].m_played = 1;
            }
        }
    }
    g_scoreFile = std::move(scores);
    ASSERT_EQ(saveScoreFile(), 0);
    g_scoreFile.reset();
    setScoreFileFolder("");
}

// The third stage's playfield: its own palette, neither the title's dark blue nor the first
// stage's green.
bool looksLikeTheThirdStage(const Snapshot& s) {
    const Rgb field = s.mean(kFieldX0, kFieldY0, kFieldX1, kFieldY1);
    return !looksLikeTheTitle(s) && !looksLikeTheStage(s) && field.r > field.b + 8.0;
}

TEST(LaterStage, APracticeOfTheThirdStageFromTheTitlePlaysInTheWindow) {
    XDisplay x;
    QX_E2E_DISPLAY_OR_SKIP(x);
    GameFolder folder{"later-stage"};
    ASSERT_TRUE(fs::exists(folder.root() / "bin" / "qx09.dat")) << "no sample data was built";
    openOnlyTheThirdStage(folder);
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

    // Down to practice start, then Z through the selectors; on the stage list Z refuses the
    // closed stages, so each refused Z is followed by a step down.
    ASSERT_TRUE(player.pressUntil("down", practiceRowLit, 5))
        << "down did not reach practice start";
    std::optional<Snapshot> stage;
    for (int i = 0; i < 24 && game.running() && !stage; ++i) {
        ASSERT_TRUE(player.press("z"));
        std::optional<Snapshot> shot = player.settled();
        ASSERT_TRUE(shot);
        ASSERT_FALSE(looksLikeTheStage(*shot)) << "the first stage was started";
        if (looksLikeTheThirdStage(*shot)) {
            stage = shot;
        } else {
            ASSERT_TRUE(player.press("down"));
        }
    }
    ASSERT_TRUE(stage) << "the selectors did not lead to the third stage";

    // Shooting, focused, for a few seconds: the stage goes on and moves.
    player.holdDown("shift z");
    ASSERT_TRUE(player.wait(300));
    std::optional<Snapshot> later = player.snap();
    ASSERT_TRUE(player.release());
    ASSERT_TRUE(later);
    EXPECT_TRUE(looksLikeTheThirdStage(*later));
    EXPECT_GT(changedPlayfieldPixels(*stage, *later), 0) << "the stage stands still";

    std::optional<int> code = closeAndWait(x, game, window);
    ASSERT_TRUE(code.has_value()) << "the game did not end on close";
    EXPECT_EQ(*code, 0);
    const std::string log = readText(folder.userDir() / "log.txt");
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

} // namespace
