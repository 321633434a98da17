#include "game/game_system.h"

#include <memory>

#include "core/app/boundary.h"
#include "core/app/frame.h"
#include "core/app/system.h"
#include "core/app/window.h"
#include "core/sound/sound.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/item/spirit.h"
#include "game/msg/msg.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"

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

} // namespace

void installGameSystemHooks() {
    g_gameBoundary.loadScoreFile = loadScoreFileHook;
    g_gameBoundary.saveAndFreeScoreFile = saveAndFreeScoreFileHook;
    installGameSceneHooks();
    installMsgHooks();
    installFrontHooks();
    installSpellCardHooks();
    g_gameBoundary.destroyTokenManager = destroySpirit;
}
