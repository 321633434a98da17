// The whole program in a window of the test display, played on keys sent to its window: boot,
// the title, its selectors and stage 1, the pause and back to the title, then stage 1 as a
// practice game to its clear, a replay saved under a typed name, and back to the title again;
// with the game's own snapshots taken on the way.
//
// Snapshots are compared by the mean colours of their regions, not with stored images: keys
// reach the game through the X server on whichever frame it polls next, so no two runs snap the
// same frame, and the software renderer may round a pixel differently from one machine to the
// next. Means over regions stand still under both. Whether the playfield stands still (a menu
// over the frozen game) is told by two snapshots of the same run.
//
// The stage played is stage 1 with an enemy script of the test's own (see kTestStage), so that
// reaching its clear takes seconds and does not hang on the sample stage's waves.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "datakit/archive_writer.h"
#include "datakit/ecl_asm.h"
#include "datakit/pack.h"
#include "e2e/game_process.h"
#include "e2e/game_window.h"
#include "game/pause/pause_menu.h"
#include "game/replay/replay_format.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
    [[nodiscard]] double brightness() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

// A snapshot as the game writes it: a 24-bit BMP whose rows run bottom-up.
struct Snapshot {
    std::vector<uint8_t> bytes;

    [[nodiscard]] Rgb pixel(int x, int y) const {
        const size_t row = (kWidth * 3 + 3) & ~3u;
        const size_t at = 54 + static_cast<size_t>(kHeight - 1 - y) * row + size_t(x) * 3;
        return {double(bytes[at + 2]), double(bytes[at + 1]), double(bytes[at])};
    }
    [[nodiscard]] Rgb mean(int x0, int y0, int x1, int y1) const {
        Rgb sum;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const Rgb p = pixel(x, y);
                sum.r += p.r;
                sum.g += p.g;
                sum.b += p.b;
            }
        }
        const double n = double(x1 - x0) * double(y1 - y0);
        return {sum.r / n, sum.g / n, sum.b / n};
    }
    // The means of an 8x6 grid of cells, for telling two screens apart.
    [[nodiscard]] std::vector<Rgb> grid() const {
        std::vector<Rgb> cells;
        for (int cy = 0; cy < 6; ++cy) {
            for (int cx = 0; cx < 8; ++cx) {
                cells.push_back(mean(cx * 80, cy * 80, cx * 80 + 80, cy * 80 + 80));
            }
        }
        return cells;
    }
};

// The mean difference of two screens' grid cells, over the three channels.
double gridDistance(const Snapshot& a, const Snapshot& b) {
    const std::vector<Rgb> ga = a.grid();
    const std::vector<Rgb> gb = b.grid();
    double sum = 0;
    for (size_t i = 0; i < ga.size(); ++i) {
        sum += std::fabs(ga[i].r - gb[i].r) + std::fabs(ga[i].g - gb[i].g) +
               std::fabs(ga[i].b - gb[i].b);
    }
    return sum / (3.0 * double(ga.size()));
}

// Pixels that differ between two screens.
int changedPixels(const Snapshot& a, const Snapshot& b) {
    int n = 0;
    for (size_t i = 54; i < a.bytes.size() && i < b.bytes.size(); ++i) {
        n += a.bytes[i] != b.bytes[i] ? 1 : 0;
    }
    return n;
}

// The playfield of a 640x480 screen.
constexpr int kFieldX0 = 32;
constexpr int kFieldY0 = 16;
constexpr int kFieldX1 = 416;
constexpr int kFieldY1 = 464;

