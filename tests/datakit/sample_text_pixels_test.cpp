// Every text of the sample data drawn through the game's own path into its strip, at every
// screen size and in both formats of the text bitmap: one text after another in the same strip,
// long and short in turn, and a blank at the end as a cleared dialogue line is. The texels of
// the strip and what reached the device must stay what they were when the figures were
// recorded (sample_text_pixels_<width>.txt; QX_RECORD_TEXT_PIXELS=1 writes them again).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "anm/anm_capture.h"
#include "anm/anm_draw_text.h"
#include "anm/anm_fixture.h"
#include "anm/anm_texture.h"
#include "core/app/window.h"
#include "core/draw/gdi_text.h"
#include "platform/gfx/headless.h"
#include "sample_texts.h"

namespace {

using sample_texts::Place;
using sample_texts::sourceDir;
using sample_texts::StripTexts;

// The scale is the size relative to 640 by 480, so 960 by 720 goes with 1.5.
struct ScreenSize {
    int32_t width;
    int32_t height;
    float scale;
};

// The 64-bit FNV-1a step: xor a byte in, then multiply, wrapping on overflow. The running value is
// passed in and returned so that calls can be chained; no bytes leave it unchanged.
uint64_t fnv(uint64_t h, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    }
    return h;
}

// The strip's texels and the device's copy of them, as one figure.
uint64_t stripDigest(const gfx::Rect& image, AnmTextureInf* texture, gfx::HeadlessDevice* device) {
    const AnmTexels& t = texture->m_texels;
    // The image may reach past the texture, so its edges are clamped, and x1 and y1 not below x0
    // and y0, which keeps the lengths from going negative. An image at x -4, 20 wide, covers
    // columns 0 to 15.
    const uint32_t x0 = uint32_t(std::clamp<int64_t>(image.x, 0, t.width));
    const uint32_t y0 = uint32_t(std::clamp<int64_t>(image.y, 0, t.height));
    const uint32_t x1 = uint32_t(std::clamp<int64_t>(int64_t(image.x) + image.width, x0, t.width));
    const uint32_t y1 =
        uint32_t(std::clamp<int64_t>(int64_t(image.y) + image.height, y0, t.height));
    // The standard FNV starting value.
    uint64_t h = 0xcbf29ce484222325ull;
    // Indexed below with the texture's own width, so the device's copy must have the same row
    // length. It holds 4 bytes a pixel whatever the text format is.
    const std::vector<uint32_t>& shown = device->pixels(texture->m_texture->gfxTexture());
    for (uint32_t y = y0; y < y1; ++y) {
        // Each row goes in twice, first as the game's texels and then as the device's pixels, so a
        // strip drawn correctly but not uploaded also changes the figure.
        h = fnv(h, &t.bytes[(size_t(y) * t.width + x0) * t.bytesPerTexel()],
                size_t(x1 - x0) * t.bytesPerTexel());
        h = fnv(h, reinterpret_cast<const uint8_t*>(&shown[size_t(y) * t.width + x0]),
                size_t(x1 - x0) * 4);
    }
    return h;
}

// Which fonts the figures were drawn with: another face or version draws other pixels.
std::string fontsInUse() {
    std::ostringstream out;
    out << "meiryo " << (g_gdiText.m_hasMeiryo ? 1 : 0);
    // Every font slot is dereferenced, so the fonts must have been selected first; the test calls
    // this only after loadStripTexts succeeds.
    for (const auto& font : g_gdiText.m_fonts) {
        std::error_code ec;
        // The error_code form does not throw; a file that cannot be measured is listed with size
        // 0.
        const auto size = std::filesystem::file_size(font->file(), ec);
        out << " " << std::filesystem::path(font->file()).filename().string() << ":"
            << (ec ? 0 : size);
    }
    return out.str();
}

class SampleTextPixels : public sample_texts::SampleTextTest,
                         public testing::WithParamInterface<ScreenSize> {
protected:
    void SetUp() override {
        SampleTextTest::SetUp();
        // The size and scale are globals and must be in place before the test body loads the
        // sample and draws.
        g_window.g_screenSize = {GetParam().width, GetParam().height};
        g_window.g_screenScale = GetParam().scale;
        m_device = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        m_device->setRecordVertices(false);
        // From here the textures go to this device, whose pixels stripDigest reads back.
        useGfxForAnmTextures(m_device.get());
    }
    void TearDown() override {
        // The base class cleans up while the device still exists, and the global pointer to it is
        // cleared before the device is freed, so nothing is left pointing at a dead one.
        SampleTextTest::TearDown();
        useGfxForAnmTextures(nullptr);
        m_device.reset();
        g_window.g_screenSize = {};
        g_window.g_screenScale = 1.0f;
    }

    std::unique_ptr<gfx::HeadlessDevice> m_device;
};

