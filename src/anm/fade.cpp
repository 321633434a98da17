/*
 * Runs fades and shakes as small tasks: a calculation entry works out an alpha or a picture offset
 * from the fade's timer, and a draw entry paints one coloured quad with that alpha. A table
 * indexed by kind picks both functions, and shakes have no draw entry because they only write the
 * two global offsets. initFade fills a fade and registers its entries last. When a tick asks for
 * cleanup, the calculation entry's callback takes both entries off their lists and frees the fade
 * if createFade made it.
 */
#include "anm/fade.h"

#include "anm/anm_draw.h"
#include "anm/anm_env.h"
#include "core/app/frame.h"
#include "core/app/frame_order.h"
#include "core/app/game_scene_flags.h"
#include "core/app/window.h"
#include "core/log/log.h"
#include "core/maths/numeric.h"
#include "core/maths/rng.h"
#include "core/util/render_states.h"

#include <optional>

std::atomic<int32_t> g_fadeCancel{0};
Vec2 g_shakeOffset;
Vec2 g_shakeOffsetScaled;

namespace {

// The game scene's flags; nullopt while there is none.
std::optional<uint32_t> sceneFlags() {
    uint32_t flags = 0;
    if (!gameSceneFlags(&flags)) {
        return std::nullopt;
    }
    return flags;
}

FadeInf* asFade(void* arg) {
    return static_cast<FadeInf*>(arg);
}

// Used where a timer that steps past the end would make an alpha negative; fadeColour keeps only
// the low byte, so -1 would show as fully opaque.
int32_t atLeastZero(int32_t v) {
    return v < 0 ? 0 : v;
}

// Goes from opaque to clear: with a duration of 60, count 15 gives an alpha of about 191. The
// timer moves after the alpha is set, so the first tick shows the full 255.
TaskResult tickFadeIn(void* arg) {
    FadeInf* f = asFade(arg);
    if (g_fadeCancel != 0) {
        return TaskResult::Cleanup;
    }
    // Guards the division. Without a duration the alpha is left alone and the check below ends the
    // fade on its first tick.
    if (f->m_duration > 0) {
        f->m_alpha = atLeastZero(
            floatToInt(255.0f - f->m_timer.curF * 255.0f / static_cast<float>(f->m_duration)));
    }
    if (f->m_timer.cur >= f->m_duration) {
        return TaskResult::Cleanup;
    }
    tickTimer(&f->m_timer);
    return TaskResult::Continue;
}

// Goes from clear to opaque, then stays opaque for two more counts. With a duration of 60, counts
// 60 and 61 are held at 255 and count 62 ends the fade.
TaskResult tickFadeOut(void* arg) {
    FadeInf* f = asFade(arg);
    if (g_fadeCancel != 0) {
        return TaskResult::Cleanup;
    }
    // No duration: no ramp and no held frames.
    if (f->m_duration <= 0) {
        f->m_alpha = 255;
        return TaskResult::Cleanup;
    }
    if (f->m_timer.cur < f->m_duration) {
        f->m_alpha =
            atLeastZero(floatToInt(f->m_timer.curF * 255.0f / static_cast<float>(f->m_duration)));
    } else {
        f->m_alpha = 255;
    }
    if (f->m_timer.cur >= f->m_duration + 2) {
        return TaskResult::Cleanup;
    }
    // The menus' pause holds the fade too, as it holds the end count that started it.
    const std::optional<uint32_t> flags = sceneFlags();
    // Returning before the timer moves keeps the alpha where it is. With no game scene the fade
    // simply runs on.
    if (flags && (*flags & (GAME_SCENE_SKIP_CALC | GAME_SCENE_LOADING | GAME_SCENE_PAUSED)) != 0) {
        return TaskResult::Continue;
    }
    tickTimer(&f->m_timer);
    return TaskResult::Continue;
}

// Darkens to half, alpha 128, and stays there until its owner sets m_fadeBack. Past the duration
// no branch touches the alpha, so the last value holds; only the way back or a cancel ends this
// kind.
TaskResult tickFadeDim(void* arg) {
    FadeInf* f = asFade(arg);
    if (g_fadeCancel != 0) {
        return TaskResult::Cleanup;
    }
    if (f->m_fadeBack != 0) {
        if (f->m_timer.cur > 8) {
            return TaskResult::Cleanup;
        }
        // The way back takes 16 off for each count, whatever the duration: count 3 gives 80 and
        // count 8 gives 0.
        f->m_alpha = 128 - floatToInt(f->m_timer.curF * 128.0f * 0.125f);
    } else if (f->m_duration <= 0) {
        f->m_alpha = 128;
    } else if (f->m_timer.cur <= f->m_duration) {
        f->m_alpha = floatToInt(f->m_timer.curF * 128.0f / static_cast<float>(f->m_duration));
    }
    tickTimer(&f->m_timer);
    return TaskResult::Continue;
}

// Keeps the colour fully opaque for the whole duration and then ends without a ramp.
TaskResult tickFadeHold(void* arg) {
    FadeInf* f = asFade(arg);
    if (g_fadeCancel != 0) {
        return TaskResult::Cleanup;
    }
    f->m_alpha = 255;
    if (f->m_timer.cur >= f->m_duration) {
        return TaskResult::Cleanup;
    }
    tickTimer(&f->m_timer);
    return TaskResult::Continue;
}

// Flashes and fades m_p1 times. The top byte of m_p2 is the alpha each run starts from and the
// rest of it is the colour. With m_p2 = 0x80ff0000 and a duration of 10, count 5 gives an alpha of
// 64.
TaskResult tickFadeRepeat(void* arg) {
    FadeInf* f = asFade(arg);
    if (g_fadeCancel != 0 || f->m_duration <= 0) {
        return TaskResult::Cleanup;
    }
    // Shifted as unsigned, so a start alpha of 128 or more doesn't bring the sign bit down with
    // it.
    const int32_t start = static_cast<int32_t>((static_cast<uint32_t>(f->m_p2) >> 24) & 0xffu);
    if (f->m_timer.cur < f->m_duration) {
        f->m_alpha = atLeastZero(start - floatToInt(static_cast<float>(start) * f->m_timer.curF /
                                                    static_cast<float>(f->m_duration)));
    } else {
        // The run counter is the parameter itself, counted down in place. A value of 0 or less
        // still gives one run.
        --f->m_p1;
        f->m_alpha = 0;
        if (f->m_p1 <= 0) {
            return TaskResult::Cleanup;
        }
        // The timer still moves below, so at normal speed the next run begins at count 1.
        setTimer(&f->m_timer, 0);
    }
    tickTimer(&f->m_timer);
    return TaskResult::Continue;
}

// Sets one axis of both offsets from a draw: none, +h or -h.
void setShakeAxis(float* offset, float* scaled, uint32_t draw, float h) {
    // The two offsets get the same sign and differ only by the window's scale.
    switch (draw % 3u) {
    case 0:
        *offset = 0.0f;
        *scaled = 0.0f;
        break;
    case 1:
        *offset = h;
        *scaled = h * g_window.g_screenScale;
        break;
    default:
        *offset = -h;
        *scaled = -(h * g_window.g_screenScale);
        break;
    }
}

void drawShakeOffsets(RngInf* rng, float h) {
    // Takes two numbers on every call, x before y. The order matters when the generator is the
    // replayed one.
    setShakeAxis(&g_shakeOffset.x, &g_shakeOffsetScaled.x, rngNext32(rng), h);
    setShakeAxis(&g_shakeOffset.y, &g_shakeOffsetScaled.y, rngNext32(rng), h);
}

// Moves the amplitude in a straight line from m_p1 to m_p2: from 0 to 10 over 20 frames, count 10
// gives 5. The end check comes before the division, so a duration of 0 ends the shake instead of
// dividing by it.
TaskResult tickShake(void* arg) {
    FadeInf* f = asFade(arg);
    if (g_fadeCancel != 0) {
        return TaskResult::Cleanup;
    }
    tickTimer(&f->m_timer);
    if (f->m_timer.cur >= f->m_duration) {
        return TaskResult::Cleanup;
    }
    // The amplitudes come from scripts: their difference is taken in 64 bits.
    const float h = static_cast<float>(int64_t{f->m_p2} - f->m_p1) * f->m_timer.curF /
                        static_cast<float>(f->m_duration) +
                    static_cast<float>(f->m_p1);
    drawShakeOffsets(&g_effectRng, h);
    return TaskResult::Continue;
}

// Here m_duration is the amplitude, not a time; m_p1, m_p2 and m_p3 are the frames of rise, hold
// and fall. With 10, 20, 10 and amplitude 8, count 5 gives 4, count 15 gives 8, count 35 gives 4
// and count 40 ends it.
TaskResult tickShakeEnvelope(void* arg) {
    FadeInf* f = asFade(arg);
    if (g_fadeCancel != 0) {
        return TaskResult::Cleanup;
    }
    const std::optional<uint32_t> flags = sceneFlags();
    if (!flags || (*flags & (GAME_SCENE_SKIP_CALC | GAME_SCENE_SPRITES_PAUSED | GAME_SCENE_LOADING |
                             GAME_SCENE_END_STATES)) != 0) {
        // Leaves before the timer and the generator are touched, so waiting frames use up no
        // replayed numbers. Without a game scene the shake waits too.
        return TaskResult::Continue;
    }
    tickTimer(&f->m_timer);
    const int32_t cur = f->m_timer.cur;
    const float curF = f->m_timer.curF;
    float c = 0.0f;
    // A rise or fall of 0 frames can't enter its own branch, so neither division meets a zero.
    if (cur < f->m_p1) {
        c = curF / static_cast<float>(f->m_p1);
    } else if (cur < f->m_p1 + f->m_p2) {
        c = 1.0f;
    } else if (cur < f->m_p1 + f->m_p2 + f->m_p3) {
        c = static_cast<float>(f->m_p1 + f->m_p2 + f->m_p3) - curF;
        c /= static_cast<float>(f->m_p3);
    } else {
        return TaskResult::Cleanup;
    }
    // From the replayed generator: shakes in play belong to the replayed sequence.
    drawShakeOffsets(&g_gameRng, static_cast<float>(f->m_duration) * c);
    return TaskResult::Continue;
}

// The repeating fade takes its colour from m_p2 because its m_p1 is the run counter. The
// parameter's top byte is dropped for the current alpha.
uint32_t fadeColour(const FadeInf* f) {
    const uint32_t alpha = static_cast<uint32_t>(f->m_alpha & 0xff) << 24;
    const uint32_t rgb =
        static_cast<uint32_t>(f->m_kind == FADE_REPEAT_PLAYFIELD ? f->m_p2 : f->m_p1);
    return alpha | (rgb & 0x00ffffffu);
}

FadeRectInf screenRect() {
    return {0.0f, 0.0f, static_cast<float>(g_window.g_screenSize.width),
            static_cast<float>(g_window.g_screenSize.height)};
}

TaskResult drawFadeFullScreen(void* arg) {
    // Waiting sprites are drawn in the viewport they were queued for, before it is widened to the
    // whole screen. The wide viewport stays set afterwards.
    flushSpriteBatch();
    if (g_d3dDevice != nullptr) {
        gfx::Viewport vp;
        vp.width = static_cast<uint32_t>(g_window.g_screenSize.width);
        vp.height = static_cast<uint32_t>(g_window.g_screenSize.height);
        g_d3dDevice->setViewport(vp);
    }
    drawFadeQuad(screenRect(), fadeColour(asFade(arg)));
    return TaskResult::Continue;
}

// The current viewport clips the quad to the playfield.
TaskResult drawFadeViewport(void* arg) {
    drawFadeQuad(screenRect(), fadeColour(asFade(arg)));
    return TaskResult::Continue;
}

TaskResult drawDimViewport(void* arg) {
    return drawFadeViewport(arg);
}

TaskResult drawDimFixedRect(void* arg) {
    // Left, top, right and bottom edges: an area of 384 by 448 pixels that doesn't follow the
    // window size.
    drawFadeQuad({128.0f, 16.0f, 512.0f, 464.0f}, fadeColour(asFade(arg)));
    return TaskResult::Continue;
}

TaskResult drawFadePlayfield(void* arg) {
    const PlayfieldRectInf& r = g_window.g_playfieldRect;
    // The window keeps a corner and a size, while the quad wants its four edges.
    drawFadeQuad({r.x, r.y, r.x + r.width, r.y + r.height}, fadeColour(asFade(arg)));
    return TaskResult::Continue;
}

struct FadeKindInf {
    TaskTickFn tick;
    TaskTickFn draw;
};

// The kind is the index, so the rows must stay in the order of FadeKind. Kind 4, for example,
// finds tickFadeRepeat and drawFadePlayfield.
constexpr FadeKindInf kFadeKinds[FADE_KIND_COUNT] = {
    {tickFadeIn, drawFadeFullScreen},    {tickShake, nullptr},
    {tickFadeOut, drawFadeViewport},     {tickFadeIn, drawFadeViewport},
    {tickFadeRepeat, drawFadePlayfield}, {tickFadeOut, drawFadeFullScreen},
    {tickFadeDim, drawDimViewport},      {tickFadeDim, drawDimFixedRect},
    {tickShakeEnvelope, nullptr},        {tickFadeHold, drawDimViewport},
};

} // namespace

