// Special effects: sprites that do more than run their script (the screen mask transition,
// spark bursts, random-walk trails, the ribbon through the stage and the textured disc), each
// an ordinary sprite with hook ids into the tables and a private data block. The effect
// manager owns effect.anm and bullet.anm, makes effects by kind and keeps a ring of 1024
// sprite ids for the scripts, the lasers and the player.
#pragma once

#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/tasks.h"
#include "core/maths/vec.h"

struct AnmFileInf;

enum EffectKind : int32_t {
    EFFECT_MASK = 0,
    EFFECT_SPARKS = 1,
    EFFECT_TRAIL = 2,
    EFFECT_TRAIL_GREY = 3,
    EFFECT_RIBBON = 4,
    EFFECT_PLAIN = 5,
    EFFECT_KIND_COUNT = 6,
};

inline constexpr int32_t kEffectRingSize = 1024;
inline constexpr uint32_t kEffectHandleBit = 0x80000000u;

// The argument an effect is made with: the position the trails start from. Null stands for
// the origin.
using EffectCreateFunc = bool (*)(AnmVmInf* vm, const Vec3* position);

struct AnmEffectDef {
    // 0 effect.anm, 1 bullet.anm.
    int16_t file;
    // Negative: the row does nothing.
    int16_t script;
    EffectCreateFunc create;
    // Tick, draw, destroy, interrupt.
    int32_t hookIds[4];
    int32_t effectWords[2];
};

extern const AnmEffectDef g_anmEffectDefs[EFFECT_KIND_COUNT];

struct EffectManagerInf {
    TaskEntryInf m_calcEntry;
    TaskEntryInf m_drawEntry;
    AnmFileInf* m_files[2] = {};
    int32_t m_cursor = 0;
    AnmVmId m_handles[kEffectRingSize] = {};

    // Makes an effect of a kind: on the sprite given, or on a new one whose id goes out.
    static AnmVmId spawn(AnmVmId* idOut, int32_t kind, const Vec3* position, AnmVmInf* vm);
    // The mask transition on a new sprite at the back of the UI list.
    static AnmVmId spawnFirst(AnmVmId* idOut);
    static TaskResult calc(void* manager);
    static TaskResult draw(void* manager);
    static void destroy(EffectManagerInf* manager);
};

extern std::unique_ptr<EffectManagerInf> g_effectManager;

// Made once effect.anm (slot 8) and bullet.anm (slot 7) are loaded, with both entries
// registered and enabled; false, logged, when either file is missing.
[[nodiscard]] bool createEffectManager();
void destroyEffectManager();

// The ring: a slot (or -1), and handles (slot | bit 31; 0 when nothing was kept).
[[nodiscard]] int32_t allocEffectSlot();
int32_t addEffectHandle(AnmVmId id);
int32_t spawnEffectHandle(int32_t kind, const Vec3* position);

// The ribbon draws its sprite from script 7 of the file the stage's script loads as the enemy
// manager's animation entry 3: the enemy manager hands it over as it loads it (none outside a
// game).
void setRibbonAnimFile(AnmFileInf* file);
[[nodiscard]] AnmFileInf* ribbonAnimFile();

// The effect functions of the hook tables.
bool createEffectMask(AnmVmInf* vm, const Vec3* position);
int32_t tickEffectMask(AnmVmInf* vm);
int32_t drawEffectMask(AnmVmInf* vm);
int32_t destroyEffectMask(AnmVmInf* vm);
int32_t interruptEffectMask(AnmVmInf* vm, int32_t n);

bool createEffectSparks(AnmVmInf* vm, const Vec3* position);
int32_t tickEffectSparks(AnmVmInf* vm);
int32_t drawEffectSparks(AnmVmInf* vm);
int32_t destroyEffectSparks(AnmVmInf* vm);
int32_t interruptEffectSparks(AnmVmInf* vm, int32_t n);

bool createEffectTrail(AnmVmInf* vm, const Vec3* position);
bool createEffectTrail3(AnmVmInf* vm, const Vec3* position);
int32_t tickEffectTrail(AnmVmInf* vm);
int32_t drawEffectTrail(AnmVmInf* vm);
int32_t destroyEffectTrail(AnmVmInf* vm);
int32_t interruptEffectTrail(AnmVmInf* vm, int32_t n);

bool createEffectRibbon(AnmVmInf* vm, const Vec3* position);
int32_t tickEffectRibbon(AnmVmInf* vm);
int32_t drawEffectRibbon(AnmVmInf* vm);
int32_t destroyEffectRibbon(AnmVmInf* vm);
int32_t interruptEffectRibbon(AnmVmInf* vm, int32_t n);

int32_t tickVmDiscEffect(AnmVmInf* vm);
int32_t drawVmDiscEffect(AnmVmInf* vm);
// startVmDiscEffect is declared with the other calls of the animation instructions.

// Tests: no manager, no lookup.
void resetEffectsForTest();
