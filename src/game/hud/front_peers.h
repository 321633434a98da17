// What the in-game display and the dialogue ask of the objects around them that live above or
// beside them: the game scene's stage record and stage clear and the player's sprites. One slot
// each; the module that answers fills its slot at start, and until then the default takes the
// absent path (no stage record, no portrait, nothing to clear). Tests put fakes in the slots.
#pragma once

#include <cstdint>

struct AnmFileInf;

struct FrontPeersInf {
    // The stage record's dialogue entry k: an animation file index of the enemy manager and a
    // script; false when the record has no such entry.
    bool (*dialogueEntry)(int32_t k, int32_t* animIndex, int32_t* script);
    // The stage clear.
    void (*stageClear)();
    // The player's animation file (its portraits), and the fade of its option sprites.
    AnmFileInf* (*playerAnmFile)();
    void (*fadePlayerSprites)();
};

extern FrontPeersInf g_frontPeers;

// Every slot back to its default.
void resetFrontPeers();
