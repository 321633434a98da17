// The hook tables: behaviour attached to sprites by small ids. The ids are not aligned across
// the tables. The entry of the game's own (the dialogue text's draw hook 5) is written by the
// game when it starts; until then it draws nothing.
#include <initializer_list>
#include <utility>

#include "anm/anm_hooks.h"
#include "anm/anm_vm.h"
#include "anm/effect.h"
#include "anm/mesh.h"

namespace {

int32_t noTick(AnmVmInf*) {
    return 0;
}

int32_t noInterrupt(AnmVmInf*, int32_t) {
    return 0;
}

// Entry 0 and every id not listed do nothing.
template <typename F>
constexpr AnmHookTable<F> hookTable(F none, std::initializer_list<std::pair<int32_t, F>> byId) {
    AnmHookTable<F> table{};
    table.fill(none);
    for (auto [id, f] : byId) {
        table[static_cast<size_t>(id)] = f;
    }
    return table;
}

} // namespace

AnmHookTable<AnmTickFunc> g_anmTickFuncs =
    hookTable<AnmTickFunc>(noTick, {{TICK_HOOK_MASK, tickEffectMask},
                                    {TICK_HOOK_SPARKS, tickEffectSparks},
                                    {TICK_HOOK_TRAIL, tickEffectTrail},
                                    {TICK_HOOK_DISC, tickVmDiscEffect},
                                    {TICK_HOOK_RIBBON, tickEffectRibbon}});

AnmHookTable<AnmTickFunc> g_anmDrawFuncs =
    hookTable<AnmTickFunc>(noTick, {{DRAW_HOOK_MASK, drawEffectMask},
                                    {DRAW_HOOK_SPARKS, drawEffectSparks},
                                    {DRAW_HOOK_TRAIL, drawEffectTrail},
                                    {DRAW_HOOK_MESH, SpriteMeshInf::vmCallback},
                                    {DRAW_HOOK_DISC, drawVmDiscEffect},
                                    {DRAW_HOOK_RIBBON, drawEffectRibbon}});

AnmHookTable<AnmTickFunc> g_anmDestroyFuncs =
    hookTable<AnmTickFunc>(noTick, {{DESTROY_HOOK_MASK, destroyEffectMask},
                                    {DESTROY_HOOK_SPARKS, destroyEffectSparks},
                                    {DESTROY_HOOK_TRAIL, destroyEffectTrail},
                                    {DESTROY_HOOK_RIBBON, destroyEffectRibbon}});

AnmHookTable<AnmInterruptFunc> g_anmInterruptFuncs =
    hookTable<AnmInterruptFunc>(noInterrupt, {{INTERRUPT_HOOK_MASK, interruptEffectMask},
                                              {INTERRUPT_HOOK_SPARKS, interruptEffectSparks},
                                              {INTERRUPT_HOOK_TRAIL, interruptEffectTrail},
                                              {INTERRUPT_HOOK_RIBBON, interruptEffectRibbon}});
