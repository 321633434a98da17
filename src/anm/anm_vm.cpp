#include "anm/anm_vm.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "anm/anm_draw.h"
#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_interp.h"
#include "anm/anm_manager.h"
#include "anm/anm_opcodes.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/maths/rng.h"
#include "core/util/wrap.h"

namespace {

// A second guard beside the checks made when the file loads: a script that loops without
// letting time pass is ended instead of hanging the frame.
constexpr int32_t kMaxInstructionsPerFrame = 10000;

// A zero divisor gives 0; INT_MIN / -1 gives INT_MIN and its remainder 0.
int32_t safeDiv(int32_t a, int32_t b) {
    if (b == 0) {
        return 0;
    }
    if (b == -1) {
        return wrapSub(0, a);
    }
    return a / b;
}
int32_t safeRem(int32_t a, int32_t b) {
    if (b == 0 || b == -1) {
        return 0;
    }
    return a % b;
}

// A destination operand: the variable it names, or the operand's own bytes in the image.
template <typename T>
struct Dest {
    T* var;
    uint8_t* raw;

    [[nodiscard]] T load() const {
        if (var != nullptr) {
            return *var;
        }
        T v;
        std::memcpy(&v, raw, sizeof v);
        return v;
    }
    void store(T v) const {
        if (var != nullptr) {
            *var = v;
        } else {
            std::memcpy(raw, &v, sizeof v);
        }
    }
};

int32_t* intVar(AnmVmInf* vm, int32_t id) {
    AnmVmVars& v = vm->m_vars;
    switch (id) {
    case 10000:
    case 10001:
    case 10002:
    case 10003:
        return &v.i[id - 10000];
    case 10008:
        return &v.i4;
    case 10009:
        return &v.i5;
    case 10029:
        return &v.randModulus;
    default:
        return nullptr;
    }
}

float* floatVar(AnmVmInf* vm, int32_t id) {
    AnmVmVars& v = vm->m_vars;
    switch (id) {
    case 10004:
    case 10005:
    case 10006:
    case 10007:
        return &v.f[id - 10004];
    case 10033:
    case 10034:
    case 10035:
        return &v.f[id - 10033 + 4];
    case 10013:
        return &vm->m_position.x;
    case 10014:
        return &vm->m_position.y;
    case 10015:
        return &vm->m_position.z;
    case 10023:
        return &vm->m_rotation.x;
    case 10024:
        return &vm->m_rotation.y;
    case 10025:
        return &vm->m_rotation.z;
    case 10027:
        return &v.randScale;
    case 10028:
        return &v.randAngleScale;
    default:
        return nullptr;
    }
}

Dest<int32_t> intDest(AnmVmInf* vm, const AnmInstrView& ins, int i) {
    int32_t* var = ins.isVar(i) ? intVar(vm, ins.rawInt(i)) : nullptr;
    return {var, ins.operand(i)};
}

Dest<float> floatDest(AnmVmInf* vm, const AnmInstrView& ins, int i) {
    float* var = ins.isVar(i) ? floatVar(vm, floatToInt(ins.rawFloat(i))) : nullptr;
    return {var, ins.operand(i)};
}

// anmFileBySlot's look-up written in place: every sprite with a script asks each frame.
[[gnu::always_inline]] inline const AnmScript* vmScript(const AnmVmInf* vm) {
    const AnmManagerInf* m = g_anmManager.get();
    if (!isAnmSlot(vm->m_fileSlot) || m == nullptr) {
        return nullptr;
    }
    const AnmFileInf* file = m->m_files[vm->m_fileSlot].load(std::memory_order_acquire);
    return file != nullptr ? file->script(vm->m_scriptIndex) : nullptr;
}

// Takes the label of the pending interrupt; false when the script has none for it.
bool takeInterrupt(AnmVmInf* vm, const AnmScript* script) {
    const int32_t n = vm->m_pendingInterrupt;
    int32_t found = -1;
    int32_t catchAll = -1;
    for (uint32_t at = 0; at + kAnmInstrHeaderSize <= script->length;) {
        const AnmInstrView ins = readInstr(script->start + at);
        if (ins.op() == AnmOp::End || ins.size == 0) {
            break;
        }
        if (ins.op() == AnmOp::Label) {
            const int32_t label = ins.rawInt(0);
            if (label == n) {
                found = static_cast<int32_t>(at);
                break;
            }
            if (label == -1) {
                catchAll = static_cast<int32_t>(at);
            }
        }
        at += ins.size;
    }
    if (found < 0) {
        found = catchAll;
    }
    vm->m_drawFlags &= ~DRAW_WAITING;
    vm->m_pendingInterrupt = 0;
    if (found < 0) {
        return false;
    }
    const AnmInstrView label = readInstr(script->start + found);
    vm->m_returnTime = vm->m_timer;
    vm->m_returnOffset = vm->m_scriptOffset;
    setTimer(&vm->m_timer, label.time);
    vm->m_drawFlags |= DRAW_VISIBLE;
    vm->m_scriptOffset = found + label.size;
    return true;
}

void jumpTo(AnmVmInf* vm, int32_t offset, int32_t time) {
    // Times far outside what instructions can hold are kept where ticking cannot overflow.
    constexpr int32_t kLimit = 1 << 30;
    setTimer(&vm->m_timer, time < -kLimit ? -kLimit : time > kLimit ? kLimit : time);
    vm->m_scriptOffset = offset;
}

template <typename T>
bool compare(int32_t kind, T a, T b) {
    switch (kind) {
    case kCompareEq:
        return a == b;
    case kCompareNe:
        return a != b;
    case kCompareLt:
        return a < b;
    case kCompareLe:
        return a <= b;
    case kCompareGt:
        return a > b;
    default:
        return a >= b;
    }
}

// Integers wrap and never trap.
int32_t intArith(int32_t kind, int32_t a, int32_t b) {
    switch (kind) {
    case kArithSet:
        return b;
    case kArithAdd:
        return wrapAdd(a, b);
    case kArithSub:
        return wrapSub(a, b);
    case kArithMul:
        return wrapMul(a, b);
    case kArithDiv:
        return safeDiv(a, b);
    default:
        return safeRem(a, b);
    }
}

float floatArith(int32_t kind, float a, float b) {
    switch (kind) {
    case kArithSet:
        return b;
    case kArithAdd:
        return a + b;
    case kArithSub:
        return a - b;
    case kArithMul:
        return a * b;
    case kArithDiv:
        return a / b;
    default:
        return std::fmod(a, b);
    }
}

float trig(int32_t kind, float a) {
    switch (kind) {
    case kTrigSin:
        return floatSin(a);
    case kTrigCos:
        return floatCos(a);
    case kTrigTan:
        return floatTan(a);
    case kTrigAcos:
        return floatAcos(a);
    default:
        return floatAtan(a);
    }
}

AnmStep jumpIf(const AnmOpCall& c, bool taken) {
    if (!taken) {
        return AnmStep::Advance;
    }
    jumpTo(c.vm, c.ins.rawInt(2), c.ins.rawInt(3));
    return AnmStep::Jumped;
}

void endOfFrame(AnmVmInf* vm) {
    if ((vm->m_runFlags & RUN_PER_FRAME_STEPS) != 0) {
        stepVmRotation(vm);
    }
    if ((vm->m_drawFlags & DRAW_CAMERA_JUMPS) != 0) {
        vm->m_basePos += stageCameraJump();
    }
    if ((vm->m_runFlags & RUN_SCREEN_UV) != 0) {
        Vec3 corners[4];
        vmScreenCorners(vm, corners);
        for (int i = 0; i < 4; ++i) {
            screenToTexCoord(&vm->m_uvCorners[i], corners[i]);
        }
    }
    stepVmInterps(vm);
    buildVmRingGeometry(vm);
}

// The end of the frame steps the marked interpolators; their lines are asked for while the
// instructions run, so that the misses overlap instead of following one another.
void prefetchVmInterps(const AnmVmInf* vm) {
    const uint32_t live = vm->m_liveInterps;
    if (live == 0) {
        return;
    }
    for (const AnmInterpEnd& e : vmInterpEnds(vm)) {
        if ((live & e.bit) != 0) {
            __builtin_prefetch(e.endTime);
        }
    }
}

// A frame after the speed is set: the tick hook, the age timer, the pending interrupt and the
// script's instructions due now, the end-of-frame motion and the timer.
int32_t runVmFrame(AnmVmInf* vm) {
    if (anmHook(g_anmTickFuncs, vm->m_tickHookId)(vm) != 0) {
        return 1;
    }
    if (vm->m_scriptOffset < 0 || (vm->m_drawFlags & DRAW_SUSPENDED) != 0) {
        return 0;
    }
    tickTimer(&vm->m_ageTimer);
    if (vm->m_pendingInterrupt == 0 && vm->pauseClass() == 1 && anmGameScenePaused()) {
        return 0;
    }
    const AnmScript* script = vmScript(vm);
    if (script == nullptr) {
        vm->m_scriptOffset = -1;
        return 0;
    }
    prefetchVmInterps(vm);
    bool runLoop = true;
    if (vm->m_pendingInterrupt != 0 && !takeInterrupt(vm, script)) {
        tickTimerDown(&vm->m_timer);
        runLoop = false;
    }
    for (int32_t count = 0; runLoop; ++count) {
        if (vm->m_scriptOffset < 0 ||
            static_cast<uint32_t>(vm->m_scriptOffset) + kAnmInstrHeaderSize > script->length) {
            vm->m_scriptOffset = -1;
            return 0;
        }
        if (count >= kMaxInstructionsPerFrame) {
            logErrorPrintf(&g_log, "error : script %d of slot %d does not let time pass\r\n",
                           vm->m_scriptIndex, vm->m_fileSlot);
            vm->m_scriptOffset = -1;
            return 0;
        }
        const AnmInstrView ins = readInstr(script->start + vm->m_scriptOffset);
        if (ins.time > vm->m_timer.cur) {
            break;
        }
        const AnmOpInfo* row = findAnmOp(ins.opcode);
        // Unknown opcodes are skipped by their size.
        const AnmStep step =
            row != nullptr ? row->handler({vm, ins, script, row->arg}) : AnmStep::Advance;
        switch (step) {
        case AnmStep::Advance:
            vm->m_scriptOffset += ins.size;
            break;
        case AnmStep::Jumped:
            break;
        case AnmStep::EndFrame:
            runLoop = false;
            break;
        case AnmStep::Delete:
            return 1;
        case AnmStep::Stop:
            return 0;
        }
    }
    endOfFrame(vm);
    tickTimer(&vm->m_timer);
    return 0;
}

// Kept out of runVm, so that a sprite with nothing to do does not pay for the whole frame's
// registers and stack on its way in and out.
[[gnu::noinline]] int32_t runVmFrameAt(AnmVmInf* vm, float speed) {
    // The sprite's speed reaches its timers through this thread's scope; the global stays.
    GameSpeedScope scope(speed);
    return runVmFrame(vm);
}

} // namespace

