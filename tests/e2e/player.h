// Playing the game at 640x480 through its own snapshots: keys held on its ticks through its input
// script, snapshots taken with Home, and screens told apart by the mean colours of their
// regions.
//
// Snapshots are compared by the mean colours of their regions, not with stored images: keys
// reach the game through the X server on whichever frame it polls next, so no two runs snap the
// same frame, and the software renderer may round a pixel differently from one machine to the
// next. Means over regions stand still under both. Whether the playfield stands still (a menu
// over the frozen game) is told by two snapshots of the same run.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/game_process.h"

namespace e2e {

using namespace std::chrono_literals;

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
    [[nodiscard]] double brightness() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

// A snapshot as the game writes it: a 24-bit BMP whose rows run bottom-up.
struct Snapshot {
    std::vector<uint8_t> bytes;

    [[nodiscard]] Rgb mean(int x0, int y0, int x1, int y1) const {
        Rgb sum;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* p = row(y) + size_t(x0) * 3;
            for (int x = x0; x < x1; ++x, p += 3) {
                sum.b += p[0];
                sum.g += p[1];
                sum.r += p[2];
            }
        }
        const double n = double(x1 - x0) * double(y1 - y0);
        return {sum.r / n, sum.g / n, sum.b / n};
    }
    // The means of an 8x6 grid of cells, for telling two screens apart.
    [[nodiscard]] std::vector<Rgb> grid() const {
        std::vector<Rgb> cells(48);
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* p = row(y);
            Rgb* cell = &cells[size_t(y / 80) * 8];
            for (int x = 0; x < kWidth; ++x, p += 3) {
                Rgb& c = cell[x / 80];
                c.b += p[0];
                c.g += p[1];
                c.r += p[2];
            }
        }
        for (Rgb& c : cells) {
            c = {c.r / 6400.0, c.g / 6400.0, c.b / 6400.0};
        }
        return cells;
    }
    // Row y of the screen, top first: the file's rows run bottom-up.
    [[nodiscard]] const uint8_t* row(int y) const {
        const size_t stride = (kWidth * 3 + 3) & ~3u;
        return bytes.data() + 54 + static_cast<size_t>(kHeight - 1 - y) * stride;
    }
};