// The entries point back at the fade, so it must stay at its address until they are removed. An
// unknown kind returns before anything is changed.
bool initFade(FadeInf* fade, int32_t kind, int32_t duration, int32_t p1, int32_t p2, int32_t p3,
              int32_t drawPriority) {
    if (kind < 0 || kind >= FADE_KIND_COUNT) {
        logPrintf(&g_log, "fade kind %d does not exist\r\n", kind);
        return false;
    }
    const FadeKindInf& k = kFadeKinds[kind];
    fade->m_flags |= 1u << 1;
    fade->m_calcEntry = TaskEntryInf{};
    fade->m_calcEntry.m_onTick = k.tick;
    fade->m_calcEntry.m_arg = fade;
    fade->m_calcEntry.m_flags = TASK_FLAG_ENABLED;
    fade->m_drawEntry = TaskEntryInf{};
    if (k.draw != nullptr) {
        fade->m_drawEntry.m_onTick = k.draw;
        fade->m_drawEntry.m_arg = fade;
        fade->m_drawEntry.m_flags = TASK_FLAG_ENABLED;
    }
    // A draw that comes before the first tick must already cover the picture. Other kinds start
    // with the alpha the object holds, 0 in a new one.
    if (kind == FADE_IN_VIEWPORT) {
        fade->m_alpha = 255;
    }
    // Only the calculation entry has a cleanup, so the fade is taken down once, draw entry
    // included.
    fade->m_calcEntry.m_onCleanup = deleteFade;
    fade->m_timer = TimerInf{};
    setTimer(&fade->m_timer, 0);
    fade->m_duration = duration;
    fade->m_p1 = p1;
    fade->m_p2 = p2;
    fade->m_kind = kind;
    fade->m_p3 = p3;
    // Registered last, so a tick on another pass never sees a half-made fade.
    (void)addCalcTask(&fade->m_calcEntry, kCalcFade);
    if (k.draw != nullptr) {
        (void)addDrawTask(&fade->m_drawEntry, drawPriority);
    }
    return true;
}

