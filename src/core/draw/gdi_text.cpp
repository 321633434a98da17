#include "core/draw/gdi_text.h"

#include <algorithm>
#include <cstring>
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

uint16_t word16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
void putWord16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

uint8_t* pixelAt(uint32_t x, uint32_t y) {
    const TextBitmap& b = g_gdiText.m_bitmap;
    return b.m_bits.get() + size_t(y) * b.m_stride + size_t(x) * (b.m_bitsPerPixel / 8);
}

// GDI clears the alpha of every pixel it writes; complementing the alpha before and after
// drawing leaves the written pixels opaque and all others transparent.
void invertAlpha(int32_t rows) {
    const TextBitmapFormat format = g_gdiText.m_bitmap.m_format;
    for (int32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < kTextBitmapWidth; ++x) {
            uint8_t* p = pixelAt(x, uint32_t(y));
            if (format == TextBitmapFormat::A8R8G8B8) {
                p[3] = uint8_t(~p[3]);
            } else if (format == TextBitmapFormat::A1R5G5B5) {
                putWord16(p, word16(p) ^ 0x8000);
            } else if (format == TextBitmapFormat::A4R4G4B4) {
                const uint16_t w = word16(p);
                const uint32_t a = w >> 12;
                const uint32_t inverted = a == 0 ? 15 : a == 15 ? 0 : 15;
                putWord16(p, uint16_t((w & 0x0fff) | (inverted << 12)));
            }
        }
    }
}

// Soft edges for the 4-bit mask: each transparent pixel takes a weighted share of the alpha
// around it, orthogonal neighbours counting twice.
void softenAlpha(int32_t rows) {
    const TextBitmap& b = g_gdiText.m_bitmap;
    const size_t bytes = size_t(b.m_stride) * uint32_t(rows);
    std::vector<uint8_t> copy(b.m_bits.get(), b.m_bits.get() + bytes);
    auto alpha = [&](uint32_t x, uint32_t y) -> uint32_t {
        if (x >= kTextBitmapWidth) {
            return 0;
        }
        return word16(copy.data() + size_t(y) * b.m_stride + size_t(x) * 2) >> 12;
    };
    for (int32_t yi = 1; yi < rows - 1; ++yi) {
        const uint32_t y = uint32_t(yi);
        for (uint32_t x = 1; x < kTextBitmapWidth; ++x) {
            if (alpha(x, y) != 0) {
                continue;
            }
            const uint32_t orthogonal =
                alpha(x - 1, y) + alpha(x + 1, y) + alpha(x, y - 1) + alpha(x, y + 1);
            const uint32_t diagonal = alpha(x - 1, y - 1) + alpha(x + 1, y - 1) +
                                      alpha(x - 1, y + 1) + alpha(x + 1, y + 1);
            const uint32_t a = (2 * orthogonal + diagonal) / 14;
            uint8_t* p = pixelAt(x, y);
            putWord16(p, uint16_t((word16(p) & 0x0fff) | (a << 12)));
        }
    }
}

void drawShadowedText(const text::Surface& surface, int32_t x, uint32_t textColour,
                      uint32_t shadowColour, std::string_view str, int32_t fontIndex,
                      int32_t advance, bool shadow) {
    if (advance != 0) {
        // One character at a time, each advance pixels after the last; the walk follows
        // lead bytes so that it never reads past the terminator.
        int32_t cx = x - 2;
        for (size_t pos = 0, n; (n = cp932CharSize(str, pos)) != 0; pos += n) {
            const std::string_view ch = str.substr(pos, n);
            if (shadow) {
                textOut(fontIndex, surface, cx + 4, 4, shadowColour, ch);
                textOut(fontIndex, surface, cx, 4, shadowColour, ch);
                textOut(fontIndex, surface, cx + 4, 0, shadowColour, ch);
                textOut(fontIndex, surface, cx, 0, shadowColour, ch);
            }
            textOut(fontIndex, surface, cx + 2, 2, textColour, ch);
            cx += advance;
        }
        return;
    }
    const int32_t xp = x + 2;
    if (shadow) {
        static constexpr int32_t kOffsets[8][2] = {{1, 1}, {-1, 1}, {1, 3}, {-1, 3},
                                                   {2, 2}, {-2, 2}, {0, 0}, {0, 4}};
        for (const auto& o : kOffsets) {
            textOut(fontIndex, surface, xp + o[0], o[1], shadowColour, str);
        }
    }
    textOut(fontIndex, surface, xp, 2, textColour, str);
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
        text::FontDesc desc;
        desc.face = row.face;
        desc.height = row.height;
        desc.weight = row.weight;
        desc.fixedPitch = true;
        desc.roman = row.face != kMeiryo;
        g_gdiText.m_fonts[i] = text::createFont(desc);
        if (g_gdiText.m_fonts[i] == nullptr) {
            logErrorPrintf(&g_log, "font %s %d cannot be made\r\n", row.face, row.height);
            ok = false;
        }
    }
    return ok;
}

