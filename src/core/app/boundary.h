// The calls that go up from a lower layer into a higher one: core and anm into game and front
// (g_gameBoundary).
//
// Every slot holds a function from program start: the default (boundary.cpp) takes the
// caller's absent path and says once in the log what is absent, by its own name ("the title
// is not built yet"). So a slot is never null and a call site calls it as it is.
//
// How a layer fills its slots: once at start, before the system tasks are registered, main()
// calls each layer's install function (installGameSystemHooks in game, installFrontSystemHooks
// in front), which writes that layer's functions into its slots.
#pragma once

#include <cstdint>

#include "core/log/not_built.h"
#include "core/maths/vec.h"

// What core and anm call in game and front: the scenes and what lives beside them.
struct GameBoundaryInf {
    // The title.
    bool (*createTitle)();
    void (*destroyTitle)();
    void (*setTitleEntryReason)(int32_t reason);

    // The game scene.
    bool (*gameSceneExists)();
    // m_isReplay of the current game scene.
    int32_t (*gameSceneIsReplay)();
    // isReplay 0: live play, 1: replay playback.
    bool (*createGameScene)(int32_t isReplay);
    // Tears down and frees the game scene (it saves the score file).
    void (*destroyGameScene)();
    // m_stage = m_startStage, and the current stage record that stage's.
    void (*restartAtStartStage)();
    // The game scene's flag word as it is now; false, with *flags 0, while there is no game
    // scene. The scene's worker thread writes the word too, so it is only read through here.
    bool (*gameSceneFlags)(uint32_t* flags);
    // Clears these bits of the game scene's flag word, if there is a game scene.
    void (*clearGameSceneFlags)(uint32_t bits);
    // The spell card's real-time record, once per drawn frame.
    void (*spellCardRealTime)();
    // The in-game display: the bomb icons refreshed, and its banner of this kind.
    void (*refreshBombIcons)();
    void (*showBanner)(int32_t kind);

    // The ending, the replays, the help and the token manager.
    bool (*createEnding)();
    void (*deleteEnding)();
    void (*releaseReplay)();
    // True while a replay is being played back.
    bool (*isReplayPlayback)();
    void (*destroyHelp)();
    void (*destroyTokenManager)();

    // The score data made and loaded from the user folder; saved and freed.
    void (*loadScoreFile)();
    void (*saveAndFreeScoreFile)();
    // The achievements; false when they cannot be loaded. Their notice, and trophy.anm.
    bool (*loadTrophies)();
    void (*destroyTrophyNotice)();
    // True while a loader thread of the title or the ending runs: a close waits for it.
    bool (*frontLoaderRunning)();
};

extern GameBoundaryInf g_gameBoundary;

// The table with every slot on its default.
[[nodiscard]] GameBoundaryInf absentGameBoundary();
// Tests: both tables on their defaults and the notes of what is absent forgotten.
// The game scene's flags, 0 while there is no game scene.
[[nodiscard]] uint32_t currentGameSceneFlags();

void resetBoundaryForTest();
