// A text strip of a texture is cleared whole by the next text once something else has written
// into it: a text drawn into an overlapping strip, or a picture copied into the image.
#include <gtest/gtest.h>

#include <functional>

#include "anm/anm_capture.h"
#include "anm/anm_draw_text.h"
#include "anm/anm_texture.h"
#include "anm_fixture.h"
#include "core/app/system.h"
#include "core/draw/gdi_text.h"
#include "platform/gfx/headless.h"
#include "platform/text/text.h"

namespace {

class TextStripTest : public AnmTest {
protected:
    void SetUp() override {
        AnmTest::SetUp();
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        useGfxForAnmTextures(g_d3dDevice.get());
        // Image 0 is the strip under test, image 1 overlaps its lower half.
        m_file = load(0, "entry\n size 512 64\n name @\n format 5\n sprite 0 0 256 16\n"
                         " sprite 0 8 256 16\n script\n 0 sprite 0\n 100 end\n"
                         " script\n 0 sprite 1\n 100 end\n");
        ASSERT_NE(m_file, nullptr);
        m_strip = spawn(m_file, 0);
        m_other = spawn(m_file, 1);
        ASSERT_TRUE(m_strip != nullptr && m_other != nullptr);
        m_target = g_d3dDevice->createTexture(16, 8, gfx::TextureUsage::RenderTarget);
        g_d3dDevice->setRenderTarget(m_target.get());
        g_d3dDevice->clear(nullptr, gfx::CLEAR_COLOUR, 0xffff0000u, 1.0f);
        g_d3dDevice->setRenderTarget(nullptr);
    }
    void TearDown() override {
        resetGdiTextForTest();
        m_target.reset();
        AnmTest::TearDown();
        useGfxForAnmTextures(nullptr);
        g_d3dDevice.reset();
    }

    // Texels of the strip's image that are not clear, in the copy and on the device.
    int32_t inkedTexels() {
        gfx::Rect image;
        AnmTextureInf* texture = nullptr;
        EXPECT_TRUE(vmImageArea(m_strip, &image, &texture));
        const AnmTexels& t = texture->m_texels;
        auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
        const std::vector<uint32_t>& shown = device->pixels(texture->m_texture->gfxTexture());
        int32_t inked = 0;
        for (int32_t y = image.y; y < image.y + image.height; ++y) {
            for (int32_t x = image.x; x < image.x + image.width; ++x) {
                const size_t at = size_t(y) * t.width + size_t(x);
                inked += t.bytes[at * 2] != 0 || t.bytes[at * 2 + 1] != 0 || shown[at] != 0;
            }
        }
        return inked;
    }

    AnmFileInf* m_file = nullptr;
    AnmVmInf* m_strip = nullptr;
    AnmVmInf* m_other = nullptr;
    std::unique_ptr<gfx::Texture> m_target;
};

TEST_F(TextStripTest, ABlankClearsWhatOthersWroteIntoTheStripSinceItsLastText) {
    if (!selectFonts()) {
        GTEST_SKIP() << "fonts missing";
    }
    const std::string line = text::utf8ToCp932("ながい一行");
    const std::string word = text::utf8ToCp932("あ");
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"a text in the strip below, past the strip's own ink",
         [&] { (void)drawTextToVm(m_other, 0xffffff, 0, 0, 100, 0, "%s", word.c_str()); }},
        {"a picture copied in",
         [&] { ASSERT_TRUE(copyTargetToVmImage(m_target.get(), 0, 0, 15, 7, m_strip)); }},
    };
    for (const Case& c : cases) {
        // A short text after a long one: the long one's ink is cleared too.
        (void)drawTextToVm(m_strip, 0xffffff, 0, 0, 0, 0, "%s", line.c_str());
        (void)drawTextToVm(m_strip, 0xffffff, 0, 0, 0, 0, "%s", word.c_str());
        const int32_t wordInk = inkedTexels();
        EXPECT_GT(wordInk, 0) << c.what;
        (void)drawTextToVm(m_strip, 0xffffff, 0, 0, 0, 0, "%s", line.c_str());
        c.write();
        EXPECT_GT(inkedTexels(), 0) << c.what;
        (void)drawTextToVm(m_strip, 0xffffff, 0, 0, 0, 0, "  ");
        EXPECT_EQ(inkedTexels(), 0) << c.what;
        (void)drawTextToVm(m_strip, 0xffffff, 0, 0, 0, 0, "%s", word.c_str());
        EXPECT_EQ(inkedTexels(), wordInk) << c.what;
    }
}

} // namespace
