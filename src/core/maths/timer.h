// Frame timers and interpolators, both running on the game speed.
#pragma once

#include <cstdint>

#include "core/maths/numeric.h"
#include "core/maths/vec.h"
#include "core/util/wrap.h"

// Every sprite and bullet reads the speed and steps its timers each frame, so these are
// inline; the per-thread override has no dynamic initialiser and is read directly. The global
// speed is written only through setGameSpeed and GlobalGameSpeedStop.
namespace timer_detail {
extern float g_gameSpeed;
extern constinit thread_local bool t_speedOverridden;
extern constinit thread_local float t_speedOverride;
} // namespace timer_detail

// The game speed of the whole game (1.0 normally, lower for slow motion), whatever speed a
// sprite is running its frame at.
[[nodiscard]] inline float globalGameSpeed() {
    return timer_detail::g_gameSpeed;
}
// The game speed timers and interpolators on this thread use: the global one, or the value of
// the innermost live GameSpeedScope of this thread. A sprite runs one frame at its own speed
// this way without overwriting the global that other threads read.
[[nodiscard]] inline float currentGameSpeed() {
    return timer_detail::t_speedOverridden ? timer_detail::t_speedOverride : globalGameSpeed();
}
class GameSpeedScope {
public:
    explicit GameSpeedScope(float speed)
        : m_hadOverride(timer_detail::t_speedOverridden), m_saved(timer_detail::t_speedOverride) {
        timer_detail::t_speedOverridden = true;
        timer_detail::t_speedOverride = speed;
    }
    ~GameSpeedScope() {
        timer_detail::t_speedOverridden = m_hadOverride;
        timer_detail::t_speedOverride = m_saved;
    }
    GameSpeedScope(const GameSpeedScope&) = delete;
    GameSpeedScope& operator=(const GameSpeedScope&) = delete;

private:
    bool m_hadOverride;
    float m_saved;
};
// The global speed at 0 for as long as it lives, back to its value on every way out: an update
// that must not move while the game's sprites are paused, read by every thread meanwhile.
class GlobalGameSpeedStop {
public:
    GlobalGameSpeedStop() : m_saved(timer_detail::g_gameSpeed) { timer_detail::g_gameSpeed = 0.0f; }
    ~GlobalGameSpeedStop() { timer_detail::g_gameSpeed = m_saved; }
    GlobalGameSpeedStop(const GlobalGameSpeedStop&) = delete;
    GlobalGameSpeedStop& operator=(const GlobalGameSpeedStop&) = delete;

private:
    float m_saved;
};

// Speeds this close to 1 count as exactly one frame, so that normal play never drifts.
[[nodiscard]] inline bool isNormalSpeed(float speed) {
    return speed > 0.99f && speed < 1.01f;
}
[[nodiscard]] inline bool atNormalSpeed() {
    return isNormalSpeed(currentGameSpeed());
}

// Stores the global game speed.
void setGameSpeed(float speed);

struct TimerInf {
    int32_t prev = 0;
    int32_t cur = 0;
    float curF = 0.0f;
    int32_t speedSource = 0;
    uint32_t control = 0;
};

