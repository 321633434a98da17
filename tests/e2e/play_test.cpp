// The whole program in a window of the test display, played on keys of its input script: boot,
// the title, its selectors and stage 1, the pause and back to the title, then stage 1 as a
// practice game to its clear, a replay saved under a typed name, and back to the title again;
// with the game's own snapshots taken on the way.
//
// The stage played is stage 1 with an enemy script of the test's own (see kTestStage), so that
// reaching its clear takes seconds and does not hang on the sample stage's waves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "game/pause/pause_menu.h"
#include "game/replay/replay_format.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace e2e;

bool isTitle(const Snapshot& s) {
    return looksLikeTheTitle(s);
}
bool isStage(const Snapshot& s) {
    return looksLikeTheStage(s);
}
bool isNotStage(const Snapshot& s) {
    return !looksLikeTheStage(s);
}
double fieldBrightness(const Snapshot& s) {
    return s.mean(kFieldX0, kFieldY0, kFieldX1, kFieldY1).brightness();
}

// One run of the game, played in steps; each step starts where the one before left off.
class PlayTest : public testing::Test {
protected:
    void SetUp() override {
        QX_E2E_DISPLAY_OR_SKIP(m_x);
        std::string error;
        ASSERT_TRUE(writeTestArchive(m_folder.root() / "bin" / "qx09.dat", &error)) << error;
        m_game.sendStderrTo(stderrFile());
        m_window = e2e::startWindowedGame(m_x, m_folder, m_game, m_script);
        ASSERT_NE(m_window, 0u) << "the game's window did not appear";
        m_player = std::make_unique<Player>(m_game, m_script, m_folder.userDir() / "snapshot");
    }

    void TearDown() override {
        if (HasFailure()) {
            ADD_FAILURE() << "the game, for the failure above: "
                          << e2e::describeGame(m_game, m_folder, stderrFile());
        }
    }
    std::filesystem::path stderrFile() const { return m_folder.root() / "stderr.txt"; }

    // One key that must change the playfield, from the last screen seen.
    [[nodiscard]] bool go(std::string_view keys) {
        m_step = m_player->pressAndAwaitChange(keys, *m_step);
        return m_step.has_value();
    }
    [[nodiscard]] bool afterTheMenuDelay() {
        m_step = m_player->afterTheMenuDelay();
        return m_step.has_value();
    }

    // The loading screen first, then the title once it has come up.
    void bootToTheTitle() {
        for (int i = 0; i < 60 && m_game.running() && !(m_title && looksLikeTheTitle(*m_title));
             ++i) {
            m_title = m_player->settled();
        }
        ASSERT_TRUE(m_title && looksLikeTheTitle(*m_title)) << "the title did not show";
    }

    // Z on the main menu's first row opens the selectors, whose screens differ only in their
    // rows; Z on each of them in turn, and the stage comes up. A press the game missed changes
    // nothing and is made again. In the stage, Esc pauses over a still picture; down to "quit
    // to the title", Z, then up to yes in the confirm and Z: the title comes back.
    void playStageOneAndQuitFromThePause() {
        const Snapshot title = *m_title;
        std::optional<Snapshot> selector = m_player->pressUntil(
            "z", [&](const Snapshot& s) { return gridDistance(title, s) > 5.0; }, 8);
        ASSERT_TRUE(selector) << "Z did not open the selectors";
        EXPECT_FALSE(looksLikeTheTitle(*selector));
        ASSERT_TRUE(m_player->pressUntil("z", isStage, 10))
            << "the selectors did not lead to a game";

        // It does not look like the title, and it moves while the player sways (it does not
        // shoot, so the target stands).
        ASSERT_TRUE(m_player->wait(60));
        std::optional<Snapshot> stage = m_player->snap();
        ASSERT_TRUE(stage) << "no snapshot in the stage";
        EXPECT_GT(gridDistance(title, *stage), 4.0);
        m_player->holdDown("left");
        ASSERT_TRUE(m_player->wait(60));
        ASSERT_TRUE(m_player->release());
        std::optional<Snapshot> later = m_player->snap();
        ASSERT_TRUE(later) << "no second snapshot in the stage";
        EXPECT_GT(changedPixels(*stage, *later), 0) << "the stage stands still";

        // The pause menu fades in over the still playfield.
        const auto standsStill = [&](const Snapshot&) {
            std::optional<Snapshot> a = m_player->wait(30) ? m_player->snap() : std::nullopt;
            std::optional<Snapshot> b = m_player->wait(18) ? m_player->snap() : std::nullopt;
            return a && b && changedPlayfieldPixels(*a, *b) == 0;
        };
        ASSERT_TRUE(m_player->pressUntil("esc", standsStill, 4)) << "Esc did not pause the game";
        m_step = m_player->settled();
        ASSERT_TRUE(m_step);
        ASSERT_TRUE(go("down")) << "down did not move in the pause menu";
        ASSERT_TRUE(go("z")) << "Z did not choose quit";
        ASSERT_TRUE(afterTheMenuDelay());
        ASSERT_TRUE(go("up")) << "up did not move to yes";
        ASSERT_TRUE(go("z")) << "Z did not confirm";
        ASSERT_TRUE(m_player->awaitScreen(isTitle)) << "quitting did not lead back to the title";
    }

