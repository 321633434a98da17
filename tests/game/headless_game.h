// Games of the built sample data without a window: every global a game touches as at start.
#pragma once

#include "app/system_tasks.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "game/gamestate.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"

inline void resetForHeadlessGame() {
    resetLogForTest();
    resetSystemForTest();
    resetInputForTest();
    resetGameStateForTest();
    resetReplayForTest();
    resetGameSceneForTest();
}
