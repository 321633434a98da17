// What the player answers to the objects around it: where it is, whether it plays normally, its
// hit tests and graze, the damage its areas deal to an enemy area and what the items see of it.
// The enemies, bullets, lasers and items all ask here. The player's set-up fills every slot once
// (installPlayerLinks); until then each default takes the absent path (the player at its
// starting point, nothing hit, no damage, no view) and says once in the log that the player is
// missing. Tests put fakes in the slots.
#pragma once

#include <cstdint>

#include "core/maths/vec.h"

// Results of the player's hit tests.
enum PlayerHit : int32_t { PLAYER_HIT_NONE = 0, PLAYER_HIT = 1, PLAYER_GRAZE = 2 };

// The player's states the items read.
inline constexpr int32_t kPlayerStateDying = 2;
inline constexpr int32_t kPlayerStateHit = 4;

// What the items read of the player each frame.
struct ItemPlayerView {
    Vec3 pos;
    int32_t state = 0;
    // Corners (low, high) of the item-collect box and the two magnet boxes.
    Vec3 collectBox[2];
    Vec3 magnetFocused[2];
    Vec3 magnetUnfocused[2];
    // The shot file's item speed.
    float itemSpeed = 0.0f;
};

struct PlayerAnswersInf {
    Vec3 (*position)();
    // False while the player is in state 0 or 2 (dying or appearing).
    bool (*inNormalPlay)();

    // The hit tests answer PLAYER_HIT_NONE, PLAYER_HIT or PLAYER_GRAZE.
    int32_t (*hitTestCircle)(const Vec3* centre, float radius);
    // A box by its centre, its width along the angle and its height across (enemy bodies).
    int32_t (*hitTestCentredBox)(const Vec3* centre, float width, float height, float angle);
    // A box from the origin along the angle, of the length and of half the width either side
    // (lasers).
    int32_t (*hitTestBoxFromOrigin)(const Vec3* origin, float length, float width, float angle,
                                    int32_t grazeOnly);
    // A graze of the player by a bullet at the position.
    void (*grazeBullet)(const Vec3* position);

    // The damage the player's areas deal to an enemy area this frame: a circle of the radius,
    // or the box turned by the angle when boxSize is given. Writes whether a bomb area hit and
    // where the last area touched.
    int32_t (*calcEnemyDamage)(const Vec3* centre, const Vec2* boxSize, float radius,
                               float boxAngle, int32_t* bombHit, Vec3* hitPos, int32_t dryRun,
                               int32_t stamp);

    // False without a player.
    bool (*itemView)(ItemPlayerView* out);
};

extern PlayerAnswersInf g_playerAnswers;

// Every slot back to its default.
void resetPlayerAnswers();
