#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_system.h"
#include "anm/anm_texture.h"
#include "anm/ascii.h"
#include "anm/draw_stages.h"
#include "anm/fade.h"
#include "anm_fixture.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/draw/camera.h"
#include "platform/gfx/headless.h"

namespace {

// text.anm as the drawing stages read it: textures 2 and 3 the two surfaces (render targets
// unless asked otherwise), and scripts 0-70 in texture 0, script n placing its sprite at
// x = 8 n with the copy's blend (3), so that a drawn quad tells which script its sprite runs.
// Script 71 puts a listed sprite on layer 34, the layer blitted with the first composite.
std::string textAnm(bool renderTargets) {
    std::string text = "entry\n size 64 64\n name @\n sprite 0 0 64 64\n";
    for (int n = 0; n <= 70; ++n) {
        text += " script\n 0 sprite 0\n 0 pos " + std::to_string(n * 8) +
                " 100 0\n 0 blend 3\n 0 static\n 1 end\n";
    }
    text += " script\n 0 sprite 0\n 0 layer 34\n 0 pos 400 100 0\n 0 blend 3\n 0 static\n 1 end\n";
    const char* surface = renderTargets ? "@R" : "@";
    text += "entry\n size 64 64\n name @\n sprite 0 0 64 64\n";
    for (int i = 0; i < 2; ++i) {
        text +=
            std::string("entry\n size 1024 1024\n name ") + surface + "\n sprite 0 0 1024 1024\n";
    }
    return text;
}

// One quad drawn: the script its sprite runs, from its left edge (a 64-pixel sprite centred
// on 8 n, moved by at most a few pixels of shake), and what it was drawn into.
struct DrawnQuad {
    int32_t script;
    const gfx::RecordedDraw* draw;
    uint32_t firstVertex;
};

std::vector<DrawnQuad> drawnQuads(const gfx::HeadlessDevice& device) {
    std::vector<DrawnQuad> quads;
    for (const gfx::RecordedDraw& d : device.draws()) {
        for (uint32_t v = 0; v + 6 <= d.vertexCount(); v += 6) {
            const float left = d.vertexFloat(v, 0);
            quads.push_back({static_cast<int32_t>(std::lround((left + 32.0f) / 8.0f)), &d, v});
        }
    }
    return quads;
}

class DrawStageTest : public AnmTest {
protected:
    void SetUp() override {
        AnmTest::SetUp();
        resetSystemRecordForTest();
        resetFadeForTest();
        g_window.g_screenSize = {640, 480};
        g_window.g_screenScale = 1.0f;
        auto device = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        m_device = device.get();
        g_d3dDevice = std::move(device);
        useGfxForAnmTextures(g_d3dDevice.get());
        g_taskLists = std::make_unique<TaskListInf>();
        makeCompositeSprites();
        g_playfieldClearColour = 0xff102030u;
        initCameras();
        registerDrawStages(g_system.m_drawEntries);
    }
    void TearDown() override {
        releaseCompositeSprites();
        g_asciiInf = nullptr;
        g_taskLists.reset();
        resetFadeForTest();
        resetSystemRecordForTest();
        AnmTest::TearDown();
    }

    AnmFileInf* loadText(bool renderTargets = true) {
        return load(ANM_SLOT_TEXT, textAnm(renderTargets), "text.anm");
    }

    std::string name(const gfx::Texture* t) {
        if (t == nullptr) {
            return "BB";
        }
        return t == slotTexture(ANM_SLOT_TEXT, 2)   ? "A"
               : t == slotTexture(ANM_SLOT_TEXT, 3) ? "B"
                                                    : "?";
    }

    // The device calls of the frame, one short line each.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const gfx::RecordedCall& c : m_device->calls()) {
            char rect[64];
            snprintf(rect, sizeof rect, "%d,%d,%d,%d", c.rect.x, c.rect.y, c.rect.width,
                     c.rect.height);
            switch (c.kind) {
            case gfx::CallKind::SetRenderTarget:
                out.push_back("target " + name(c.target));
                break;
            case gfx::CallKind::SetViewport:
                out.push_back(std::string("viewport ") + rect);
                break;
            case gfx::CallKind::Clear: {
                char text[96];
                snprintf(text, sizeof text, "clear %s %s %s %08x", name(c.target).c_str(), rect,
                         c.flags == (gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH) ? "CZ" : "C", c.colour);
                out.push_back(text);
                break;
            }
            default:
                break;
            }
        }
        return out;
    }

    gfx::HeadlessDevice* m_device = nullptr;
};

