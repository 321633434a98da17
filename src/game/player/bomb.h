// The player's bomb: a limited screen-clearing attack. While it runs the player cannot be hit,
// enemy bullets and lasers inside its shapes are cancelled and it hurts enemies through damage
// areas of the player. Each character has its own class: orbs that circle and then home in,
// a beam straight ahead that the player steers, and slashes that cross the playfield. One
// object exists per game scene, published as g_bomb, and is reused for every bomb.
#pragma once

#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/maths/motion.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"

struct EnemyInf;
struct PlayerInf;
struct PlayerDamageArea;

inline constexpr int32_t kBombOrbCount = 24;
inline constexpr int32_t kBombSlashCount = 260;
// The area-hit callback of the beam's sparks.
inline constexpr int32_t kAreaHitBeamSpark = 3;
// Area flag bit 2: a hit counts as a bomb hit.
inline constexpr uint32_t kBombAreaFlag = 0x4;

struct BombOrb {
    AnmVmId m_vm = 0;
    MotionInf m_motion;
    int32_t m_active = 0;
    TimerInf m_age;
    Vec3 m_lastMove;
    int32_t m_targetId = 0;
    EnemyInf* m_target = nullptr;
    int32_t m_k = 0;
    // 1-256, 0 none.
    int32_t m_area = 0;
    float m_angleStep = 0.0f;
};

struct BombInf : TaskInf {
    BombInf() = default;
    BombInf(const BombInf&) = delete;
    BombInf& operator=(const BombInf&) = delete;
    virtual ~BombInf();

    virtual int32_t begin() { return 0; }
    // Non-zero once the bomb has ended.
    virtual int32_t update() { return 0; }
    virtual int32_t draw() { return 1; }
    virtual int32_t damageAt(const Vec3* centre, const Vec2* boxSize, float radius, float boxAngle);
    virtual int32_t cancelBullets() { return 0; }
    // The stage clear while a bomb runs.
    virtual void finish() {}

    // The bomb's own entries; the base's entry pointers stay unused.
    OwnedTask m_calcTask;
    OwnedTask m_drawTask;
    Vec3 m_bombPos;
    float m_beamAngle = 0.0f;
    int32_t m_bombActive = 0;
    TimerInf m_bombTimer;
    AnmVmId m_beamVm = 0;
    AnmVmId m_bombVm = 0;
    std::unique_ptr<BombOrb[]> m_orbBlock;
};

// Character 0: orbs that circle the player, then home in on enemies and burst.
struct BombTavixAInf : BombInf {
    int32_t begin() override;
    int32_t update() override;
    int32_t cancelBullets() override;
    void finish() override;
    // Frees the orb block, ending the orbs' damage areas with it.
    void freeOrbs();
};

// Character 1: a wide beam straight ahead that turns with the player's sideways movement.
struct BombKoldreAInf : BombInf {
    int32_t begin() override;
    int32_t update() override;
    int32_t cancelBullets() override;
};

// Character 2: slashes across the playfield that come faster and faster.
struct BombSenvoInf : BombInf {
    int32_t begin() override;
    int32_t update() override;

    AnmVmId m_slashVms[kBombSlashCount] = {};
    float m_slashSides[kBombSlashCount] = {};
    float m_slashY[kBombSlashCount] = {};
    TimerInf m_slashAges[kBombSlashCount];
    int32_t m_slashCount = 0;
    int32_t m_slashInterval = 0;
    TimerInf m_slashTimer;
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<BombInf>& g_bomb;

// The class by character x 3 + shot type: 0-2 orbs, 3-5 beam, 6-8 slashes, any other orbs;
// both tasks registered and enabled.
[[nodiscard]] BombInf* createBomb();
// The same in two halves: made apart with its tasks off (on a loader thread), then installed
// as g_bomb with its tasks on, on the main thread.
[[nodiscard]] std::unique_ptr<BombInf> makeBomb();
BombInf* installBomb(std::unique_ptr<BombInf> made);
void destroyBomb();
// 1 when a bomb may start now.
[[nodiscard]] int32_t canBomb();
// 0 started, -1 one already runs.
int32_t startBomb();
TaskResult onBombTick(void* bomb);
TaskResult onBombDraw(void* bomb);
// The beam's spark where an enemy's area was hit; the area's own damage counts.
int32_t onBeamSparkHit(PlayerInf* player, PlayerDamageArea* area, const Vec3* queryCentre);
// A sprite's position through its parents.
void vmAbsolutePosition(const AnmVmInf* vm, Vec3* out);

void updateBombOrb(BombTavixAInf* bomb, BombOrb* orb);
void spawnBombOrb(BombTavixAInf* bomb, BombOrb* orb, int32_t k, const Vec3* centre, int32_t damage);
void releaseBombOrbs(BombTavixAInf* bomb);

// Frames the running bomb has run; negative when none runs.
[[nodiscard]] int32_t bombAge();
[[nodiscard]] bool bombRunning();

// The short shake (8 frames, amplitude 6) and the long one with its envelope.
void startBombShake();
void startBombShakeEnvelope(int32_t amplitude, int32_t rampUp, int32_t hold, int32_t rampDown);

// Tests: no bomb.
void resetBombForTest();
