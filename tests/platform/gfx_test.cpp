/*
 * Checks clears, render targets, copies, resets and call recording on the graphics devices. The
 * parameterised tests run the same calls on the headless and the OpenGL device and judge both by
 * pixels read back, while the plain tests look at the headless device's own record and pixel
 * store. In the fixture, video comes up before the device and goes down after it. Throughout, a
 * null target stands for the back buffer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/gfx/gfx.h"
#include "platform/gfx/headless.h"
#include "platform/window/window.h"

namespace {

// Both backends must give the same pixels for the same calls; the GL one needs a display.
class GfxBackendTest : public ::testing::TestWithParam<gfx::Backend> {
protected:
    // The OpenGL device needs a window to draw into, so one is made first; the headless branch
    // starts video without one. Both end with a 64 x 48 back buffer, which the tests' coordinates
    // rely on.
    void SetUp() override {
        if (GetParam() == gfx::Backend::OpenGL) {
            if (std::getenv("DISPLAY") == nullptr) {
                GTEST_SKIP() << "no display";
            }
            // A display that is named but refuses the tests is a failure, never a pass.
            ASSERT_TRUE(win::initVideo(false)) << "the display refuses the tests";
            win::WindowDesc desc;
            desc.title = "gfx test";
            desc.width = 64;
            desc.height = 48;
            ASSERT_TRUE(win::createMainWindow(desc));
        } else {
            ASSERT_TRUE(win::initVideo(true));
        }
        m_params.backBufferWidth = 64;
        m_params.backBufferHeight = 48;
        m_params.interval = gfx::PresentInterval::Immediate;
        m_device = gfx::createDevice(GetParam(), m_params);
        ASSERT_NE(m_device, nullptr);
    }
    void TearDown() override {
        // The device goes first, while the window and video system it was made on still exist.
        m_device.reset();
        win::shutdownVideo();
    }

    // Copies the four bytes out instead of casting the pointer, which avoids alignment and
    // aliasing trouble. Rows are found by pitch, not width, and x and y must lie inside the image.
    uint32_t pixel(const gfx::PixelImage& img, uint32_t x, uint32_t y) {
        uint32_t v;
        std::memcpy(&v, img.pixels.get() + size_t(y) * img.pitch + size_t(x) * 4, 4);
        return v;
    }

    gfx::PresentParams m_params;
    std::unique_ptr<gfx::Device> m_device;
};

TEST_P(GfxBackendTest, ClearsAreClippedToTheViewportAndRowsRunTopDown) {
    m_device->clear(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, 0xff000000, 1.0f);
    m_device->setViewport({8, 4, 16, 8, 0.0f, 1.0f});
    // The rectangle reaches past the viewport: only what lies inside it is cleared.
    gfx::Rect rect{0, 0, 12, 10};
    // The rectangle counts from the target's corner, not the viewport's. It covers x 0 to 11 and y
    // 0 to 9, the viewport x 8 to 23 and y 4 to 11, so red lands on x 8 to 11 and y 4 to 9.
    m_device->clear(&rect, gfx::CLEAR_COLOUR, 0xffff0000, 1.0f);
    gfx::PixelImage img;
    ASSERT_TRUE(m_device->readTarget(nullptr, &img));
    ASSERT_EQ(img.width, 64u);
    ASSERT_EQ(img.height, 48u);
    // OpenGL counts rows from the bottom, so a backend that forgot to flip them would put this
    // pixel in row 43 instead of 4.
    EXPECT_EQ(pixel(img, 8, 4), 0xffff0000u); // top-left of the viewport, near the top
    EXPECT_EQ(pixel(img, 11, 9), 0xffff0000u);
    EXPECT_EQ(pixel(img, 12, 4), 0xff000000u); // right of the rectangle
    EXPECT_EQ(pixel(img, 8, 10), 0xff000000u); // below it
    EXPECT_EQ(pixel(img, 7, 4), 0xff000000u);  // left of the viewport
    EXPECT_EQ(pixel(img, 8, 3), 0xff000000u);  // above it
}

TEST_P(GfxBackendTest, SettingATargetResetsTheViewportToTheWholeTarget) {
    auto target = m_device->createTexture(32, 16, gfx::TextureUsage::RenderTarget);
    ASSERT_NE(target, nullptr);
    // An odd small viewport goes in first, so that the full size seen afterwards can only come
    // from the change of target.
    m_device->setViewport({1, 2, 3, 4, 0.0f, 1.0f});
    m_device->setRenderTarget(target.get());
    EXPECT_EQ(m_device->renderTarget(), target.get());
    EXPECT_EQ(m_device->viewport().width, 32u);
    EXPECT_EQ(m_device->viewport().height, 16u);
    m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0xff00ff00, 1.0f);
    gfx::PixelImage img;
    ASSERT_TRUE(m_device->readTarget(target.get(), &img));
    EXPECT_EQ(pixel(img, 0, 0), 0xff00ff00u);
    // The far corner shows that the clear really used the new viewport, not just that the getter
    // reports it.
    EXPECT_EQ(pixel(img, 31, 15), 0xff00ff00u);
    m_device->setRenderTarget(nullptr);
    EXPECT_EQ(m_device->viewport().width, 64u);
}

TEST_P(GfxBackendTest, BackBufferCopyScalesWithTheNearestPixelIntoTheTextureRectangle) {
    m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0xff000000, 1.0f);
    // A 2x2 checker of distinct colours at (10, 6).
    const uint32_t colours[4] = {0xff102030, 0xff405060, 0xff708090, 0xffa0b0c0};
    for (int i = 0; i < 4; ++i) {
        // i counts across and then down: i = 3 is the pixel at (11, 7).
        gfx::Rect r{10 + (i % 2), 6 + (i / 2), 1, 1};
        m_device->clear(&r, gfx::CLEAR_COLOUR, colours[i], 1.0f);
    }
    auto target = m_device->createTexture(16, 16, gfx::TextureUsage::RenderTarget);
    ASSERT_NE(target, nullptr);
    // Doubles the size, so each source pixel fills a 2 x 2 block in x 4 to 7 and y 2 to 5 of the
    // texture.
    ASSERT_TRUE(m_device->copyBackBufferRect({10, 6, 2, 2}, target.get(), {4, 2, 4, 4}));
    gfx::PixelImage img;
    ASSERT_TRUE(m_device->readTarget(target.get(), &img));
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            // For example x = 3, y = 1 gives index 0 * 2 + 1, the top-right colour.
            EXPECT_EQ(pixel(img, 4 + x, 2 + y), colours[(y / 2) * 2 + x / 2]) << x << "," << y;
        }
    }
    // Just left of the copied area; it also relies on a new render target starting out as zero.
    EXPECT_EQ(pixel(img, 3, 2), 0u);
    // Rectangles outside either image are refused.
    EXPECT_FALSE(m_device->copyBackBufferRect({60, 0, 8, 8}, target.get(), {0, 0, 4, 4}));
    // Here the destination is too large: 12 + 8 = 20, past the texture's 16.
    EXPECT_FALSE(m_device->copyBackBufferRect({0, 0, 8, 8}, target.get(), {12, 12, 8, 8}));
}

TEST_P(GfxBackendTest, ResetRebuildsTheBackBufferAtTheNewSize) {
    gfx::PresentParams bigger = m_params;
    bigger.backBufferWidth = 96;
    bigger.backBufferHeight = 72;
    // The viewport has to follow the new size without a call to setViewport, and the device must
    // still present afterwards.
    ASSERT_TRUE(m_device->reset(bigger));
    EXPECT_EQ(m_device->viewport().width, 96u);
    gfx::PixelImage img;
    ASSERT_TRUE(m_device->readTarget(nullptr, &img));
    EXPECT_EQ(img.width, 96u);
    EXPECT_EQ(img.height, 72u);
    EXPECT_TRUE(m_device->present());
}

INSTANTIATE_TEST_SUITE_P(Backends, GfxBackendTest,
                         ::testing::Values(gfx::Backend::Headless, gfx::Backend::OpenGL),
                         [](const auto& info) {
                             // These become part of the test names, which GoogleTest wants unique
                             // and made of letters and digits.
                             return info.param == gfx::Backend::Headless ? "Headless" : "OpenGL";
                         });

TEST(HeadlessDevice, KeepsTheRecordOfTheCurrentFrameOnly) {
    gfx::HeadlessDevice device({});
    for (int frame = 0; frame < 3; ++frame) {
        device.beginScene();
        device.clear(nullptr, gfx::CLEAR_COLOUR, 0xff000000u + static_cast<uint32_t>(frame), 1.0f);
        device.endScene();
        ASSERT_TRUE(device.present());
    }
    const auto& calls = device.calls();
    // One frame makes four calls: begin, clear, end and present. The last frame is still readable
    // after its own present, and the colour ending in 2 shows it is the third one. The present
    // count, in contrast, runs on across frames.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, gfx::CallKind::BeginScene);
    EXPECT_EQ(calls[1].colour, 0xff000002u);
    EXPECT_EQ(device.presentCount(), 3u);
}

// Clears wait until the pixels are read, copied or changed, and then land in their order.
TEST(HeadlessDevice, ClearsReachThePixelsInOrderWhenTheyAreRead) {
    gfx::PresentParams params;
    params.backBufferWidth = 8;
    params.backBufferHeight = 4;
    gfx::HeadlessDevice device(params);
    auto target = device.createTexture(8, 4, gfx::TextureUsage::RenderTarget);
    const gfx::Rect left{0, 0, 4, 4};
    // Covers x 3 to 4 and y 1 to 2, across the edge of the left half, so it must overwrite both
    // earlier colours.
    const gfx::Rect corner{3, 1, 2, 2};
    device.clear(nullptr, gfx::CLEAR_COLOUR, 0xff111111, 1.0f);
    device.clear(&left, gfx::CLEAR_COLOUR, 0xff222222, 1.0f);
    device.clear(&corner, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, 0xff333333, 1.0f);
    device.clear(&left, gfx::CLEAR_DEPTH, 0xff444444, 1.0f); // depth only: no colour
    // More partial clears than wait at once.
    for (int i = 0; i < 10; ++i) {
        const gfx::Rect one{7, 3, 1, 1};
        // All ten hit the same pixel, so the last one, ending in 9, has to win even if the queue
        // was emptied in between.
        device.clear(&one, gfx::CLEAR_COLOUR, 0xff000000u + static_cast<uint32_t>(i), 1.0f);
    }
    // Same size on both sides, so the copy is pixel for pixel. It needs the waiting clears to land
    // first, or the target would get old contents.
    ASSERT_TRUE(device.copyBackBufferRect({0, 0, 8, 4}, target.get(), {0, 0, 8, 4}));
    // The cast gives both list elements one type, without which the loop's list could not be
    // deduced.
    for (gfx::Texture* t : {static_cast<gfx::Texture*>(nullptr), target.get()}) {
        const std::vector<uint32_t>& px = device.pixels(t);
        EXPECT_EQ(px[0], 0xff222222u);
        // Pixel (3, 1), at index y * 8 + x: first 11, then 22 from the left half, then 33 from the
        // corner.
        EXPECT_EQ(px[1 * 8 + 3], 0xff333333u);
        EXPECT_EQ(px[1 * 8 + 4], 0xff333333u);
        EXPECT_EQ(px[0 * 8 + 4], 0xff111111u);
        EXPECT_EQ(px[3 * 8 + 7], 0xff000009u);
    }
    // A whole clear of the copy then replaces what it holds.
    device.setRenderTarget(target.get());
    device.clear(nullptr, gfx::CLEAR_COLOUR, 0xff555555, 1.0f);
    gfx::PixelImage image;
    ASSERT_TRUE(device.readTarget(target.get(), &image));
    EXPECT_EQ(image.pixels[0], 0x55);
    // Clearing the copy must leave the back buffer as it was.
    EXPECT_EQ(device.pixels(nullptr)[0], 0xff222222u);
}

TEST(HeadlessDevice, RecordsTheCallsOfAFrame) {
    ASSERT_TRUE(win::initVideo(true));
    gfx::HeadlessDevice device({});
    auto target = device.createTexture(8, 8, gfx::TextureUsage::RenderTarget);
    device.beginScene();
    device.setRenderTarget(target.get());
    gfx::Rect r{1, 1, 2, 2};
    device.clear(&r, gfx::CLEAR_COLOUR, 0xff123456, 1.0f);
    device.endScene();
    ASSERT_TRUE(device.present());
    const auto& calls = device.calls();
    // Begin, set target, clear, end and present, in the order they were made; the indices below
    // depend on it.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1].kind, gfx::CallKind::SetRenderTarget);
    EXPECT_EQ(calls[2].kind, gfx::CallKind::Clear);
    // The record names the target that was bound when the clear was made, though clear itself is
    // not given one.
    EXPECT_EQ(calls[2].target, target.get());
    EXPECT_EQ(calls[2].rect.x, 1);
    EXPECT_EQ(calls[2].rect.width, 2);
    EXPECT_EQ(calls[2].colour, 0xff123456u);
    EXPECT_EQ(calls[4].kind, gfx::CallKind::Present);
    EXPECT_EQ(device.presentCount(), 1u);
    EXPECT_FALSE(device.probeSwapsBlock());
}

} // namespace