TEST_F(DrawStageTest, FrameRunsThroughBothSurfacesToTheBackBuffer) {
    AnmFileInf* text = loadText();
    ASSERT_NE(text, nullptr);
    setupRenderTargets();
    AnmVmInf* listed = spawn(text, 71);
    ASSERT_NE(listed, nullptr);
    // A tint put on a composite lasts one frame.
    g_compositeSprites[1]->m_colour1 = colourOf(0x80ff0000u);
    m_device->clearCalls();
    g_shakeOffset = {2.0f, 1.0f};
    g_shakeOffsetScaled = {3.0f, 1.5f};
    (void)runDrawTasks();
    const std::vector<std::string> expected = {
        // 1: the back buffer white, the playfield of A in the clear colour, camera 2
        "target BB", "clear BB 0,0,640,480 CZ ffffffff", "target A",
        "clear A 116,4,408,472 CZ ff102030", "viewport 0,0,640,480",
        // 14, 15: into B through camera 3
        "target B", "clear B 116,4,408,472 C ff102030", "viewport 116,4,408,472",
        // 25, 26: back into A
        "target A", "clear A 116,4,408,472 CZ ff102030", "viewport 116,4,408,472",
        // 44, 45: into B at camera 1's rectangle
        "target B", "clear B 128,16,384,448 C ff102030",
        // 57, 58: the back buffer
        "target BB", "clear BB 0,0,640,480 CZ ff000000"};
    EXPECT_EQ(calls(), expected);

    // The composites run scripts 59, 65, 62 and 68 at 640x480; the layer-34 sprite is drawn
    // with the first.
    const std::vector<DrawnQuad> quads = drawnQuads(*m_device);
    ASSERT_EQ(quads.size(), 5u);
    const int32_t scripts[] = {59, -1, 65, 62, 68};
    const char* targets[] = {"B", "B", "A", "B", "BB"};
    for (size_t i = 0; i < quads.size(); ++i) {
        SCOPED_TRACE(i);
        if (scripts[i] < 0) {
            EXPECT_EQ(quads[i].script, 50); // the listed sprite of layer 34
        } else {
            EXPECT_EQ(quads[i].script, scripts[i]);
        }
        EXPECT_EQ(name(quads[i].draw->target), targets[i]);
        EXPECT_FALSE(quads[i].draw->states.alphaTest);
    }
    EXPECT_EQ(quads[0].draw->viewport.x, 116u);
    EXPECT_EQ(quads[2].draw->vertexWord(quads[2].firstVertex, 4), 0x80ff0000u);
    EXPECT_EQ(quads[3].draw->vertexWord(quads[3].firstVertex, 4), 0xffffffffu);
    for (const BlankVmPtr& vm : g_compositeSprites) {
        EXPECT_EQ(vm->m_colour1.a, 0xff);
        EXPECT_EQ(vm->m_colour1.g, 0xff);
    }
    EXPECT_TRUE(g_d3dDevice->states().alphaTest);
    EXPECT_FALSE(g_d3dDevice->states().depthWrite);
    EXPECT_FLOAT_EQ(g_window.g_playfieldRect.width, 384.0f);
    EXPECT_FLOAT_EQ(g_shakeOffset.x, 0.0f);
    EXPECT_FLOAT_EQ(g_shakeOffsetScaled.y, 0.0f);
}

TEST_F(DrawStageTest, WithoutSurfacesOnlyTheBackBufferIsClearedAndKept) {
    m_device->clearCalls();
    g_shakeOffset = {2.0f, 1.0f};
    (void)runDrawTasks();
    EXPECT_EQ(calls(), (std::vector<std::string>{"target BB", "clear BB 0,0,640,480 CZ ff102030",
                                                 "viewport 0,0,640,480", "target BB"}));
    EXPECT_TRUE(m_device->draws().empty());
    EXPECT_FLOAT_EQ(g_shakeOffset.x, 0.0f);
}