void releaseFonts() {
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
    std::memset(b.m_bits.get(), 0, size_t(b.m_stride) * kTextBitmapAllocatedRows);
    const int32_t rows = textRowsUsed(fontHeight);
    invertAlpha(rows);
    drawShadowedText(b.surface(), x, textColour, shadowColour,
                     text != nullptr ? std::string_view(text) : std::string_view(), fontIndex,
                     advance, shadow);
    invertAlpha(rows);
    if (b.m_format == TextBitmapFormat::A4R4G4B4) {
        softenAlpha(rows);
    }
    bleedColours(rows);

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
    return texture->writeTextPixels(int32_t(destX), int32_t(destY), pixels);
}

void bleedColours(int32_t rows) {
    const TextBitmap& b = g_gdiText.m_bitmap;
    const bool wide = b.m_format == TextBitmapFormat::A8R8G8B8;
    if (b.m_bits == nullptr || (!wide && b.m_format != TextBitmapFormat::A4R4G4B4)) {
        return;
    }
    rows = std::clamp(rows, 0, int32_t(kTextBitmapRows));
    // Channels as (alpha, red, green, blue) of one pixel.
    auto channels = [&](uint32_t x, uint32_t y, uint32_t c[4]) {
        const uint8_t* p = pixelAt(x, y);
        if (wide) {
            c[0] = p[3], c[1] = p[2], c[2] = p[1], c[3] = p[0];
        } else {
            const uint32_t w = word16(p);
            c[0] = w >> 12, c[1] = (w >> 8) & 15, c[2] = (w >> 4) & 15, c[3] = w & 15;
        }
    };
    for (uint32_t y = 0; y < uint32_t(rows); ++y) {
        for (uint32_t x = 0; x < kTextBitmapWidth; ++x) {
            uint32_t self[4];
            channels(x, y, self);
            if (self[0] != 0) {
                continue;
            }
            uint32_t sum[4] = {0, 0, 0, 0};
            uint32_t count = 0;
            auto take = [&](uint32_t nx, uint32_t ny) {
                uint32_t c[4];
                channels(nx, ny, c);
                if (c[0] != 0) {
                    sum[1] += c[1], sum[2] += c[2], sum[3] += c[3];
                    ++count;
                }
            };
            if (x > 0) {
                take(x - 1, y);
            }
            if (x + 1 < kTextBitmapWidth) {
                take(x + 1, y);
            }
            if (y > 0) {
                take(x, y - 1);
            }
            if (y + 1 < kTextBitmapRows) {
                take(x, y + 1);
            }
            for (uint32_t& s : sum) {
                s = count > 1 ? s / count : s;
            }
            uint8_t* p = pixelAt(x, y);
            if (wide) {
                p[0] = uint8_t(sum[3]), p[1] = uint8_t(sum[2]), p[2] = uint8_t(sum[1]);
            } else {
                // The 4-bit bitmap's bled colours are half as bright, as they have always been.
                putWord16(p, uint16_t(((sum[1] / 2) << 8) | ((sum[2] / 2) << 4) | (sum[3] / 2)));
            }
        }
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
