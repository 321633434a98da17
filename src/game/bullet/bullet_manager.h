// Enemy bullets: one fixed pool of records owned by the bullet manager, the free and active
// lists, the per-frame move, transforms, hit test and off-screen deletion, the cancels, and the
// drawing of the bullets' sprites layer by layer.
#pragma once

#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "core/util/list.h"
#include "core/util/record_marks.h"
#include "game/bullet/bullet_types.h"

struct AnmFileInf;
struct BulletInf;
struct BulletWalk;
// Ends and frees the pool's records, which lie on large pages where the system has them: the
// walk steps a record at a time, and each would be a new small page to look up.
struct BulletRecordsFree {
    void operator()(BulletInf* records) const;
};

inline constexpr int32_t kBulletPoolSize = 2000;
inline constexpr int32_t kBulletRecordCount = kBulletPoolSize + 1;
inline constexpr int32_t kGrazeHistoryLength = 20;

enum BulletFlags : uint32_t {
    BULLET_IN_USE = 0x1,
    BULLET_COLLIDES = 0x2,
    BULLET_GRAZED = 0x4,
    BULLET_DELETE = 0x8,
    BULLET_CIRCLE = 0x10,
    BULLET_SCALED = 0x40,
    BULLET_WAITING = 0x200,
};

enum BulletState : uint16_t {
    BULLET_FREE = 0,
    BULLET_ACTIVE = 1,
    BULLET_APPEARING = 2,
    BULLET_HIT = 3,
    BULLET_CANCELLED = 4,
    BULLET_SPARE = 5,
};

// A node of the free or active list. The lists are header nodes: insertion is at the front and
// walks go from the front.
using BulletNode = ListNode<BulletInf>;

// The state of each running transform kind.
struct BulletExState {
    TimerInf m_speedupTimer;
    // EX_ACCEL
    Vec3 m_accelVec;
    float m_accel = 0.0f;
    int32_t m_accelFrames = 0;
    TimerInf m_accelTimer;
    // EX_ANGULAR
    float m_angularSpeed = 0.0f;
    float m_angularTurn = 0.0f;
    int32_t m_angularFrames = 0;
    TimerInf m_angularTimer;
    // EX_STEP
    float m_stepAngle = 0.0f;
    float m_stepSpeed = 0.0f;
    int32_t m_stepSlowFrames = 0;
    int32_t m_stepRepeats = 0;
    int32_t m_stepMode = 0;
    int32_t m_stepTurns = 0;
    TimerInf m_stepTimer;
    // EX_BOUNCE
    float m_bounceSpeed = 0.0f;
    Vec2 m_bounceBox;
    int32_t m_bounceCount = 0;
    int32_t m_bounceLimit = 0;
    int32_t m_bounceMask = 0;
    // EX_OFFSCREEN
    float m_offscreenCountdown = 0.0f;
    int32_t m_offscreenHeading = 0;
    // EX_WRAP
    int32_t m_wrapCount = 0;
    int32_t m_wrapLimit = 0;
    int32_t m_wrapMask = 0;
    // EX_MOVE_TO
    Interp3Inf m_moveInterp;
    Vec3 m_moveTarget;
    float m_moveSavedSpeed = 0.0f;
    int32_t m_moveFrames = 0;
    bool m_moveStarted = false;
    TimerInf m_moveTimer;
    // EX_DRIFT; its i0 only says whether it starts.
    Vec3 m_driftVec;
    float m_driftCountdown = 0.0f;
    // EX_CHANGE_TO
    float m_changeStep = 0.0f;
    Vec3 m_changeVec;
    int32_t m_changeFrames = 0;
    TimerInf m_changeTimer;
    // EX_REMEMBER
    Vec3 m_rememberPos;
    float m_rememberAngle = 0.0f;
    float m_rememberSpeed = 0.0f;
    // EX_WAIT and EX_DELAY
    float m_waitCountdown = 0.0f;
    float m_delayCountdown = 0.0f;
    // EX_STEER
    float m_steerSpeed = 0.0f;
    float m_steerOffset = 0.0f;
    float m_steerBlend = 0.0f;
    int32_t m_steerFrames = 0;
    TimerInf m_steerTimer;
};

