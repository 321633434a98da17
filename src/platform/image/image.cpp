#include "platform/image/image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>

namespace img {

Image makeImage(uint32_t width, uint32_t height) {
    Image out;
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
        return out;
    }
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    return out;
}

namespace {

// The image library builds each JPEG Huffman table in a fixed array of 257 entries without
// checking that the table's code counts add up to no more than 256, so a damaged file would
// write past it. The library reaches a table segment wherever its marker walk meets the bytes
// 0xff 0xc4, and its walk skips fill bytes, stray bytes and cut-short segments in ways of its
// own: every such pair in the file is read as the library would read a table segment there
// (bytes past the end as zeros, as it reads them), and a file with an overfull table anywhere
// is refused.
bool jpegHuffmanTablesFit(std::span<const uint8_t> file) {
    const auto byteAt = [&](size_t at) -> uint32_t { return at < file.size() ? file[at] : 0; };
    for (size_t marker = 0; marker + 1 < file.size(); ++marker) {
        if (file[marker] != 0xff || file[marker + 1] != 0xc4) {
            continue;
        }
        int64_t left = int64_t{byteAt(marker + 2)} << 8 | byteAt(marker + 3);
        left -= 2;
        size_t at = marker + 4;
        while (left > 0) {
            const uint32_t kind = byteAt(at);
            // A table class or slot out of range ends the library's reading with an error.
            if ((kind >> 4) > 1 || (kind & 15) > 3) {
                break;
            }
            uint32_t codes = 0;
            for (size_t i = 1; i <= 16; ++i) {
                codes += byteAt(at + i);
            }
            if (codes > 256) {
                return false;
            }
            at += 17 + codes;
            left -= 17 + int64_t{codes};
        }
    }
    return true;
}

uint32_t bigEndian32(std::span<const uint8_t> file, size_t at) {
    return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 |
           uint32_t{file[at + 3]};
}

// The image library sizes its buffers from what a PNG declares, before it has read the data
// behind it: a chunk length beyond the end of the file, or a picture larger than its
// compressed data could ever unpack to, would have it ask for gigabytes. Walks the chunks and
// refuses such a file, and one whose last chunk header is cut short.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool isPng(std::span<const uint8_t> file) {
    return file.size() >= sizeof kPngSignature &&
           std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) == 0;
}

bool pngFitsItsFile(std::span<const uint8_t> file) {
    if (!isPng(file)) {
        return true;
    }
    // Deflate gives at most 1032 bytes for one of input (a 258-byte match in two bits).
    constexpr uint64_t kMostInflated = 1032;
    // The least bits a pixel takes, by colour type (grey, -, RGB, palette, grey+alpha, -, RGBA).
    constexpr uint32_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    uint64_t leastRawBytes = 0;
    uint64_t compressed = 0;
    size_t pos = sizeof kPngSignature;
    while (pos < file.size()) {
        // A header cut short still has its length read, and the buffer sized by it.
        if (file.size() - pos < 12) {
            return false;
        }
        const uint64_t length = bigEndian32(file, pos);
        if (length > file.size() - pos - 12) {
            return false;
        }
        const uint8_t* type = file.data() + pos + 4;
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            const uint64_t width = bigEndian32(file, pos + 8);
            const uint64_t height = bigEndian32(file, pos + 12);
            const uint32_t depth = file[pos + 16];
            const uint32_t colour = file[pos + 17];
            if (width > kMaxImageSide || height > kMaxImageSide || colour > 6 ||
                kChannels[colour] == 0) {
                return false;
            }
            leastRawBytes = height * ((width * kChannels[colour] * depth + 7) / 8);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            compressed += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        pos += 12 + static_cast<size_t>(length);
    }
    return leastRawBytes <= compressed * kMostInflated;
}

} // namespace

bool imageFitsItsFile(std::span<const uint8_t> file) {
    if (file.empty() || file.size() > static_cast<size_t>(INT32_MAX) ||
        !jpegHuffmanTablesFit(file) || !pngFitsItsFile(file)) {
        return false;
    }
    int w = 0;
    int h = 0;
    int channels = 0;
    if (stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels) == 0 ||
        w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxImageSide ||
        static_cast<uint32_t>(h) > kMaxImageSide) {
        return false;
    }
    // The other formats hold at least a bit for each 8x8 block (JPEG), or a 2-byte packet for
    // each 128 pixels (run-length TGA): a file declaring more pixels is cut short or forged,
    // and would have the library fill a buffer of that size from nothing.
    constexpr uint64_t kMostPixelsPerByte = 512;
    return isPng(file) || uint64_t(w) * uint64_t(h) <= file.size() * kMostPixelsPerByte;
}

