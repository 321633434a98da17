// Every text of the sample data, drawn again on a canvas with room to spare, must keep all its
// ink inside the strip it is drawn into: the texts the animation sources draw into their
// textures by the picture code, and the names, lines and rows the game draws into blank strips
// with the system's fonts, descenders and shadows included. A text wider or taller than its
// strip shows cut in the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "anm/anm_capture.h"
#include "anm/anm_draw_text.h"
#include "anm/anm_fixture.h"
#include "core/draw/gdi_text.h"
#include "datakit/anm_asm.h"
#include "datakit/host_file.h"
#include "datakit/text_source.h"
#include "game/trophy/trophy.h"
#include "platform/image/image.h"
#include "platform/text/text.h"
#include "sample_texts.h"

namespace {

using sample_texts::Place;
using sample_texts::readSource;
using sample_texts::sourceDir;
using sample_texts::StripTexts;

// A half-open rectangle in pixels: right and bottom lie one past the last pixel, so neighbouring
// boxes share an edge but no pixel.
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

// The box grown to hold the pixel at (x, y).
void widen(std::optional<Box>* box, int64_t x, int64_t y) {
    // An empty optional means no pixel yet, and the first one makes a box of one pixel. Pixels
    // (3,5) and then (1,7) give left 1, top 5, right 4, bottom 8.
    if (!*box) {
        *box = Box{x, y, x + 1, y + 1};
    }
    (*box)->left = std::min((*box)->left, x);
    (*box)->top = std::min((*box)->top, y);
    (*box)->right = std::max((*box)->right, x + 1);
    (*box)->bottom = std::max((*box)->bottom, y + 1);
}

// One "text" or "narrow" line of a source. The raw line is kept beside the parsed values so that
// inkOf can draw it again with nothing but its place changed.
struct TextLine {
    // Counted from 1, as failure messages print it.
    int number = 0;
    std::string raw;
    int64_t x = 0;
    int64_t y = 0;
    int64_t scale = 0;
    // Characters of the text, counting one blank between words.
    size_t length = 0;
    bool narrow = false;

    // A glyph's advance, as the picture code steps it.
    [[nodiscard]] int64_t advance() const {
        // At scale 3 a plain glyph steps 12 + 6 = 18 pixels and a narrow one 12 + 2 = 14. At scale
        // 1 the halved gap would be 0, so it is raised to 1 and both kinds step 6.
        return 4 * scale + 2 * (narrow ? std::max<int64_t>(1, scale / 2) : scale);
    }
};

// What one "entry" block declares. The sprites are boxes in the texture's pixels and may overlap
// or reach past its edges.
struct Picture {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<TextLine> texts;
    std::vector<Box> sprites;
};

// The whole word must be a number: "12" is accepted, while "12x" and an empty word give nothing.
std::optional<int64_t> integer(const std::string& s) {
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    return end != s.c_str() && *end == '\0' ? std::optional<int64_t>(v) : std::nullopt;
}

// Takes fractions too and cuts them towards zero, so "31.5" becomes 31.
std::optional<int64_t> number(const std::string& s) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0' ? std::optional<int64_t>(static_cast<int64_t>(v))
                                            : std::nullopt;
}

