// The hook tables: behaviour attached to sprites by small ids. The ids are not aligned across
// the tables. Entries of the game's own (the in-game display's draw hook 5 and the sprite
// hooks of bullets and lasers) are filled by the game when it starts.
#include "anm/anm_vm.h"
#include "anm/effect.h"
#include "anm/mesh.h"

AnmTickFunc g_anmPostTickFuncs[kAnmHookCount] = {};

AnmTickFunc g_anmTickFuncs[kAnmHookCount] = {
    nullptr, tickEffectMask, tickEffectSparks, tickEffectTrail, tickVmDiscEffect, tickEffectRibbon,
};

AnmTickFunc g_anmDrawFuncs[kAnmHookCount] = {
    nullptr,
    drawEffectMask,
    drawEffectSparks,
    drawEffectTrail,
    SpriteMeshInf::vmCallback,
    nullptr, // the in-game display
    drawVmDiscEffect,
    drawEffectRibbon,
};

AnmTickFunc g_anmDestroyFuncs[kAnmHookCount] = {
    nullptr, destroyEffectMask, destroyEffectSparks, destroyEffectTrail, destroyEffectRibbon,
};

AnmInterruptFunc g_anmInterruptFuncs[kAnmHookCount] = {
    nullptr,
    interruptEffectMask,
    interruptEffectSparks,
    interruptEffectTrail,
    interruptEffectRibbon,
};

AnmSpriteFunc g_anmSpriteFuncs[kAnmHookCount] = {};
