#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_draw_text.h"
#include "anm/anm_transform.h"
#include "anm/ascii.h"
#include "anm_fixture.h"
#include "app/system_tasks.h"
#include "core/draw/camera.h"
#include "core/draw/gdi_text.h"
#include "datakit/host_file.h"
#include "game/name_entry.h"
#include "platform/image/image.h"

namespace {

class AnmSampleData : public AnmTest {
protected:
    AnmFileInf* loadSample(int32_t slot, const std::string& name) {
        const char* root = std::getenv("QX_SOURCE_DIR");
        if (root == nullptr) {
            ADD_FAILURE() << "QX_SOURCE_DIR is not set (ctest sets it)";
            return nullptr;
        }
        std::vector<uint8_t> text;
        std::string error;
        EXPECT_TRUE(
            datakit::readHostFile(std::string(root) + "/data/anm/" + name + ".txt", text, &error))
            << error;
        return load(slot, std::string(text.begin(), text.end()), name + ".anm");
    }
};

TEST_F(AnmSampleData, TheLogoFadesInAndStays) {
    AnmFileInf* sig = loadSample(ANM_SLOT_SIG, "sig");
    ASSERT_NE(sig, nullptr);
    AnmVmInf* logo = spawn(sig, 0);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->m_spriteIndex, 0);
    EXPECT_LT(logo->m_colour1.a, 20);
    for (int i = 0; i < 60; ++i) {
        updateWorld();
    }
    EXPECT_EQ(logo->m_colour1.a, 255);
    EXPECT_FLOAT_EQ(logo->m_scale.x, 1.0f);
    EXPECT_NE(logo->m_drawFlags & DRAW_VISIBLE, 0u);
    EXPECT_NE(getVmById(logo->m_vmId), nullptr);
}

TEST_F(AnmSampleData, TextHasTheSurfacesTheCompositeScriptsAndThePausePicture) {
    g_window.g_screenSize = {960, 720};
    AnmFileInf* text = loadSample(ANM_SLOT_TEXT, "text");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->m_entryCount, 10);
    EXPECT_NE(text->m_textures[2].m_flags & ANM_TEXTURE_RENDER_TARGET, 0u);
    EXPECT_EQ(text->m_textures[3].m_texels.width, 960u);
    AnmVmInf composite;
    resetVm(&composite);
    initVmAndRun(text, &composite, 60);
    EXPECT_EQ(composite.m_spriteIndex, 3);
    EXPECT_FLOAT_EQ(composite.m_imageSize.x, 960.0f);
    EXPECT_FLOAT_EQ(composite.m_uvCorners[3].u, 1.0f);
    // The pause menu's picture of the playfield holds the whole playfield at scale 1.
    AnmVmInf capture;
    resetVm(&capture);
    initVmAndRun(text, &capture, 52);
    EXPECT_EQ(capture.m_spriteIndex, 14);
    EXPECT_FLOAT_EQ(capture.m_imageSize.x, 384.0f);
    EXPECT_FLOAT_EQ(capture.m_imageSize.y, 448.0f);
    // A spell card's name is drawn into a blank strip of its own, never into a surface.
    AnmVmInf name;
    resetVm(&name);
    initVmAndRun(text, &name, 2);
    ASSERT_GE(name.m_spriteIndex, 0);
    ASSERT_LT(name.m_spriteIndex, text->m_spriteCount);
    const AnmSpriteInf& strip = text->m_sprites[name.m_spriteIndex];
    EXPECT_FLOAT_EQ(name.m_imageSize.x, 512.0f);
    EXPECT_FLOAT_EQ(name.m_imageSize.y, 40.0f);
    EXPECT_EQ(text->m_textures[strip.entryIndex].m_flags & ANM_TEXTURE_RENDER_TARGET, 0u);
    // So are the dialogue's four lines, each into its own: the second text and ruby lines take
    // theirs on interrupt 7.
    std::vector<int32_t> lines;
    for (int32_t script : {0, 1}) {
        for (bool second : {false, true}) {
            AnmVmInf line;
            resetVm(&line);
            initVmAndRun(text, &line, script);
            if (second) {
                interruptVm(&line, 7);
                (void)runVm(&line);
            }
            ASSERT_GE(line.m_spriteIndex, 0);
            ASSERT_LT(line.m_spriteIndex, text->m_spriteCount);
            const int32_t entry = text->m_sprites[line.m_spriteIndex].entryIndex;
            EXPECT_EQ(text->m_textures[entry].m_flags & ANM_TEXTURE_RENDER_TARGET, 0u);
            EXPECT_NE(entry, strip.entryIndex);
            lines.push_back(line.m_spriteIndex);
        }
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(std::unique(lines.begin(), lines.end()), lines.end());
}

