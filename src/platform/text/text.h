// Text drawn with installed fonts into CPU bitmaps, the way the game's text code expects a GDI
// font to draw: faces asked for by their Windows names, sized by cell height, text given in
// CP932 and drawn at the top-left of its cell in one colour over a transparent background.
// Also the CP932 conversions the rest of the game goes through.
//
// Face names are mapped by a table of this layer's own to the installed Japanese fonts
// ("ＭＳ ゴシック" to IPAGothic, "ＭＳ 明朝" to IPAMincho, "メイリオ" to IPAGothic), since
// fontconfig alone would match those names to a Latin font; a face neither installed under its
// own name nor in the table takes whatever fontconfig finds for Japanese.
//
// Drawing writes like GDI does: a pixel the text covers takes the colour blended over its old
// colour by the coverage, and every bit of it outside the red, green and blue masks (the alpha
// bits) is cleared; pixels covered less than half are left untouched, so that faint fringes do
// not become dark opaque pixels. Pixels the text does not cover are never written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace text {

inline constexpr int32_t kWeightNormal = 400;
inline constexpr int32_t kWeightSemiBold = 600;
inline constexpr int32_t kWeightBold = 700;

struct FontDesc {
    // The face name as the game asks for it (UTF-8).
    std::string face;
    // Cell height in pixels: ascent plus descent.
    int32_t height = 16;
    // 400 normal; 600 and above are drawn emboldened.
    int32_t weight = kWeightNormal;
    // Pitch and family only steer the choice when neither the face nor the table finds a font.
    bool fixedPitch = false;
    bool roman = false;
};

// A face at one size; made and used on one thread at a time.
class Font {
public:
    virtual ~Font() = default;
    [[nodiscard]] int32_t cellHeight() const { return m_cellHeight; }
    [[nodiscard]] int32_t ascent() const { return m_ascent; }
    // The file the face was loaded from.
    [[nodiscard]] const std::string& file() const { return m_file; }

protected:
    Font(int32_t cellHeight, int32_t ascent, std::string file)
        : m_cellHeight(cellHeight), m_ascent(ascent), m_file(std::move(file)) {}

private:
    int32_t m_cellHeight;
    int32_t m_ascent;
    std::string m_file;
};

// A font for the description; null (and a line on standard error) when no face can be loaded.
[[nodiscard]] std::unique_ptr<Font> createFont(const FontDesc& desc);

// True when an installed font has this full name or family name itself (UTF-8), not through
// the face table or a fallback.
[[nodiscard]] bool isFontInstalled(std::string_view name);

// A CPU bitmap of 16 or 32 bits a pixel, little-endian words, top row first. The masks say
// which bits hold red, green and blue; the other bits are alpha (or unused).
struct Surface {
    std::span<uint8_t> bits;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t bitsPerPixel = 32;
    uint32_t redMask = 0xff0000;
    uint32_t greenMask = 0xff00;
    uint32_t blueMask = 0xff;
};

// A rectangle of pixels, right and bottom exclusive; empty when right <= left or bottom <= top.
struct TextBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
};
[[nodiscard]] inline TextBox intersect(const TextBox& a, const TextBox& b) {
    return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
            a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}
// The smallest box holding both (an empty one holds nothing).
[[nodiscard]] inline TextBox unite(const TextBox& a, const TextBox& b) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
            a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

// Draws CP932 text with the top-left of its first cell at (x, y), clipped to the surface.
// colour is in GDI's byte order: 0x00BBGGRR.
void drawText(const Font& font, const Surface& surface, int32_t x, int32_t y, uint32_t colour,
              std::string_view cp932);
// The pixels drawText of the same text at (x, y) may write, before clipping: no pixel outside
// the box is ever written.
[[nodiscard]] TextBox textInkBox(const Font& font, int32_t x, int32_t y, std::string_view cp932);
// The pixels the pen moves across CP932 text drawn with the font.
[[nodiscard]] int32_t textWidth(const Font& font, std::string_view cp932);

// The same for UTF-8 text, in the layer's own windows: every character as written, those
// CP932 lacks too.
void drawTextUtf8(const Font& font, const Surface& surface, int32_t x, int32_t y, uint32_t colour,
                  std::string_view utf8);
[[nodiscard]] int32_t textWidthUtf8(const Font& font, std::string_view utf8);

// Renders a character's glyph ahead of its first drawing, so that drawing finds it kept; true
// when the glyph is kept after the call, false when the font keeps as many glyphs as it may
// (none is let go for it).
[[nodiscard]] bool warmGlyph(const Font& font, char32_t c);
// Glyphs the font has rendered while drawing or measuring text, since it was made.
[[nodiscard]] uint64_t glyphsRenderedByDrawing(const Font& font);

// CP932 <-> UTF-8. Bytes or characters that have no counterpart become '?'.
[[nodiscard]] std::string cp932ToUtf8(std::string_view cp932);
[[nodiscard]] std::string utf8ToCp932(std::string_view utf8);
// CP932 to code points, for drawing.
[[nodiscard]] std::u32string decodeCp932(std::string_view cp932);
// UTF-8 to code points; bytes that are not UTF-8 become '?'.
[[nodiscard]] std::u32string decodeUtf8(std::string_view utf8);

} // namespace text
