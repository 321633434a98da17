/*
 * Steps frame timers by the game speed, packs fog colours, and runs interpolators that use both. A
 * timer pairs the running count curF with its truncated integer cur, and prev holds the integer
 * from before the last step. One template, stepInterp, serves floats, vectors and fog: it ticks
 * the timer, gets a weight from easeValue or a curve, and blends component by component through
 * eachOf. It sets endTime to 0 on finishing, so a new run needs endTime set again as well as the
 * timer reset.
 */
#include "core/maths/timer.h"

#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/util/argb.h"
#include "core/util/wrap.h"

namespace timer_detail {
float g_gameSpeed = 1.0f;
constinit thread_local bool t_speedOverridden = false;
constinit thread_local float t_speedOverride = 1.0f;
} // namespace timer_detail

void setTimerNoInit(TimerInf* timer, int32_t n) {
    setTimer(timer, n);
}
void resetTimerTo(TimerInf* timer, int32_t n) {
    setTimer(timer, n);
}
void setSpiritModeTimer(TimerInf* timer, int32_t n) {
    setTimer(timer, n);
}

int32_t advanceTimer(TimerInf* timer) {
    tickTimer(timer);
    return timer->cur;
}

void tickTimerDown(TimerInf* timer) {
    tickTimerDownAt(timer, currentGameSpeed());
}

void addTimer(TimerInf* timer, float n) {
    timer->prev = timer->cur;
    // Unlike in subTimer, n is added as it stands, with no scaling by the game speed.
    timer->curF += n;
    timer->cur = floatToInt(timer->curF);
}

void subTimer(TimerInf* timer, float n) {
    timer->speedSource = 0;
    timer->prev = timer->cur;
    // Close to normal speed the factor is dropped: at 0.995, taking off 3 removes exactly 3, not
    // 2.985.
    if (atNormalSpeed()) {
        timer->curF -= n;
    } else {
        timer->curF -= n * currentGameSpeed();
    }
    timer->cur = floatToInt(timer->curF);
}

bool isTimerEvery(const TimerInf* timer, int32_t n) {
    // A period of 0 or less can come from script data; it never fires.
    if (n <= 0) {
        return false;
    }
    // In slow motion cur can hold one value for several frames, and the prev test lets it fire
    // once. At speed 0.5 and period 5, counts 10.0 and 10.5 both give cur 10, but only the first
    // fires. A timer just set to 0 has prev -1, so it fires at once.
    return timer->cur != timer->prev && timer->cur % n == 0;
}

void setGameSpeed(float speed) {
    timer_detail::g_gameSpeed = speed;
}

// Fog ----------------------------------------------------------------------------------------

namespace {

// Sums and overshooting curves can leave 0-255; the colour keeps the low byte of the
// truncated value, as a 32-bit conversion would.
uint32_t colourByte(float v) {
    // 300 becomes 44 and -1 becomes 255; NaN converts to INT32_MIN, whose low byte is 0.
    return static_cast<uint32_t>(floatToInt(v)) & 0xffu;
}

void packFogColour(FogInf* fog) {
    fog->color =
        packArgb(colourByte(fog->a), colourByte(fog->r), colourByte(fog->g), colourByte(fog->b));
}

} // namespace

void makeFog(FogInf* out, float start, float end, float b, float g, float r, float a) {
    out->start = start;
    out->end = end;
    out->b = b;
    out->g = g;
    out->r = r;
    out->a = a;
    packFogColour(out);
}

void addFog(FogInf* out, const FogInf* a, const FogInf* b) {
    // The sums use the float channels, not the packed colours, so no carry crosses between
    // channels. The arguments are computed before out is written, so out may be a or b.
    makeFog(out, a->start + b->start, a->end + b->end, a->b + b->b, a->g + b->g, a->r + b->r,
            a->a + b->a);
}

// Easing -------------------------------------------------------------------------------------

namespace {

float power(float x, int n) {
    float v = x;
    for (int i = 1; i < n; ++i) {
        v *= x;
    }
    return v;
}

// The wind-up curves: a dip to their minimum at t = a, then up to 1.
struct WindUp {
    float a;
    float oneMinusASquared; // (1 - a)^2
    float offset;           // a^2 / (1 - a)^2
    float scale;            // 1 - a^2 / (1 - a)^2
};

constexpr WindUp makeWindUp(double a) {
    const double d = (1.0 - a) * (1.0 - a);
    return {static_cast<float>(a), static_cast<float>(d), static_cast<float>(a * a / d),
            static_cast<float>(1.0 - a * a / d)};
}

constexpr WindUp kWindUps[5] = {makeWindUp(0.25), makeWindUp(0.3), makeWindUp(0.35),
                                makeWindUp(0.38), makeWindUp(0.4)};

float windUp(const WindUp& w, float t) {
    const float u = t - w.a;
    return (u * u / w.oneMinusASquared - w.offset) / w.scale;
}

constexpr float kHalfPi = kPi / 2.0f;

} // namespace