// The drawn textures of one source, with their text lines and the images cut from them.
std::vector<Picture> pictures(const std::string& name, const std::string& text) {
    // TextSource hands out split words, so the untouched lines are gathered separately and found
    // again by line number.
    std::vector<std::string> raw;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        raw.push_back(l);
    }
    std::vector<Picture> out;
    // Until the first "entry" there is no picture for out.back() to refer to, so earlier lines are
    // passed over.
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
            // Line numbers start at 1 and the vector at 0; at() throws if the two ever disagree.
            t.raw = raw.at(static_cast<size_t>(w.number - 1));
            t.x = integer(w[1]).value_or(0);
            t.y = integer(w[2]).value_or(0);
            t.scale = integer(w[3]).value_or(0);
            t.narrow = k == "narrow";
            // The text starts at the sixth word. With GAME and OVER as the last two words the
            // length is 4 + 1 + 4 = 9, since the last word adds no blank.
            for (size_t i = 5; i < w.size(); ++i) {
                t.length += w[i].size() + (i + 1 < w.size() ? 1 : 0);
            }
            out.back().texts.push_back(t);
        } else if (k == "sprite" && w.size() == 5) {
            const int64_t x = number(w[1]).value_or(0);
            const int64_t y = number(w[2]).value_or(0);
            // The source gives a corner and a size; Box wants both edges.
            out.back().sprites.push_back(
                {x, y, x + number(w[3]).value_or(0), y + number(w[4]).value_or(0)});
        } else if (k == "sprites" && w.size() == 7) {
            const int64_t x = number(w[1]).value_or(0);
            const int64_t y = number(w[2]).value_or(0);
            const int64_t cw = number(w[3]).value_or(0);
            const int64_t ch = number(w[4]).value_or(0);
            // At least one column, because the loop below divides by it.
            const int64_t columns = std::max<int64_t>(1, integer(w[5]).value_or(1));
            // Cells run along a row before the next row starts: with 4 columns, cell 6 lies in
            // column 2 of row 1.
            for (int64_t i = 0; i < integer(w[6]).value_or(0); ++i) {
                const int64_t cx = x + (i % columns) * cw;
                const int64_t cy = y + (i / columns) * ch;
                out.back().sprites.push_back({cx, cy, cx + cw, cy + ch});
            }
        }
    }
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value. After a
    // failure the pictures read so far are still returned.
    EXPECT_FALSE(src.failed()) << src.error();
    // Entries without text have nothing to measure.
    std::erase_if(out, [](const Picture& p) { return p.texts.empty(); });
    return out;
}

// The ink of one text line drawn alone, moved to a small canvas it cannot leave, in the
// texture's pixels.
std::optional<Box> inkOf(const TextLine& t, std::string* error) {
    // The groups are the keyword, x, the gap, y and the rest. Only x and y are replaced, so scale,
    // colour and the text itself reach the picture code exactly as the source spells them.
    static const std::regex kPlace(R"(^(\s*\S+\s+)(-?\d+)(\s+)(-?\d+)(.*)$)");
    std::smatch m;
    if (!std::regex_match(t.raw, m, kPlace)) {
        *error = "no place in the line";
        return std::nullopt;
    }
    // One scaled pixel of room to the left and above, so that ink starting slightly before its
    // place would still be seen.
    const int64_t margin = t.scale;
    const std::string line =
        m[1].str() + std::to_string(margin) + m[3].str() + std::to_string(margin) + m[5].str();
    // Room for one glyph more than the text has. Nine plain characters at scale 2 step 12 pixels
    // each, so the canvas is 2 + 10 * 12 = 122 wide and 2 + 16 = 18 high.
    const int64_t width = margin + int64_t(t.length + 1) * t.advance();
    const int64_t height = margin + 8 * t.scale;
    // The canvas starts fully transparent, which lets the loop below take every pixel with some
    // alpha as ink.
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
            // Takes the margin off and adds the line's own place: with margin 2 and x 40, canvas
            // column 5 is texture column 43.
            widen(&ink, x - margin + t.x, y - margin + t.y);
        }
    }
    // Stays empty when the text leaves no ink, with the error string untouched; the caller tells
    // this from a failure by that string.
    return ink;
}

using SampleTextFit = sample_texts::SampleTextTest;

