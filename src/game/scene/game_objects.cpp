#include "game/scene/game_objects.h"

#include "core/app/boundary.h"
#include "game/laser/laser.h"

bool createScenePlayer() {
    logNotBuiltYet("the player");
    return true;
}

void destroyScenePlayer() {
    logNotBuiltYet("the player");
}

void resetScenePlayer() {
    logNotBuiltYet("the player");
}

void enableScenePlayerTasks() {
    logNotBuiltYet("the player");
}

void setScenePlayerOptions() {
    logNotBuiltYet("the player");
}

void fadeScenePlayerSprites() {
    logNotBuiltYet("the player");
}

PlayerStartInf scenePlayerStart() {
    logNotBuiltYet("the player");
    return {};
}

void placeScenePlayer(const PlayerStartInf& start) {
    (void)start;
    logNotBuiltYet("the player");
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
    logNotBuiltYet("the item manager");
    return true;
}

void destroySceneItems() {
    logNotBuiltYet("the item manager");
}

void resetSceneItems() {
    logNotBuiltYet("the item manager");
}

void enableSceneItemTasks() {
    logNotBuiltYet("the item manager");
}

bool createSceneTokens() {
    logNotBuiltYet("the token manager");
    return true;
}

void destroySceneTokens() {
    logNotBuiltYet("the token manager");
}

void clearSceneTokens() {
    logNotBuiltYet("the token manager");
}

void rebuildSceneTokenGauge() {
    logNotBuiltYet("the token manager");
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
