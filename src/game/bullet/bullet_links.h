// What the bullets ask of the game around them that is built beside or after them: the
// player, items, enemies and lasers. Each slot starts with a default that
// takes the absent path and says once in the log what is missing; the code that builds the
// callee fills its slot, and tests fill them with fakes.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

struct BulletInf;
struct EtExInf;

// Game scene flags the bullets read (through the frame hooks' flag word).
inline constexpr uint32_t GAME_SCENE_SKIP_CALC = 0x1;
inline constexpr uint32_t GAME_SCENE_HIDDEN = 0x4;
inline constexpr uint32_t GAME_SCENE_FROZEN = 0x400;

// Results of the player's hit test.
enum PlayerHit : int32_t { PLAYER_HIT_NONE = 0, PLAYER_HIT = 1, PLAYER_GRAZE = 2 };

inline constexpr int32_t kItemPointSmall = 9;

struct BulletLinksInf {
    // The player's position.
    Vec3 (*playerPosition)() = nullptr;
    // The player's hit test against a circle: PLAYER_HIT_NONE, PLAYER_HIT or PLAYER_GRAZE.
    int32_t (*hitTestCircle)(const Vec3* pos, float radius) = nullptr;
    // The player's hit test against a box from the origin along the angle, of the length and
    // of half the width either side: PLAYER_HIT_NONE, PLAYER_HIT or PLAYER_GRAZE.
    int32_t (*hitTestRotatedBox)(const Vec3* origin, float length, float width, float angle,
                                 int32_t grazeOnly) = nullptr;
    // A graze of the player by a bullet at the position.
    void (*grazeBullet)(const Vec3* pos) = nullptr;
    // An item of the type at the point, moving at the angle and speed.
    void (*spawnItem)(const Vec3* pos, int32_t type, float angle, float speed) = nullptr;
    // An enemy started on the named sub at the position, with the integers and floats that
    // it inherits.
    void (*createEnemy)(const char* sub, const Vec3* pos, const int32_t* ints,
                        const float* floats) = nullptr;
    // A laser from a bullet's transform pair (the EX_LASER entry and the one after it); kind 0
    // line, 1 infinite.
    void (*spawnLaserFromBullet)(const BulletInf* bullet, int32_t kind,
                                 const EtExInf* pair) = nullptr;
};

extern BulletLinksInf g_bulletLinks;

// The defaults in every slot (tests call this between cases).
void resetBulletLinks();
