#include "core/draw/gdi_text.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/files/cp932.h"
#include "core/log/log.h"

GdiTextInf g_gdiText;

namespace {

struct FormatRow {
    TextBitmapFormat format;
    uint32_t bits;
    uint32_t alpha, red, green, blue;
};
// Formats without bit fields take the plain RGB layout of their depth.
constexpr FormatRow kFormats[] = {
    {TextBitmapFormat::X8R8G8B8, 32, 0, 0xff0000, 0xff00, 0xff},
    {TextBitmapFormat::A8R8G8B8, 32, 0xff000000, 0xff0000, 0xff00, 0xff},
    {TextBitmapFormat::X1R5G5B5, 16, 0, 0x7c00, 0x3e0, 0x1f},
    {TextBitmapFormat::R5G6B5, 16, 0, 0xf800, 0x7e0, 0x1f},
    {TextBitmapFormat::A1R5G5B5, 16, 0x8000, 0x7c00, 0x3e0, 0x1f},
    {TextBitmapFormat::A4R4G4B4, 16, 0xf000, 0xf00, 0xf0, 0xf},
};

const FormatRow* findFormat(TextBitmapFormat format) {
    for (const FormatRow& row : kFormats) {
        if (row.format == format) {
            return &row;
        }
    }
    return nullptr;
}

struct FontChoice {
    GdiFontRow with;
    GdiFontRow without;
};
constexpr const char* kMeiryo = "メイリオ";
constexpr const char* kGothic = "ＭＳ ゴシック";
constexpr const char* kMincho = "ＭＳ 明朝";
constexpr FontChoice kFontTable[kGdiFontCount] = {
    {{kMeiryo, 48, text::kWeightNormal}, {kGothic, 32, text::kWeightNormal}},
    {{kMincho, 32, text::kWeightSemiBold}, {kMincho, 32, text::kWeightSemiBold}},
    {{kMeiryo, 16, text::kWeightNormal}, {kGothic, 15, text::kWeightBold}},
    {{kMincho, 15, text::kWeightBold}, {kMincho, 15, text::kWeightBold}},
    {{kMeiryo, 60, text::kWeightNormal}, {kGothic, 40, text::kWeightNormal}},
    {{kMincho, 40, text::kWeightSemiBold}, {kMincho, 40, text::kWeightSemiBold}},
    {{kMeiryo, 16, text::kWeightNormal}, {kGothic, 15, text::kWeightBold}},
    {{kMincho, 15, text::kWeightBold}, {kMincho, 15, text::kWeightBold}},
    {{kMeiryo, 42, text::kWeightNormal}, {kGothic, 28, text::kWeightNormal}},
    {{kMeiryo, 36, text::kWeightNormal}, {kGothic, 24, text::kWeightNormal}},
};

int32_t fontSlot(int32_t fontIndex) {
    return fontIndex >= 0 && fontIndex <= 8 ? fontIndex : 9;
}

TextOutHook g_textOutHook;

// Characters to warm, each with its font's slot, in the order queued; m_next is the first not
// yet warmed, and those queued ahead end at m_aheadEnd (when it is past m_next).
struct GlyphWarming {
    std::vector<std::pair<int32_t, char32_t>> m_glyphs;
    std::unordered_set<uint64_t> m_queued;
    size_t m_next = 0;
    size_t m_aheadEnd = 0;
};
GlyphWarming g_warming;

void textOut(int32_t fontIndex, const text::Surface& surface, int32_t x, int32_t y, uint32_t colour,
             std::string_view str) {
    if (g_textOutHook) {
        g_textOutHook(fontIndex, surface, x, y, colour, str);
        return;
    }
    if (const text::Font* font = g_gdiText.m_fonts[fontSlot(fontIndex)].get()) {
        text::drawText(*font, surface, x, y, colour, str);
    }
}

using text::intersect;
using text::TextBox;
using text::unite;

TextBox grow(const TextBox& a, int32_t by) {
    return a.empty() ? a : TextBox{a.left - by, a.top - by, a.right + by, a.bottom + by};
}

// The pixels of each format: a little-endian word, its alpha and its colour channels. Every
// pass below is made for one format, so that its pixel loop holds no test of the format.
struct Argb8888 {
    static constexpr uint32_t kBytes = 4;
    static uint32_t load(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    static void store(uint8_t* p, uint32_t w) {
        p[0] = uint8_t(w), p[1] = uint8_t(w >> 8), p[2] = uint8_t(w >> 16), p[3] = uint8_t(w >> 24);
    }
    static uint32_t invert(uint32_t w) { return w ^ 0xff000000u; }
    static uint32_t alpha(uint32_t w) { return w >> 24; }
    static uint32_t red(uint32_t w) { return (w >> 16) & 0xff; }
    static uint32_t green(uint32_t w) { return (w >> 8) & 0xff; }
    static uint32_t blue(uint32_t w) { return w & 0xff; }
    // Alpha stays what it was (0).
    static uint32_t bled(uint32_t w, uint32_t r, uint32_t g, uint32_t b) {
        return (w & 0xff000000u) | r << 16 | g << 8 | b;
    }
};
struct Argb1555 {
    static constexpr uint32_t kBytes = 2;
    static uint32_t load(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
    static void store(uint8_t* p, uint32_t w) { p[0] = uint8_t(w), p[1] = uint8_t(w >> 8); }
    static uint32_t invert(uint32_t w) { return w ^ 0x8000u; }
};
struct Argb4444 {
    static constexpr uint32_t kBytes = 2;
    static uint32_t load(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
    static void store(uint8_t* p, uint32_t w) { p[0] = uint8_t(w), p[1] = uint8_t(w >> 8); }
    // A clear nibble turns full, a full one clear, any other full.
    static uint32_t invert(uint32_t w) {
        const uint32_t a = w >> 12;
        return (w & 0x0fff) | uint32_t(a == 15 ? 0 : 15) << 12;
    }
    static uint32_t alpha(uint32_t w) { return w >> 12; }
    static uint32_t red(uint32_t w) { return (w >> 8) & 15; }
    static uint32_t green(uint32_t w) { return (w >> 4) & 15; }
    static uint32_t blue(uint32_t w) { return w & 15; }
    // The 4-bit bitmap's bled colours are half as bright, as they have always been.
    static uint32_t bled(uint32_t, uint32_t r, uint32_t g, uint32_t b) {
        return (r / 2) << 8 | (g / 2) << 4 | (b / 2);
    }
};

uint8_t* pixelAt(uint32_t x, uint32_t y) {
    const TextBitmap& b = g_gdiText.m_bitmap;
    return b.m_bits.get() + size_t(y) * b.m_stride + size_t(x) * (b.m_bitsPerPixel / 8);
}

// GDI clears the alpha of every pixel it writes; complementing the alpha before and after
// drawing leaves the written pixels opaque and all others transparent. Outside the box
// nothing is written, and the two complements cancel there.
template <typename P>
void invertAlpha(const TextBox& box) {
    for (int32_t y = box.top; y < box.bottom; ++y) {
        uint8_t* p = pixelAt(uint32_t(box.left), uint32_t(y));
        for (int32_t x = box.left; x < box.right; ++x, p += P::kBytes) {
            P::store(p, P::invert(P::load(p)));
        }
    }
}

// The first complement over a box known to be clear: every pixel's alpha full. One row is
// made and copied to the others.
template <typename P>
void fillAlpha(const TextBox& box) {
    if (box.empty()) {
        return;
    }
    uint8_t* first = pixelAt(uint32_t(box.left), uint32_t(box.top));
    for (int32_t x = box.left; x < box.right; ++x) {
        P::store(first + size_t(x - box.left) * P::kBytes, P::invert(0));
    }
    for (int32_t y = box.top + 1; y < box.bottom; ++y) {
        std::memcpy(pixelAt(uint32_t(box.left), uint32_t(y)), first,
                    size_t(box.right - box.left) * P::kBytes);
    }
}

// Soft edges for the 4-bit mask: each transparent pixel in the box takes a weighted share of the
// alpha around it, orthogonal neighbours counting twice. The alpha is read from a copy of the box
// and its border (nothing past the bitmap's right edge).
void softenAlpha(const TextBox& box) {
    if (box.empty()) {
        return;
    }
    const int32_t w = box.right - box.left + 2;
    const int32_t h = box.bottom - box.top + 2;
    thread_local std::vector<uint8_t> alphas;
    alphas.assign(size_t(w) * size_t(h), 0);
    for (int32_t y = box.top - 1; y <= box.bottom; ++y) {
        const int32_t right = std::min(box.right + 1, int32_t(kTextBitmapWidth));
        const uint8_t* p = pixelAt(uint32_t(box.left - 1), uint32_t(y));
        uint8_t* a = &alphas[size_t(y - box.top + 1) * size_t(w)];
        for (int32_t x = box.left - 1; x < right; ++x, p += 2) {
            *a++ = uint8_t(p[1] >> 4);
        }
    }
    for (int32_t y = box.top; y < box.bottom; ++y) {
        const uint8_t* up = &alphas[size_t(y - box.top) * size_t(w) + 1];
        const uint8_t* at = up + w;
        const uint8_t* down = at + w;
        uint8_t* p = pixelAt(uint32_t(box.left), uint32_t(y));
        for (int32_t i = 0; i < box.right - box.left; ++i, p += 2) {
            if (at[i] != 0) {
                continue;
            }
            const uint32_t orthogonal = at[i - 1] + at[i + 1] + up[i] + down[i];
            const uint32_t diagonal = up[i - 1] + up[i + 1] + down[i - 1] + down[i + 1];
            const uint32_t alpha = (2 * orthogonal + diagonal) / 14;
            p[1] = uint8_t((p[1] & 0x0f) | alpha << 4);
        }
    }
}

// The second complement and the softening at once, for what the fonts drew themselves: they
// write alpha 0 on every pixel they touch, so that after the first complement the drawn pixels
// are the ones with alpha 0, and after the second every alpha is full or clear. A clear pixel
// the softening reaches then takes (2 x 15 x orthogonal + 15 x diagonal) / 14 of its drawn
// neighbours, which is 2 x orthogonal + diagonal, as no count passes 12.
void finishOwnMask4444(const TextBox& drawn, int32_t rows) {
    const TextBox work = intersect(grow(drawn, 1), {0, 0, int32_t(kTextBitmapWidth), rows});
    if (work.empty()) {
        return;
    }
    const TextBox soft = intersect(work, {1, 1, int32_t(kTextBitmapWidth), rows - 1});
    // Whether each pixel of the box was drawn, with a clear border around it.
    const int32_t w = work.right - work.left + 2;
    const int32_t h = work.bottom - work.top + 2;
    thread_local std::vector<uint8_t> drawnAt;
    drawnAt.assign(size_t(w) * size_t(h), 0);
    // Counts and pointers are held in locals throughout: every store here is of bytes, which
    // could alias anything else read through memory.
    const size_t drawnWidth = size_t(drawn.right - drawn.left);
    for (int32_t y = drawn.top; y < drawn.bottom; ++y) {
        const uint8_t* p = pixelAt(uint32_t(drawn.left), uint32_t(y));
        uint8_t* d =
            &drawnAt[size_t(y - work.top + 1) * size_t(w) + size_t(drawn.left - work.left + 1)];
        for (size_t i = 0; i < drawnWidth; ++i) {
            d[i] = (p[2 * i + 1] >> 4) == 0 ? 1 : 0;
        }
    }
    // Each row's alphas first, eight pixels a step in the bytes of one word (no sum passes 12,
    // so that no byte carries into the next), then written into the pixels.
    const int32_t n = work.right - work.left;
    thread_local std::vector<uint8_t> alphas;
    alphas.resize(size_t(n) + 8);
    const auto word = [](const uint8_t* q) {
        uint64_t v;
        std::memcpy(&v, q, 8);
        return v;
    };
    for (int32_t y = work.top; y < work.bottom; ++y) {
        const uint8_t* up = &drawnAt[size_t(y - work.top) * size_t(w) + 1];
        const uint8_t* at = up + w;
        const uint8_t* down = at + w;
        const bool softRow = y >= soft.top && y < soft.bottom;
        int32_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const uint64_t self = word(at + i);
            uint64_t spread = 0;
            if (softRow) {
                const uint64_t sides = word(at + i - 1) + word(at + i + 1);
                const uint64_t above = word(up + i) + word(down + i);
                const uint64_t corners =
                    word(up + i - 1) + word(up + i + 1) + word(down + i - 1) + word(down + i + 1);
                spread = 2 * (sides + above) + corners;
            }
            const uint64_t full = self * 0xff;
            const uint64_t alpha = (spread & ~full) | (full & 0x0f0f0f0f0f0f0f0full);
            std::memcpy(&alphas[size_t(i)], &alpha, 8);
        }
        for (; i < n; ++i) {
            const uint32_t orthogonal = at[i - 1] + at[i + 1] + up[i] + down[i];
            const uint32_t diagonal = up[i - 1] + up[i + 1] + down[i - 1] + down[i + 1];
            const uint32_t spread = softRow ? 2 * orthogonal + diagonal : 0;
            alphas[size_t(i)] = uint8_t(at[i] != 0 ? 15 : spread);
        }
        // Column 0 is never softened.
        if (softRow && soft.left > work.left) {
            alphas[0] = uint8_t(at[0] != 0 ? 15 : 0);
        }
        uint8_t* p = pixelAt(uint32_t(work.left), uint32_t(y));
        const uint8_t* a = alphas.data();
        for (size_t k = 0; k < size_t(n); ++k) {
            p[2 * k + 1] = uint8_t((p[2 * k + 1] & 0x0f) | a[k] << 4);
        }
    }
}

// Gives the transparent pixels of the box the colour of their opaque neighbours (those inside
// the bitmap, the lower ones only above its last used row).
template <typename P>
void bleedBox(const TextBox& box) {
    const uint32_t stride = g_gdiText.m_bitmap.m_stride;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        uint8_t* p = pixelAt(uint32_t(box.left), uint32_t(y));
        const bool hasUp = y > 0;
        const bool hasDown = y + 1 < int32_t(kTextBitmapRows);
        for (int32_t x = box.left; x < box.right; ++x, p += P::kBytes) {
            const uint32_t self = P::load(p);
            if (P::alpha(self) != 0) {
                continue;
            }
            uint32_t r = 0, g = 0, b = 0, count = 0;
            const auto take = [&](const uint8_t* q) {
                const uint32_t n = P::load(q);
                if (P::alpha(n) != 0) {
                    r += P::red(n), g += P::green(n), b += P::blue(n);
                    ++count;
                }
            };
            if (x > 0) {
                take(p - P::kBytes);
            }
            if (x + 1 < int32_t(kTextBitmapWidth)) {
                take(p + P::kBytes);
            }
            if (hasUp) {
                take(p - stride);
            }
            if (hasDown) {
                take(p + stride);
            }
            if (count > 1) {
                r /= count, g /= count, b /= count;
            }
            P::store(p, P::bled(self, r, g, b));
        }
    }
}

// The passes after drawing, over the box the text drew on within its first rows.
template <typename P>
void finishMask(const TextBox& drawn, int32_t rows, bool soften, bool ownFonts) {
    const TextBox bled = intersect(grow(drawn, 2), {0, 0, int32_t(kTextBitmapWidth), rows});
    if (!soften) {
        invertAlpha<P>(drawn);
        bleedBox<P>(bled);
        return;
    }
    if (!ownFonts) {
        invertAlpha<P>(drawn);
        softenAlpha(intersect(grow(drawn, 1), {1, 1, int32_t(kTextBitmapWidth), rows - 1}));
        bleedBox<P>(bled);
        return;
    }
    finishOwnMask4444(drawn, rows);
    // Softened, every transparent pixel beside the ink has some alpha, and the rest of the rows
    // hold no colour (the fonts write only the pixels they make opaque): only the edges the
    // softening leaves out, the first and last rows and column 0, can take a colour.
    bleedBox<P>(intersect(bled, {0, 0, int32_t(kTextBitmapWidth), 1}));
    bleedBox<P>(intersect(bled, {0, rows - 1, int32_t(kTextBitmapWidth), rows}));
    bleedBox<P>(intersect(bled, {0, 1, 1, rows - 1}));
}

// Every text drawn for one call, through out(x, y, colour, text): the shadow's copies, then the
// text itself.
template <typename Out>
void drawShadowedText(Out out, int32_t x, uint32_t textColour, uint32_t shadowColour,
                      std::string_view str, int32_t advance, bool shadow) {
    if (advance != 0) {
        // One character at a time, each advance pixels after the last; the walk follows
        // lead bytes so that it never reads past the terminator.
        int32_t cx = x - 2;
        for (size_t pos = 0, n; (n = cp932CharSize(str, pos)) != 0; pos += n) {
            const std::string_view ch = str.substr(pos, n);
            if (shadow) {
                out(cx + 4, 4, shadowColour, ch);
                out(cx, 4, shadowColour, ch);
                out(cx + 4, 0, shadowColour, ch);
                out(cx, 0, shadowColour, ch);
            }
            out(cx + 2, 2, textColour, ch);
            cx += advance;
        }
        return;
    }
    const int32_t xp = x + 2;
    if (shadow) {
        static constexpr int32_t kOffsets[8][2] = {{1, 1}, {-1, 1}, {1, 3}, {-1, 3},
                                                   {2, 2}, {-2, 2}, {0, 0}, {0, 4}};
        for (const auto& o : kOffsets) {
            out(xp + o[0], o[1], shadowColour, str);
        }
    }
    out(xp, 2, textColour, str);
}

void clearBox(const TextBox& box) {
    const TextBitmap& b = g_gdiText.m_bitmap;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        std::memset(pixelAt(uint32_t(box.left), uint32_t(y)), 0,
                    size_t(box.right - box.left) * (b.m_bitsPerPixel / 8));
    }
}

// The pixels the calls may write, within the bitmap: all of it when a test draws instead.
TextBox inkOf(int32_t fontIndex, int32_t x, uint32_t textColour, uint32_t shadowColour,
              std::string_view str, int32_t advance, bool shadow) {
    const TextBox whole{0, 0, int32_t(kTextBitmapWidth), int32_t(kTextBitmapAllocatedRows)};
    const text::Font* font = g_gdiText.m_fonts[fontSlot(fontIndex)].get();
    if (g_textOutHook) {
        return whole;
    }
    TextBox ink;
    if (font != nullptr) {
        drawShadowedText(
            [&](int32_t cx, int32_t cy, uint32_t, std::string_view s) {
                ink = unite(ink, text::textInkBox(*font, cx, cy, s));
            },
            x, textColour, shadowColour, str, advance, shadow);
    }
    return intersect(ink, whole);
}

} // namespace

