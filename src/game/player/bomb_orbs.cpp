// Character 0's bomb: waves of eight orbs that circle the player, leave their orbit one after
// another, home in on the nearest enemy and burst once their area has dealt enough.
#include <cmath>

#include "anm/anm_manager.h"
#include "core/maths/maths.h"
#include "core/sound/sound.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/player/bomb.h"
#include "game/player/bomb_parts.h"
#include "game/spell/spell_card.h"

namespace {

constexpr int32_t kDuration = 200;
constexpr int32_t kLongDuration = 400;
constexpr int32_t kWaveSize = 8;
constexpr int32_t kEffectScript = 37;
constexpr int32_t kOrbScript = 22;
constexpr int32_t kLongOrbScript = 23;
constexpr int32_t kOrbLifetime = 9999;
constexpr float kOrbRadius = 56.0f;
constexpr int32_t kOrbInterval = 3;
// The cap is compared with the damage an area has dealt so far. At 15 a hit, the first wave's orbs
// reach it on the 27th hit (405). At 7 a hit, the later ones reach it on the 58th (406).
constexpr int32_t kOrbCap = 400;
constexpr int32_t kFirstWaveDamage = 15;
constexpr int32_t kLaterWaveDamage = 7;
constexpr float kRadiusSpeed = 0.049087387f;
// Six degrees a frame, so a full circle takes 60 frames and the 90 frames of orbit make one and a
// half turns.
constexpr float kAngleStep = 0.10471976f;
constexpr int32_t kOrbitFrames = 90;
constexpr float kHomingRange = 512.0f;
// Enemies the orbs do not chase: hidden, dying or not to be hit.
constexpr uint32_t kUnchased = 0xc000021u;
constexpr float kBurstCancel = 128.0f;
constexpr float kTrailCancel = 64.0f;

bool longBomb() {
    return g_gameState.m_run.m_shotType == 1;
}

int32_t duration() {
    return longBomb() ? kLongDuration : kDuration;
}

// A wave of eight orbs from the first orb given, turning one way or the other.
void spawnWave(BombTavixAInf* b, int32_t first, int32_t damage, float turn) {
    const Vec3 centre = playerPos();
    for (int32_t k = 0; k < kWaveSize; ++k) {
        BombOrb* orb = &b->m_orbBlock[first + k];
        spawnBombOrb(b, orb, k, &centre, damage);
        // The cap can be set only after spawnBombOrb, because a new area starts without one.
        if (PlayerDamageArea* a = orbArea(orb)) {
            a->m_cap = kOrbCap;
        }
        setMotionOrbitMode(&orb->m_motion);
        setMotionRadius(&orb->m_motion, 0.0f);
        setMotionAngle(&orb->m_motion, wrapAngleValue(static_cast<float>(k) * kPi / 4.0f));
        setMotionRadiusSpeed(&orb->m_motion, kRadiusSpeed * turn);
        setMotionSpeed(&orb->m_motion, 0.0f);
        orb->m_angleStep = kAngleStep * turn;
    }
}

// The sound, the bullet cancel and the burst circle are for active orbs, while the sprite and the
// area are ended in either case. Clearing m_active lets releaseBombOrbs run a second time, from
// finish() after update(), without a second burst.
void burstOrb(BombOrb* orb) {
    if (orb->m_active != 0) {
        const Vec3 at = orb->m_motion.m_pos;
        playSePanned(at.x, SeId::Burst);
        cancelAround(&at, kBurstCancel, 1);
        (void)addBombCircle(&at, 11, 100, 64.0f, 8.0f);
    }
    interruptVmById(orb->m_vm, 1);
    orb->m_active = 0;
    endOrbArea(orb);
}

void homeIn(BombOrb* orb) {
    MotionInf& m = orb->m_motion;
    findNearestEnemy(kHomingRange, &orb->m_targetId, &m.m_pos);
    // The pointer is looked up from the handle on every call, so an enemy pointer from an earlier
    // frame is not followed.
    orb->m_target = orb->m_targetId != 0 ? findEnemyByHandle(&orb->m_targetId) : nullptr;
    EnemyInf* target = orb->m_target;
    if (target != nullptr && !target->m_data.has(kUnchased)) {
        const Vec3 e = target->m_data.position();
        float d = 0.0f;
        angleDiff(floatAtan2(e.y - m.m_pos.y, e.x - m.m_pos.x), m.m_angle, &d);
        // An orb that faces 45 degrees or more away from its target brakes toward speed 1, which
        // tightens its curve. Within 15 degrees it gains speed up to 8, and in between it keeps
        // its speed. Each call turns it by a tenth of the difference, so 0.5 radians off gives a
        // turn of 0.05.
        if (floatAbs(d) >= kPi / 4.0f) {
            m.m_speed = std::max(1.0f, m.m_speed - 0.7f);
        } else if (floatAbs(d) < kPi / 12.0f) {
            m.m_speed = std::min(8.0f, m.m_speed + 0.2f);
        }
        setMotionAngle(&m, wrapAngleValue(m.m_angle + 0.1f * d));
    } else if (m.m_pos.x < -160.0f || m.m_pos.x > 160.0f || m.m_pos.y < 32.0f ||
               m.m_pos.y > 416.0f) {
        m.m_speed *= 0.9f;
    }
}

} // namespace

