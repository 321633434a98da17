/*
 * Executes enemy script bytecode on a main context and a list of asynchronous ones. On each call
 * runScripts steps the main context and then the linked ones through runContext, which executes
 * the instructions whose time the context's clock has reached: core opcodes go to the op handlers,
 * the rest to the owner's execInstr. Handlers find their parameters through m_currentContext, so
 * code that switches context has to put it back. Operands, call headers and locals share one byte
 * stack per context. Errors are noted by faultContext and acted on by runContext once the handler
 * returns, and contexts taken off the list are freed when m_runDepth is back at zero.
 */
#include "game/enemy/script_vm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/maths/rng.h"
#include "core/util/list.h"
#include "core/util/wrap.h"

namespace {

uint32_t floatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}
float bitsFloat(uint32_t b) {
    return std::bit_cast<float>(b);
}

// The offset is in bytes and the caller has checked it. memcpy is used because locals and entries
// may lie at offsets that are not multiples of four.
int32_t readStackWord(const SptContextInf* ctx, int32_t at) {
    int32_t v;
    std::memcpy(&v, ctx->m_stack + at, 4);
    return v;
}
void writeStackWord(SptContextInf* ctx, int32_t at, uint32_t v) {
    std::memcpy(ctx->m_stack + at, &v, 4);
}

} // namespace

// The list head stands for the main context, so findAsync, which starts at the head, can return
// it, while walks that start at next pass it by.
SptInf::SptInf() {
    m_contextList.owner = &m_mainContext;
    resetScript();
    resetContext(&m_mainContext);
}

SptInf::~SptInf() {
    freeAsyncContexts();
    flushRetired();
}

// Without an override, an opcode outside the core set is passed over and its stack bytes are
// dropped.
SptInstrResult SptInf::execInstr() {
    return SptInstrResult::Advance;
}
int32_t SptInf::getIntVar(int32_t) {
    return 0;
}
// Null makes needVar fault the context, so a script that writes to a variable the owner does not
// provide is ended.
int32_t* SptInf::getIntVarPtr(int32_t) {
    return nullptr;
}
float SptInf::getFloatVar(int32_t) {
    return 0.0f;
}
float* SptInf::getFloatVarPtr(int32_t) {
    return nullptr;
}

// ---- contexts and the list ----

void SptInf::resetContext(SptContextInf* ctx) {
    // Empties the stack and idles the interpolators; an endTime of 0 is what stepInterps takes as
    // idle. Position, clock and links are left alone.
    ctx->m_stackPtr = 0;
    ctx->m_frameBase = 0;
    for (Interp1Inf& ip : ctx->m_interps) {
        ip.endTime = 0;
        ip.timer.control &= ~1u;
    }
}

// Leaves the main context ended, so a sub has to be chosen with jumpToSub or callSub before
// runScripts does anything again. May be called from inside an instruction: the raised restart
// count tells runOwner that the position it knew is gone, and clearing m_inRun lets the context be
// run anew.
void SptInf::resetScript() {
    SptContextInf& main = m_mainContext;
    main.m_flags &= ~kSptContextFlagAsync;
    main.m_time = 0.0f;
    main.end();
    main.m_asyncId = -1;
    main.m_owner = this;
    main.m_asyncWord = 0;
    for (Interp1Inf& ip : main.m_interps) {
        ip.endTime = 0;
    }
    main.m_stackPtr = 0;
    main.m_frameBase = 0;
    ++main.m_restartCount;
    main.m_inRun = false;
    m_currentContext = &main;
    // Contexts still linked are ended and freed like the others.
    freeAsyncContexts();
}

void SptInf::freeAsyncContexts() {
    for (SptContextNode* node = m_contextList.next; node;) {
        SptContextNode* next = node->next;
        // Ended and counted as restarted, so that a run of this context further up stops in
        // runOwner instead of advancing.
        node->owner->end();
        ++node->owner->m_restartCount;
        retire(node);
        node = next;
    }
    m_contextList.next = nullptr;
    // runScripts compares this serial after each context it runs. Without the change it would go
    // on from a node whose links retire has cleared.
    ++m_listSerial;
    if (m_runDepth == 0) {
        flushRetired();
    }
}

// Expects a node that is already off the list or about to be dropped with it. The cast back to the
// AsyncContext needs the node to stay its first member, which is why the type must be standard
// layout.
void SptInf::retire(SptContextNode* node) {
    static_assert(std::is_standard_layout_v<AsyncContext>);
    node->next = nullptr;
    node->prev = nullptr;
    // A running instruction may still be using it: freed once the outermost run is over.
    m_retired.emplace_back(reinterpret_cast<AsyncContext*>(node));
}

void SptInf::flushRetired() {
    m_retired.clear();
}

// Contexts that have ended but are not yet unlinked still count, so they use up places under the
// limit in startAsync.
int32_t SptInf::asyncCount() const {
    int32_t n = 0;
    for (const SptContextNode* node = m_contextList.next; node; node = node->next) {
        ++n;
    }
    return n;
}

// The search begins at the head, so id -1, which resetScript gives the main context, finds the
// main one even though contexts started without an id carry -1 too. With duplicate ids the first
// in the list is taken.
SptContextInf* SptInf::findAsync(int32_t id) {
    for (SptContextNode* node = &m_contextList; node; node = node->next) {
        if (node->owner->m_asyncId == id) {
            return node->owner;
        }
    }
    return nullptr;
}

// ---- subs ----

void SptInf::findSub(const char* name) {
    SptContextInf* ctx = m_currentContext;
    // An unknown name leaves -1, which callSub tests for. Offset and clock keep their old values
    // here; jumpToSub and callSub set them to zero.
    ctx->m_subIndex = m_resource ? m_resource->findSubIndex(name) : -1;
    // Moved from outside: a run of this context further up sees it and lets it be run again.
    ++ctx->m_restartCount;
    ctx->m_inRun = false;
}

void SptInf::jumpToSub(const char* name) {
    findSub(name);
    m_currentContext->m_offset = 0;
    m_currentContext->m_time = 0.0f;
}