std::optional<Image> decodeImage(std::span<const uint8_t> file) {
    if (!imageFitsItsFile(file)) {
        return std::nullopt;
    }
    int w = 0;
    int h = 0;
    int channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 4);
    if (pixels == nullptr) {
        return std::nullopt;
    }
    std::optional<Image> out;
    if (w > 0 && h > 0 && static_cast<uint32_t>(w) <= kMaxImageSide &&
        static_cast<uint32_t>(h) <= kMaxImageSide) {
        Image image = makeImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        std::memcpy(image.rgba.data(), pixels, image.rgba.size());
        out = std::move(image);
    }
    stbi_image_free(pixels);
    return out;
}

std::vector<uint8_t> encodePng(const Image& image) {
    std::vector<uint8_t> out;
    if (image.empty()) {
        return out;
    }
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        const auto* p = static_cast<const uint8_t*>(data);
        bytes->insert(bytes->end(), p, p + size);
    };
    stbi_write_png_to_func(append, &out, static_cast<int>(image.width),
                           static_cast<int>(image.height), 4, image.rgba.data(),
                           static_cast<int>(image.width * 4));
    return out;
}

uint32_t nextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < (1u << 31)) {
        p <<= 1;
    }
    return p;
}

Image padToPowerOfTwo(const Image& src) {
    return copyRectUnscaled(src, 0, 0, static_cast<int32_t>(src.width),
                            static_cast<int32_t>(src.height), nextPowerOfTwo(src.width),
                            nextPowerOfTwo(src.height));
}

Image copyRectUnscaled(const Image& src, int32_t x, int32_t y, int32_t w, int32_t h,
                       uint32_t destWidth, uint32_t destHeight) {
    Image out = makeImage(destWidth, destHeight);
    if (out.empty() || src.empty() || w <= 0 || h <= 0) {
        return out;
    }
    // What of the rectangle lies inside both the image and the destination.
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>({int64_t{x} + w, src.width, int64_t{x} + destWidth});
    const int64_t y1 = std::min<int64_t>({int64_t{y} + h, src.height, int64_t{y} + destHeight});
    if (x1 <= x0 || y1 <= y0) {
        return out;
    }
    const size_t rowBytes = static_cast<size_t>(x1 - x0) * 4;
    for (int64_t sy = y0; sy < y1; ++sy) {
        const uint8_t* from = &src.rgba[(static_cast<size_t>(sy) * src.width + x0) * 4];
        uint8_t* to = &out.rgba[(static_cast<size_t>(sy - y) * destWidth + (x0 - x)) * 4];
        std::memcpy(to, from, rowBytes);
    }
    return out;
}

namespace {

// Mirrors an index into [0, n).
int32_t mirrorIndex(int64_t i, int32_t n) {
    if (n <= 1) {
        return 0;
    }
    const int64_t period = 2 * static_cast<int64_t>(n);
    int64_t m = i % period;
    if (m < 0) {
        m += period;
    }
    return static_cast<int32_t>(m < n ? m : period - 1 - m);
}

struct Tap {
    int32_t index;
    float weight;
};

// The triangle filter's taps for each destination texel along one axis.
std::vector<std::vector<Tap>> filterTaps(int32_t srcCount, uint32_t destCount) {
    std::vector<std::vector<Tap>> taps(destCount);
    const double ratio = static_cast<double>(srcCount) / destCount;
    const double radius = std::max(1.0, ratio);
    for (uint32_t d = 0; d < destCount; ++d) {
        const double centre = (d + 0.5) * ratio - 0.5;
        const int64_t first = static_cast<int64_t>(std::floor(centre - radius)) + 1;
        const int64_t last = static_cast<int64_t>(std::ceil(centre + radius)) - 1;
        double total = 0.0;
        for (int64_t s = first; s <= last; ++s) {
            const double w = 1.0 - std::fabs(static_cast<double>(s) - centre) / radius;
            if (w > 0.0) {
                total += w;
            }
        }
        for (int64_t s = first; s <= last; ++s) {
            const double w = 1.0 - std::fabs(static_cast<double>(s) - centre) / radius;
            if (w > 0.0) {
                taps[d].push_back({mirrorIndex(s, srcCount), static_cast<float>(w / total)});
            }
        }
    }
    return taps;
}

} // namespace

