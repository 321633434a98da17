// Text in sprites: printf-style text drawn with the system's fonts into the texture area of a
// sprite's current image (dialogue, the music room, spell card names, achievements).
#pragma once

#include <cstdint>

#include "anm/anm_vm.h"
#include "core/draw/gdi_text.h"

struct AnmTextureInf;

inline constexpr int32_t kAnmFontHeightCount = 10;
// Font heights by font index: 0 or less means 17; 1 to 8 draws nothing.
extern const int32_t g_anmFontHeights[kAnmFontHeightCount];
// Formatted text is cut to 131 characters.
inline constexpr size_t kAnmTextSize = 132;

// Level 0 of an animation file's texture as the text code writes it: into the texel copy,
// then to the device.
class AnmTextTarget final : public TextTarget {
public:
    explicit AnmTextTarget(AnmTextureInf* texture);
    [[nodiscard]] uint32_t width() const override;
    [[nodiscard]] uint32_t height() const override;
    [[nodiscard]] int32_t writeTextPixels(int32_t x, int32_t y, const TextPixels& pixels) override;

private:
    AnmTextureInf* m_texture;
};

// Each returns the result of drawing into the texture, or the x it computed when nothing was
// drawn; the sprite becomes visible either way. Colours are 0x00BBGGRR. x and y are in the
// image's units (the texture holds twice as many pixels).
int32_t drawTextToVm(AnmVmInf* vm, uint32_t textColour, uint32_t shadowColour, int32_t font,
                     int32_t x, int32_t y, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
int32_t drawTextToVmRight(AnmVmInf* vm, uint32_t textColour, uint32_t shadowColour, int32_t font,
                          int32_t y, const char* format, ...) __attribute__((format(printf, 6, 7)));
int32_t drawTextToVmCentred(AnmVmInf* vm, uint32_t textColour, uint32_t shadowColour, int32_t font,
                            int32_t y, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
