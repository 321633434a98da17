#include "game/game_system.h"

#include <memory>

#include "core/app/app.h"
#include "core/app/frame.h"
#include "core/app/system.h"
#include "core/app/system_hooks.h"
#include "core/sound/sound.h"
#include "game/gamestate.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"

namespace {

void loadScoreFileHook() {
    setScoreFileFolder(g_window.g_userDir);
    setReplayFolder(g_window.g_userDir);
    auto score = std::make_unique<ScoreFileInf>();
    score->loadScoreFile();
    g_scoreFile = std::move(score);
}

void saveAndFreeScoreFileHook() {
    (void)saveScoreFile();
    g_scoreFile.reset();
}

int32_t nextSceneHook() {
    return g_nextScene.load();
}

} // namespace

void installGameSystemHooks() {
    g_sceneHooks.loadScoreFile = loadScoreFileHook;
    g_sceneHooks.saveAndFreeScoreFile = saveAndFreeScoreFileHook;
    g_gameStateHooks.playSe = playSe;
    g_gameStateHooks.getTime = getTime;
    g_gameStateHooks.nextScene = nextSceneHook;
    installGameSceneHooks();
}
