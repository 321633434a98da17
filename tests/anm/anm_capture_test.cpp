// A rectangle of a render target copied into the image a sprite shows, scaled by the nearest
// pixel and kept inside both the target and the texture.
#include <gtest/gtest.h>

#include "anm/anm_capture.h"
#include "anm_fixture.h"
#include "platform/gfx/headless.h"

namespace {

class AnmCaptureTest : public AnmTest {
protected:
    void SetUp() override {
        AnmTest::SetUp();
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        // Image 0 is 4 x 2 at (2, 1) of an 8 x 8 texture.
        m_file = load(0, "entry\n size 8 8\n name @\n sprite 2 1 4 2\n"
                         " script\n 0 sprite 0\n 100 end\n");
        ASSERT_NE(m_file, nullptr);
        (void)createUiVm(m_file, &m_id, 0);
        ASSERT_NE(getVmById(m_id), nullptr);
        m_target = g_d3dDevice->createTexture(16, 8, gfx::TextureUsage::RenderTarget);
        g_d3dDevice->setRenderTarget(m_target.get());
        const gfx::Rect left{0, 0, 8, 8};
        const gfx::Rect right{8, 0, 8, 8};
        g_d3dDevice->clear(&left, gfx::CLEAR_COLOUR, 0xffff0000u, 1.0f);
        g_d3dDevice->clear(&right, gfx::CLEAR_COLOUR, 0xff0000ffu, 1.0f);
        g_d3dDevice->setRenderTarget(nullptr);
    }
    void TearDown() override {
        m_target.reset();
        AnmTest::TearDown();
    }
    // Red, green, blue and alpha of texel (x, y).
    std::array<uint8_t, 4> texel(uint32_t x, uint32_t y) const {
        const AnmTexels& t = m_file->m_textures[0].m_texels;
        std::array<uint8_t, 4> rgba{};
        img::texelsToRgba(
            t.format,
            std::span<const uint8_t>(t.bytes).subspan((y * t.width + x) * t.bytesPerTexel()), rgba,
            1);
        return rgba;
    }

    AnmFileInf* m_file = nullptr;
    AnmVmId m_id = 0;
    std::unique_ptr<gfx::Texture> m_target;
};

TEST_F(AnmCaptureTest, TheRectangleIsScaledIntoTheImageOnly) {
    ASSERT_TRUE(copyTargetToVmImage(m_target.get(), 0, 0, 15, 7, getVmById(m_id)));
    // Columns 0-1 of the image come from the red half, 2-3 from the blue one.
    EXPECT_EQ(texel(2, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(texel(3, 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(texel(4, 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(texel(5, 2), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    // Outside the image the texture is as it was.
    EXPECT_EQ(texel(6, 1)[3], 0);
    EXPECT_EQ(texel(2, 3)[3], 0);
}

TEST_F(AnmCaptureTest, ARectangleReachingPastTheTargetIsCutAndAnEmptyOneRefused) {
    ASSERT_TRUE(copyTargetToVmImage(m_target.get(), 8, -5, 400, 300, getVmById(m_id)));
    EXPECT_EQ(texel(2, 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_FALSE(copyTargetToVmImage(m_target.get(), 9, 0, 3, 7, getVmById(m_id)));
    EXPECT_FALSE(copyTargetToVmImage(nullptr, 0, 0, 15, 7, getVmById(m_id)));
    g_d3dDevice.reset();
    EXPECT_FALSE(copyTargetToVmImage(m_target.get(), 0, 0, 15, 7, getVmById(m_id)));
}

} // namespace