// Flow.

AnmStep opNop(const AnmOpCall&) {
    return AnmStep::Advance;
}

AnmStep opDelete(const AnmOpCall& c) {
    c.vm->m_drawFlags &= ~DRAW_VISIBLE;
    c.vm->m_scriptOffset = -1;
    return AnmStep::Delete;
}

AnmStep opStatic(const AnmOpCall& c) {
    c.vm->m_scriptOffset = -1;
    return AnmStep::Stop;
}

AnmStep opWait(const AnmOpCall& c) {
    AnmVmInf* vm = c.vm;
    if (c.arg != 0) {
        vm->m_drawFlags &= ~DRAW_VISIBLE;
    }
    if (vm->m_pendingInterrupt != 0 && takeInterrupt(vm, c.script)) {
        return AnmStep::Jumped;
    }
    vm->m_drawFlags |= DRAW_WAITING;
    tickTimerDown(&vm->m_timer);
    return AnmStep::EndFrame;
}

AnmStep opTimeBack(const AnmOpCall& c) {
    addTimer(&c.vm->m_timer, -static_cast<float>(vmIntParam(c.vm, c.ins, 0)));
    return AnmStep::Advance;
}

AnmStep opReturn(const AnmOpCall& c) {
    c.vm->m_timer = c.vm->m_returnTime;
    c.vm->m_scriptOffset = c.vm->m_returnOffset;
    return AnmStep::Jumped;
}