text::Surface TextBitmap::surface() const {
    text::Surface s;
    const FormatRow* row = findFormat(m_format);
    if (m_bits == nullptr || row == nullptr) {
        return s;
    }
    s.bits = std::span<uint8_t>(m_bits.get(), size_t(m_stride) * kTextBitmapAllocatedRows);
    s.width = m_width;
    s.height = kTextBitmapAllocatedRows;
    s.pitch = m_stride;
    s.bitsPerPixel = row->bits;
    s.redMask = row->red;
    s.greenMask = row->green;
    s.blueMask = row->blue;
    return s;
}

GdiFontRow gdiFontRow(int32_t fontIndex, bool hasMeiryo) {
    const FontChoice& choice = kFontTable[fontSlot(fontIndex)];
    return hasMeiryo ? choice.with : choice.without;
}

text::FontDesc gdiFontDesc(int32_t fontIndex, bool hasMeiryo) {
    const GdiFontRow row = gdiFontRow(fontIndex, hasMeiryo);
    text::FontDesc desc;
    desc.face = row.face;
    desc.height = row.height;
    desc.weight = row.weight;
    desc.fixedPitch = true;
    desc.roman = row.face != kMeiryo;
    return desc;
}

int32_t textRowsUsed(int32_t fontHeight) {
    const int64_t rows = int64_t(std::max(fontHeight, 17)) * 2 + 12;
    return int32_t(std::min<int64_t>(rows, kTextBitmapRows));
}

