// One sprite: a small machine that runs one script of an animation file a frame at a time, and
// carries everything drawing needs (transform, colours, texture coordinates, flags, timers).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/maths/matrix.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "core/util/argb.h"
#include "core/util/list.h"

struct AnmVmInf;

// Writes that changed a sprite's layer, counted so that the drawing's index of sprites by layer
// knows it must be made again without looking at every sprite.
inline std::atomic<uint32_t> g_anmLayerChanges{0};

// A sprite's drawing layer: 0-31 and 36-42 each have one drawing-list task, 32-35 none. Reads
// as a plain number; a write that changes it is counted in g_anmLayerChanges.
class AnmLayer {
public:
    AnmLayer() = default;
    AnmLayer(int32_t layer) : m_value(layer) {}
    AnmLayer(const AnmLayer&) = default;
    AnmLayer& operator=(const AnmLayer& other) { return *this = other.m_value; }
    AnmLayer& operator=(int32_t layer) {
        if (layer != m_value) {
            m_value = layer;
            g_anmLayerChanges.fetch_add(1, std::memory_order_relaxed);
        }
        return *this;
    }
    operator int32_t() const { return m_value; }

private:
    int32_t m_value = 0;
};
static_assert(sizeof(AnmLayer) == 4);
struct AnmFileInf;

// A 32-bit sprite handle: (serial << 14) | pool index; 0 means none.
using AnmVmId = uint32_t;

inline constexpr uint32_t kAnmPoolSize = 16383;
inline constexpr int32_t kAnmHeapIndex = 0x3fff;

// Interpolator variants of the sprite record, stepped by the rules of InterpInf. Pairs and the
// three colour channels ride on the vector form (z unused for pairs), single integers and the
// angle on the float form.
using AnmVec2Interp = Interp3Inf;
using AnmColourInterp = Interp3Inf;
using AnmIntInterp = Interp1Inf;
using AnmAngleInterp = Interp1Inf;

using AnmVmNode = ListNode<AnmVmInf>;

// Four colour bytes in memory order: blue, green, red, alpha.
struct AnmColour {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 0;
};
[[nodiscard]] constexpr uint32_t argbOf(AnmColour c) {
    return packArgb(c.a, c.r, c.g, c.b);
}
[[nodiscard]] constexpr AnmColour colourOf(uint32_t argb) {
    return {argbBlue(argb), argbGreen(argb), argbRed(argb), argbAlpha(argb)};
}

struct AnmUv {
    float u = 0.0f;
    float v = 0.0f;
};

// The script variables, 16 words.
struct AnmVmVars {
    int32_t i[4] = {}; // I0-I3
    float f[7] = {};   // F0-F6
    int32_t i4 = 0;    // I4
    int32_t i5 = 0;    // I5
    float randScale = 0.0f;
    float randAngleScale = 0.0f;
    int32_t randModulus = 0;
};

enum AnmDrawFlag : uint32_t {
    DRAW_VISIBLE = 1u << 0,
    DRAW_SHOWN = 1u << 1,
    DRAW_ROTATION_CHANGED = 1u << 2,
    DRAW_SCALE_CHANGED = 1u << 3,
    DRAW_UV_SCALE_CHANGED = 1u << 4,
    DRAW_BLEND_SHIFT = 5, // 4 bits
    DRAW_TO_DRAW_OFFSET = 1u << 10,
    DRAW_FLIP_X = 1u << 11,
    DRAW_FLIP_Y = 1u << 12,
    DRAW_NO_Z_WRITE = 1u << 13,
    DRAW_WAITING = 1u << 14,
    DRAW_CAMERA_JUMPS = 1u << 15,
    DRAW_KEEP_WORLD_MATRIX = 1u << 16,
    DRAW_COLOUR_MODE_SHIFT = 17, // 2 bits
    DRAW_SUSPENDED = 1u << 20,
    DRAW_ANCHOR_X_SHIFT = 21,    // 2 bits
    DRAW_ANCHOR_Y_SHIFT = 23,    // 2 bits
    DRAW_RENDER_TYPE_SHIFT = 25, // 5 bits
    DRAW_ADDRESS_V_SHIFT = 30,   // 2 bits
};

