/*
 * Tests the ascii overlay and the drawing of text into sprite textures. The first fixture
 * assembles a font file in memory, has createAscii load it on a second thread, draws strings and
 * compares the quads recorded by the headless device with positions worked out by hand. Quads
 * reach that record on a flush, so the helpers flush before they read. The second fixture replaces
 * text output with a hook that logs the call and plots one pixel, then checks the logged positions
 * and a texel of the texture. Overlay, task lists and configuration are globals, so the order of
 * setup and teardown matters.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "anm/anm_draw.h"
#include "anm/anm_draw_text.h"
#include "anm/ascii.h"
#include "anm/draw_fixture.h"
#include "core/draw/gdi_text.h"
#include "core/files/config.h"

namespace {

// An ascii file of 320 images of 10 x 14, scripts 0-16 empty and script 17 an icon that ends
// on interrupt 1.
std::string asciiSource() {
    std::string s = "entry\n size 512 512\n format 5\n name @\n";
    for (int i = 0; i < 320; ++i) {
        // Images run 32 to a row: image 33 lies at (33 % 32 x 10, 33 / 32 x 14) = (10, 14), and
        // the icon's image 318 at (300, 126).
        s += " sprite " + std::to_string(i % 32 * 10) + " " + std::to_string(i / 32 * 14) +
             " 10 14\n";
    }
    for (int i = 0; i < 17; ++i) {
        s += " script\n 0 static\n 1 end\n";
    }
    s += " script\n 0 sprite 318\n 0 layer 31\n 10 static\n 0 label 1\n 2 delete\n 3 end\n";
    return s;
}

class AsciiDrawTest : public DrawTest {
protected:
    // The base setup comes first, as it makes the device that the file's textures are created on.
    // The recorded calls are cleared last, so that a test counts its own draws and not those of
    // the loading.
    void SetUp() override {
        DrawTest::SetUp();
        put("ascii.anm", assemble(asciiSource()));
        put("ascii_960.anm", assemble(asciiSource()));
        g_config.m_screenMode = 3;
        m_inf = loadAscii();
        ASSERT_NE(m_inf, nullptr);
        device()->clearCalls();
    }
    void TearDown() override {
        // Goes through the global and not m_inf, because some tests destroy the fixture's overlay
        // and load another or none. After those that leave none, this passes null.
        destroyAscii(g_asciiInf);
        DrawTest::TearDown();
    }

    // createAscii waits for the main thread's texture steps: run them beside it.
    AsciiInf* loadAscii() {
        // Atomic because the loader thread writes it while this one polls. The plain pointer needs
        // no such care: it is written before the flag is set and read after the join.
        std::atomic<bool> done{false};
        AsciiInf* inf = nullptr;
        std::thread loader([&] {
            inf = createAscii();
            done = true;
        });
        while (!done) {
            (void)stepAnmSlots();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The lambda holds references to locals of this function, so the thread has to end before
        // the function returns.
        loader.join();
        return inf;
    }

    // Alignment 1 puts the string's left or top edge at the position, 0 centres it and 2 puts the
    // right or bottom edge there. Longer text is cut to the size of m_text by snprintf.
    AsciiString text(const char* t, int32_t font = 0, int32_t hAlign = 1, int32_t vAlign = 1) {
        AsciiString s{};
        std::snprintf(s.m_text, sizeof s.m_text, "%s", t);
        s.m_position = {100.0f, 50.0f, 0.0f};
        s.m_colour = 0xff204060;
        s.m_scaleX = 1.0f;
        s.m_scaleY = 1.0f;
        s.m_font = font;
        s.m_hAlign = hAlign;
        s.m_vAlign = vAlign;
        return s;
    }

    // The top-left corners of the quads drawn.
    std::vector<std::pair<float, float>> glyphCorners() {
        flushSpriteBatch();
        std::vector<std::pair<float, float>> out;
        for (const gfx::RecordedDraw& d : device()->draws()) {
            // The count is in triangles, two to a quad, while a quad takes six vertices of which
            // the first is its top-left corner. A draw of 4 triangles gives q = 0 and 1, read at
            // vertices 0 and 6.
            for (uint32_t q = 0; q < d.count / 2; ++q) {
                out.emplace_back(d.vertexFloat(q * 6, VX), d.vertexFloat(q * 6, VY));
            }
        }
        return out;
    }

    AsciiInf* m_inf = nullptr;
};

TEST_F(AsciiDrawTest, GlyphImagesOfEachFont) {
    struct Row {
        int32_t font;
        char c;
        int32_t image;
        float advance;
    };
    // Image -1 means that nothing is drawn, yet the advance still counts. In font 0 the image is
    // the character code less 32, so 'A' is 65 - 32 = 33. Fonts 2 and 3 show the same image for
    // both cases of a letter.
    const Row rows[] = {
        {0, 'A', 33, 9},
        {0, '~', 94, 9},
        {9, 'A', 33, 9},
        {1, 'A', 131, 6},
        {2, 'a', 213, 7},
        {2, 'A', 213, 7},
        {3, 'z', 238, 7},
        {3, 'Z', 238, 7},
        {2, '.', 211, 4},
        {2, '$', 257, 7},
        {2, '0', 196, 7},
        {4, ',', 253, 4},
        {5, 's', 251, 12},
        {4, 'C', 258, 12},
        {4, '0', 239, 12},
        {0, '\x01', -1, 9},
        {0, '\xa0', -1, 9},
        {4, '~', 317, 12},
        // The name entries' marks past "~": delete, end and blank, in font 0 only.
        {0, '\x7f', 95, 9},
        {0, '\x80', 96, 9},
        {0, '\x81', 97, 9},
        {0, '\x82', -1, 9},
        {2, '\x7f', -1, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.font << " " << int(static_cast<uint8_t>(r.c)));
        // The cast keeps bytes from 0x80 up positive where char is signed: 0xa0 has to arrive as
        // 160. A row with a font above 5 is looked up as font 0.
        const AsciiGlyph g = asciiGlyph(m_inf, r.font > 5 ? 0 : r.font, static_cast<uint8_t>(r.c));
        EXPECT_EQ(g.image, r.image);
        EXPECT_FLOAT_EQ(g.advance, r.advance);
    }
    // The drop is how far below the line the glyph is placed; the "font 4" case of the next test
    // sees the same 3 pixels.
    EXPECT_FLOAT_EQ(asciiGlyph(m_inf, 4, ',').drop, 3.0f);
}

TEST_F(AsciiDrawTest, AlignmentMovesTheStringAndNewLinesReturnToItsX) {
    struct Case {
        const char* name;
        AsciiString s;
        std::vector<std::pair<float, float>> corners;
    };
    // The string is placed at (100, 50), and quad corners lie half a pixel up and left of whole
    // pixels, hence 99.5 and 49.5. Bottom alignment lifts the 14 pixel line to 50 - 14 - 0.5 =
    // 35.5, middle by half of that to 42.5. "1.5" in font 2 is 7 + 4 + 7 = 18 wide, so it starts
    // at 100 - 18 - 0.5 = 81.5 when right-aligned.
    const Case cases[] = {
        // Four glyphs of 9 centred: 18 to the left, on pixel centres.
        {"centre",
         text("ABCD", 0, 0),
         {{81.5f, 49.5f}, {90.5f, 49.5f}, {99.5f, 49.5f}, {108.5f, 49.5f}}},
        {"right", text("AB", 0, 2), {{81.5f, 49.5f}, {90.5f, 49.5f}}},
        {"bottom", text("A", 0, 1, 2), {{99.5f, 35.5f}}},
        {"middle", text("A", 0, 1, 0), {{99.5f, 42.5f}}},
        // The newline counts in the length; the second line starts at the unaligned x.
        {"second line", text("AB\nC", 0, 0), {{81.5f, 49.5f}, {90.5f, 49.5f}, {99.5f, 63.5f}}},
        // A space draws nothing but takes its place.
        {"space", text("A B"), {{99.5f, 49.5f}, {117.5f, 49.5f}}},
        // Fonts 2-5 sum per character: "." counts 4.
        {"right font 2", text("1.5", 2, 2), {{81.5f, 49.5f}, {88.5f, 49.5f}, {92.5f, 49.5f}}},
        // Fonts 4 and 5 go back to the string's y before every glyph: the comma 3 lower.
        {"font 4", text("1,\n2", 4), {{99.5f, 49.5f}, {111.5f, 52.5f}, {99.5f, 49.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device()->clearCalls();
        drawAsciiString(m_inf, c.s);
        const auto got = glyphCorners();
        // Stops the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.corners.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].first, c.corners[i].first) << i;
            EXPECT_FLOAT_EQ(got[i].second, c.corners[i].second) << i;
        }
    }
}

TEST_F(AsciiDrawTest, ShadowsGoFirstInBlackAtHalfAlphaAndBytesWithoutGlyphsAreSkipped) {
    AsciiString s = text("A\x01\xa0");
    s.m_shadow = 1;
    drawAsciiString(m_inf, s);
    flushSpriteBatch();
    ASSERT_EQ(device()->draws().size(), 1u);
    const gfx::RecordedDraw& d = device()->draws()[0];
    // Four triangles are two quads, the shadow and the glyph of "A"; the other two bytes add none.
    ASSERT_EQ(d.count, 4u);
    // The shadow is the first quad and sits 2 pixels right of the glyph. The glyph itself begins
    // at vertex 6, with the string's own colour.
    EXPECT_FLOAT_EQ(d.vertexFloat(0, VX), 101.5f);
    EXPECT_EQ(d.vertexWord(0, VC), 0x7f000000u);
    EXPECT_FLOAT_EQ(d.vertexFloat(6, VX), 99.5f);
    EXPECT_EQ(d.vertexWord(6, VC), 0xff204060u);
    // The glyph keeps the shadow's point filter at scale 1.
    EXPECT_EQ(d.states.magFilter, gfx::Filter::Point);
}

TEST_F(AsciiDrawTest, PassesDrawTheirOwnStringsAndEndOnTheScreenCamera) {
    // A string is drawn by the task whose number matches m_printPass at the time of printAscii, so
    // the field is set before each print and put back to 0 afterwards.
    m_inf->m_printPass = 1;
    printAscii(m_inf, {10, 10, 0}, "AB");
    m_inf->m_printPass = 2;
    printAscii(m_inf, {100, 100, 0}, "C");
    m_inf->m_printPass = 0;
    EXPECT_EQ(drawAsciiTask0(m_inf), TaskResult::Continue);
    EXPECT_TRUE(device()->draws().empty());
    EXPECT_EQ(drawAsciiTask1(m_inf), TaskResult::Continue);
    // The draws are read here without a flush, so the task has to flush its glyphs itself. The
    // expected left edge is 10 + 320 - 0.5 = 329.5.
    ASSERT_EQ(device()->draws().size(), 1u);
    // Pass 1 places the strings from the screen-top origin, in the playfield camera.
    EXPECT_FLOAT_EQ(device()->draws()[0].vertexFloat(0, VX), 329.5f);
    EXPECT_EQ(device()->draws()[0].viewport.x, 32u);
    // Pass 1 must not leave its origin in the shared glyph sprite, or strings of later passes
    // would be shifted too.
    EXPECT_EQ(flagField(m_inf->m_glyphSprite.m_runFlags, RUN_ORIGIN_SHIFT, 2), 0u);
    EXPECT_EQ(drawAsciiTask2(m_inf), TaskResult::Continue);
    ASSERT_EQ(device()->draws().size(), 2u);
    // Two triangles are the one quad of "C"; the strings of pass 1 are not drawn again.
    EXPECT_EQ(device()->draws()[1].count, 2u);
    EXPECT_EQ(currentCamera(), cameraSlot(2));
}

TEST_F(AsciiDrawTest, TheOverlayRegistersDisabledTasksAndGoesAway) {
    // The fixture's overlay was made without these task lists, so it is destroyed and a new one
    // loaded once they exist. From here on m_inf points to the destroyed overlay, so the test uses
    // the returned pointer.
    destroyAscii(g_asciiInf);
    g_taskLists = std::make_unique<TaskListInf>();
    TaskListInf& lists = *g_taskLists;
    AsciiInf* inf = loadAscii();
    ASSERT_NE(inf, nullptr);
    EXPECT_EQ(g_asciiInf, inf);
    EXPECT_EQ(inf->m_calcEntry->m_priority, 5);
    // The priorities belong to draw tasks 0, 1 and 2 by index and are not in ascending order: task
    // 1 has the lowest number.
    const int32_t priorities[3] = {82, 54, 67};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(inf->m_drawEntries[i]->m_priority, priorities[i]);
        EXPECT_FALSE(inf->m_drawEntries[i]->enabled());
    }
    enableAsciiTasks(inf);
    EXPECT_TRUE(inf->m_calcEntry->enabled());
    EXPECT_TRUE(inf->m_drawEntries[2]->enabled());
    destroyAscii(inf);
    EXPECT_EQ(g_asciiInf, nullptr);
    // Nothing else registers in these fresh lists, so empty heads show that the overlay took out
    // its update entry and its draw entries.
    EXPECT_EQ(lists.m_calcHead.m_node.next, nullptr);
    EXPECT_EQ(lists.m_drawHead.m_node.next, nullptr);
    g_taskLists.reset();
}

TEST_F(AsciiDrawTest, AMissingFileLeavesNoOverlay) {
    destroyAscii(g_asciiInf);
    g_config.m_screenMode = 5; // ascii_1280.anm, which is not there
    EXPECT_EQ(loadAscii(), nullptr);
    EXPECT_EQ(g_asciiInf, nullptr);
    EXPECT_TRUE(logHas("データが壊れています"));
    // A load after the failed one has to work, so the failure may leave nothing behind that blocks
    // createAscii. TearDown destroys this overlay through the global.
    g_config.m_screenMode = 4;
    EXPECT_NE(loadAscii(), nullptr);
}

TEST_F(AsciiDrawTest, OneLoadingIconAtATimeAndItEndsOnHide) {
    showLoadingIcon(240.0f, 196.0f);
    const AnmVmId id = m_inf->m_loadingIconId;
    ASSERT_NE(id, 0u);
    // While an icon exists, a second call keeps it: same id, and the position checked below is
    // still that of the first call.
    showLoadingIcon(10.0f, 10.0f);
    EXPECT_EQ(m_inf->m_loadingIconId, id);
    AnmVmInf* icon = getVmById(id);
    ASSERT_NE(icon, nullptr);
    // The icon's position is twice the one passed: 240 x 2 = 480 and 196 x 2 = 392.
    EXPECT_FLOAT_EQ(icon->m_basePos.x, 480.0f);
    EXPECT_FLOAT_EQ(icon->m_basePos.y, 392.0f);
    EXPECT_EQ(icon->m_layer, 31);
    hideLoadingIcon();
    EXPECT_EQ(m_inf->m_loadingIconId, 0u);
    // The id is cleared at once, but the sprite itself goes during updates, when its script runs
    // on from label 1 to the delete.
    for (int i = 0; i < 5; ++i) {
        updateWorld();
    }
    EXPECT_EQ(getVmById(id), nullptr);
}

// Text into sprites ----------------------------------------------------------------------------

struct TextCall {
    int32_t x;
    std::string text;
};

class SpriteTextTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        resetGdiTextForTest();
        ASSERT_TRUE(createDib(TextBitmapFormat::A8R8G8B8));
        // Every draw writes a white pixel where it is made.
        setTextOutHookForTest([this](int32_t, const text::Surface& s, int32_t x, int32_t y,
                                     uint32_t colour, std::string_view str) {
            // The view is copied into a string, as the characters it refers to need not outlive
            // the call.
            m_calls.push_back({x, std::string(str)});
            // Positions can lie outside the bitmap: the right-aligned text below starts at x =
            // -43, which would write ahead of the buffer.
            if (x >= 0 && y >= 0 && uint32_t(x) < s.width && uint32_t(y) < s.height) {
                // Swaps the red and blue bytes, as the colour has red lowest and the bitmap has
                // blue lowest: 0x123456 becomes 0x563412. The top byte stays 0, so the alpha found
                // in the texture does not come from here.
                const uint32_t v =
                    (colour & 0xff) << 16 | (colour & 0xff00) | (colour >> 16 & 0xff);
                std::memcpy(s.bits.data() + size_t(y) * s.pitch + size_t(x) * 4, &v, 4);
            }
        });
    }
    void TearDown() override {
        resetGdiTextForTest();
        DrawTest::TearDown();
    }
    std::vector<TextCall> m_calls;
};

TEST_F(SpriteTextTest, TextLandsInTheImageAreaOfTheTexture) {
    AnmVmInf* vm = sprite();
    // Hidden first, so that the later check proves that drawing text makes the sprite visible.
    vm->m_drawFlags &= ~DRAW_VISIBLE;
    // Image 1 is at (16, 0) of the texture, 16 x 16.
    (void)loadVmSprite(m_file, vm, 1);
    EXPECT_EQ(drawTextToVm(vm, 0xffffff, 0x000000, 0, 1, 2, "%s%d", "ab", 7), 0);
    EXPECT_NE(vm->m_drawFlags & DRAW_VISIBLE, 0u);
    ASSERT_FALSE(m_calls.empty());
    EXPECT_EQ(m_calls.back().text, "ab7");
    EXPECT_EQ(m_calls.back().x, 2 + 2); // x x 2, plus the offset the shadow needs
    // The main copy at (x + 2, 2) of the bitmap is opaque white at (16 + 4, 2 x 2 + 2).
    const AnmTexels& t = m_file->m_textures[0].m_texels;
    // One texel is converted to RGBA, so the check does not depend on the texture's format. The
    // offset picks row 6 and column 20, the column being the image's left edge 16 plus the 4 the
    // hook was given.
    std::vector<uint8_t> rgba(4);
    img::texelsToRgba(
        t.format, std::span<const uint8_t>(t.bytes).subspan((6 * t.width + 20) * t.bytesPerTexel()),
        rgba, 1);
    EXPECT_EQ(rgba[0], 0xff);
    EXPECT_GT(rgba[3], 0x80);
}

TEST_F(SpriteTextTest, RightAndCentredTextComputeTheirX) {
    AnmVmInf* vm = sprite();
    // Width 16, font 4 (t = 21): 3 characters span 3 x 41 = 123.
    EXPECT_EQ(drawTextToVmRight(vm, 0xffffff, 0, 4, 0, "abc"), 0);
    // Divisions are in integers: 123 / 2 = 61, so x = 16 - 61 + 2 = -43. The centred text below
    // gets 8 - 30 + 2 = -20.
    EXPECT_EQ(m_calls.back().x, 16 - 123 / 2 + 2);
    m_calls.clear();
    EXPECT_EQ(drawTextToVmCentred(vm, 0xffffff, 0, 4, 0, "abc"), 0);
    EXPECT_EQ(m_calls.back().x, 16 / 2 - 123 / 4 + 2);
    // Text past 131 characters is cut.
    m_calls.clear();
    (void)drawTextToVm(vm, 0xffffff, 0, 0, 0, 0, "%s", std::string(300, 'x').c_str());
    EXPECT_EQ(m_calls.back().text.size(), 131u);
    // Without a shadow the text is drawn once.
    m_calls.clear();
    // The shadow colour passed below is not zero, so it is this flag that leaves out the shadow
    // copies.
    vm->m_runFlags |= RUN_NO_TEXT_SHADOW;
    (void)drawTextToVm(vm, 0xffffff, 0x123456, 0, 0, 0, "a");
    EXPECT_EQ(m_calls.size(), 1u);
}

} // namespace