AnmStep opJump(const AnmOpCall& c) {
    jumpTo(c.vm, c.ins.rawInt(0), c.ins.rawInt(1));
    return AnmStep::Jumped;
}

AnmStep opLoop(const AnmOpCall& c) {
    const Dest<int32_t> d = intDest(c.vm, c.ins, 0);
    const int32_t v = wrapSub(d.load(), 1);
    d.store(v);
    if (v > 0) {
        jumpTo(c.vm, c.ins.rawInt(1), c.ins.rawInt(2));
        return AnmStep::Jumped;
    }
    return AnmStep::Advance;
}

AnmStep opIntCompare(const AnmOpCall& c) {
    return jumpIf(c, compare(c.arg, vmIntParam(c.vm, c.ins, 0), vmIntParam(c.vm, c.ins, 1)));
}

AnmStep opFloatCompare(const AnmOpCall& c) {
    return jumpIf(c, compare(c.arg, vmFloatParam(c.vm, c.ins, 0), vmFloatParam(c.vm, c.ins, 1)));
}

// Variables and arithmetic; the destination's old value is read after the sources.

AnmStep opIntArith(const AnmOpCall& c) {
    const int32_t b = vmIntParam(c.vm, c.ins, 1);
    const Dest<int32_t> d = intDest(c.vm, c.ins, 0);
    d.store(intArith(c.arg, d.load(), b));
    return AnmStep::Advance;
}

