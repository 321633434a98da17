// Sprite drawing tests: the sprite fixture with a headless device, the renderer's hooks and
// the screen camera, and a few readers of what the device recorded.
#pragma once

#include "anm/anm_camera.h"
#include "anm/anm_draw.h"
#include "anm/anm_fixture.h"
#include "anm/anm_transform.h"
#include "core/draw/camera.h"
#include "platform/gfx/headless.h"

inline void setBlend(AnmVmInf* vm, uint32_t mode) {
    setFlagField(&vm->m_drawFlags, DRAW_BLEND_SHIFT, 4, mode);
}

class DrawTest : public AnmTest {
protected:
    void SetUp() override {
        AnmTest::SetUp();
        gfx::PresentParams params;
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(params);
        useGfxForAnmTextures(g_d3dDevice.get());
        g_window.g_screenSize.width = 640;
        g_window.g_screenSize.height = 480;
        g_window.g_screenScale = 1.0f;
        initCameras();
        applyCamera(2);
        initAnm3dQuads();
        m_file = loadScripts("script\n 0 sprite 0\n 1 static\n 2 end\n");
        ASSERT_NE(m_file, nullptr);
        resetSpriteBatch();
        markSpriteStatesUnknown();
        device()->clearCalls();
    }
    void TearDown() override {
        AnmTest::TearDown();
    }

    gfx::HeadlessDevice* device() { return static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get()); }

    // A visible sprite on image 0 (16 x 16) of the file, at the position, with no origin.
    AnmVmInf* sprite(float x = 100.0f, float y = 100.0f, int32_t type = 0) {
        AnmVmInf* vm = spawn(m_file, 0);
        EXPECT_NE(vm, nullptr);
        vm->m_position = {x, y, 0.0f};
        vm->m_drawFlags |= DRAW_VISIBLE | DRAW_SHOWN;
        setFlagField(&vm->m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, static_cast<uint32_t>(type));
        setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 0);
        setFlagField(&vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3, 0);
        vm->m_colour1 = {0xff, 0xff, 0xff, 0xff};
        vm->m_colour2 = {0xff, 0xff, 0xff, 0xff};
        return vm;
    }

    // Quads of each batch draw made so far.
    std::vector<uint32_t> batchQuads() {
        flushSpriteBatch();
        std::vector<uint32_t> out;
        for (const gfx::RecordedDraw& d : device()->draws()) {
            if (d.type == gfx::PrimitiveType::TriangleList) {
                out.push_back(d.count / 2);
            }
        }
        return out;
    }

    const gfx::RecordedDraw& lastDraw() {
        flushSpriteBatch();
        EXPECT_FALSE(device()->draws().empty());
        return device()->draws().back();
    }

    AnmFileInf* m_file = nullptr;
};

// Vertex fields of the screen formats.
enum : uint32_t { VX = 0, VY = 1, VZ = 2, VC = 4, VU = 5, VV = 6 };
// The corners TL, TR, BL, BR of a batch quad are vertices 0, 1, 2 and 5.
inline constexpr uint32_t kQuadCorner[4] = {0, 1, 2, 5};