float easeValue(int32_t mode, float time, float duration) {
    if (duration == 0.0f) {
        return 1.0f;
    }
    // t is not clamped, so a time outside the duration extrapolates most curves.
    const float t = time / duration;
    const float e = 2.0f * t;
    switch (mode) {
    case 1:
    case 2:
    case 3:
        return power(t, mode + 1);
    case 4:
    case 5:
    case 6:
        return 1.0f - power(1.0f - t, mode - 2);
    case 9:
    case 10:
    case 11: {
        // Slow at both ends: mode 9 gives 0.125 at t = 0.25 and 0.875 at t = 0.75.
        const int n = mode - 7;
        return e < 1.0f ? power(e, n) / 2.0f : (2.0f - power(2.0f - e, n)) / 2.0f;
    }
    case 12:
    case 13:
    case 14: {
        // Slow in the middle instead: mode 12 gives 0.375 at t = 0.25 and 0.625 at t = 0.75.
        const int n = mode - 10;
        return e < 1.0f ? 0.5f - power(1.0f - e, n) / 2.0f : 0.5f + power(e - 1.0f, n) / 2.0f;
    }
    case 15:
        return 0.0f;
    case 16:
        return 1.0f;
    case 18:
        return floatSin(t * kPi / 2.0f);
    case 19:
        return 1.0f - floatSin(t * kPi / 2.0f + kHalfPi);
    case 20:
        // Modes 20 and 21 are the sine counterparts of 12-14 and 9-11: 20 flattens out at the
        // midpoint, 21 at the ends.
        return e < 1.0f ? floatSin(e * kPi / 2.0f) / 2.0f
                        : 0.5f + (1.0f - floatSin(e * kPi / 2.0f)) / 2.0f;
    case 21:
        return e < 1.0f ? (1.0f - floatSin(e * kPi / 2.0f + kHalfPi)) / 2.0f
                        : 0.5f + floatSin((e - 1.0f) * kPi / 2.0f) / 2.0f;
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
        return windUp(kWindUps[mode - 22], t);
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
        // The wind-up turned end for end, so it overshoots and settles back: mode 27 peaks at
        // 1.125 at t = 0.75.
        return 1.0f - windUp(kWindUps[mode - 27], 1.0f - t);
    default:
        return t;
    }
}

// Interpolators ------------------------------------------------------------------------------

namespace {

// Value operations so one step serves floats, vectors and fog records.
float lerpEase(float start, float goal, float k) {
    return start + k * (goal - start);
}

// d runs from 0 at start to 1 at goal. h1 and h2 are the slopes there per whole run, not per
// frame: over 60 frames, a handle of 60 means 1 unit per frame.
float hermite(float start, float goal, float h1, float h2, float d) {
    return start * ((d - 1.0f) * (d - 1.0f)) * (2.0f * d + 1.0f) +
           goal * (d * d) * (3.0f - 2.0f * d) + h1 * ((1.0f - d) * (1.0f - d)) * d +
           h2 * (d - 1.0f) * (d * d);
}

template <typename F>
Vec3 eachOf(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, F f) {
    return {f(a.x, b.x, c.x, d.x), f(a.y, b.y, c.y, d.y), f(a.z, b.z, c.z, d.z)};
}

template <typename F>
FogInf eachOf(const FogInf& a, const FogInf& b, const FogInf& c, const FogInf& d, F f) {
    FogInf out;
    // Going through makeFog rebuilds the packed colour from the blended channels; blending packed
    // values would mix their bytes.
    makeFog(&out, f(a.start, b.start, c.start, d.start), f(a.end, b.end, c.end, d.end),
            f(a.b, b.b, c.b, d.b), f(a.g, b.g, c.g, d.g), f(a.r, b.r, c.r, d.r),
            f(a.a, b.a, c.a, d.a));
    return out;
}

template <typename F>
float eachOf(float a, float b, float c, float d, F f) {
    return f(a, b, c, d);
}

template <typename T>
T stepInterp(InterpInf<T>* ip) {
    // In these two modes start is the moving position and goal the velocity or acceleration, so
    // start does not survive a run.
    const bool running = ip->mode == EASE_VELOCITY || ip->mode == EASE_ACCEL;
    // A negative endTime neither ticks nor finishes, which lets the two running modes go on
    // without limit.
    if (ip->endTime > 0) {
        tickTimer(&ip->timer);
        if (ip->timer.cur >= ip->endTime) {
            setTimer(&ip->timer, ip->endTime);
            ip->endTime = 0;
        }
    }
    if (ip->endTime == 0) {
        // Returning goal itself makes the arrival exact whatever the curve gives at its end. The
        // finishing call adds no movement, so at normal speed a velocity run with endTime 3 moves
        // twice.
        return running ? ip->start : ip->goal;
    }
    T result;
    switch (ip->mode) {
    case EASE_VELOCITY:
        ip->start = eachOf(ip->start, ip->goal, ip->goal, ip->goal,
                           [](float s, float g, float, float) { return s + g; });
        result = ip->start;
        break;
    case EASE_ACCEL:
        // The position moves by the velocity before the velocity grows.
        ip->start = eachOf(ip->start, ip->handle2, ip->handle2, ip->handle2,
                           [](float s, float v, float, float) { return s + v; });
        ip->handle2 = eachOf(ip->handle2, ip->goal, ip->goal, ip->goal,
                             [](float v, float a, float, float) { return v + a; });
        result = ip->start;
        break;
    case EASE_HERMITE: {
        const float d = ip->timer.curF / static_cast<float>(ip->endTime);
        result =
            eachOf(ip->start, ip->goal, ip->handle1, ip->handle2,
                   [d](float s, float g, float h1, float h2) { return hermite(s, g, h1, h2, d); });
        break;
    }
    default: {
        const float k = easeValue(ip->mode, ip->timer.curF, static_cast<float>(ip->endTime));
        result = eachOf(ip->start, ip->goal, ip->goal, ip->goal,
                        [k](float s, float g, float, float) { return lerpEase(s, g, k); });
        break;
    }
    }
    // Finished calls return earlier, so current keeps the last value from before the end.
    ip->current = result;
    return result;
}

template <typename T>
void resetInterp(InterpInf<T>* ip) {
    // Bit 0 marks the timer as set up, which setTimer checks before clearing speedSource.
    ip->timer.control |= 1u;
    ip->timer.cur = 0;
    ip->timer.curF = 0.0f;
    ip->timer.prev = -1;
}

} // namespace

