// What happens to an enemy after its motion and scripts each frame: the bomb reaction, the
// boss time limit, the damage of the player's shots and bombs, the life and time interrupts,
// death with its drops and death sub, contact with the player and the hit flash; the kill-all
// variants; and the distortion mesh around a boss.
#pragma once

#include <cstdint>

#include "game/enemy/enemy.h"

// The death effect script of effect.anm when nothing else is chosen.
inline constexpr int32_t kEnemyDeathEffect = 44;
inline constexpr int32_t kEnemyDeathEffectLayer = 3;
inline constexpr float kEnemyDropSpeed = 2.2f;

// 0 go on, 1 the enemy died, -1 its main script ended in an interrupt sub.
int32_t updateDamage(EnemyDataInf* data);
// The death: sound, effect, drops, the death sub once, the death hook. Returns 1.
int32_t killEnemy(EnemyInf* enemy);
// Scatters the drops around the position and clears them.
void dropItems(EnemyDropInf* drops, const Vec3* position);
void killAllEnemies();
void killEnemiesByKey(int32_t key);
void killAllEnemiesNoDeathSub();
void updateBossMesh(EnemyDataInf* data);

// The hooks the instructions choose from.
int32_t hookSteerBullets(EnemyDataInf* data);
int32_t hookExtraDamage(EnemyDataInf* data, int32_t damage);
int32_t hookAnmHitArea(EnemyDataInf* data, int32_t damage);
inline constexpr int32_t kEnemyDamageHookCount = 3;
inline constexpr int32_t kEnemyFrameHookCount = 2;
extern const EnemyDamageHook g_enemyDamageHooks[kEnemyDamageHookCount];
extern const EnemyFrameHook g_enemyFrameHooks[kEnemyFrameHookCount];