int changedPlayfieldPixels(const Snapshot& a, const Snapshot& b) {
    if (a.bytes.size() != b.bytes.size()) {
        return kWidth * kHeight;
    }
    int n = 0;
    for (int y = kFieldY0; y < kFieldY1; ++y) {
        for (int x = kFieldX0; x < kFieldX1; ++x) {
            const Rgb p = a.pixel(x, y);
            const Rgb q = b.pixel(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b ? 1 : 0;
        }
    }
    return n;
}

class Player {
public:
    Player(e2e::XDisplay& x, e2e::GameProcess& game, unsigned long window, fs::path folder)
        : m_x(x), m_game(game), m_window(window), m_folder(std::move(folder)) {}

    // Holds the key over a few frames, and lets a frame see it released: the game reads the
    // keyboard once a frame. Held less than the menus' auto-repeat delay.
    void press(unsigned long keysym) {
        m_x.sendKeyEvent(m_window, keysym, true);
        std::this_thread::sleep_for(200ms);
        m_x.sendKeyEvent(m_window, keysym, false);
        std::this_thread::sleep_for(150ms);
    }

    // Presses the key until the screen is one the test waits for (each press then settles).
    template <typename Looks>
    std::optional<Snapshot> pressUntil(unsigned long keysym, Looks&& looksRight, int tries) {
        for (int i = 0; i < tries && m_game.running(); ++i) {
            press(keysym);
            std::optional<Snapshot> shot = settled();
            if (shot && looksRight(*shot)) {
                return shot;
            }
        }
        return std::nullopt;
    }

    // Presses the key and waits (4 s at most) for the playfield to change from the screen
    // given; a press the game missed changes nothing and is made again (three times at most),
    // one it saw is never made twice. The panel beside the playfield is left out: its
    // frame-rate figure changes all the time.
    std::optional<Snapshot> pressAndAwaitChange(unsigned long keysym, const Snapshot& from) {
        for (int i = 0; i < 3 && m_game.running(); ++i) {
            press(keysym);
            const auto end = std::chrono::steady_clock::now() + 4s;
            while (std::chrono::steady_clock::now() < end && m_game.running()) {
                std::optional<Snapshot> shot = settled();
                if (shot && changedPlayfieldPixels(from, *shot) > 0) {
                    return shot;
                }
            }
        }
        return std::nullopt;
    }

    // The first settled snapshot of a screen the test waits for (20 at most).
    template <typename Looks>
    std::optional<Snapshot> awaitScreen(Looks&& looksRight) {
        for (int i = 0; i < 20 && m_game.running(); ++i) {
            std::optional<Snapshot> shot = settled();
            if (shot && looksRight(*shot)) {
                return shot;
            }
        }
        return std::nullopt;
    }

    // A snapshot once the menus' own delays (20 frames at most) have passed.
    std::optional<Snapshot> afterTheMenuDelay() {
        std::this_thread::sleep_for(3s);
        return settled();
    }

    // Holds Home until the next snapshot is written whole (20 s at most).
    std::optional<Snapshot> snap() {
        constexpr std::uintmax_t kSize = 54u + kWidth * kHeight * 3u;
        for (int i = 0; i < 20 && m_game.running(); ++i) {
            m_x.sendKeyEvent(m_window, XK_Home, true);
            for (int k = 0; k < 20; ++k) {
                std::this_thread::sleep_for(50ms);
                if (std::optional<Snapshot> shot = newest(kSize)) {
                    m_x.sendKeyEvent(m_window, XK_Home, false);
                    return shot;
                }
            }
            m_x.sendKeyEvent(m_window, XK_Home, false);
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // A snapshot of a screen that has stopped changing: no fade or scroll between two shots
    // (a few tries at most, then the last).
    std::optional<Snapshot> settled() {
        std::optional<Snapshot> shot = snap();
        for (int i = 0; i < 8 && shot; ++i) {
            std::this_thread::sleep_for(300ms);
            std::optional<Snapshot> again = snap();
            if (!again || gridDistance(*shot, *again) < 0.5) {
                return again ? again : shot;
            }
            shot = again;
        }
        return shot;
    }

private:
    // A snapshot newer than the last one taken, once it has its whole size; pressing may write
    // more than one, and the last is the one kept.
    std::optional<Snapshot> newest(std::uintmax_t size) {
        std::optional<Snapshot> found;
        for (int n = m_next;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "qx09_%03d.bmp", n);
            const fs::path path = m_folder / name;
            std::error_code ec;
            if (fs::file_size(path, ec) != size || ec) {
                break;
            }
            std::this_thread::sleep_for(20ms);
            const std::string text = e2e::readText(path);
            found = Snapshot{std::vector<uint8_t>(text.begin(), text.end())};
            m_next = n + 1;
        }
        return found;
    }

    e2e::XDisplay& m_x;
    e2e::GameProcess& m_game;
    unsigned long m_window;
    fs::path m_folder;
    int m_next = 0;
};

// The title as the sample data draws it: a dark blue screen, its logo bright at the top.
bool looksLikeTheTitle(const Snapshot& s) {
    const Rgb logo = s.mean(220, 80, 410, 140);
    const Rgb ground = s.mean(100, 200, 540, 400);
    return logo.brightness() > ground.brightness() + 40.0 && ground.b > ground.r + 10.0;
}

// The title's main menu with its cursor on "practice start": that row lit, "start" grey.
bool practiceRowLit(const Snapshot& s) {
    return s.mean(235, 236, 295, 252).brightness() > s.mean(235, 192, 295, 208).brightness() + 10.0;
}

// A stage: its playfield is the green of the first stage's ground, the menus' screens are dark
// blue and violet.
bool looksLikeTheStage(const Snapshot& s) {
    const Rgb field = s.mean(kFieldX0, kFieldY0, kFieldX1, kFieldY1);
    return field.g > field.b + 8.0 && field.g > field.r + 8.0;
}

// The game's own data with stage 1's enemy script replaced by a short stage of the test's own,
// so that what it checks does not hang on the stage's waves: one still target, which never
// shoots, over the player's starting place; the stage ends once it is shot down. The rest of
// the stage (background, music, dialogue files, the player) is the sample data's.
constexpr const char* kTestStage = R"(anim "stg1enm.anm"

sub target
    animfile 2
    sprite 0, 1
    hitbox 32.0, 32.0
    bodybox 24.0, 24.0
    boss 0
    life 150
    moveto 60, 4, 0.0, 120.0
hold:
    +60:
    jmp hold

sub main
    setflags 0xaf
    +60:
    spawnabsnoboss "target", 0.0, -32.0, 150, 0, 0
    +30:
    waitbosses
    +30:
    msg -2
    +100000:
    end
)";

bool writeTestArchive(const fs::path& out, std::string* error) {
    const char* build = std::getenv("QX_BINARY_DIR");
    const fs::path manifest =
        fs::path(build != nullptr ? build : QX_BUILD_DIR) / "data" / "manifest.txt";
    std::vector<datakit::ArchiveFile> files;
    if (!datakit::readManifest(manifest.string(), files, error)) {
        return false;
    }
    std::vector<uint8_t> stage;
    if (!datakit::assembleEcl(kTestStage, &stage, error, "test stage")) {
        return false;
    }
    bool replaced = false;
    for (datakit::ArchiveFile& file : files) {
        if (file.name == "st01.ecl") {
            file.data = stage;
            replaced = true;
        }
    }
    if (!replaced) {
        *error = "no st01.ecl in " + manifest.string();
        return false;
    }
    return datakit::writeArchive(out.string(), files, error, datakit::EntryPacking::Unpacked);
}

bool isTitle(const Snapshot& s) {
    return looksLikeTheTitle(s);
}
bool isStage(const Snapshot& s) {
    return looksLikeTheStage(s);
}
bool isNotStage(const Snapshot& s) {
    return !looksLikeTheStage(s);
}

// One run of the game, played in steps; each step starts where the one before left off.
class PlayTest : public testing::Test {
protected:
    void SetUp() override {
        if (!m_x.ok()) {
            GTEST_SKIP() << "no display";
        }
        std::string error;
        ASSERT_TRUE(writeTestArchive(m_folder.root() / "bin" / "qx09.dat", &error)) << error;
        e2e::writeWindowedConfig(m_folder);
        ASSERT_TRUE(m_game.start(m_folder.exe(), m_folder.env()));
        m_window = e2e::findGameWindow(m_x, m_game, "QxenoKivalune");
        ASSERT_NE(m_window, 0u) << "the game's window did not appear";
        m_player = std::make_unique<Player>(m_x, m_game, m_window, m_folder.userDir() / "snapshot");
    }

    // One key that must change the playfield, from the last screen seen.
    [[nodiscard]] bool go(unsigned long keysym) {
        m_step = m_player->pressAndAwaitChange(keysym, *m_step);
        return m_step.has_value();
    }
    [[nodiscard]] bool afterTheMenuDelay() {
        m_step = m_player->afterTheMenuDelay();
        return m_step.has_value();
    }

    // The loading screen first, then the title once it has come up (30 s at most).
    void bootToTheTitle() {
        for (int i = 0; i < 30 && m_game.running() && !(m_title && looksLikeTheTitle(*m_title));
             ++i) {
            m_title = m_player->settled();
            std::this_thread::sleep_for(500ms);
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
            XK_z, [&](const Snapshot& s) { return gridDistance(title, s) > 5.0; }, 8);
        ASSERT_TRUE(selector) << "Z did not open the selectors";
        EXPECT_FALSE(looksLikeTheTitle(*selector));
        ASSERT_TRUE(m_player->pressUntil(XK_z, isStage, 10))
            << "the selectors did not lead to a game";

        // It does not look like the title, and it moves while the player sways (it does not
        // shoot, so the target stands).
        std::this_thread::sleep_for(2s);
        std::optional<Snapshot> stage = m_player->snap();
        ASSERT_TRUE(stage) << "no snapshot in the stage";
        EXPECT_GT(gridDistance(title, *stage), 4.0);
        m_x.sendKeyEvent(m_window, XK_Left, true);
        std::this_thread::sleep_for(1s);
        m_x.sendKeyEvent(m_window, XK_Left, false);
        std::optional<Snapshot> later = m_player->snap();
        ASSERT_TRUE(later) << "no second snapshot in the stage";
        EXPECT_GT(changedPixels(*stage, *later), 0) << "the stage stands still";

        const auto standsStill = [&](const Snapshot&) {
            std::this_thread::sleep_for(2s);
            std::optional<Snapshot> a = m_player->snap();
            std::this_thread::sleep_for(300ms);
            std::optional<Snapshot> b = m_player->snap();
            return a && b && changedPlayfieldPixels(*a, *b) == 0;
        };
        ASSERT_TRUE(m_player->pressUntil(XK_Escape, standsStill, 4))
            << "Esc did not pause the game";
        m_step = m_player->settled();
        ASSERT_TRUE(m_step);
        ASSERT_TRUE(go(XK_Down)) << "down did not move in the pause menu";
        ASSERT_TRUE(go(XK_z)) << "Z did not choose quit";
        ASSERT_TRUE(afterTheMenuDelay());
        ASSERT_TRUE(go(XK_Up)) << "up did not move to yes";
        ASSERT_TRUE(go(XK_z)) << "Z did not confirm";
        ASSERT_TRUE(m_player->awaitScreen(isTitle)) << "quitting did not lead back to the title";
    }

    // The game just played opened stage 1 to practice: down to "practice start", then Z
    // through the selectors and the practice stage list into the stage. Shooting, focused,
    // from the starting place, until the target falls and the clear menu stands over a still
    // playfield (90 s at most).
    void practiceStageOneToItsClear() {
        ASSERT_TRUE(m_player->pressUntil(XK_Down, practiceRowLit, 5))
            << "down did not reach practice start";
        ASSERT_TRUE(m_player->pressUntil(XK_z, isStage, 12)) << "practice did not lead to a game";
        m_x.sendKeyEvent(m_window, XK_Shift_L, true);
        m_x.sendKeyEvent(m_window, XK_z, true);
        m_step.reset();
        for (int i = 0; i < 90 && m_game.running() && !m_step; ++i) {
            std::this_thread::sleep_for(700ms);
            std::optional<Snapshot> a = m_player->snap();
            std::this_thread::sleep_for(300ms);
            std::optional<Snapshot> b = m_player->snap();
            if (a && b && looksLikeTheStage(*b) && changedPlayfieldPixels(*a, *b) == 0) {
                // Still a second later as well: the menu, not a pause in the drawing.
                std::this_thread::sleep_for(1s);
                std::optional<Snapshot> c = m_player->snap();
                if (c && changedPlayfieldPixels(*b, *c) == 0) {
                    m_step = c;
                }
            }
        }
        m_x.sendKeyEvent(m_window, XK_z, false);
        m_x.sendKeyEvent(m_window, XK_Shift_L, false);
        ASSERT_TRUE(m_step) << "the practice stage did not reach its clear menu";
    }

    // The clear menu's cursor is on "quit to the title": down to "save the replay", Z, and the
    // slot list comes; Z on slot 1 opens the name grid with the cursor on A. A, right, B,
    // right, C; then left three times (A, and round to the row's last cell) and up onto
    // "end", Z: the replay is written. The file holds the typed name and the practice game,
    // and the slot list reads it back as its first line.
    void saveTheReplayUnderATypedName() {
        ASSERT_TRUE(go(XK_Down)) << "down did not move in the clear menu";
        ASSERT_TRUE(go(XK_z)) << "Z did not choose to save the replay";
        ASSERT_TRUE(afterTheMenuDelay());
        ASSERT_TRUE(go(XK_z)) << "Z did not choose slot 1";
        ASSERT_TRUE(afterTheMenuDelay());
        for (unsigned long key :
             {XK_z, XK_Right, XK_z, XK_Right, XK_z, XK_Left, XK_Left, XK_Left, XK_Up}) {
            ASSERT_TRUE(go(key)) << "a key of the name entry changed nothing";
        }
        const fs::path saved = m_folder.userDir() / "replay" / "qx09_01.rpy";
        ASSERT_FALSE(fs::exists(saved));
        ASSERT_TRUE(go(XK_z)) << "Z on end changed nothing";
        ASSERT_TRUE(e2e::waitForFile(saved, 10s)) << "no replay was written";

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
        ASSERT_TRUE(go(XK_x)) << "X did not leave the slot list";
        ASSERT_TRUE(go(XK_Up)) << "up did not move in the clear menu";
        ASSERT_TRUE(go(XK_z)) << "Z did not choose quit";
        ASSERT_TRUE(m_player->awaitScreen(isNotStage))
            << "quitting the clear menu did not leave the stage";
        ASSERT_TRUE(m_player->pressUntil(XK_x, isTitle, 8)) << "X did not walk back to the title";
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