// Gives an empty instruction when there is no sub or the offset is outside its code. The parameter
// getters depend on this offset, so a handler must read its parameters before it moves the
// context.
SptInstrInf SptInf::currentInstr() const {
    const SptContextInf* ctx = m_currentContext;
    if (!ctx || !m_resource) {
        return {};
    }
    const SptSubEntry* sub = m_resource->subAt(ctx->m_subIndex);
    if (!sub || ctx->m_offset < 0 || static_cast<uint32_t>(ctx->m_offset) >= sub->codeSize) {
        return {};
    }
    return SptInstrInf(sub->code() + ctx->m_offset);
}

// ---- stack and variables ----

void SptInf::faultContext(const char* reason) {
    // The first reason is kept, since later ones tend to follow from it. The text is stored as a
    // pointer and must outlive the run. Nothing stops here: the caller carries on with a harmless
    // value until it returns to runContext.
    if (m_currentContext && !m_currentContext->m_fault) {
        m_currentContext->m_fault = reason;
    }
}

// An entry takes 8 bytes: the tag in the first, the value in the last four. With the stack pointer
// at 16 the tag goes to 16, the value to 20, and the pointer becomes 24.
bool SptInf::push(SptContextInf* ctx, uint8_t tag, uint32_t bits) {
    int32_t sp = ctx->m_stackPtr;
    if (sp < 0 || sp > kSptStackSize - 8) {
        faultContext("stack overflow");
        return false;
    }
    ctx->m_stack[sp] = tag;
    writeStackWord(ctx, sp + 4, bits);
    ctx->m_stackPtr = sp + 8;
    return true;
}

bool SptInf::pop(SptContextInf* ctx, uint8_t* tag, uint32_t* bits) {
    int32_t sp = ctx->m_stackPtr;
    // A refused pop leaves the stack pointer alone and hands back an integer zero, so callers can
    // finish their sum before the fault ends the context.
    if (sp < 8 || sp > kSptStackSize) {
        faultContext("pop from an empty stack");
        *tag = kSptTagInt;
        *bits = 0;
        return false;
    }
    sp -= 8;
    *tag = ctx->m_stack[sp];
    *bits = static_cast<uint32_t>(readStackWord(ctx, sp + 4));
    ctx->m_stackPtr = sp;
    return true;
}

namespace {
// The tag decides between converting and copying: an entry pushed as the integer 3 is popped by
// popFloat as 3.0, not as the float with the bits of 3.
int32_t entryAsInt(uint8_t tag, uint32_t bits) {
    return tag == kSptTagFloat ? floatToInt(bitsFloat(bits)) : static_cast<int32_t>(bits);
}
float entryAsFloat(uint8_t tag, uint32_t bits) {
    return tag == kSptTagInt ? static_cast<float>(static_cast<int32_t>(bits)) : bitsFloat(bits);
}
} // namespace

int32_t SptInf::popInt(SptContextInf* ctx) {
    uint8_t tag;
    uint32_t bits;
    pop(ctx, &tag, &bits);
    return entryAsInt(tag, bits);
}

float SptInf::popFloat(SptContextInf* ctx) {
    uint8_t tag;
    uint32_t bits;
    pop(ctx, &tag, &bits);
    return entryAsFloat(tag, bits);
}

bool SptInf::pushInt(SptContextInf* ctx, int32_t v) {
    return push(ctx, kSptTagInt, static_cast<uint32_t>(v));
}
bool SptInf::pushFloat(SptContextInf* ctx, float v) {
    return push(ctx, kSptTagFloat, floatBits(v));
}

// Locals are untagged 4-byte words counted in bytes from the frame base. The sum is done in 64
// bits so that a huge offset from the script cannot wrap round the range check.
uint8_t* SptInf::localAt(SptContextInf* ctx, int32_t offset) {
    int64_t at = static_cast<int64_t>(ctx->m_frameBase) + offset;
    if (offset < 0 || at < 0 || at + 4 > kSptStackSize) {
        faultContext("local outside the stack");
        return nullptr;
    }
    return ctx->m_stack + at;
}

bool SptInf::stackEntry(SptContextInf* ctx, int32_t depth, uint8_t* tag, uint32_t* bits) {
    // Depth 1 is the top entry. With the stack pointer at 24, depth 2 gives 8, the entry in bytes
    // 8 to 15.
    int64_t at = static_cast<int64_t>(ctx->m_stackPtr) - 8 * static_cast<int64_t>(depth);
    if (at < 0 || at + 8 > kSptStackSize) {
        faultContext("stack reference below the bottom of the stack");
        *tag = kSptTagInt;
        *bits = 0;
        return false;
    }
    *tag = ctx->m_stack[at];
    *bits = static_cast<uint32_t>(readStackWord(ctx, static_cast<int32_t>(at) + 4));
    return true;
}

// When the variable bit is set, the word is a reference: 8 is the local at frame base + 8, -2 is
// the second stack entry from the top, and -105 is variable -105 of the owner.
int32_t SptInf::intValue(int32_t value, bool isVar, bool popStack) {
    if (!isVar) {
        return value;
    }
    SptContextInf* ctx = m_currentContext;
    if (value >= 0) {
        uint8_t* p = localAt(ctx, value);
        return p ? readStackWord(ctx, static_cast<int32_t>(p - ctx->m_stack)) : 0;
    }
    if (value >= -100) {
        // With popStack the depth is ignored: -1 and -3 alike take the top entry. Without it the
        // entry stays, to be removed later by the instruction's drop count.
        if (popStack) {
            return popInt(ctx);
        }
        uint8_t tag;
        uint32_t bits;
        stackEntry(ctx, -value, &tag, &bits);
        return entryAsInt(tag, bits);
    }
    return getIntVar(value);
}

// The same scheme as intValue with the reference itself stored as a float, so local 8 is written
// 8.0. Values between -1 and 0, those under -100 and NaN fall through to the owner's variables.
float SptInf::floatValue(float value, bool isVar, bool popStack) {
    if (!isVar) {
        return value;
    }
    SptContextInf* ctx = m_currentContext;
    if (value >= 0.0f) {
        uint8_t* p = localAt(ctx, floatToInt(value));
        return p ? bitsFloat(static_cast<uint32_t>(
                       readStackWord(ctx, static_cast<int32_t>(p - ctx->m_stack))))
                 : 0.0f;
    }
    if (value <= -1.0f && value >= -100.0f) {
        if (popStack) {
            return popFloat(ctx);
        }
        uint8_t tag;
        uint32_t bits;
        stackEntry(ctx, floatToInt(-value), &tag, &bits);
        return entryAsFloat(tag, bits);
    }
    return getFloatVar(floatToInt(value));
}

