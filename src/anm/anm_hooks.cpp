// The hook tables: behaviour attached to sprites by small ids. The ids are not aligned across
// the tables. The entry of the game's own (the dialogue text's draw hook 5) is written by the
// game when it starts.
#include <initializer_list>

#include "anm/anm_vm.h"
#include "anm/effect.h"
#include "anm/mesh.h"
#include "core/log/not_built.h"

namespace {

int32_t noTick(AnmVmInf*) {
    return 0;
}

int32_t noInterrupt(AnmVmInf*, int32_t) {
    return 0;
}

int32_t inGameDisplayAbsent(AnmVmInf*) {
    logNotBuiltYet("the in-game display");
    return 0;
}

// Entry 0 and every id not listed do nothing; the listed functions take ids 1, 2, ...
template <typename F>
constexpr AnmHookTable<F> hookTable(F none, std::initializer_list<F> fromId1) {
    AnmHookTable<F> table{};
    table.fill(none);
    size_t id = 1;
    for (F f : fromId1) {
        table[id++] = f;
    }
    return table;
}

} // namespace

AnmHookTable<AnmTickFunc> g_anmTickFuncs =
    hookTable<AnmTickFunc>(noTick, {tickEffectMask, tickEffectSparks, tickEffectTrail,
                                    tickVmDiscEffect, tickEffectRibbon});

AnmHookTable<AnmTickFunc> g_anmDrawFuncs = hookTable<AnmTickFunc>(
    noTick, {drawEffectMask, drawEffectSparks, drawEffectTrail, SpriteMeshInf::vmCallback,
             inGameDisplayAbsent, drawVmDiscEffect, drawEffectRibbon});

AnmHookTable<AnmTickFunc> g_anmDestroyFuncs = hookTable<AnmTickFunc>(
    noTick, {destroyEffectMask, destroyEffectSparks, destroyEffectTrail, destroyEffectRibbon});

AnmHookTable<AnmInterruptFunc> g_anmInterruptFuncs =
    hookTable<AnmInterruptFunc>(noInterrupt, {interruptEffectMask, interruptEffectSparks,
                                              interruptEffectTrail, interruptEffectRibbon});
