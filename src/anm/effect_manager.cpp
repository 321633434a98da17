/*
 * Turns an effect kind into a working sprite and keeps track of the sprites made. A spawn looks up
 * the kind's table row, makes a sprite unless one was given, runs the row's create function and
 * only then installs its hooks. The single manager holds the two animation files and a ring of
 * sprite ids, which its calc task clears of sprites that are gone. Both files have to be loaded
 * before the manager is made, and its sprites are deleted before the files are unloaded.
 */
#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_hooks.h"
#include "anm/anm_manager.h"
#include "anm/effect.h"
#include "anm/effect_data.h"
#include "core/app/frame_order.h"
#include "core/log/log.h"
#include "core/maths/maths.h"

std::unique_ptr<EffectManagerInf> g_effectManager;

namespace {
// Borrowed, not owned: nothing here frees it, and destroying the manager leaves it set.
AnmFileInf* g_ribbonAnimFile = nullptr;
} // namespace

void setRibbonAnimFile(AnmFileInf* file) {
    g_ribbonAnimFile = file;
}

AnmFileInf* ribbonAnimFile() {
    return g_ribbonAnimFile;
}

// Indexed directly by EffectKind, so the rows have to stay in the order of the enum. The two trail
// kinds share their hooks and differ only in the create function; the last row has neither and
// leaves a plain sprite.
const AnmEffectDef g_anmEffectDefs[EFFECT_KIND_COUNT] = {
    {0,
     0,
     createEffectMask,
     {TICK_HOOK_MASK, DRAW_HOOK_MASK, DESTROY_HOOK_MASK, INTERRUPT_HOOK_MASK},
     {0, 0}},
    {0,
     0,
     createEffectSparks,
     {TICK_HOOK_SPARKS, DRAW_HOOK_SPARKS, DESTROY_HOOK_SPARKS, INTERRUPT_HOOK_SPARKS},
     {1, 1}},
    {0,
     0,
     createEffectTrail,
     {TICK_HOOK_TRAIL, DRAW_HOOK_TRAIL, DESTROY_HOOK_TRAIL, INTERRUPT_HOOK_TRAIL},
     {0, 0}},
    {0,
     0,
     createEffectTrail3,
     {TICK_HOOK_TRAIL, DRAW_HOOK_TRAIL, DESTROY_HOOK_TRAIL, INTERRUPT_HOOK_TRAIL},
     {0, 0}},
    {0,
     0,
     createEffectRibbon,
     {TICK_HOOK_RIBBON, DRAW_HOOK_RIBBON, DESTROY_HOOK_RIBBON, INTERRUPT_HOOK_RIBBON},
     {0, 0}},
    {0, 0, nullptr, {0, 0, 0, 0}, {0, 0}},
};

namespace {

// Overwrites all four hook ids and both effect words, so a row of zeros also removes hooks the
// sprite had before.
void applyRow(AnmVmInf* vm, const AnmEffectDef& row) {
    vm->m_tickHookId = row.hookIds[0];
    vm->m_drawHookId = row.hookIds[1];
    vm->m_destroyHookId = row.hookIds[2];
    vm->m_interruptHookId = row.hookIds[3];
    vm->m_effectWord0 = row.effectWords[0];
    vm->m_effectWord1 = row.effectWords[1];
    wakeListedVm(vm);
}

// Kinds come from scripts: one outside the table makes nothing.
const AnmEffectDef* effectRow(int32_t kind) {
    if (kind < 0 || kind >= EFFECT_KIND_COUNT) {
        logPrintf(&g_log, "error : effect kind %d does not exist\r\n", kind);
        return nullptr;
    }
    return &g_anmEffectDefs[kind];
}

// The row's create function on the sprite; a sprite made here is deleted again when the
// effect cannot be made.
AnmVmId finishSpawn(AnmVmId* idOut, const AnmEffectDef& row, AnmVmInf* vm, const Vec3* position,
                    bool made) {
    // The hooks are installed only after the create function has succeeded. A row without one goes
    // straight to them.
    if (row.create != nullptr && !row.create(vm, position)) {
        // A sprite the caller passed in is left alive on failure; only one made for this spawn is
        // deleted.
        if (made) {
            deleteVmById(*idOut);
            *idOut = 0;
        }
        return 0;
    }
    applyRow(vm, row);
    return *idOut;
}

} // namespace