// Parameter i is the word at byte 16 + 4 * i, so parameter 2 is at byte 24. This holds only while
// no string comes before it; callSub and opAsync work out offsets after a string themselves.
int32_t SptInf::intParamWord(SptInstrInf ins, int32_t i, bool popStack) {
    uint32_t w = 0;
    if (!ins || !ins.word(kSptInstrHeaderSize + 4u * static_cast<uint32_t>(i), &w)) {
        faultContext("parameter past the end of its instruction");
        return 0;
    }
    return intValue(static_cast<int32_t>(w), ins.isVar(i), popStack);
}

float SptInf::floatParamWord(SptInstrInf ins, int32_t i, bool popStack) {
    uint32_t w = 0;
    if (!ins || !ins.word(kSptInstrHeaderSize + 4u * static_cast<uint32_t>(i), &w)) {
        faultContext("parameter past the end of its instruction");
        return 0.0f;
    }
    return floatValue(bitsFloat(w), ins.isVar(i), popStack);
}

// Stack operands are looked at, not popped. An instruction can therefore name -1 and -2 for two
// operands, and advance drops them together afterwards.
int32_t SptInf::getIntParam(int32_t i) {
    return intParamWord(currentInstr(), i, false);
}
float SptInf::getFloatParam(int32_t i) {
    return floatParamWord(currentInstr(), i, false);
}

// Pops its stack operand, as callSub needs for arguments; resolveIntValue below leaves it in
// place.
int32_t SptInf::resolveIntArg(int32_t i, int32_t value) {
    return intValue(value, currentInstr().isVar(i), true);
}
int32_t SptInf::resolveIntValue(int32_t value, bool isVar) {
    return intValue(value, isVar, false);
}
float SptInf::resolveFloatValue(float value, bool isVar) {
    return floatValue(value, isVar, false);
}

int32_t* SptInf::getIntParamPtr() {
    SptInstrInf ins = currentInstr();
    uint32_t w = 0;
    if (!ins || !ins.isVar(0) || !ins.word(kSptInstrHeaderSize, &w)) {
        return nullptr;
    }
    int32_t v = static_cast<int32_t>(w);
    // Negative references go to the owner, those from -1 to -100 included: a stack entry cannot be
    // a target.
    if (v < 0) {
        return getIntVarPtr(v);
    }
    uint8_t* p = localAt(m_currentContext, v);
    // The stack is aligned: so is a local whose offset from it is.
    if (!p || ((p - m_currentContext->m_stack) & 3) != 0) {
        return nullptr;
    }
    return reinterpret_cast<int32_t*>(p);
}

// Context and instruction are passed in because stepInterps asks about an instruction executed
// earlier. A local outside the stack gives null without a fault, so there it merely skips the
// write, while handlers turn the null into a fault through needVar.
float* SptInf::floatVarPtr(SptContextInf* ctx, SptInstrInf ins, int32_t i) {
    uint32_t w = 0;
    if (!ins || !ins.isVar(i) ||
        !ins.word(kSptInstrHeaderSize + 4u * static_cast<uint32_t>(i), &w)) {
        return nullptr;
    }
    float f = bitsFloat(w);
    // Written as a negation so that NaN takes this branch and never reaches the local offset
    // below.
    if (!(f >= 0.0f)) {
        return getFloatVarPtr(floatToInt(f));
    }
    int64_t at = static_cast<int64_t>(ctx->m_frameBase) + floatToInt(f);
    if (at < 0 || at + 4 > kSptStackSize || (at & 3) != 0) {
        return nullptr;
    }
    return reinterpret_cast<float*>(ctx->m_stack + at);
}

float* SptInf::getFloatParamPtr(int32_t i) {
    return floatVarPtr(m_currentContext, currentInstr(), i);
}

// ---- calls ----

