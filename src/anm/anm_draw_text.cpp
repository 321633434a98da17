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
    std::vector<uint8_t> rgba(size_t{pixels.width} * 4);
    const uint32_t texel = t.bytesPerTexel();
    for (uint32_t row = 0; row < pixels.height; ++row) {
        const uint8_t* in = pixels.bits.data() + size_t{row} * pixels.pitch;
        for (uint32_t i = 0; i < pixels.width; ++i) {
            uint8_t* out = &rgba[size_t{i} * 4];
            if (wide) {
                // Words 0xAARRGGBB, little-endian.
                out[0] = in[i * 4 + 2];
                out[1] = in[i * 4 + 1];
                out[2] = in[i * 4];
                out[3] = in[i * 4 + 3];
            } else {
                const uint32_t w = uint32_t{in[i * 2]} | uint32_t{in[i * 2 + 1]} << 8;
                out[0] = static_cast<uint8_t>(((w >> 8) & 0xf) * 17);
                out[1] = static_cast<uint8_t>(((w >> 4) & 0xf) * 17);
                out[2] = static_cast<uint8_t>((w & 0xf) * 17);
                out[3] = static_cast<uint8_t>(((w >> 12) & 0xf) * 17);
            }
        }
        const size_t at = (size_t{uint32_t(y) + row} * t.width + uint32_t(x)) * texel;
        img::rgbaToTexels(t.format, rgba, std::span<uint8_t>(t.bytes).subspan(at), pixels.width);
    }
    updateAnmTexture(m_texture, uint32_t(x), uint32_t(y), pixels.width, pixels.height);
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