Vec3 polarFrom(Vec3 centre, float angle, float r) {
    return {centre.x + floatCos(angle) * r, centre.y + floatSin(angle) * r, centre.z};
}

// The index is the file field of a table row. The result is null while there is no manager.
AnmFileInf* effectFile(int32_t index) {
    if (g_effectManager == nullptr || index < 0 || index > 1) {
        return nullptr;
    }
    return g_effectManager->m_files[index];
}

// The id is reported only for a sprite made here. With a sprite given, both the return value and
// the id going out are 0 even on success, so the caller can't tell success from failure by them.
AnmVmId EffectManagerInf::spawn(AnmVmId* idOut, int32_t kind, const Vec3* position, AnmVmInf* vm) {
    AnmVmId local = 0;
    // The steps below read the id back through this pointer, so a caller that wants none still
    // needs a place for it.
    if (idOut == nullptr) {
        idOut = &local;
    }
    *idOut = 0;
    const AnmEffectDef* row = effectRow(kind);
    if (row == nullptr || row->script < 0) {
        return 0;
    }
    if (vm != nullptr) {
        finishSpawn(idOut, *row, vm, position, false);
        return 0;
    }
    createVm(effectFile(row->file), idOut, row->script, -1);
    // The sprite is reached through its id; when the lookup finds none, the spawn ends with id 0.
    vm = getVmById(*idOut);
    if (vm == nullptr) {
        *idOut = 0;
        return 0;
    }
    return finishSpawn(idOut, *row, vm, position, true);
}

AnmVmId EffectManagerInf::spawnFirst(AnmVmId* idOut) {
    AnmVmId local = 0;
    if (idOut == nullptr) {
        idOut = &local;
    }
    *idOut = 0;
    const AnmEffectDef& row = g_anmEffectDefs[EFFECT_MASK];
    createUiVm(effectFile(row.file), idOut, row.script);
    AnmVmInf* vm = getVmById(*idOut);
    if (vm == nullptr) {
        *idOut = 0;
        return 0;
    }
    // The mask's create function ignores the position, so null will do.
    return finishSpawn(idOut, row, vm, nullptr, true);
}

TaskResult EffectManagerInf::calc(void* arg) {
    auto* m = static_cast<EffectManagerInf*>(arg);
    for (AnmVmId& id : m->m_handles) {
        // Ids are checked by lookup, since a sprite can end without telling the ring.
        if (id != 0 && getVmById(id) == nullptr) {
            id = 0;
        }
    }
    return TaskResult::Continue;
}

TaskResult EffectManagerInf::draw(void*) {
    return TaskResult::Continue;
}

// The order matters: sprites go before the files they were made from, and the task entries leave
// the lists before the manager is freed, because they are its own members and carry a pointer to
// it.
void EffectManagerInf::destroy(EffectManagerInf* m) {
    if (m == nullptr) {
        return;
    }
    deleteVmsOfFile(m->m_files[0]);
    deleteVmsOfFile(m->m_files[1]);
    removeTaskEntry(g_taskLists.get(), &m->m_calcEntry);
    removeTaskEntry(g_taskLists.get(), &m->m_drawEntry);
    unloadAnm(ANM_SLOT_EFFECT);
    unloadAnm(ANM_SLOT_BULLET);
    if (g_effectManager.get() == m) {
        g_effectManager.reset();
    } else {
        // A manager that is not the global one is taken over and freed here, so it has to come
        // from new and have no other owner.
        const std::unique_ptr<EffectManagerInf> owned(m);
    }
}