int32_t SptInf::callSub(SptContextInf* source, SptContextInf* target, int32_t firstArg) {
    SptContextInf* previous = m_currentContext;
    m_currentContext = source;
    SptInstrInf ins = currentInstr();
    auto name = ins ? ins.stringAt(kSptInstrHeaderSize) : std::span<const uint8_t>{};
    uint32_t after = ins ? ins.afterString(kSptInstrHeaderSize) : 0;
    if (after == 0 || std::find(name.begin(), name.end(), 0) == name.end()) {
        faultContext("call without a sub name");
        m_currentContext = previous;
        return -1;
    }
    // Steps over the id word, so that the argument records begin at the same place for both forms.
    if (firstArg == 1) {
        after += 4;
    }
    const int32_t s = target->m_stackPtr;
    // The header is four words: stack pointer, clock, offset and sub index. An empty stack puts it
    // at 4, so the arguments begin at 20 and the callee's frame base differs from 0, which
    // doReturn takes as a frame entered without a call.
    const int32_t header = s == 0 ? 4 : s;
    const int32_t argBase = header + 16;
    // paramCount includes the name and the id: an asyncid with 4 parameters has 4 - 2 = 2
    // arguments.
    const int32_t count = ins.paramCount() > firstArg + 1 ? ins.paramCount() - (firstArg + 1) : 0;
    if (s < 0 || argBase + 4 * count > kSptStackSize) {
        faultContext("call frame does not fit on the stack");
        m_currentContext = previous;
        return -1;
    }
    if (s == 0) {
        writeStackWord(target, 0, 0);
    }
    // Each argument is an 8-byte record: source type, wanted type, two bytes not used here, then
    // the value. Stack arguments are popped from the source in this order, so the one for the
    // first parameter must have been pushed last.
    for (int32_t j = 0; j < count; ++j) {
        uint32_t rec = after + 8u * static_cast<uint32_t>(j);
        uint32_t value = 0;
        // This check also covers the two type bytes read below, which lie before the value in the
        // same record.
        if (!ins.word(rec + 4, &value)) {
            faultContext("call argument past the end of its instruction");
            break;
        }
        const uint8_t srcType = ins.bytes()[rec];
        const bool toFloat = ins.bytes()[rec + 1] == 'f';
        const int32_t bit = firstArg + 1 + j;
        uint32_t stored;
        if (srcType == 'f' || srcType == 'g') {
            float f = floatValue(bitsFloat(value), ins.isVar(bit), true);
            stored = toFloat ? floatBits(f) : static_cast<uint32_t>(floatToInt(f));
        } else {
            int32_t v = resolveIntArg(bit, static_cast<int32_t>(value));
            stored = toFloat ? floatBits(static_cast<float>(v)) : static_cast<uint32_t>(v);
        }
        writeStackWord(target, argBase + 4 * j, stored);
    }
    if (source->m_fault) {
        m_currentContext = previous;
        return -1;
    }
    // Written after the loop so that the saved pointer no longer counts popped arguments. A call
    // made at 32 with two stack arguments has its header at 32 but saves 16, and the caller
    // resumes at 16.
    writeStackWord(target, header, static_cast<uint32_t>(target->m_stackPtr));
    if (s == 0) {
        // Read back as a signed offset this is -1, which tells doReturn that there is no caller to
        // go back to.
        writeStackWord(target, header + 4, UINT32_MAX);
        writeStackWord(target, header + 8, UINT32_MAX);
        writeStackWord(target, header + 12, UINT32_MAX);
    } else {
        writeStackWord(target, header + 4, floatBits(source->m_time));
        writeStackWord(target, header + 8, static_cast<uint32_t>(source->m_offset));
        writeStackWord(target, header + 12, static_cast<uint32_t>(source->m_subIndex));
    }
    // The arguments are left above the pointer. The callee's frame instruction starts its locals
    // here, so they become its locals 0, 4, 8 and so on.
    target->m_stackPtr = argBase;

    m_currentContext = target;
    // A call moves the context itself: a run of it further up stays its run.
    const bool inRun = target->m_inRun;
    findSub(reinterpret_cast<const char*>(name.data()));
    target->m_inRun = inRun;
    target->m_offset = 0;
    target->m_time = 0.0f;
    if (target->m_subIndex >= 0) {
        m_currentContext = previous;
        return 0;
    }
    debugPrint("error : 未定義の関数名 %s\n", reinterpret_cast<const char*>(name.data()));
    // The source is ended, not the target: a failed asynchronous start also stops the context that
    // asked for it.
    source->end();
    m_currentContext = previous;
    return -1;
}

int32_t SptInf::startAsync(int32_t asyncId, int32_t firstArg) {
    SptContextInf* current = m_currentContext;
    if (asyncCount() >= kSptMaxAsyncContexts) {
        faultContext("too many asynchronous contexts");
        return -1;
    }
    // The context list owns it from here; retire hands it back to be freed.
    AsyncContext* async = std::make_unique<AsyncContext>().release();
    SptContextInf& ctx = async->ctx;
    ctx.m_asyncId = asyncId;
    ctx.m_owner = this;
    ctx.m_difficultyMask = current->m_difficultyMask;
    async->node.owner = &ctx;
    // New contexts go in right behind the head. One started by the main context is still reached
    // by this frame's walk in runScripts, while one started by another asynchronous context lies
    // behind the walk and begins next frame.
    linkAfter(&m_contextList, &async->node);
    if (callSub(current, &ctx, firstArg) != 0) {
        // Never ran and nothing points at it.
        unlinkNode(&async->node);
        const std::unique_ptr<AsyncContext> owned(async);
        return -1;
    }
    return 0;
}

// Undoes opFrame and callSub together. For a call at 24 with 8 bytes of locals, the frame base is
// 40 and the old base is saved at 48, with the pointer at 52. The return reads 48, then takes sub
// index, offset, clock and stack pointer from 36, 32, 28 and 24.
SptInf::Step SptInf::doReturn(SptContextInf* ctx) {
    const int32_t sp = ctx->m_stackPtr;
    if (sp < 4 || sp > kSptStackSize) {
        faultContext("return without a frame");
        return Step::Ended;
    }
    const int32_t savedBase = readStackWord(ctx, sp - 4);
    const int32_t oldBase = ctx->m_frameBase;
    if (savedBase < 0 || savedBase > kSptStackSize || oldBase < 0 || oldBase > kSptStackSize) {
        faultContext("damaged call frame");
        return Step::Ended;
    }
    ctx->m_stackPtr = oldBase;
    ctx->m_frameBase = savedBase;
    // A frame at 0 belongs to a sub started by jumpToSub on an empty stack, so no call header lies
    // below it and the context is finished.
    if (oldBase == 0) {
        ctx->end();
        return Step::Ended;
    }
    // The four header words need 16 bytes below the base.
    if (oldBase < 16) {
        faultContext("damaged call frame");
        return Step::Ended;
    }
    const int32_t subIndex = readStackWord(ctx, oldBase - 4);
    const int32_t offset = readStackWord(ctx, oldBase - 8);
    const uint32_t time = static_cast<uint32_t>(readStackWord(ctx, oldBase - 12));
    const int32_t savedSp = readStackWord(ctx, oldBase - 16);
    if (offset < 0) {
        ctx->end();
        return Step::Ended;
    }
    const SptSubEntry* sub = m_resource ? m_resource->subAt(subIndex) : nullptr;
    // The header lies on the stack that the script itself writes to, so its values are checked
    // again before execution resumes from them.
    if (!sub || !sub->isInstrStart(offset) || savedSp < 0 || savedSp > kSptStackSize) {
        faultContext("damaged call frame");
        return Step::Ended;
    }
    ctx->m_subIndex = subIndex;
    ctx->m_time = bitsFloat(time);
    ctx->m_stackPtr = savedSp;
    // Back at the call, which is passed over without dropping anything.
    ctx->m_offset = offset + SptInstrInf(sub->code() + offset).size();
    return Step::Moved;
}

