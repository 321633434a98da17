/*
 * Carries a frame through its render targets as a chain of draw tasks. Drawing alternates between
 * surfaces A and B, with composite sprites drawn after the switches, and ends in the back buffer.
 * The stages share g_surfaceA.exists as their switch: without the surfaces, the ones in between do
 * nothing and drawing goes straight to the back buffer. makeCompositeSprites has to run before
 * setupRenderTargets, which starts the sprites' scripts when it finds the surfaces.
 */
#include "anm/draw_stages.h"

#include "anm/anm_camera.h"
#include "anm/anm_draw.h"
#include "anm/anm_render.h"
#include "anm/anm_system.h"
#include "anm/anm_vm.h"
#include "anm/ascii.h"

#include <cstdio>

#include "anm/fade.h"
#include "core/app/frame.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/app/window.h"
#include "core/draw/playfield.h"
#include "core/log/log.h"

// Indexed by use: 0 in drawPassBlitA, 1 in drawPassBlitB, 2 in drawPassBlitC and 3 in
// drawPassBlitFinal. The script table in setupRenderTargets follows the same order.
BlankVmPtr g_compositeSprites[4];

namespace {

constexpr uint32_t kOpaqueWhite = 0xffffffffu;
constexpr uint32_t kOpaqueBlack = 0xff000000u;
constexpr int32_t kTextAnmSlot = 0;
constexpr int32_t kBlitLayer = 34;

// Whether the composite sprites there now have been set up: they are made and freed together
// with it.
bool g_compositesStarted = false;

gfx::Device* device() {
    return g_d3dDevice.get();
}

gfx::Rect rectOf(const gfx::Viewport& vp) {
    return {static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.width),
            static_cast<int32_t>(vp.height)};
}

// The stage's playfield rectangle: camera 3's viewport.
gfx::Rect stageRect() {
    return rectOf(g_system.m_cameras[kStageCameraSlot].m_viewport);
}

void setTarget(const SurfaceInf& surface) {
    if (device() != nullptr) {
        device()->setRenderTarget(surface.texture);
    }
}

void clearRect(const gfx::Rect* rect, uint32_t flags, uint32_t colour) {
    if (device() != nullptr) {
        device()->clear(rect, flags, colour, 1.0f);
    }
}

// Draws a composite sprite; a tint put on it lasts one frame.
void drawComposite(int32_t index) {
    AnmVmInf* vm = g_compositeSprites[index].get();
    if (vm == nullptr) {
        return;
    }
    (void)drawVm(vm);
    // Reset after the draw, so whoever wants a tint has to set it again before each frame's
    // composite.
    vm->m_colour1 = colourOf(kOpaqueWhite);
}

// Flushes what was drawn, makes the surface the target and clears one rectangle of it.
void switchAndClear(const SurfaceInf& surface, const gfx::Rect& rect, uint32_t flags) {
    // Pending sprites belong to the old target, so they are flushed before the switch.
    flushSpriteBatch();
    setTarget(surface);
    clearRect(&rect, flags, g_playfieldClearColour);
}

// Draws one composite over the current target, with kBlitLayer on top if asked. Without
// stageCamera the camera already in force is kept. Z writes are still off on return.
void blit(int32_t composite, bool withLayer, bool stageCamera) {
    setBlendOpAdd();
    setAlphaTest(false);
    disableZWrite();
    if (stageCamera) {
        applyCamera(kStageCameraSlot);
    }
    drawComposite(composite);
    if (withLayer) {
        (void)drawVmLayer(kBlitLayer);
    }
    // The flush comes before the alpha test returns, so the batch is drawn without it.
    flushSpriteBatch();
    setAlphaTest(true);
}

} // namespace

TaskResult drawPassClear(void*) {
    if (g_surfaceA.exists) {
        // The whole back buffer, then the playfield of surface A. Clears into A take the
        // depth too, for the stage drawn there next.
        setTarget(g_backBufferSurface);
        clearRect(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, kOpaqueWhite);
        setTarget(g_surfaceA);
        const gfx::Rect r = stageRect();
        clearRect(&r, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, g_playfieldClearColour);
        // Unscaled size for the early stages; drawPassToSurfaceB2 multiplies it by the screen
        // scale later in the chain.
        g_window.g_playfieldRect.width = kPlayfieldWidth;
        g_window.g_playfieldRect.height = kPlayfieldHeight;
        placePlayfieldOrigin();
    } else {
        setTarget(g_backBufferSurface);
        clearRect(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, g_playfieldClearColour);
    }
    markSpriteStatesUnknown();
    setScreenOffset({});
    applyCamera(2);
    return TaskResult::Continue;
}

