// The enemy record: every enemy, boss and the stage's own script is an EnemyInf, a script
// machine plus the data member that holds its motion, sprites, boxes, life, drops and
// interrupts.
#pragma once

#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "anm/mesh.h"
#include "core/maths/motion.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "core/util/list.h"
#include "game/bullet/bullet_types.h"
#include "game/enemy/enemy_interp.h"
#include "game/enemy/enemy_ops.h"
#include "game/enemy/script_vm.h"

class EnemyInf;
struct EnemyDataInf;

// The flag word. The internal ones are managed by the enemy code itself.
enum EnemyFlags : uint32_t {
    ENEMY_NO_SHOT_DAMAGE = 0x1,
    ENEMY_NO_CONTACT = 0x2,
    ENEMY_KEEP_SIDEWAYS = 0x4, // not deleted when it leaves the playfield sideways
    ENEMY_KEEP_VERTICAL = 0x8, // nor at the top or bottom
    ENEMY_INVINCIBLE = 0x10,   // damage is counted but life does not fall
    ENEMY_HIDDEN = 0x20,
    ENEMY_NO_DEATH = 0x80, // also protected from kill-all
    ENEMY_KILL_ALL_ANYWAY = 0x100,
    ENEMY_CONTACT_GRAZES = 0x200,
    ENEMY_KILL_ALL_SAFE = 0x400,
    ENEMY_BOMB_KILLS = 0x800,
    ENEMY_RECT_BOXES = 0x1000,
    ENEMY_NO_HIT_FLASH = 0x2000,
    ENEMY_SEEN = 0x10000,
    ENEMY_MOVE_LIMIT = 0x20000,
    ENEMY_UPDATED = 0x40000,
    ENEMY_MIRRORED = 0x80000,
    ENEMY_DIRECTIONAL = 0x100000,
    ENEMY_DAMAGED = 0x200000,
    ENEMY_KILL_ALL_SAFE_2 = 0x400000,
    ENEMY_BOSS = 0x800000,
    ENEMY_TIME_RAN_OUT = 0x1000000,
    ENEMY_DELETE = 0x2000000,
    ENEMY_ATTACHED = 0x4000000,
    ENEMY_NOT_HOMED = 0x8000000,
    ENEMY_BOMB_REACTION = 0x10000000,
    ENEMY_BOMB_REACTION_SHOWING = 0x20000000,
    ENEMY_LARGE = 0x40000000,
    ENEMY_BLINKS = 0x80000000,
};

// Enemies that homing shots and bombs do not choose.
inline constexpr uint32_t kEnemyHomingSkip = 0xc000021;
// Enemies kill-all leaves alone unless they carry ENEMY_KILL_ALL_ANYWAY.
inline constexpr uint32_t kEnemyKillAllSkip = 0xc004a0;
// Enemies countLiveEnemies leaves out.
inline constexpr uint32_t kEnemyNotLive = 0x31;
// Life from which a spawned enemy is large.
inline constexpr int32_t kEnemyLargeLife = 1000;

inline constexpr int32_t kEnemySpriteCount = 16;
// Sprites 0 to 13 follow their enemy; 14 and 15 keep their own position.
inline constexpr int32_t kEnemyFollowingSprites = 14;
inline constexpr int32_t kEnemyInterruptCount = 8;
inline constexpr int32_t kEnemyItemKinds = 33;
inline constexpr int32_t kEnemySubNameSize = 64;
inline constexpr int32_t kEnemyShooterCount = 16;

// The request that creates an enemy. The stage script starts from an all-zero record.
struct EnemySpawnInf {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t scoreValue = 0;
    int32_t mainDrop = 0;
    int32_t life = 0;
    int32_t mirror = 0;
    int32_t attached = 0;
    int32_t ints[4] = {};
    float floats[8] = {};
    int32_t parentId = 0;
};

// A life threshold (-1 unused or consumed) with the sub entered when the life falls to it,
// and a time limit (-1 or 0 none) with the sub entered when it runs out.
struct EnemyInterruptInf {
    int32_t threshold = -1;
    int32_t time = -1;
    char sub[kEnemySubNameSize] = {};
    char timeoutSub[kEnemySubNameSize] = {};
};