FadeInf* createFade(int32_t kind, int32_t duration, int32_t p1, int32_t p2, int32_t p3,
                    int32_t drawPriority) {
    // Checked here as well, before the allocation, so the call to initFade below cannot refuse the
    // kind and its result can be ignored.
    if (kind < 0 || kind >= FADE_KIND_COUNT) {
        logPrintf(&g_log, "fade kind %d does not exist\r\n", kind);
        return nullptr;
    }
    auto fade = std::make_unique<FadeInf>();
    // Set before the entries are registered, so whichever tick ends the fade knows that it has to
    // be freed.
    fade->m_heapMade = true;
    (void)initFade(fade.get(), kind, duration, p1, p2, p3, drawPriority);
    // From here the fade's own end frees it.
    return fade.release();
}

// Takes off both entries without looking at the kind, so it also runs for a shake, whose draw
// entry was not registered.
void removeFade(FadeInf* fade) {
    removeTaskEntry(g_taskLists.get(), &fade->m_calcEntry);
    removeTaskEntry(g_taskLists.get(), &fade->m_drawEntry);
}

void deleteFade(void* arg) {
    FadeInf* fade = asFade(arg);
    // The entries lie inside the fade, so they leave the lists before its memory goes.
    removeFade(fade);
    if (fade->m_heapMade) {
        // The pointer takes ownership only to free the fade at the end of this block; nothing may
        // use the fade after that.
        const std::unique_ptr<FadeInf> owned(fade);
    }
}

// Sprites queued earlier are flushed first so that they end up under the quad. The corners run
// left-right along the top, then along the bottom, which makes two triangles of a strip.
void drawFadeQuad(const FadeRectInf& rect, uint32_t argb) {
    flushSpriteBatch();
    if (g_d3dDevice != nullptr) {
        gfx::RenderStates& s = g_d3dDevice->states();
        useVertexColour(s);
        useAlphaBlend(s);
    }
    const ColourVertexInf v[4] = {
        {rect.left, rect.top, 0.0f, 1.0f, argb},
        {rect.right, rect.top, 0.0f, 1.0f, argb},
        {rect.left, rect.bottom, 0.0f, 1.0f, argb},
        {rect.right, rect.bottom, 0.0f, 1.0f, argb},
    };
    drawShapeStrip(v, 4);
    // The quad changed render states outside the sprite code, which must not go on assuming its
    // last ones are still set.
    markSpriteStatesUnknown();
    if (g_d3dDevice != nullptr) {
        useTextureModulateCurrent(g_d3dDevice->states());
    }
}

void resetFadeForTest() {
    g_fadeCancel = 0;
    g_shakeOffset = {};
    g_shakeOffsetScaled = {};
}