TaskResult drawPassToSurfaceB(void*) {
    if (!g_surfaceA.exists) {
        return TaskResult::Continue;
    }
    // Only colour is cleared here, while the two clears of A also take depth.
    switchAndClear(g_surfaceB, stageRect(), gfx::CLEAR_COLOUR);
    return TaskResult::Continue;
}

TaskResult drawPassBlitA(void*) {
    if (g_surfaceA.exists) {
        blit(0, true, true);
    }
    return TaskResult::Continue;
}

TaskResult drawPassToSurfaceA(void*) {
    if (!g_surfaceA.exists) {
        return TaskResult::Continue;
    }
    // A becomes a target for the second time in the frame. Its earlier picture is lost here, so
    // anything that needs it has to be drawn before this stage.
    switchAndClear(g_surfaceA, stageRect(), gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH);
    return TaskResult::Continue;
}

TaskResult drawPassBlitB(void*) {
    if (g_surfaceA.exists) {
        blit(1, false, true);
    }
    return TaskResult::Continue;
}

TaskResult drawPassToSurfaceB2(void*) {
    if (!g_surfaceA.exists) {
        return TaskResult::Continue;
    }
    // From here B is used with camera 1's viewport, not the stage's, and the playfield size grows
    // to match the screen scale: at scale 2 both sides double.
    switchAndClear(g_surfaceB, rectOf(g_system.m_cameras[1].m_viewport), gfx::CLEAR_COLOUR);
    g_window.g_playfieldRect.width = kPlayfieldWidth * g_window.g_screenScale;
    g_window.g_playfieldRect.height = kPlayfieldHeight * g_window.g_screenScale;
    return TaskResult::Continue;
}

TaskResult drawPassBlitC(void*) {
    if (g_surfaceA.exists) {
        blit(2, false, false);
    }
    return TaskResult::Continue;
}

TaskResult drawPassToBackBuffer(void*) {
    // Runs with or without the surfaces; sprites still batched for the previous target go out
    // before the switch.
    flushSpriteBatch();
    setTarget(g_backBufferSurface);
    // Without the surfaces everything was drawn straight into the back buffer: keep it.
    if (g_surfaceA.exists) {
        clearRect(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, kOpaqueBlack);
    }
    return TaskResult::Continue;
}

TaskResult drawPassBlitFinal(void*) {
    if (g_surfaceA.exists) {
        setAlphaTest(false);
        drawComposite(3);
        flushSpriteBatch();
        setAlphaTest(true);
    }
    return TaskResult::Continue;
}

TaskResult drawPassEnd(void*) {
    flushSpriteBatch();
    // Cleared after the last flush, so a shake lasts one frame unless it is set again.
    g_shakeOffset = {};
    g_shakeOffsetScaled = {};
    return TaskResult::Continue;
}

// Stage i gets priority i of kDrawStagePriorities, so the two lists have to keep the same order.
// The array reference makes the compiler reject a caller whose array has another size.
void registerDrawStages(TaskEntryInf (&entries)[kDrawStageCount]) {
    static constexpr TaskTickFn kStages[kDrawStageCount] = {
        drawPassClear,     drawPassToSurfaceB,  drawPassBlitA, drawPassToSurfaceA,
        drawPassBlitB,     drawPassToSurfaceB2, drawPassBlitC, drawPassToBackBuffer,
        drawPassBlitFinal, drawPassEnd,
    };
    for (int32_t i = 0; i < kDrawStageCount; ++i) {
        entries[i] = TaskEntryInf{};
        entries[i].m_onTick = kStages[i];
        entries[i].m_arg = &g_system;
        entries[i].m_flags = TASK_FLAG_ENABLED;
        (void)addDrawTask(&entries[i], kDrawStagePriorities[i]);
    }
}

