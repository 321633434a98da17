// Text drawn with the system's fonts into the texture area of a sprite's current image.
#include "anm/anm_draw_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "anm/anm_capture.h"
#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/draw/gdi_text.h"
#include "core/maths/numeric.h"

const int32_t g_anmFontHeights[kAnmFontHeightCount] = {17, 17, 17, 17, 21, 21, 21, 21, 14, 12};

AnmTextTarget::AnmTextTarget(AnmTextureInf* texture) : m_texture(texture) {}

uint32_t AnmTextTarget::width() const {
    return m_texture->m_texels.width;
}

uint32_t AnmTextTarget::height() const {
    return m_texture->m_texels.height;
}

namespace {

using text::intersect;
using text::TextBox;
using text::unite;

// Strips of a texture whose text is remembered: more than the game's text sprites share one.
constexpr size_t kKnownTextStrips = 16;

// Whether the bytes are all zero: 64 of them a test, so that a clear row costs a few dozen
// steps.
bool allClear(const uint8_t* bytes, size_t n) {
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        uint64_t w[8];
        std::memcpy(w, bytes + i, 64);
        if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) {
            return false;
        }
    }
    for (; i < n; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// The box of the rectangle's texels that are not clear: where the last text (or anything else)
// left something that a new text must overwrite. Read many bytes at a time, since it is mostly
// clear.
TextBox unclearTexels(const AnmTexels& t, const TextBox& rect) {
    const size_t texel = t.bytesPerTexel();
    const size_t bytes = size_t(rect.right - rect.left) * texel;
    TextBox box;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* row = &t.bytes[(size_t(y) * t.width + size_t(rect.left)) * texel];
        if (allClear(row, bytes)) {
            continue;
        }
        size_t first = 0;
        for (uint64_t word = 0; first + 8 <= bytes; first += 8) {
            std::memcpy(&word, row + first, 8);
            if (word != 0) {
                break;
            }
        }
        while (first < bytes && row[first] == 0) {
            ++first;
        }
        if (first == bytes) {
            continue;
        }
        size_t last = bytes;
        for (uint64_t word = 0; last >= first + 8; last -= 8) {
            std::memcpy(&word, row + last - 8, 8);
            if (word != 0) {
                break;
            }
        }
        while (last > first && row[last - 1] == 0) {
            --last;
        }
        box = unite(box, {rect.left + int32_t(first / texel), y,
                          rect.left + int32_t((last + texel - 1) / texel), y + 1});
    }
    return box;
}

// A row of the text bitmap as RGBA8, one loop for each of its formats.
void wordsToRgba(const uint8_t* in, uint8_t* out, uint32_t count, bool wide) {
    if (wide) {
        // Words 0xAARRGGBB, little-endian.
        for (uint32_t i = 0; i < count; ++i, in += 4, out += 4) {
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i, in += 2, out += 4) {
        out[0] = uint8_t((in[1] & 0xf) * 17);
        out[1] = uint8_t((in[0] >> 4) * 17);
        out[2] = uint8_t((in[0] & 0xf) * 17);
        out[3] = uint8_t((in[1] >> 4) * 17);
    }
}

} // namespace