// A spell card's name, drawn at the right of its strip, starts inside the strip (a longer name
// would lose its first letters), and the strip lies inside the playfield at every screen size.
TEST_F(AnmSampleData, ASpellCardNameFitsItsStripAndTheStripThePlayfield) {
    AnmFileInf* text = loadSample(ANM_SLOT_TEXT, "text");
    ASSERT_NE(text, nullptr);
    resetGdiTextForTest();
    ASSERT_TRUE(createDib(TextBitmapFormat::A8R8G8B8));
    int32_t leftmost = 1 << 30;
    setTextOutHookForTest([&](int32_t, const text::Surface&, int32_t x, int32_t, uint32_t,
                              std::string_view) { leftmost = std::min(leftmost, x); });
    AnmVmInf name;
    resetVm(&name);
    initVmAndRun(text, &name, 2);
    for (int32_t f = 0; f < 30; ++f) {
        (void)runVm(&name);
    }
    for (const char* card : {"Falling Ring Veil", "A Name Of Thirty-One Characters"}) {
        leftmost = 1 << 30;
        (void)drawTextToVmRight(&name, 0xffffff, 0, 0, 0, "%s", card);
        EXPECT_GE(leftmost, 0) << card;
    }
    resetGdiTextForTest();
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        g_window.g_screenScale = scale;
        const float half =
            name.m_imageSize.x * name.m_scale.x * anm_draw::resolutionFactor(&name) / 2;
        const float halfHeight =
            name.m_imageSize.y * name.m_scale.y * anm_draw::resolutionFactor(&name) / 2;
        const Vec3 at = vmWorldPos(&name);
        EXPECT_GE(at.x - half, 32.0f * scale) << scale;
        EXPECT_LE(at.x + half, 416.0f * scale) << scale;
        EXPECT_GE(at.y - halfHeight, 16.0f * scale) << scale;
        // Drawn at half the screen scale, as it was made: 40 rows are 20 pixels at 640x480.
        EXPECT_FLOAT_EQ(halfHeight * 2, 20.0f * scale) << scale;
    }
    g_window.g_screenScale = 1.0f;
}

// The lit texels of an image, cut to their bounding box: the glyph's shape wherever it sits.
// The alpha of the texel at (x, y) of the image's texture.
uint8_t texelAlpha(const AnmFileInf* file, int32_t image, int32_t x, int32_t y) {
    const AnmTexels& t = file->m_textures[file->m_sprites[image].entryIndex].m_texels;
    std::vector<uint8_t> rgba(4);
    img::texelsToRgba(t.format,
                      std::span<const uint8_t>(t.bytes).subspan((size_t(y) * t.width + size_t(x)) *
                                                                t.bytesPerTexel()),
                      rgba, 1);
    return rgba[3];
}

std::vector<std::string> glyphShape(const AnmFileInf* file, int32_t image) {
    const AnmSpriteInf& sprite = file->m_sprites[image];
    std::vector<std::string> rows;
    for (int32_t y = int32_t(sprite.top); y < int32_t(sprite.bottom); ++y) {
        std::string row;
        for (int32_t x = int32_t(sprite.left); x < int32_t(sprite.right); ++x) {
            row += texelAlpha(file, image, x, y) > 0x80 ? '#' : '.';
        }
        rows.push_back(row);
    }
    while (!rows.empty() && rows.back().find('#') == std::string::npos) {
        rows.pop_back();
    }
    while (!rows.empty() && rows.front().find('#') == std::string::npos) {
        rows.erase(rows.begin());
    }
    size_t left = std::string::npos, right = 0;
    for (const std::string& row : rows) {
        if (const size_t first = row.find('#'); first != std::string::npos) {
            left = std::min(left, first);
            right = std::max(right, row.rfind('#') + 1);
        }
    }
    for (std::string& row : rows) {
        row = row.substr(left, right - left);
    }
    return rows;
}

// A glyph's shape with its stroke widths taken out: runs of equal rows, and then of equal
// columns, kept once. Two cuts of one glyph, one with thinner strokes, give the same cells.
std::vector<std::string> glyphCells(std::vector<std::string> rows) {
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<std::string> cells(rows.size());
    for (size_t x = 0; !rows.empty() && x < rows[0].size(); ++x) {
        const bool same = x > 0 && std::all_of(rows.begin(), rows.end(), [&](const std::string& r) {
                              return r[x] == r[x - 1];
                          });
        for (size_t y = 0; y < rows.size() && !same; ++y) {
            cells[y] += rows[y][x];
        }
    }
    return cells;
}