void spawnBombOrb(BombTavixAInf*, BombOrb* orb, int32_t k, const Vec3* centre, int32_t damage) {
    setMotionCentre(&orb->m_motion, *centre);
    (void)makeBombSprite(&orb->m_vm, longBomb() ? kLongOrbScript : kOrbScript,
                         &orb->m_motion.m_pos);
    orb->m_active = 1;
    setTimer(&orb->m_age, 0);
    orb->m_k = k;
    orb->m_area = addBombCircle(&orb->m_motion.m_pos, kOrbLifetime, damage, kOrbRadius, 0.0f);
    if (PlayerDamageArea* a = orbArea(orb)) {
        // calcEnemyDamage lets this area hit on lifetime counts that divide by three, so contact
        // does not hurt on every frame.
        a->m_interval = kOrbInterval;
    }
}

void updateBombOrb(BombTavixAInf*, BombOrb* orb) {
    MotionInf& m = orb->m_motion;
    const int32_t a = orb->m_age.cur;
    // Orb 0 leaves at age 90 and orb 7 at age 160. Orb 3, for example, widens its circle by 1.5 a
    // frame until 90, circles on around the player until 120, flies off at 120 and homes in from
    // 121.
    const int32_t leave = kOrbitFrames + 10 * orb->m_k;
    if (timerChanged(orb->m_age)) {
        if (a < kOrbitFrames) {
            setMotionCentre(&m, playerPos());
            m.m_radius += 1.5f;
            m.m_angle = wrapAngleValue(m.m_angle + orb->m_angleStep);
        } else if (a < leave) {
            setMotionCentre(&m, playerPos());
            addMotionAngle(&m, orb->m_angleStep);
        } else if (a == leave) {
            // The orb takes the direction and length of its last step as its velocity, so it
            // leaves the circle along its path without a jump in speed.
            setMotionVelocityMode(&m);
            setMotionAngle(&m, floatAtan2(orb->m_lastMove.y, orb->m_lastMove.x));
            setMotionSpeed(&m, std::sqrt(orb->m_lastMove.x * orb->m_lastMove.x +
                                         orb->m_lastMove.y * orb->m_lastMove.y));
        } else {
            homeIn(orb);
        }
    }
    // The position is kept before the motion runs, so m_lastMove is the step really made in this
    // update. The leaving frame above depends on it.
    const Vec3 before = m.m_pos;
    advanceMotion(&m);
    updateMotion(&m);
    setSpriteBase(&orb->m_vm, m.m_pos);
    orb->m_lastMove = m.m_pos - before;
    tickTimer(&orb->m_age);
}

void releaseBombOrbs(BombTavixAInf* b) {
    if (!b->m_orbBlock) {
        return;
    }
    for (int32_t i = 0; i < kBombOrbCount; ++i) {
        burstOrb(&b->m_orbBlock[i]);
    }
}