int32_t AnmTextTarget::writeTextPixels(int32_t x, int32_t y, const TextPixels& pixels) {
    AnmTexels& t = m_texture->m_texels;
    const bool wide = pixels.format == TextBitmapFormat::A8R8G8B8;
    if ((!wide && pixels.format != TextBitmapFormat::A4R4G4B4) || x < 0 || y < 0 ||
        uint64_t(x) + pixels.width > t.width || uint64_t(y) + pixels.height > t.height ||
        t.bytes.size() < size_t{t.pitch()} * t.height) {
        return -1;
    }
    const uint32_t bpp = wide ? 4 : 2;
    if (pixels.height > 0 &&
        size_t{pixels.pitch} * (pixels.height - 1) + size_t{pixels.width} * bpp >
            pixels.bits.size()) {
        return -1;
    }
    // What changes: where this text drew and whatever the rectangle held before; the rest
    // stays clear.
    const TextBox rect{x, y, x + int32_t(pixels.width), y + int32_t(pixels.height)};
    TextBox ink;
    if (pixels.ink.width > 0 && pixels.ink.height > 0) {
        ink = {x + pixels.ink.x, y + pixels.ink.y, x + pixels.ink.x + pixels.ink.width,
               y + pixels.ink.y + pixels.ink.height};
    }
    // What the rectangle holds is known when text was the last to write it.
    using Strip = AnmTexels::TextStrip;
    const auto boxOf = [](const std::array<int32_t, 4>& a) {
        return TextBox{a[0], a[1], a[2], a[3]};
    };
    const auto known = std::find_if(t.textStrips.begin(), t.textStrips.end(), [&](const Strip& s) {
        return s.rect == std::array<int32_t, 4>{rect.left, rect.top, rect.right, rect.bottom};
    });
    const TextBox held = known != t.textStrips.end() ? boxOf(known->ink) : unclearTexels(t, rect);
    const TextBox changed = intersect(rect, unite(ink, held));
    // Afterwards the rectangle holds this text alone; a strip that overlaps it no longer knows
    // its own.
    std::erase_if(t.textStrips,
                  [&](const Strip& s) { return !intersect(boxOf(s.rect), rect).empty(); });
    if (t.textStrips.size() >= kKnownTextStrips) {
        t.textStrips.erase(t.textStrips.begin());
    }
    const TextBox inked = intersect(ink, rect);
    t.textStrips.push_back({{rect.left, rect.top, rect.right, rect.bottom},
                            {inked.left, inked.top, inked.right, inked.bottom}});
    if (changed.empty()) {
        return 0;
    }

    const uint32_t width = uint32_t(changed.right - changed.left);
    const uint32_t texel = t.bytesPerTexel();
    // The bitmap's words are the texture's texels when both have the same layout.
    const bool copies = wide ? t.format == img::PIXEL_A8R8G8B8 || t.format == img::PIXEL_UNKNOWN
                             : t.format == img::PIXEL_A4R4G4B4;
    thread_local std::vector<uint8_t> rgba;
    rgba.resize(size_t{width} * 4);
    for (int32_t row = changed.top; row < changed.bottom; ++row) {
        const uint8_t* in =
            pixels.bits.data() + size_t(row - y) * pixels.pitch + size_t(changed.left - x) * bpp;
        const size_t at = (size_t(row) * t.width + uint32_t(changed.left)) * texel;
        if (copies) {
            std::memcpy(&t.bytes[at], in, size_t{width} * bpp);
        } else {
            wordsToRgba(in, rgba.data(), width, wide);
            img::rgbaToTexels(t.format, rgba, std::span<uint8_t>(t.bytes).subspan(at), width);
        }
    }
    uploadAnmTexture(m_texture, uint32_t(changed.left), uint32_t(changed.top), width,
                     uint32_t(changed.bottom - changed.top));
    return 0;
}

namespace {

int32_t rawFontHeight(int32_t font) {
    return g_anmFontHeights[font >= 0 && font < kAnmFontHeightCount ? font
                                                                    : kAnmFontHeightCount - 1];
}

// x is in the texture's pixels already (twice the image's units).
int32_t drawText(AnmVmInf* vm, uint32_t textColour, uint32_t shadowColour, int32_t font, int32_t x,
                 int32_t y, const char* text) {
    int32_t height = rawFontHeight(font);
    if (height <= 0) {
        height = 17;
    }
    int32_t result = x;
    gfx::Rect rect;
    AnmTextureInf* texture = nullptr;
    if (height > 8 && vmImageArea(vm, &rect, &texture)) {
        // The text starts y x 2 pixels down in the image and stays inside it.
        const int32_t down = std::clamp(y * 2, 0, std::max(rect.height, 0));
        rect.y += down;
        rect.height -= down;
        bool shadow = true;
        if ((vm->m_runFlags & RUN_NO_TEXT_SHADOW) != 0) {
            shadowColour = 0;
            shadow = false;
        }
        AnmTextTarget target(texture);
        result = drawTextToTexture(rect, x, height, textColour, shadowColour, text, &target, font,
                                   0, shadow);
    }
    vm->m_drawFlags |= DRAW_VISIBLE;
    return result;
}

// Kept far inside the integer range, so that positions worked out from it cannot overflow
// when the data's width is huge or NaN.
int32_t imageWidth(const AnmVmInf* vm) {
    return std::clamp(floatToInt(vm->m_imageSize.x), -65536, 65536);
}

// The text's length times 2t - 1: its width in the texture at the raw table height t.
int32_t textSpan(const char* text, int32_t font) {
    return static_cast<int32_t>(std::strlen(text)) * (2 * rawFontHeight(font) - 1);
}

} // namespace

int32_t drawTextToVm(AnmVmInf* vm, uint32_t textColour, uint32_t shadowColour, int32_t font,
                     int32_t x, int32_t y, const char* format, ...) {
    char text[kAnmTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return drawText(vm, textColour, shadowColour, font, x * 2, y, text);
}

int32_t drawTextToVmRight(AnmVmInf* vm, uint32_t textColour, uint32_t shadowColour, int32_t font,
                          int32_t y, const char* format, ...) {
    char text[kAnmTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const int32_t x = imageWidth(vm) - textSpan(text, font) / 2;
    return drawText(vm, textColour, shadowColour, font, x, y, text);
}

int32_t drawTextToVmCentred(AnmVmInf* vm, uint32_t textColour, uint32_t shadowColour, int32_t font,
                            int32_t y, const char* format, ...) {
    char text[kAnmTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const int32_t x = imageWidth(vm) / 2 - textSpan(text, font) / 4;
    return drawText(vm, textColour, shadowColour, font, x, y, text);
}