Image resampleRect(const Image& src, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t destWidth,
                   uint32_t destHeight) {
    // Only what of the rectangle lies inside the image is sampled.
    Image inside = copyRectUnscaled(src, x, y, w, h, w > 0 ? static_cast<uint32_t>(w) : 0,
                                    h > 0 ? static_cast<uint32_t>(h) : 0);
    Image out = makeImage(destWidth, destHeight);
    if (inside.empty() || out.empty()) {
        return out;
    }
    const int32_t sw = static_cast<int32_t>(inside.width);
    const int32_t sh = static_cast<int32_t>(inside.height);
    const auto xTaps = filterTaps(sw, destWidth);
    const auto yTaps = filterTaps(sh, destHeight);
    // Horizontal pass into floats, then vertical.
    std::vector<float> rows(static_cast<size_t>(destWidth) * sh * 4, 0.0f);
    for (int32_t sy = 0; sy < sh; ++sy) {
        for (uint32_t dx = 0; dx < destWidth; ++dx) {
            float acc[4] = {0, 0, 0, 0};
            for (const Tap& t : xTaps[dx]) {
                const uint8_t* p = &inside.rgba[(static_cast<size_t>(sy) * sw + t.index) * 4];
                for (int c = 0; c < 4; ++c) {
                    acc[c] += p[c] * t.weight;
                }
            }
            std::memcpy(&rows[(static_cast<size_t>(sy) * destWidth + dx) * 4], acc, sizeof acc);
        }
    }
    for (uint32_t dy = 0; dy < destHeight; ++dy) {
        for (uint32_t dx = 0; dx < destWidth; ++dx) {
            float acc[4] = {0, 0, 0, 0};
            for (const Tap& t : yTaps[dy]) {
                const float* p = &rows[(static_cast<size_t>(t.index) * destWidth + dx) * 4];
                for (int c = 0; c < 4; ++c) {
                    acc[c] += p[c] * t.weight;
                }
            }
            uint8_t* to = &out.rgba[(static_cast<size_t>(dy) * destWidth + dx) * 4];
            for (int c = 0; c < 4; ++c) {
                to[c] = static_cast<uint8_t>(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f));
            }
        }
    }
    return out;
}

// Texel formats ------------------------------------------------------------------------------

namespace {

constexpr uint32_t kBytes[PIXEL_FORMAT_COUNT] = {4, 4, 2, 2, 3, 2, 2, 1, 1};

// Widens an n-bit channel to 8 bits by repeating its top bits.
constexpr uint8_t widen(uint32_t v, int bits) {
    if (bits == 0) {
        return 0;
    }
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | v;
        filled += bits;
    }
    return static_cast<uint8_t>(out >> (filled - 8));
}

constexpr uint32_t narrow(uint8_t v, int bits) {
    return bits == 0 ? 0u : uint32_t{v} >> (8 - bits);
}

struct Layout {
    // Bit positions and widths of A, R, G, B in the texel word.
    int aShift, aBits, rShift, rBits, gShift, gBits, bShift, bBits;
};

constexpr Layout layoutOf(int32_t format) {
    switch (format) {
    case PIXEL_A1R5G5B5:
        return {15, 1, 10, 5, 5, 5, 0, 5};
    case PIXEL_R5G6B5:
        return {0, 0, 11, 5, 5, 6, 0, 5};
    case PIXEL_R8G8B8:
        return {0, 0, 16, 8, 8, 8, 0, 8};
    case PIXEL_A4R4G4B4:
        return {12, 4, 8, 4, 4, 4, 0, 4};
    case PIXEL_A8R3G3B2:
        return {8, 8, 5, 3, 2, 3, 0, 2};
    case PIXEL_A8:
        return {0, 8, 0, 0, 0, 0, 0, 0};
    case PIXEL_R3G3B2:
        return {0, 0, 5, 3, 2, 3, 0, 2};
    default:
        return {24, 8, 16, 8, 8, 8, 0, 8};
    }
}

