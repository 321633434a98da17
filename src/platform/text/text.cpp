// Fonts found with fontconfig, loaded and drawn with FreeType.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/os/os.h"
#include "platform/text/text.h"

namespace text {
namespace {

// The Windows faces the game asks for, and the installed families drawn in their place.
struct FaceAlias {
    std::string_view face;
    const char* family;
};
constexpr FaceAlias kFaceTable[] = {
    {"ＭＳ ゴシック", "IPAGothic"},
    {"ＭＳ 明朝", "IPAMincho"},
    {"メイリオ", "IPAGothic"},
};

// Cell heights past this are refused: no text of the game comes near it.
constexpr int32_t kMaxCellHeight = 512;
// Pixels covered at least this much (of 255) are written.
constexpr uint32_t kCoverageThreshold = 128;

void initFontconfig() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!FcInit()) {
            os::reportError("text: fontconfig cannot start");
        }
    });
}

bool sameName(const FcChar8* a, std::string_view b) {
    return a != nullptr && std::string_view(reinterpret_cast<const char*>(a)) == b;
}

bool patternHasName(FcPattern* font, const char* object, std::string_view name) {
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(font, object, i, &value) == FcResultMatch; ++i) {
        if (sameName(value, name)) {
            return true;
        }
    }
    return false;
}

struct FontFile {
    std::string path;
    int index = 0;
};

