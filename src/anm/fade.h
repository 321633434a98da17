// Screen fades and shakes: small self-deleting task objects that tint the screen or the
// playfield with one colour over a number of frames, or move the picture by a random offset.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/app/tasks.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"

enum FadeKind : int32_t {
    FADE_IN_FULL_SCREEN = 0,
    FADE_SHAKE = 1,
    FADE_OUT_VIEWPORT = 2,
    FADE_IN_VIEWPORT = 3,
    FADE_REPEAT_PLAYFIELD = 4,
    FADE_OUT_FULL_SCREEN = 5,
    FADE_DIM_VIEWPORT = 6,
    FADE_DIM_FIXED_RECT = 7,
    FADE_SHAKE_ENVELOPE = 8,
    FADE_HOLD_VIEWPORT = 9,
    FADE_KIND_COUNT = 10,
};

struct FadeInf {
    uint32_t m_flags = 0;
    TaskEntryInf m_calcEntry;
    TaskEntryInf m_drawEntry;
    int32_t m_kind = 0;
    int32_t m_alpha = 0;
    int32_t m_duration = 0;
    int32_t m_p1 = 0;
    int32_t m_p2 = 0;
    int32_t m_p3 = 0;
    // Set by the owner of a dim to take it back; the owner restarts the timer with it.
    int32_t m_fadeBack = 0;
    TimerInf m_timer;
    // Made by createFade: the end frees it. One built inside another object only leaves its
    // lists, since its memory belongs to that object.
    bool m_heapMade = false;
};

// While non-zero, every fade and shake ends on its next tick. The title's loader thread and the
// game scene's start-up thread write it while the main thread's fades read it.
extern std::atomic<int32_t> g_fadeCancel;
// The screen offsets of camera 3 and camera 1; the last drawing stage zeroes them.
extern Vec2 g_shakeOffset;
extern Vec2 g_shakeOffsetScaled;

// A new fade of a kind 0-9 with its entries registered; null for any other kind.
[[nodiscard]] FadeInf* createFade(int32_t kind, int32_t duration, int32_t p1, int32_t p2,
                                  int32_t p3, int32_t drawPriority);
// Sets up a fade the caller holds and registers its entries; false for a kind outside 0-9.
[[nodiscard]] bool initFade(FadeInf* fade, int32_t kind, int32_t duration, int32_t p1, int32_t p2,
                            int32_t p3, int32_t drawPriority);
void removeFade(FadeInf* fade);
// The calculation entry's cleanup callback.
void deleteFade(void* arg);

struct FadeRectInf {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};
// One rectangle in screen pixels in one colour, blended over what is drawn.
void drawFadeQuad(const FadeRectInf& rect, uint32_t argb);

// Tests: no cancel, no offsets.
void resetFadeForTest();
