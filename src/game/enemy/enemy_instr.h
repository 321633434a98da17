// Internal to the enemy instructions: what the handler files share.
#pragma once

#include <cstdint>

#include "game/enemy/enemy.h"
#include "game/enemy/script_file.h"

struct AnmFileInf;
struct AnmVmInf;

// A position, angle or speed parameter at or below this keeps the current value.
inline constexpr double kEnemyKeep = -999999.0;
[[nodiscard]] inline bool isKept(float v) {
    return static_cast<double>(v) <= kEnemyKeep;
}
[[nodiscard]] inline float keepOr(float v, float current) {
    return isKept(v) ? current : v;
}

// The angle a mirrored enemy uses in place of a.
[[nodiscard]] float mirrorAngle(float a);

// The string parameter at a parameter index into a field; false (and the field empty) when it
// lies outside the instruction or has no terminating NUL.
bool subNameParam(SptInstrInf ins, int32_t index, char* out, size_t capacity);
// The readable name of a card-declaring instruction (its fourth parameter); false (and the
// field empty) when it lies outside the instruction.
bool spellNameParam(SptInstrInf ins, char (&out)[kSpellNameSize]);

// The animation table entry the enemy instructions address; null outside 0-5 or when the entry
// holds no file.
[[nodiscard]] AnmFileInf* enemyAnimFile(int32_t index);

// The attached sprite of a slot, null for a slot outside 0-15 or a stale handle (cleared).
[[nodiscard]] AnmVmInf* enemySprite(EnemyDataInf* d, int32_t slot);
// Replaces attached sprite slot by a script of the file index's entry on the enemy's layer
// (deleting the old one; nothing more for a negative script).
void makeEnemySprite(EnemyDataInf* d, int32_t slot, int32_t script);

// How an enemy's death begins: its sound, and the death effect turned away from the last hit;
// gives the effect's angle.
float playDeathEffect(EnemyDataInf* d);
