// Internal to the sprite code: the instruction record, the handlers' results, the per-frame
// steps and the coordinate functions.
#pragma once

#include <cstdint>
#include <cstring>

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
};

[[nodiscard]] AnmInstrView readInstr(uint8_t* at);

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

// Handlers of the animation instructions (300 and up).
[[nodiscard]] AnmStep execVmAnimInstr(AnmVmInf* vm, const AnmInstrView& ins);

void stepVmRotation(AnmVmInf* vm);
void stepVmInterps(AnmVmInf* vm);
void buildVmRingGeometry(AnmVmInf* vm);