TEST_P(SampleTextPixels, EveryTextDrawsTheRecordedTexels) {
    std::vector<StripTexts> table;
    if (!loadStripTexts(&table)) {
        GTEST_SKIP() << "no fonts or no sample";
    }

    const std::string fonts = fontsInUse();
    std::vector<std::pair<std::string, uint64_t>> figures;
    for (const TextBitmapFormat format : {TextBitmapFormat::A4R4G4B4, TextBitmapFormat::A8R8G8B8}) {
        // The bitmap is made anew in each format and the whole table drawn again, so each text has
        // one figure per format.
        ASSERT_TRUE(createDib(format));
        for (size_t r = 0; r < table.size(); ++r) {
            const StripTexts& row = table[r];
            AnmVmInf* vm = spawn(row.file, row.script);
            ASSERT_NE(vm, nullptr) << row.what << " " << row.script;
            gfx::Rect image;
            AnmTextureInf* texture = nullptr;
            ASSERT_TRUE(vmImageArea(vm, &image, &texture)) << row.what << " " << row.script;
            ASSERT_TRUE(texture->m_texture != nullptr);
            // Sorted, then every other one from the far end, so that long and short texts
            // follow each other; the blank last.
            std::vector<std::string> texts = row.texts;
            std::sort(texts.begin(), texts.end());
            texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
            std::vector<std::string> order;
            // Takes from both ends towards the middle: a b c d e comes out as a e b d c. The inner
            // check keeps the middle text from being added twice.
            for (size_t i = 0, j = texts.size(); i < j; ++i) {
                order.push_back(texts[i]);
                if (i + 1 < j) {
                    order.push_back(texts[--j]);
                }
            }
            order.emplace_back("  ");
            // Nothing clears the strip between texts, so leftovers of a longer text show in the
            // next figure. That also makes each figure depend on the drawing order.
            for (size_t i = 0; i < order.size(); ++i) {
                // Colours whose channels differ, so that the bled and halved colours show.
                const uint32_t colour = 0x3080f0;
                const uint32_t shadow = 0x102040;
                const char* t = order[i].c_str();
                if (row.place == Place::Left) {
                    (void)drawTextToVm(vm, colour, shadow, row.font, row.x, 0, "%s", t);
                } else if (row.place == Place::Centred) {
                    (void)drawTextToVmCentred(vm, colour, shadow, row.font, 0, "%s", t);
                } else {
                    (void)drawTextToVmRight(vm, colour, shadow, row.font, 0, "%s", t);
                }
                char key[160];
                // Row and text index make the key unique, since several rows share a name and
                // script numbers may repeat. Adding or moving sample texts shifts these indexes,
                // and the figures then have to be recorded again.
                std::snprintf(key, sizeof key, "%d %zu %s %d %zu", int32_t(format), r,
                              row.what.c_str(), row.script, i);
                figures.emplace_back(key, stripDigest(image, texture, m_device.get()));
            }
        }
    }
    EXPECT_GT(figures.size(), 600u);

    const std::string file = sourceDir() + "/tests/datakit/sample_text_pixels_" +
                             std::to_string(GetParam().width) + ".txt";
    // Any value turns recording on, even an empty one. The file is overwritten and the test ends
    // without comparing anything.
    if (std::getenv("QX_RECORD_TEXT_PIXELS") != nullptr) {
        std::ofstream out(file, std::ios::trunc);
        out << fonts << "\n";
        for (const auto& [key, digest] : figures) {
            char hex[20];
            // Always 16 digits with leading zeros, because the reader below cuts the line at fixed
            // columns.
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
            out << hex << " " << key << "\n";
        }
        ASSERT_TRUE(out.good()) << file;
        return;
    }
    std::ifstream in(file);
    // A size without a recorded file is a failure, not a skip.
    ASSERT_TRUE(in.good()) << file;
    std::string recordedFonts;
    std::getline(in, recordedFonts);
    if (recordedFonts != fonts) {
        GTEST_SKIP() << "drawn with other fonts than recorded: " << fonts;
    }
    std::map<std::string, uint64_t> recorded;
    for (std::string line; std::getline(in, line);) {
        // Digits in columns 0 to 15, a blank, then the key from column 17, blanks included.
        // Shorter lines have no key and are ignored.
        if (line.size() > 17) {
            recorded[line.substr(17)] = std::stoull(line.substr(0, 16), nullptr, 16);
        }
    }
    // Finds recorded keys that are no longer drawn, which the loop below cannot see because it
    // walks only the new figures.
    EXPECT_EQ(recorded.size(), figures.size());
    size_t wrong = 0;
    for (const auto& [key, digest] : figures) {
        const auto it = recorded.find(key);
        if (it == recorded.end() || it->second != digest) {
            // Every mismatch is counted but only the first ten are named, which keeps the output
            // readable when everything has changed.
            if (++wrong <= 10) {
                ADD_FAILURE() << "texels differ from the recorded ones: " << key;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SampleTextPixels,
                         testing::Values(ScreenSize{640, 480, 1.0f}, ScreenSize{960, 720, 1.5f},
                                         ScreenSize{1280, 960, 2.0f}),
                         [](const testing::TestParamInfo<ScreenSize>& info) {
                             // Names the cases W640, W960 and W1280, matching the width in the
                             // recorded file's name.
                             return "W" + std::to_string(info.param.width);
                         });

} // namespace