AnmStep opFloatArith(const AnmOpCall& c) {
    const float b = vmFloatParam(c.vm, c.ins, 1);
    const Dest<float> d = floatDest(c.vm, c.ins, 0);
    d.store(floatArith(c.arg, d.load(), b));
    return AnmStep::Advance;
}

AnmStep opIntArith3(const AnmOpCall& c) {
    const int32_t a = vmIntParam(c.vm, c.ins, 1);
    const int32_t b = vmIntParam(c.vm, c.ins, 2);
    intDest(c.vm, c.ins, 0).store(intArith(c.arg, a, b));
    return AnmStep::Advance;
}

AnmStep opFloatArith3(const AnmOpCall& c) {
    const float a = vmFloatParam(c.vm, c.ins, 1);
    const float b = vmFloatParam(c.vm, c.ins, 2);
    floatDest(c.vm, c.ins, 0).store(floatArith(c.arg, a, b));
    return AnmStep::Advance;
}

AnmStep opIntRand(const AnmOpCall& c) {
    const uint32_t n = static_cast<uint32_t>(vmIntParam(c.vm, c.ins, 1));
    const Dest<int32_t> d = intDest(c.vm, c.ins, 0);
    d.store(n == 0 ? 0 : static_cast<int32_t>(rngNext32(&g_effectRng) % n));
    return AnmStep::Advance;
}

AnmStep opFloatRand(const AnmOpCall& c) {
    const float a = vmFloatParam(c.vm, c.ins, 1);
    floatDest(c.vm, c.ins, 0).store(a * rng01(&g_effectRng));
    return AnmStep::Advance;
}

AnmStep opTrig(const AnmOpCall& c) {
    const float a = vmFloatParam(c.vm, c.ins, 1);
    floatDest(c.vm, c.ins, 0).store(trig(c.arg, a));
    return AnmStep::Advance;
}

AnmStep opWrap(const AnmOpCall& c) {
    const Dest<float> d = floatDest(c.vm, c.ins, 0);
    d.store(addAnglesWrapped(d.load(), 0.0f));
    return AnmStep::Advance;
}

AnmStep opPolar(const AnmOpCall& c) {
    const float a = vmFloatParam(c.vm, c.ins, 2);
    const float r = vmFloatParam(c.vm, c.ins, 3);
    floatDest(c.vm, c.ins, 0).store(floatCos(a) * r);
    floatDest(c.vm, c.ins, 1).store(floatSin(a) * r);
    return AnmStep::Advance;
}

AnmStep opRandPoint(const AnmOpCall& c) {
    const float lo = vmFloatParam(c.vm, c.ins, 2);
    const float hi = vmFloatParam(c.vm, c.ins, 3);
    const float r = lo + (hi - lo) * rngSigned(&g_effectRng);
    const float a = randAngle(&g_effectRng);
    floatDest(c.vm, c.ins, 0).store(floatCos(a) * r);
    floatDest(c.vm, c.ins, 1).store(floatSin(a) * r);
    return AnmStep::Advance;
}

