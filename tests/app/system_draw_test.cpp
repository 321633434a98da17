/*
 * Runs the draw stages for whole frames on a headless device and checks the order of render
 * targets, clears, viewports and sprite calls. The functions in g_anmBoundary are replaced by
 * recorders, so the sprite code is never entered and the logs show what the stages asked for.
 * setupRenderTargets has to run before a frame for the two drawing surfaces to exist; runDrawTasks
 * then draws through them, and without them it stays on the back buffer. Further tests cover
 * repeated set-up, set-up without render targets and the frame rate text.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/draw/camera.h"
#include "platform/gfx/headless.h"
#include "system_fixture.h"

namespace {

using namespace systest;

// Stand-ins for the composite sprites: only their addresses are used.
struct FakeVm {
    int32_t index;
};
FakeVm g_fakeVms[4] = {{0}, {1}, {2}, {3}};
// The pointer may only go to functions that treat it as a handle. Any g_anmBoundary function that
// reads a sprite has to be replaced first, because there is just one integer behind it.
AnmVmInf* fakeVm(int32_t i) {
    return reinterpret_cast<AnmVmInf*>(&g_fakeVms[i]);
}
// Undoes fakeVm, and so is valid only for pointers that came from it.
int32_t indexOf(AnmVmInf* vm) {
    return reinterpret_cast<FakeVm*>(vm)->index;
}

// The device state is copied at the moment of the draw, since later stages change the target,
// viewport and states again.
struct DrawnComposite {
    int32_t index;
    const gfx::Texture* target;
    gfx::Viewport viewport;
    bool alphaTest;
};
// These logs and textures are globals because the recorders in SetUp capture nothing.
std::vector<DrawnComposite> g_drawnVms;
std::vector<std::string> g_spriteCalls;
std::unique_ptr<gfx::Texture> g_textures[4];

class DrawStageTest : public SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        g_drawnVms.clear();
        g_spriteCalls.clear();
        g_window.g_screenSize = {640, 480};
        g_window.g_screenScale = 1.0f;
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        // Textures 2 and 3 can be drawn into and become surfaces A and B; 0 and 1 are static, for
        // the test that must be refused.
        for (int i = 0; i < 4; ++i) {
            g_textures[i] = g_d3dDevice->createTexture(
                1024, 1024, i >= 2 ? gfx::TextureUsage::RenderTarget : gfx::TextureUsage::Static);
        }
        // Any slot but 0 and any index outside 0 to 3 gives null.
        g_anmBoundary.slotTexture = [](int32_t slot, int32_t i) -> gfx::Texture* {
            return slot == 0 && i >= 0 && i < 4 ? g_textures[i].get() : nullptr;
        };
        g_anmBoundary.drawVm = [](AnmVmInf* vm) {
            g_drawnVms.push_back({indexOf(vm), g_d3dDevice->renderTarget(), g_d3dDevice->viewport(),
                                  g_d3dDevice->states().alphaTest});
        };
        g_anmBoundary.drawLayer = [](int32_t layer) {
            g_spriteCalls.push_back("layer " + std::to_string(layer));
        };
        g_anmBoundary.setVmColour1 = [](AnmVmInf* vm, uint32_t argb) {
            char text[32];
            snprintf(text, sizeof text, "colour%d %08x", indexOf(vm), argb);
            g_spriteCalls.push_back(text);
        };
        // Logged as sprite, slot and script, so "start0 0:59" is sprite 0 starting script 59 of
        // slot 0.
        g_anmBoundary.startVmScript = [](AnmVmInf* vm, int32_t slot, int32_t script) {
            g_spriteCalls.push_back("start" + std::to_string(indexOf(vm)) + " " +
                                    std::to_string(slot) + ":" + std::to_string(script));
            return true;
        };
        g_anmBoundary.clearVmPointFilter = [](AnmVmInf* vm) {
            g_spriteCalls.push_back("point off " + std::to_string(indexOf(vm)));
        };
        for (int i = 0; i < 4; ++i) {
            g_compositeSprites[i] = fakeVm(i);
        }
        // An unusual colour, so that clears with it stand out from the plain white and black ones
        // in the expected calls.
        g_playfieldClearColour = 0xff102030u;
        initCameras();
        registerDrawStages(g_system.m_drawEntries);
    }
    // The textures go first, while the device that made them is still in place.
    void TearDown() override {
        for (auto& t : g_textures) {
            t.reset();
        }
        SystemTest::TearDown();
    }

    gfx::HeadlessDevice* device() { return static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get()); }

    // A null target is the back buffer; "?" marks a texture that is neither surface.
    std::string name(const gfx::Texture* t) {
        if (t == nullptr) {
            return "BB";
        }
        return t == g_textures[2].get() ? "A" : t == g_textures[3].get() ? "B" : "?";
    }

    // The device calls of the frame, one short line each.
    std::vector<std::string> calls() {
        // Other kinds of call are left out, so the expected lists hold only targets, viewports and
        // clears.
        std::vector<std::string> out;
        for (const gfx::RecordedCall& c : device()->calls()) {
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
                // "CZ" means that colour and depth are cleared together; any other set of flags
                // prints as "C".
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
};

TEST_F(DrawStageTest, FrameRunsThroughBothSurfacesToTheBackBuffer) {
    setupRenderTargets();
    // Drops what the set-up logged, so both lists hold this frame alone.
    g_spriteCalls.clear();
    device()->clearCalls();
    // Non-zero offsets, so the zeros checked at the end show that the frame itself cleared them.
    g_shakeOffset = {2.0f, 1.0f};
    g_shakeOffsetScaled = {3.0f, 1.5f};
    (void)runDrawTasks();
    // The leading numbers in the comments are draw stages. The larger rectangle is camera 1's
    // 128,16,384,448 widened by 12 on every side: 128 - 12 = 116, 16 - 12 = 4, 384 + 24 = 408 and
    // 448 + 24 = 472.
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

    ASSERT_EQ(g_drawnVms.size(), 4u);
    // The composites alternate between the surfaces, and the last one lands on the back buffer.
    const char* targets[] = {"B", "A", "B", "BB"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_drawnVms[i].index, i);
        EXPECT_EQ(name(g_drawnVms[i].target), targets[i]);
        // Composites are drawn with the alpha test off, and the check after the loop shows that
        // the frame turns it on again.
        EXPECT_FALSE(g_drawnVms[i].alphaTest);
    }
    EXPECT_EQ(g_drawnVms[0].viewport.x, 116u);
    // Layer 34 has to come after the first composite and before the second.
    EXPECT_EQ(g_spriteCalls,
              (std::vector<std::string>{"colour0 ffffffff", "layer 34", "colour1 ffffffff",
                                        "colour2 ffffffff", "colour3 ffffffff"}));
    EXPECT_TRUE(g_d3dDevice->states().alphaTest);
    EXPECT_FALSE(g_d3dDevice->states().depthWrite);
    EXPECT_FLOAT_EQ(g_window.g_playfieldRect.width, 384.0f);
    EXPECT_FLOAT_EQ(g_shakeOffset.x, 0.0f);
    EXPECT_FLOAT_EQ(g_shakeOffsetScaled.y, 0.0f);
}

// setupRenderTargets is not called here, so the back buffer takes the playfield colour directly,
// no composite is drawn, and the shake offset is still cleared.
TEST_F(DrawStageTest, WithoutSurfacesOnlyTheBackBufferIsClearedAndKept) {
    device()->clearCalls();
    g_shakeOffset = {2.0f, 1.0f};
    (void)runDrawTasks();
    EXPECT_EQ(calls(), (std::vector<std::string>{"target BB", "clear BB 0,0,640,480 CZ ff102030",
                                                 "viewport 0,0,640,480", "target BB"}));
    EXPECT_TRUE(g_drawnVms.empty());
    EXPECT_FLOAT_EQ(g_shakeOffset.x, 0.0f);
}

TEST_F(DrawStageTest, CompositeScriptsFollowTheScreenWidth) {
    struct Row {
        int32_t width;
        float scale;
        std::vector<std::string> calls;
    };
    // Each sprite has three consecutive scripts, picked by width: sprite 0 takes 59 at 640, 60 at
    // 960 and 61 at 1280. A width of 800 matches none and starts nothing. Sprite 2 loses its point
    // filter in the two rows whose scale is 1.
    const Row rows[] = {
        {640, 1.0f, {"start0 0:59", "start1 0:65", "start2 0:62", "start3 0:68", "point off 2"}},
        {960, 1.5f, {"start0 0:60", "start1 0:66", "start2 0:63", "start3 0:69"}},
        {1280, 2.0f, {"start0 0:61", "start1 0:67", "start2 0:64", "start3 0:70"}},
        {800, 1.0f, {"point off 2"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        // Both the stages and the surfaces must be undone, because a second set-up in a row starts
        // no scripts.
        resetDrawStagesForTest();
        releaseRenderTargets();
        g_spriteCalls.clear();
        g_window.g_screenSize = {r.width, r.width * 3 / 4};
        g_window.g_screenScale = r.scale;
        setupRenderTargets();
        EXPECT_EQ(g_spriteCalls, r.calls);
        EXPECT_TRUE(g_surfaceA.exists);
        EXPECT_EQ(g_surfaceA.texture, g_textures[2].get());
        EXPECT_EQ(g_surfaceB.texture, g_textures[3].get());
    }
}

TEST_F(DrawStageTest, SecondSetUpOnlyPutsCameraZeroIntoTheStageCamera) {
    setupRenderTargets();
    g_spriteCalls.clear();
    // A position that camera 0 does not have, so the copy over it can be seen.
    g_stageCamera->m_position = {1.0f, 2.0f, 3.0f};
    setupRenderTargets();
    EXPECT_TRUE(g_spriteCalls.empty());
    EXPECT_EQ(g_stageCamera->m_viewport.x, cameraSlot(0)->m_viewport.x);
    EXPECT_FLOAT_EQ(g_stageCamera->m_position.x, 0.0f);
    // The slot number is not taken over from camera 0, so the stage camera keeps its own identity.
    EXPECT_EQ(g_stageCamera->m_slot, kStageCameraSlot);
}

TEST_F(DrawStageTest, TextAnmWithoutRenderTargetsLeavesTheSurfacesOut) {
    // Indices 2 and 3 now lead to textures 0 and 1, which SetUp made static, so no surface can be
    // built and the log must say so.
    g_anmBoundary.slotTexture = [](int32_t, int32_t i) -> gfx::Texture* {
        return g_textures[i - 2].get(); // static textures
    };
    setupRenderTargets();
    EXPECT_FALSE(g_surfaceA.exists);
    EXPECT_TRUE(logHas("drawing surfaces"));
}

TEST_F(DrawStageTest, FrameRateShowsItsColourAndHidesOnTitleAndEnding) {
    struct Printed {
        Vec3 at;
        uint32_t colour;
        std::string text;
    };
    // Static so that the recorder can reach it without a capture, which also means it has to be
    // emptied by hand.
    static std::vector<Printed> printed;
    printed.clear();
    // Reports the text printer as present, so that the scene number alone decides whether a row
    // prints.
    g_anmBoundary.asciiExists = [] { return true; };
    g_anmBoundary.printAsciiFont1 = [](Vec3 at, uint32_t colour, const char* text) {
        printed.push_back({at, colour, text});
    };
    g_fpsCounter = std::make_unique<FpsCounterInf>();
    FpsCounterInf& fps = *g_fpsCounter;
    struct Row {
        float rate;
        int32_t next;
        const char* text; // null: nothing printed
        uint32_t colour;
    };
    // The colour follows the unrounded rate: 39.99 prints as 40.0 but already has the colour below
    // 40. Both limits are inclusive, as 40.0 and 30.0 keep the upper colour. The last two rows
    // change only the scene, and nothing is printed.
    const Row rows[] = {
        {59.96f, 7, "60.0fps", 0xffffffffu},
        {40.0f, 7, "40.0fps", 0xffffffffu},
        {39.99f, 7, "40.0fps", 0xffa0a0ffu},
        {30.0f, 7, "30.0fps", 0xffa0a0ffu},
        {29.9f, 7, "29.9fps", 0xff5050ffu},
        {60.0f, 4, nullptr, 0},
        {60.0f, 15, nullptr, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rate);
        printed.clear();
        fps.m_rate = r.rate;
        g_nextScene = r.next;
        drawFps();
        if (r.text == nullptr) {
            EXPECT_TRUE(printed.empty());
            continue;
        }
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0].text, r.text);
        EXPECT_EQ(printed[0].colour, r.colour);
        EXPECT_FLOAT_EQ(printed[0].at.x, 588.0f);
        EXPECT_FLOAT_EQ(printed[0].at.y, 470.0f);
    }
    g_fpsCounter.reset();
}

} // namespace