// The distance counts from the jump's own start: at offset 96 a stored -32 leads to 64. The clock
// is set to the stored time, so a loop back to instructions at time 60 runs them again at the same
// pace even if the clock had reached 120.
bool SptInf::jump(SptContextInf* ctx, SptInstrInf ins) {
    uint32_t rel = 0;
    uint32_t time = 0;
    const bool read =
        ins.word(kSptInstrHeaderSize, &rel) && ins.word(kSptInstrHeaderSize + 4, &time);
    const SptSubEntry* sub = m_resource->subAt(ctx->m_subIndex);
    int64_t target = static_cast<int64_t>(ctx->m_offset) + static_cast<int32_t>(rel);
    if (!read || !sub || target < 0 || target > INT32_MAX ||
        !sub->isInstrStart(static_cast<int32_t>(target))) {
        faultContext("jump outside the sub");
        return false;
    }
    ctx->m_offset = static_cast<int32_t>(target);
    ctx->m_time = static_cast<float>(static_cast<int32_t>(time));
    return true;
}

// ---- the run loop ----

bool SptInf::advance(SptContextInf* ctx, SptInstrInf ins, bool drop) {
    // Operands that were only looked at are removed here in one go. On a fault neither the stack
    // pointer nor the offset is moved.
    if (drop) {
        int32_t bytes = ins.dropBytes();
        if (bytes > ctx->m_stackPtr) {
            faultContext("stack operands dropped below the bottom of the stack");
            return false;
        }
        ctx->m_stackPtr -= bytes;
    }
    ctx->m_offset += ins.size();
    return true;
}

SptInf::Step SptInf::runOwner(SptContextInf* ctx) {
    // execInstr may reset the script, choose another sub or run other contexts. The count,
    // compared afterwards, shows whether this context was moved, in which case adding the old
    // instruction's size would land in the wrong place.
    const uint32_t restarts = ctx->m_restartCount;
    const SptInstrResult result = execInstr();
    m_currentContext = ctx;
    if (ctx->m_restartCount != restarts) {
        // Restarted from inside the instruction: carry on from the new place.
        ctx->m_inRun = true;
        return ctx->isRunning() ? Step::Moved : Step::Ended;
    }
    if (!ctx->isRunning()) {
        return Step::Ended;
    }
    switch (result) {
    case SptInstrResult::Stop:
        return Step::Stop;
    case SptInstrResult::Stay:
        return Step::Stay;
    default:
        return Step::Advance;
    }
}

// ---- the core instructions ----

constexpr SptInf::CoreRow SptInf::kCoreRows[] = {
#define SPT_CORE_ROW(name, opcode, mnemonic, signature, handler, stack)                            \
    {SptOp::name, SptStack::stack, &SptInf::handler},
    SPT_CORE_OPS(SPT_CORE_ROW)
#undef SPT_CORE_ROW
};
// Opcodes without a row, such as 32, give null in runContext and go to the owner.
constexpr SptOpIndex<SptInf::CoreRow, kSptCoreFirst, kSptCoreLast> SptInf::kCoreIndex{kCoreRows};

bool SptInf::needVar(const void* p) {
    if (!p) {
        faultContext("target is not a variable");
    }
    return p != nullptr;
}

// The rows say Drops, so the instruction can still discard stack entries through its drop count.
SptInf::Step SptInf::opNothing(SptContextInf*, SptInstrInf, SptOp) {
    return Step::Advance;
}

// Finishes the context at once, however deep it is in calls; doReturn is the one that goes back to
// a caller.
SptInf::Step SptInf::opEnd(SptContextInf* ctx, SptInstrInf, SptOp) {
    ctx->end();
    return Step::Ended;
}

SptInf::Step SptInf::opReturn(SptContextInf* ctx, SptInstrInf, SptOp) {
    return doReturn(ctx);
}

SptInf::Step SptInf::opCall(SptContextInf* ctx, SptInstrInf, SptOp) {
    // Moved keeps runContext from adding the instruction's size to the new sub's offset; doReturn
    // adds it on the way back.
    return callSub(ctx, ctx, 0) == 0 ? Step::Moved : Step::Ended;
}

SptInf::Step SptInf::opJump(SptContextInf* ctx, SptInstrInf ins, SptOp op) {
    if (op != SptOp::Jump) {
        const int32_t v = popInt(ctx);
        // The two tests differ when the jump is not taken. A popped 5 gives false and true for jz,
        // so it advances, but false and false for jnz, so it jumps.
        if ((v == 0) != (op == SptOp::JumpIfZero)) {
            return Step::Advance;
        }
    }
    return jump(ctx, ins) ? Step::Moved : Step::Ended;
}

SptInf::Step SptInf::opAsync(SptContextInf*, SptInstrInf ins, SptOp op) {
    int32_t id = -1;
    int32_t first = 0;
    if (op == SptOp::AsyncId) {
        uint32_t after = ins.afterString(kSptInstrHeaderSize);
        uint32_t w = 0;
        if (after == 0 || !ins.word(after, &w)) {
            faultContext("asynchronous start without its id");
            return Step::Ended;
        }
        // The id sits after the string, yet it is parameter 1, so its variable bit is bit 1
        // whatever the length of the name.
        id = resolveIntValue(static_cast<int32_t>(w), ins.isVar(1));
        first = 1;
    }
    return startAsync(id, first) == 0 ? Step::Advance : Step::Ended;
}

SptInf::Step SptInf::opAsyncControl(SptContextInf*, SptInstrInf, SptOp op) {
    if (op == SptOp::KillAllAsync) {
        // The contexts are only ended; runScripts unlinks them when running them gives -1. The
        // main context is spared. An asynchronous context that executes this ends itself as well,
        // which runContext notices after the handler.
        for (SptContextNode* node = m_contextList.next; node; node = node->next) {
            node->owner->end();
        }
        return Step::Advance;
    }
    const int32_t id = getIntParam(0);
    const int32_t value = op == SptOp::SetAsyncWord ? getIntParam(1) : 0;
    SptContextInf* c = findAsync(id);
    // An id that is not in the list is ignored, as the context may simply have finished earlier.
    if (!c) {
        return Step::Advance;
    }
    switch (op) {
    case SptOp::KillAsync:
        c->end();
        break;
    case SptOp::SetAsyncFlag:
        c->m_flags |= kSptContextFlagAsync;
        break;
    case SptOp::ClearAsyncFlag:
        c->m_flags &= ~kSptContextFlagAsync;
        break;
    default:
        c->m_asyncWord = value;
        break;
    }
    return Step::Advance;
}

