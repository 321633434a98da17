// The objects of a game that the scene makes, starts and frees, each behind one call: the
// player, the in-game display with its dialogue and popups, the items, the tokens, the lasers,
// the pause menu, the bomb and the spell card. A create returns false only when the object
// cannot be made.
#pragma once

#include <cstdint>
#include <memory>

#include "anm/stage.h"

// Achievements, granted by the stage clear, the spell card and the tokens.
#include "game/trophy/trophy.h"

struct PlayerInf;
struct FrontInf;
struct BulletManagerInf;
struct ItemManagerInf;
struct SpiritInf;
struct LaserManagerInf;
struct PauseMenuInf;
struct PopupInf;
struct EnemyManagerInf;
struct BombInf;
struct SpellCardInf;

// One record owns every object of a running game, in the order the start-up makes them; the
// module globals (`g_player`, `g_bulletManager`, ...) are its members under their own names.
// The start-up fills it on the worker thread before the scene's tasks run, the teardown empties
// it (a next stage keeps all but the enemies, the bomb and the spell card), so that code inside
// a game's frame reaches every member without asking whether it is there.
struct GameObjectsInf {
    std::unique_ptr<PlayerInf> m_player;
    // The stage background (g_stage), and the one a next stage leaves (g_prevStage) until it
    // has faded out.
    StagePtr m_stage;
    StagePtr m_prevStage;
    std::unique_ptr<FrontInf> m_front;
    std::unique_ptr<BulletManagerInf> m_bullets;
    std::unique_ptr<ItemManagerInf> m_items;
    std::unique_ptr<SpiritInf> m_tokens;
    std::unique_ptr<LaserManagerInf> m_lasers;
    std::unique_ptr<PauseMenuInf> m_pauseMenu;
    std::unique_ptr<PopupInf> m_popups;
    std::unique_ptr<EnemyManagerInf> m_enemies;
    std::unique_ptr<BombInf> m_bomb;
    std::unique_ptr<SpellCardInf> m_spellCard;

    constexpr GameObjectsInf() = default;
    ~GameObjectsInf();
    GameObjectsInf(const GameObjectsInf&) = delete;
    GameObjectsInf& operator=(const GameObjectsInf&) = delete;
};

extern GameObjectsInf g_gameObjects;

// The player's start of a stage as replays store it: 1/128 pixel and the focus flag.
struct PlayerStartInf {
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_focus = 0;
};

[[nodiscard]] bool createScenePlayer();
void destroyScenePlayer();
void resetScenePlayer();
void enableScenePlayerTasks();
// Places the options by the power.
void setScenePlayerOptions();
void fadeScenePlayerSprites();
[[nodiscard]] PlayerStartInf scenePlayerStart();
// Puts the player at a replay stage's start: position, history and options.
void placeScenePlayer(const PlayerStartInf& start);

[[nodiscard]] bool createSceneFront();
void destroySceneFront();
// The stage's display files and its dialogue.
[[nodiscard]] bool loadSceneFrontStage();
void setupSceneFrontStage();
void freeSceneDialogue();
// The display's stage clear banner with its bonus; the scene holds its frame while it is new.
void showSceneClearBanner(int32_t bonus);
void addSceneClearBonus(int32_t points);
void hideSceneClearBanner();
[[nodiscard]] bool sceneClearBannerHolds();
// Ends the display's stage title (its music title banner) as the stage switches.
void interruptSceneStageTitle();

[[nodiscard]] bool createSceneItems();
void destroySceneItems();
void resetSceneItems();
void enableSceneItemTasks();

[[nodiscard]] bool createSceneTokens();
void destroySceneTokens();
void clearSceneTokens();
void rebuildSceneTokenGauge();

[[nodiscard]] bool createSceneLasers();
void destroySceneLasers();
void deleteSceneLasers();
void enableSceneLaserTasks();

[[nodiscard]] bool createScenePauseMenu();
void destroyScenePauseMenu();
void setScenePauseMenuTasks(bool enabled);

[[nodiscard]] bool createScenePopups();
void destroyScenePopups();
void enableScenePopupTasks();

[[nodiscard]] bool createSceneBomb();
void destroySceneBomb();
void finishSceneBomb();

[[nodiscard]] bool createSceneSpellCard();
void destroySceneSpellCard();
void enableSceneSpellCardTasks();
