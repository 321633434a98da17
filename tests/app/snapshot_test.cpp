/*
 * Follows a snapshot from its file name through its BMP bytes to a file written after a button
 * press, and then the screen copies that checkSnapshot serves as well. The name and encoder tests
 * work on plain values, with a set of paths standing for the disk. The button test uses a real
 * temporary folder, and since the files are written by a separate writer it must call
 * waitForSnapshotWriter before it looks at them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "anm/draw_fixture.h"
#include "anm/screen_copy.h"
#include "app/app.h"
#include "app/frame_loop.h"
#include "app/snapshot.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "platform/gfx/headless.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> g_existing;
// A plain function passed to snapshotFileName, which is why the set it looks in is a global.
bool existsInSet(const std::string& path) {
    return g_existing.count(path) != 0;
}

TEST(SnapshotName, FirstFreeNumberWithThreeDigitsThenFour) {
    g_existing.clear();
    for (int i = 0; i < 7; ++i) {
        char name[64];
        // The precision pads to at least three digits, so 7 gives 007.
        std::snprintf(name, sizeof name, "/u/snapshot/qx09_%.3d.bmp", i);
        g_existing.insert(name);
    }
    // Numbers 000 to 006 are taken, so 007 is the first free one.
    EXPECT_EQ(snapshotFileName("/u/", existsInSet), "/u/snapshot/qx09_007.bmp");
    for (int i = 7; i < 1000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/u/snapshot/qx09_%.3d.bmp", i);
        g_existing.insert(name);
    }
    // With 000 to 999 taken the number grows to four digits and does not wrap.
    EXPECT_EQ(snapshotFileName("/u/", existsInSet), "/u/snapshot/qx09_1000.bmp");
    for (int i = 1000; i <= 9999; ++i) {
        g_existing.insert("/u/snapshot/qx09_" + std::to_string(i) + ".bmp");
    }
    // Once 9999 is taken too there is no name left, and the result is empty instead of a path that
    // would overwrite a picture.
    EXPECT_FALSE(snapshotFileName("/u/", existsInSet).has_value());
}

TEST(SnapshotBmp, ExactBytesWithRowPaddingAndBottomRowFirst) {
    // A 5x2 BGRA image with a pitch wider than its rows; each pixel's bytes are (x, y, 9, 0xff).
    const uint32_t width = 5, height = 2, pitch = 24;
    // A row uses 5 x 4 = 20 of its 24 bytes. The 0xee left in the other four would show up in the
    // comparison if the encoder copied the pitch padding.
    std::vector<uint8_t> pixels(pitch * height, 0xee);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + y * pitch + x * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 9;
            p[3] = 0xff;
        }
    }
    std::vector<uint8_t> bmp = encodeSnapshotBmp(pixels, pitch, width, height);
    // Multi-byte fields are little-endian. The image size field stays 0, which the format allows
    // for uncompressed pixels.
    const std::vector<uint8_t> header = {
        'B', 'M', 86, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file header: size 54 + 2 x 16
        40,  0,   0,  0, 5, 0, 0, 0, 2, 0, 0,  0,       // info header: size, width, height
        1,   0,   24, 0, 0, 0, 0, 0, 0, 0, 0,  0,       // planes, 24 bits, no compression
        0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,
    };
    std::vector<uint8_t> expected = header;
    for (uint32_t row = 0; row < height; ++row) {
        // The file's row 0 is image row 1, the bottom one, because a positive height in a BMP
        // means bottom-up rows.
        uint32_t y = height - 1 - row;
        for (uint32_t x = 0; x < width; ++x) {
            // Three bytes a pixel in the source's blue, green, red order; the alpha byte is
            // dropped.
            expected.insert(expected.end(), {uint8_t(x), uint8_t(y), 9});
        }
        expected.push_back(0); // 15 bytes padded to 16
    }
    EXPECT_EQ(bmp, expected);
    // A pitch too small for the width, or too few rows, is refused.
    EXPECT_TRUE(encodeSnapshotBmp(pixels, 16, width, height).empty());
    // Two rows need at least 24 + 20 = 44 bytes, and 30 ends inside the second row.
    EXPECT_TRUE(encodeSnapshotBmp({pixels.data(), 30}, pitch, width, height).empty());
}

TEST(SnapshotScreen, ButtonWritesTheBackBufferAsABmpInTheUserFolder) {
    resetLogForTest();
    resetAppForTest();
    resetFrameForTest();
    // The process id keeps test runs that share the temporary folder apart.
    fs::path dir = fs::temp_directory_path() / ("qx_snap_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    g_window.g_userDir = dir.string() + "/";
    g_window.g_screenSize = {640, 480};
    auto device = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
    // Painted before the device moves into g_d3dDevice; a null texture stands for the back buffer.
    device->pixels(nullptr)[0] = 0xff112233; // top-left
    g_d3dDevice = std::move(device);

    g_inputState.m_pressed = INPUT_SNAPSHOT;
    // Two calls with the button pressed must take two numbers, 000 and 001.
    checkSnapshot(&g_window);
    checkSnapshot(&g_window);
    g_inputState.m_pressed = 0;
    checkSnapshot(&g_window); // no press, no shot
    // The missing third file proves something only after the writer has finished.
    waitForSnapshotWriter();
    EXPECT_FALSE(fs::exists(dir / "snapshot" / "qx09_002.bmp"));

    for (const char* name : {"qx09_000.bmp", "qx09_001.bmp"}) {
        fs::path file = dir / "snapshot" / name;
        ASSERT_TRUE(fs::exists(file)) << name;
        // A row of 640 x 3 = 1920 bytes is already a multiple of four, so no padding is added.
        EXPECT_EQ(fs::file_size(file), 54u + 640u * 3u * 480u);
    }
    std::ifstream in(dir / "snapshot" / "qx09_000.bmp", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // The top-left pixel is the first of the last row.
    size_t top = 54 + size_t(479) * 640 * 3;
    EXPECT_EQ(bytes[top + 0], 0x33);
    EXPECT_EQ(bytes[top + 1], 0x22);
    EXPECT_EQ(bytes[top + 2], 0x11);
    resetAppForTest();
    fs::remove_all(dir);
}

} // namespace

// The frame loop serves the sprite manager's screen-copy requests before the snapshot: a
// pending one whose texture exists is copied once and freed, the others wait.
class ScreenCopyTest : public DrawTest {};

TEST_F(ScreenCopyTest, APendingRequestIsCopiedIntoItsTextureOnceAndFreed) {
    // No button is pressed, so the calls to checkSnapshot below have only the copy requests to
    // serve.
    g_window.g_userDir = "/nonexistent/";
    g_inputState.m_pressed = 0;
    device()->pixels(nullptr)[0] = 0xff112233;
    ScreenCopyRequestInf* requests = g_anmManager->m_screenCopies;
    for (int32_t i = 0; i < kScreenCopyRequestCount; ++i) {
        EXPECT_EQ(requests[i].m_fileSlot, -1) << "request " << i << " starts free";
    }
    // Copies the back buffer's pixel (0, 0) to (5, 6) in the texture.
    requests[1] = {m_file->m_slot, 0, {0, 0, 1, 1}, {5, 6, 1, 1}};
    // A slot with no file and a texture the file does not have stay pending.
    requests[2] = {m_file->m_slot + 1, 0, {0, 0, 1, 1}, {0, 0, 1, 1}};
    requests[3] = {m_file->m_slot, 1, {0, 0, 1, 1}, {0, 0, 1, 1}};
    device()->clearCalls();
    checkSnapshot(&g_window);
    // The second call shows that the freed request is not served again, as the count of copies
    // must stay at one.
    checkSnapshot(&g_window);
    size_t copies = 0;
    for (const gfx::RecordedCall& c : device()->calls()) {
        copies += c.kind == gfx::CallKind::CopyBackBuffer ? 1 : 0;
    }
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(requests[1].m_fileSlot, -1);
    EXPECT_EQ(requests[2].m_fileSlot, m_file->m_slot + 1);
    EXPECT_EQ(requests[3].m_fileSlot, m_file->m_slot);
    gfx::Texture* texture = m_file->m_textures[0].m_texture->gfxTexture();
    ASSERT_NE(texture, nullptr);
    // Texels lie row after row, so (5, 6) is at 6 x width + 5.
    EXPECT_EQ(device()->pixels(texture)[6 * texture->width() + 5], 0xff112233u);
}