void makeCompositeSprites() {
    for (BlankVmPtr& vm : g_compositeSprites) {
        if (vm == nullptr) {
            vm = newBlankVm();
            // One new sprite is enough to have setupRenderTargets start the scripts of all four
            // again.
            g_compositesStarted = false;
        }
    }
}

void releaseCompositeSprites() {
    for (BlankVmPtr& vm : g_compositeSprites) {
        vm.reset();
    }
    g_compositesStarted = false;
}

void setupRenderTargets() {
    // With the surfaces already in place, a call only refreshes the stage camera from camera 0.
    // The copy brings camera 0's slot number along, so that is set again.
    if (g_surfaceA.exists) {
        g_system.m_cameras[kStageCameraSlot] = g_system.m_cameras[0];
        g_system.m_cameras[kStageCameraSlot].m_slot = kStageCameraSlot;
        return;
    }
    if (!g_backBufferSurface.exists) {
        g_backBufferSurface = {true, nullptr};
    }
    gfx::Texture* a = slotTexture(kTextAnmSlot, 2);
    gfx::Texture* b = slotTexture(kTextAnmSlot, 3);
    // Both textures have to be render targets. Otherwise g_surfaceA stays unset, the stages keep
    // to the back buffer, and a later call tries again.
    if (a == nullptr || b == nullptr || !a->isRenderTarget() || !b->isRenderTarget()) {
        logPrintf(&g_log, "info : text.anm has no drawing surfaces\r\n");
        return;
    }
    g_surfaceA = {true, a};
    g_surfaceB = {true, b};

    if (!g_compositesStarted) {
        // Rows go by screen width and columns by composite index: at width 960, sprite 2 gets
        // script 63.
        static constexpr int32_t kScripts[3][4] = {
            {59, 65, 62, 68}, {60, 66, 63, 69}, {61, 67, 64, 70}};
        int32_t row = -1;
        switch (g_window.g_screenSize.width) {
        case 640:
            row = 0;
            break;
        case 960:
            row = 1;
            break;
        case 1280:
            row = 2;
            break;
        default:
            break;
        }
        // Any other width starts no script and leaves the flag false, so a setup after
        // releaseRenderTargets tries again.
        if (row >= 0) {
            for (int32_t i = 0; i < 4; ++i) {
                if (g_compositeSprites[i] != nullptr) {
                    (void)startSlotVmScript(g_compositeSprites[i].get(), kTextAnmSlot,
                                            kScripts[row][i]);
                }
            }
            g_compositesStarted = true;
        }
    }
    if (g_window.g_screenScale == 1.0f && g_compositeSprites[2] != nullptr) {
        g_compositeSprites[2]->m_runFlags &= ~RUN_POINT_FILTER;
    }
}

// Sends the stages back to direct drawing. g_compositesStarted is kept, so the next setup finds
// the textures again without restarting the scripts.
void releaseRenderTargets() {
    g_surfaceA = {};
    g_surfaceB = {};
    g_backBufferSurface = {};
}

// The limits are exclusive: exactly 30 takes the second colour and exactly 40 is white.
uint32_t fpsColour(float rate) {
    if (rate < 30.0f) {
        return 0xff5050ffu;
    }
    if (rate < 40.0f) {
        return 0xffa0a0ffu;
    }
    return kOpaqueWhite;
}

void drawFps() {
    const int32_t next = g_nextScene.load();
    if (next == SCENE_TITLE || next == SCENE_ENDING || g_fpsCounter == nullptr) {
        return;
    }
    AsciiInf* ascii = g_asciiInf;
    if (ascii == nullptr) {
        return;
    }
    const float rate = g_fpsCounter->m_rate;
    // The colour belongs to the shared print style, so it is set just for this string and put back
    // to the default after it.
    ascii->m_printColour = fpsColour(rate);
    // The added 0.05 comes on top of printf's own rounding: 59.92 becomes 59.97 and prints as
    // "60.0fps".
    printAsciiFont1(ascii, {588.0f, 470.0f, 0.0f}, "%2.1ffps", static_cast<double>(rate + 0.05f));
    ascii->m_printColour = 0xffffffff;
}

// Resets only the flag; the sprites and surfaces stay as they are.
void resetDrawStagesForTest() {
    g_compositesStarted = false;
}
