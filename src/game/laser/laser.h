// Enemy lasers: one base class with the operations every kind may override, the creation blocks
// the scripts fill, and the manager that owns every laser in one list, updates and draws them in
// its two tasks and cancels them for bombs, deaths, tokens and dialogue.
#pragma once

#include <cstdint>
#include <memory>

#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "core/util/list.h"
#include "game/bullet/bullet_types.h"

struct AnmFileInf;
struct BulletInf;
struct CurvePieceInf;

inline constexpr int32_t kLaserLimit = 512;
inline constexpr int32_t kLaserFirstId = 0x10000;

enum LaserKind : int32_t {
    LASER_LINE = 0,
    LASER_INFINITE = 1,
    LASER_CURVE = 2,
    LASER_BEAM = 3,
};

// m_state values; 1 is shared, the others belong to the kinds.
enum LaserState : int32_t {
    LASER_REMOVED = 1,
    LASER_ACTIVE = 2,
    LASER_WARNING = 3,
    LASER_WIDENING = 4,
    LASER_NARROWING = 5,
};

// m_listFlags.
inline constexpr uint32_t LASER_UPDATED = 0x1;
inline constexpr uint32_t LASER_DELETE_MASK = 0x6;
inline constexpr uint32_t LASER_DELETE_STEP = 0x2;
inline constexpr uint32_t LASER_NODES_FROZEN = 0x10;

struct LaserLineParamInf {
    Vec3 m_pos;
    float m_angle = 0.0f;
    float m_maxLength = 0.0f;
    float m_length = 0.0f;
    float m_range = 0.0f;
    float m_width = 0.0f;
    float m_speed = 0.0f;
    int32_t m_type = 0;
    int32_t m_colour = 0;
    float m_distance = 0.0f;
    int32_t m_exStart = 0;
    // Bit 1: the hit box is the whole laser.
    uint32_t m_flags = 0;
    EtExInf m_ex[kEtExCount];
    int32_t m_shootSound = 0;
    int32_t m_exSound = 0;
};

struct LaserInfiniteParamInf {
    Vec3 m_pos;
    Vec3 m_originVel;
    float m_angle = 0.0f;
    float m_angularSpeed = 0.0f;
    float m_maxLength = 0.0f;
    float m_length = 0.0f;
    float m_width = 0.0f;
    float m_growSpeed = 0.0f;
    int32_t m_warnTime = 0;
    int32_t m_expandTime = 0;
    int32_t m_activeTime = 0;
    int32_t m_shrinkTime = 0;
    int32_t m_shootSound = 0;
    int32_t m_exSound = 0;
    int32_t m_id = 0;
    float m_distance = 0.0f;
    int32_t m_exStart = 0;
    int32_t m_type = 0;
    int32_t m_colour = 0;
    // Bit 0: the origin follows the boss in slot 0.
    uint32_t m_flags = 0;
    EtExInf m_ex[kEtExCount];
};

struct LaserCurveParamInf {
    Vec3 m_pos;
    float m_angle = 0.0f;
    float m_width = 0.0f;
    float m_speed = 0.0f;
    int32_t m_type = 0;
    int32_t m_colour = 0;
    int32_t m_nodeCount = 0;
    float m_distance = 0.0f;
    uint32_t m_flags = 0;
    EtExInf m_ex[kEtExCount];
    int32_t m_shootSound = 0;
    int32_t m_exSound = 0;
    int32_t m_exStart = 0;
    // A path to copy (cut copies of a curve laser); copied at once, never kept.
    const CurvePieceInf* m_pieces = nullptr;
    float m_clock = 0.0f;
};

// Only stored: the beam neither moves, draws nor collides.
struct LaserBeamParamInf {
    Vec3 m_pos;
    float m_width = 0.0f;
    float m_distance = 0.0f;
    int32_t m_word = 0;
    float m_angle = 0.0f;
    int32_t m_unused1 = 0;
    float m_length = 0.0f;
    int32_t m_unused2 = 0;
    int32_t m_id = 0;
    int32_t m_colour = 0;
};

// The per-kind state of the laser transforms.
struct LaserExState {
    // 0x4 acceleration
    float m_accel = 0.0f;
    float m_accelAngle = 0.0f;
    Vec3 m_accelVec;
    int32_t m_accelFrames = 0;
    TimerInf m_accelTimer;
    // 0x10 stop-and-turn
    float m_turnSpeed = 0.0f;
    float m_turnAngle = 0.0f;
    int32_t m_turnSlowFrames = 0;
    int32_t m_turnRepeats = 0;
    int32_t m_turnMode = 0;
    int32_t m_turnCount = 0;
    TimerInf m_turnTimer;
    // 0x40 bounce
    float m_bounceSpeed = 0.0f;
    int32_t m_bouncesLeft = 0;
    int32_t m_bounceCount = 0;
    int32_t m_bounceMask = 0;
    // 0x100 hold (curve) and 0x80000000 delay
    float m_holdCountdown = 0.0f;
    float m_delayCountdown = 0.0f;
};

class LaserDataInf {
public:
    LaserDataInf();
    virtual ~LaserDataInf();
    LaserDataInf(const LaserDataInf&) = default;
    LaserDataInf& operator=(const LaserDataInf&) = default;