SptInf::Step SptInf::opWait(SptContextInf* ctx, SptInstrInf, SptOp op) {
    // Waiting turns the clock back: at time 30 a wait of 10 leaves 20, so the next instruction
    // marked 30 runs ten frames later at speed 1. The interpolators go on meanwhile.
    ctx->m_time -= op == SptOp::Wait ? static_cast<float>(getIntParam(0)) : getFloatParam(0);
    return Step::Advance;
}

SptInf::Step SptInf::opFrame(SptContextInf* ctx, SptInstrInf, SptOp op) {
    const int32_t sp = ctx->m_stackPtr;
    if (op == SptOp::EnterFrame) {
        const int32_t n = getIntParam(0);
        if (n < 0) {
            faultContext("frame of negative size");
            return Step::Ended;
        }
        // The frame must hold its locals and the saved frame base.
        if (static_cast<int64_t>(sp) + n + 4 > kSptStackSize) {
            return Step::Advance;
        }
        // The old base goes right after the n bytes of locals, where opReturn and LeaveFrame look
        // for it just under the stack pointer. The locals are not cleared, since they may already
        // hold the call's arguments.
        writeStackWord(ctx, sp + n, static_cast<uint32_t>(ctx->m_frameBase));
        ctx->m_frameBase = sp;
        ctx->m_stackPtr = sp + n + 4;
        return Step::Advance;
    }
    const int32_t saved = sp >= 4 ? readStackWord(ctx, sp - 4) : -1;
    if (saved < 0 || saved > kSptStackSize) {
        faultContext("leaving a frame that was not entered");
        return Step::Ended;
    }
    // Cuts the stack back to where the frame began, which discards the locals and whatever was
    // pushed above them.
    ctx->m_stackPtr = ctx->m_frameBase;
    ctx->m_frameBase = saved;
    return Step::Advance;
}

SptInf::Step SptInf::opPushPop(SptContextInf* ctx, SptInstrInf ins, SptOp op) {
    switch (op) {
    case SptOp::PushInt:
        // A parameter that refers to the stack is popped and pushed again, now tagged as an
        // integer; PushFloat does the same for floats, so both can convert the top entry.
        pushInt(ctx, intParamWord(ins, 0, true));
        return Step::Advance;
    case SptOp::PushFloat:
        pushFloat(ctx, floatParamWord(ins, 0, true));
        return Step::Advance;
    case SptOp::PopInt: {
        // The target is settled before the pop, so a bad one faults with the stack still as it
        // was.
        int32_t* p = getIntParamPtr();
        if (!needVar(p)) {
            return Step::Ended;
        }
        *p = popInt(ctx);
        return Step::Advance;
    }
    default: {
        float* p = getFloatParamPtr(0);
        if (!needVar(p)) {
            return Step::Ended;
        }
        *p = popFloat(ctx);
        return Step::Advance;
    }
    }
}

SptInf::Step SptInf::opIntArith(SptContextInf* ctx, SptInstrInf, SptOp op) {
    // The right operand was pushed last: pushing 7, then 2, then executing subi gives 5.
    const int32_t b = popInt(ctx);
    const int32_t a = popInt(ctx);
    int32_t r = 0;
    switch (op) {
    case SptOp::AddInt:
        r = wrapAdd(a, b);
        break;
    case SptOp::SubInt:
        r = wrapSub(a, b);
        break;
    case SptOp::MulInt:
        r = wrapMul(a, b);
        break;
    case SptOp::DivInt:
    case SptOp::ModInt:
        // Both cases are undefined in C++ and may trap in hardware, so they end the context
        // instead.
        if (b == 0 || (a == INT32_MIN && b == -1)) {
            faultContext(b == 0 ? "integer division by zero" : "integer division overflow");
            return Step::Ended;
        }
        // Both round toward zero: -7 and 2 give -3 and remainder -1.
        r = op == SptOp::ModInt ? a % b : a / b;
        break;
    case SptOp::EqInt:
        r = a == b;
        break;
    case SptOp::NeInt:
        r = a != b;
        break;
    case SptOp::LtInt:
        r = a < b;
        break;
    case SptOp::LeInt:
        r = a <= b;
        break;
    case SptOp::GtInt:
        r = a > b;
        break;
    case SptOp::GeInt:
        r = a >= b;
        break;
    // Or and And are logical and give 0 or 1, while the remaining cases work on bits. For 6 and 3,
    // or gives 1, bor 7, xor 5, and 1, band 2.
    case SptOp::Or:
        r = a || b;
        break;
    case SptOp::And:
        r = a && b;
        break;
    case SptOp::Xor:
        r = a ^ b;
        break;
    case SptOp::BitOr:
        r = a | b;
        break;
    default:
        r = a & b;
        break;
    }
    pushInt(ctx, r);
    return Step::Advance;
}

SptInf::Step SptInf::opFloatArith(SptContextInf* ctx, SptInstrInf, SptOp op) {
    const float b = popFloat(ctx);
    const float a = popFloat(ctx);
    float r = 0.0f;
    switch (op) {
    case SptOp::AddFloat:
        r = a + b;
        break;
    case SptOp::SubFloat:
        r = a - b;
        break;
    case SptOp::MulFloat:
        r = a * b;
        break;
    default:
        r = a / b;
        break;
    }
    pushFloat(ctx, r);
    return Step::Advance;
}

// The result is pushed as an integer, ready for jz or jnz. With a NaN operand nef gives 1 and the
// other comparisons 0.
SptInf::Step SptInf::opFloatCompare(SptContextInf* ctx, SptInstrInf, SptOp op) {
    const float b = popFloat(ctx);
    const float a = popFloat(ctx);
    bool r = false;
    switch (op) {
    case SptOp::EqFloat:
        r = a == b;
        break;
    case SptOp::NeFloat:
        r = a != b;
        break;
    case SptOp::LtFloat:
        r = a < b;
        break;
    case SptOp::LeFloat:
        r = a <= b;
        break;
    case SptOp::GtFloat:
        r = a > b;
        break;
    default:
        r = a >= b;
        break;
    }
    pushInt(ctx, r ? 1 : 0);
    return Step::Advance;
}