struct EnemyLifeInf {
    int32_t life = 0;
    int32_t maxLife = 0;
    // Life above the next interrupt threshold (the display and the damage sound read it).
    int32_t aboveThreshold = 0;
    // Seven times the life, used while the spell card reduction is on.
    int32_t scaledLife = 0;
    int32_t nextThreshold = 0;
    // Also counted while invincible.
    int32_t totalDamage = 0;
    uint32_t flags = 0;
};
inline constexpr uint32_t kLifeSpellReduction = 0x1;

struct EnemyDropInf {
    int32_t mainKind = 0;
    // One count per item kind 1 to 33.
    int32_t counts[kEnemyItemKinds] = {};
    float scatterWidth = 32.0f;
    float scatterHeight = 32.0f;
};

// The distortion mesh around a boss (m_bossRMesh).
struct EnemyBossMeshInf {
    SpriteMeshPtr mesh;
    float targetRadius = 0.0f;
    float radius = 0.0f;
    uint32_t colour = 0;
    float phase1 = 0.0f;
    float phase2 = 0.0f;
};

using EnemyFrameHook = int32_t (*)(EnemyDataInf* data);
using EnemyDamageHook = int32_t (*)(EnemyDataInf* data, int32_t damage);
using EnemyBodyHook = int32_t (*)(EnemyDataInf* data);
using EnemyDeathHook = void (*)(EnemyInf* enemy);

// Where an emitter fires from, and the next transform slot its counted instructions fill.
struct EnemyShooterPlaceInf {
    // Added to the enemy's position, or to the anchor while it is on.
    Vec3 offset;
    float anchorX = 0.0f;
    float anchorY = 0.0f;
    // On above 0.9.
    float anchorOn = 0.0f;
    int32_t exCounter = 0;
};

// The enemy's place in the manager's list.
using EnemyNode = ListNode<EnemyInf>;

struct EnemyDataInf {
    MotionInf m_prevMotion;
    // Position = absolute + relative; its velocity is the last frame's movement.
    MotionInf m_finalMotion;
    MotionInf m_absMotion;
    MotionInf m_relMotion;
    Vec2 m_hitBox = {24.0f, 24.0f};
    Vec2 m_bodyBox = {24.0f, 24.0f};
    float m_boxAngle = 0.0f;
    AnmVmId m_sprites[kEnemySpriteCount] = {};
    Vec3 m_spriteOffsets[kEnemySpriteCount] = {};
    int32_t m_spriteParents[kEnemySpriteCount] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                  -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_fileIndex = 0;
    int32_t m_mainSpriteFile = 0;
    int32_t m_mainSpriteScript = 0;
    int32_t m_directionalBase = 0;
    // -1 left, 0 still, 1 right.
    int32_t m_direction = 0;
    int32_t m_killKey = 0;
    // Attached sprites go to layer 7 + this.
    int32_t m_layerOffset = 1;
    Vec2 m_lastHitPos;
    float m_facingAngle = 0.0f;
    int32_t m_ints[4] = {};
    float m_floats[8] = {};
    TimerInf m_time;
    EnemyNode m_node;
    EnemyInterp3Inf m_absPosInterp;
    EnemyInterp3Inf m_relPosInterp;
    Interp1Inf m_absAngleInterp;
    Interp1Inf m_absSpeedInterp;
    Interp1Inf m_relAngleInterp;
    Interp1Inf m_relSpeedInterp;
    // (radius, radius speed) and (base angle, ellipse ratio), absolute and relative.
    EnemyInterp2Inf m_absOrbitInterp;
    EnemyInterp2Inf m_relOrbitInterp;
    EnemyInterp2Inf m_absEllipseInterp;
    EnemyInterp2Inf m_relEllipseInterp;
    BulletShooterInf m_shooters[kEnemyShooterCount];
    EnemyShooterPlaceInf m_shooterPlaces[kEnemyShooterCount];
    Vec2 m_mainSpriteSize;
    // Centre x, centre y, width, height.
    float m_moveLimit[4] = {};
    int32_t m_scoreValue = 0;
    EnemyLifeInf m_life;
    EnemyDropInf m_drops;
    int32_t m_deathSound = -1;
    int32_t m_deathEffectScript = -1;
    int32_t m_deathEffectFile = 0;
    int32_t m_flashCooldown = 0;
    int32_t m_damageSound = -1;
    TimerInf m_invulnTimer;
    TimerInf m_noCollisionTimer;
    TimerInf m_flashTimer;
    float m_bombDamageRate = 1.0f;
    uint32_t m_flags = 0;
    int32_t m_bombScript = 0;
    int32_t m_savedScript = 0;
    int32_t m_bossSlot = -1;
    float m_radiusSquared = 0.0f;
    EnemyInterruptInf m_interrupts[kEnemyInterruptCount];
    EnemyInf* m_owner = nullptr;
    EnemyBossMeshInf m_bossRMesh;
    char m_deathSub[kEnemySubNameSize] = {};
    EnemyFrameHook m_frameHook = nullptr;
    int32_t m_frameHookFlag = 0;
    EnemyDamageHook m_damageHook = nullptr;
    EnemyBodyHook m_bodyHook = nullptr;
    int32_t m_spawnSection = 0;
    int32_t m_tallyValue = 0;