// The mean difference of two screens' grid cells, over the three channels.
inline double gridDistance(const Snapshot& a, const Snapshot& b) {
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
inline int changedPixels(const Snapshot& a, const Snapshot& b) {
    int n = 0;
    for (size_t i = 54; i < a.bytes.size() && i < b.bytes.size(); ++i) {
        n += a.bytes[i] != b.bytes[i] ? 1 : 0;
    }
    return n;
}

// The playfield of a 640x480 screen.
inline constexpr int kFieldX0 = 32;
inline constexpr int kFieldY0 = 16;
inline constexpr int kFieldX1 = 416;
inline constexpr int kFieldY1 = 464;

inline int changedPlayfieldPixels(const Snapshot& a, const Snapshot& b) {
    if (a.bytes.size() != b.bytes.size()) {
        return kWidth * kHeight;
    }
    int n = 0;
    for (int y = kFieldY0; y < kFieldY1; ++y) {
        const uint8_t* p = a.row(y) + size_t(kFieldX0) * 3;
        const uint8_t* q = b.row(y) + size_t(kFieldX0) * 3;
        for (int x = kFieldX0; x < kFieldX1; ++x, p += 3, q += 3) {
            n += p[0] != q[0] || p[1] != q[1] || p[2] != q[2] ? 1 : 0;
        }
    }
    return n;
}

class Player {
public:
    Player(GameProcess& game, InputScript& script, std::filesystem::path folder)
        : m_game(game), m_script(script), m_folder(std::move(folder)) {}

    // Holds the keys over a few ticks, and lets a few see them released. Held less than the
    // menus' auto-repeat delay.
    bool press(std::string_view keys) {
        m_script.tap(keys, 5);
        return m_script.awaitDone(m_game);
    }
    // Holds the keys from now until release(): the script's last line stays held while the
    // test looks at what the game shows.
    void holdDown(std::string_view keys) {
        m_heldKeys = keys;
        m_script.hold(1, keys);
    }
    bool release() {
        m_heldKeys.clear();
        return m_script.run(m_game, 1);
    }
    // Lets the game run this many ticks, the keys held by holdDown still held.
    bool wait(int ticks) {
        m_script.hold(ticks, m_heldKeys);
        return m_script.awaitDone(m_game);
    }

    // Presses the keys until the screen is one the test waits for (each press then settles).
    template <typename Looks>
    std::optional<Snapshot> pressUntil(std::string_view keys, Looks&& looksRight, int tries) {
        for (int i = 0; i < tries && m_game.running(); ++i) {
            if (!press(keys)) {
                return std::nullopt;
            }
            std::optional<Snapshot> shot = settled();
            if (shot && looksRight(*shot)) {
                return shot;
            }
        }
        return std::nullopt;
    }

    // Presses the keys and waits (240 ticks at most) for the playfield to change from the screen
    // given; a press the game missed changes nothing and is made again (three times at most),
    // one it saw is never made twice. The panel beside the playfield is left out: its
    // frame-rate figure changes all the time.
    std::optional<Snapshot> pressAndAwaitChange(std::string_view keys, const Snapshot& from) {
        for (int i = 0; i < 3 && m_game.running(); ++i) {
            if (!press(keys)) {
                return std::nullopt;
            }
            const std::optional<InputScript::Progress> start = m_script.progress();
            while (start && m_game.running()) {
                std::optional<Snapshot> shot = settled();
                if (shot && changedPlayfieldPixels(from, *shot) > 0) {
                    return shot;
                }
                const std::optional<InputScript::Progress> now = m_script.progress();
                if (!now || now->ticks > start->ticks + 240) {
                    break;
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

    // A snapshot once the menus' own delays (20 ticks at most) have passed.
    std::optional<Snapshot> afterTheMenuDelay() {
        if (!wait(24)) {
            return std::nullopt;
        }
        return settled();
    }

    // Presses Home for a tick; the snapshot once it is written whole. Frames the game does not
    // draw (the start of the loading) take none: then Home is pressed again.
    std::optional<Snapshot> snap() {
        constexpr std::uintmax_t kSize = 54u + kWidth * kHeight * 3u;
        const std::string keys = m_heldKeys.empty() ? std::string("home") : m_heldKeys + " home";
        std::optional<Snapshot> shot;
        for (int i = 0; i < 20 && m_game.running() && !shot; ++i) {
            m_script.hold(1, keys);
            m_script.hold(1, m_heldKeys);
            if (!m_script.awaitDone(m_game)) {
                return std::nullopt;
            }
            // The last line stays held while the game writes it; half a second of its ticks
            // at most.
            const std::optional<InputScript::Progress> from = m_script.progress();
            (void)waitFor(
                [&] {
                    shot = newest(kSize);
                    const std::optional<InputScript::Progress> now = m_script.progress();
                    return shot || !m_game.running() || !from || !now ||
                           now->ticks >= from->ticks + 30;
                },
                kGameTimeout);
            if (!shot) {
                shot = newest(kSize);
            }
        }
        return shot;
    }

    // A snapshot of a screen that has stopped changing: no fade or scroll between two shots
    // (a few tries at most, then the last).
    std::optional<Snapshot> settled() {
        std::optional<Snapshot> shot = snap();
        for (int i = 0; i < 8 && shot; ++i) {
            if (!wait(12)) {
                return std::nullopt;
            }
            std::optional<Snapshot> again = snap();
            if (!again || gridDistance(*shot, *again) < 0.5) {
                return again ? again : shot;
            }
            shot = again;
        }
        return shot;
    }

private:
    // The newest snapshot after the last one taken, once it is there: the game renames each
    // into place once it is written whole. A press the game took late may have written more
    // than one.
    std::optional<Snapshot> newest(std::uintmax_t size) {
        std::optional<Snapshot> found;
        for (;;) {
            char name[32];
            std::snprintf(name, sizeof name, "qx09_%03d.bmp", m_next);
            const std::filesystem::path path = m_folder / name;
            std::error_code ec;
            if (std::filesystem::file_size(path, ec) != size || ec) {
                return found;
            }
            const std::string text = readText(path);
            if (text.size() != size) {
                return found;
            }
            ++m_next;
            found = Snapshot{std::vector<uint8_t>(text.begin(), text.end())};
        }
    }

    GameProcess& m_game;
    InputScript& m_script;
    std::filesystem::path m_folder;
    std::string m_heldKeys;
    int m_next = 0;
};

// The title as the sample data draws it: a dark blue screen, its logo bright at the top.
inline bool looksLikeTheTitle(const Snapshot& s) {
    const Rgb logo = s.mean(220, 80, 410, 140);
    const Rgb ground = s.mean(100, 200, 540, 400);
    return logo.brightness() > ground.brightness() + 40.0 && ground.b > ground.r + 10.0;
}

// The title's main menu with its cursor on "practice start": that row lit, "start" grey.
inline bool practiceRowLit(const Snapshot& s) {
    return s.mean(235, 236, 295, 252).brightness() > s.mean(235, 192, 295, 208).brightness() + 10.0;
}

// A stage: its playfield is the green of the first stage's ground, the menus' screens are dark
// blue and violet.
inline bool looksLikeTheStage(const Snapshot& s) {
    const Rgb field = s.mean(kFieldX0, kFieldY0, kFieldX1, kFieldY1);
    return field.g > field.b + 8.0 && field.g > field.r + 8.0;
}

// The ending: its pictures and lines stand in the middle of a black screen.
inline bool looksLikeTheEnding(const Snapshot& s) {
    return s.mean(0, 0, 60, kHeight).brightness() < 12.0 &&
           s.mean(kWidth - 60, 0, kWidth, kHeight).brightness() < 12.0;
}

} // namespace e2e
