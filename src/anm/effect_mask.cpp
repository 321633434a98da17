// The screen mask transition: four child sprites whose alpha is gathered in the destination
// alpha, then a mask sprite whose blend reads it.
#include "anm/anm_draw.h"
#include "anm/anm_manager.h"
#include "anm/anm_transform.h"
#include "anm/effect.h"
#include "anm/effect_data.h"
#include "core/app/frame.h"
#include "core/app/window.h"
#include "core/util/render_states.h"

namespace {

// Blending that keeps the target's colours and takes its alpha from the source, the alpha
// test off so that a zero alpha is written too.
void useAlphaOnlyWrites(gfx::RenderStates& s) {
    s.alphaTest = false;
    s.separateAlphaBlend = true;
    s.srcBlend = gfx::BlendFactor::Zero;
    s.destBlend = gfx::BlendFactor::One;
    s.blendOp = gfx::BlendOp::Add;
    s.srcBlendAlpha = gfx::BlendFactor::One;
    s.destBlendAlpha = gfx::BlendFactor::Zero;
    s.blendOpAlpha = gfx::BlendOp::Add;
}

void setOrigin(AnmVmInf* vm, uint32_t origin) {
    setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, origin);
}

// The four children run consecutive scripts: 3 to 6 when the effect is made, 7 to 10 after
// interrupt 1.
void startChildren(MaskSpritesInf* s, int32_t firstScript) {
    for (int32_t i = 0; i < 4; ++i) {
        initVmAndRun(effectFile(0), &s->m_children[i], firstScript + i);
    }
}

void centreChildren(MaskSpritesInf* s) {
    for (AnmVmInf& child : s->m_children) {
        child.m_basePos = {320.0f, 240.0f, 0.0f};
    }
}

// The mask needs a target that stores alpha. A true result also means that there is a device,
// which the draw hook relies on.
bool backBufferHasAlpha() {
    return g_d3dDevice != nullptr && g_d3dDevice->backBufferFormat() == gfx::PixelFormat::ARGB8;
}

} // namespace

bool createEffectMask(AnmVmInf* vm, const Vec3*) {
    // Has to come before the new block: replacing the raw block would lose the only pointer to the
    // five sprites of an earlier mask effect. On a sprite without one it does nothing.
    destroyEffectMask(vm);
    auto* data = newEffectData<MaskEffectData>(vm);
    // The raw effect block holds them by pointer; destroyEffectMask frees them.
    data->m_sprites = std::make_unique<MaskSpritesInf>().release();
    setOrigin(vm, 0);
    startChildren(data->m_sprites, 3);
    data->m_mode = 0;
    vm->m_layer = 40;
    setOrigin(vm, 0);
    setFlagField(&vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3, 1);
    centreChildren(data->m_sprites);
    initVmAndRun(effectFile(0), &data->m_sprites->m_mask, 194);
    return true;
}

// Runs the children and then the mask sprite, and returns 1 in the first tick in which all four
// children report their end; the mask sprite is not run in that tick.
int32_t tickEffectMask(AnmVmInf* vm) {
    auto* data = effectData<MaskEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    bool allEnded = true;
    for (AnmVmInf& child : data->m_sprites->m_children) {
        // runVm stands first so that every child still runs after one has reported that it goes
        // on. The other way round, the short circuit would skip the rest.
        allEnded = runVm(&child) != 0 && allEnded;
    }
    if (allEnded) {
        return 1;
    }
    runVm(&data->m_sprites->m_mask);
    return 0;
}

// Interrupt 1 starts the children's second set of scripts and leaves the mask sprite running.
// Interrupts 7 to 10 pick mode, layer and origin, and other numbers do nothing. For example, 8
// reads entry 1: mode 1, layer 23, origin 2.
int32_t interruptEffectMask(AnmVmInf* vm, int32_t n) {
    auto* data = effectData<MaskEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    struct Choice {
        int32_t mode;
        int32_t layer;
        uint32_t origin;
    };
    // Only mode 0, chosen by 7 and 9 and set at creation, lets the draw hook use the mask; in the
    // other modes the children are drawn as ordinary sprites.
    static constexpr Choice kChoices[4] = {{0, 30, 0}, {1, 23, 2}, {0, 36, 0}, {3, 30, 0}};
    if (n == 1) {
        startChildren(data->m_sprites, 7);
    } else if (n >= 7 && n <= 10) {
        const Choice& c = kChoices[n - 7];
        data->m_mode = c.mode;
        vm->m_layer = c.layer;
        setOrigin(vm, c.origin);
        setFlagField(&vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3, 1);
        centreChildren(data->m_sprites);
    }
    return 0;
}

int32_t drawEffectMask(AnmVmInf* vm) {
    auto* data = effectData<MaskEffectData>(vm);
    if (data == nullptr) {
        return 0;
    }
    const bool masks = data->m_mode == 0 && backBufferHasAlpha();
    if (masks) {
        // Sprites already batched have to be drawn with the states they were queued under, before
        // these are changed directly.
        flushSpriteBatch();
        gfx::RenderStates& s = g_d3dDevice->states();
        useAlphaOnlyWrites(s);
        useVertexColour(s);
        // The colours stay; the destination alpha becomes 0.
        const float w = static_cast<float>(g_window.g_screenSize.width);
        const float h = static_cast<float>(g_window.g_screenSize.height);
        // Four corners in strip order covering the whole screen, with colour word 0 and so alpha
        // 0.
        const ColourVertexInf screen[4] = {{0.0f, 0.0f, 0.0f, 1.0f, 0},
                                           {w, 0.0f, 0.0f, 1.0f, 0},
                                           {0.0f, h, 0.0f, 1.0f, 0},
                                           {w, h, 0.0f, 1.0f, 0}};
        drawShapeStrip(screen, 4);
        s.alphaTest = true;
        useTextureModulate(s);
        // The states were set without going through the sprite code, so its record of the current
        // blend no longer holds.
        invalidateVmBlendCache();
        // Each child now adds its alpha squared to the stored alpha: one at 0.5 adds 0.25, and two
        // such children overlapping give 0.5.
        s.srcBlendAlpha = gfx::BlendFactor::SrcAlpha;
        s.destBlendAlpha = gfx::BlendFactor::One;
        s.blendOpAlpha = gfx::BlendOp::Add;
    }
    for (AnmVmInf& child : data->m_sprites->m_children) {
        drawVm(&child);
    }
    if (masks) {
        // The mask sprite blends without the separate alpha rule, which was only for gathering the
        // children's alpha.
        g_d3dDevice->states().separateAlphaBlend = false;
        drawVm(&data->m_sprites->m_mask);
        flushSpriteBatch();
    }
    return 0;
}

// The five sprites are not in the block itself: they are freed here.
int32_t destroyEffectMask(AnmVmInf* vm) {
    if (auto* data = effectData<MaskEffectData>(vm)) {
        if (data->m_sprites != nullptr) {
            // Whatever hangs on the five sprites is detached while they still exist.
            for (AnmVmInf& child : data->m_sprites->m_children) {
                detachVmChildren(&child);
            }
            detachVmChildren(&data->m_sprites->m_mask);
        }
        const std::unique_ptr<MaskSpritesInf> owned(data->m_sprites);
        // Cleared so that a second call finds nothing left to free.
        data->m_sprites = nullptr;
    }
    return 0;
}