SptInf::Step SptInf::opUnary(SptContextInf* ctx, SptInstrInf, SptOp op) {
    switch (op) {
    case SptOp::NotInt:
        pushInt(ctx, popInt(ctx) == 0 ? 1 : 0);
        break;
    case SptOp::NotFloat:
        // The answer is an integer although the operand is read as a float.
        pushInt(ctx, popFloat(ctx) == 0.0f ? 1 : 0);
        break;
    case SptOp::NegInt:
        // Plain negation of INT32_MIN would overflow, so the subtraction goes through the wrap
        // helper.
        pushInt(ctx, wrapSub(0, popInt(ctx)));
        break;
    case SptOp::NegFloat:
        pushFloat(ctx, -popFloat(ctx));
        break;
    case SptOp::Sin:
        pushFloat(ctx, floatSin(popFloat(ctx)));
        break;
    case SptOp::Cos:
        pushFloat(ctx, floatCos(popFloat(ctx)));
        break;
    default:
        pushFloat(ctx, std::sqrt(popFloat(ctx)));
        break;
    }
    return Step::Advance;
}

SptInf::Step SptInf::opDecrement(SptContextInf* ctx, SptInstrInf, SptOp) {
    int32_t* p = getIntParamPtr();
    if (!needVar(p)) {
        return Step::Ended;
    }
    const int32_t v = *p;
    // The value before the decrement is pushed. A loop that tests with dec and jnz on a counter of
    // 3 sees 3, 2, 1 and then 0, so it goes round three times and leaves the variable at -1.
    pushInt(ctx, v);
    *p = wrapSub(v, 1);
    return Step::Advance;
}

SptInf::Step SptInf::opCirclePos(SptContextInf*, SptInstrInf, SptOp op) {
    float* x = getFloatParamPtr(0);
    float* y = getFloatParamPtr(1);
    // Parameters 2 and 3 are angle and radius for CirclePos, but both describe the radius for
    // RandomCirclePos, which draws its angle.
    const float a = getFloatParam(2);
    const float b = getFloatParam(3);
    if (!needVar(x) || !needVar(y)) {
        return Step::Ended;
    }
    float angle = a;
    float radius = b;
    if (op == SptOp::RandomCirclePos) {
        // Two numbers are drawn, angle first. Changing the count or order of draws would shift
        // what later users of g_gameRng get.
        const float s1 = rngSigned(&g_gameRng);
        const float s2 = rngSigned(&g_gameRng);
        angle = s1 * kPi;
        radius = a + s2 * (b - a);
    }
    angle = wrapAngleValue(angle);
    float s;
    float c;
    floatSinCos(angle, &s, &c);
    *x = radius * c;
    *y = radius * s;
    return Step::Advance;
}

SptInf::Step SptInf::opAngle(SptContextInf*, SptInstrInf, SptOp op) {
    float* p = getFloatParamPtr(0);
    if (op == SptOp::WrapAngle) {
        if (!needVar(p)) {
            return Step::Ended;
        }
        *p = wrapAngleValue(*p);
        return Step::Advance;
    }
    if (op == SptOp::AngleTo) {
        const float x1 = getFloatParam(1);
        const float y1 = getFloatParam(2);
        const float x2 = getFloatParam(3);
        const float y2 = getFloatParam(4);
        if (!needVar(p)) {
            return Step::Ended;
        }
        *p = floatAtan2(y2 - y1, x2 - x1);
        return Step::Advance;
    }
    const float a = getFloatParam(1);
    const float b = getFloatParam(2);
    if (!needVar(p)) {
        return Step::Ended;
    }
    // One correction brings the difference into [-pi, pi].
    float d = b - a;
    // With a = -3 and b = 3 the plain difference is 6, so a is moved up a turn and d becomes about
    // -0.28, the short way round. One correction is enough while both angles are within [-pi, pi].
    if (b - a > kPi) {
        d = b - (a + kTwoPi);
    } else if (a - b > kPi) {
        d = b - (a - kTwoPi);
    }
    *p = d;
    return Step::Advance;
}

SptInf::Step SptInf::opDistance(SptContextInf*, SptInstrInf, SptOp op) {
    float* p = getFloatParamPtr(0);
    const float x = getFloatParam(1);
    const float y = getFloatParam(2);
    if (!needVar(p)) {
        return Step::Ended;
    }
    // The two parameters are the sides, not points: 3 and 4 give 25, or 5 for Hypot.
    const float sum = x * x + y * y;
    *p = op == SptOp::SquareSum ? sum : std::sqrt(sum);
    return Step::Advance;
}

SptInf::Step SptInf::opRotate(SptContextInf*, SptInstrInf, SptOp) {
    float* xo = getFloatParamPtr(0);
    float* yo = getFloatParamPtr(1);
    // Copies are taken before anything is written, so a script may name the same variables as
    // input and output and rotate a point in place.
    const float x = getFloatParam(2);
    const float y = getFloatParam(3);
    const float angle = wrapAngleValue(getFloatParam(4));
    if (!needVar(xo) || !needVar(yo)) {
        return Step::Ended;
    }
    float s;
    float c;
    floatSinCos(angle, &s, &c);
    *xo = x * c - y * s;
    *yo = y * c + x * s;
    return Step::Advance;
}

SptInf::Step SptInf::opInterp(SptContextInf* ctx, SptInstrInf, SptOp op) {
    const bool handles = op == SptOp::InterpBezier;
    const int32_t slot = getIntParam(0);
    float* target = getFloatParamPtr(1);
    const int32_t duration = getIntParam(2);
    const int32_t mode = getIntParam(3);
    const float start = getFloatParam(4);
    const float goal = getFloatParam(5);
    const float handle1 = handles ? getFloatParam(6) : 0.0f;
    const float handle2 = handles ? getFloatParam(7) : 0.0f;
    if (slot < 0 || slot >= kSptInterpCount) {
        faultContext("interpolator slot outside 0-7");
        return Step::Ended;
    }
    if (!needVar(target)) {
        return Step::Ended;
    }
    Interp1Inf* ip = &ctx->m_interps[slot];
    // The place of this instruction is kept rather than the target's address, so that stepInterps
    // can resolve the target again each frame. It must be stored before advance moves the offset.
    ctx->m_interpSources[slot] = {ctx->m_subIndex, ctx->m_offset};
    setInterp1EndTime(ip, duration);
    setInterp1Mode(ip, mode);
    setInterp1Start(ip, start);
    setInterp1Goal(ip, goal);
    setInterp1Handle1(ip, handle1);
    setInterp1Handle2(ip, handle2);
    resetInterpTimer1(ip);
    *target = start;
    return Step::Advance;
}

