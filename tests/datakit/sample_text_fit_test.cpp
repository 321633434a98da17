// Every text the sample data's animation sources draw into their textures, drawn again by the
// same picture code on a canvas with room to spare, must keep all its ink inside the texture and
// inside the image it starts in: a text wider than its strip shows cut in the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "datakit/anm_asm.h"
#include "datakit/host_file.h"
#include "datakit/text_source.h"
#include "platform/image/image.h"

namespace {

struct Box {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0; // exclusive
    int64_t bottom = 0;

    [[nodiscard]] bool holds(int64_t x, int64_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    [[nodiscard]] int64_t area() const { return (right - left) * (bottom - top); }
};

struct TextLine {
    int number = 0;
    std::string raw;
    int64_t x = 0;
    int64_t y = 0;
    int64_t scale = 0;
    size_t length = 0;
    bool narrow = false;

    // A glyph's advance, as the picture code steps it.
    [[nodiscard]] int64_t advance() const {
        return 4 * scale + 2 * (narrow ? std::max<int64_t>(1, scale / 2) : scale);
    }
};

struct Picture {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<TextLine> texts;
    std::vector<Box> sprites;
};

std::optional<int64_t> integer(const std::string& s) {
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    return end != s.c_str() && *end == '\0' ? std::optional<int64_t>(v) : std::nullopt;
}

std::optional<int64_t> number(const std::string& s) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0' ? std::optional<int64_t>(static_cast<int64_t>(v))
                                            : std::nullopt;
}

// The drawn textures of one source, with their text lines and the images cut from them.
std::vector<Picture> pictures(const std::string& name, const std::string& text) {
    std::vector<std::string> raw;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        raw.push_back(l);
    }
    std::vector<Picture> out;
    bool inEntry = false;
    datakit::TextSource src(name, text);
    for (datakit::SourceLine w; src.next(&w);) {
        const std::string& k = w[0];
        if (k == "entry") {
            out.emplace_back();
            inEntry = true;
        } else if (!inEntry) {
            continue;
        } else if (k == "texture" && w.size() == 4) {
            out.back().width = integer(w[1]).value_or(0);
            out.back().height = integer(w[2]).value_or(0);
        } else if ((k == "text" || k == "narrow") && w.size() >= 6) {
            TextLine t;
            t.number = w.number;
            t.raw = raw.at(static_cast<size_t>(w.number - 1));
            t.x = integer(w[1]).value_or(0);
            t.y = integer(w[2]).value_or(0);
            t.scale = integer(w[3]).value_or(0);
            t.narrow = k == "narrow";
            for (size_t i = 5; i < w.size(); ++i) {
                t.length += w[i].size() + (i + 1 < w.size() ? 1 : 0);
            }
            out.back().texts.push_back(t);
        } else if (k == "sprite" && w.size() == 5) {
            const int64_t x = number(w[1]).value_or(0);
            const int64_t y = number(w[2]).value_or(0);
            out.back().sprites.push_back(
                {x, y, x + number(w[3]).value_or(0), y + number(w[4]).value_or(0)});
        } else if (k == "sprites" && w.size() == 7) {
            const int64_t x = number(w[1]).value_or(0);
            const int64_t y = number(w[2]).value_or(0);
            const int64_t cw = number(w[3]).value_or(0);
            const int64_t ch = number(w[4]).value_or(0);
            const int64_t columns = std::max<int64_t>(1, integer(w[5]).value_or(1));
            for (int64_t i = 0; i < integer(w[6]).value_or(0); ++i) {
                const int64_t cx = x + (i % columns) * cw;
                const int64_t cy = y + (i / columns) * ch;
                out.back().sprites.push_back({cx, cy, cx + cw, cy + ch});
            }
        }
    }
    EXPECT_FALSE(src.failed()) << src.error();
    std::erase_if(out, [](const Picture& p) { return p.texts.empty(); });
    return out;
}