enum AnmRunFlag : uint32_t {
    RUN_ADDRESS_U_SHIFT = 0,      // 2 bits
    RUN_ROTATION_ORDER_SHIFT = 2, // 3 bits
    RUN_DELETE_REQUESTED = 1u << 5,
    RUN_BEING_DELETED = 1u << 6,
    RUN_OWNER_TURNS = 1u << 7,
    RUN_MARKED = 1u << 8, // set by the mark instruction, read nowhere
    RUN_NO_GAME_SPEED = 1u << 9,
    RUN_CREATED = 1u << 10,
    RUN_POINT_FILTER = 1u << 11,
    RUN_NO_TEXT_SHADOW = 1u << 12,
    RUN_SCREEN_UV = 1u << 13,
    RUN_PAUSE_CLASS_SHIFT = 14, // 2 bits
    RUN_NO_INHERIT = 1u << 16,
    RUN_ORIGIN_SHIFT = 18,    // 2 bits
    RUN_RES_SCALE_SHIFT = 20, // 3 bits
    RUN_ROTATE_WITH_ROOT = 1u << 23,
    RUN_PER_FRAME_STEPS = 1u << 24,
    RUN_PARENT_COLOUR = 1u << 25,
    RUN_PROTECTED = 1u << 26,
    // The image shown is one of the text overlay's file, not of the sprite's own.
    RUN_ASCII_IMAGE = 1u << 27,
};

// Reads and writes a bit field of a flag word.
[[nodiscard]] constexpr uint32_t flagField(uint32_t word, uint32_t shift, uint32_t bits) {
    return (word >> shift) & ((1u << bits) - 1);
}
constexpr void setFlagField(uint32_t* word, uint32_t shift, uint32_t bits, uint32_t value) {
    const uint32_t mask = ((1u << bits) - 1) << shift;
    *word = (*word & ~mask) | ((value << shift) & mask);
}
constexpr void setFlag(uint32_t* word, uint32_t bit, bool on) {
    *word = on ? (*word | bit) : (*word & ~bit);
}

// One bit per interpolator of the sprite record, for m_liveInterps.
enum AnmInterpBit : uint16_t {
    ANM_INTERP_POS = 1u << 0,
    ANM_INTERP_COLOUR = 1u << 1,
    ANM_INTERP_ALPHA = 1u << 2,
    ANM_INTERP_ROTATION = 1u << 3,
    ANM_INTERP_ROTATION_Z = 1u << 4,
    ANM_INTERP_SCALE = 1u << 5,
    ANM_INTERP_SCALE2 = 1u << 6,
    ANM_INTERP_UV_SCALE = 1u << 7,
    ANM_INTERP_COLOUR2 = 1u << 8,
    ANM_INTERP_ALPHA2 = 1u << 9,
    ANM_INTERP_U_SCROLL = 1u << 10,
    ANM_INTERP_V_SCROLL = 1u << 11,
};

// What a block of special data holds, so that code reading it can check.
enum class AnmSpecialKind : int32_t { None, Vertices, Effect };

// The special data of every sprite together stays under this: a damaged script that gives many
// sprites large vertex blocks gets no block past it, instead of all the memory there is.
inline constexpr size_t kAnmSpecialDataBudget = size_t{256} << 20;

// Gives the bytes of a block back to the budget when it is freed.
struct AnmSpecialDataFree {
    size_t size = 0;
    void operator()(uint8_t* block) const;
};
using AnmSpecialData = std::unique_ptr<uint8_t[], AnmSpecialDataFree>;
// A zeroed block of n bytes counted against the budget; null when it would pass it.
[[nodiscard]] AnmSpecialData allocAnmSpecialData(size_t n);
// What the blocks of every sprite hold now.
[[nodiscard]] size_t anmSpecialDataBytes();

// The fields copied from a script prototype when a sprite starts.
struct AnmVmPrototypeFields {
    TimerInf m_returnTime;
    int32_t m_returnOffset = 0;
    AnmLayer m_layer = 0;
    int32_t m_spriteIndex = 0;
    Vec3 m_position;
    Vec3 m_rotation;
    Vec3 m_angularVelocity;
    Vec2 m_scale;
    Vec2 m_scale2;
    Vec2 m_scaleGrowth;
    Vec2 m_uvScale;
    Vec2 m_imageSize;
    Vec2 m_uvScroll;
    Vec2 m_anchorOffset;
    Interp3Inf m_posInterp;
    AnmColourInterp m_colourInterp;
    AnmIntInterp m_alphaInterp;
    Interp3Inf m_rotationInterp;
    AnmAngleInterp m_rotationZInterp;
    AnmVec2Interp m_scaleInterp;
    AnmVec2Interp m_scale2Interp;
    AnmVec2Interp m_uvScaleInterp;
    AnmColourInterp m_colour2Interp;
    AnmIntInterp m_alpha2Interp;
    Interp1Inf m_uScrollInterp;
    Interp1Inf m_vScrollInterp;
    AnmUv m_uvCorners[4];
    Vec2 m_uvScrollSpeed;
    gfx::Matrix m_baseMatrix;
    gfx::Matrix m_worldMatrix;
    gfx::Matrix m_textureMatrix;
    int32_t m_imageTime = 0;
    AnmVmVars m_vars;
    Vec3 m_drawOffset;
    int32_t m_creationFlags = 0;
    AnmColour m_colour1;
    AnmColour m_colour2;
    AnmColour m_finalColour;
    // The interpolators that may hold other than their defaults (AnmInterpBit): every start
    // marks one, and only a copy or a reset unmarks it, so that a sprite made from a script
    // writes no interpolator that neither its script nor the record's last sprite used.
    uint16_t m_usedInterps = 0;
    // Moves the fields below to the start of a cache line of the 64-aligned record, so that
    // they and the run state's first fields share it: an idle frame reads two lines of the
    // record, and the walk past a sprite with nothing to run one.
    uint8_t m_hotLinePad[34] = {};
    // Read by every sprite's frame, even an idle one: kept last, beside the run state's first
    // fields, so that the update walk touches few cache lines of the record.
    int16_t m_protoScript = 0;
    // The interpolators that may be running (AnmInterpBit), so that the end of the frame looks
    // at no other: every start of one marks it, and a finished one is unmarked there.
    uint16_t m_liveInterps = 0;
    int32_t m_fileSlot = 0;
    int32_t m_scriptIndex = 0;
    int32_t m_scriptOffset = 0;
    int32_t m_pendingInterrupt = 0;
    uint32_t m_drawFlags = 0;
    uint32_t m_runFlags = 0;
};