void SptInf::stepInterps(SptContextInf* ctx) {
    for (int32_t k = 0; k < kSptInterpCount; ++k) {
        Interp1Inf* ip = &ctx->m_interps[k];
        // Slots that are not in use are passed over.
        if (ip->endTime == 0) {
            continue;
        }
        const SptInterpSource& src = ctx->m_interpSources[k];
        const SptSubEntry* sub = m_resource ? m_resource->subAt(src.subIndex) : nullptr;
        if (!sub || !sub->isInstrStart(src.offset)) {
            continue;
        }
        // The target is looked up in the present frame; gone or out of the stack, it is skipped.
        float* target = floatVarPtr(ctx, SptInstrInf(sub->code() + src.offset), 1);
        // Stepped even when the target is missing, so that the interpolation keeps its timing and
        // later values are right if the target can be reached again.
        float value = stepInterp1(ip);
        if (target) {
            *target = value;
        }
    }
}

// Runs one context for one frame. Returns 0 while it lives, or -1 when it has ended, which is the
// sign for runScripts to unlink it.
int32_t SptInf::runContext(SptContextInf* ctx, float speed) {
    if (!ctx->isRunning()) {
        return -1;
    }
    if (ctx->m_inRun) {
        // An instruction of it is executing further up: that run goes on with it.
        return 0;
    }
    ctx->m_inRun = true;
    ++m_runDepth;
    m_currentContext = ctx;

    int32_t result = 0;
    bool stopped = false;
    int32_t steps = 0;
    for (;;) {
        const SptSubEntry* sub = m_resource ? m_resource->subAt(ctx->m_subIndex) : nullptr;
        if (!sub || ctx->m_offset < 0 || static_cast<uint32_t>(ctx->m_offset) >= sub->codeSize) {
            faultContext("ran past the end of its sub");
        } else {
            SptInstrInf ins(sub->code() + ctx->m_offset);
            // Instructions run until one lies in the future: at clock 0, two marked 0 both run and
            // one marked 30 waits. The negated test also stops on a NaN clock.
            if (!(ctx->m_time >= static_cast<float>(ins.time()))) {
                break;
            }
            // The clock stands still inside this loop, so a script that jumps back without waiting
            // would hang the game. Instructions skipped for difficulty count as well.
            if (++steps > m_stepLimit) {
                faultContext("too many instructions in one frame");
            } else if ((ins.difficultyMask() & ctx->m_difficultyMask & 0xffu) == 0) {
                // No bit is shared between the instruction's mask and the context's, as with 0x0c
                // and 0x01. The instruction is passed over without touching the stack.
                ctx->m_offset += ins.size();
                continue;
            } else {
                const CoreRow* row = kCoreIndex.find(ins.opcode());
                Step step = row ? (this->*row->handler)(ctx, ins, row->op) : runOwner(ctx);
                // A handler can end its own context and still report Advance, as killallasync
                // does.
                if (!ctx->m_fault && step != Step::Ended && !ctx->isRunning()) {
                    step = Step::Ended;
                }
                if (!ctx->m_fault) {
                    if (step == Step::Ended) {
                        result = -1;
                        break;
                    }
                    if (step == Step::Stop) {
                        // The offset stays on this instruction and the clock is held below, so it
                        // is executed again on the next run.
                        stopped = true;
                        break;
                    }
                    if (step == Step::Advance) {
                        // Moved and Stay skip this, and the loop fetches again from wherever the
                        // offset now is. Owner instructions have no row and have their operands
                        // dropped.
                        advance(ctx, ins, !row || row->stack == SptStack::Drops);
                    }
                }
            }
        }
        // Faults from handlers, from advance and from the checks above meet here, so the report
        // and the ending happen in one place. The reason is cleared so that a later restart does
        // not fail at once.
        if (ctx->m_fault) {
            const SptSubEntry* at = m_resource ? m_resource->subAt(ctx->m_subIndex) : nullptr;
            debugPrint("error : %s (sub %s, offset %d)\n", ctx->m_fault, at ? at->name : "-",
                       ctx->m_offset);
            ctx->m_fault = nullptr;
            ctx->end();
            result = -1;
            break;
        }
    }
    if (result == 0) {
        if (!stopped) {
            // Added after the instructions have run, so those marked 0 execute in the first frame.
            ctx->m_time += speed;
        }
        stepInterps(ctx);
    }

    // Must come before the flush, which may free this very context if it was retired during its
    // run.
    ctx->m_inRun = false;
    if (--m_runDepth == 0) {
        flushRetired();
    }
    return result;
}

int32_t SptInf::runScripts(float speed) {
    // Instructions of the owner can run scripts again, and this bounds the recursion. The answer
    // is 0, because -1 would say that the main context has ended.
    if (m_runDepth >= kSptMaxRunDepth) {
        debugPrint("error : scripts nested too deep\n");
        return 0;
    }
    // Held for the whole walk. Otherwise a nested runContext would reach depth zero and free
    // retired nodes that the walk still refers to.
    ++m_runDepth;
    int32_t result = 0;
    if (runContext(&m_mainContext, speed) != 0) {
        // Once the main context has ended the asynchronous ones are not run; they stay linked
        // until they are freed by a reset or by the destructor.
        result = -1;
    } else {
        const uint32_t serial = m_listSerial;
        for (SptContextNode* node = m_contextList.next; node;) {
            int32_t r = runContext(node->owner, speed);
            if (m_listSerial != serial) {
                // The list was emptied under this walk; what is in it now waits for next frame.
                break;
            }
            // Read after the run, which may have changed the list, and before retire, which clears
            // the node's links.
            SptContextNode* next = node->next;
            if (r != 0) {
                unlinkNode(node);
                retire(node);
            }
            node = next;
        }
    }
    m_currentContext = &m_mainContext;
    if (--m_runDepth == 0) {
        flushRetired();
    }
    return result;
}
