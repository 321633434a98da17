/*
 * Checks how text is drawn into a bitmap, given its alpha and copied to a texture. Typically a
 * test makes a bitmap with createDib(), sets a hook in place of the real glyph drawing, and calls
 * drawTextToTexture(), which hands the finished pixels to a CaptureTarget. The hook either records
 * the calls or writes chosen pixels, so results can be compared exactly without fonts. The last
 * tests call selectFonts() instead and are skipped if it fails. Bitmap and fonts are global state,
 * so the fixture resets before and after each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/draw/gdi_text.h"

namespace {

// A texture that keeps what it is sent, as 32-bit words (16-bit pixels widened).
class CaptureTarget : public TextTarget {
public:
    CaptureTarget(uint32_t w, uint32_t h) : m_width(w), m_height(h) {}
    [[nodiscard]] uint32_t width() const override { return m_width; }
    [[nodiscard]] uint32_t height() const override { return m_height; }
    [[nodiscard]] int32_t writeTextPixels(int32_t x, int32_t y, const TextPixels& p) override {
        ++calls;
        this->x = x;
        this->y = y;
        w = p.width;
        h = p.height;
        format = p.format;
        const uint32_t bpp = p.format == TextBitmapFormat::A4R4G4B4 ? 2 : 4;
        pixels.assign(size_t(w) * h, 0);
        for (uint32_t row = 0; row < h; ++row) {
            for (uint32_t col = 0; col < w; ++col) {
                // Rows are p.pitch bytes apart, which need not equal w times the pixel size, since
                // a copy may be a part of a wider bitmap.
                const size_t at = size_t(row) * p.pitch + size_t(col) * bpp;
                uint32_t v = 0;
                std::memcpy(&v, p.bits.data() + at, bpp);
                pixels[size_t(row) * w + col] = v;
            }
        }
        return 0;
    }
    [[nodiscard]] uint32_t at(uint32_t col, uint32_t row) const { return pixels[row * w + col]; }

    int calls = 0;
    int32_t x = -1, y = -1;
    uint32_t w = 0, h = 0;
    TextBitmapFormat format = TextBitmapFormat::None;
    std::vector<uint32_t> pixels;

private:
    uint32_t m_width, m_height;
};

struct TextOutCall {
    int32_t x, y;
    uint32_t colour;
    std::string text;
    bool operator==(const TextOutCall&) const = default;
};

// Writes one pixel as GDI does: the colour (0x00BBGGRR) in the surface's masks, alpha cleared.
void gdiWrite(const text::Surface& s, int32_t x, int32_t y, uint32_t colour) {
    // Pixels outside the surface are dropped, as GDI clips them. The sign is tested before the
    // casts, which would turn -1 into a huge number.
    if (x < 0 || y < 0 || uint32_t(x) >= s.width || uint32_t(y) >= s.height) {
        return;
    }
    auto put = [](uint32_t mask, uint32_t v8) {
        // Puts the top bits of an 8-bit channel into the mask's place: for mask 0x0f00, shift is 8
        // and bits is 4, so 0xff becomes 0xf and then 0x0f00. The mask must not be 0, for which
        // __builtin_ctz is undefined.
        const int shift = __builtin_ctz(mask);
        const int bits = __builtin_popcount(mask);
        return ((v8 >> (8 - bits)) << shift) & mask;
    };
    // No alpha bits are set, and the drawing code tells written pixels from the rest by that:
    // alpha is raised beforehand, cleared here, and inverted afterwards, so ink ends up opaque.
    const uint32_t v = put(s.redMask, colour & 0xff) | put(s.greenMask, (colour >> 8) & 0xff) |
                       put(s.blueMask, (colour >> 16) & 0xff);
    std::memcpy(s.bits.data() + size_t(y) * s.pitch + size_t(x) * (s.bitsPerPixel / 8), &v,
                s.bitsPerPixel / 8);
}

// Takes v in the bitmap's own format. Coordinates are not checked and must lie inside the
// allocated rows.
void setPixel(uint32_t x, uint32_t y, uint32_t v) {
    const TextBitmap& b = g_gdiText.m_bitmap;
    std::memcpy(b.m_bits.get() + size_t(y) * b.m_stride + size_t(x) * (b.m_bitsPerPixel / 8), &v,
                b.m_bitsPerPixel / 8);
}
uint32_t getPixel(uint32_t x, uint32_t y) {
    const TextBitmap& b = g_gdiText.m_bitmap;
    uint32_t v = 0;
    std::memcpy(&v, b.m_bits.get() + size_t(y) * b.m_stride + size_t(x) * (b.m_bitsPerPixel / 8),
                b.m_bitsPerPixel / 8);
    return v;
}

class GdiTextTest : public ::testing::Test {
protected:
    void SetUp() override { resetGdiTextForTest(); }
    void TearDown() override { resetGdiTextForTest(); }

    // Every draw call is recorded, and marks the pixel at its position as written.
    void recordCalls() {
        setTextOutHookForTest([this](int32_t, const text::Surface& s, int32_t x, int32_t y,
                                     uint32_t colour, std::string_view str) {
            m_calls.push_back({x, y, colour, std::string(str)});
            gdiWrite(s, x, y, colour);
        });
    }
    // Draw calls write exactly these pixels.
    void writePixels(std::vector<std::pair<int32_t, int32_t>> at, uint32_t colour = 0xffffff) {
        // Copies at and colour into the hook, which runs after this function has returned. The
        // position and text of the call are ignored, so every call writes the same pixels.
        setTextOutHookForTest([at, colour](int32_t, const text::Surface& s, int32_t, int32_t,
                                           uint32_t, std::string_view) {
            for (auto [x, y] : at) {
                gdiWrite(s, x, y, colour);
            }
        });
    }

    std::vector<TextOutCall> m_calls;
};

TEST(GdiTextRows, RowsFollowTheFontHeightAndStayInsideTheBitmap) {
    // The values fit 2 x height + 12, held between 46 and 128: 17 gives 46, 30 gives 72, 58 gives
    // 128 and 59 would pass it. INT32_MAX is there because doubling it overflows 32 bits.
    const std::pair<int32_t, int32_t> cases[] = {{8, 46},   {17, 46},  {-3, 46},  {30, 72},
                                                 {58, 128}, {59, 128}, {60, 128}, {INT32_MAX, 128}};
    for (auto [height, rows] : cases) {
        EXPECT_EQ(textRowsUsed(height), rows) << height;
    }
}

TEST(GdiTextFonts, TableRowsByIndexAndByWhetherTheFontIsInstalled) {
    struct Case {
        int32_t index;
        bool hasMeiryo;
        const char* face;
        int32_t height, weight;
    };
    // Row 1 is the same in both columns, while rows 2 and 4 change face and height with the flag,
    // as 15 against 16 pixels for row 2. An index of -1 still gives a usable font, with the values
    // of row 9.
    const Case cases[] = {
        {2, false, "ＭＳ ゴシック", 15, 700},  {2, true, "メイリオ", 16, 400},
        {4, true, "メイリオ", 60, 400},        {4, false, "ＭＳ ゴシック", 40, 400},
        {1, true, "ＭＳ 明朝", 32, 600},       {1, false, "ＭＳ 明朝", 32, 600},
        {9, false, "ＭＳ ゴシック", 24, 400},  {12, true, "メイリオ", 36, 400},
        {-1, false, "ＭＳ ゴシック", 24, 400}, {7, false, "ＭＳ 明朝", 15, 700},
    };
    for (const Case& c : cases) {
        const GdiFontRow row = gdiFontRow(c.index, c.hasMeiryo);
        EXPECT_STREQ(row.face, c.face) << c.index << c.hasMeiryo;
        EXPECT_EQ(row.height, c.height) << c.index << c.hasMeiryo;
        EXPECT_EQ(row.weight, c.weight) << c.index << c.hasMeiryo;
    }
}

TEST_F(GdiTextTest, CreateDibMakesTheKnownFormatsOnly) {
    EXPECT_TRUE(createDib(TextBitmapFormat::A4R4G4B4));
    // 1024 pixels a row: 2 bytes each make 2048, and 4 bytes each make the 4096 below.
    EXPECT_EQ(g_gdiText.m_bitmap.m_stride, 2048u);
    EXPECT_EQ(g_gdiText.m_bitmap.m_imageSize, 2048u * 128);
    EXPECT_EQ(g_gdiText.m_bitmap.m_rows, 128u);
    EXPECT_TRUE(createDib(TextBitmapFormat::X8R8G8B8));
    EXPECT_EQ(g_gdiText.m_bitmap.m_stride, 4096u);
    // A refused format also drops the earlier bitmap, so the drawing call below finds none,
    // returns a negative value and sends nothing to the target.
    EXPECT_FALSE(createDib(TextBitmapFormat::None));
    EXPECT_EQ(g_gdiText.m_bitmap.m_bits, nullptr);
    EXPECT_EQ(g_gdiText.m_bitmap.m_format, TextBitmapFormat::None);
    CaptureTarget target(64, 64);
    EXPECT_LT(drawTextToTexture({0, 0, 64, 16}, 0, 17, 0, 0, "a", &target, 0, 0, true), 0);
    EXPECT_EQ(target.calls, 0);
}

TEST_F(GdiTextTest, WithAnAdvanceEachCharacterIsPlacedAdvancePixelsOn) {
    ASSERT_TRUE(createDib(TextBitmapFormat::A4R4G4B4));
    recordCalls();
    CaptureTarget target(256, 64);
    const char* abc = "\x82\x60\x82\x61\x82\x62"; // "ＡＢＣ"
    EXPECT_EQ(
        drawTextToTexture({0, 0, 256, 64}, 100, 17, 0xffffff, 0x000010, abc, &target, 0, 24, true),
        0);
    ASSERT_EQ(m_calls.size(), 15u);
    for (int32_t k = 0; k < 3; ++k) {
        // Character k starts at 98 + 24k. The shadows take the corners of a 4-pixel square and the
        // main copy its centre, so the first main copy lands on the x asked for, 100. It comes
        // last, to lie over the shadows.
        const int32_t cx = 100 - 2 + 24 * k;
        const std::string ch(abc + 2 * k, 2);
        const std::vector<TextOutCall> expected = {{cx + 4, 4, 0x10, ch},
                                                   {cx, 4, 0x10, ch},
                                                   {cx + 4, 0, 0x10, ch},
                                                   {cx, 0, 0x10, ch},
                                                   {cx + 2, 2, 0xffffff, ch}};
        EXPECT_EQ(std::vector<TextOutCall>(m_calls.begin() + 5 * k, m_calls.begin() + 5 * k + 5),
                  expected)
            << k;
    }
    // The third character's main copy lands at x - 2 + 48 + 2.
    EXPECT_EQ(m_calls[14].x, 148);
}

TEST_F(GdiTextTest, TheAdvanceWalkFollowsLeadBytesAndStopsAtTheEnd) {
    ASSERT_TRUE(createDib(TextBitmapFormat::A4R4G4B4));
    recordCalls();
    CaptureTarget target(256, 64);
    // A single-byte character moves on by one character, not by half of one; a lead byte cut
    // off by the terminator is taken alone.
    EXPECT_EQ(drawTextToTexture({0, 0, 64, 32}, 10, 17, 0xffffff, 0,
                                "\x82\x60"
                                "b\x82",
                                &target, 0, 20, false),
              0);
    const std::vector<TextOutCall> expected = {
        {10, 2, 0xffffff, "\x82\x60"}, {30, 2, 0xffffff, "b"}, {50, 2, 0xffffff, "\x82"}};
    EXPECT_EQ(m_calls, expected);
}

TEST_F(GdiTextTest, WithoutAnAdvanceTheWholeTextIsDrawnWithEightShadows) {
    ASSERT_TRUE(createDib(TextBitmapFormat::A8R8G8B8));
    recordCalls();
    CaptureTarget target(256, 64);
    EXPECT_EQ(drawTextToTexture({0, 0, 64, 32}, 20, 17, 0xff, 0x1, "Hi", &target, 3, 0, true), 0);
    // The main copy sits at x + 2 = 22 and y 2. Four shadows lie one pixel away diagonally, such
    // as (23, 1), and four lie two pixels straight out, such as (24, 2). They are drawn before the
    // main copy, so the text stays on top.
    const std::vector<TextOutCall> expected = {
        {23, 1, 1, "Hi"}, {21, 1, 1, "Hi"}, {23, 3, 1, "Hi"}, {21, 3, 1, "Hi"},   {24, 2, 1, "Hi"},
        {20, 2, 1, "Hi"}, {22, 0, 1, "Hi"}, {22, 4, 1, "Hi"}, {22, 2, 0xff, "Hi"}};
    EXPECT_EQ(m_calls, expected);

    m_calls.clear();
    // Without shadows the text stays at x + 2, so turning them off does not move it; with an
    // advance it is drawn at x itself.
    EXPECT_EQ(drawTextToTexture({0, 0, 64, 32}, 20, 17, 0xff, 0, "Hi", &target, 3, 0, false), 0);
    EXPECT_EQ(m_calls, std::vector<TextOutCall>({{22, 2, 0xff, "Hi"}}));
}

TEST_F(GdiTextTest, WrittenPixelsBecomeOpaqueAndAllOthersTransparent) {
    struct Case {
        TextBitmapFormat format;
        uint32_t written;
    };
    // GDI's red (0x0000ff) in each format, opaque.
    const Case cases[] = {{TextBitmapFormat::A8R8G8B8, 0xffff0000},
                          {TextBitmapFormat::A4R4G4B4, 0xff00}};
    for (const Case& c : cases) {
        ASSERT_TRUE(createDib(c.format));
        // Font height 17 uses 46 rows, so the ink in row 40 is still inside the part that gets its
        // alpha worked out.
        writePixels({{3, 0}, {1000, 40}}, 0x0000ff);
        CaptureTarget target(1024, 64);
        ASSERT_EQ(drawTextToTexture({0, 0, 1024, 64}, 0, 17, 0, 0, "x", &target, 0, 0, false), 0);
        EXPECT_EQ(target.at(3, 0), c.written);
        EXPECT_EQ(target.at(1000, 40), c.written);
        // Away from the ink: transparent, inside and past the rows used (46).
        const uint32_t alphaMask = c.format == TextBitmapFormat::A8R8G8B8 ? 0xff000000 : 0xf000;
        EXPECT_EQ(target.at(500, 20) & alphaMask, 0u);
        EXPECT_EQ(target.at(500, 60) & alphaMask, 0u);
    }
}

TEST_F(GdiTextTest, FourBitAlphaThatStaysNonZeroBecomesOpaque) {
    ASSERT_TRUE(createDib(TextBitmapFormat::A4R4G4B4));
    // A writer that leaves some alpha behind: after the second inversion the pixel is opaque.
    setTextOutHookForTest(
        [](int32_t, const text::Surface& s, int32_t, int32_t, uint32_t, std::string_view) {
            // Little-endian bytes 0x23, 0x71 make the pixel 0x7123. Its alpha 7 inverts to 8,
            // which is not 0 and is raised to 15, hence 0xf123.
            s.bits[0] = 0x23;
            s.bits[1] = 0x71;
        });
    CaptureTarget target(16, 16);
    ASSERT_EQ(drawTextToTexture({0, 0, 16, 16}, 0, 17, 0, 0, "x", &target, 0, 0, false), 0);
    EXPECT_EQ(target.at(0, 0), 0xf123u);
}

TEST_F(GdiTextTest, FourBitAlphaIsSoftenedAroundTheInkButNotAtTheEdges) {
    ASSERT_TRUE(createDib(TextBitmapFormat::A4R4G4B4));
    // Font height 8 uses 46 rows: row 45 is the last, softened neither itself nor below.
    writePixels({{10, 10}, {0, 20}, {20, 0}, {30, 45}});
    CaptureTarget target(1024, 64);
    ASSERT_EQ(drawTextToTexture({0, 0, 1024, 64}, 0, 8, 0, 0, "x", &target, 0, 0, false), 0);
    auto alpha = [&](uint32_t x, uint32_t y) { return target.at(x, y) >> 12; };
    // One opaque pixel: 2 x 15 / 14 beside it, 15 / 14 on the diagonals, nothing further out.
    EXPECT_EQ(alpha(10, 10), 15u);
    // Division rounds down: 30 / 14 gives 2 and 15 / 14 gives 1. The pixel at (12, 10) is two
    // columns away, outside the reach of the softening.
    EXPECT_EQ(alpha(9, 10), 2u);
    EXPECT_EQ(alpha(11, 10), 2u);
    EXPECT_EQ(alpha(10, 9), 2u);
    EXPECT_EQ(alpha(10, 11), 2u);
    EXPECT_EQ(alpha(9, 9), 1u);
    EXPECT_EQ(alpha(11, 11), 1u);
    EXPECT_EQ(alpha(12, 10), 0u);
    // Column 0 and the first row are left alone; their inner neighbours are softened.
    EXPECT_EQ(alpha(0, 19), 0u);
    EXPECT_EQ(alpha(1, 20), 2u);
    EXPECT_EQ(alpha(21, 0), 0u);
    EXPECT_EQ(alpha(20, 1), 2u);
    EXPECT_EQ(alpha(31, 45), 0u);
    EXPECT_EQ(alpha(30, 44), 2u);
    EXPECT_EQ(alpha(30, 46), 0u);
}

TEST_F(GdiTextTest, BleedingGivesTransparentPixelsTheirNeighboursColour) {
    ASSERT_TRUE(createDib(TextBitmapFormat::A8R8G8B8));
    setPixel(5, 5, 0x00abcdef); // no opaque neighbour: becomes black
    setPixel(20, 5, 0x00000000);
    setPixel(21, 5, 0xff102030); // one neighbour: its colour
    setPixel(40, 5, 0x00000000);
    setPixel(39, 5, 0xff100000);
    // Alpha 0x80 counts as much as 0xff: the reds 0x10 and 0x30 average to 0x20, where weighting
    // by alpha would give less.
    setPixel(40, 4, 0x80300000); // two neighbours: the average
    setPixel(60, 127, 0x00000000);
    setPixel(60, 128, 0xffffffff); // below the last row: not a neighbour
    bleedColours(128);
    EXPECT_EQ(getPixel(5, 5), 0x00000000u);
    // The colour is taken over but alpha stays 0, so the pixel remains transparent.
    EXPECT_EQ(getPixel(20, 5), 0x00102030u);
    EXPECT_EQ(getPixel(40, 5), 0x00200000u);
    EXPECT_EQ(getPixel(21, 5), 0xff102030u);
    EXPECT_EQ(getPixel(60, 127), 0x00000000u);

    // The 4-bit bitmap halves the averaged channels.
    ASSERT_TRUE(createDib(TextBitmapFormat::A4R4G4B4));
    setPixel(40, 5, 0x0000);
    // With the pixel set next, reds 8 and 4, greens 12 and 6 and blues 4 and 2 average to 6, 9 and
    // 3; halved and rounded down they give 3, 4 and 1, hence 0x0341.
    setPixel(39, 5, 0xf8c4);
    setPixel(41, 5, 0x1462);
    setPixel(40, 9, 0x0fff); // past the rows bled: unchanged
    bleedColours(8);
    EXPECT_EQ(getPixel(40, 5), 0x0341u);
    EXPECT_EQ(getPixel(40, 9), 0x0fffu);

    // Other formats are left as they are.
    ASSERT_TRUE(createDib(TextBitmapFormat::R5G6B5));
    setPixel(1, 1, 0x1234);
    bleedColours(128);
    EXPECT_EQ(getPixel(1, 1), 0x1234u);
}

TEST_F(GdiTextTest, TheCopyIsClampedToTheBitmapAndTheTexture) {
    ASSERT_TRUE(createDib(TextBitmapFormat::A8R8G8B8));
    struct Case {
        gfx::Rect dest;
        uint32_t texW, texH;
        bool hasMeiryo;
        int32_t font;
        int32_t x, y, w, h; // what is copied, and where
        int32_t srcX, srcY; // bitmap pixel at the copy's top-left
    };
    // Case by case: 2000 pixels are cut to the bitmap's 1024, and 300 rows to its 128. With the
    // flag set, font 0 is copied from row 6, which leaves 128 - 6 = 122 rows, while fonts 2 and 6
    // start at row 0. A start of (-10, -3) moves the source to (10, 3), and a start of (20, 10)
    // leaves 32 - 20 = 12 by 16 - 10 = 6 pixels.
    const Case cases[] = {
        {{5, 7, 2000, 20}, 4096, 64, false, 0, 5, 7, 1024, 20, 0, 0},
        {{0, 0, 64, 300}, 64, 512, false, 0, 0, 0, 64, 128, 0, 0},
        {{0, 0, 64, 300}, 64, 512, true, 0, 0, 0, 64, 122, 0, 6},
        {{0, 0, 64, 32}, 64, 64, true, 2, 0, 0, 64, 32, 0, 0},
        {{0, 0, 64, 32}, 64, 64, true, 6, 0, 0, 64, 32, 0, 0},
        {{-10, -3, 64, 32}, 32, 16, false, 0, 0, 0, 32, 16, 10, 3},
        {{20, 10, 64, 32}, 32, 16, false, 0, 20, 10, 12, 6, 0, 0},
    };
    for (const Case& c : cases) {
        g_gdiText.m_hasMeiryo = c.hasMeiryo;
        const int32_t srcX = c.srcX, srcY = c.srcY;
        writePixels({{srcX, srcY}, {srcX + 1, srcY}});
        CaptureTarget target(c.texW, c.texH);
        ASSERT_EQ(drawTextToTexture(c.dest, 0, 60, 0, 0, "x", &target, c.font, 0, false), 0);
        ASSERT_EQ(target.calls, 1);
        EXPECT_EQ(target.x, c.x) << c.dest.x << "," << c.dest.y;
        EXPECT_EQ(target.y, c.y) << c.dest.x << "," << c.dest.y;
        EXPECT_EQ(target.w, uint32_t(c.w)) << c.dest.width;
        EXPECT_EQ(target.h, uint32_t(c.h)) << c.dest.height;
        EXPECT_EQ(target.at(0, 0), 0xffffffffu);
    }
    // Nothing of the destination on the texture: nothing is copied.
    CaptureTarget target(32, 32);
    EXPECT_LT(drawTextToTexture({40, 0, 16, 16}, 0, 17, 0, 0, "x", &target, 0, 0, false), 0);
    EXPECT_LT(drawTextToTexture({0, 0, 0, 16}, 0, 17, 0, 0, "x", &target, 0, 0, false), 0);
    // Rectangles of damaged image data, as far out as a float conversion can put them.
    EXPECT_LT(drawTextToTexture({INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, 0, 17, 0, 0, "x",
                                &target, 0, 0, false),
              0);
    // INT32_MIN has no positive counterpart in 32 bits, so cutting off the part left of the
    // texture must not simply negate x.
    EXPECT_LT(drawTextToTexture({INT32_MIN, 0, 16, 16}, 0, 17, 0, 0, "x", &target, 0, 0, false), 0);
    EXPECT_EQ(target.calls, 0);
}

TEST_F(GdiTextTest, ALargeFontStaysInsideTheBitmap) {
    // Every pixel of the bitmap written, at the largest font of the table: the mask work stops
    // at the last used row, the spare row stays transparent.
    for (TextBitmapFormat format : {TextBitmapFormat::A4R4G4B4, TextBitmapFormat::A8R8G8B8}) {
        ASSERT_TRUE(createDib(format));
        setTextOutHookForTest(
            [](int32_t, const text::Surface& s, int32_t, int32_t, uint32_t, std::string_view) {
                for (uint32_t y = 0; y < s.height; ++y) {
                    for (uint32_t x = 0; x < s.width; ++x) {
                        gdiWrite(s, int32_t(x), int32_t(y), 0xffffff);
                    }
                }
            });
        CaptureTarget target(1024, 256);
        // By 2 x 60 + 12 the height would ask for 132 rows, four more than the bitmap uses.
        ASSERT_EQ(drawTextToTexture({0, 0, 1024, 256}, 0, 60, 0, 0, "x", &target, 4, 0, true), 0);
        const uint32_t alpha = format == TextBitmapFormat::A8R8G8B8 ? 0xff000000 : 0xf000;
        EXPECT_EQ(target.h, 128u);
        EXPECT_EQ(target.at(1023, 127) & alpha, alpha);
        EXPECT_EQ(getPixel(0, 128) & alpha, 0u);
    }
}

// With the installed fonts: where the ink of real glyphs lands.
class GdiTextFontTest : public GdiTextTest {
protected:
    void SetUp() override {
        // Must come before selectFonts(), whose fonts and bitmap live in the same global state.
        // selectFonts() also makes the bitmap, so these tests need no createDib(), and a skip here
        // keeps the test body from running.
        GdiTextTest::SetUp();
        if (!selectFonts()) {
            GTEST_SKIP() << "fonts missing";
        }
    }

    // Columns [x0, x1) of the copied rows hold opaque pixels.
    static bool hasInk(const CaptureTarget& t, uint32_t x0, uint32_t x1, uint32_t y0 = 0,
                       uint32_t y1 = UINT32_MAX) {
        for (uint32_t y = y0; y < std::min(y1, t.h); ++y) {
            for (uint32_t x = x0; x < std::min(x1, t.w); ++x) {
                // Counts full alpha alone, so softened pixels are no ink. The shift fits 16-bit
                // pixels with alpha in the top 4 bits.
                if ((t.at(x, y) >> 12) == 15) {
                    return true;
                }
            }
        }
        return false;
    }
};

TEST_F(GdiTextFontTest, TheFontTableIsBuiltFromTheColumnWithoutTheMissingFont) {
    ASSERT_FALSE(g_gdiText.m_hasMeiryo) << "this machine has the font: the other column is used";
    EXPECT_EQ(g_gdiText.m_bitmap.m_format, TextBitmapFormat::A4R4G4B4);
    EXPECT_EQ(g_gdiText.m_fonts[2]->cellHeight(), 15);
    EXPECT_EQ(g_gdiText.m_fonts[9]->cellHeight(), 24);
    EXPECT_EQ(g_gdiText.m_fonts[5]->cellHeight(), 40);
}

TEST_F(GdiTextFontTest, DoubleByteTextAdvancesByCharacters) {
    // "ＡＢＣ" in 32-pixel Gothic at 40-pixel steps: ink in each step, none in the gaps.
    CaptureTarget target(1024, 64);
    ASSERT_EQ(drawTextToTexture({0, 0, 1024, 64}, 100, 32, 0xffffff, 0, "\x82\x60\x82\x61\x82\x62",
                                &target, 0, 40, false),
              0);
    // Steps start at 100, 140 and 180 with a 32-pixel glyph in each. The gap is checked from 34
    // on, which leaves two pixels of play.
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t cell = 100 + 40 * k;
        EXPECT_TRUE(hasInk(target, cell, cell + 32)) << k;
        EXPECT_FALSE(hasInk(target, cell + 34, cell + 40)) << k;
    }
    EXPECT_FALSE(hasInk(target, 0, 98));
    EXPECT_FALSE(hasInk(target, 222, 1024));
}

TEST_F(GdiTextFontTest, AKnownStringHasItsInkInsideItsCell) {
    // "ＡＢ" in font 9 (24-pixel Gothic) with shadows: the shadows spread the cell by 2 pixels.
    CaptureTarget target(1024, 64);
    ASSERT_EQ(drawTextToTexture({0, 0, 1024, 64}, 50, 17, 0xffffff, 0, "\x82\x60\x82\x61", &target,
                                9, 0, true),
              0);
    // Without an advance the text starts at x + 2 = 52, so the cells are 52 to 76 and 76 to 100,
    // and the shadows reach from 50 up to 102.
    EXPECT_TRUE(hasInk(target, 52, 52 + 24));
    EXPECT_TRUE(hasInk(target, 52 + 24, 52 + 48));
    EXPECT_FALSE(hasInk(target, 0, 50));
    EXPECT_FALSE(hasInk(target, 52 + 48 + 2, 1024));
    // Text from y 2 is 24 high and its lowest shadow 2 further down, so ink ends before row 28;
    // one more row is left as play.
    EXPECT_FALSE(hasInk(target, 0, 1024, 24 + 4 + 1));
    // The text's own colour sits in the middle, the shadow colour at its edges.
    bool white = false, black = false;
    for (uint32_t y = 0; y < 30; ++y) {
        for (uint32_t x = 50; x < 102; ++x) {
            const uint32_t v = target.at(x, y);
            // Compared exactly, so that softened pixels, whose alpha is below 15, count as
            // neither.
            white |= v == 0xffff;
            black |= v == 0xf000;
        }
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(black);
}

// Text queued ahead is warmed before what was queued without it, in its own order.
TEST_F(GdiTextFontTest, TextQueuedAheadIsWarmedFirst) {
    CaptureTarget target(1024, 64);
    // Counts the glyphs that had to be rendered while drawing; one warmed beforehand adds nothing.
    const auto drawRenders = [&](const char* text) {
        const uint64_t before = glyphsRenderedByDrawing(0);
        EXPECT_EQ(
            drawTextToTexture({0, 0, 1024, 64}, 0, 32, 0xffffff, 0, text, &target, 0, 0, false), 0);
        return glyphsRenderedByDrawing(0) - before;
    };
    queueGlyphWarming(0, "abcd");
    queueGlyphWarming(0, "XY", true);
    warmQueuedGlyphs(1);
    // X is warmed by now and Y still waits. Z goes behind Y but ahead of abcd, so the next two are
    // Y and Z, and the four left are a, b, c and d.
    queueGlyphWarming(0, "Z", true);
    warmQueuedGlyphs(2);
    EXPECT_EQ(glyphsQueuedForWarming(), size_t{4});
    EXPECT_EQ(drawRenders("XYZ"), 0u);
    EXPECT_EQ(drawRenders("a"), 1u);
}

} // namespace
