#include "game/game_system.h"

#include <memory>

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

void loadScoreFileAtStart() {
    setScoreFileFolder(g_window.g_userDir);
    setReplayFolder(g_window.g_userDir);
    auto score = std::make_unique<ScoreFileInf>();
    score->loadScoreFile();
    g_scoreFile = std::move(score);
}

void saveAndFreeScoreFile() {
    (void)saveScoreFile();
    g_scoreFile.reset();
}

void installGameSystemHooks() {
    // A callback because the dialogue's text sprites are chosen by a draw hook id in the data.
    installMsgHooks();
    // A callback because sound sits below the score data that keeps what was heard.
    setBgmHeardHook(markMusicHeard);
}