int32_t vmIntParam(AnmVmInf* vm, const AnmInstrView& ins, int i) {
    return ins.isVar(i) ? readVmIntParam(vm, ins.rawInt(i)) : ins.rawInt(i);
}

float vmFloatParam(AnmVmInf* vm, const AnmInstrView& ins, int i) {
    return ins.isVar(i) ? readVmFloatParam(vm, ins.rawFloat(i)) : ins.rawFloat(i);
}

int32_t readVmIntParam(AnmVmInf* vm, int32_t value) {
    const AnmVmVars& v = vm->m_vars;
    if (int32_t* var = intVar(vm, value)) {
        return *var;
    }
    switch (value) {
    case 10004:
    case 10005:
    case 10006:
    case 10007:
        return floatToInt(v.f[value - 10004]);
    case 10033:
    case 10034:
    case 10035:
        return floatToInt(v.f[value - 10033 + 4]);
    case 10022: {
        if (v.randModulus == 0) {
            return 0;
        }
        return static_cast<int32_t>(rngNext32(&g_effectRng) % static_cast<uint32_t>(v.randModulus));
    }
    case 10027:
        return floatToInt(v.randScale);
    case 10028:
        return floatToInt(v.randAngleScale);
    default:
        return value;
    }
}

float readVmFloatParam(AnmVmInf* vm, float value) {
    const int32_t id = floatToInt(value);
    if (id < kAnmVarFirst || id > kAnmVarLast) {
        return value;
    }
    if (float* var = floatVar(vm, id)) {
        return *var;
    }
    if (int32_t* var = intVar(vm, id)) {
        return static_cast<float>(*var);
    }
    const AnmVmVars& v = vm->m_vars;
    switch (id) {
    case 10010:
        return v.randAngleScale * rngSigned(&g_effectRng);
    case 10011:
        return v.randScale * rng01(&g_effectRng);
    case 10012:
        return v.randScale * rngSigned(&g_effectRng);
    case 10016:
        return stageCameraEye().x;
    case 10017:
        return stageCameraEye().y;
    case 10018:
        return stageCameraEye().z;
    case 10019:
        return stageCameraTarget().x;
    case 10020:
        return stageCameraTarget().y;
    case 10021:
        return stageCameraTarget().z;
    case 10022:
        return static_cast<float>(rngNext32(&g_effectRng));
    case 10026:
        return vmWorldTransform(vm).z;
    case 10030:
        return v.randAngleScale * rngSigned(&g_gameRng);
    case 10031:
        return v.randScale * rng01(&g_gameRng);
    case 10032:
        return v.randScale * rngSigned(&g_gameRng);
    default:
        return value;
    }
}

float* vmFloatVarAddr(AnmVmInf* vm, float* operand) {
    float* var = floatVar(vm, floatToInt(*operand));
    return var != nullptr ? var : operand;
}

int32_t* vmIntVarAddr(AnmVmInf* vm, int32_t* operand) {
    int32_t* var = intVar(vm, *operand);
    return var != nullptr ? var : operand;
}

