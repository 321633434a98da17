// The enemy script machine: a stack-based interpreter that runs the subs of the loaded script
// files in place. Each object has a main context and any number of asynchronous ones; the VM
// runs the core instructions 0-93 through its own table (script_ops.h) and hands every other
// opcode to its owner's execInstr.
//
// An owner with a set of its own (the enemy) writes its list in the same shape as the core's
// (script_ops.h), in its own files, and dispatches it from execInstr through an SptOpIndex of
// SptOpRow rows, each naming a handler on the owner:
//
//   using EnemyHandler = SptInstrResult (EnemyInf::*)(SptInstrInf ins, EnemyOp op);
//   using EnemyRow = SptOpRow<EnemyOp, EnemyHandler>;
//   constexpr EnemyRow kEnemyRows[] = {SPT_ENEMY_OPS(ENEMY_ROW)};
//   constexpr SptOpIndex<EnemyRow, 300, 1001> kEnemyIndex{kEnemyRows};
//   SptInstrResult EnemyInf::execInstr() {
//       const SptInstrInf ins = currentInstr();
//       const EnemyRow* row = kEnemyIndex.find(ins.opcode());
//       return row ? (this->*row->handler)(ins, row->op) : SptInstrResult::Advance;
//   }
//
// Nothing of the core's dispatch changes for that.
//
// An instruction may end, restart or kill the object whose script is running (the owner's
// death and interrupt subs reset and rerun the scripts from inside an instruction). So contexts
// are freed only once the outermost run has finished with them, and a context restarted during
// an instruction carries on from its new place instead of stepping past it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/maths/timer.h"
#include "core/util/list.h"
#include "game/enemy/script_file.h"
#include "game/enemy/script_ops.h"

class SptInf;

inline constexpr int32_t kSptStackSize = 4096;
inline constexpr int32_t kSptInterpCount = 8;
// Stack entry tags.
inline constexpr uint8_t kSptTagInt = 'i';
inline constexpr uint8_t kSptTagFloat = 'f';
// A context that executes this many instructions in one run is taken to be stuck and ended.
inline constexpr int32_t kSptMaxStepsPerRun = 100000;
// Asynchronous contexts one object may have at once; a start beyond fails like a bad call.
inline constexpr int32_t kSptMaxAsyncContexts = 1024;
// Runs nested inside instructions (death subs that kill, and so on) stop at this depth.
inline constexpr int32_t kSptMaxRunDepth = 16;
// SptContextInf::m_flags: the bit opcodes 18 and 19 set and clear.
inline constexpr uint32_t kSptContextFlagAsync = 1u << 0;

// What an owner's instruction tells the run loop. Any other value advances, as 0 does.
enum class SptInstrResult : int32_t {
    Stop = -1,   // stop this context for this frame: the clock stays, interpolators step
    Advance = 0, // drop its stack operands and go on with the next instruction
    Stay = 1,    // test the same instruction again
};

// One dispatch row of an instruction set: the opcode, whether it keeps its stack operands,
// and the member function of the machine that runs it.
template <class Op, class Handler>
struct SptOpRow {
    Op op;
    SptStack stack;
    Handler handler;
};

// The rows of one set by opcode in constant time, over the opcodes First to Last. Built at
// compile time: a row outside the range, or two rows for one opcode, does not compile.
template <class Row, int16_t First, int16_t Last>
class SptOpIndex {
public:
    template <size_t N>
    consteval explicit SptOpIndex(const Row (&rows)[N]) {
        for (const Row& row : rows) {
            const int32_t at = static_cast<int32_t>(row.op) - First;
            if (at < 0 || at > Last - First || m_rows[static_cast<size_t>(at)]) {
                outOfRangeOrTwice();
            }
            m_rows[static_cast<size_t>(at)] = &row;
        }
    }
    [[nodiscard]] constexpr const Row* find(int16_t opcode) const {
        const int32_t at = static_cast<int32_t>(opcode) - First;
        return at >= 0 && at <= Last - First ? m_rows[static_cast<size_t>(at)] : nullptr;
    }

private:
    // Not constexpr: reaching it stops the compile.
    static void outOfRangeOrTwice() {}
    std::array<const Row*, static_cast<size_t>(Last - First + 1)> m_rows{};
};

struct SptInterpSource {
    int32_t subIndex = -1;
    int32_t offset = -1;
};

struct SptContextInf {
    float m_time = 0.0f;
    int32_t m_subIndex = -1;
    int32_t m_offset = -1;
    alignas(4) uint8_t m_stack[kSptStackSize] = {};
    int32_t m_stackPtr = 0;
    int32_t m_frameBase = 0;
    int32_t m_asyncId = -1;
    SptInf* m_owner = nullptr;
    int32_t m_asyncWord = 0;
    uint32_t m_difficultyMask = 0xff;
    Interp1Inf m_interps[kSptInterpCount];
    SptInterpSource m_interpSources[kSptInterpCount];
    uint32_t m_flags = 0;

    // Bookkeeping of this program beyond the record.
    uint32_t m_restartCount = 0;   // grows whenever the context is moved or reset from outside
    bool m_inRun = false;          // an instruction of this context is executing further up
    const char* m_fault = nullptr; // why the running instruction failed

    [[nodiscard]] bool isRunning() const { return m_subIndex != -1 && m_offset != -1; }
    void end() {
        m_subIndex = -1;
        m_offset = -1;
    }
};