bool selectFonts() {
    g_gdiText.m_hasMeiryo = text::isFontInstalled(kMeiryo);
    bool ok = true;
    if (!createDib(TextBitmapFormat::A4R4G4B4) && !createDib(TextBitmapFormat::A8R8G8B8)) {
        logErrorPrintf(&g_log, "text bitmap cannot be made\r\n");
        ok = false;
    }
    for (int32_t i = 0; i < kGdiFontCount; ++i) {
        const GdiFontRow row = gdiFontRow(i, g_gdiText.m_hasMeiryo);
        g_gdiText.m_fonts[i] = text::createFont(gdiFontDesc(i, g_gdiText.m_hasMeiryo));
        if (g_gdiText.m_fonts[i] == nullptr) {
            logErrorPrintf(&g_log, "font %s %d cannot be made\r\n", row.face, row.height);
            ok = false;
        }
    }
    return ok;
}

void queueGlyphWarming(int32_t fontIndex, std::string_view cp932, bool ahead) {
    const int32_t slot = fontSlot(fontIndex);
    // Without its font (a run that draws no text) there is nothing to warm, nor to decode.
    if (g_gdiText.m_fonts[slot] == nullptr) {
        return;
    }
    GlyphWarming& w = g_warming;
    for (char32_t c : text::decodeCp932(cp932)) {
        if (!w.m_queued.insert(uint64_t(slot) << 32 | c).second) {
            continue;
        }
        if (ahead) {
            w.m_aheadEnd = std::max(w.m_aheadEnd, w.m_next);
            w.m_glyphs.insert(w.m_glyphs.begin() + ptrdiff_t(w.m_aheadEnd++), {slot, c});
        } else {
            w.m_glyphs.emplace_back(slot, c);
        }
    }
}