// The glyphs that font 4 and the score popups take from the images of other characters (the
// bonus numbers' "/", ".", "s", "*" and ","; the popups' digits and power-up glyph) show their
// own character: the same shape as font 0's, drawn at font 4's size, at every screen size. So
// does every character the small font 2 prints, whose "/", ":", "-", "*", "%", "." and "+" sit
// in the images of ":;<=>?@" (a practice score's "----" read "<<<<"). A spell card's lost
// bonus, font 2's "$", reads as a word instead: one character would not say what it means.
TEST_F(AnmSampleData, TheSpecialGlyphsOfTheSmallAndTheBonusFontsShowTheirCharacters) {
    struct Pair {
        int32_t image;
        int32_t sameAs;
    };
    static constexpr Pair kPairs[] = {
        {249, '/' - 32},
        {250, '.' - 32},
        {251, 's' - 32},
        {252, '*' - 32},
        {253, ',' - 32},
        {239, '0' - 32},
        {248, '9' - 32},
        // The score popups' digits in their three phases, and the power-up glyph.
        {259, '0' - 32},
        {263, '4' - 32},
        {268, '9' - 32},
        {269, '^' - 32},
        {270, '0' - 32},
        {277, '7' - 32},
        {279, '9' - 32},
        {280, '0' - 32},
        {288, '8' - 32},
        {289, '9' - 32},
    };
    for (const char* name : {"ascii", "ascii_960", "ascii_1280"}) {
        AnmFileInf* ascii = loadSample(ANM_SLOT_ASCII, name);
        ASSERT_NE(ascii, nullptr) << name;
        ASSERT_GT(ascii->m_spriteCount, 257);
        for (const Pair& p : kPairs) {
            const std::vector<std::string> glyph = glyphShape(ascii, p.image);
            EXPECT_FALSE(glyph.empty()) << name << " image " << p.image;
            EXPECT_EQ(glyphCells(glyph), glyphCells(glyphShape(ascii, p.sameAs)))
                << name << " image " << p.image;
        }
        AsciiInf inf;
        inf.m_asciiFile = ascii;
        // Its "X", never printed, gives way to font 4's "-".
        for (const char c : std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWYZ/:-*%.+")) {
            const int32_t image = asciiGlyph(&inf, 2, uint8_t(c)).image;
            ASSERT_GE(image, 0) << name << " '" << c << "'";
            EXPECT_EQ(glyphCells(glyphShape(ascii, image)), glyphCells(glyphShape(ascii, c - 32)))
                << name << " font 2 '" << c << "'";
        }
        const std::vector<std::string> lost = glyphShape(ascii, 257);
        ASSERT_FALSE(lost.empty()) << name;
        EXPECT_GE(lost[0].size(), 3 * lost.size()) << name << ": the lost bonus is not a word";
        unloadAnm(ANM_SLOT_ASCII);
    }
}

// Every character the name-entry grid offers has its own glyph in font 0 at every screen
// size: lower case apart from upper case, and the symbols not left blank.
TEST_F(AnmSampleData, EveryCharacterOfTheNameGridHasItsOwnGlyph) {
    for (const char* name : {"ascii", "ascii_960", "ascii_1280"}) {
        AnmFileInf* ascii = loadSample(ANM_SLOT_ASCII, name);
        ASSERT_NE(ascii, nullptr) << name;
        ASSERT_GT(ascii->m_spriteCount, '~' - 32);
        for (const char c : std::string_view(kNameGridChars)) {
            const std::vector<std::string> glyph = glyphShape(ascii, c - 32);
            EXPECT_FALSE(glyph.empty()) << name << " '" << c << "'";
            if (c >= 'a' && c <= 'z') {
                EXPECT_NE(glyph, glyphShape(ascii, c - 'a' + 'A' - 32)) << name << " '" << c << "'";
            }
        }
        unloadAnm(ANM_SLOT_ASCII);
    }
}

// Where an image is inked, from its top-left texel: columns and rows from the first to one past
// the last; empty for a blank image.
struct Ink {
    int32_t left = 1 << 30, right = 0, top = 1 << 30, bottom = 0;
    [[nodiscard]] bool blank() const { return right == 0; }
};
Ink inkOf(const AnmFileInf* file, int32_t image) {
    const AnmSpriteInf& s = file->m_sprites[image];
    Ink ink;
    for (int32_t y = 0; y < int32_t(s.bottom - s.top); ++y) {
        for (int32_t x = 0; x < int32_t(s.right - s.left); ++x) {
            if (texelAlpha(file, image, int32_t(s.left) + x, int32_t(s.top) + y) != 0) {
                ink = {std::min(ink.left, x), std::max(ink.right, x + 1), std::min(ink.top, y),
                       std::max(ink.bottom, y + 1)};
            }
        }
    }
    return ink;
}

