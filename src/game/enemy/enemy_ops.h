// The enemy instructions: the second instruction set of the script machine, in the shape of
// the core's (script_ops.h). Header only, so that datakit's assembler writes them by name.
// The set grows with the instructions of spawning, sprites, motion, attributes and emitters;
// each row names its handler on EnemyInf.
#pragma once

#include "game/enemy/script_ops.h"

#define SPT_ENEMY_OPS(X)                                                                           \
    X(SetInterrupt, 514, "interrupt", "iiis", opInterrupt, Drops)                                  \
    X(SetTimeoutSub, 521, "timeoutsub", "is", opInterrupt, Drops)                                  \
    X(KillAll, 525, "killall", "", opKill, Drops)                                                  \
    X(SetKillKey, 550, "killkey", "i", opKill, Drops)                                              \
    X(KillByKey, 551, "killbykey", "i", opKill, Drops)                                             \
    X(SetDeathSub, 556, "deathsub", "s", opKill, Drops)                                            \
    X(Die, 566, "die", "", opKill, Drops)                                                          \
    X(KillAllNoDeathSub, 571, "killallquiet", "", opKill, Drops)                                   \
    X(RestartEnemy, 800, "restart", "is", opRestart, Drops)

enum class EnemyOp : int16_t { SPT_ENEMY_OPS(SPT_OP_ENUMERATOR) };

inline constexpr int16_t kEnemyOpFirst = 300;
inline constexpr int16_t kEnemyOpLast = 1001;
inline constexpr SptOpInfo kEnemyOps[] = {SPT_ENEMY_OPS(SPT_OP_INFO_ROW)};