TEST_F(DrawStageTest, CompositeScriptsFollowTheScreenWidth) {
    ASSERT_NE(loadText(), nullptr);
    struct Row {
        int32_t width;
        float scale;
        int32_t scripts[4]; // 0: not started
        bool pointFilterOff;
    };
    // The point filter of the third composite goes off at scale 1 only; a script started
    // begins without it.
    const Row rows[] = {
        {640, 1.0f, {59, 65, 62, 68}, true},  {960, 1.5f, {60, 66, 63, 69}, true},
        {1280, 2.0f, {61, 67, 64, 70}, true}, {800, 1.0f, {0, 0, 0, 0}, true},
        {800, 1.25f, {0, 0, 0, 0}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        // New sprites for each row, as the system's end and a new start make them.
        releaseCompositeSprites();
        releaseRenderTargets();
        makeCompositeSprites();
        for (BlankVmPtr& vm : g_compositeSprites) {
            vm->m_runFlags |= RUN_POINT_FILTER;
        }
        g_window.g_screenSize = {r.width, r.width * 3 / 4};
        g_window.g_screenScale = r.scale;
        setupRenderTargets();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g_compositeSprites[i]->m_scriptIndex, r.scripts[i]) << i;
        }
        EXPECT_EQ((g_compositeSprites[2]->m_runFlags & RUN_POINT_FILTER) == 0, r.pointFilterOff);
        EXPECT_TRUE(g_surfaceA.exists);
        EXPECT_EQ(g_surfaceA.texture, slotTexture(ANM_SLOT_TEXT, 2));
        EXPECT_EQ(g_surfaceB.texture, slotTexture(ANM_SLOT_TEXT, 3));
    }
}

TEST_F(DrawStageTest, SecondSetUpOnlyPutsCameraZeroIntoTheStageCamera) {
    ASSERT_NE(loadText(), nullptr);
    setupRenderTargets();
    g_compositeSprites[0]->m_scriptIndex = -1;
    g_stageCamera->m_position = {1.0f, 2.0f, 3.0f};
    setupRenderTargets();
    EXPECT_EQ(g_compositeSprites[0]->m_scriptIndex, -1);
    EXPECT_EQ(g_stageCamera->m_viewport.x, cameraSlot(0)->m_viewport.x);
    EXPECT_FLOAT_EQ(g_stageCamera->m_position.x, 0.0f);
    EXPECT_EQ(g_stageCamera->m_slot, kStageCameraSlot);
}

TEST_F(DrawStageTest, TextAnmWithoutRenderTargetsLeavesTheSurfacesOut) {
    ASSERT_NE(loadText(false), nullptr);
    setupRenderTargets();
    EXPECT_FALSE(g_surfaceA.exists);
    EXPECT_TRUE(logHas("drawing surfaces"));
}

TEST_F(DrawStageTest, FrameRateShowsItsColourAndHidesOnTitleAndEnding) {
    AsciiInf ascii;
    g_fpsCounter = std::make_unique<FpsCounterInf>();
    FpsCounterInf& fps = *g_fpsCounter;
    struct Row {
        float rate;
        int32_t next;
        const char* text; // null: nothing printed
        uint32_t colour;
    };
    const Row rows[] = {
        {59.96f, 7, "60.0fps", 0xffffffffu},
        {40.0f, 7, "40.0fps", 0xffffffffu},
        {39.99f, 7, "40.0fps", 0xffa0a0ffu},
        {30.0f, 7, "30.0fps", 0xffa0a0ffu},
        {29.9f, 7, "29.9fps", 0xff5050ffu},
        {60.0f, 4, nullptr, 0},
        {60.0f, 15, nullptr, 0},
    };
    // Without the text overlay there is nothing to print into.
    fps.m_rate = 60.0f;
    g_nextScene = 7;
    drawFps();
    g_asciiInf = &ascii;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rate);
        ascii.m_stringCount = 0;
        fps.m_rate = r.rate;
        g_nextScene = r.next;
        drawFps();
        if (r.text == nullptr) {
            EXPECT_EQ(ascii.m_stringCount, 0);
            continue;
        }
        ASSERT_EQ(ascii.m_stringCount, 1);
        const AsciiString& s = ascii.m_strings[0];
        EXPECT_STREQ(s.m_text, r.text);
        EXPECT_EQ(s.m_colour, r.colour);
        EXPECT_EQ(s.m_font, 1);
        EXPECT_FLOAT_EQ(s.m_position.x, 588.0f);
        EXPECT_FLOAT_EQ(s.m_position.y, 470.0f);
        // The overlay's print colour is put back for the next caller.
        EXPECT_EQ(ascii.m_printColour, 0xffffffffu);
    }
    g_fpsCounter.reset();
}

} // namespace