// The best match for the pattern (which this takes); when family is given, only a font that
// really is of that family counts.
std::optional<FontFile> matchPattern(FcPattern* pattern, const char* family) {
    std::optional<FontFile> found;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (font == nullptr) {
        return found;
    }
    FcChar8* file = nullptr;
    int index = 0;
    if ((family == nullptr || patternHasName(font, FC_FAMILY, family)) &&
        FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        found = FontFile{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(font);
    return found;
}

std::optional<FontFile> matchFamily(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    return matchPattern(pattern, family.c_str());
}

std::optional<FontFile> findFontFile(const FontDesc& desc) {
    initFontconfig();
    if (isFontInstalled(desc.face)) {
        if (auto file = matchFamily(desc.face)) {
            return file;
        }
    }
    for (const FaceAlias& alias : kFaceTable) {
        if (alias.face == desc.face) {
            if (auto file = matchFamily(alias.family)) {
                return file;
            }
        }
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
    if (pattern == nullptr) {
        return std::nullopt;
    }
    if (desc.fixedPitch) {
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    }
    if (desc.roman) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("serif"));
    }
    return matchPattern(pattern, nullptr);
}

// One FreeType library for all fonts, alive while any font is.
class Library {
public:
    Library() {
        if (FT_Init_FreeType(&m_lib) != 0) {
            m_lib = nullptr;
        }
    }
    ~Library() {
        if (m_lib != nullptr) {
            FT_Done_FreeType(m_lib);
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    [[nodiscard]] FT_Library get() const { return m_lib; }

private:
    FT_Library m_lib = nullptr;
};

std::shared_ptr<Library> library() {
    static std::mutex mutex;
    static std::weak_ptr<Library> shared;
    std::scoped_lock lock(mutex);
    std::shared_ptr<Library> lib = shared.lock();
    if (!lib) {
        lib = std::make_shared<Library>();
        if (lib->get() == nullptr) {
            os::reportError("text: FreeType cannot start");
            return nullptr;
        }
        shared = lib;
    }
    return lib;
}

// A channel of a pixel as 8 bits, and back (narrowing keeps the top bits).
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    constexpr explicit Channel(uint32_t m) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    [[nodiscard]] constexpr uint32_t get(uint32_t pixel) const {
        if (bits == 0) {
            return 0;
        }
        const uint32_t v = (pixel & mask) >> shift;
        const uint32_t max = mask >> shift;
        return v * 255 / max;
    }
    [[nodiscard]] constexpr uint32_t put(uint32_t v8) const {
        if (bits == 0) {
            return 0;
        }
        const uint32_t v = bits >= 8 ? v8 << (bits - 8) : v8 >> (8 - bits);
        return (v << shift) & mask;
    }
};

// The layout of a surface's pixels, known when the surface is made...
struct AnyLayout {
    Channel red, green, blue;
    uint32_t bytes;
};
// ...or when the program is built, for the layouts the game's text bitmap comes in, so that
// the pixel loop works with constants.
template <uint32_t Bytes, uint32_t Red, uint32_t Green, uint32_t Blue>
struct FixedLayout {
    static constexpr Channel red{Red};
    static constexpr Channel green{Green};
    static constexpr Channel blue{Blue};
    static constexpr uint32_t bytes = Bytes;
};
using Layout4444 = FixedLayout<2, 0xf00, 0xf0, 0xf>;
using Layout8888 = FixedLayout<4, 0xff0000, 0xff00, 0xff>;

template <typename Layout>
class Painter {
public:
    Painter(const Surface& s, uint32_t colour, Layout layout)
        : m_s(s), m_layout(layout), m_r(colour & 0xff), m_g((colour >> 8) & 0xff),
          m_b((colour >> 16) & 0xff),
          m_full(m_layout.red.put(m_r) | m_layout.green.put(m_g) | m_layout.blue.put(m_b)),
          m_lanes(uint64_t{m_r} | uint64_t{m_g} << 16 | uint64_t{m_b} << 32) {}

    [[nodiscard]] const Surface& surface() const { return m_s; }
    [[nodiscard]] uint32_t bytes() const { return m_layout.bytes; }

    // The pixel at p, inside the surface, fully covered.
    void fill(uint8_t* p) const {
        for (uint32_t i = 0; i < m_layout.bytes; ++i) {
            p[i] = uint8_t(m_full >> (8 * i));
        }
    }

    // The pixel at p, inside the surface, covered by the amount (at least the threshold).
    void cover(uint8_t* p, uint32_t coverage) const {
        // Fully covered, the old colour counts for nothing.
        uint32_t out = m_full;
        if (coverage < 255) {
            uint32_t old = 0;
            for (uint32_t i = 0; i < m_layout.bytes; ++i) {
                old |= uint32_t(p[i]) << (8 * i);
            }
            if constexpr (std::is_same_v<Layout, Layout4444>) {
                out = blend4444(old, coverage);
            } else {
                out = m_layout.red.put(blend(m_layout.red.get(old), m_r, coverage)) |
                      m_layout.green.put(blend(m_layout.green.get(old), m_g, coverage)) |
                      m_layout.blue.put(blend(m_layout.blue.get(old), m_b, coverage));
            }
        }
        for (uint32_t i = 0; i < m_layout.bytes; ++i) {
            p[i] = uint8_t(out >> (8 * i));
        }
    }

private:
    static uint32_t blend(uint32_t old, uint32_t colour, uint32_t coverage) {
        return (old * (255 - coverage) + colour * coverage + 127) / 255;
    }

    // blend() for the three 4-bit channels at once, each in a 16-bit lane of one word: no lane
    // passes 255 x 255 + 127, and (x + x / 256 + 1) / 256 is x / 255 for every such x.
    [[nodiscard]] uint32_t blend4444(uint32_t old, uint32_t coverage) const {
        constexpr uint64_t kOnes = 1 | uint64_t{1} << 16 | uint64_t{1} << 32;
        constexpr uint64_t kLow = 0xff * kOnes;
        const uint64_t nibbles =
            uint64_t(old >> 8 & 0xf) | uint64_t(old >> 4 & 0xf) << 16 | uint64_t(old & 0xf) << 32;
        const uint64_t x = nibbles * 17 * (255 - coverage) + m_lanes * coverage + 127 * kOnes;
        const uint64_t q = (x + (x >> 8 & kLow) + kOnes) >> 12;
        return uint32_t((q & 0xf) << 8 | (q >> 16 & 0xf) << 4 | (q >> 32 & 0xf));
    }

    const Surface& m_s;
    Layout m_layout;
    uint32_t m_r, m_g, m_b;
    uint32_t m_full;
    uint64_t m_lanes;
};

bool usableSurface(const Surface& s) {
    const uint32_t bytes = s.bitsPerPixel / 8;
    return (bytes == 2 || bytes == 4) && s.width <= s.pitch / bytes &&
           size_t(s.pitch) * s.height <= s.bits.size();
}

// A pixel of a glyph that is written: covered at least to the threshold.
struct GlyphInk {
    uint16_t col = 0;
    uint16_t row = 0;
    uint8_t coverage = 0;
};

// A glyph as drawn: the pixels it writes, from the top-left of its bitmap, which lies at
// (left, -top) from the pen on the baseline; the box holds every pixel written.
struct Glyph {
    // Loaded at all: a glyph that cannot be loaded is skipped without moving the pen.
    bool loaded = false;
    // The pen's move after it (26.6 pixels).
    FT_Pos advance = 0;
    int32_t left = 0;
    int32_t top = 0;
    TextBox box;
    // The fully covered pixels first, then the others: each pixel is written once a glyph, so
    // that their order within it does not matter, and the two kinds take two loops without a
    // test between them.
    std::vector<GlyphInk> ink;
    size_t fullInk = 0;
};

class FtFont final : public Font {
public:
    FtFont(std::shared_ptr<Library> lib, FT_Face face, int32_t cell, int32_t ascent,
           std::string file, bool bold)
        : Font(cell, ascent, std::move(file)), m_lib(std::move(lib)), m_face(face), m_bold(bold) {}
    ~FtFont() override { FT_Done_Face(m_face); }
    FtFont(const FtFont&) = delete;
    FtFont& operator=(const FtFont&) = delete;

    void draw(const Surface& surface, int32_t x, int32_t y, uint32_t colour,
              std::u32string_view chars) const {
        if (!usableSurface(surface)) {
            return;
        }
        const uint32_t bytes = surface.bitsPerPixel / 8;
        if (bytes == 2 && surface.redMask == 0xf00 && surface.greenMask == 0xf0 &&
            surface.blueMask == 0xf) {
            drawWith(Painter(surface, colour, Layout4444{}), x, y, chars);
        } else if (bytes == 4 && surface.redMask == 0xff0000 && surface.greenMask == 0xff00 &&
                   surface.blueMask == 0xff) {
            drawWith(Painter(surface, colour, Layout8888{}), x, y, chars);
        } else {
            const AnyLayout layout{Channel(surface.redMask), Channel(surface.greenMask),
                                   Channel(surface.blueMask), bytes};
            drawWith(Painter(surface, colour, layout), x, y, chars);
        }
    }

    [[nodiscard]] TextBox inkBox(int32_t x, int32_t y, std::u32string_view chars) const {
        TextBox box;
        placeGlyphs(chars, x, y, [&](const Glyph& g, int32_t left, int32_t top) {
            box = unite(
                box, {left + g.box.left, top + g.box.top, left + g.box.right, top + g.box.bottom});
        });
        return box;
    }

    [[nodiscard]] int32_t width(std::u32string_view chars) const {
        FT_Pos pen = 0;
        for (char32_t c : chars) {
            pen += glyph(c).advance;
        }
        return int32_t((pen + 32) >> 6);
    }

    [[nodiscard]] bool warm(char32_t c) const {
        if (m_glyphs.contains(c)) {
            return true;
        }
        if (m_glyphs.size() >= kMaxCachedGlyphs) {
            return false;
        }
        (void)render(c);
        return true;
    }

    [[nodiscard]] uint64_t renderedByDrawing() const { return m_renderedByDrawing; }

private:
    // Glyphs kept past this many are let go, so that a long run of new characters cannot grow
    // the cache without end: a few megabytes a font at the largest size.
    static constexpr size_t kMaxCachedGlyphs = 1024;

    // A glyph wholly inside the surface, its top-left at origin: every value the loops need is
    // a copy of its own, since the pixels' stores could alias anything reached through memory.
    template <typename P>
    static void paintInside(const P& painter, uint8_t* origin, size_t pitch, const GlyphInk* ink,
                            size_t full, size_t count) {
        const P local = painter;
        const size_t bytes = local.bytes();
        for (size_t i = 0; i < full; ++i) {
            local.fill(origin + size_t(ink[i].row) * pitch + size_t(ink[i].col) * bytes);
        }
        for (size_t i = full; i < count; ++i) {
            local.cover(origin + size_t(ink[i].row) * pitch + size_t(ink[i].col) * bytes,
                        ink[i].coverage);
        }
    }

    template <typename P>
    void drawWith(P painter, int32_t x, int32_t y, std::u32string_view chars) const {
        const Surface& s = painter.surface();
        // Held apart from the surface, which the pixels' stores could otherwise alias.
        uint8_t* const bits = s.bits.data();
        const size_t pitch = s.pitch;
        const uint32_t width = s.width;
        const uint32_t height = s.height;
        const size_t bytes = painter.bytes();
        placeGlyphs(chars, x, y, [&](const Glyph& g, int32_t left, int32_t top) {
            // Clipped pixel by pixel only when the glyph reaches past an edge.
            const bool inside = left + g.box.left >= 0 && top + g.box.top >= 0 &&
                                int64_t{left} + g.box.right <= int64_t{width} &&
                                int64_t{top} + g.box.bottom <= int64_t{height};
            if (inside) {
                paintInside(painter, bits + size_t(top) * pitch + size_t(left) * bytes, pitch,
                            g.ink.data(), g.fullInk, g.ink.size());
                return;
            }
            for (const GlyphInk& p : g.ink) {
                const int32_t px = left + p.col;
                const int32_t py = top + p.row;
                if (px >= 0 && py >= 0 && uint32_t(px) < width && uint32_t(py) < height) {
                    painter.cover(bits + size_t(py) * pitch + size_t(px) * bytes, p.coverage);
                }
            }
        });
    }

    // Hands each glyph of the text to f with the top-left of its pixels.
    template <typename F>
    void placeGlyphs(std::u32string_view chars, int32_t x, int32_t y, F f) const {
        const int32_t baseline = y + ascent();
        FT_Pos pen = FT_Pos(x) * 64;
        for (char32_t c : chars) {
            const Glyph& g = glyph(c);
            if (!g.loaded) {
                continue;
            }
            f(g, int32_t((pen + 32) >> 6) + g.left, baseline - g.top);
            pen += g.advance;
        }
    }

    // The glyph of a character, rendered once and kept: every text is drawn many times over
    // (its shadow's copies, then itself).
    const Glyph& glyph(char32_t c) const {
        if (auto it = m_glyphs.find(c); it != m_glyphs.end()) {
            return it->second;
        }
        if (m_glyphs.size() >= kMaxCachedGlyphs) {
            m_glyphs.clear();
        }
        ++m_renderedByDrawing;
        return render(c);
    }

    const Glyph& render(char32_t c) const {
        Glyph& g = m_glyphs[c];
        const FT_Int32 flags = m_bold ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
        if (FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, FT_ULong(c)), flags) != 0) {
            return g;
        }
        g.loaded = true;
        FT_GlyphSlot slot = m_face->glyph;
        if (m_bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            // GDI's synthetic bold: one pixel wider, one pixel further.
            FT_Outline_EmboldenXY(&slot->outline, 64, 0);
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            for (uint32_t row = 0; row < bm.rows && row <= UINT16_MAX; ++row) {
                const uint8_t* line = bm.buffer + ptrdiff_t(row) * bm.pitch;
                for (uint32_t col = 0; col < bm.width && col <= UINT16_MAX; ++col) {
                    uint32_t coverage = 0;
                    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                        coverage = line[col] * 255u / std::max(1u, uint32_t(bm.num_grays - 1));
                    } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                        coverage = (line[col / 8] >> (7 - col % 8)) & 1 ? 255 : 0;
                    }
                    if (coverage >= kCoverageThreshold) {
                        g.ink.push_back({uint16_t(col), uint16_t(row), uint8_t(coverage)});
                        g.box = unite(g.box, {int32_t(col), int32_t(row), int32_t(col) + 1,
                                              int32_t(row) + 1});
                    }
                }
            }
            const auto partial = std::stable_partition(
                g.ink.begin(), g.ink.end(), [](const GlyphInk& p) { return p.coverage == 255; });
            g.fullInk = size_t(partial - g.ink.begin());
        }
        g.advance = slot->advance.x + (m_bold ? 64 : 0);
        return g;
    }

    std::shared_ptr<Library> m_lib;
    FT_Face m_face;
    bool m_bold;
    mutable std::unordered_map<char32_t, Glyph> m_glyphs;
    mutable uint64_t m_renderedByDrawing = 0;
};

} // namespace

