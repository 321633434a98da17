#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/text/text.h"

namespace {

// A 32-bit bitmap filled with opaque black, so that written pixels show by their cleared alpha.
struct Bitmap32 {
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> bytes;

    Bitmap32(uint32_t w, uint32_t h) : width(w), height(h), bytes(size_t(w) * h * 4) {
        for (size_t i = 3; i < bytes.size(); i += 4) {
            bytes[i] = 0xff;
        }
    }
    text::Surface surface() {
        text::Surface s;
        s.bits = bytes;
        s.width = width;
        s.height = height;
        s.pitch = width * 4;
        return s;
    }
    [[nodiscard]] uint32_t at(uint32_t x, uint32_t y) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + (size_t(y) * width + x) * 4, 4);
        return v;
    }
    [[nodiscard]] bool written(uint32_t x, uint32_t y) const { return (at(x, y) >> 24) == 0; }
};

struct Box {
    int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1; // right, bottom exclusive
    [[nodiscard]] bool empty() const { return right < 0; }
    [[nodiscard]] int32_t width() const { return right - left; }
};

Box inkBox(const Bitmap32& b, uint32_t x0 = 0, uint32_t x1 = UINT32_MAX) {
    Box box;
    for (uint32_t y = 0; y < b.height; ++y) {
        for (uint32_t x = x0; x < std::min(x1, b.width); ++x) {
            if (b.written(x, y)) {
                box.left = std::min<int32_t>(box.left, x);
                box.top = std::min<int32_t>(box.top, y);
                box.right = std::max<int32_t>(box.right, x + 1);
                box.bottom = std::max<int32_t>(box.bottom, y + 1);
            }
        }
    }
    return box;
}

std::unique_ptr<text::Font> fontOrSkip(const char* face, int32_t height,
                                       int32_t weight = text::kWeightNormal) {
    text::FontDesc desc;
    desc.face = face;
    desc.height = height;
    desc.weight = weight;
    desc.fixedPitch = true;
    return text::createFont(desc);
}

#define REQUIRE_FONT(font)                                                                         \
    if (!(font)) {                                                                                 \
        GTEST_SKIP() << "no Japanese font installed";                                              \
    }

const char kFullAB[] = "\x82\x60\x82\x61"; // "ＡＢ"

TEST(TextFont, WindowsFacesMapToTheInstalledJapaneseFonts) {
    auto gothic = fontOrSkip("ＭＳ ゴシック", 24);
    auto mincho = fontOrSkip("ＭＳ 明朝", 24);
    REQUIRE_FONT(gothic && mincho);
    EXPECT_NE(gothic->file().find("gothic"), std::string::npos) << gothic->file();
    EXPECT_NE(mincho->file().find("mincho"), std::string::npos) << mincho->file();
    // The table is not an installation: only real names count.
    EXPECT_TRUE(text::isFontInstalled("IPAGothic"));
    EXPECT_FALSE(text::isFontInstalled("ＭＳ ゴシック"));
    // An unknown face still gets a Japanese font.
    auto other = fontOrSkip("no such face", 20);
    ASSERT_NE(other, nullptr);
}

TEST(TextFont, InkStaysInsideEachCharactersCell) {
    for (int32_t height : {15, 24, 32, 60}) {
        auto font = fontOrSkip("ＭＳ ゴシック", height);
        REQUIRE_FONT(font);
        EXPECT_EQ(font->cellHeight(), height);
        Bitmap32 bmp(300, 100);
        const int32_t x = 10, y = 5;
        text::drawText(*font, bmp.surface(), x, y, 0x0000ff, kFullAB);
        // A full-width character of a fixed-pitch face is one cell height wide.
        for (int32_t k = 0; k < 2; ++k) {
            const Box box = inkBox(bmp, x + k * height, x + (k + 1) * height);
            ASSERT_FALSE(box.empty()) << height << " char " << k;
            EXPECT_GE(box.top, y) << height;
            EXPECT_LE(box.bottom, y + height) << height;
            EXPECT_GT(box.width(), height / 2) << height;
        }
        const Box all = inkBox(bmp);
        EXPECT_GE(all.left, x);
        EXPECT_LE(all.right, x + 2 * height);
    }
}

