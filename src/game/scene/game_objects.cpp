#include "game/scene/game_objects.h"

#include "core/app/boundary.h"
#include "game/item/item_manager.h"
#include "game/item/spirit.h"
#include "game/laser/laser.h"
#include "game/player/player.h"

bool createScenePlayer() {
    return createPlayer() != nullptr;
}

void destroyScenePlayer() {
    destroyPlayer();
}

void resetScenePlayer() {
    if (g_player != nullptr) {
        resetPlayer(g_player);
    }
}

void enableScenePlayerTasks() {
    enablePlayerTasks();
}

void setScenePlayerOptions() {
    if (g_player != nullptr) {
        setOptionsByPower(g_player);
    }
}

void fadeScenePlayerSprites() {
    startPlayerStageEndFade();
}

PlayerStartInf scenePlayerStart() {
    PlayerStartInf start;
    if (g_player != nullptr) {
        start.m_x = g_player->m_posFixed[0];
        start.m_y = g_player->m_posFixed[1];
        start.m_focus = g_player->m_isFocused;
    }
    return start;
}

void placeScenePlayer(const PlayerStartInf& start) {
    if (g_player != nullptr) {
        placePlayerFixed(g_player, start.m_x, start.m_y, start.m_focus);
    }
}

bool createSceneFront() {
    logNotBuiltYet("the in-game display");
    return true;
}

void destroySceneFront() {
    logNotBuiltYet("the in-game display");
}

bool loadSceneFrontStage() {
    logNotBuiltYet("the in-game display");
    return true;
}

void setupSceneFrontStage() {
    logNotBuiltYet("the in-game display");
}

void freeSceneDialogue() {
    logNotBuiltYet("the dialogue runner");
}

bool createSceneItems() {
    return ItemManagerInf::create() != nullptr;
}

void destroySceneItems() {
    ItemManagerInf::destroy(g_itemManager);
}

void resetSceneItems() {
    if (g_itemManager != nullptr) {
        g_itemManager->reset();
    }
}

void enableSceneItemTasks() {
    if (g_itemManager == nullptr) {
        return;
    }
    for (TaskEntryInf* e : {g_itemManager->m_calcEntry, g_itemManager->m_drawEntry,
                            g_itemManager->m_quietDrawEntry}) {
        if (e != nullptr) {
            e->setEnabled(true);
        }
    }
}

bool createSceneTokens() {
    return createSpirit() != nullptr;
}

void destroySceneTokens() {
    destroySpirit();
}

void clearSceneTokens() {
    clearSpiritTokens();
}

void rebuildSceneTokenGauge() {
    resetSpiritGauge();
}

bool createSceneLasers() {
    return LaserManagerInf::create() != nullptr;
}

void destroySceneLasers() {
    if (g_laserManager != nullptr) {
        g_laserManager->shutdown();
    }
}

void deleteSceneLasers() {
    if (g_laserManager != nullptr) {
        g_laserManager->deleteAllLasers();
    }
}

void enableSceneLaserTasks() {
    logNotBuiltYet("the laser manager");
}

bool createScenePauseMenu() {
    logNotBuiltYet("the pause menu");
    return true;
}

void destroyScenePauseMenu() {
    logNotBuiltYet("the pause menu");
}

void setScenePauseMenuTasks(bool enabled) {
    (void)enabled;
    logNotBuiltYet("the pause menu");
}

void openForcedPause() {
    logNotBuiltYet("the pause menu");
}

void openClearMenu() {
    logNotBuiltYet("the clear menu");
}

bool createScenePopups() {
    logNotBuiltYet("the score popups");
    return true;
}

void destroyScenePopups() {
    logNotBuiltYet("the score popups");
}

void enableScenePopupTasks() {
    logNotBuiltYet("the score popups");
}

bool createSceneBomb() {
    logNotBuiltYet("the bomb");
    return true;
}

void destroySceneBomb() {
    logNotBuiltYet("the bomb");
}

void enableSceneBombTasks() {
    logNotBuiltYet("the bomb");
}

void finishSceneBomb() {
    logNotBuiltYet("the bomb");
}

bool createSceneSpellCard() {
    logNotBuiltYet("the spell card");
    return true;
}

void destroySceneSpellCard() {
    logNotBuiltYet("the spell card");
}

void enableSceneSpellCardTasks() {
    logNotBuiltYet("the spell card");
}

void unlockTrophy(int32_t id) {
    (void)id;
    logNotBuiltYet("the achievement record");
}
