// The instruction tables of the enemy script machine. Header only, so that datakit's assembler
// reads the same rows as the game.
//
// Each instruction set is one list of rows, one per opcode:
//   X(Name, opcode, mnemonic, signature, handler, stack)
// Name is its `enum class` name; mnemonic is what the assembler accepts (nullptr: written by
// number only); signature gives its parameters, one letter each:
//   i integer, f float, I integer variable, F float variable, s string (a sub name, or a text),
//   S a text stored scrambled (a spell card's name),
//   * call arguments up to the parameter count, o jump offset, t jump time (both taken as
//   stored);
// handler is the member function of the machine that runs it; stack is Keeps when the
// instruction manages the stack itself and advances without dropping its operands, else Drops
// (an owner's instructions that advance always have theirs dropped: their rows say Drops).
//
// The list is expanded three ways: into the `enum class` (SPT_OP_ENUMERATOR), into the
// description rows the load-time checker and the assembler read (SPT_OP_INFO_ROW), and by the
// machine into its dispatch rows with their handlers (SptOpRow, SptOpIndex in script_vm.h).
//
// The core set below is the script machine's own (0-93). The enemy instructions are a second
// set in the same shape, in their own files: their list and enum beside the enemy record, their
// handlers on EnemyInf, dispatched by EnemyInf::execInstr through an SptOpIndex of its rows.
// Every opcode the core set leaves out reaches the owner's execInstr. To be checked at load
// time, the second set's description rows go to SptResourceInf::m_ownerOps; to be written by
// name, they join the assembler's list of sets (kInstructionSets in datakit/ecl_asm.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class SptStack : uint8_t {
    Drops, // the instruction's stack bytes are dropped when it advances
    Keeps, // it pops and pushes its own operands
};

// What the checker and the assembler know of one instruction.
struct SptOpInfo {
    int16_t opcode = 0;
    const char* mnemonic = nullptr;
    const char* signature = "";
    SptStack stack = SptStack::Drops;
};