namespace {

// A wait steps the timer a frame back and one on. At normal speed, from a whole time (exact in
// a float, +0 for 0) with the frame before it as prev, that ends where it stands: the bullets'
// sprites spend their lives so, and are left as they are.
bool timerStandsOnWait(const TimerInf& t) {
    constexpr int32_t kExact = 1 << 24;
    return t.speedSource == 0 && t.cur > -kExact && t.cur < kExact && t.prev == t.cur - 1 &&
           std::bit_cast<uint32_t>(t.curF) == std::bit_cast<uint32_t>(static_cast<float>(t.cur));
}

// A frame of a sprite without a tick hook that has nothing to do but count: no interpolator or
// per-frame step, no pending interrupt, and its next instruction not due (or the game paused for
// it) or a wait, which only holds the timer back. Its timers and flags change as the full frame
// would change them; false, with nothing changed, when the full frame is needed.
bool idleFrame(AnmVmInf* vm, float speed) {
    constexpr uint32_t kRunSteps = RUN_PER_FRAME_STEPS | RUN_SCREEN_UV;
    if (vm->m_liveInterps != 0 || vm->m_pendingInterrupt != 0 ||
        (vm->m_runFlags & kRunSteps) != 0 || (vm->m_drawFlags & DRAW_CAMERA_JUMPS) != 0 ||
        buildsRingGeometry(vm->renderType())) {
        return false;
    }
    const AnmScript* script = vmScript(vm);
    if (script == nullptr ||
        static_cast<uint32_t>(vm->m_scriptOffset) + kAnmInstrHeaderSize > script->length) {
        return false;
    }
    const bool normal = isNormalSpeed(speed);
    const bool paused = vm->pauseClass() == 1 && anmGameScenePaused();
    if (paused) {
        tickTimerSpeedKnown(&vm->m_ageTimer, speed, normal);
        return true;
    }
    const AnmInstrView ins = readInstr(script->start + vm->m_scriptOffset);
    if (ins.time > vm->m_timer.cur) {
        tickTimerSpeedKnown(&vm->m_ageTimer, speed, normal);
        tickTimerSpeedKnown(&vm->m_timer, speed, normal);
        return true;
    }
    const AnmOp op = ins.op();
    if (op != AnmOp::Wait && op != AnmOp::HideWait) {
        return false;
    }
    tickTimerSpeedKnown(&vm->m_ageTimer, speed, normal);
    if (op == AnmOp::HideWait) {
        vm->m_drawFlags &= ~DRAW_VISIBLE;
    }
    vm->m_drawFlags |= DRAW_WAITING;
    if (!(normal && timerStandsOnWait(vm->m_timer))) {
        tickTimerDownSpeedKnown(&vm->m_timer, speed, normal);
        tickTimerSpeedKnown(&vm->m_timer, speed, normal);
    }
    return true;
}

} // namespace

int32_t runVm(AnmVmInf* vm) {
    // Without a tick hook, a sprite whose script has ended or is suspended has nothing to do:
    // its speed is not worked out either.
    if (vmHasNothingToRun(vm)) {
        return 0;
    }
    const bool noTickHook = anmHook(g_anmTickFuncs, vm->m_tickHookId) == g_anmTickFuncs[0];
    float speed = currentGameSpeed();
    if ((vm->m_runFlags & RUN_NO_GAME_SPEED) != 0) {
        speed = 1.0f;
    }
    const float s = (vm->m_rootVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0)
                        ? rootVmSlowdown(vm->m_rootVm)
                        : vm->m_slowdown;
    if (s > 0.0f) {
        speed = speed - speed * s;
        if (speed < 0.0f) {
            speed = 0.0f;
        }
    }
    if (noTickHook && idleFrame(vm, speed)) {
        return 0;
    }
    return runVmFrameAt(vm, speed);
}

void screenToTexCoord(AnmUv* out, const Vec3& screen) {
    out->u = screen.x / 640.0f;
    out->v = screen.y / 480.0f;
    if (out->u < 0.0f) {
        out->u = 0.0f;
    }
    if (out->v < 0.0f) {
        out->v = 0.0f;
    }
}

