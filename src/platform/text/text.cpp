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

    explicit Channel(uint32_t m) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    [[nodiscard]] uint32_t get(uint32_t pixel) const {
        if (bits == 0) {
            return 0;
        }
        const uint32_t v = (pixel & mask) >> shift;
        const uint32_t max = mask >> shift;
        return v * 255 / max;
    }
    [[nodiscard]] uint32_t put(uint32_t v8) const {
        if (bits == 0) {
            return 0;
        }
        const uint32_t v = bits >= 8 ? v8 << (bits - 8) : v8 >> (8 - bits);
        return (v << shift) & mask;
    }
};

class Painter {
public:
    Painter(const Surface& s, uint32_t colour)
        : m_s(s), m_red(s.redMask), m_green(s.greenMask), m_blue(s.blueMask), m_r(colour & 0xff),
          m_g((colour >> 8) & 0xff), m_b((colour >> 16) & 0xff), m_bytes(s.bitsPerPixel / 8) {}

    [[nodiscard]] bool usable() const {
        return (m_bytes == 2 || m_bytes == 4) && m_s.width <= m_s.pitch / m_bytes &&
               size_t(m_s.pitch) * m_s.height <= m_s.bits.size();
    }

    void cover(int32_t x, int32_t y, uint32_t coverage) {
        if (coverage < kCoverageThreshold || x < 0 || y < 0 || uint32_t(x) >= m_s.width ||
            uint32_t(y) >= m_s.height) {
            return;
        }
        uint8_t* p = m_s.bits.data() + size_t(y) * m_s.pitch + size_t(x) * m_bytes;
        uint32_t old = 0;
        for (uint32_t i = 0; i < m_bytes; ++i) {
            old |= uint32_t(p[i]) << (8 * i);
        }
        const uint32_t out = m_red.put(blend(m_red.get(old), m_r, coverage)) |
                             m_green.put(blend(m_green.get(old), m_g, coverage)) |
                             m_blue.put(blend(m_blue.get(old), m_b, coverage));
        for (uint32_t i = 0; i < m_bytes; ++i) {
            p[i] = uint8_t(out >> (8 * i));
        }
    }

private:
    static uint32_t blend(uint32_t old, uint32_t colour, uint32_t coverage) {
        return (old * (255 - coverage) + colour * coverage + 127) / 255;
    }

    const Surface& m_s;
    Channel m_red, m_green, m_blue;
    uint32_t m_r, m_g, m_b;
    uint32_t m_bytes;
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
        Painter painter(surface, colour);
        if (!painter.usable()) {
            return;
        }
        const int32_t baseline = y + ascent();
        (void)walk(chars, FT_Pos(x) * 64, [&](FT_GlyphSlot slot, FT_Pos pen) {
            if (m_bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
                // GDI's synthetic bold: one pixel wider, one pixel further.
                FT_Outline_EmboldenXY(&slot->outline, 64, 0);
            }
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                paint(painter, slot, int32_t((pen + 32) >> 6) + slot->bitmap_left,
                      baseline - slot->bitmap_top);
            }
        });
    }

    [[nodiscard]] int32_t width(std::u32string_view chars) const {
        return int32_t((walk(chars, 0, [](FT_GlyphSlot, FT_Pos) {}) + 32) >> 6);
    }

private:
    // Loads each glyph of the text in turn and hands it to f with the pen position before it
    // (26.6 pixels); returns the pen after the last.
    template <typename F>
    FT_Pos walk(std::u32string_view chars, FT_Pos pen, F f) const {
        const FT_Int32 flags = m_bold ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
        for (char32_t c : chars) {
            const FT_UInt glyph = FT_Get_Char_Index(m_face, FT_ULong(c));
            if (FT_Load_Glyph(m_face, glyph, flags) != 0) {
                continue;
            }
            f(m_face->glyph, pen);
            pen += m_face->glyph->advance.x + (m_bold ? 64 : 0);
        }
        return pen;
    }

    static void paint(Painter& painter, FT_GlyphSlot slot, int32_t left, int32_t top) {
        const FT_Bitmap& bm = slot->bitmap;
        for (uint32_t row = 0; row < bm.rows; ++row) {
            const uint8_t* line = bm.buffer + ptrdiff_t(row) * bm.pitch;
            for (uint32_t col = 0; col < bm.width; ++col) {
                uint32_t coverage = 0;
                if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    coverage = line[col] * 255u / std::max(1u, uint32_t(bm.num_grays - 1));
                } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                    coverage = (line[col / 8] >> (7 - col % 8)) & 1 ? 255 : 0;
                }
                painter.cover(left + int32_t(col), top + int32_t(row), coverage);
            }
        }
    }

    std::shared_ptr<Library> m_lib;
    FT_Face m_face;
    bool m_bold;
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

} // namespace text