bool isFontInstalled(std::string_view name) {
    initFontconfig();
    const std::string family(name);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    bool found = false;
    for (int i = 0; set != nullptr && i < set->nfont && !found; ++i) {
        found = patternHasName(set->fonts[i], FC_FULLNAME, name) ||
                patternHasName(set->fonts[i], FC_FAMILY, name);
    }
    if (set != nullptr) {
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

std::unique_ptr<Font> createFont(const FontDesc& desc) {
    if (desc.height < 1 || desc.height > kMaxCellHeight) {
        os::reportError("text: cell height %d refused", desc.height);
        return nullptr;
    }
    std::shared_ptr<Library> lib = library();
    const std::optional<FontFile> file = findFontFile(desc);
    if (!lib || !file) {
        os::reportError("text: no font for \"%s\"", desc.face.c_str());
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib->get(), file->path.c_str(), file->index, &face) != 0) {
        os::reportError("text: cannot load %s", file->path.c_str());
        return nullptr;
    }
    // A cell height is the Windows ascent plus descent; the em follows from their ratio.
    int64_t ascender = face->ascender;
    int64_t descender = -int64_t(face->descender);
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
        ascender = os2->usWinAscent;
        descender = os2->usWinDescent;
    }
    bool sized = false;
    int32_t ascent = desc.height;
    if (FT_IS_SCALABLE(face) && ascender + descender > 0) {
        const int64_t em = int64_t(desc.height) * 64 * face->units_per_EM / (ascender + descender);
        sized = FT_Set_Char_Size(face, 0, FT_F26Dot6(std::max<int64_t>(em, 1)), 72, 72) == 0;
        ascent = int32_t((int64_t(desc.height) * ascender * 2 + (ascender + descender)) /
                         (2 * (ascender + descender)));
    } else if (face->num_fixed_sizes > 0) {
        sized = FT_Select_Size(face, 0) == 0;
        ascent = int32_t(face->size->metrics.ascender >> 6);
    }
    if (!sized) {
        os::reportError("text: cannot size %s at %d", file->path.c_str(), desc.height);
        FT_Done_Face(face);
        return nullptr;
    }
    return std::make_unique<FtFont>(std::move(lib), face, desc.height, ascent, file->path,
                                    desc.weight >= kWeightSemiBold);
}

void drawText(const Font& font, const Surface& surface, int32_t x, int32_t y, uint32_t colour,
              std::string_view cp932) {
    static_cast<const FtFont&>(font).draw(surface, x, y, colour, decodeCp932(cp932));
}

TextBox textInkBox(const Font& font, int32_t x, int32_t y, std::string_view cp932) {
    return static_cast<const FtFont&>(font).inkBox(x, y, decodeCp932(cp932));
}

int32_t textWidth(const Font& font, std::string_view cp932) {
    return static_cast<const FtFont&>(font).width(decodeCp932(cp932));
}

void drawTextUtf8(const Font& font, const Surface& surface, int32_t x, int32_t y, uint32_t colour,
                  std::string_view utf8) {
    static_cast<const FtFont&>(font).draw(surface, x, y, colour, decodeUtf8(utf8));
}

int32_t textWidthUtf8(const Font& font, std::string_view utf8) {
    return static_cast<const FtFont&>(font).width(decodeUtf8(utf8));
}

bool warmGlyph(const Font& font, char32_t c) {
    return static_cast<const FtFont&>(font).warm(c);
}

uint64_t glyphsRenderedByDrawing(const Font& font) {
    return static_cast<const FtFont&>(font).renderedByDrawing();
}

} // namespace text
