// The ids sprites name their hooks by, one list per table (the ids are not aligned across the
// tables; 0 is none). Every id is set by code that makes the sprite: no file names a hook.
#pragma once

#include <cstdint>

enum AnmTickHookId : int32_t {
    TICK_HOOK_MASK = 1,
    TICK_HOOK_SPARKS = 2,
    TICK_HOOK_TRAIL = 3,
    TICK_HOOK_DISC = 4,
    TICK_HOOK_RIBBON = 5,
};

enum AnmDrawHookId : int32_t {
    DRAW_HOOK_MASK = 1,
    DRAW_HOOK_SPARKS = 2,
    DRAW_HOOK_TRAIL = 3,
    DRAW_HOOK_MESH = 4,
    // The game's own, installed at start: the dialogue's text follows its box.
    DRAW_HOOK_MSG_TEXT = 5,
    DRAW_HOOK_DISC = 6,
    DRAW_HOOK_RIBBON = 7,
};

enum AnmDestroyHookId : int32_t {
    DESTROY_HOOK_MASK = 1,
    DESTROY_HOOK_SPARKS = 2,
    DESTROY_HOOK_TRAIL = 3,
    DESTROY_HOOK_RIBBON = 4,
};

enum AnmInterruptHookId : int32_t {
    INTERRUPT_HOOK_MASK = 1,
    INTERRUPT_HOOK_SPARKS = 2,
    INTERRUPT_HOOK_TRAIL = 3,
    INTERRUPT_HOOK_RIBBON = 4,
};
