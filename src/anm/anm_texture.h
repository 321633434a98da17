// Textures of animation files: a lockable copy in the entry's texel format, and the device
// texture made from it on the main thread. The device is reached through one narrow seam so
// that the file code runs the same with a window, headless, or with no device at all.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/image/image.h"

namespace gfx {
class Device;
class Texture;
} // namespace gfx

// Level 0 of a texture as texels of its format, top row first.
struct AnmTexels {
    int32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
    // Rectangles text was last written into (left, top, right, bottom), each with the box in it
    // outside which its texels are clear, so that the next text there need not read them to
    // know what to overwrite. Anything else that writes the texels forgets them.
    struct TextStrip {
        std::array<int32_t, 4> rect;
        std::array<int32_t, 4> ink;
    };
    std::vector<TextStrip> textStrips;

    [[nodiscard]] uint32_t bytesPerTexel() const { return img::pixelFormatBytes(format); }
    [[nodiscard]] uint32_t pitch() const { return width * bytesPerTexel(); }
};

// A texture the device holds.
class AnmDeviceTexture {
public:
    virtual ~AnmDeviceTexture() = default;
    // Replaces a rectangle of the texture with RGBA8 texels (w x h, top row first).
    virtual void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                        std::span<const uint8_t> rgba) = 0;
    // The same from A4R4G4B4 texels, rows of pitch bytes.
    virtual void upload4444(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                            std::span<const uint8_t> texels, size_t pitch) = 0;
    // The graphics device's texture behind it, for drawing; null for other kinds.
    [[nodiscard]] virtual gfx::Texture* gfxTexture() const { return nullptr; }
};
using AnmDeviceTexturePtr = std::unique_ptr<AnmDeviceTexture>;

// What makes device textures; called on the main thread only.
class AnmTextureDevice {
public:
    virtual ~AnmTextureDevice() = default;
    // A texture of the size, or a render target; null when it cannot be made.
    [[nodiscard]] virtual AnmDeviceTexturePtr createTexture(uint32_t width, uint32_t height,
                                                            bool renderTarget) = 0;
};
// With no device installed, textures live as their texel copies only.
void setAnmTextureDevice(AnmTextureDevice* device);
// Textures made on the graphics device from now on (null: texel copies only again).
void useGfxForAnmTextures(gfx::Device* device);
[[nodiscard]] AnmTextureDevice* anmTextureDevice();

struct AnmTextureInf;

// The texture makers: the byte size of the texture made, or -1.
[[nodiscard]] int32_t loadAnmTexturePixels(AnmTextureInf* texture, std::span<const uint8_t> block,
                                           int32_t format, int32_t width, int32_t height);
[[nodiscard]] int32_t loadAnmTextureImage(AnmTextureInf* texture, int32_t format, int32_t width,
                                          int32_t height, int32_t x, int32_t y);
[[nodiscard]] int32_t createAnmRenderTarget(AnmTextureInf* texture, int32_t width, int32_t height);
// Gives texels whose alpha is zero the average colour of their opaque neighbours.
void fixTexturePixels(AnmTexels* texels);
// Sends a rectangle of the texel copy (after a change to it) to the device texture.
void updateAnmTexture(AnmTextureInf* texture, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// The same for the text code, which keeps the texels' text strips up to date itself.
void uploadAnmTexture(AnmTextureInf* texture, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Transparent black texels of the format; none for a side of 0 or one beyond the largest image.
[[nodiscard]] AnmTexels blankAnmTexels(int32_t format, uint32_t width, uint32_t height);
// The texel copy as RGBA8 and back.
[[nodiscard]] img::Image anmTexelsToImage(const AnmTexels& texels);
[[nodiscard]] AnmTexels anmImageToTexels(const img::Image& image, int32_t format);
