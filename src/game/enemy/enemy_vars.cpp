// The enemy's script variables: ids -10000 to -9899 name state of the enemy, the boss in slot
// 0, the manager, the player and the run. Reading works for every id; 39 can be written.
#include <cmath>

#include "anm/anm_manager.h"
#include "core/app/system.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/maths/rng.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/item/spirit.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"

namespace {

// Row k of the table holds id kFirstVar + k, so -10000 is row 0 and -9899, the last id, is row
// 101. A new id at the end needs kVarCount raised with it.
constexpr int32_t kFirstVar = -10000;
constexpr int32_t kVarCount = 102;

// How an id reads: its quantity is an integer or a float, and the reader of the other type
// gets it converted (truncated toward zero for floats), or 0 where the table says so.
enum class VarKind { Int, Float, IntFloatZero, FloatIntZero, Both };

// One row of the table. The kind decides which readers must be set: i for Int and IntFloatZero, f
// for Float and FloatIntZero, and both for Both; getIntVar and getFloatVar call them without a
// null test. ip or fp is set only on a writable row, and no row sets the two together.
struct VarDef {
    int32_t id;
    VarKind kind;
    int32_t (*i)(EnemyInf* e) = nullptr;
    float (*f)(EnemyInf* e) = nullptr;
    int32_t* (*ip)(EnemyInf* e) = nullptr;
    float* (*fp)(EnemyInf* e) = nullptr;
};

// A const view: the variables that come from the run can be read by scripts but none of their rows
// hands out an address.
const RunStateInf& run() {
    return g_gameState.m_run;
}
// A borrowed pointer, null while there is no manager. The rows that use it test for that and read
// 0.
EnemyManagerInf* mgr() {
    return g_enemyManager.get();
}
// Looked up afresh at each call, so a row follows whichever enemy holds slot 0 at that moment. It
// can be null, and each row supplies its own value for that case.
EnemyInf* boss() {
    return getBossBySlot(0);
}
Vec3 player() {
    return playerPosition();
}
// The angle in radians from p to the player, by x and y only.
float angleToPlayer(Vec3 p) {
    const Vec3 pl = player();
    // With both points equal there is no direction to compute, so a fixed quarter turn is returned
    // and floatAtan2 is never asked about a zero vector.
    if (pl.x == p.x && pl.y == p.y) {
        return kPi / 2.0f;
    }
    return floatAtan2(pl.y - p.y, pl.x - p.x);
}
// The direction comes from the velocity of the final motion, not from the m_angle that the
// absolute and relative motions store, which have variables of their own.
float directionOf(const EnemyInf* e) {
    const Vec3& v = e->m_data.m_finalMotion.m_velocity;
    return floatAtan2(v.y, v.x);
}
// The boss's variables, or the enemy's own while there is no boss.
EnemyDataInf& bossOrSelf(EnemyInf* e) {
    // Used only for writing. Without a boss, 5 written through -9943 lands in the enemy's own
    // m_ints[0]: reading -9985 then gives 5, while reading -9943 still gives 0.
    EnemyInf* b = boss();
    return b != nullptr ? b->m_data : e->m_data;
}
// The address of a value all enemies share through the manager, or nullptr without one. k is not
// checked here; the table's rows pass 0 to 3.
int32_t* sharedA(int32_t k) {
    return mgr() != nullptr ? &mgr()->m_sharedIntsA[k] : nullptr;
}
// As sharedA, for the second set of integers, where the rows pass 0 to 2.
int32_t* sharedB(int32_t k) {
    return mgr() != nullptr ? &mgr()->m_sharedIntsB[k] : nullptr;
}
// As sharedA, for the shared floats, where the rows pass 0 to 7.
float* sharedF(int32_t k) {
    return mgr() != nullptr ? &mgr()->m_sharedFloats[k] : nullptr;
}
// Turns a missing address into 0, so a shared variable can be read while there is no manager. A
// writer gets the null address itself and has to test it.
int32_t valueAt(const int32_t* p) {
    return p != nullptr ? *p : 0;
}
float valueAt(const float* p) {
    return p != nullptr ? *p : 0.0f;
}

// The row macros paste expr into a captureless lambda, which converts to a plain function pointer
// and lets the table be constexpr. The expression is evaluated anew at each read. A comma outside
// parentheses would split the macro's argument, even inside braces, so the bodies given to these
// macros declare one variable per statement. The cast of e to void covers rows that do not use the
// enemy.
#define VAR_I(id, expr)                                                                            \
    {                                                                                              \
        id, VarKind::Int, [](EnemyInf* e) -> int32_t {                                             \
            (void)e;                                                                               \
            return expr;                                                                           \
        }                                                                                          \
    }
// The nullptr fills the place of i, because the members are initialised in the order i, f, ip, fp.
#define VAR_F(id, expr)                                                                            \
    {                                                                                              \
        id, VarKind::Float, nullptr, [](EnemyInf* e) -> float {                                    \
            (void)e;                                                                               \
            return expr;                                                                           \
        }                                                                                          \
    }
// Same layout as VAR_F, but an integer read gives 0 without running expr. It is used for angles,
// such as the one to the player.
#define VAR_FI0(id, expr)                                                                          \
    {                                                                                              \
        id, VarKind::FloatIntZero, nullptr, [](EnemyInf* e) -> float {                             \
            (void)e;                                                                               \
            return expr;                                                                           \
        }                                                                                          \
    }
// Same layout as VAR_I, but a float read gives 0.0 without running expr.
#define VAR_IF0(id, expr)                                                                          \
    {                                                                                              \
        id, VarKind::IntFloatZero, [](EnemyInf* e) -> int32_t {                                    \
            (void)e;                                                                               \
            return expr;                                                                           \
        }                                                                                          \
    }
// Writable: the address, read through.
#define VAR_WI(id, ptr)                                                                            \
    {                                                                                              \
        id, VarKind::Int,                                                                          \
            [](EnemyInf* e) -> int32_t {                                                           \
                (void)e;                                                                           \
                return valueAt(ptr);                                                               \
            },                                                                                     \
            nullptr, [](EnemyInf* e) -> int32_t* {                                                 \
                (void)e;                                                                           \
                return ptr;                                                                        \
            }                                                                                      \
    }
// The float form of VAR_WI. ptr is pasted into both lambdas, so the value read and the address
// handed out come from the same expression and cannot drift apart. The two nullptrs skip i and ip.
#define VAR_WF(id, ptr)                                                                            \
    {                                                                                              \
        id, VarKind::Float, nullptr,                                                               \
            [](EnemyInf* e) -> float {                                                             \
                (void)e;                                                                           \
                return valueAt(ptr);                                                               \
            },                                                                                     \
            nullptr, [](EnemyInf* e) -> float* {                                                   \
                (void)e;                                                                           \
                return ptr;                                                                        \
            }                                                                                      \
    }

// clang-format off
constexpr VarDef kVars[kVarCount] = {
    VAR_I(-10000, static_cast<int32_t>(rngNext32(&g_gameRng) & 0x7fffffffu)),
    VAR_F(-9999, rng01(&g_gameRng)),
    VAR_FI0(-9998, rngSigned(&g_gameRng) * kPi),
    VAR_F(-9997, e->m_data.m_finalMotion.m_pos.x),
    VAR_F(-9996, e->m_data.m_finalMotion.m_pos.y),
    VAR_WF(-9995, &e->m_data.m_absMotion.m_pos.x),
    VAR_WF(-9994, &e->m_data.m_absMotion.m_pos.y),
    VAR_WF(-9993, &e->m_data.m_relMotion.m_pos.x),
    VAR_WF(-9992, &e->m_data.m_relMotion.m_pos.y),
    VAR_F(-9991, player().x),
    VAR_F(-9990, player().y),
    VAR_FI0(-9989, angleToPlayer(e->m_data.m_finalMotion.m_pos)),
    {-9988, VarKind::Both, [](EnemyInf* e) { return e->m_data.m_time.cur; },
     [](EnemyInf* e) { return e->m_data.m_time.curF; }},
    VAR_F(-9987, rngSigned(&g_gameRng)),
    VAR_I(-9986, e->m_data.has(ENEMY_TIME_RAN_OUT) ? 1 : 0),
    VAR_WI(-9985, &e->m_data.m_ints[0]),
    VAR_WI(-9984, &e->m_data.m_ints[1]),
    VAR_WI(-9983, &e->m_data.m_ints[2]),
    VAR_WI(-9982, &e->m_data.m_ints[3]),
    VAR_WF(-9981, &e->m_data.m_floats[0]),
    VAR_WF(-9980, &e->m_data.m_floats[1]),
    VAR_WF(-9979, &e->m_data.m_floats[2]),
    VAR_WF(-9978, &e->m_data.m_floats[3]),
    VAR_F(-9977, e->m_data.m_finalMotion.m_pos.x),
    VAR_F(-9976, e->m_data.m_finalMotion.m_pos.y),
    VAR_F(-9975, e->m_data.m_absMotion.m_pos.x),
    VAR_F(-9974, e->m_data.m_absMotion.m_pos.y),
    VAR_F(-9973, e->m_data.m_relMotion.m_pos.x),
    VAR_F(-9972, e->m_data.m_relMotion.m_pos.y),
    VAR_F(-9971, e->m_data.m_absMotion.m_angle),
    VAR_F(-9970, e->m_data.m_relMotion.m_angle),
    VAR_F(-9969, e->m_data.m_absMotion.m_speed),
    VAR_F(-9968, e->m_data.m_relMotion.m_speed),
    VAR_F(-9967, e->m_data.m_absMotion.m_radius),
    VAR_F(-9966, e->m_data.m_relMotion.m_radius),
    VAR_F(-9965, player().x),
    VAR_F(-9964, player().y),
    VAR_F(-9963, boss() != nullptr ? boss()->m_data.m_finalMotion.m_pos.x : 0.0f),
    VAR_F(-9962, boss() != nullptr ? boss()->m_data.m_finalMotion.m_pos.y : 128.0f),
    // Without a main sprite there is no script to name: 0.
    VAR_IF0(-9961, [](EnemyInf* en) -> int32_t {
        // The inner lambda allows a local, so the sprite is looked up once and tested before use.
        // It takes the enemy as its own parameter because it captures nothing and could not use
        // the outer e.
        const AnmVmInf* vm = getVmById(en->m_data.m_sprites[0]);
        return vm != nullptr ? vm->m_protoScript : 0;
    }(e)),
    VAR_I(-9960, run().m_rank),
    VAR_I(-9959, run().m_difficulty),
    VAR_F(-9958, directionOf(e)),
    VAR_I(-9957, 1),
    VAR_FI0(-9956, angleToPlayer(e->m_data.m_absMotion.m_pos)),
    VAR_FI0(-9955, angleToPlayer(e->m_data.m_relMotion.m_pos)),
    VAR_I(-9954, e->m_data.m_life.life),
    VAR_I(-9953, run().m_difficulty == 0 ? 1 : 0),
    VAR_I(-9952, run().m_difficulty == 1 ? 1 : 0),
    VAR_I(-9951, run().m_difficulty == 2 ? 1 : 0),
    VAR_I(-9950, run().m_difficulty == 3 ? 1 : 0),
    VAR_WI(-9949, sharedB(0)),
    VAR_WI(-9948, sharedB(1)),
    VAR_WI(-9947, sharedB(2)),
    VAR_I(-9946, mgr() != nullptr ? mgr()->m_enemyCount : 0),
    VAR_I(-9945, run().m_character * 3 + run().m_shotType),
    VAR_F(-9944, [](EnemyInf* en) {
        const Vec3 p = en->m_data.m_finalMotion.m_pos;
        const Vec3 pl = player();
        // Distance to the player in the plane; z is ignored. The squares are summed in double and
        // only the result is narrowed to float: offsets of 3 and 4 give 5.
        const double dx = pl.x - p.x;
        const double dy = pl.y - p.y;
        return static_cast<float>(std::sqrt(dx * dx + dy * dy));
    }(e)),
    // Read from the boss (0 without one), written into the boss or, without one, the enemy.
    {-9943, VarKind::Int, [](EnemyInf*) { return boss() ? boss()->m_data.m_ints[0] : 0; },
     nullptr, [](EnemyInf* e) { return &bossOrSelf(e).m_ints[0]; }},
    {-9942, VarKind::Int, [](EnemyInf*) { return boss() ? boss()->m_data.m_ints[1] : 0; },
     nullptr, [](EnemyInf* e) { return &bossOrSelf(e).m_ints[1]; }},
    {-9941, VarKind::Int, [](EnemyInf*) { return boss() ? boss()->m_data.m_ints[2] : 0; },
     nullptr, [](EnemyInf* e) { return &bossOrSelf(e).m_ints[2]; }},
    {-9940, VarKind::Int, [](EnemyInf*) { return boss() ? boss()->m_data.m_ints[3] : 0; },
     nullptr, [](EnemyInf* e) { return &bossOrSelf(e).m_ints[3]; }},
    {-9939, VarKind::Float, nullptr, [](EnemyInf*) { return boss() ? boss()->m_data.m_floats[0] : 0.0f; },
     nullptr, [](EnemyInf* e) { return &bossOrSelf(e).m_floats[0]; }},
    {-9938, VarKind::Float, nullptr, [](EnemyInf*) { return boss() ? boss()->m_data.m_floats[1] : 0.0f; },
     nullptr, [](EnemyInf* e) { return &bossOrSelf(e).m_floats[1]; }},
    {-9937, VarKind::Float, nullptr, [](EnemyInf*) { return boss() ? boss()->m_data.m_floats[2] : 0.0f; },
     nullptr, [](EnemyInf* e) { return &bossOrSelf(e).m_floats[2]; }},
    {-9936, VarKind::Float, nullptr, [](EnemyInf*) { return boss() ? boss()->m_data.m_floats[3] : 0.0f; },
     nullptr, [](EnemyInf* e) { return &bossOrSelf(e).m_floats[3]; }},
    VAR_WF(-9935, &e->m_data.m_floats[4]),
    VAR_WF(-9934, &e->m_data.m_floats[5]),
    VAR_WF(-9933, &e->m_data.m_floats[6]),
    VAR_WF(-9932, &e->m_data.m_floats[7]),
    VAR_I(-9931, mgr() != nullptr ? mgr()->m_lastId : 0),
    VAR_I(-9930, run().m_power),
    VAR_I(-9929, 0),
    VAR_I(-9928, 0),
    // 1 while a fresh game is recorded and 0 while it is watched: a script that reads it plays
    // otherwise in its replay.
    VAR_I(-9927, g_freshGame != 0 && !isReplayPlayback() ? 1 : 0),
    VAR_WI(-9926, sharedA(0)),
    VAR_WI(-9925, sharedA(1)),
    VAR_WI(-9924, sharedA(2)),
    VAR_WI(-9923, sharedA(3)),
    VAR_WF(-9922, sharedF(0)),
    VAR_WF(-9921, sharedF(1)),
    VAR_WF(-9920, sharedF(2)),
    VAR_WF(-9919, sharedF(3)),
    VAR_WF(-9918, sharedF(4)),
    VAR_WF(-9917, sharedF(5)),
    VAR_WF(-9916, sharedF(6)),
    VAR_WF(-9915, sharedF(7)),
    VAR_I(-9914, e->m_id),
    VAR_I(-9913, 0),
    VAR_I(-9912, 0),
    VAR_F(-9911, boss() != nullptr ? directionOf(boss()) : 0.0f),
    VAR_F(-9910, boss() != nullptr ? boss()->m_data.m_absMotion.m_speed : 0.0f),
    VAR_I(-9909, e->m_parentId),
    VAR_I(-9908, countLiveEnemies()),
    VAR_I(-9907, run().m_spellId),
    VAR_I(-9906, e->m_data.has(ENEMY_MIRRORED) ? 1 : 0),
    VAR_I(-9905, run().m_section),
    VAR_IF0(-9904, run().m_misses),
    // A running token mode of kind 0 reads as 4.
    VAR_I(-9903, (run().m_stateFlags & RUN_FLAG_TOKEN_MODE) == 0 ? 0
                 : (run().m_modeKind == 0 ? 4 : run().m_modeKind)),
    VAR_I(-9902, g_bulletManager->recentGrazeCount()),
    VAR_I(-9901, spiritTokenCount()),
    VAR_I(-9900, (run().m_stateFlags & RUN_FLAG_TOKEN_MODE_ENDING) != 0 ? 1 : 0),
    VAR_I(-9899, g_specialMode),
};
// clang-format on

#undef VAR_I
#undef VAR_F
#undef VAR_FI0
#undef VAR_IF0
#undef VAR_WI
#undef VAR_WF

// Runs at compile time to prove that a row's position and its id agree, which varDef relies on. If
// a row is left out, the rows after it are one place off, and the unfilled last row has id 0, so
// the check fails. A swapped or doubled id fails in the same way.
constexpr bool tableInOrder() {
    for (int32_t k = 0; k < kVarCount; ++k) {
        if (kVars[k].id != kFirstVar + k) {
            return false;
        }
    }
    return true;
}
static_assert(tableInOrder(), "one row per id, in id order");

// Finds the row of an id by position, without a search. An id outside the range gives nullptr,
// which each of the four accessors below has to handle.
const VarDef* varDef(int32_t id) {
    if (id < kFirstVar || id >= kFirstVar + kVarCount) {
        return nullptr;
    }
    // The range test above keeps the index within 0 to 101: id -9988 gives row 12, and id -9961
    // gives row 39.
    return &kVars[id - kFirstVar];
}

} // namespace