    // The game just played opened stage 1 to practice: down to "practice start", then Z
    // through the selectors and the practice stage list into the stage. Shooting, focused,
    // from the starting place, until the target falls and the clear menu stands over the
    // frozen playfield, which only a menu holds still: the same pixels over two seconds of its
    // ticks, the shot still held. Two minutes of the game's own ticks at most, however slowly
    // the machine runs them. The menu is then told by its cursor: down moves it from "quit to
    // the title" to "save the replay", two rows of one place, and nothing else of the field
    // changes. Its veil dims the whole field, well below the stage's own light.
    void practiceStageOneToItsClear() {
        ASSERT_TRUE(m_player->pressUntil("down", practiceRowLit, 5))
            << "down did not reach practice start";
        ASSERT_TRUE(m_player->pressUntil("z", isStage, 12)) << "practice did not lead to a game";
        m_player->holdDown("shift z");
        const std::optional<InputScript::Progress> start = m_script.progress();
        ASSERT_TRUE(start);
        // The stage's own light is the brightest of the shots taken while it plays: on a loaded
        // machine a shot can be written late and read in the place of the next, so one shot
        // alone may show the stage still fading in.
        const std::optional<Snapshot> stage = m_player->wait(60) ? m_player->snap() : std::nullopt;
        ASSERT_TRUE(stage) << "no snapshot of the practice stage";
        double lit = fieldBrightness(*stage);
        std::optional<Snapshot> frozen;
        for (std::optional<InputScript::Progress> now = start;
             now && now->ticks < start->ticks + 60 * 120 && m_game.running() && !frozen;
             now = m_script.progress()) {
            std::optional<Snapshot> a = m_player->snap();
            std::optional<Snapshot> b = m_player->wait(60) ? m_player->snap() : std::nullopt;
            for (const std::optional<Snapshot>& shot : {a, b}) {
                if (shot) {
                    lit = std::max(lit, fieldBrightness(*shot));
                }
            }
            if (a && b && changedPlayfieldPixels(*a, *b) == 0) {
                // Still a second later as well: the menu, not a pause in the drawing.
                std::optional<Snapshot> c = m_player->wait(60) ? m_player->snap() : std::nullopt;
                if (c && changedPlayfieldPixels(*b, *c) == 0) {
                    frozen = c;
                }
            }
        }
        ASSERT_TRUE(m_player->release());
        ASSERT_TRUE(frozen) << "the practice stage did not reach its clear menu";
        EXPECT_LT(fieldBrightness(*frozen), lit / 2.0) << "the clear menu does not dim the field";

        m_step = m_player->pressAndAwaitChange("down", *frozen);
        ASSERT_TRUE(m_step) << "down did not move in the clear menu";
        int top = kFieldY1;
        int bottom = kFieldY0;
        for (int y = kFieldY0; y < kFieldY1; ++y) {
            const uint8_t* p = frozen->row(y) + size_t(kFieldX0) * 3;
            const uint8_t* q = m_step->row(y) + size_t(kFieldX0) * 3;
            if (std::memcmp(p, q, size_t(kFieldX1 - kFieldX0) * 3) != 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        EXPECT_LT(bottom - top, 48) << "down changed rows " << top << " to " << bottom
                                    << ", not a menu's cursor over a frozen field";
    }

    // The clear menu's cursor is on "save the replay": Z, and the slot list comes; Z on slot 1
    // opens the name grid with the cursor on A. A, right, B, right, C; then left three times (A,
    // and round to the row's last cell) and up onto "end", Z: the replay is written. The file holds
    // the typed name and the practice game, and the slot list reads it back as its first line.
    void saveTheReplayUnderATypedName() {
        ASSERT_TRUE(go("z")) << "Z did not choose to save the replay";
        ASSERT_TRUE(afterTheMenuDelay());
        ASSERT_TRUE(go("z")) << "Z did not choose slot 1";
        ASSERT_TRUE(afterTheMenuDelay());
        for (std::string_view key :
             {"z", "right", "z", "right", "z", "left", "left", "left", "up"}) {
            ASSERT_TRUE(go(key)) << "a key of the name entry changed nothing";
        }
        const fs::path saved = m_folder.userDir() / "replay" / "qx09_01.rpy";
        ASSERT_FALSE(fs::exists(saved));
        ASSERT_TRUE(go("z")) << "Z on end changed nothing";
        ASSERT_TRUE(e2e::waitForFile(saved, e2e::kGameTimeout)) << "no replay was written";

        const std::string bytes = e2e::readText(saved);
        std::string reason;
        std::optional<ParsedReplay> replay =
            parseReplayFile(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                            false, &reason);
        ASSERT_TRUE(replay) << reason;
        EXPECT_EQ(std::string(replay->m_info.m_name, 8), "ABC     ");
        EXPECT_NE(replay->m_info.m_kind & kReplayKindStagePractice, 0);
        EXPECT_TRUE(replay->m_stages[1].m_present);
        char line[96];
        replayLineText(1, &replay->m_info, line, sizeof line);
        EXPECT_EQ(std::string(line).rfind("No.01 ABC      ", 0), 0u) << line;
        for (const fs::directory_entry& entry : fs::directory_iterator(saved.parent_path())) {
            EXPECT_EQ(entry.path().filename(), "qx09_01.rpy") << "a file left beside the replay";
        }
    }

    // X leaves the slot list for the menu, up to "quit to the title", Z: the title comes back
    // at the practice stage list it was left from, and X walks back to the main menu.
    void quitTheClearMenuToTheTitle() {
        ASSERT_TRUE(afterTheMenuDelay());
        ASSERT_TRUE(go("x")) << "X did not leave the slot list";
        ASSERT_TRUE(go("up")) << "up did not move in the clear menu";
        ASSERT_TRUE(go("z")) << "Z did not choose quit";
        ASSERT_TRUE(m_player->awaitScreen(isNotStage))
            << "quitting the clear menu did not leave the stage";
        ASSERT_TRUE(m_player->pressUntil("x", isTitle, 8)) << "X did not walk back to the title";
    }

    void closeAndReadTheLog() {
        std::optional<int> code = e2e::closeAndWait(m_x, m_game, m_window);
        ASSERT_TRUE(code.has_value()) << "the game did not end on close";
        EXPECT_EQ(*code, 0);
        const std::string log = e2e::readText(m_folder.userDir() / "log.txt");
        EXPECT_EQ(log.find("データが壊れています"), std::string::npos) << log;
        EXPECT_EQ(log.find("no drawing surfaces"), std::string::npos) << log;
        EXPECT_EQ(log.find("could not be started"), std::string::npos) << log;
    }

    e2e::XDisplay m_x;
    e2e::GameFolder m_folder{"play"};
    e2e::InputScript m_script{m_folder.root() / "script"};
    e2e::GameProcess m_game;
    unsigned long m_window = 0;
    std::unique_ptr<Player> m_player;
    std::optional<Snapshot> m_title;
    std::optional<Snapshot> m_step;
};

TEST_F(PlayTest, StageOneThroughThePauseAndAPracticeClearWithASavedReplayBackToTheTitle) {
    ASSERT_NO_FATAL_FAILURE(bootToTheTitle());
    ASSERT_NO_FATAL_FAILURE(playStageOneAndQuitFromThePause());
    ASSERT_NO_FATAL_FAILURE(practiceStageOneToItsClear());
    ASSERT_NO_FATAL_FAILURE(saveTheReplayUnderATypedName());
    ASSERT_NO_FATAL_FAILURE(quitTheClearMenuToTheTitle());
    closeAndReadTheLog();
}

} // namespace
