#include "game/scene/game_objects.h"

#include "core/app/system_hooks.h"

bool createScenePlayer() {
    (void)logPartMissing("the player");
    return true;
}

void destroyScenePlayer() {
    (void)logPartMissing("the player");
}

void resetScenePlayer() {
    (void)logPartMissing("the player");
}

void enableScenePlayerTasks() {
    (void)logPartMissing("the player");
}

void setScenePlayerOptions() {
    (void)logPartMissing("the player");
}

void fadeScenePlayerSprites() {
    (void)logPartMissing("the player");
}

PlayerStartInf scenePlayerStart() {
    (void)logPartMissing("the player");
    return {};
}

void placeScenePlayer(const PlayerStartInf& start) {
    (void)start;
    (void)logPartMissing("the player");
}

bool createSceneFront() {
    (void)logPartMissing("the in-game display");
    return true;
}

void destroySceneFront() {
    (void)logPartMissing("the in-game display");
}

bool loadSceneFrontStage() {
    (void)logPartMissing("the in-game display");
    return true;
}

void setupSceneFrontStage() {
    (void)logPartMissing("the in-game display");
}

void freeSceneDialogue() {
    (void)logPartMissing("the dialogue runner");
}

bool createSceneItems() {
    (void)logPartMissing("the item manager");
    return true;
}

void destroySceneItems() {
    (void)logPartMissing("the item manager");
}

void resetSceneItems() {
    (void)logPartMissing("the item manager");
}

void enableSceneItemTasks() {
    (void)logPartMissing("the item manager");
}

bool createSceneTokens() {
    (void)logPartMissing("the token manager");
    return true;
}

void destroySceneTokens() {
    (void)logPartMissing("the token manager");
}

void clearSceneTokens() {
    (void)logPartMissing("the token manager");
}

void rebuildSceneTokenGauge() {
    (void)logPartMissing("the token manager");
}

bool createSceneLasers() {
    (void)logPartMissing("the laser manager");
    return true;
}

void destroySceneLasers() {
    (void)logPartMissing("the laser manager");
}

void deleteSceneLasers() {
    (void)logPartMissing("the laser manager");
}

void enableSceneLaserTasks() {
    (void)logPartMissing("the laser manager");
}

bool createScenePauseMenu() {
    (void)logPartMissing("the pause menu");
    return true;
}

void destroyScenePauseMenu() {
    (void)logPartMissing("the pause menu");
}

void setScenePauseMenuTasks(bool enabled) {
    (void)enabled;
    (void)logPartMissing("the pause menu");
}

void openForcedPause() {
    (void)logPartMissing("the pause menu");
}

void openClearMenu() {
    (void)logPartMissing("the clear menu");
}

bool createScenePopups() {
    (void)logPartMissing("the score popups");
    return true;
}

void destroyScenePopups() {
    (void)logPartMissing("the score popups");
}

void enableScenePopupTasks() {
    (void)logPartMissing("the score popups");
}

bool createSceneBomb() {
    (void)logPartMissing("the bomb");
    return true;
}

void destroySceneBomb() {
    (void)logPartMissing("the bomb");
}

void enableSceneBombTasks() {
    (void)logPartMissing("the bomb");
}

void finishSceneBomb() {
    (void)logPartMissing("the bomb");
}

bool createSceneSpellCard() {
    (void)logPartMissing("the spell card");
    return true;
}

void destroySceneSpellCard() {
    (void)logPartMissing("the spell card");
}

void enableSceneSpellCardTasks() {
    (void)logPartMissing("the spell card");
}

void unlockTrophy(int32_t id) {
    (void)id;
    (void)logPartMissing("the achievements");
}