// Text in the overlay reads letter by letter: any two neighbours in a font keep a blank column
// between them within the font's advance, and lines of font 0 (the lists, the panel) a blank
// row within its line height, at every screen size ("820" read "8Z0" and the rows of the slot
// list ran together). The digits of font 0 differ from each other in a good part of their ink.
TEST_F(AnmSampleData, OverlayGlyphsKeepAGapToTheirNeighbours) {
    std::string printable;
    for (char c = 33; c < 127; ++c) {
        printable += c;
    }
    struct Font {
        int32_t font;
        std::string chars;
    };
    const Font fonts[] = {
        {0, printable},
        {1, printable},
        {2, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%*+-./:"},
        {4, "0123456789*,./s-"},
    };
    struct Size {
        const char* name;
        float scale;
    };
    for (const Size& size :
         {Size{"ascii", 1.0f}, Size{"ascii_960", 1.5f}, Size{"ascii_1280", 2.0f}}) {
        SCOPED_TRACE(size.name);
        AnmFileInf* ascii = loadSample(ANM_SLOT_ASCII, size.name);
        ASSERT_NE(ascii, nullptr);
        AsciiInf inf;
        inf.m_asciiFile = ascii;
        for (const Font& f : fonts) {
            // The nearest a neighbour comes: the first inked column of the digits (the numbers'
            // commas and points take less than a whole advance) and the first inked row.
            std::vector<std::pair<char, Ink>> inks;
            int32_t left = 1 << 30, top = 1 << 30;
            for (const char c : f.chars) {
                const int32_t image = asciiGlyph(&inf, f.font, uint8_t(c)).image;
                ASSERT_GE(image, 0);
                ASSERT_LT(image, ascii->m_spriteCount);
                const Ink ink = inkOf(ascii, image);
                if (!ink.blank()) {
                    inks.emplace_back(c, ink);
                    left = c >= '0' && c <= '9' ? std::min(left, ink.left) : left;
                    top = std::min(top, ink.top);
                }
            }
            for (const auto& [c, ink] : inks) {
                const AsciiGlyph g = asciiGlyph(&inf, f.font, uint8_t(c));
                EXPECT_LE(ink.right + 1, int32_t(g.advance * size.scale) + left)
                    << "font " << f.font << " '" << c << "'";
                if (f.font == 0) {
                    EXPECT_LE(ink.bottom + 1, int32_t(g.lineHeight * size.scale) + top)
                        << "'" << c << "'";
                }
            }
        }
        // Digits apart by a fifth of the ink of the fuller one, at the least.
        for (char a = '0'; a <= '9'; ++a) {
            for (char b = char(a + 1); b <= '9'; ++b) {
                const AnmSpriteInf& sa = ascii->m_sprites[a - 32];
                const AnmSpriteInf& sb = ascii->m_sprites[b - 32];
                int32_t differ = 0, inkA = 0, inkB = 0;
                for (int32_t y = 0; y < int32_t(sa.bottom - sa.top); ++y) {
                    for (int32_t x = 0; x < int32_t(sa.right - sa.left); ++x) {
                        const bool pa =
                            texelAlpha(ascii, a - 32, int32_t(sa.left) + x, int32_t(sa.top) + y);
                        const bool pb =
                            texelAlpha(ascii, b - 32, int32_t(sb.left) + x, int32_t(sb.top) + y);
                        differ += pa != pb;
                        inkA += pa;
                        inkB += pb;
                    }
                }
                EXPECT_GE(differ * 5, std::max(inkA, inkB)) << "'" << a << "' and '" << b << "'";
            }
        }
        unloadAnm(ANM_SLOT_ASCII);
    }
}

// The player's hit flash and death burst are soft round glows: an image lit at its centre and
// clear at its corners (a tile made the hit flash a hard square over the player).
TEST_F(AnmSampleData, TheFlashesAroundThePlayerAreRound) {
    AnmFileInf* effect = loadSample(ANM_SLOT_EFFECT, "effect");
    ASSERT_NE(effect, nullptr);
    for (const int32_t script : {28, 29}) {
        AnmVmInf* vm = spawn(effect, script);
        ASSERT_NE(vm, nullptr) << script;
        const int32_t image = vm->m_spriteIndex;
        ASSERT_GE(image, 0) << script;
        ASSERT_LT(image, effect->m_spriteCount) << script;
        const AnmSpriteInf& s = effect->m_sprites[image];
        const int32_t l = int32_t(s.left), t = int32_t(s.top);
        const int32_t r = int32_t(s.right) - 1, b = int32_t(s.bottom) - 1;
        EXPECT_GT(texelAlpha(effect, image, (l + r) / 2, (t + b) / 2), 0) << script;
        for (const auto& [x, y] : {std::pair{l, t}, {r, t}, {l, b}, {r, b}}) {
            EXPECT_EQ(texelAlpha(effect, image, x, y), 0) << script << " at " << x << "," << y;
        }
    }
}

struct ScreenRect {
    float x0, y0, x1, y1;
};

// Where a composite sprite's quad lands and which rectangle of its surface it shows.
ScreenRect placedRect(const AnmVmInf& vm) {
    const float w = vm.m_imageSize.x * vm.m_scale.x;
    const float h = vm.m_imageSize.y * vm.m_scale.y;
    return {vm.m_position.x - w / 2, vm.m_position.y - h / 2, vm.m_position.x + w / 2,
            vm.m_position.y + h / 2};
}
ScreenRect shownRect(const AnmVmInf& vm, float width, float height) {
    ScreenRect r{1e9f, 1e9f, -1e9f, -1e9f};
    for (const AnmUv& c : vm.m_uvCorners) {
        r.x0 = std::min(r.x0, c.u * width);
        r.y0 = std::min(r.y0, c.v * height);
        r.x1 = std::max(r.x1, c.u * width);
        r.y1 = std::max(r.y1, c.v * height);
    }
    return r;
}
ScreenRect viewportRect(int32_t camera) {
    const gfx::Viewport& vp = g_system.m_cameras[camera].m_viewport;
    return {float(vp.x), float(vp.y), float(vp.x + vp.width), float(vp.y + vp.height)};
}
void expectRect(const ScreenRect& got, const ScreenRect& want, const char* what) {
    EXPECT_FLOAT_EQ(got.x0, want.x0) << what;
    EXPECT_FLOAT_EQ(got.y0, want.y0) << what;
    EXPECT_FLOAT_EQ(got.x1, want.x1) << what;
    EXPECT_FLOAT_EQ(got.y1, want.y1) << what;
}

// The playfield is drawn at 640x480 size in the middle of surface A; the third copy scales it
// into camera 1's rectangle of surface B, the fourth moves that to camera 0's rectangle on the
// screen, beside the panel. Every copy replaces what it covers.
TEST_F(AnmSampleData, CompositeCopiesCarryThePlayfieldToItsPlaceAtEveryScreenSize) {
    struct Size {
        int32_t width, height;
        float scale;
        int32_t row;
    };
    for (const Size size :
         {Size{640, 480, 1.0f, 0}, Size{960, 720, 1.5f, 1}, Size{1280, 960, 2.0f, 2}}) {
        SCOPED_TRACE(size.width);
        g_window.g_screenSize = {size.width, size.height};
        g_window.g_screenScale = size.scale;
        initCameras();
        AnmFileInf* text = loadSample(ANM_SLOT_TEXT, "text");
        ASSERT_NE(text, nullptr);
        const float w = float(size.width);
        const float h = float(size.height);
        const ScreenRect fieldInA{w / 2 - 192, (h - 448) / 2, w / 2 + 192, (h + 448) / 2};
        // Composite sprites 0-3 by the scripts of the screen width.
        constexpr int32_t kFirstScripts[4] = {59, 65, 62, 68};
        AnmVmInf vm[4];
        for (int32_t i = 0; i < 4; ++i) {
            resetVm(&vm[i]);
            initVmAndRun(text, &vm[i], kFirstScripts[i] + size.row);
            EXPECT_EQ(flagField(vm[i].m_drawFlags, DRAW_BLEND_SHIFT, 4), 3u) << i;
        }
        expectRect(shownRect(vm[2], w, h), fieldInA, "the playfield taken from surface A");
        expectRect(placedRect(vm[2]), viewportRect(1), "the playfield put into surface B");
        expectRect(shownRect(vm[3], w, h), viewportRect(1), "the playfield taken from B");
        expectRect(placedRect(vm[3]), viewportRect(0), "the playfield on the screen");
        unloadAnm(ANM_SLOT_TEXT);
    }
}

} // namespace