namespace {

// The interpolators of two records side by side, each with its bit, in the order they are laid
// out.
template <typename To, typename From, typename F>
void forEachVmInterp(To& to, From& from, F f) {
    f(ANM_INTERP_POS, to.m_posInterp, from.m_posInterp);
    f(ANM_INTERP_COLOUR, to.m_colourInterp, from.m_colourInterp);
    f(ANM_INTERP_ALPHA, to.m_alphaInterp, from.m_alphaInterp);
    f(ANM_INTERP_ROTATION, to.m_rotationInterp, from.m_rotationInterp);
    f(ANM_INTERP_ROTATION_Z, to.m_rotationZInterp, from.m_rotationZInterp);
    f(ANM_INTERP_SCALE, to.m_scaleInterp, from.m_scaleInterp);
    f(ANM_INTERP_SCALE2, to.m_scale2Interp, from.m_scale2Interp);
    f(ANM_INTERP_UV_SCALE, to.m_uvScaleInterp, from.m_uvScaleInterp);
    f(ANM_INTERP_COLOUR2, to.m_colour2Interp, from.m_colour2Interp);
    f(ANM_INTERP_ALPHA2, to.m_alpha2Interp, from.m_alpha2Interp);
    f(ANM_INTERP_U_SCROLL, to.m_uScrollInterp, from.m_uScrollInterp);
    f(ANM_INTERP_V_SCROLL, to.m_vScrollInterp, from.m_vScrollInterp);
}

// The interpolators lie together, from the first to the last of forEachVmInterp, so that the
// rest of the fields are the bytes before and after them.
constexpr size_t kInterpsBegin = offsetof(AnmVmPrototypeFields, m_posInterp);
constexpr size_t kInterpsEnd = offsetof(AnmVmPrototypeFields, m_uvCorners);
// Every field is plain bytes but the layer, whose writes are counted.
constexpr size_t kLayerBegin = offsetof(AnmVmPrototypeFields, m_layer);
constexpr size_t kLayerEnd = kLayerBegin + sizeof(AnmLayer);
static_assert(std::is_standard_layout_v<AnmVmPrototypeFields> && kLayerEnd <= kInterpsBegin);
static_assert(offsetof(AnmVmPrototypeFields, m_vScrollInterp) + sizeof(Interp1Inf) == kInterpsEnd &&
              kInterpsEnd - kInterpsBegin == 7 * sizeof(Interp3Inf) + 5 * sizeof(Interp1Inf));

} // namespace

void copyVmPrototype(AnmVmInf* vm, const AnmVmPrototypeFields& prototype) {
    const uint32_t used = prototype.m_usedInterps;
    const uint32_t stale = vm->m_usedInterps & ~used;
    auto* to = reinterpret_cast<uint8_t*>(static_cast<AnmVmPrototypeFields*>(vm));
    const auto* from = reinterpret_cast<const uint8_t*>(&prototype);
    std::memcpy(to, from, kLayerBegin);
    vm->m_layer = prototype.m_layer;
    std::memcpy(to + kLayerEnd, from + kLayerEnd, kInterpsBegin - kLayerEnd);
    std::memcpy(to + kInterpsEnd, from + kInterpsEnd, sizeof(AnmVmPrototypeFields) - kInterpsEnd);
    forEachVmInterp(*vm, prototype, [used, stale](uint32_t bit, auto& mine, const auto& theirs) {
        if ((used & bit) != 0) {
            mine = theirs;
        } else if ((stale & bit) != 0) {
            mine = {};
        }
    });
#ifndef NDEBUG
    // An interpolator written without its mark would be left as the last sprite had it.
    assert(std::memcmp(to, from, sizeof(AnmVmPrototypeFields)) == 0);
#endif
}

namespace {

// Every field to its default, from one kept set of defaults, so that a burst of bullets or a
// pool's clear neither builds nor copies the interpolators none of its sprites used.
void resetVmFields(AnmVmInf* vm) {
    static const AnmVmPrototypeFields kDefaults{};
    copyVmPrototype(vm, kDefaults);
    static_cast<AnmVmRunFields&>(*vm) = AnmVmRunFields{};
}

} // namespace

void resetVm(AnmVmInf* vm) {
    const int32_t layer = vm->m_layer;
    const int32_t poolIndex = vm->m_poolIndex;
    const Vec3 basePos = vm->m_basePos;
    resetVmFields(vm);
    vm->m_layer = layer;
    vm->m_poolIndex = poolIndex;
    vm->m_basePos = basePos;
    vm->m_drawFlags = DRAW_VISIBLE | DRAW_SHOWN | DRAW_ROTATION_CHANGED;
    vm->setPauseClass(1);
    vm->m_scale = {1.0f, 1.0f};
    vm->m_scale2 = {1.0f, 1.0f};
    vm->m_uvScale = {1.0f, 1.0f};
    vm->m_colour1 = {255, 255, 255, 255};
    vm->m_baseMatrix = matrixIdentity();
    for (TimerInf* t : {&vm->m_timer, &vm->m_ageTimer}) {
        t->prev = -999999;
        t->cur = 0;
        t->curF = 0.0f;
    }
    vm->m_vars.randScale = 1.0f;
    vm->m_vars.randAngleScale = kPi;
    vm->m_vars.randModulus = 65536;
    vm->m_listNode.owner = vm;
    vm->m_siblingNode.owner = vm;
    vm->m_childList.owner = vm;
    vm->m_freeNode.owner = vm;
}

