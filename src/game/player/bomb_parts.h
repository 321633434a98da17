// What the three bomb classes share: the player's side of a bomb (invulnerability, its sprite
// file, its damage areas) and the cancels of enemy bullets and lasers.
#pragma once

#include <cstdint>

#include "anm/anm_vm.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "game/player/bomb.h"
#include "game/player/player.h"

// The orb block freed, every orb's area ended with it.
void freeOrbBlock(BombInf* b);
// The orb's damage area while it is still the orb's; null once it ended.
[[nodiscard]] PlayerDamageArea* orbArea(const BombOrb* orb);
void endOrbArea(BombOrb* orb);
// Areas of the player that count as bomb hits; the index (1-256), 0 without a player.
int32_t addBombCircle(const Vec3* at, int32_t lifetime, int32_t damage, float radius, float growth);
// A box of one frame.
int32_t addBombBox(const Vec3* at, float angle, int32_t damage, float width, float height);

void keepPlayerInvulnerable(int32_t frames);
[[nodiscard]] Vec3 playerPos();
[[nodiscard]] AnmFileInf* playerAnm();
// The enemy manager's count of bombs used.
void countBombUsed();
AnmVmId makeBombSprite(AnmVmId* id, int32_t script, const Vec3* at);
void setSpriteBase(AnmVmId* id, const Vec3& at);
[[nodiscard]] bool timerChanged(const TimerInf& t);

// Enemy bullets (not immune) and lasers within the circle; the lasers give items by the mode.
void cancelAround(const Vec3* at, float radius, int32_t laserItemMode);
// Enemy bullets and lasers within the box turned by the angle.
void cancelInBox(const Vec3* centre, Vec2 size, float angle);