    [[nodiscard]] Vec3 position() const { return m_finalMotion.m_pos; }
    [[nodiscard]] bool has(uint32_t flags) const { return (m_flags & flags) != 0; }
};

class EnemyInf : public SptInf {
public:
    EnemyInf();
    ~EnemyInf() override;

    // The enemy instructions (opcodes outside the core set).
    SptInstrResult execInstr() override;
    int32_t getIntVar(int32_t id) override;
    int32_t* getIntVarPtr(int32_t id) override;
    float getFloatVar(int32_t id) override;
    float* getFloatVarPtr(int32_t id) override;

    // The enemy instructions, by concern (enemy_ops.h).
    SptInstrResult opSpawn(SptInstrInf ins, EnemyOp op);
    SptInstrResult opSprite(SptInstrInf ins, EnemyOp op);
    SptInstrResult opSpriteLook(SptInstrInf ins, EnemyOp op);
    SptInstrResult opEffectSprite(SptInstrInf ins, EnemyOp op);
    SptInstrResult opPosition(SptInstrInf ins, EnemyOp op);
    SptInstrResult opMoveTo(SptInstrInf ins, EnemyOp op);
    SptInstrResult opAngleSpeed(SptInstrInf ins, EnemyOp op);
    SptInstrResult opAngleSpeedTime(SptInstrInf ins, EnemyOp op);
    SptInstrResult opOrbit(SptInstrInf ins, EnemyOp op);
    SptInstrResult opWander(SptInstrInf ins, EnemyOp op);
    SptInstrResult opAttribute(SptInstrInf ins, EnemyOp op);
    SptInstrResult opDrops(SptInstrInf ins, EnemyOp op);
    SptInstrResult opSounds(SptInstrInf ins, EnemyOp op);
    SptInstrResult opBoss(SptInstrInf ins, EnemyOp op);
    SptInstrResult opInterrupt(SptInstrInf ins, EnemyOp op);
    SptInstrResult opSpellCard(SptInstrInf ins, EnemyOp op);
    SptInstrResult opRank(SptInstrInf ins, EnemyOp op);
    SptInstrResult opStage(SptInstrInf ins, EnemyOp op);
    SptInstrResult opKill(SptInstrInf ins, EnemyOp op);
    SptInstrResult opRestart(SptInstrInf ins, EnemyOp op);
    SptInstrResult opEmitter(SptInstrInf ins, EnemyOp op);
    SptInstrResult opEmitterRank(SptInstrInf ins, EnemyOp op);
    SptInstrResult opEmitterEx(SptInstrInf ins, EnemyOp op);
    SptInstrResult opFire(SptInstrInf ins, EnemyOp op);
    SptInstrResult opCancelBullets(SptInstrInf ins, EnemyOp op);
    SptInstrResult opHooks(SptInstrInf ins, EnemyOp op);
    SptInstrResult opLaser(SptInstrInf ins, EnemyOp op);
    SptInstrResult opLaserById(SptInstrInf ins, EnemyOp op);

    // The emitter's firing position.
    [[nodiscard]] Vec3 shooterPosition(int32_t e) const;

    EnemyDataInf m_data;
    EnemyDeathHook m_deathHook = nullptr;
    int32_t m_id = 0;
    int32_t m_parentId = 0;
};

// Small accessors the instructions use.
[[nodiscard]] inline Vec3 getEnemyPos(const EnemyInf* enemy) {
    return enemy->m_data.position();
}
[[nodiscard]] inline EnemyDataInf* enemyData(EnemyInf* enemy) {
    return &enemy->m_data;
}
[[nodiscard]] inline EnemyLifeInf* enemyLife(EnemyInf* enemy) {
    return &enemy->m_data.m_life;
}
inline void markEnemyDeleted(EnemyInf* enemy) {
    enemy->m_data.m_flags |= ENEMY_DELETE;
}
