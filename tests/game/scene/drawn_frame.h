// A frame of a headless game drawn as the game draws it, and what its draws put where: for the
// tests that check what a player sees on a 640x480 screen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/ascii.h"
#include "core/app/tasks.h"
#include "core/app/window.h"
#include "core/draw/camera.h"
#include "core/maths/vec.h"
#include "game/anm_slot_load.h"
#include "platform/gfx/headless.h"

// The device texture a sprite's current image is drawn from.
inline const gfx::Texture* textureOf(const AnmVmInf* vm) {
    AnmFileInf* file = vm != nullptr ? anmFileBySlot(vm->m_fileSlot) : nullptr;
    if (file == nullptr || vm->m_spriteIndex < 0 || vm->m_spriteIndex >= file->m_spriteCount) {
        return nullptr;
    }
    const AnmTextureInf& t = file->m_textures[file->m_sprites[vm->m_spriteIndex].entryIndex];
    return t.m_texture != nullptr ? t.m_texture->gfxTexture() : nullptr;
}

// The draws of one whole frame, recorded.
inline const std::vector<gfx::RecordedDraw>& drawOneFrame() {
    auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    device->clearCalls();
    device->beginScene();
    (void)runDrawTasks();
    flushSpriteBatch(); // as the frame's last drawing stage does
    return device->draws();
}

// The text overlay with the files a paused frame draws from.
inline void makeOverlayWithText() {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_TEXT, "text.anm"));
    ASSERT_NE(createAscii(), nullptr);
}

// A 640x480 screen, so that the cameras' viewports do not cull everything.
inline void useScreenOf640() {
    g_window.g_screenSize = {640, 480};
    g_window.g_screenScale = 1.0f;
    initCameras();
}

// A quad of a draw: its corners on the screen and its first vertex's colour.
struct DrawnQuad {
    Vec2 lo{0.0f, 0.0f};
    Vec2 hi{0.0f, 0.0f};
    uint32_t colour = 0;

    [[nodiscard]] bool overlaps(const DrawnQuad& o) const {
        return lo.x < o.hi.x && o.lo.x < hi.x && lo.y < o.hi.y && o.lo.y < hi.y;
    }
};

// The last quad drawn from the texture over the point; colour 0 when none is.
inline DrawnQuad quadDrawnAt(const std::vector<gfx::RecordedDraw>& draws,
                             const gfx::Texture* texture, const Vec3& at) {
    DrawnQuad found;
    for (const gfx::RecordedDraw& d : draws) {
        const uint32_t n = d.vertexCount();
        if (d.texture != texture || d.vertices.size() < size_t{n} * d.stride ||
            d.type != gfx::PrimitiveType::TriangleList) {
            continue;
        }
        for (uint32_t q = 0; q + 6 <= n; q += 6) {
            DrawnQuad quad{{1e9f, 1e9f}, {-1e9f, -1e9f}, d.vertexWord(q, 4)};
            for (uint32_t v = q; v < q + 6; ++v) {
                quad.lo = {std::min(quad.lo.x, d.vertexFloat(v, 0)),
                           std::min(quad.lo.y, d.vertexFloat(v, 1))};
                quad.hi = {std::max(quad.hi.x, d.vertexFloat(v, 0)),
                           std::max(quad.hi.y, d.vertexFloat(v, 1))};
            }
            if (quad.lo.x <= at.x && at.x <= quad.hi.x && quad.lo.y <= at.y && at.y <= quad.hi.y) {
                found = quad;
            }
        }
    }
    return found;
}

// The colour of the quad drawn from the texture over the point, 0 when none is.
inline uint32_t colourDrawnAt(const std::vector<gfx::RecordedDraw>& draws,
                              const gfx::Texture* texture, const Vec3& at) {
    return quadDrawnAt(draws, texture, at).colour;
}