using SptContextNode = ListNode<SptContextInf>;

class SptInf {
public:
    SptInf();
    SptInf(const SptInf&) = delete;
    SptInf& operator=(const SptInf&) = delete;
    virtual ~SptInf();

    // The owner's instructions: every opcode the core set leaves out. Works on the current
    // context's current instruction.
    virtual SptInstrResult execInstr();
    virtual int32_t getIntVar(int32_t id);
    virtual int32_t* getIntVarPtr(int32_t id);
    virtual float getFloatVar(int32_t id);
    virtual float* getFloatVarPtr(int32_t id);

    // Runs every context once, main first; -1 when the main context has ended.
    int32_t runScripts(float speed);
    // Runs one context's due instructions and advances its clock; -1 when it has ended.
    int32_t runContext(SptContextInf* ctx, float speed);
    // Enters the sub named by the source's current instruction in the target; 0 or -1.
    int32_t callSub(SptContextInf* source, SptContextInf* target, int32_t firstArg);
    // Starts an asynchronous context on the sub the current instruction names; 0 or -1.
    int32_t startAsync(int32_t asyncId, int32_t firstArg);
    // Sets the current context's sub index (-1 when there is no such sub).
    void findSub(const char* name);
    // findSub, then offset and time 0; the stack stays as it is.
    void jumpToSub(const char* name);
    [[nodiscard]] SptInstrInf currentInstr() const;

    // Parameter i of the current instruction after variable resolution.
    int32_t getIntParam(int32_t i);
    float getFloatParam(int32_t i);
    // A call argument's integer value; a stack reference pops.
    int32_t resolveIntArg(int32_t i, int32_t value);
    // A raw parameter word with its variable bit, for parameters placed after a string; stack
    // references are looked at, not popped.
    int32_t resolveIntValue(int32_t value, bool isVar);
    float resolveFloatValue(float value, bool isVar);
    // Addresses of variable parameters (parameter 0 for integers); null when there is none.
    int32_t* getIntParamPtr();
    float* getFloatParamPtr(int32_t i);

    void resetContext(SptContextInf* ctx);
    void resetScript();
    void freeAsyncContexts();

    // Marks the running context failed: it ends once the instruction returns.
    void faultContext(const char* reason);

    SptContextInf* m_currentContext = nullptr;
    SptContextInf m_mainContext;
    SptResourceInf* m_resource = nullptr;
    SptContextNode m_contextList;
    // Instructions one context may execute in one run (the fuzz targets lower it).
    int32_t m_stepLimit = kSptMaxStepsPerRun;

private:
    struct AsyncContext {
        SptContextNode node;
        SptContextInf ctx;
    };
    // What the run loop does after an instruction: advance past it (dropping its stack operands
    // unless it manages the stack itself), nothing more (it moved, or is to be tested again),
    // stop for this frame, or end the context.
    enum class Step { Advance, Moved, Stay, Stop, Ended };
    using CoreHandler = Step (SptInf::*)(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    using CoreRow = SptOpRow<SptOp, CoreHandler>;
    static const CoreRow kCoreRows[];
    static const SptOpIndex<CoreRow, kSptCoreFirst, kSptCoreLast> kCoreIndex;

    // The core instructions, by concern.
    Step opNothing(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opEnd(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opReturn(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opCall(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opJump(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opAsync(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opAsyncControl(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opWait(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opFrame(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opPushPop(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opIntArith(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opFloatArith(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opFloatCompare(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opUnary(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opDecrement(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opCirclePos(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opAngle(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opDistance(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opRotate(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    Step opInterp(SptContextInf* ctx, SptInstrInf ins, SptOp op);
    bool needVar(const void* p);

    Step runOwner(SptContextInf* ctx);
    bool advance(SptContextInf* ctx, SptInstrInf ins, bool drop);
    void stepInterps(SptContextInf* ctx);
    bool jump(SptContextInf* ctx, SptInstrInf ins);
    Step doReturn(SptContextInf* ctx);
    SptContextInf* findAsync(int32_t id);

    // Stack and variable access on a context, checked.
    bool push(SptContextInf* ctx, uint8_t tag, uint32_t bits);
    bool pop(SptContextInf* ctx, uint8_t* tag, uint32_t* bits);
    int32_t popInt(SptContextInf* ctx);
    float popFloat(SptContextInf* ctx);
    bool pushInt(SptContextInf* ctx, int32_t v);
    bool pushFloat(SptContextInf* ctx, float v);
    uint8_t* localAt(SptContextInf* ctx, int32_t offset);
    bool stackEntry(SptContextInf* ctx, int32_t depth, uint8_t* tag, uint32_t* bits);
    int32_t intParamWord(SptInstrInf ins, int32_t i, bool popStack);
    float floatParamWord(SptInstrInf ins, int32_t i, bool popStack);
    int32_t intValue(int32_t value, bool isVar, bool popStack);
    float floatValue(float value, bool isVar, bool popStack);
    float* floatVarPtr(SptContextInf* ctx, SptInstrInf ins, int32_t i);

    void retire(SptContextNode* node);
    void flushRetired();
    int32_t asyncCount() const;

    int32_t m_runDepth = 0;
    uint32_t m_listSerial = 0; // grows whenever the list is emptied
    std::vector<std::unique_ptr<AsyncContext>> m_retired;
};