void clearVm(AnmVmInf* vm) {
    resetVmFields(vm);
    vm->m_spriteIndex = -1;
    vm->m_scriptOffset = -1;
}

namespace {
std::atomic<size_t> g_specialDataBytes{0};
} // namespace

void AnmSpecialDataFree::operator()(uint8_t* block) const {
    if (block != nullptr) {
        g_specialDataBytes -= size;
        delete[] block;
    }
}

AnmSpecialData allocAnmSpecialData(size_t n) {
    size_t held = g_specialDataBytes.load();
    do {
        if (n > kAnmSpecialDataBudget - std::min(held, kAnmSpecialDataBudget)) {
            return {};
        }
    } while (!g_specialDataBytes.compare_exchange_weak(held, held + n));
    auto* block = new (std::nothrow) uint8_t[n == 0 ? 1 : n]();
    if (block == nullptr) {
        g_specialDataBytes -= n;
        return {};
    }
    return AnmSpecialData(block, AnmSpecialDataFree{n});
}

size_t anmSpecialDataBytes() {
    return g_specialDataBytes.load();
}

void allocVmSpecialData(AnmVmInf* vm, int32_t n, AnmSpecialKind kind) {
    if (n <= 0) {
        // Only the block goes: the sprite keeps its id and its place in the script.
        vm->m_specialData.reset();
        vm->m_specialDataSize = 0;
        vm->m_specialKind = AnmSpecialKind::None;
        return;
    }
    // A block big enough is reused; either way it starts zeroed.
    if (!vm->m_specialData || vm->m_specialDataSize < n) {
        // The old block goes first, so that the budget holds only the new one.
        vm->m_specialData.reset();
        vm->m_specialData = allocAnmSpecialData(static_cast<size_t>(n));
        // Effect records are small, one a sprite, and their callers fill them at once: only
        // vertex blocks are refused. Past the budget an effect record is not counted.
        if (!vm->m_specialData && kind == AnmSpecialKind::Effect) {
            vm->m_specialData =
                AnmSpecialData(new uint8_t[static_cast<size_t>(n)](), AnmSpecialDataFree{0});
        }
        if (!vm->m_specialData) {
            static std::atomic<bool> told{false};
            if (!told.exchange(true)) {
                logPrintf(&g_log,
                          "error : the sprites' vertex blocks would pass %d MB: a sprite of file "
                          "slot %d and later ones are drawn without theirs\r\n",
                          static_cast<int>(kAnmSpecialDataBudget >> 20),
                          static_cast<int>(vm->m_fileSlot));
            }
            vm->m_specialDataSize = 0;
            vm->m_specialKind = AnmSpecialKind::None;
            return;
        }
    }
    std::memset(vm->m_specialData.get(), 0, static_cast<size_t>(n));
    vm->m_specialDataSize = n;
    vm->m_specialKind = kind;
}

void freeVmSpecialData(AnmVmInf* vm) {
    vm->m_specialData.reset();
    vm->m_specialDataSize = 0;
    vm->m_specialKind = AnmSpecialKind::None;
    vm->m_vmId = 0;
    vm->m_scriptOffset = -1;
}

float rootVmSlowdown(AnmVmInf* vm) {
    // Bounded: a tree is never deeper than the pool.
    for (uint32_t i = 0;
         i < kAnmPoolSize && vm->m_rootVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0;
         ++i) {
        vm = vm->m_rootVm;
    }
    return vm->m_slowdown;
}

void interruptVm(AnmVmInf* vm, int32_t n) {
    (void)anmHook(g_anmInterruptFuncs, vm->m_interruptHookId)(vm, n);
    vm->m_pendingInterrupt = n;
}

void interruptVm2(AnmVmInf* vm) {
    interruptVm(vm, 2);
}

void interruptVm4(AnmVmInf* vm) {
    interruptVm(vm, 4);
    runVm(vm);
}

void setColourWord(void* record, uint32_t value) {
    std::memcpy(record, &value, 4);
}

void clearWord0(void* record) {
    std::memset(record, 0, 4);
}

void stopInterp1(Interp1Inf* ip) {
    ip->endTime = 0;
}