TEST_F(SampleTextFit, EveryDrawnTextKeepsItsInkInsideItsTextureAndItsImage) {
    const char* root = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(root, nullptr) << "QX_SOURCE_DIR is not set (ctest sets it)";
    std::vector<std::filesystem::path> sources;
    for (const auto& e : std::filesystem::directory_iterator(std::string(root) + "/data/anm")) {
        if (e.path().extension() == ".txt") {
            sources.push_back(e.path());
        }
    }
    // Directory order is unspecified; sorting makes the failures come out in the same order on
    // each run.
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
                // No ink and no error is a blank text, which is skipped. No ink with an error
                // stops the test, so the string is still empty for the next line.
                ASSERT_TRUE(ink || error.empty()) << name << ":" << t.number << ": " << error;
                if (!ink) {
                    continue;
                }
                ++measured;
                // The image the text is drawn into: the smallest holding its first ink.
                Box strip{0, 0, p.width, p.height};
                // The whole texture is the fallback when no sprite holds the top left corner of
                // the ink. Between sprites of equal area the first one stays.
                for (const Box& s : p.sprites) {
                    if (s.holds(ink->left, ink->top) && s.area() < strip.area()) {
                        strip = s;
                    }
                }
                // A glyph sheet draws a character an image: a text runs along as many of them
                // as it has characters, so that each glyph keeps to its own cell.
                if (strip.right - strip.left == t.advance()) {
                    // The strip already covers the first cell, so counting starts at 1. Three
                    // characters stepping 12 pixels on cells 12 wide move the right edge from 12
                    // to 24 to 36.
                    for (size_t cells = 1; cells < t.length; ++cells) {
                        const auto next =
                            std::find_if(p.sprites.begin(), p.sprites.end(), [&](const Box& s) {
                                return s.left == strip.right && s.top == strip.top &&
                                       s.bottom == strip.bottom && s.right - s.left == t.advance();
                            });
                        // A gap or the end of the sheet's row ends the run, and ink beyond it is
                        // then reported.
                        if (next == p.sprites.end()) {
                            break;
                        }
                        strip.right = next->right;
                    }
                }
                // A sprite may reach past the texture, where there are no pixels to show, so the
                // strip is cut to the texture before comparing.
                strip.left = std::max<int64_t>(strip.left, 0);
                strip.top = std::max<int64_t>(strip.top, 0);
                strip.right = std::min(strip.right, p.width);
                strip.bottom = std::min(strip.bottom, p.height);
                // The largest overhang of the four sides. The 0 in the list keeps ink that lies
                // well inside from giving a negative figure; ink ending at 67 in a strip ending at
                // 64 gives 3.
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
    // Guards against a pass with hardly anything measured, for instance if the sources stopped
    // being recognised.
    EXPECT_GT(measured, 100u);
}

// Where the system fonts put their ink, in the text bitmap's pixels: every pixel a call writes,
// on a canvas reaching past the bitmap on every side, so that ink the copy would lose is seen.
class InkCanvas {
public:
    // The bitmap's pixel (0,0) sits at (64,64) on the canvas, so each dimension grows by 128.
    static constexpr int32_t kMargin = 64;
    static constexpr int32_t kWidth = int32_t(kTextBitmapWidth) + 2 * kMargin;
    static constexpr int32_t kHeight = int32_t(kTextBitmapRows) + 2 * kMargin;

    // The buffer starts with alpha 0 throughout, which ink() would read as ink everywhere, so
    // clear() has to come before the first draw.
    InkCanvas() : m_bits(size_t(kWidth) * kHeight * 4) {}

    // Every pixel opaque: the fonts clear the alpha of the pixels they write.
    void clear() {
        // Only the alpha bytes (3, 7, 11 and so on) are reset. Old colours may stay, because ink()
        // does not look at them.
        for (size_t i = 3; i < m_bits.size(); i += 4) {
            m_bits[i] = 0xff;
        }
    }
    void draw(int32_t fontIndex, int32_t x, int32_t y, uint32_t colour, std::string_view str) {
        // Any index outside 0 to 8 takes slot 9, which keeps the lookup inside the ten fonts.
        const text::Font* font =
            g_gdiText.m_fonts[fontIndex >= 0 && fontIndex <= 8 ? fontIndex : 9].get();
        // A failed ASSERT here leaves only draw(); the test goes on, already marked as failed.
        ASSERT_NE(font, nullptr) << fontIndex;
        text::Surface s;
        s.bits = m_bits;
        s.width = kWidth;
        s.height = kHeight;
        s.pitch = kWidth * 4;
        text::drawText(*font, s, x + kMargin, y + kMargin, colour, str);
    }
    [[nodiscard]] std::optional<Box> ink() const {
        std::optional<Box> box;
        for (int64_t y = 0; y < kHeight; ++y) {
            for (int64_t x = 0; x < kWidth; ++x) {
                // The reverse of inkOf's test: alpha still set means untouched, alpha 0 means
                // written.
                if (m_bits[size_t(y * kWidth + x) * 4 + 3] != 0) {
                    continue;
                }
                // Back to the bitmap's own pixels, where ink to the left or above comes out
                // negative: canvas column 60 is -4.
                widen(&box, x - kMargin, y - kMargin);
            }
        }
        return box;
    }

private:
    std::vector<uint8_t> m_bits;
};

