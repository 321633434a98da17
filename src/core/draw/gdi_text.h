// Japanese text drawn with the system's fonts into one shared bitmap, turned into an alpha mask
// with soft edges and copied into a rectangle of a texture. Everything runs on the thread that
// calls it (the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/gfx/gfx.h"
#include "platform/text/text.h"

// Formats the text bitmap can be made in (16-bit words 0xARGB, 32-bit words 0xAARRGGBB).
enum class TextBitmapFormat : int32_t {
    None,
    X8R8G8B8,
    A8R8G8B8,
    X1R5G5B5,
    R5G6B5,
    A1R5G5B5,
    A4R4G4B4,
};

inline constexpr uint32_t kTextBitmapWidth = 1024;
inline constexpr uint32_t kTextBitmapRows = 128;
// One row more than is used, as the bitmap has always been made.
inline constexpr uint32_t kTextBitmapAllocatedRows = 129;
inline constexpr int32_t kGdiFontCount = 10;

// The text bitmap: top-down, kTextBitmapAllocatedRows rows of m_stride bytes.
struct TextBitmap {
    std::unique_ptr<uint8_t[]> m_bits;
    TextBitmapFormat m_format = TextBitmapFormat::None;
    uint32_t m_bitsPerPixel = 0;
    uint32_t m_stride = 0;
    uint32_t m_imageSize = 0;
    uint32_t m_width = 0;
    uint32_t m_rows = 0;
    // Every pixel outside this box is zero, so that the next text clears only the box.
    text::TextBox m_dirty;

    [[nodiscard]] text::Surface surface() const;
};

// One row of the font table.
struct GdiFontRow {
    const char* face;
    int32_t height;
    int32_t weight;
};

struct GdiTextInf {
    TextBitmap m_bitmap;
    std::unique_ptr<text::Font> m_fonts[kGdiFontCount];
    // "メイリオ" is installed under that very name (the face table's stand-ins do not count).
    bool m_hasMeiryo = false;
};
extern GdiTextInf g_gdiText;

// The font table's row for a font index (outside 0-8: index 9), by whether "メイリオ" is there.
[[nodiscard]] GdiFontRow gdiFontRow(int32_t fontIndex, bool hasMeiryo);

// The font asked of the text layer for that row.
[[nodiscard]] text::FontDesc gdiFontDesc(int32_t fontIndex, bool hasMeiryo);

// Rows of the bitmap a font height uses: max(height, 17) x 2 + 12, at most the bitmap's rows.
[[nodiscard]] int32_t textRowsUsed(int32_t fontHeight);

// At start: looks for "メイリオ", makes the bitmap (A4R4G4B4, else A8R8G8B8) and the ten fonts.
// False when the bitmap or a font could not be made (text is then drawn without it).
[[nodiscard]] bool selectFonts();
// At the end of the run: the bitmap and the fonts.
void releaseFonts();

[[nodiscard]] bool createDib(TextBitmapFormat format);
void releaseDib();

// A rectangle of the text bitmap handed to a texture: rows of pitch bytes, top row first.
struct TextPixels {
    std::span<const uint8_t> bits;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    TextBitmapFormat format = TextBitmapFormat::None;
    // The part of the rectangle the text drew on (from its top-left): every pixel outside it
    // is zero, so that a texture which knows what the rectangle held writes only what changed.
    gfx::Rect ink;
};

// Level 0 of a texture as drawTextToTexture sees it; the texture side writes the pixels.
class TextTarget {
public:
    virtual ~TextTarget() = default;
    [[nodiscard]] virtual uint32_t width() const = 0;
    [[nodiscard]] virtual uint32_t height() const = 0;
    // Writes the pixels, unscaled and converted to the texture's format, with their top-left
    // at (x, y), which lies inside the texture with the whole rectangle; 0 or a negative error.
    [[nodiscard]] virtual int32_t writeTextPixels(int32_t x, int32_t y,
                                                  const TextPixels& pixels) = 0;
};

// Draws the text (CP932, NUL-terminated) with the font of the index at x in the bitmap, turns
// it into a mask and copies it into the destination rectangle of the texture. Colours are
// GDI's 0x00BBGGRR. With an advance, each character is placed advance pixels after the last.
// Returns the copy's result: 0, or negative when nothing could be copied.
[[nodiscard]] int32_t drawTextToTexture(const gfx::Rect& dest, int32_t x, int32_t fontHeight,
                                        uint32_t textColour, uint32_t shadowColour,
                                        const char* text, TextTarget* texture, int32_t fontIndex,
                                        int32_t advance, bool shadow);

// The glyphs of text a scene will show, rendered a few a tick on this thread before the text is
// first drawn, so that no frame that shows a new line renders its characters: the queue holds
// each font's character once and is dropped with the fonts. Text queued ahead is warmed before
// everything queued without, for text that is shown sooner or matters more.
void queueGlyphWarming(int32_t fontIndex, std::string_view cp932, bool ahead = false);
void clearGlyphWarming();
// Renders the next count glyphs of the queue; a font that keeps as many glyphs as it may is
// warmed no further, so that warming never lets a drawn glyph go.
void warmQueuedGlyphs(int32_t count);
[[nodiscard]] size_t glyphsQueuedForWarming();
// Glyphs the font of the index has rendered while drawing, since it was made (0 without it).
[[nodiscard]] uint64_t glyphsRenderedByDrawing(int32_t fontIndex);

// Gives the transparent pixels of the first rows the colour of their opaque neighbours.
void bleedColours(int32_t rows);

// Tests: draw calls go here instead of to the fonts (null puts the fonts back).
using TextOutHook = std::function<void(int32_t fontIndex, const text::Surface& surface, int32_t x,
                                       int32_t y, uint32_t colour, std::string_view text)>;
void setTextOutHookForTest(TextOutHook hook);
// Tests: no bitmap, no fonts, no hook.
void resetGdiTextForTest();
