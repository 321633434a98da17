// What the in-game display and the dialogue ask of the objects around them that live above or
// beside them: the game scene's stage record and stage clear and the player's sprites. One slot
// each; the module that answers fills its slot at start, and until then the default takes the
// absent path (no stage record, no portrait, nothing to clear). Tests put fakes in the slots.
#pragma once

#include <cstdint>

struct AnmFileInf;

struct FrontPeersInf {
    // The current stage record's animation file and its dialogue file for a character and shot
    // type index (0-8); null when there is none.
    const char* (*stageAnmFile)();
    const char* (*stageDialogueFile)(int32_t index);
    // The stage record's dialogue entry k: an animation file index of the enemy manager and a
    // script; false when the record has no such entry.
    bool (*dialogueEntry)(int32_t k, int32_t* animIndex, int32_t* script);
    // The name plate numbers of the stage record: the mid-boss's or the boss's; negative: none.
    int32_t (*bossNameNumber)(bool midBoss);
    // The music room number of the stage's track (slot 0) or the boss's (slot 1).
    int32_t (*musicTrackNumber)(int32_t slot);
    // The stage clear.
    void (*stageClear)();
    // The player's animation file (its portraits), and the fade of its option sprites.
    AnmFileInf* (*playerAnmFile)();
    void (*fadePlayerSprites)();
};

extern FrontPeersInf g_frontPeers;

// Every slot back to its default.
void resetFrontPeers();