// Reads a variable as an integer whatever its own type is. An id outside the table reads as 0, so
// a caller cannot tell an unknown id from a variable that holds 0.
int32_t EnemyInf::getIntVar(int32_t id) {
    const VarDef* v = varDef(id);
    if (v == nullptr) {
        return 0;
    }
    switch (v->kind) {
    case VarKind::Int:
    case VarKind::IntFloatZero:
    case VarKind::Both:
        // Both has a reader of each type, so the frame time is returned from its own integer field
        // and not converted from the float one.
        return v->i(this);
    case VarKind::Float:
        // The reader runs before the conversion, so its side effects happen here too: reading
        // -9999 as an integer still takes a number from the game's random generator. The fraction
        // is dropped, so 2.9 gives 2 and -2.9 gives -2.
        return floatToInt(v->f(this));
    case VarKind::FloatIntZero:
        // The reader is not called at all. For -9998 this means that an integer read takes no
        // random number, which matters to whatever draws from the same generator next.
        return 0;
    }
    // Reached only if kind held a value outside the enumeration, since the switch covers each of
    // its members.
    return 0;
}

// The mirror of getIntVar: the same lookup, the same 0 for an unknown id, and the kinds with their
// roles exchanged.
float EnemyInf::getFloatVar(int32_t id) {
    const VarDef* v = varDef(id);
    if (v == nullptr) {
        return 0.0f;
    }
    switch (v->kind) {
    case VarKind::Float:
    case VarKind::FloatIntZero:
    case VarKind::Both:
        // FloatIntZero belongs here, because its zero applies to integer reads alone.
        return v->f(this);
    case VarKind::Int:
        // A float holds integers exactly only up to 16777216, so a larger value, such as a big
        // result of -10000, may come back rounded: 16777217 becomes 16777216.
        return static_cast<float>(v->i(this));
    case VarKind::IntFloatZero:
        // As with the integer side, the row's reader is not run.
        return 0.0f;
    }
    return 0.0f;
}

// Gives the address to write an integer variable through. It is null for an unknown id, a
// read-only one, a float variable, or a shared one while there is no manager, so test it before
// writing. The address points into a live enemy or the manager, and for the boss variables it
// depends on who is boss now, so fetch it for each write and do not keep it.
int32_t* EnemyInf::getIntVarPtr(int32_t id) {
    const VarDef* v = varDef(id);
    return v != nullptr && v->ip != nullptr ? v->ip(this) : nullptr;
}

// Same rules as getIntVarPtr, for float variables. No conversion is made on this path: an integer
// variable gives nullptr here, even a writable one.
float* EnemyInf::getFloatVarPtr(int32_t id) {
    const VarDef* v = varDef(id);
    return v != nullptr && v->fp != nullptr ? v->fp(this) : nullptr;
}