#define SPT_CORE_OPS(X)                                                                            \
    X(Nop, 0, "nop", "", opNothing, Drops)                                                         \
    X(End, 1, "end", "", opEnd, Drops)                                                             \
    X(Return, 10, "ret", "", opReturn, Drops)                                                      \
    X(Call, 11, "call", "s*", opCall, Drops)                                                       \
    X(Jump, 12, "jmp", "ot", opJump, Drops)                                                        \
    X(JumpIfZero, 13, "jz", "ot", opJump, Drops)                                                   \
    X(JumpIfNotZero, 14, "jnz", "ot", opJump, Drops)                                               \
    X(Async, 15, "async", "s*", opAsync, Keeps)                                                    \
    X(AsyncId, 16, "asyncid", "si*", opAsync, Keeps)                                               \
    X(KillAsync, 17, "killasync", "i", opAsyncControl, Drops)                                      \
    X(SetAsyncFlag, 18, "setasyncflag", "i", opAsyncControl, Drops)                                \
    X(ClearAsyncFlag, 19, "clearasyncflag", "i", opAsyncControl, Drops)                            \
    X(SetAsyncWord, 20, "setasyncword", "ii", opAsyncControl, Drops)                               \
    X(KillAllAsync, 21, "killallasync", "", opAsyncControl, Keeps)                                 \
    X(Nop22, 22, nullptr, "", opNothing, Drops)                                                    \
    X(Wait, 23, "wait", "i", opWait, Drops)                                                        \
    X(WaitFloat, 24, "waitf", "f", opWait, Drops)                                                  \
    X(Nop30, 30, nullptr, "", opNothing, Drops)                                                    \
    X(Nop31, 31, nullptr, "", opNothing, Drops)                                                    \
    X(EnterFrame, 40, "frame", "i", opFrame, Drops)                                                \
    X(LeaveFrame, 41, "leave", "", opFrame, Drops)                                                 \
    X(PushInt, 42, "pushi", "i", opPushPop, Keeps)                                                 \
    X(PopInt, 43, "popi", "I", opPushPop, Keeps)                                                   \
    X(PushFloat, 44, "pushf", "f", opPushPop, Keeps)                                               \
    X(PopFloat, 45, "popf", "F", opPushPop, Keeps)                                                 \
    X(AddInt, 50, "addi", "", opIntArith, Keeps)                                                   \
    X(AddFloat, 51, "addf", "", opFloatArith, Keeps)                                               \
    X(SubInt, 52, "subi", "", opIntArith, Keeps)                                                   \
    X(SubFloat, 53, "subf", "", opFloatArith, Keeps)                                               \
    X(MulInt, 54, "muli", "", opIntArith, Keeps)                                                   \
    X(MulFloat, 55, "mulf", "", opFloatArith, Keeps)                                               \
    X(DivInt, 56, "divi", "", opIntArith, Keeps)                                                   \
    X(DivFloat, 57, "divf", "", opFloatArith, Keeps)                                               \
    X(ModInt, 58, "modi", "", opIntArith, Keeps)                                                   \
    X(EqInt, 59, "eqi", "", opIntArith, Keeps)                                                     \
    X(EqFloat, 60, "eqf", "", opFloatCompare, Keeps)                                               \
    X(NeInt, 61, "nei", "", opIntArith, Keeps)                                                     \
    X(NeFloat, 62, "nef", "", opFloatCompare, Keeps)                                               \
    X(LtInt, 63, "lti", "", opIntArith, Keeps)                                                     \
    X(LtFloat, 64, "ltf", "", opFloatCompare, Keeps)                                               \
    X(LeInt, 65, "lei", "", opIntArith, Keeps)                                                     \
    X(LeFloat, 66, "lef", "", opFloatCompare, Keeps)                                               \
    X(GtInt, 67, "gti", "", opIntArith, Keeps)                                                     \
    X(GtFloat, 68, "gtf", "", opFloatCompare, Keeps)                                               \
    X(GeInt, 69, "gei", "", opIntArith, Keeps)                                                     \
    X(GeFloat, 70, "gef", "", opFloatCompare, Keeps)                                               \
    X(NotInt, 71, "noti", "", opUnary, Keeps)                                                      \
    X(NotFloat, 72, "notf", "", opUnary, Keeps)                                                    \
    X(Or, 73, "or", "", opIntArith, Keeps)                                                         \
    X(And, 74, "and", "", opIntArith, Keeps)                                                       \
    X(Xor, 75, "xor", "", opIntArith, Keeps)                                                       \
    X(BitOr, 76, "bor", "", opIntArith, Keeps)                                                     \
    X(BitAnd, 77, "band", "", opIntArith, Keeps)                                                   \
    X(Decrement, 78, "dec", "I", opDecrement, Keeps)                                               \
    X(Sin, 79, "sin", "", opUnary, Keeps)                                                          \
    X(Cos, 80, "cos", "", opUnary, Keeps)                                                          \
    X(CirclePos, 81, "circlepos", "FFff", opCirclePos, Drops)                                      \
    X(WrapAngle, 82, "wrapangle", "F", opAngle, Drops)                                             \
    X(NegInt, 83, "negi", "", opUnary, Keeps)                                                      \
    X(NegFloat, 84, "negf", "", opUnary, Keeps)                                                    \
    X(SquareSum, 85, "sqsum", "Fff", opDistance, Drops)                                            \
    X(Hypot, 86, "hypot", "Fff", opDistance, Drops)                                                \
    X(AngleTo, 87, "angleto", "Fffff", opAngle, Drops)                                             \
    X(Sqrt, 88, "sqrt", "", opUnary, Keeps)                                                        \
    X(AngleDiff, 89, "anglediff", "Fff", opAngle, Drops)                                           \
    X(Rotate, 90, "rotate", "FFfff", opRotate, Drops)                                              \
    X(Interp, 91, "interp", "iFiiff", opInterp, Drops)                                             \
    X(InterpBezier, 92, "interpb", "iFiiffff", opInterp, Drops)                                    \
    X(RandomCirclePos, 93, "randcircle", "FFff", opCirclePos, Drops)

#define SPT_OP_ENUMERATOR(name, opcode, mnemonic, signature, handler, stack) name = opcode,
#define SPT_OP_INFO_ROW(name, opcode, mnemonic, signature, handler, stack)                         \
    SptOpInfo{opcode, mnemonic, signature, SptStack::stack},

enum class SptOp : int16_t { SPT_CORE_OPS(SPT_OP_ENUMERATOR) };

inline constexpr SptOpInfo kSptCoreOps[] = {SPT_CORE_OPS(SPT_OP_INFO_ROW)};
inline constexpr int16_t kSptCoreFirst = 0;
inline constexpr int16_t kSptCoreLast = 93;

// The row of an opcode or of a mnemonic in one set; nullptr when the set has none.
[[nodiscard]] constexpr const SptOpInfo* findSptOp(std::span<const SptOpInfo> set, int16_t opcode) {
    for (const SptOpInfo& op : set) {
        if (op.opcode == opcode) {
            return &op;
        }
    }
    return nullptr;
}
[[nodiscard]] constexpr const SptOpInfo* findSptOp(std::span<const SptOpInfo> set,
                                                   std::string_view mnemonic) {
    for (const SptOpInfo& op : set) {
        if (op.mnemonic && mnemonic == op.mnemonic) {
            return &op;
        }
    }
    return nullptr;
}
