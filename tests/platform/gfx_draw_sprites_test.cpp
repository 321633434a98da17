// Sprites and overlay text drawn by the sprite renderer through the OpenGL backend, compared
// with pixels worked out from the glyphs of the sample data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anm/anm_camera.h"
#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "app/app.h"
#include "app/frame_loop.h"
#include "core/draw/camera.h"
#include "core/files/file.h"
#include "datakit/anm_asm.h"
#include "datakit/host_file.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace {

// Serves archive entries from memory, so the loader can read a file that was assembled moments
// before and never written to disk. Names must match the map's keys exactly.
class OneFileArchive : public ArchiveSource {
public:
    std::optional<uint32_t> entrySize(std::string_view name) override {
        auto it = m_files.find(std::string(name));
        return it == m_files.end() ? std::nullopt
                                   : std::optional<uint32_t>(uint32_t(it->second.size()));
    }
    bool readEntry(std::string_view name, std::span<uint8_t> out) override {
        auto it = m_files.find(std::string(name));
        // The caller must pass a buffer of exactly the entry's size, as entrySize gives it; a
        // shorter or longer one is refused rather than filled in part.
        if (it == m_files.end() || it->second.size() != out.size()) {
            return false;
        }
        std::memcpy(out.data(), it->second.data(), out.size());
        return true;
    }
    std::map<std::string, std::vector<uint8_t>> m_files;
};

class GlSpriteTest : public ::testing::Test {
protected:
    // Builds the whole drawing stack in order of need: video, window, device, sprite manager,
    // cameras, then the glyph file and the overlay that uses it. The device and the window
    // settings are globals shared with the renderer, so both app and frame state are reset first.
    void SetUp() override {
        const char* root = std::getenv("QX_SOURCE_DIR");
        if (std::getenv("DISPLAY") == nullptr || root == nullptr) {
            GTEST_SKIP() << "no display or no source folder";
        }
        // A display that is named but refuses the tests is a failure, never a pass.
        ASSERT_TRUE(win::initVideo(false)) << "the display refuses the tests";
        resetAppForTest();
        resetFrameForTest();
        win::WindowDesc desc;
        desc.title = "gl sprite test";
        desc.width = 640;
        desc.height = 480;
        ASSERT_TRUE(win::createMainWindow(desc));
        gfx::PresentParams params;
        params.interval = gfx::PresentInterval::Immediate;
        g_d3dDevice = gfx::createDevice(gfx::Backend::OpenGL, params);
        ASSERT_NE(g_d3dDevice, nullptr);
        setDefaultRenderStates();
        useGfxForAnmTextures(g_d3dDevice.get());
        ASSERT_NE(createAnmManager(), nullptr);
        // With a 640 x 480 screen at scale 1, a sprite position is also a pixel position, which
        // lets the tests index the image directly.
        g_window.g_screenSize.width = 640;
        g_window.g_screenSize.height = 480;
        g_window.g_screenScale = 1.0f;
        initCameras();
        applyCamera(2);
        markSpriteStatesUnknown();

        std::vector<uint8_t> text;
        std::string error;
        // The sample is kept as text and assembled here. The result goes into the archive under
        // the name that loadAnmSlot asks for below.
        ASSERT_TRUE(datakit::readHostFile(std::string(root) + "/data/anm/ascii.txt", text, &error));
        ASSERT_TRUE(datakit::assembleAnm(std::string(text.begin(), text.end()), ".",
                                         &m_archive.m_files["ascii.anm"], &error))
            << error;
        // The loader gets a plain pointer to the fixture's member, so TearDown has to take it back
        // before the fixture goes away.
        setArchiveSource(&m_archive);
        m_file = loadAnmSlot(ANM_SLOT_ASCII, "ascii.anm");
        ASSERT_NE(m_file, nullptr);
        m_file->m_loadStep = 1;
        // Loading advances one step per call and is finished when the step is back at 0. The limit
        // of 100 keeps a load that never finishes from hanging the test.
        for (int i = 0; i < 100 && m_file->m_loadStep != 0; ++i) {
            ASSERT_TRUE(stepAnmSlots());
        }
        m_inf = std::make_unique<AsciiInf>();
        // The overlay and its glyph sprite must name the same file: one by pointer, the other by
        // slot number.
        m_inf->m_asciiFile = m_file;
        resetVm(&m_inf->m_glyphSprite);
        m_inf->m_glyphSprite.m_fileSlot = ANM_SLOT_ASCII;
        g_d3dDevice->clear(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, 0xff000000, 1.0f);
    }
    // GoogleTest runs this even when SetUp skipped or failed halfway, so each step has to cope
    // with things that were not created. Users go before what they use: the overlay before the
    // manager, the device before the video system that carries its window.
    void TearDown() override {
        m_inf.reset();
        destroyAnmManager();
        setArchiveSource(nullptr);
        setAnmTextureDevice(nullptr);
        g_d3dDevice.reset();
        resetFrameForTest();
        resetAppForTest();
        win::shutdownVideo();
    }