bool createEffectManager() {
    // A second call changes nothing, so the entries are not registered twice.
    if (g_effectManager != nullptr) {
        return true;
    }
    AnmFileInf* effect = anmFileBySlot(ANM_SLOT_EFFECT);
    AnmFileInf* bullet = anmFileBySlot(ANM_SLOT_BULLET);
    if (effect == nullptr || bullet == nullptr) {
        logErrorPrintf(&g_log, "error : effect.anm or bullet.anm is not loaded\r\n");
        return false;
    }
    auto made = std::make_unique<EffectManagerInf>();
    // The task entries keep this raw pointer. It stays valid when the ownership moves to the
    // global below, since the object itself does not move.
    EffectManagerInf* m = made.get();
    m->m_files[0] = effect;
    m->m_files[1] = bullet;
    m->m_calcEntry.m_onTick = EffectManagerInf::calc;
    m->m_calcEntry.m_arg = m;
    m->m_calcEntry.setEnabled(true);
    m->m_drawEntry.m_onTick = EffectManagerInf::draw;
    m->m_drawEntry.m_arg = m;
    m->m_drawEntry.setEnabled(true);
    if (g_taskLists != nullptr) {
        (void)addCalcTask(&m->m_calcEntry, kCalcEffects);
        (void)addDrawTask(&m->m_drawEntry, kDrawEffects);
    }
    g_effectManager = std::move(made);
    return true;
}

void destroyEffectManager() {
    EffectManagerInf::destroy(g_effectManager.get());
}

// Moves the cursor on by one for each try and looks at the slot it reaches. With the cursor at 5
// and slot 6 empty, it returns 5 and leaves the cursor at 6. If slot 6 holds the id of a vanished
// sprite, that is cleared and the search goes on; with slot 7 empty it then returns 6.
int32_t allocEffectSlot() {
    EffectManagerInf* m = g_effectManager.get();
    if (m == nullptr) {
        return -1;
    }
    for (int32_t tries = 0; tries < kEffectRingSize; ++tries) {
        const int32_t r = m->m_cursor;
        m->m_cursor = (m->m_cursor + 1) % kEffectRingSize;
        AnmVmId& next = m->m_handles[m->m_cursor];
        if (next == 0 || getVmById(next) != nullptr) {
            return r;
        }
        next = 0;
    }
    return -1;
}

int32_t addEffectHandle(AnmVmId id) {
    const int32_t r = allocEffectSlot();
    if (r < 0) {
        return 0;
    }
    g_effectManager->m_handles[r] = id;
    // Bit 31 keeps slot 0 apart from the 0 that means nothing was kept: slot 0 gives 0x80000000,
    // slot 5 gives 0x80000005. As a signed number a handle is therefore negative.
    return static_cast<int32_t>(static_cast<uint32_t>(r) | kEffectHandleBit);
}

int32_t spawnEffectHandle(int32_t kind, const Vec3* position) {
    // Checked before a slot is taken, so that an unknown kind does not move the ring's cursor.
    if (effectRow(kind) == nullptr) {
        return 0;
    }
    const int32_t r = allocEffectSlot();
    if (r < 0) {
        return 0;
    }
    EffectManagerInf::spawn(&g_effectManager->m_handles[r], kind, position, nullptr);
    return static_cast<int32_t>(static_cast<uint32_t>(r) | kEffectHandleBit);
}

// Animation instruction 508: the sprite itself carries the effect, and the trails start from
// its own position (the sprite is no position to read one from).
void spawnAnmEffect(AnmVmInf* vm, int32_t kind) {
    // Only sprites of a test without the effect manager get here with none.
    if (g_effectManager == nullptr) {
        return;
    }
    const Vec3 position = vm->m_position + vm->m_basePos;
    AnmVmId id = 0;
    EffectManagerInf::spawn(&id, kind, &position, vm);
}

void resetEffectsForTest() {
    // A manager a test left behind may still be listed in task lists of its own: forgotten,
    // not freed.
    (void)g_effectManager.release();
    g_ribbonAnimFile = nullptr;
}