void setInterp1Start(Interp1Inf* ip, float v) {
    ip->start = v;
}
void setInterp1Goal(Interp1Inf* ip, float v) {
    ip->goal = v;
}
void setInterp1Handle1(Interp1Inf* ip, float v) {
    ip->handle1 = v;
}
void setInterp1Handle2(Interp1Inf* ip, float v) {
    ip->handle2 = v;
}
void setInterp1EndTime(Interp1Inf* ip, int32_t t) {
    ip->endTime = t;
}
void setInterp1Mode(Interp1Inf* ip, int32_t mode) {
    ip->mode = mode;
}
void resetInterpTimer1(Interp1Inf* ip) {
    resetInterp(ip);
}
float stepInterp1(Interp1Inf* ip) {
    return stepInterp(ip);
}

void setInterpStart(Interp3Inf* ip, Vec3 v) {
    ip->start = v;
}
void setInterpGoal(Interp3Inf* ip, Vec3 v) {
    ip->goal = v;
}
void setInterpHandle1(Interp3Inf* ip, Vec3 v) {
    ip->handle1 = v;
}
void setInterpHandle2(Interp3Inf* ip, Vec3 v) {
    ip->handle2 = v;
}
void setInterpEndTime(Interp3Inf* ip, int32_t t) {
    ip->endTime = t;
}
void setInterpMode(Interp3Inf* ip, int32_t mode) {
    ip->mode = mode;
}
void resetInterpTimer(Interp3Inf* ip) {
    resetInterp(ip);
}
void stepInterp3(Interp3Inf* ip, Vec3* out) {
    *out = stepInterp(ip);
}

namespace {

// Clearing the handles makes EASE_ACCEL start from rest and EASE_HERMITE flat at both ends. start
// and goal are copies, so they may come from the interpolator being cleared.
template <typename T>
void startInterp(InterpInf<T>* ip, int32_t time, int32_t mode, T start, T goal) {
    *ip = InterpInf<T>{};
    ip->start = start;
    ip->goal = goal;
    ip->endTime = time;
    ip->mode = mode;
    resetInterp(ip);
}

} // namespace

void startInterp1(Interp1Inf* ip, int32_t time, int32_t mode, float start, float goal) {
    startInterp(ip, time, mode, start, goal);
}
void startInterp3(Interp3Inf* ip, int32_t time, int32_t mode, Vec3 start, Vec3 goal) {
    startInterp(ip, time, mode, start, goal);
}

void resetInterpTimer(FogInterpInf* ip) {
    resetInterp(ip);
}
void stepFogInterp(FogInterpInf* ip, FogInf* out) {
    *out = stepInterp(ip);
}

void startFogInterp(FogInterpInf* ip, const FogInf* current, int32_t endTime, int32_t mode,
                    const FogInf* goal) {
    // Nothing is cleared here, so handles from earlier use stay in effect for EASE_HERMITE and
    // EASE_ACCEL.
    ip->start = *current;
    ip->goal = *goal;
    ip->endTime = endTime;
    ip->mode = mode;
    resetInterp(ip);
}