// The images a sprite shows in place of those its script names, chosen by what the sprite
// stands for (a bullet's or laser's type and colour): its owner sets it when it makes the
// sprite and again whenever those change, so the script's image instructions need not ask.
struct AnmImageRemap {
    enum class Mode : uint8_t { Same, FirstThree, Every };
    // FirstThree: images 0 to 2 become these; Every: every image becomes the first.
    std::array<int16_t, 3> images{};
    Mode mode = Mode::Same;
    // Who set it, 0 none: a number of the owner's own, which the state hash reads.
    uint8_t owner = 0;

    [[nodiscard]] int32_t operator()(int32_t n) const {
        switch (mode) {
        case Mode::FirstThree:
            return n >= 0 && n <= 2 ? images[static_cast<size_t>(n)] : n;
        case Mode::Every:
            return images[0];
        case Mode::Same:
            break;
        }
        return n;
    }
};

// The run state: everything after the run flags.
struct AnmVmRunFields {
    AnmVmRunFields() = default;
    AnmVmRunFields(AnmVmRunFields&&) = default;
    AnmVmRunFields& operator=(AnmVmRunFields&&) = default;

    // What every frame reads first, together (see the end of the prototype fields): the hooks
    // in the line of the flags, the timers in the next.
    AnmVmNode m_listNode;
    int32_t m_tickHookId = 0;
    AnmVmInf* m_rootVm = nullptr;
    float m_slowdown = 0.0f;
    TimerInf m_timer;
    TimerInf m_ageTimer;
    AnmVmId m_vmId = 0;
    int32_t m_poolIndex = 0;
    // Which list m_listNode is linked into: 0 none, 1 world, 2 UI.
    uint8_t m_inList = 0;
    // Whether the sprite is in its list's run list, through m_runNext and m_runPrev.
    uint8_t m_inRunList = 0;
    AnmVmInf* m_runNext = nullptr;
    AnmVmInf* m_runPrev = nullptr;
    AnmVmNode m_siblingNode;
    AnmVmNode m_childList;
    AnmVmNode m_freeNode;
    AnmVmInf* m_parentVm = nullptr;
    AnmSpecialData m_specialData;
    int32_t m_specialDataSize = 0;
    AnmSpecialKind m_specialKind = AnmSpecialKind::None;
    int32_t m_drawHookId = 0;
    int32_t m_destroyHookId = 0;
    int32_t m_interruptHookId = 0;
    int32_t m_effectWord0 = 0;
    int32_t m_effectWord1 = 0;
    Vec3 m_basePos;
    AnmImageRemap m_imageRemap;
    void* m_hookArg = nullptr;
    Vec3 m_worldRotation;
    // The sine and cosine of the angle a turned 2D quad was last drawn at (by the angle's
    // bits), so that a sprite that keeps its angle does not work them out again. Written
    // together; the first pair is that of +0.
    uint32_t m_quadAngleBits = 0;
    float m_quadSin = 0.0f;
    float m_quadCos = 1.0f;
};

// Aligned to a cache line, so that the fields read every frame span as few lines as they can.
struct alignas(64) AnmVmInf : AnmVmPrototypeFields, AnmVmRunFields {
    AnmVmInf() = default;
    AnmVmInf(const AnmVmInf&) = delete;
    AnmVmInf& operator=(const AnmVmInf&) = delete;

    // Drawing calls the first script variable the vertex or segment count.
    [[nodiscard]] int32_t& m_vertexCount() { return m_vars.i[0]; }
    [[nodiscard]] int32_t renderType() const {
        return static_cast<int32_t>(flagField(m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5));
    }
    [[nodiscard]] int32_t pauseClass() const {
        return static_cast<int32_t>(flagField(m_runFlags, RUN_PAUSE_CLASS_SHIFT, 2));
    }
    void setPauseClass(int32_t c) {
        setFlagField(&m_runFlags, RUN_PAUSE_CLASS_SHIFT, 2, static_cast<uint32_t>(c));
    }
};

