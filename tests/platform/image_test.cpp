#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "param_name.h"
#include "platform/image/image.h"

namespace {

img::Image solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    img::Image out = img::makeImage(w, h);
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        out.rgba[i] = r;
        out.rgba[i + 1] = g;
        out.rgba[i + 2] = b;
        out.rgba[i + 3] = a;
    }
    return out;
}

uint32_t texel(const img::Image& im, uint32_t x, uint32_t y) {
    const uint8_t* p = &im.rgba[(static_cast<size_t>(y) * im.width + x) * 4];
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

TEST(Image, PngRoundTripKeepsEveryTexel) {
    img::Image src = img::makeImage(3, 2);
    for (size_t i = 0; i < src.rgba.size(); ++i) {
        src.rgba[i] = static_cast<uint8_t>(i * 11);
    }
    const auto png = img::encodePng(src);
    const auto back = img::decodeImage(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3u);
    EXPECT_EQ(back->height, 2u);
    EXPECT_EQ(back->rgba, src.rgba);
}

TEST(Image, DamagedFilesAreRefused) {
    EXPECT_FALSE(img::decodeImage({}));
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(img::decodeImage(junk));
    auto png = img::encodePng(solid(8, 8, 1, 2, 3, 4));
    png.resize(png.size() / 2);
    EXPECT_FALSE(img::decodeImage(png));
}

// A JPEG Huffman table whose code counts add up to more than 256 would overrun the decoder's
// table; one cut short by the end of the file is refused too.
TEST(Image, OverfullJpegHuffmanTableIsRefused) {
    std::vector<uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xc4, 0x00, 0x13, 0x00};
    for (int i = 0; i < 16; ++i) {
        jpeg.push_back(i < 2 ? 0xff : 0x00); // 510 codes
    }
    jpeg.insert(jpeg.end(), {0xff, 0xd9});
    EXPECT_FALSE(img::decodeImage(jpeg));
    const uint8_t cut[] = {0xff, 0xd8, 0xff, 0xc4, 0xc4, 0xc5, 0x01, 0xd8, 0xff};
    EXPECT_FALSE(img::decodeImage(cut));
    // Fill bytes before the start marker make no other file of it.
    jpeg.insert(jpeg.begin(), {0xff, 0xff, 0xff});
    EXPECT_FALSE(img::imageFitsItsFile(jpeg));
}

void putBigEndian(std::vector<uint8_t>& file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        file[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

// What a PNG declares is checked before any buffer is sized from it: a chunk longer than the
// file (a 121-byte file asked for 2 GiB) or cut inside its header, sides above the largest texture,
// or more pixels than its compressed data could unpack to.
TEST(Image, PngsDeclaringMoreThanTheyHoldAreRefusedBeforeDecoding) {
    const std::vector<uint8_t> good = img::encodePng(solid(8, 8, 1, 2, 3, 4));
    // The signature, then IHDR (its sides at 16 and 20), then the first IDAT.
    constexpr size_t kWidth = 16;
    constexpr size_t kHeight = 20;
    constexpr size_t kIdatLength = 33;
    ASSERT_EQ(std::string(good.begin() + kIdatLength + 4, good.begin() + kIdatLength + 8), "IDAT");
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"IDAT of 2 GiB", kIdatLength, 0x7fffff00u},
        {"IDAT past the end", kIdatLength, static_cast<uint32_t>(good.size())},
        {"8192 by 8192 from a few bytes", kWidth, 8192},
        {"wider than any texture", kWidth, img::kMaxImageSide + 1},
        {"taller than any texture", kHeight, 1u << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> png = good;
        putBigEndian(png, c.at, c.value);
        if (c.at == kWidth && c.value == 8192) {
            putBigEndian(png, kHeight, 8192);
        }
        EXPECT_FALSE(img::imageFitsItsFile(png));
        EXPECT_FALSE(img::decodeImage(png));
    }
    EXPECT_TRUE(img::imageFitsItsFile(good));
    // The end chunk replaced by the start of another IDAT of 2 GiB, cut short anywhere in its
    // header: the library would read its length and size its buffer by it all the same.
    for (size_t kept = 1; kept < 12; ++kept) {
        SCOPED_TRACE("a cut header of " + std::to_string(kept) + " bytes");
        std::vector<uint8_t> png(good.begin(), good.end() - 12);
        const uint8_t header[8] = {0x7f, 0xff, 0xff, 0x00, 'I', 'D', 'A', 'T'};
        png.insert(png.end(), header, header + std::min<size_t>(kept, 8));
        png.resize(good.size() - 12 + kept, 0);
        EXPECT_FALSE(img::imageFitsItsFile(png));
        EXPECT_FALSE(img::decodeImage(png));
    }
    // A run-length TGA of 45 bytes that declares 6168 by 6168 pixels.
    std::vector<uint8_t> tga(45, 0x18);
    tga[0] = 0x89;
    tga[1] = 0;
    tga[2] = 10;
    EXPECT_FALSE(img::imageFitsItsFile(tga));
    EXPECT_FALSE(img::decodeImage(tga));
    // A large plain picture packs tightly, and still fits.
    const std::vector<uint8_t> plain = img::encodePng(solid(1024, 1024, 7, 7, 7, 255));
    EXPECT_TRUE(img::imageFitsItsFile(plain));
    const auto back = img::decodeImage(plain);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 1024u);
}