int32_t BombTavixAInf::begin() {
    m_bombPos = playerPos();
    playSe(SeId::BombBegin);
    spellCardCaptureCheck();
    countBombUsed();
    // Any block left over is freed first, which ends its areas too. Replacing the pointer alone
    // would leave those areas in the player's ring.
    freeOrbBlock(this);
    m_orbBlock = std::make_unique<BombOrb[]>(kBombOrbCount);
    (void)makeBombSprite(&m_bombVm, kEffectScript, &m_bombPos);
    return 0;
}

void BombTavixAInf::freeOrbs() {
    freeOrbBlock(this);
}

int32_t BombTavixAInf::update() {
    const int32_t t = m_bombTimer.cur;
    keepPlayerInvulnerable(40);
    setSpriteBase(&m_bombVm, playerPos());
    if (!m_orbBlock) {
        interruptVmById(m_bombVm, 1);
        return -1;
    }
    // The test for surviving sprites has to wait, because no orb exists before the first wave and
    // the bomb would end on its first update.
    if (t >= 120) {
        bool anyLeft = false;
        for (int32_t i = 0; i < kBombOrbCount; ++i) {
            // With the call on the left of the ||, checkVmId runs for every slot and does not stop
            // at the first live sprite.
            anyLeft = checkVmId(&m_orbBlock[i].m_vm) != nullptr || anyLeft;
        }
        if (!anyLeft) {
            interruptVmById(m_bombVm, 1);
            freeOrbs();
            return -1;
        }
    }
    // The orbs burst here but the bomb goes on until their sprites are gone. A later update finds
    // none left and returns -1.
    if (t == duration()) {
        releaseBombOrbs(this);
        interruptVmById(m_bombVm, 1);
        startBombShake();
        return 0;
    }
    // A count that stands still over two updates must not spawn its wave twice. The waves take
    // slots 0 to 7, 8 to 15 and 16 to 23, so the block needs at least 24 orbs for the long bomb.
    if (timerChanged(m_bombTimer)) {
        if (t == 0) {
            spawnWave(this, 0, kFirstWaveDamage, 1.0f);
        } else if (longBomb() && (t == 80 || t == 160)) {
            playSePanned(playerPos().x, SeId::Slash);
            spawnWave(this, t == 80 ? 8 : 16, kLaterWaveDamage, t == 80 ? -1.0f : 1.0f);
        }
    }
    for (int32_t i = 0; i < kBombOrbCount; ++i) {
        BombOrb* orb = &m_orbBlock[i];
        if (orb->m_active == 0) {
            continue;
        }
        updateBombOrb(this, orb);
        PlayerDamageArea* a = orbArea(orb);
        // The area does not follow the orb by itself, so its position is copied on each update.
        // calcEnemyDamage switches an area off when it reaches its cap, so a null area means the
        // orb is spent just as a full one does.
        if (a != nullptr && a->m_dealt < kOrbCap) {
            a->m_motion.m_pos = orb->m_motion.m_pos;
            continue;
        }
        // Its area dealt its share (or ended with it): the orb bursts.
        const float x = orb->m_motion.m_pos.x;
        burstOrb(orb);
        playSePanned(x, SeId::Burst);
        startBombShake();
    }
    (void)cancelBullets();
    return 0;
}

int32_t BombTavixAInf::cancelBullets() {
    if (!m_orbBlock) {
        return 0;
    }
    const int32_t t = m_bombTimer.cur;
    for (int32_t i = 0; i < kBombOrbCount; ++i) {
        const BombOrb& orb = m_orbBlock[i];
        // The cancels are spread over eight counts to share out the work. Orbs 1, 9 and 17 clear
        // bullets when the count leaves remainder 1.
        if (orb.m_active != 0 && t % 8 == i % 8) {
            cancelAround(&orb.m_motion.m_pos, kTrailCancel, 0);
        }
    }
    return 0;
}

// The orbs must burst before their block is freed. If update() has already freed it,
// releaseBombOrbs finds no block and does nothing.
void BombTavixAInf::finish() {
    releaseBombOrbs(this);
    interruptVmById(m_bombVm, 1);
    freeOrbs();
    startBombShake();
    m_bombActive = 0;
}