// A bullet's plain fields, reset as one value; the sprite beside them is cleared on its own.
struct BulletFields {
    BulletNode m_freeNode;
    BulletNode m_activeNode;
    uint32_t m_flags = 0;
    int32_t m_immune = 0;
    AnmVmId m_extraVm = 0;
    Vec3 m_pos;
    Vec3 m_vel;
    float m_speed = 0.0f;
    float m_angle = 0.0f;
    float m_hitSize = 0.0f;
    int32_t m_index = 0;
    int32_t m_tag = 0;
    int32_t m_offscreenGrace = 0;
    int32_t m_cancelScript = -1;
    int32_t m_exIndex = 0;
    int32_t m_exRepeat = 0;
    uint32_t m_exActive = 0;
    BulletInf* m_drawNext = nullptr;
    int32_t m_exSound = -1;
    int32_t m_layer = 0;
    EtExInf m_ex[kEtExCount];
    BulletExState m_exState;
    Interp1Inf m_scaleInterp;
    float m_scale = 1.0f;
    uint16_t m_state = BULLET_FREE;
    TimerInf m_stateTimer;
    TimerInf m_lifeTimer;
    int16_t m_type = 0;
    int16_t m_colour = 0;
};

struct BulletInf : BulletFields {
    AnmVmInf m_vm;

    // One frame: 0 kept, -1 released. The walk holds what every bullet of the pass reads alike.
    int32_t update(const BulletWalk& walk);
    // 0 nothing, 1 hit, 2 graze.
    int32_t testPlayerHit(const BulletWalk& walk);
    void release();
    void cancel(int32_t itemMode);

    // The transforms: starts the due entries.
    void runTransforms();
    // The transform passes of an active bullet's frame.
    void runTransformPasses();
    // Steps of the running kinds, each 1 when its transform ended.
    int32_t exAccel();
    int32_t exChangeTo();
    int32_t exAngular();
    int32_t exStepAim();
    int32_t exBounce();
    int32_t exSteerToPlayer();
    int32_t exMoveTo();
    int32_t exScreenEdge();

    void setState(uint16_t state);
};

struct BulletManagerInf {
    OwnedTask m_calcEntry;
    OwnedTask m_drawEntry;
    BulletInf* m_layerHead[kBulletLayerCount] = {};
    BulletInf* m_layerTail[kBulletLayerCount] = {};
    float m_noSpawnRadius = 0.0f;
    Vec2 m_bounceArea;
    int32_t m_grazeHistory[kGrazeHistoryLength] = {};
    BulletNode m_freeList;
    BulletNode m_activeList;
    std::unique_ptr<BulletInf[], BulletRecordsFree> m_records;
    BulletNode* m_walkCur = nullptr;
    BulletNode* m_walkNext = nullptr;
    AnmFileInf* m_bulletAnm = nullptr;
    // Nesting of shots fired from inside a bullet's transforms.
    int32_t m_shootDepth = 0;
    // The records spawned into since the pool was last built: only they need clearing again.
    RecordMarks<kBulletRecordCount> m_usedRecords;
    bool m_badShotLogged = false;

    [[nodiscard]] static BulletManagerInf* create();
    static void destroy(BulletManagerInf* manager);
    void reset();

    static TaskResult calcTask(void* arg);
    static TaskResult drawTask(void* arg);

    int32_t shoot(const BulletShooterInf* shooter);
    // 0 made, -1 made and dropped by the no-spawn radius, 1 no free record.
    int32_t spawnBullet(const BulletShooterInf* shooter, int32_t i, int32_t layer, float aim);

    void cancelInCircle(const Vec3* point, float radius, int32_t itemMode);
    void cancelInCircleNotImmune(const Vec3* point, float radius, int32_t itemMode);
    void cancelInRect(const Vec3* centre, Vec2 size, float angle, int32_t itemMode);
    void cancelAll(int32_t unused);

    void setBulletBounceArea(float width, float height);
    void setNoSpawnRadius(float squaredRadius);
    [[nodiscard]] int32_t recentGrazeCount() const;
    // The move-to transform started on every live bullet whose tag is in [first, last], in
    // active-list order, towards centre + radius (cos a, sin a); a grows by step after each.
    void steerTaggedBullets(int32_t first, int32_t last, Vec2 centre, float radius, float angle,
                            float step, int32_t frames);

    // Builds the pool and the free list in their starting order.
    void buildPool();
    [[nodiscard]] int32_t activeCount() const;
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<BulletManagerInf>& g_bulletManager;

// What a cancel does with items, shared with the lasers.
void cancelBulletToItem(int32_t itemMode, const Vec3* point);