void clearGlyphWarming() {
    g_warming = GlyphWarming{};
}

void warmQueuedGlyphs(int32_t count) {
    GlyphWarming& w = g_warming;
    for (int32_t i = 0; i < count && w.m_next < w.m_glyphs.size(); ++i) {
        const auto [slot, c] = w.m_glyphs[w.m_next++];
        const text::Font* font = g_gdiText.m_fonts[slot].get();
        if (font != nullptr && !text::warmGlyph(*font, c)) {
            // The font is full: the rest of its glyphs are dropped from the queue.
            const auto full = [full = slot](const auto& g) { return g.first == full; };
            const auto rest = w.m_glyphs.begin() + ptrdiff_t(w.m_next);
            w.m_aheadEnd = std::max(w.m_aheadEnd, w.m_next);
            w.m_aheadEnd -=
                size_t(std::count_if(rest, w.m_glyphs.begin() + ptrdiff_t(w.m_aheadEnd), full));
            w.m_glyphs.erase(std::remove_if(rest, w.m_glyphs.end(), full), w.m_glyphs.end());
        }
    }
    if (w.m_next == w.m_glyphs.size()) {
        clearGlyphWarming();
    }
}

size_t glyphsQueuedForWarming() {
    return g_warming.m_glyphs.size() - g_warming.m_next;
}