    virtual void pointAt(float distance, Vec3* out) const;
    virtual void runTransforms();
    virtual void setFlag(int32_t value);
    virtual int32_t initialize(const void* params);
    // 1: delete the laser.
    virtual int32_t update();
    virtual void draw();
    virtual void release();
    virtual int32_t sweepRect();
    virtual int32_t cancelInRect(const Vec3* centre, Vec2 size, float angle, int32_t itemMode,
                                 int32_t respectImmunity);
    virtual int32_t cancelInCircle(const Vec3* centre, float radius, int32_t itemMode,
                                   int32_t respectImmunity);
    virtual int32_t cancel(int32_t itemMode, int32_t respectImmunity);
    // 2 overlap, 0 none.
    virtual int32_t hitTestCircle(const Vec3* point, float radius) const;
    virtual int32_t collidePlayer(int32_t grazeOnly);
    // Steps of the running transforms; 1 when the transform ended.
    virtual int32_t stepFlag();
    virtual int32_t stepAccelerate();
    virtual int32_t stepAngularAccel();
    virtual int32_t stepTurn();
    virtual int32_t stepTurnAim();
    virtual int32_t stepTurnSet();
    virtual int32_t bounceOffWalls();
    virtual int32_t stepTimed();
    virtual int32_t stepHold();
    [[nodiscard]] virtual std::unique_ptr<LaserDataInf> clone() const;

    // Starts the deferred deletion: gone at the second following manager update.
    void startDeferredDeletion();
    [[nodiscard]] uint32_t deferredDeletion() const { return m_listFlags & LASER_DELETE_MASK; }
    // A cancel that respects immunity leaves an immune laser alone.
    [[nodiscard]] bool immuneTo(int32_t respectImmunity) const {
        return respectImmunity != 0 && m_immune != 0;
    }

    // The next laser in the manager's list, or null.
    [[nodiscard]] LaserDataInf* next() const {
        return m_link.next != nullptr ? m_link.next->owner : nullptr;
    }

    ListNode<LaserDataInf> m_link;
    uint32_t m_listFlags = 0;
    int32_t m_state = 0;
    int32_t m_kind = LASER_LINE;
    TimerInf m_stateTimer;
    TimerInf m_grazeTimer;
    TimerInf m_lifeTimer;
    Vec3 m_pos;
    Vec3 m_vel;
    float m_angle = 0.0f;
    float m_length = 0.0f;
    float m_width = 0.0f;
    float m_speed = 0.0f;
    float m_travelled = 0.0f;
    int32_t m_id = 0;
    LaserExState m_exState;
    int32_t m_exIndex = 0;
    uint32_t m_exActive = 0;
    TimerInf m_graceTimer;
    TimerInf m_edgeTimer;
    int32_t m_immune = 0;
    int32_t m_type = 0;
    int32_t m_colour = 0;
};

struct LaserManagerInf {
    OwnedTask m_updateEntry;
    OwnedTask m_drawEntry;
    // Heads the list; lasers are added after the tail.
    ListNode<LaserDataInf> m_sentinel;
    ListNode<LaserDataInf>* m_tail = &m_sentinel;
    int32_t m_count = 0;
    int32_t m_nextId = kLaserFirstId;
    Vec3 m_cancelCentre;
    Vec3 m_cancelSize;
    AnmFileInf* m_laserAnm = nullptr;
    // Segments counted by the line lasers' sweepRect.
    int32_t m_sweepCount = 0;

    // Game scene start-up; null (and logged) when bullet.anm cannot be loaded.
    [[nodiscard]] static LaserManagerInf* create();
    // Game scene teardown.
    void shutdown();

    static TaskResult laserUpdateTask(void* arg);
    static TaskResult laserDrawTask(void* arg);
    void updateAll();

    // The new laser's id, or 0 with 512 lasers alive.
    int32_t spawnLaser(int32_t kind, const void* params);
    void deleteAllLasers();

    int32_t cancelInRect(const Vec3* centre, Vec2 size, float angle);
    int32_t cancelInCircle(const Vec3* centre, float radius, int32_t itemMode,
                           int32_t respectImmunity);
    int32_t cancelAll(int32_t itemMode);
    int32_t cancelAllForced();

    // The first laser whose id is this, or null.
    [[nodiscard]] LaserDataInf* findById(int32_t id) const;
    [[nodiscard]] LaserDataInf* first() const {
        return m_sentinel.next != nullptr ? m_sentinel.next->owner : nullptr;
    }

private:
    void link(LaserDataInf* laser);
    void deleteLaser(LaserDataInf* laser);
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<LaserManagerInf>& g_laserManager;

// A laser from a bullet's EX_LASER pair (the entry and the one after it); kind 0 line, 1
// infinite.
void spawnLaserFromBullet(LaserManagerInf* manager, const BulletInf* bullet, int32_t kind,
                          const EtExInf* pair);

void initLaserLineParams(LaserLineParamInf* params);
void initLaserInfiniteParams(LaserInfiniteParamInf* params);
void initLaserCurveParams(LaserCurveParamInf* params);
void initLaserBeamParams(LaserBeamParamInf* params);
// (cos a, sin a) * length.
void polarToVelocity(Vec2* out, float angle, float length);
// The infinite laser's origin velocity and turn rate; nothing for another kind.
void setLaserOriginVel(LaserDataInf* laser, Vec3 vel);
void setLaserAngularSpeed(LaserDataInf* laser, float speed);