TEST(TextFont, WrittenPixelsTakeTheColourAndLoseTheirAlpha) {
    auto font = fontOrSkip("ＭＳ ゴシック", 32);
    REQUIRE_FONT(font);
    Bitmap32 bmp(64, 40);
    // "■": solid in the middle of its cell. GDI colours are 0x00BBGGRR.
    text::drawText(*font, bmp.surface(), 0, 0, 0x00336699, "\x81\xa1");
    EXPECT_EQ(bmp.at(16, 16), 0x00996633u);
    EXPECT_EQ(bmp.at(63, 39), 0xff000000u);

    // A 16-bit bit-field bitmap with a 4-bit alpha channel: the alpha bits are cleared too.
    std::vector<uint8_t> bits(64 * 40 * 2, 0xff);
    text::Surface s;
    s.bits = bits;
    s.width = 64;
    s.height = 40;
    s.pitch = 128;
    s.bitsPerPixel = 16;
    s.redMask = 0xf00;
    s.greenMask = 0xf0;
    s.blueMask = 0xf;
    text::drawText(*font, s, 0, 0, 0x000000ff, "\x81\xa1");
    const size_t mid = (16 * 64 + 16) * 2;
    EXPECT_EQ(bits[mid] | (bits[mid + 1] << 8), 0x0f00);
    EXPECT_EQ(bits.back(), 0xff);
}

TEST(TextFont, BoldIsWiderAndTextIsClippedToTheSurface) {
    auto normal = fontOrSkip("ＭＳ ゴシック", 15);
    auto bold = fontOrSkip("ＭＳ ゴシック", 15, text::kWeightBold);
    REQUIRE_FONT(normal && bold);
    Bitmap32 a(200, 20), b(200, 20);
    text::drawText(*normal, a.surface(), 0, 0, 0xffffff, "\x82\x6c\x82\x6c"); // "ＭＭ"
    text::drawText(*bold, b.surface(), 0, 0, 0xffffff, "\x82\x6c\x82\x6c");
    EXPECT_GT(inkBox(b).width(), inkBox(a).width());

    // Half outside on every side: what lands inside is drawn, nothing outside is touched.
    Bitmap32 small(20, 10);
    text::drawText(*bold, small.surface(), -8, -6, 0xffffff, "\x82\x6c\x82\x6c\x82\x6c");
    EXPECT_FALSE(inkBox(small).empty());
    text::drawText(*bold, small.surface(), 30, 30, 0xffffff, "\x82\x6c");
}

// The layer's own windows draw UTF-8 as written: Japanese as the CP932 path draws it, and a
// character CP932 lacks as itself, not as the '?' a conversion would make of it.
TEST(TextFont, Utf8TextIsDrawnAsWritten) {
    auto font = fontOrSkip("ＭＳ ゴシック", 16);
    REQUIRE_FONT(font);
    const auto drawn = [&](bool utf8, const char* s) {
        Bitmap32 bmp(240, 20);
        if (utf8) {
            text::drawTextUtf8(*font, bmp.surface(), 0, 0, 0xffffff, s);
        } else {
            text::drawText(*font, bmp.surface(), 0, 0, 0xffffff, s);
        }
        return bmp.bytes;
    };
    const char* japanese = "二つは起動できません";
    EXPECT_EQ(drawn(true, japanese), drawn(false, text::utf8ToCp932(japanese).c_str()));
    EXPECT_EQ(text::textWidthUtf8(*font, japanese),
              text::textWidth(*font, text::utf8ToCp932(japanese)));
    EXPECT_NE(drawn(true, "é"), drawn(false, "?"));
    EXPECT_EQ(text::decodeUtf8("aé二\xff"), std::u32string(U"aé二?"));
}

} // namespace