    // Returns the back buffer as tightly packed 32-bit pixels, so (x, y) is at y * width + x. Rows
    // are copied singly because the image's pitch may be larger than width * 4. EXPECT is used
    // since ASSERT cannot stand in a function that returns a value.
    std::vector<uint32_t> read() {
        gfx::PixelImage img;
        EXPECT_TRUE(g_d3dDevice->readTarget(nullptr, &img));
        std::vector<uint32_t> out(size_t{img.width} * img.height);
        for (uint32_t y = 0; y < img.height; ++y) {
            std::memcpy(&out[size_t{y} * img.width], img.pixels.get() + size_t{y} * img.pitch,
                        size_t{img.width} * 4);
        }
        return out;
    }

    OneFileArchive m_archive;
    // Set from the slot loader and not freed here; m_inf holds the same pointer.
    AnmFileInf* m_file = nullptr;
    std::unique_ptr<AsciiInf> m_inf;
};

// The 5 x 7 glyph of "H" in the overlay's 8 x 13 cut: columns 0 and 4, and row 3 across, where
// the second and fourth columns and the second row are one pixel and the others two.
bool inkOfH(int x, int y) {
    // Maps a pixel to its glyph column or row, with -1 for the gap around the glyph. Nothing
    // checks the range: x must be 0 to 9 and y 0 to 13. For example (3, 5) gives column 2, row 3,
    // the crossbar, so it is ink; (3, 4) gives row 2 and is blank.
    static constexpr int kColumnOf[10] = {0, 0, 1, 2, 2, 3, 4, 4, -1, -1};
    static constexpr int kRowOf[14] = {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, -1};
    const int col = kColumnOf[x], row = kRowOf[y];
    return col >= 0 && row >= 0 && (col == 0 || col == 4 || row == 3);
}

TEST_F(GlSpriteTest, OverlayTextShowsItsGlyphsOnWholePixels) {
    m_inf->m_printColour = 0xff00ff00;
    printAscii(m_inf.get(), {20.0f, 30.0f, 0.0f}, "H H");
    EXPECT_EQ(drawAsciiPass(m_inf.get(), 0), TaskResult::Continue);
    const std::vector<uint32_t> px = read();
    for (int glyph : {0, 2}) {
        // Characters are 9 pixels apart, so the two letters start at x = 20 and x = 38.
        const int left = 20 + glyph * 9;
        for (int y = 30; y < 44; ++y) {
            for (int x = left; x < left + 10; ++x) {
                const bool ink = inkOfH(x - left, y - 30);
                // The alpha byte is masked off, as only the colour is compared.
                const uint32_t p = px[size_t(y) * 640 + size_t(x)] & 0xffffff;
                EXPECT_EQ(p, ink ? 0x00ff00u : 0u) << glyph << ": " << x << "," << y;
            }
        }
    }
    // The space between them and the rows around stay clear.
    for (int x = 30; x < 38; ++x) {
        EXPECT_EQ(px[size_t(35) * 640 + size_t(x)] & 0xffffff, 0u) << x;
    }
    for (int x = 18; x < 50; ++x) {
        EXPECT_EQ(px[size_t(29) * 640 + size_t(x)] & 0xffffff, 0u) << x;
        EXPECT_EQ(px[size_t(44) * 640 + size_t(x)] & 0xffffff, 0u) << x;
    }
}

TEST_F(GlSpriteTest, AdditiveSpritesOverABackgroundAddUp) {
    // The icon image (its ring is opaque white) drawn twice, additively at half alpha, over
    // a grey background: the ring's pixels end at grey + 2 x half white.
    g_d3dDevice->clear(nullptr, gfx::CLEAR_COLOUR, 0xff404040, 1.0f);
    AnmVmInf vm;
    resetVm(&vm);
    vm.m_fileSlot = ANM_SLOT_ASCII;
    ASSERT_EQ(loadVmSprite(m_file, &vm, 318), 0);
    vm.m_position = {200.0f, 200.0f, 0.0f};
    vm.m_colour1 = {0xff, 0xff, 0xff, 0x40};
    setFlagField(&vm.m_drawFlags, DRAW_BLEND_SHIFT, 4, 1);
    // With both anchors set to 1 the position is the image's top-left corner, so image pixel (32,
    // 8) lands on screen pixel (232, 208).
    setFlagField(&vm.m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2, 1);
    setFlagField(&vm.m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2, 1);
    vm.m_runFlags |= RUN_POINT_FILTER;
    ASSERT_EQ(drawVm(&vm), 0);
    ASSERT_EQ(drawVm(&vm), 0);
    // Drawn sprites may still be waiting in the batch; without this the pixels could be read
    // before they arrive.
    flushSpriteBatch();
    const std::vector<uint32_t> px = read();
    // The ring's top at (image x 32, y 6 - 10) and the hole in its middle (image 32, 20).
    const uint32_t ring = px[size_t(200 + 8) * 640 + 232] & 0xff;
    const uint32_t hole = px[size_t(200 + 20) * 640 + 232] & 0xff;
    // White at alpha 0x40 adds 64 per draw, so the ring ends near 64 + 64 + 64 = 192. The margin
    // of 3 leaves room for rounding in the blend.
    EXPECT_NEAR(static_cast<int>(ring), 0x40 + 2 * 0x40, 3);
    // Exact, because the transparent hole adds nothing to the grey.
    EXPECT_EQ(hole, 0x40u);
}

} // namespace
