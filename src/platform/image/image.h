// Image files decoded from memory, and the pixel work that texture loading needs: rounding up
// to powers of two, unscaled and resampled copies of a rectangle, and the data's texel formats.
// Every image here is RGBA8 (bytes R, G, B, A), top row first, rows without padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace img {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    [[nodiscard]] bool empty() const { return width == 0 || height == 0; }
};

// Images wider or taller than this are refused.
inline constexpr uint32_t kMaxImageSide = 8192;

// A blank (transparent black) image of the size; sizes above kMaxImageSide give an empty one.
[[nodiscard]] Image makeImage(uint32_t width, uint32_t height);

// True when what the file declares fits: image sides within kMaxImageSide (the largest
// texture), PNG chunks within the file, and no more pixels than its compressed data can hold.
// decodeImage refuses the others before it decodes anything.
[[nodiscard]] bool imageFitsItsFile(std::span<const uint8_t> file);

// PNG, BMP, JPEG or TGA from memory; nothing when the bytes are none of these or are damaged.
[[nodiscard]] std::optional<Image> decodeImage(std::span<const uint8_t> file);

// The image as a PNG file (for the data tools and tests); empty for an empty image.
[[nodiscard]] std::vector<uint8_t> encodePng(const Image& image);

[[nodiscard]] uint32_t nextPowerOfTwo(uint32_t v);

// The image placed at the top left of one whose sides are rounded up to powers of two, the
// rest transparent black.
[[nodiscard]] Image padToPowerOfTwo(const Image& src);

// A rectangle of an image copied onto a new one of the given size without scaling; texels
// outside the source rectangle or the image are transparent black.
[[nodiscard]] Image copyRectUnscaled(const Image& src, int32_t x, int32_t y, int32_t w, int32_t h,
                                     uint32_t destWidth, uint32_t destHeight);

// A rectangle of an image resampled onto a new one of the given size with a triangle filter;
// samples beyond the rectangle's edges are mirrored back into it.
[[nodiscard]] Image resampleRect(const Image& src, int32_t x, int32_t y, int32_t w, int32_t h,
                                 uint32_t destWidth, uint32_t destHeight);

// Texel formats of the data, numbered as the animation files number them.
enum PixelFormat : int32_t {
    PIXEL_UNKNOWN = 0, // kept as 32-bit ARGB
    PIXEL_A8R8G8B8 = 1,
    PIXEL_A1R5G5B5 = 2,
    PIXEL_R5G6B5 = 3,
    PIXEL_R8G8B8 = 4,
    PIXEL_A4R4G4B4 = 5,
    PIXEL_A8R3G3B2 = 6,
    PIXEL_A8 = 7,
    PIXEL_R3G3B2 = 8,
    PIXEL_FORMAT_COUNT = 9,
};

[[nodiscard]] constexpr bool isPixelFormat(int32_t f) {
    return f >= 0 && f < PIXEL_FORMAT_COUNT;
}
// Bytes of one texel; 4 for a number outside the table.
[[nodiscard]] uint32_t pixelFormatBytes(int32_t format);

// Packed texels of a format (little-endian words, as the data stores them) to RGBA8 and back.
// Channels widen by repeating their top bits and narrow by truncation. Sizes are in texels;
// the spans must hold count texels each.
void texelsToRgba(int32_t format, std::span<const uint8_t> texels, std::span<uint8_t> rgba,
                  size_t count);
void rgbaToTexels(int32_t format, std::span<const uint8_t> rgba, std::span<uint8_t> texels,
                  size_t count);

} // namespace img