TEST(Image, PowerOfTwoPaddingIsTransparentBlack) {
    const img::Image padded = img::padToPowerOfTwo(solid(250, 3, 9, 9, 9, 255));
    EXPECT_EQ(padded.width, 256u);
    EXPECT_EQ(padded.height, 4u);
    EXPECT_EQ(texel(padded, 249, 2), 0x090909ffu);
    EXPECT_EQ(texel(padded, 250, 2), 0u);
    EXPECT_EQ(texel(padded, 0, 3), 0u);
    EXPECT_EQ(img::nextPowerOfTwo(1), 1u);
    EXPECT_EQ(img::nextPowerOfTwo(257), 512u);
}

TEST(Image, UnscaledCopyKeepsOnlyTheRectangleAndFillsTheRest) {
    img::Image src = solid(4, 4, 0, 0, 0, 255);
    src.rgba[(1 * 4 + 2) * 4] = 200; // texel (2, 1)
    // A rectangle that runs past the right edge: what lies inside lands at the top left.
    const img::Image out = img::copyRectUnscaled(src, 2, 1, 4, 2, 4, 2);
    EXPECT_EQ(texel(out, 0, 0), 0xc80000ffu);
    EXPECT_EQ(texel(out, 1, 0), 0x000000ffu);
    EXPECT_EQ(texel(out, 2, 0), 0u);
    EXPECT_EQ(texel(out, 3, 1), 0u);
    // Negative or empty rectangles copy nothing and stay in bounds.
    EXPECT_EQ(img::copyRectUnscaled(src, -3, -3, 2, 2, 2, 2).rgba, img::makeImage(2, 2).rgba);
    EXPECT_EQ(img::copyRectUnscaled(src, 0, 0, 0, 5, 2, 2).rgba, img::makeImage(2, 2).rgba);
}

TEST(Image, ResamplingHalvesAndAveragesNeighbours) {
    img::Image src = img::makeImage(4, 1);
    const uint8_t values[4] = {0, 100, 200, 200};
    for (int i = 0; i < 4; ++i) {
        src.rgba[i * 4] = values[i];
        src.rgba[i * 4 + 3] = 255;
    }
    const img::Image half = img::resampleRect(src, 0, 0, 4, 1, 2, 1);
    ASSERT_EQ(half.width, 2u);
    EXPECT_NEAR(half.rgba[0], 50, 20);
    EXPECT_NEAR(half.rgba[4], 200, 20);
    EXPECT_EQ(half.rgba[3], 255);
    // A uniform image stays uniform at any size (mirrored edges add no black).
    const img::Image up = img::resampleRect(solid(3, 3, 40, 80, 120, 255), 0, 0, 3, 3, 7, 5);
    for (size_t i = 0; i < up.rgba.size(); i += 4) {
        ASSERT_EQ(texel(up, static_cast<uint32_t>(i / 4 % 7), static_cast<uint32_t>(i / 28)),
                  0x285078ffu);
    }
}