inline void setTimer(TimerInf* timer, int32_t n) {
    if ((timer->control & 1u) == 0) {
        timer->speedSource = 0;
        timer->control |= 1u;
    }
    timer->cur = n;
    timer->prev = wrapAdd(n, -1);
    timer->curF = static_cast<float>(n);
}
void setTimerNoInit(TimerInf* timer, int32_t n);
void resetTimerTo(TimerInf* timer, int32_t n);
void setSpiritModeTimer(TimerInf* timer, int32_t n);
// tickTimerAt and tickTimerDownAt for a caller that steps several timers at one speed and has
// made the normal-speed test once: normal is isNormalSpeed(speed).
inline void tickTimerSpeedKnown(TimerInf* timer, float speed, bool normal) {
    timer->speedSource = 0;
    timer->prev = timer->cur;
    if (normal) {
        timer->curF += 1.0f;
        timer->cur = wrapAdd(timer->cur, 1);
    } else {
        timer->curF += speed;
        timer->cur = floatToInt(timer->curF);
    }
}
inline void tickTimerDownSpeedKnown(TimerInf* timer, float speed, bool normal) {
    timer->speedSource = 0;
    timer->prev = timer->cur;
    timer->curF -= normal ? 1.0f : speed;
    timer->cur = floatToInt(timer->curF);
}
// One frame at the given speed; tickTimer takes the current one.
inline void tickTimerAt(TimerInf* timer, float speed) {
    tickTimerSpeedKnown(timer, speed, isNormalSpeed(speed));
}
inline void tickTimer(TimerInf* timer) {
    tickTimerAt(timer, currentGameSpeed());
}
// One frame back at the given speed; tickTimerDown takes the current one.
inline void tickTimerDownAt(TimerInf* timer, float speed) {
    tickTimerDownSpeedKnown(timer, speed, isNormalSpeed(speed));
}
int32_t advanceTimer(TimerInf* timer);
void tickTimerDown(TimerInf* timer);
void addTimer(TimerInf* timer, float n);
void subTimer(TimerInf* timer, float n);
[[nodiscard]] bool isTimerEvery(const TimerInf* timer, int32_t n);

// A stage fog record: distances, colour floats (0-255) and the packed ARGB colour.
struct FogInf {
    float start = 0.0f;
    float end = 0.0f;
    float b = 0.0f;
    float g = 0.0f;
    float r = 0.0f;
    float a = 0.0f;
    uint32_t color = 0;
};

void makeFog(FogInf* out, float start, float end, float b, float g, float r, float a);
void addFog(FogInf* out, const FogInf* a, const FogInf* b);

template <typename T>
struct InterpInf {
    T start{};
    T goal{};
    T handle1{};
    T handle2{};
    T current{};
    TimerInf timer;
    int32_t endTime = 0;
    int32_t mode = 0;
};

using Interp1Inf = InterpInf<float>;
using Interp3Inf = InterpInf<Vec3>;
using FogInterpInf = InterpInf<FogInf>;

enum EaseMode : int32_t {
    EASE_LINEAR = 0,
    EASE_VELOCITY = 7,
    EASE_HERMITE = 8,
    EASE_CONST_0 = 15,
    EASE_CONST_1 = 16,
    EASE_ACCEL = 17,
};

[[nodiscard]] float easeValue(int32_t mode, float time, float duration);

void setInterp1Start(Interp1Inf* ip, float v);
void setInterp1Goal(Interp1Inf* ip, float v);
void setInterp1Handle1(Interp1Inf* ip, float v);
void setInterp1Handle2(Interp1Inf* ip, float v);
void setInterp1EndTime(Interp1Inf* ip, int32_t t);
void setInterp1Mode(Interp1Inf* ip, int32_t mode);
void resetInterpTimer1(Interp1Inf* ip);
float stepInterp1(Interp1Inf* ip);

void setInterpStart(Interp3Inf* ip, Vec3 v);
void setInterpGoal(Interp3Inf* ip, Vec3 v);
void setInterpHandle1(Interp3Inf* ip, Vec3 v);
void setInterpHandle2(Interp3Inf* ip, Vec3 v);
void setInterpEndTime(Interp3Inf* ip, int32_t t);
void setInterpMode(Interp3Inf* ip, int32_t mode);
void resetInterpTimer(Interp3Inf* ip);
void stepInterp3(Interp3Inf* ip, Vec3* out);

// A fresh interpolator from start to goal over time frames (handles zero).
void startInterp1(Interp1Inf* ip, int32_t time, int32_t mode, float start, float goal);
void startInterp3(Interp3Inf* ip, int32_t time, int32_t mode, Vec3 start, Vec3 goal);

void resetInterpTimer(FogInterpInf* ip);
void stepFogInterp(FogInterpInf* ip, FogInf* out);
// Starts a fog change from the current record to the goal over endTime frames.
void startFogInterp(FogInterpInf* ip, const FogInf* current, int32_t endTime, int32_t mode,
                    const FogInf* goal);