constexpr uint32_t field(uint32_t word, int shift, int bits) {
    return bits == 0 ? 0 : (word >> shift) & ((1u << bits) - 1);
}

// One loop per format, so that the shifts and widths are constants and the loop stays small:
// whole textures go through here on every load.
template <int32_t F>
void toRgba(const uint8_t* texels, uint8_t* rgba, size_t count) {
    constexpr Layout l = layoutOf(F);
    constexpr uint32_t bpp = kBytes[F];
    if constexpr (F == PIXEL_A4R4G4B4) {
        // Each channel on its own with constant shifts, which the compiler widens a vector at a
        // time: every text drawn into a sprite comes through here.
        for (size_t i = 0; i < count; ++i, texels += 2, rgba += 4) {
            rgba[0] = uint8_t((texels[1] & 0xf) * 17);
            rgba[1] = uint8_t((texels[0] >> 4) * 17);
            rgba[2] = uint8_t((texels[0] & 0xf) * 17);
            rgba[3] = uint8_t((texels[1] >> 4) * 17);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i, texels += bpp, rgba += 4) {
        uint32_t word = 0;
        for (uint32_t b = 0; b < bpp; ++b) {
            word |= static_cast<uint32_t>(texels[b]) << (8 * b);
        }
        rgba[0] = widen(field(word, l.rShift, l.rBits), l.rBits);
        rgba[1] = widen(field(word, l.gShift, l.gBits), l.gBits);
        rgba[2] = widen(field(word, l.bShift, l.bBits), l.bBits);
        rgba[3] = l.aBits == 0 ? 255 : widen(field(word, l.aShift, l.aBits), l.aBits);
    }
}

template <int32_t F>
void fromRgba(const uint8_t* rgba, uint8_t* texels, size_t count) {
    constexpr Layout l = layoutOf(F);
    constexpr uint32_t bpp = kBytes[F];
    for (size_t i = 0; i < count; ++i, rgba += 4, texels += bpp) {
        const uint32_t word =
            narrow(rgba[0], l.rBits) << l.rShift | narrow(rgba[1], l.gBits) << l.gShift |
            narrow(rgba[2], l.bBits) << l.bShift | narrow(rgba[3], l.aBits) << l.aShift;
        for (uint32_t b = 0; b < bpp; ++b) {
            texels[b] = static_cast<uint8_t>(word >> (8 * b));
        }
    }
}

using Convert = void (*)(const uint8_t* from, uint8_t* to, size_t count);

constexpr Convert kToRgba[PIXEL_FORMAT_COUNT] = {
    toRgba<0>, toRgba<1>, toRgba<2>, toRgba<3>, toRgba<4>,
    toRgba<5>, toRgba<6>, toRgba<7>, toRgba<8>,
};
constexpr Convert kFromRgba[PIXEL_FORMAT_COUNT] = {
    fromRgba<0>, fromRgba<1>, fromRgba<2>, fromRgba<3>, fromRgba<4>,
    fromRgba<5>, fromRgba<6>, fromRgba<7>, fromRgba<8>,
};

// A number outside the table is taken as 32-bit ARGB, as its size is.
int32_t tableFormat(int32_t format) {
    return isPixelFormat(format) ? format : PIXEL_A8R8G8B8;
}

} // namespace

uint32_t pixelFormatBytes(int32_t format) {
    return isPixelFormat(format) ? kBytes[format] : 4;
}

void texelsToRgba(int32_t format, std::span<const uint8_t> texels, std::span<uint8_t> rgba,
                  size_t count) {
    const uint32_t bpp = pixelFormatBytes(format);
    if (texels.size() / bpp < count || rgba.size() / 4 < count) {
        return;
    }
    kToRgba[tableFormat(format)](texels.data(), rgba.data(), count);
}

void rgbaToTexels(int32_t format, std::span<const uint8_t> rgba, std::span<uint8_t> texels,
                  size_t count) {
    const uint32_t bpp = pixelFormatBytes(format);
    if (texels.size() / bpp < count || rgba.size() / 4 < count) {
        return;
    }
    kFromRgba[tableFormat(format)](rgba.data(), texels.data(), count);
}

} // namespace img