struct FormatCase {
    int32_t format;
    uint32_t word; // the texel as stored
    uint32_t rgba; // R, G, B, A as read back
};

class TexelFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(TexelFormats, ConvertBothWays) {
    const FormatCase c = GetParam();
    const uint32_t bpp = img::pixelFormatBytes(c.format);
    uint8_t stored[4] = {};
    for (uint32_t b = 0; b < bpp; ++b) {
        stored[b] = static_cast<uint8_t>(c.word >> (8 * b));
    }
    uint8_t rgba[4] = {};
    img::texelsToRgba(c.format, {stored, bpp}, rgba, 1);
    EXPECT_EQ(uint32_t{rgba[0]} << 24 | uint32_t{rgba[1]} << 16 | uint32_t{rgba[2]} << 8 | rgba[3],
              c.rgba);
    uint8_t again[4] = {};
    img::rgbaToTexels(c.format, rgba, {again, bpp}, 1);
    EXPECT_EQ(0, memcmp(again, stored, bpp));
}

// Loading copies texels of the entry's own format as they stand, which holds only while
// every texel comes back from RGBA unchanged; rows of many texels take the same path as one.
TEST(TexelRows, EveryTexelComesBackFromRgbaUnchanged) {
    for (int32_t format = 0; format < img::PIXEL_FORMAT_COUNT; ++format) {
        const uint32_t bpp = img::pixelFormatBytes(format);
        constexpr size_t kCount = 65536;
        std::vector<uint8_t> stored(kCount * bpp);
        uint32_t seed = 12345;
        for (size_t i = 0; i < kCount; ++i) {
            // Every 16-bit word in order; a scatter of words for the wider formats.
            seed = seed * 1664525u + 1013904223u;
            const uint32_t word = bpp <= 2 ? static_cast<uint32_t>(i) : seed;
            for (uint32_t b = 0; b < bpp; ++b) {
                stored[i * bpp + b] = static_cast<uint8_t>(word >> (8 * b));
            }
        }
        if (bpp == 1) {
            stored.resize(256);
        }
        const size_t count = stored.size() / bpp;
        std::vector<uint8_t> rgba(count * 4);
        img::texelsToRgba(format, stored, rgba, count);
        std::vector<uint8_t> again(stored.size());
        img::rgbaToTexels(format, rgba, again, count);
        EXPECT_EQ(again, stored) << "format " << format;
        uint8_t one[4] = {};
        img::texelsToRgba(format, std::span(stored).subspan((count - 1) * bpp, bpp), one, 1);
        EXPECT_EQ(0, memcmp(one, &rgba[(count - 1) * 4], 4)) << "format " << format;
    }
}

std::string formatName(int32_t format) {
    constexpr const char* kNames[] = {"Unknown",  "A8R8G8B8", "A1R5G5B5", "R5G6B5", "R8G8B8",
                                      "A4R4G4B4", "A8R3G3B2", "A8",       "R3G3B2"};
    return kNames[format];
}

INSTANTIATE_TEST_SUITE_P(All, TexelFormats,
                         testing::Values(FormatCase{img::PIXEL_UNKNOWN, 0x80112233u, 0x11223380u},
                                         FormatCase{img::PIXEL_A8R8G8B8, 0xff0000ffu, 0x0000ffffu},
                                         FormatCase{img::PIXEL_A1R5G5B5, 0xfc00u, 0xff0000ffu},
                                         FormatCase{img::PIXEL_R5G6B5, 0x07e0u, 0x00ff00ffu},
                                         FormatCase{img::PIXEL_R8G8B8, 0x123456u, 0x123456ffu},
                                         FormatCase{img::PIXEL_A4R4G4B4, 0x8f00u, 0xff000088u},
                                         FormatCase{img::PIXEL_A8R3G3B2, 0x40e0u, 0xff000040u},
                                         FormatCase{img::PIXEL_A8, 0x7fu, 0x0000007fu},
                                         FormatCase{img::PIXEL_R3G3B2, 0x03u, 0x0000ffffu}),
                         [](const auto& info) { return formatName(info.param.format); });

} // namespace
