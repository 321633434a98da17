// The whole program in a window of the test display, played on keys sent to its window: boot,
// the title, its selectors and stage 1, with the game's own snapshots taken on the way.
//
// Snapshots are compared by the mean colours of their regions, not with stored images: keys
// reach the game through the X server on whichever frame it polls next, so no two runs snap the
// same frame, and the software renderer may round a pixel differently from one machine to the
// next. Means over regions stand still under both.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/game_process.h"
#include "e2e/game_window.h"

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

class Player {
public:
    Player(e2e::XDisplay& x, e2e::GameProcess& game, unsigned long window, fs::path folder)
        : m_x(x), m_game(game), m_window(window), m_folder(std::move(folder)) {}

    // Holds the key over a few frames: the game reads the keyboard once a frame.
    void press(unsigned long keysym) {
        m_x.sendKeyEvent(m_window, keysym, true);
        std::this_thread::sleep_for(150ms);
        m_x.sendKeyEvent(m_window, keysym, false);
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

TEST(Play, FromTheTitleThroughTheSelectorsIntoStageOne) {
    e2e::XDisplay x;
    if (!x.ok()) {
        GTEST_SKIP() << "no display";
    }
    e2e::GameFolder folder("play");
    e2e::writeWindowedConfig(folder);
    e2e::GameProcess game;
    auto env = folder.env();
    env["QX_DEBUG_LOG"] = "1";
    ASSERT_TRUE(game.start(folder.exe(), env));
    const unsigned long window = e2e::findGameWindow(x, game, "QxenoKivalune");
    ASSERT_NE(window, 0u) << "the game's window did not appear";
    Player player(x, game, window, folder.userDir() / "snapshot");

    // The loading screen first, then the title once it has come up (30 s at most).
    std::optional<Snapshot> title;
    for (int i = 0; i < 30 && game.running() && !(title && looksLikeTheTitle(*title)); ++i) {
        title = player.settled();
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(title && looksLikeTheTitle(*title)) << "the title did not show";

    // Z on the main menu's first row opens the selectors, whose screens differ only in their
    // rows; Z on each of them in turn, and the screen changes whole as the stage loads. A press
    // the game missed changes nothing and is made again.
    auto pressUntilTheScreenChanges = [&](const Snapshot& from) -> std::optional<Snapshot> {
        for (int i = 0; i < 8 && game.running(); ++i) {
            player.press(XK_z);
            std::optional<Snapshot> shot = player.settled();
            if (shot && gridDistance(from, *shot) > 5.0) {
                return shot;
            }
        }
        return std::nullopt;
    };
    std::optional<Snapshot> selector = pressUntilTheScreenChanges(*title);
    ASSERT_TRUE(selector) << "Z did not open the selectors";
    EXPECT_FALSE(looksLikeTheTitle(*selector));
    ASSERT_TRUE(pressUntilTheScreenChanges(*selector)) << "the selectors did not lead to a game";

    // In the stage: it does not look like the title, and it moves while the player shoots and
    // sways.
    std::this_thread::sleep_for(3s);
    std::optional<Snapshot> stage = player.snap();
    ASSERT_TRUE(stage) << "no snapshot in the stage";
    EXPECT_GT(gridDistance(*title, *stage), 4.0);
    x.sendKeyEvent(window, XK_z, true);
    x.sendKeyEvent(window, XK_Left, true);
    std::this_thread::sleep_for(1s);
    x.sendKeyEvent(window, XK_Left, false);
    std::optional<Snapshot> later = player.snap();
    x.sendKeyEvent(window, XK_z, false);
    ASSERT_TRUE(later) << "no second snapshot in the stage";
    EXPECT_GT(changedPixels(*stage, *later), 0) << "the stage stands still";

    std::optional<int> code = e2e::closeAndWait(x, game, window);
    ASSERT_TRUE(code.has_value()) << "the game did not end on close";
    EXPECT_EQ(*code, 0);
    const std::string log = e2e::readText(folder.userDir() / "log.txt");
    EXPECT_NE(log.find("st01.ecl Decode"), std::string::npos) << "stage 1 was not loaded";
    EXPECT_EQ(log.find("データが壊れています"), std::string::npos) << log;
    EXPECT_EQ(log.find("no drawing surfaces"), std::string::npos) << log;
}

} // namespace