// The ink of one text line drawn alone, moved to a small canvas it cannot leave, in the
// texture's pixels.
std::optional<Box> inkOf(const TextLine& t, std::string* error) {
    static const std::regex kPlace(R"(^(\s*\S+\s+)(-?\d+)(\s+)(-?\d+)(.*)$)");
    std::smatch m;
    if (!std::regex_match(t.raw, m, kPlace)) {
        *error = "no place in the line";
        return std::nullopt;
    }
    const int64_t margin = t.scale;
    const std::string line =
        m[1].str() + std::to_string(margin) + m[3].str() + std::to_string(margin) + m[5].str();
    const int64_t width = margin + int64_t(t.length + 1) * t.advance();
    const int64_t height = margin + 8 * t.scale;
    const std::string source = "texture " + std::to_string(width) + " " + std::to_string(height) +
                               " 5\nfill 00000000\n" + line + "\n";
    std::vector<uint8_t> png;
    if (!datakit::drawPicture(source, &png, error)) {
        return std::nullopt;
    }
    const std::optional<img::Image> im = img::decodeImage(png);
    if (!im) {
        *error = "undecodable picture";
        return std::nullopt;
    }
    std::optional<Box> ink;
    for (int64_t y = 0; y < im->height; ++y) {
        for (int64_t x = 0; x < im->width; ++x) {
            if (im->rgba[size_t(y * im->width + x) * 4 + 3] == 0) {
                continue;
            }
            const int64_t tx = x - margin + t.x;
            const int64_t ty = y - margin + t.y;
            if (!ink) {
                ink = Box{tx, ty, tx + 1, ty + 1};
            }
            ink->left = std::min(ink->left, tx);
            ink->top = std::min(ink->top, ty);
            ink->right = std::max(ink->right, tx + 1);
            ink->bottom = std::max(ink->bottom, ty + 1);
        }
    }
    return ink;
}

TEST(SampleTextFit, EveryDrawnTextKeepsItsInkInsideItsTextureAndItsImage) {
    const char* root = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(root, nullptr) << "QX_SOURCE_DIR is not set (ctest sets it)";
    std::vector<std::filesystem::path> sources;
    for (const auto& e : std::filesystem::directory_iterator(std::string(root) + "/data/anm")) {
        if (e.path().extension() == ".txt") {
            sources.push_back(e.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    ASSERT_FALSE(sources.empty());
    size_t measured = 0;
    for (const auto& path : sources) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(datakit::readHostFile(path.string(), bytes, &error)) << error;
        const std::string name = path.filename().string();
        for (const Picture& p : pictures(name, std::string(bytes.begin(), bytes.end()))) {
            for (const TextLine& t : p.texts) {
                const std::optional<Box> ink = inkOf(t, &error);
                ASSERT_TRUE(ink || error.empty()) << name << ":" << t.number << ": " << error;
                if (!ink) {
                    continue;
                }
                ++measured;
                // The image the text is drawn into: the smallest holding its first ink.
                Box strip{0, 0, p.width, p.height};
                for (const Box& s : p.sprites) {
                    if (s.holds(ink->left, ink->top) && s.area() < strip.area()) {
                        strip = s;
                    }
                }
                // A glyph sheet draws a character an image: its text runs along a row of them.
                if (strip.right - strip.left == t.advance()) {
                    for (bool grew = true; grew;) {
                        grew = false;
                        for (const Box& s : p.sprites) {
                            if (s.left == strip.right && s.top == strip.top &&
                                s.bottom == strip.bottom && s.right - s.left == t.advance()) {
                                strip.right = s.right;
                                grew = true;
                            }
                        }
                    }
                }
                strip.left = std::max<int64_t>(strip.left, 0);
                strip.top = std::max<int64_t>(strip.top, 0);
                strip.right = std::min(strip.right, p.width);
                strip.bottom = std::min(strip.bottom, p.height);
                const int64_t over =
                    std::max({strip.left - ink->left, ink->right - strip.right,
                              strip.top - ink->top, ink->bottom - strip.bottom, int64_t{0}});
                EXPECT_EQ(over, 0)
                    << name << ":" << t.number << ": the ink (" << ink->left << "," << ink->top
                    << ")-(" << ink->right << "," << ink->bottom << ") leaves its image ("
                    << strip.left << "," << strip.top << ")-(" << strip.right << "," << strip.bottom
                    << ") by " << over << " pixels:" << t.raw;
            }
        }
    }
    EXPECT_GT(measured, 100u);
}

} // namespace