// Behaviour attached to sprites by small ids, one table per kind (the ids are not aligned
// across the tables); id 0 is none. Every entry holds a function: the effect code's, the
// game's own once it writes them at start (the dialogue text's draw hook 5), else one that does
// nothing. Entries are replaced, never cleared.
using AnmTickFunc = int32_t (*)(AnmVmInf* vm);
using AnmInterruptFunc = int32_t (*)(AnmVmInf* vm, int32_t n);
inline constexpr int32_t kAnmHookCount = 32;
template <typename F>
using AnmHookTable = std::array<F, kAnmHookCount>;
extern AnmHookTable<AnmTickFunc> g_anmTickFuncs;
extern AnmHookTable<AnmTickFunc> g_anmDrawFuncs;
extern AnmHookTable<AnmTickFunc> g_anmDestroyFuncs;
extern AnmHookTable<AnmInterruptFunc> g_anmInterruptFuncs;

// The entry for an id read from a sprite: entry 0 (none) for 0 and for ids out of range.
template <typename F>
[[nodiscard]] F anmHook(const AnmHookTable<F>& table, int32_t id) {
    return id > 0 && id < kAnmHookCount ? table[static_cast<size_t>(id)] : table[0];
}

// Marks interpolators of the sprite as started; whoever starts one outside the sprite
// instructions calls it, or the end of the frame does not step it.
inline void markVmInterps(AnmVmInf* vm, uint16_t bits) {
    vm->m_liveInterps = static_cast<uint16_t>(vm->m_liveInterps | bits);
    vm->m_usedInterps = static_cast<uint16_t>(vm->m_usedInterps | bits);
}
// Marks interpolators of the sprite as written, for whoever writes one without starting it.
inline void markVmInterpsUsed(AnmVmInf* vm, uint16_t bits) {
    vm->m_usedInterps = static_cast<uint16_t>(vm->m_usedInterps | bits);
}

// One frame of the sprite; 1 when it is to be deleted, else 0.
int32_t runVm(AnmVmInf* vm);
// True when runVm would return 0 at once: no tick hook, and the script ended or suspended
// (most sprites of a full screen are drawn only), so a walk need not call it.
[[nodiscard]] inline bool vmHasNothingToRun(const AnmVmInf* vm) {
    return anmHook(g_anmTickFuncs, vm->m_tickHookId) == g_anmTickFuncs[0] &&
           (vm->m_scriptOffset < 0 || (vm->m_drawFlags & DRAW_SUSPENDED) != 0);
}
// Asks for the lines every frame of the sprite reads, for a walk to call a step ahead.
[[gnu::always_inline]] inline void prefetchVmUpdateFields(const AnmVmInf* vm) {
    __builtin_prefetch(&vm->m_scale);
    __builtin_prefetch(&vm->m_scriptOffset);
    __builtin_prefetch(&vm->m_timer);
    __builtin_prefetch(&vm->m_ageTimer);
}

[[nodiscard]] float readVmFloatParam(AnmVmInf* vm, float value);
[[nodiscard]] int32_t readVmIntParam(AnmVmInf* vm, int32_t value);
// The writable variable a destination operand names, or the operand itself.
[[nodiscard]] float* vmFloatVarAddr(AnmVmInf* vm, float* operand);
[[nodiscard]] int32_t* vmIntVarAddr(AnmVmInf* vm, int32_t* operand);

void screenToTexCoord(AnmUv* out, const Vec3& screen);
// The prototype's fields into the sprite's, writing only the interpolators that the prototype
// or the sprite used: every other one holds its defaults on both sides.
void copyVmPrototype(AnmVmInf* vm, const AnmVmPrototypeFields& prototype);
void resetVm(AnmVmInf* vm);
void clearVm(AnmVmInf* vm);
// A zeroed block of n bytes as the sprite's special data, replacing any earlier block. A vertex
// block past the budget is refused: the sprite is then left without one (and draws nothing).
void allocVmSpecialData(AnmVmInf* vm, int32_t n, AnmSpecialKind kind = AnmSpecialKind::Vertices);
void freeVmSpecialData(AnmVmInf* vm);
[[nodiscard]] float rootVmSlowdown(AnmVmInf* vm);
void interruptVm(AnmVmInf* vm, int32_t n);
void interruptVm2(AnmVmInf* vm);
void interruptVm4(AnmVmInf* vm);

// Small accessors of the enemy instructions.
void setColourWord(void* record, uint32_t value);
void clearWord0(void* record);
void stopInterp1(Interp1Inf* ip);
