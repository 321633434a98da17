// The enemy manager: the stage's script files, the list of live enemies with their ids, the
// sixteen boss slots and the variables shared by every script; its calculation task updates
// every enemy once a frame.
#pragma once

#include <cstdint>
#include <memory>

#include "core/app/game_scene_flags.h"
#include "core/app/owned_task.h"
#include "core/maths/timer.h"
#include "game/enemy/enemy.h"
#include "game/enemy/script_file.h"

struct AnmFileInf;

inline constexpr int32_t kBossSlotCount = 16;
inline constexpr int32_t kEnemyAnimTableSize = 6;
inline constexpr int32_t kEnemyDefaultLimit = 99999;
// Animation file slots of the script's includes, and of the two files the manager borrows.
inline constexpr int32_t kEnemyAnimFirstSlot = 10;
inline constexpr int32_t kEnemyAnimLastSlot = 15;
inline constexpr int32_t kEnemyBulletAnmSlot = 7;
inline constexpr int32_t kEnemyEffectAnmSlot = 8;
// Animation table entries.
inline constexpr int32_t kEnemyAnimBullet = 0;
inline constexpr int32_t kEnemyAnimEffect = 1;
// The entry whose file the effects' ribbon draws from.
inline constexpr int32_t kEnemyAnimRibbon = 3;

// The game scene's flags during which the enemies stand still.
inline constexpr uint32_t kGameSceneHaltsEnemies =
    GAME_SCENE_SKIP_CALC | GAME_SCENE_SPRITES_PAUSED | GAME_SCENE_LOADING | GAME_SCENE_FROZEN;

// The display flag bit with which a script hides the boss countdown and gauges.
inline constexpr uint32_t kDisplayHidesBoss = 0x1;

struct EnemyManagerInf {
    uint32_t m_flags = 0x2;
    OwnedTask m_updateTask;
    OwnedTask m_drawTask;
    // Script variables -9926 to -9923, -9922 to -9915 and -9949 to -9947.
    int32_t m_sharedIntsA[4] = {};
    float m_sharedFloats[8] = {};
    int32_t m_sharedIntsB[3] = {};
    // Enemy ids, 0 empty.
    int32_t m_bossSlots[kBossSlotCount] = {};
    // Bit 0 (kDisplayHidesBoss): the display hides the boss countdown and gauges.
    uint32_t m_displayFlags = 0;
    int32_t m_enemyLimit = kEnemyDefaultLimit;
    int32_t m_nextId = 1;
    int32_t m_lastId = 0;
    TimerInf m_timer;
    AnmFileInf* m_animTable[kEnemyAnimTableSize] = {};
    std::unique_ptr<EclResourceInf> m_resource;
    EnemyNode* m_head = nullptr;
    EnemyNode* m_tail = nullptr;
    // The next enemy of the walk in progress.
    EnemyNode* m_cursor = nullptr;
    bool m_walking = false;
    int32_t m_enemyCount = 0;
    float m_lastDeathAngle = 0.0f;
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<EnemyManagerInf>& g_enemyManager;

// Made on the game scene's loading thread with the stage's script file loaded and both tasks
// registered disabled; null when there are no task lists.
EnemyManagerInf* createEnemyManager(const char* scriptFile);
// The same in two halves: made apart (on a loader thread, nothing published), then installed
// as g_enemyManager on the main thread once the one before is destroyed.
[[nodiscard]] std::unique_ptr<EnemyManagerInf> makeEnemyManager(const char* scriptFile);
EnemyManagerInf* installEnemyManager(std::unique_ptr<EnemyManagerInf> made);
// Queues the glyphs of every card name the loaded scripts can declare at the run's difficulty,
// to be rendered a few a tick before the first declaration draws one (this thread only).
void queueSpellCardNameGlyphs(const SptResourceInf& resource);
void destroyEnemyManager();
// The stage start lets the tasks run.
void enableEnemyManagerTasks();

// A new enemy on the sub (see createEnemy's steps); null when the sub name is missing.
EnemyInf* createEnemy(const char* sub, const EnemySpawnInf* spawn);
// A bullet's EX_SPAWN_ENEMY: an enemy on the named sub at the position with life 10000, no
// score, drop, mirror or parent, inheriting the transform's integers and floats; nothing
// without an enemy manager.
void spawnEnemyFromBullet(const char* sub, const Vec3* pos, const int32_t* ints,
                          const float* floats);
// Every enemy deleted, the boss slots emptied, the tasks disabled.
void clearAllEnemies();
// Frees an enemy (unlinking it).
void destroyEnemy(EnemyInf* enemy);

[[nodiscard]] EnemyInf* getEnemyById(int32_t id);
[[nodiscard]] EnemyInf* getBossBySlot(int32_t slot);
[[nodiscard]] EnemyInf* findEnemyByHandle(const int32_t* id);
[[nodiscard]] int32_t enemyIdExists(int32_t id);
// The id of the enemy nearest to the point within the radius (0 when none).
void findNearestEnemy(float radius, int32_t* idOut, const Vec3* point);
[[nodiscard]] int32_t countLiveEnemies();
void setBossSlot(int32_t slot, EnemyInf* enemy);

// The tasks.
TaskResult updateEnemies(void* manager);
TaskResult drawEnemies(void* manager);

// One enemy's frame; non-zero when it is to be deleted.
int32_t updateEnemy(EnemyInf* enemy);
int32_t updateEnemyFrame(EnemyInf* enemy);
// Moves the enemy; 1 when it left the playfield for good.
int32_t updateEnemyMotion(EnemyDataInf* data);
// The final position from the absolute and relative ones (and the move limit).
void composePosition(EnemyDataInf* data);

// Tests: no manager, every peer at its default.
void resetEnemiesForTest();