uint64_t glyphsRenderedByDrawing(int32_t fontIndex) {
    const text::Font* font = g_gdiText.m_fonts[fontSlot(fontIndex)].get();
    return font != nullptr ? text::glyphsRenderedByDrawing(*font) : 0;
}

void releaseFonts() {
    clearGlyphWarming();
    releaseDib();
    for (auto& font : g_gdiText.m_fonts) {
        font.reset();
    }
}

bool createDib(TextBitmapFormat format) {
    releaseDib();
    const FormatRow* row = findFormat(format);
    if (row == nullptr) {
        return false;
    }
    TextBitmap& b = g_gdiText.m_bitmap;
    b.m_stride = (kTextBitmapWidth * row->bits / 8 + 3) & ~3u;
    b.m_bits = std::make_unique<uint8_t[]>(size_t(b.m_stride) * kTextBitmapAllocatedRows);
    b.m_format = format;
    b.m_bitsPerPixel = row->bits;
    b.m_imageSize = b.m_stride * kTextBitmapRows;
    b.m_width = kTextBitmapWidth;
    b.m_rows = kTextBitmapRows;
    b.m_dirty = {};
    return true;
}

void releaseDib() {
    g_gdiText.m_bitmap = TextBitmap{};
}

int32_t drawTextToTexture(const gfx::Rect& dest, int32_t x, int32_t fontHeight, uint32_t textColour,
                          uint32_t shadowColour, const char* text, TextTarget* texture,
                          int32_t fontIndex, int32_t advance, bool shadow) {
    TextBitmap& b = g_gdiText.m_bitmap;
    if (b.m_bits == nullptr || texture == nullptr) {
        logErrorPrintf(&g_log, "text drawn without a bitmap or a texture\r\n");
        return -1;
    }
    const std::string_view str = text != nullptr ? std::string_view(text) : std::string_view();
    const int32_t rows = textRowsUsed(fontHeight);
    // Only what the last text left and what this one draws on is touched.
    const TextBox ink = inkOf(fontIndex, x, textColour, shadowColour, str, advance, shadow);
    clearBox(b.m_dirty);
    const TextBox drawn = intersect(ink, {0, 0, int32_t(kTextBitmapWidth), rows});
    // The whole bitmap is clear now, so that the first complement is a fill.
    switch (b.m_format) {
    case TextBitmapFormat::A8R8G8B8:
        fillAlpha<Argb8888>(drawn);
        break;
    case TextBitmapFormat::A1R5G5B5:
        fillAlpha<Argb1555>(drawn);
        break;
    case TextBitmapFormat::A4R4G4B4:
        fillAlpha<Argb4444>(drawn);
        break;
    default:
        break;
    }
    const text::Surface surface = b.surface();
    drawShadowedText([&](int32_t cx, int32_t cy, uint32_t colour,
                         std::string_view s) { textOut(fontIndex, surface, cx, cy, colour, s); },
                     x, textColour, shadowColour, str, advance, shadow);
    if (b.m_format == TextBitmapFormat::A8R8G8B8) {
        finishMask<Argb8888>(drawn, rows, false, !g_textOutHook);
    } else if (b.m_format == TextBitmapFormat::A4R4G4B4) {
        finishMask<Argb4444>(drawn, rows, true, !g_textOutHook);
    } else if (b.m_format == TextBitmapFormat::A1R5G5B5) {
        invertAlpha<Argb1555>(drawn);
    }
    b.m_dirty = intersect(unite(ink, grow(drawn, 2)),
                          {0, 0, int32_t(kTextBitmapWidth), int32_t(kTextBitmapAllocatedRows)});

    // The copy keeps to the bitmap's used rows and to the texture. The rectangle comes from
    // image data, so the clipping runs in 64 bits where no sum can overflow.
    const int32_t top = g_gdiText.m_hasMeiryo && fontIndex != 2 && fontIndex != 6 ? 6 : 0;
    int64_t srcX = 0;
    int64_t srcY = top;
    int64_t width = std::min(dest.width, int32_t(kTextBitmapWidth));
    int64_t height = std::min(dest.height, int32_t(kTextBitmapRows) - top);
    int64_t destX = dest.x;
    int64_t destY = dest.y;
    if (destX < 0) {
        srcX -= destX;
        width += destX;
        destX = 0;
    }
    if (destY < 0) {
        srcY -= destY;
        height += destY;
        destY = 0;
    }
    width = std::min<int64_t>(width, int64_t(texture->width()) - destX);
    height = std::min<int64_t>(height, int64_t(texture->height()) - destY);
    if (width <= 0 || height <= 0) {
        return -1;
    }
    TextPixels pixels;
    pixels.bits = std::span<const uint8_t>(pixelAt(uint32_t(srcX), uint32_t(srcY)),
                                           size_t(b.m_stride) * uint32_t(height - 1) +
                                               size_t(width) * (b.m_bitsPerPixel / 8));
    pixels.pitch = b.m_stride;
    pixels.width = uint32_t(width);
    pixels.height = uint32_t(height);
    pixels.format = b.m_format;
    const TextBox inked = intersect(
        b.m_dirty, {int32_t(srcX), int32_t(srcY), int32_t(srcX + width), int32_t(srcY + height)});
    if (!inked.empty()) {
        pixels.ink = {inked.left - int32_t(srcX), inked.top - int32_t(srcY),
                      inked.right - inked.left, inked.bottom - inked.top};
    }
    return texture->writeTextPixels(int32_t(destX), int32_t(destY), pixels);
}

void bleedColours(int32_t rows) {
    TextBitmap& b = g_gdiText.m_bitmap;
    if (b.m_bits == nullptr) {
        return;
    }
    // Whatever the caller left in the bitmap is cleared with the next text.
    b.m_dirty = {0, 0, int32_t(kTextBitmapWidth), int32_t(kTextBitmapAllocatedRows)};
    const TextBox box{0, 0, int32_t(kTextBitmapWidth),
                      std::clamp(rows, 0, int32_t(kTextBitmapRows))};
    if (b.m_format == TextBitmapFormat::A8R8G8B8) {
        bleedBox<Argb8888>(box);
    } else if (b.m_format == TextBitmapFormat::A4R4G4B4) {
        bleedBox<Argb4444>(box);
    }
}

void setTextOutHookForTest(TextOutHook hook) {
    g_textOutHook = std::move(hook);
}

void resetGdiTextForTest() {
    releaseFonts();
    g_gdiText.m_hasMeiryo = false;
    g_textOutHook = nullptr;
}