TEST_F(SampleTextFit, EveryTextDrawnIntoAStripKeepsItsInkInsideTheStrip) {
    std::vector<StripTexts> table;
    if (!loadStripTexts(&table)) {
        GTEST_SKIP() << "no fonts or no sample";
    }

    InkCanvas canvas;
    // The hook holds canvas by reference, so canvas must outlive every drawing made while the hook
    // is set. Ink from several calls for one text adds up until the next clear().
    setTextOutHookForTest([&](int32_t font, const text::Surface&, int32_t x, int32_t y,
                              uint32_t colour,
                              std::string_view str) { canvas.draw(font, x, y, colour, str); });
    size_t measured = 0;
    for (const StripTexts& row : table) {
        AnmVmInf* vm = spawn(row.file, row.script);
        ASSERT_NE(vm, nullptr) << row.what << " " << row.script;
        gfx::Rect image;
        AnmTextureInf* texture = nullptr;
        ASSERT_TRUE(vmImageArea(vm, &image, &texture)) << row.what << " " << row.script;
        // What the copy takes from the bitmap: the image's rows from the font's first, within
        // the texture.
        const int64_t top = g_gdiText.m_hasMeiryo && row.font != 2 && row.font != 6 ? 6 : 0;
        // The strip is in the bitmap's pixels, not the texture's, so it starts at column 0
        // whatever image.x is. The width is the least of the three limits: an image 300 wide at x
        // 800 of a texture 1024 wide keeps at most 224.
        const Box strip{0, top,
                        std::min<int64_t>({image.width, kTextBitmapWidth,
                                           int64_t(texture->m_texels.width) - image.x}),
                        top + std::min<int64_t>({image.height, kTextBitmapRows - top,
                                                 int64_t(texture->m_texels.height) - image.y})};
        // Repeated texts would leave the same ink, so each distinct one is drawn once per strip.
        std::vector<std::string> texts = row.texts;
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        for (const std::string& t : texts) {
            canvas.clear();
            if (row.place == Place::Left) {
                (void)drawTextToVm(vm, 0xffffff, 0, row.font, row.x, 0, "%s", t.c_str());
            } else if (row.place == Place::Centred) {
                (void)drawTextToVmCentred(vm, 0xffffff, 0, row.font, 0, "%s", t.c_str());
            } else {
                (void)drawTextToVmRight(vm, 0xffffff, 0, row.font, 0, "%s", t.c_str());
            }
            const std::optional<Box> ink = canvas.ink();
            // Blank texts write nothing and do not count as measured.
            if (!ink) {
                continue;
            }
            ++measured;
            const int64_t over =
                std::max({strip.left - ink->left, ink->right - strip.right, strip.top - ink->top,
                          ink->bottom - strip.bottom, int64_t{0}});
            EXPECT_EQ(over, 0) << row.what << " (script " << row.script << ", font " << row.font
                               << "): the ink (" << ink->left << "," << ink->top << ")-("
                               << ink->right << "," << ink->bottom << ") leaves the strip ("
                               << strip.left << "," << strip.top << ")-(" << strip.right << ","
                               << strip.bottom << ") by " << over
                               << " pixels: " << text::cp932ToUtf8(t);
        }
    }
    // Keeps the test from passing on a table that has lost most of its rows.
    EXPECT_GT(measured, 300u);
}

} // namespace
