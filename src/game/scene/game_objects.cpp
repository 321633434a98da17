/*
 * Passes the scene's calls on to the modules that do the work, and defines the record that owns a
 * game's objects together with the module globals that refer into it. Creates turn the module's
 * returned pointer into a plain success flag for the start-up. The task-enabling calls come later,
 * from the stage start, once the player, items, enemies and lasers of the stage before have been
 * reset. Most calls reach through a global without a null test, so they belong between a
 * successful create and its destroy.
 */
#include "game/scene/game_objects.h"

#include "anm/anm_manager.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/hud/front.h"
#include "game/hud/popup.h"
#include "game/item/item_manager.h"
#include "game/item/spirit.h"
#include "game/laser/laser.h"
#include "game/pause/pause_menu.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/spell/spell_card.h"

// Constant-initialised with every pointer null, so the record is ready before any dynamic
// initialiser in the program runs.
constinit GameObjectsInf g_gameObjects;

// These are references to the owning pointers, not copies: assigning or resetting one changes the
// record itself and frees the object it held. After a reset, get() on the global gives null at
// once.
std::unique_ptr<PlayerInf>& g_player = g_gameObjects.m_player;
std::unique_ptr<FrontInf>& g_frontInf = g_gameObjects.m_front;
std::unique_ptr<BulletManagerInf>& g_bulletManager = g_gameObjects.m_bullets;
std::unique_ptr<ItemManagerInf>& g_itemManager = g_gameObjects.m_items;
std::unique_ptr<SpiritInf>& g_spiritInf = g_gameObjects.m_tokens;
std::unique_ptr<LaserManagerInf>& g_laserManager = g_gameObjects.m_lasers;
std::unique_ptr<PauseMenuInf>& g_pauseMenu = g_gameObjects.m_pauseMenu;
std::unique_ptr<PopupInf>& g_popup = g_gameObjects.m_popups;
std::unique_ptr<EnemyManagerInf>& g_enemyManager = g_gameObjects.m_enemies;
std::unique_ptr<BombInf>& g_bomb = g_gameObjects.m_bomb;
std::unique_ptr<SpellCardInf>& g_spellCard = g_gameObjects.m_spellCard;

// Defined here because deleting through the unique_ptr members needs the complete types, which the
// header only forward-declares. Members go in reverse order of declaration, the spell card first
// and the player last.
GameObjectsInf::~GameObjectsInf() = default;

bool createScenePlayer() {
    return createPlayer() != nullptr;
}

void destroyScenePlayer() {
    destroyPlayer();
}

void resetScenePlayer() {
    resetPlayer(g_player.get());
}

void enableScenePlayerTasks() {
    enablePlayerTasks();
}

void setScenePlayerOptions() {
    setOptionsByPower(g_player.get());
}

void fadeScenePlayerSprites() {
    startPlayerStageEndFade();
}

// The fixed-point integers are copied unconverted, so placing the player from them later involves
// no rounding: an x of 1280 stands for pixel 10.
PlayerStartInf scenePlayerStart() {
    PlayerStartInf start;
    start.m_x = g_player->m_posFixed[0];
    start.m_y = g_player->m_posFixed[1];
    start.m_focus = g_player->m_isFocused;
    return start;
}

void placeScenePlayer(const PlayerStartInf& start) {
    placePlayerFixed(g_player.get(), start.m_x, start.m_y, start.m_focus);
}

bool createSceneFront() {
    return createFront() != nullptr;
}

void destroySceneFront() {
    destroyFront();
}

void showSceneClearBanner(int32_t bonus) {
    showStageClear(bonus);
}

void addSceneClearBonus(int32_t points) {
    addStageClearBonus(points);
}

void hideSceneClearBanner() {
    hideStageClear();
}

bool sceneClearBannerHolds() {
    return stageClearHolds();
}

void interruptSceneStageTitle() {
    interruptHeldVm(&g_frontInf->m_musicTitle, 1);
}

// The loader reports success as 0, hence the comparison that turns it into true.
bool loadSceneFrontStage() {
    return loadStageFront(g_frontInf.get()) == 0;
}

void setupSceneFrontStage() {
    initFrontStage(g_frontInf.get());
}

void freeSceneDialogue() {
    clearFrontStage(g_frontInf.get());
}

bool createSceneItems() {
    return ItemManagerInf::create() != nullptr;
}

void destroySceneItems() {
    ItemManagerInf::destroy(g_itemManager.get());
}

void resetSceneItems() {
    g_itemManager->reset();
}

void enableSceneItemTasks() {
    for (TaskEntryInf* e : {g_itemManager->m_calcEntry.get(), g_itemManager->m_drawEntry.get(),
                            g_itemManager->m_quietDrawEntry.get()}) {
        // An entry can be absent, and is then skipped; the manager itself must exist.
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

// The teardown of a start-up that failed finds the later objects unmade.
void destroySceneLasers() {
    if (g_laserManager != nullptr) {
        g_laserManager->shutdown();
    }
}

// Empties the manager but keeps it, as each stage start needs; shutdown is left to the teardown.
void deleteSceneLasers() {
    g_laserManager->deleteAllLasers();
}

void enableSceneLaserTasks() {
    for (TaskEntryInf* e :
         {g_laserManager->m_updateEntry.get(), g_laserManager->m_drawEntry.get()}) {
        if (e != nullptr) {
            e->setEnabled(true);
        }
    }
}

bool createScenePauseMenu() {
    return PauseMenuInf::create() != nullptr;
}

void destroyScenePauseMenu() {
    if (g_pauseMenu != nullptr) {
        g_pauseMenu->shutdown();
    }
}

// A next stage keeps the menu, so its tasks are switched off in the teardown and on again at the
// stage start.
void setScenePauseMenuTasks(bool enabled) {
    g_pauseMenu->setTasksEnabled(enabled);
}

bool createScenePopups() {
    return createPopupInf() != nullptr;
}

void destroyScenePopups() {
    destroyPopupInf();
}

void enableScenePopupTasks() {
    enablePopupTasks();
}

bool createSceneBomb() {
    return createBomb() != nullptr;
}

void destroySceneBomb() {
    destroyBomb();
}

void finishSceneBomb() {
    // A stage clear calls this whether or not a bomb is running, so only an active one is
    // finished.
    if (g_bomb->m_bombActive != 0) {
        g_bomb->finish();
    }
}

bool createSceneSpellCard() {
    return SpellCardInf::create() != nullptr;
}

void destroySceneSpellCard() {
    // The spell card is made late in the start-up, after the enemy manager, so an earlier failure
    // leaves none to destroy.
    if (g_spellCard != nullptr) {
        g_spellCard->destroy();
    }
}

void enableSceneSpellCardTasks() {
    g_spellCard->enableTasks();
}
