// What the bullets ask of the game around them that is built beside or after them: enemies and
// lasers (the player and the items answer through their own tables). Each slot starts with a
// default that takes the absent path and says once in the log what is missing; the code that
// builds the callee fills its slot, and tests fill them with fakes.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

struct BulletInf;
struct EtExInf;

// Game scene flags the bullets read (through the frame hooks' flag word).
inline constexpr uint32_t GAME_SCENE_SKIP_CALC = 0x1;
inline constexpr uint32_t GAME_SCENE_HIDDEN = 0x4;
inline constexpr uint32_t GAME_SCENE_FROZEN = 0x400;

inline constexpr int32_t kItemPointSmall = 9;

struct BulletLinksInf {
    // An enemy started on the named sub at the position, with the integers and floats that
    // it inherits.
    void (*createEnemy)(const char* sub, const Vec3* pos, const int32_t* ints, const float* floats);
    // A laser from a bullet's transform pair (the EX_LASER entry and the one after it); kind 0
    // line, 1 infinite.
    void (*spawnLaserFromBullet)(const BulletInf* bullet, int32_t kind, const EtExInf* pair);
};

extern BulletLinksInf g_bulletLinks;

// The defaults in every slot (tests call this between cases).
void resetBulletLinks();
