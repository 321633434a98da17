// Internal to the sprite code: the instruction record, the handlers and their results, the
// per-frame steps and the coordinate functions.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "anm/anm_opcodes.h"
#include "anm/anm_vm.h"

// One instruction read in place from the file image.
struct AnmInstrView {
    uint8_t* at = nullptr;
    int16_t opcode = 0;
    uint16_t size = 0;
    int16_t time = 0;
    uint16_t mask = 0;

    [[nodiscard]] uint8_t* operand(int i) const { return at + 8 + 4 * i; }
    [[nodiscard]] int32_t rawInt(int i) const {
        int32_t v;
        std::memcpy(&v, operand(i), 4);
        return v;
    }
    [[nodiscard]] float rawFloat(int i) const {
        float v;
        std::memcpy(&v, operand(i), 4);
        return v;
    }
    [[nodiscard]] bool isVar(int i) const { return ((mask >> i) & 1u) != 0; }
    [[nodiscard]] AnmOp op() const { return static_cast<AnmOp>(opcode); }
};

// Inline: every sprite's frame reads at least one header, most only that one.
[[nodiscard]] inline AnmInstrView readInstr(uint8_t* at) {
    AnmInstrView ins;
    ins.at = at;
    std::memcpy(&ins.opcode, at, 2);
    std::memcpy(&ins.size, at + 2, 2);
    std::memcpy(&ins.time, at + 4, 2);
    std::memcpy(&ins.mask, at + 6, 2);
    return ins;
}

// What a handler did.
enum class AnmStep : int32_t {
    Advance,  // go on with the next instruction
    Jumped,   // the handler set the script offset
    EndFrame, // leave the loop; the end-of-frame updates run
    Delete,   // end the frame with result 1, no end-of-frame updates
    Stop,     // end the frame with result 0, no end-of-frame updates
};

[[nodiscard]] int32_t vmIntParam(AnmVmInf* vm, const AnmInstrView& ins, int i);
[[nodiscard]] float vmFloatParam(AnmVmInf* vm, const AnmInstrView& ins, int i);

// Render types the instructions and the per-frame geometry name.
inline constexpr int32_t kAnmRenderRing = 9;
inline constexpr int32_t kAnmRenderDisc = 10;
inline constexpr int32_t kAnmRenderArcCentred = 13;
inline constexpr int32_t kAnmRenderArcFrom = 14;
inline constexpr int32_t kAnmRenderBand = 24;
inline constexpr int32_t kAnmRenderFlatRing = 25;

// Row parameters of the shared handlers of the interpreter core.
enum : int32_t { kArithSet, kArithAdd, kArithSub, kArithMul, kArithDiv, kArithMod };
enum : int32_t { kTrigSin, kTrigCos, kTrigTan, kTrigAcos, kTrigAtan };
enum : int32_t { kCompareEq, kCompareNe, kCompareLt, kCompareLe, kCompareGt, kCompareGe };

// Handlers of the interpreter core (the animation instructions' own are beside the table).
// Flow:
[[nodiscard]] AnmStep opNop(const AnmOpCall& c);
[[nodiscard]] AnmStep opDelete(const AnmOpCall& c);
[[nodiscard]] AnmStep opStatic(const AnmOpCall& c);
[[nodiscard]] AnmStep opWait(const AnmOpCall& c); // row parameter 1: hide first
[[nodiscard]] AnmStep opTimeBack(const AnmOpCall& c);
[[nodiscard]] AnmStep opReturn(const AnmOpCall& c);
[[nodiscard]] AnmStep opJump(const AnmOpCall& c);
[[nodiscard]] AnmStep opLoop(const AnmOpCall& c);
[[nodiscard]] AnmStep opIntCompare(const AnmOpCall& c);
[[nodiscard]] AnmStep opFloatCompare(const AnmOpCall& c);
// Variables and arithmetic: p0 = p0 op p1, or p0 = p1 op p2 for the forms with 3.
[[nodiscard]] AnmStep opIntArith(const AnmOpCall& c);
[[nodiscard]] AnmStep opFloatArith(const AnmOpCall& c);
[[nodiscard]] AnmStep opIntArith3(const AnmOpCall& c);
[[nodiscard]] AnmStep opFloatArith3(const AnmOpCall& c);
[[nodiscard]] AnmStep opIntRand(const AnmOpCall& c);
[[nodiscard]] AnmStep opFloatRand(const AnmOpCall& c);
[[nodiscard]] AnmStep opTrig(const AnmOpCall& c);
[[nodiscard]] AnmStep opWrap(const AnmOpCall& c);
[[nodiscard]] AnmStep opPolar(const AnmOpCall& c);
[[nodiscard]] AnmStep opRandPoint(const AnmOpCall& c);

void stepVmRotation(AnmVmInf* vm);
void stepVmInterps(AnmVmInf* vm);
// The render types whose vertices the end of every frame builds.
[[nodiscard]] constexpr bool buildsRingGeometry(int32_t type) {
    return type == kAnmRenderRing || type == kAnmRenderArcCentred || type == kAnmRenderArcFrom ||
           type == kAnmRenderBand || type == kAnmRenderFlatRing;
}
void buildVmRingGeometry(AnmVmInf* vm);

// Each interpolator of the sprite record: its bit of m_liveInterps beside its end time.
struct AnmInterpEnd {
    uint32_t bit;
    const int32_t* endTime;
};
[[nodiscard]] inline std::array<AnmInterpEnd, 12> vmInterpEnds(const AnmVmInf* vm) {
    return {{
        {ANM_INTERP_POS, &vm->m_posInterp.endTime},
        {ANM_INTERP_COLOUR, &vm->m_colourInterp.endTime},
        {ANM_INTERP_ALPHA, &vm->m_alphaInterp.endTime},
        {ANM_INTERP_ROTATION, &vm->m_rotationInterp.endTime},
        {ANM_INTERP_ROTATION_Z, &vm->m_rotationZInterp.endTime},
        {ANM_INTERP_SCALE, &vm->m_scaleInterp.endTime},
        {ANM_INTERP_SCALE2, &vm->m_scale2Interp.endTime},
        {ANM_INTERP_UV_SCALE, &vm->m_uvScaleInterp.endTime},
        {ANM_INTERP_COLOUR2, &vm->m_colour2Interp.endTime},
        {ANM_INTERP_ALPHA2, &vm->m_alpha2Interp.endTime},
        {ANM_INTERP_U_SCROLL, &vm->m_uScrollInterp.endTime},
        {ANM_INTERP_V_SCROLL, &vm->m_vScrollInterp.endTime},
    }};
}
