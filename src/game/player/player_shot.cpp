// The player's shots: the 15-frame shot cycle and the 120-frame second cycle, the entries of
// the shot file's tables that fire on each count, the bullets that carry one damage area each,
// character 2's charge shot, and the callbacks the entries name.
#include <algorithm>
#include <cmath>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/effect.h"
#include "core/app/system.h"
#include "core/draw/playfield.h"
#include "core/input/input.h"
#include "core/maths/collision.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/spell/spell_card.h"

namespace {

// These are the last counts, not the lengths: updateShooting ticks while the count is below them,
// so the counts run 0 to 14 and 0 to 119.
constexpr int32_t kShotCycle = 14;
constexpr int32_t kSecondCycle = 119;
// Long enough that a bullet's area ends through forgetArea and not by running out.
constexpr int32_t kBulletLifetime = 9999999;
constexpr int32_t kChargeFull = 60;
// A burst is kept as a negative charge timer: it starts at -40 and counts up to 0, and adding 40
// back gives the shot count 0 to 39.
constexpr int32_t kBurstFrames = 40;
constexpr float kHomingRadius = 256.0f;

using SpawnFunc = int32_t (*)(PlayerInf* p, PlayerBullet* b);
using FrameFunc = int32_t (*)(PlayerInf* p, PlayerBullet* b);
using HitFunc = int32_t (*)(PlayerInf* p, PlayerBullet* b, PlayerDamageArea* a);

bool shotHeld() {
    return (g_playInput.m_current & INPUT_SHOT) != 0;
}

// Gives 0 when the mode flag is clear, whatever m_modeKind still holds, so callers can compare
// kinds without testing the flag first.
int32_t tokenModeKind() {
    const uint32_t f = g_gameState.m_run.m_stateFlags;
    return (f & RUN_FLAG_TOKEN_MODE) != 0 ? g_gameState.m_run.m_modeKind : 0;
}

bool tokenModeEnding() {
    return (g_gameState.m_run.m_stateFlags & RUN_FLAG_TOKEN_MODE_ENDING) != 0;
}

// An entry id packs the table number above the low 8 bits and the entry's place in them: 0x203 is
// entry 3 of table 2. An id outside the loaded tables gives null, which callers treat as a bullet
// without an entry.
const ShtShot* entryOf(const PlayerInf* p, int32_t id) {
    const auto& tables = p->m_sht->m_tables;
    const size_t table = static_cast<size_t>(id >> 8);
    const size_t n = static_cast<size_t>(id & 0xff);
    if (id < 0 || table >= tables.size() || n >= tables[table].size()) {
        return nullptr;
    }
    return &tables[table][n];
}

// The m_optionShotLevel slot of a persistent entry: the option its high nibble names, else
// the option it fires from, else the player's own.
int32_t persistentSlot(const ShtShot& s) {
    // The nibble counts from one so that 0 can mean that no option is named: 0x30 gives slot 2.
    const int32_t high = s.m_option >> 4;
    if (high != 0) {
        return high - 1;
    }
    const int32_t option = s.optionIndex();
    return option >= 0 ? option : kPlayerOwnShotSlot;
}

Vec3 optionPos(const PlayerOption& o) {
    return {static_cast<float>(o.m_x) / kPlayerFixedScale,
            static_cast<float>(o.m_y) / kPlayerFixedScale, 0.0f};
}

// The bullet's own area, while it still belongs to the bullet.
PlayerDamageArea* ownArea(PlayerInf* p, PlayerBullet* b) {
    // The stored index alone proves nothing. The area must still be active and still name this
    // bullet, or a caller would move or end an area that belongs to something else.
    PlayerDamageArea* a = damageAreaAt(p, b->m_area);
    if (a == nullptr || (a->m_flags & AREA_ACTIVE) == 0 || a->m_bullet != b->m_index) {
        return nullptr;
    }
    return a;
}

// Can be called again for the same bullet, since ownArea checks ownership each time. Dropping the
// follow flag stops updateShot from copying the motion to an area that is gone.
void forgetArea(PlayerInf* p, PlayerBullet* b) {
    if (PlayerDamageArea* a = ownArea(p, b)) {
        a->m_flags &= ~AREA_ACTIVE;
    }
    b->m_area = 0;
    b->m_flags &= ~PLAYER_BULLET_FOLLOWS_AREA;
}

// The standard end of a bullet: its sprite plays its end, the area goes; the bullet's damage.
int32_t endShot(PlayerInf* p, PlayerBullet* b) {
    interruptVmById(b->m_vm, 1);
    if (AnmVmInf* vm = getVmById(b->m_vm)) {
        vm->m_basePos.z = 0.1f;
    }
    b->m_motion.m_pos.z = 0.1f;
    // State 2 keeps the slot taken while the sprite plays its end; updateShot frees it once the
    // sprite can no longer be found. Until then the bullet drifts on at an eighth of its speed, 16
    // becoming 2, and without an area it cannot hit again.
    b->m_state = 2;
    b->m_motion.m_speed *= 0.125f;
    forgetArea(p, b);
    return b->m_damage;
}

// State 0 is a free slot, 1 a live shot and 2 a shot that is ending. A state 2 bullet still moves
// and still gets its frame callback, so callbacks that must not touch it have to test the state.
bool flying(const PlayerBullet* b) {
    return b->m_state == 1;
}

// Spawn callbacks.
int32_t spawnHoming(PlayerInf*, PlayerBullet* b) {
    b->m_target = 0;
    return 0;
}

// The beam starts with no length, and frameLaserSide grows it. The follow flag is cleared because
// a laser's area is centred halfway along the beam, while updateShot would put it at the bullet's
// own position.
int32_t spawnLaser(PlayerInf* p, PlayerBullet* b) {
    b->m_width = 0.0f;
    playSePanned(b->m_motion.m_pos.x, SeId::PlayerLaser);
    if (PlayerDamageArea* a = ownArea(p, b)) {
        a->m_interval = 1;
        a->m_width = 0.0f;
    }
    b->m_flags &= ~PLAYER_BULLET_FOLLOWS_AREA;
    return 0;
}

// Swaps the bullet's single box for four boxes in a fan, the outer two 40 damage weaker. Mirroring
// reverses the order in which the boxes are made, so the staggered timing runs from right to left
// instead of left to right.
int32_t spawnSpreadSide(PlayerInf* p, PlayerBullet* b, bool mirrored) {
    static constexpr float kX[4] = {-90.0f, -30.0f, 30.0f, 90.0f};
    static constexpr float kY[4] = {0.0f, -16.0f, -16.0f, 0.0f};
    static constexpr float kAngle[4] = {-105.0f, -90.0f, -90.0f, -75.0f};
    static constexpr int32_t kDamage[4] = {-40, 0, 0, -40};
    // The box made by spawnShot has to go first; left active, it would hit alongside the four.
    forgetArea(p, b);
    const Vec3 at = b->m_motion.m_pos;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t k = mirrored ? 3 - i : i;
        const float x = kX[k];
        const float deg = kAngle[k];
        const Vec3 c{at.x + x, at.y + kY[k], 0.0f};
        const int32_t index =
            addDamageBox(p, &c, deg * kPi / 180.0f, 13 + i, b->m_damage + kDamage[k], 50.0f, 60.0f);
        PlayerDamageArea* a = damageAreaAt(p, index);
        // Cooldown and lifetime both rise by one from box to box: 0 and 13 for the first, 3 and 16
        // for the last.
        a->m_cooldown = i;
        a->m_interval = 1;
        a->m_group = 1;
        a->m_cap = kAreaBulletCap;
        a->m_bullet = b->m_index;
        // Routes hits to areaHitShot, which finds the shot entry through m_bullet, so both fields
        // have to be set.
        a->m_hitCallback = 1;
    }
    return 0;
}

int32_t spawnSpread(PlayerInf* p, PlayerBullet* b) {
    return spawnSpreadSide(p, b, false);
}
int32_t spawnSpreadMirrored(PlayerInf* p, PlayerBullet* b) {
    return spawnSpreadSide(p, b, true);
}

// The place in this table is the number that a shot entry stores in m_spawnCallback, so a new
// callback belongs at the end; one put in the middle would renumber those after it. The frame and
// hit tables work the same way.
constexpr SpawnFunc kSpawnFuncs[] = {nullptr,     spawnHoming, spawnLaser,
                                     spawnSpread, spawnLaser,  spawnSpreadMirrored};

// Per-frame callbacks.
int32_t frameHoming(PlayerInf*, PlayerBullet* b) {
    if (b->m_state == 2) {
        return 0;
    }
    MotionInf& m = b->m_motion;
    if (g_enemyManager == nullptr) {
        b->m_target = 0;
        m.m_speed = std::min(m.m_speed + 0.1f, 16.0f);
        return 0;
    }
    // Searching just when there is no target keeps the shot from switching between enemies on the
    // way.
    if (b->m_target == 0) {
        findNearestEnemy(kHomingRadius, &b->m_target, &m.m_pos);
    }
    EnemyInf* e = b->m_target != 0 ? getEnemyById(b->m_target) : nullptr;
    if (e == nullptr || e->m_data.has(kEnemyHomingSkip)) {
        // Forgetting the target makes the next frame search again. Meanwhile the shot flies
        // straight on and gains 0.1 speed a frame, up to 16.
        b->m_target = 0;
        m.m_speed = std::min(m.m_speed + 0.1f, 16.0f);
        return 0;
    }
    const Vec3 t = getEnemyPos(e);
    float diff = 0.0f;
    angleDiff(floatAtan2(t.y - m.m_pos.y, t.x - m.m_pos.x), m.m_angle, &diff);
    // Closes 8 percent of the remaining angle each frame, so a shot that is 1 radian off turns by
    // 0.08 and the turn softens as it lines up.
    m.m_angle = wrapAngleValue(m.m_angle + diff * 0.08f);
    const float ad = floatAbs(diff);
    // For the first 60 counts the speed depends on the aim: within 15 degrees it rises to at most
    // 16, from 45 degrees on it falls to no less than 4 so that the shot can turn tightly, and
    // between the two it stays. After that it rises without a cap, which keeps a shot from
    // circling its target for long.
    if (b->m_age.cur < 60) {
        if (ad < kPi / 12.0f) {
            m.m_speed = std::min(m.m_speed + 0.2f, 16.0f);
        } else if (ad >= kPi / 4.0f) {
            m.m_speed = std::max(m.m_speed - 0.2f, 4.0f);
        }
    } else {
        m.m_speed += 0.2f;
    }
    return 0;
}

int32_t frameAccel(PlayerInf*, PlayerBullet* b) {
    if (flying(b)) {
        b->m_motion.m_speed += 0.3f;
    }
    return 0;
}

// Five frames leave about a third of the speed, since 0.8 to the fifth power is 0.33.
int32_t frameDecel(PlayerInf*, PlayerBullet* b) {
    if (flying(b)) {
        b->m_motion.m_speed *= 0.8f;
    }
    return 0;
}

// Has no state test, so each call adds 2. updateShot copies the sum to the area afterwards, while
// the bullet still follows one.
int32_t frameGrow(PlayerInf*, PlayerBullet* b) {
    b->m_damage += 2;
    return 0;
}

void releaseLaser(PlayerInf* p, PlayerBullet* b, const ShtShot& s) {
    forgetArea(p, b);
    b->m_state = 2;
    interruptVmById(b->m_vm, 1);
    // Freeing the slot lets fireShots start this persistent entry again; while it is non-zero the
    // entry is skipped.
    p->m_optionShotLevel[persistentSlot(s)] = 0;
    stopSe(SeId::PlayerLaser);
}

// Does the laser's whole frame itself and returns 1, so updateShot skips its own movement, edge
// test and ageing. Once the laser is in state 2 it returns 0, and updateShot's common path then
// waits for the sprite to end and frees the slot.
int32_t frameLaserSide(PlayerInf* p, PlayerBullet* b, bool fromPlayer) {
    const ShtShot* s = entryOf(p, b->m_entryId);
    if (s == nullptr || b->m_state != 1) {
        return 0;
    }
    const int32_t option = s->optionIndex();
    const bool fromOption = option >= 0 && option < kPlayerOptionCount;
    const bool optionThere = fromOption && p->m_options[option].m_active == 2;
    const int32_t kind = tokenModeKind();
    // The laser lives as long as all of these hold. Kinds 1 and 3 lift the ban on focus, and a
    // non-zero kind also lifts the need for an option that is out. The last test compares the
    // level noted at the spawn with the present one, so a power change ends the laser and the new
    // level's entry can take over.
    const bool held = p->m_shotTimer.cur >= 0 && (optionThere || kind != 0 || !fromOption) &&
                      (p->m_state == PLAYER_NORMAL || p->m_state == PLAYER_ENTERING) &&
                      !dialogueRunning() && g_enemyManager != nullptr &&
                      (p->m_playerFlags & PLAYER_FLAG_TOKEN_TOUCHED) == 0 &&
                      (kind == 1 || kind == 3 || p->m_isFocused == 0) &&
                      (fromPlayer || p->m_optionShotLevel[persistentSlot(*s)] ==
                                         std::max(playerPowerLevel(p), 1));
    if (!held) {
        releaseLaser(p, b, *s);
        return 1;
    }
    const Vec3 base = fromOption ? optionPos(p->m_options[option]) : p->m_pos;
    float target = s->m_angle;
    // Focus turns an option's laser straight up, as y grows downwards. The test above lets a
    // focused laser live in kinds 1 and 3 alone, so this applies just there.
    if (!fromPlayer && p->m_isFocused != 0) {
        target = -kPi / 2.0f;
    }
    float diff = 0.0f;
    angleDiff(target, b->m_motion.m_angle, &diff);
    b->m_motion.m_angle = floatAbs(diff) >= 0.001f
                              ? wrapAngleValue(target)
                              : wrapAngleValue(b->m_motion.m_angle + diff * 0.1f);
    setSePan(p->m_pos.x, SeId::PlayerLaser);
    // From nothing the beam passes 512 on the 29th frame: 28 steps give 504 and one more gives
    // 522. A beam shortened by a hit grows back at the same rate.
    if (b->m_width < 512.0f) {
        b->m_width += 18.0f;
    }
    // m_hitting is set by the hit callback and cleared here once a frame, so finding it 0 means
    // nothing was touched since the last call. The test must come before the clearing, or the hit
    // look would end every frame.
    if (b->m_hitting == 0 && b->m_hitShown != 0) {
        b->m_hitShown = 0;
        interruptVmById(b->m_vm, 3);
    }
    b->m_hitting = 0;
    b->m_motion.m_pos = base;
    if (AnmVmInf* vm = getVmById(b->m_vm)) {
        vm->m_basePos = base;
        // A beam pointing straight up, at minus a quarter turn, gets rotation 0, and a length of
        // 512 gets scale 1.
        vm->m_rotation.z = b->m_motion.m_angle + kPi / 2.0f;
        vm->m_scale.y = b->m_width / 512.0f;
    }
    // The area is a box placed by its centre, so it sits half the length along the beam: a beam of
    // 200 pointing up has its centre 100 above the base.
    if (PlayerDamageArea* a = ownArea(p, b)) {
        Vec3 half;
        polarToXy(&half, b->m_motion.m_angle, b->m_width / 2.0f);
        setMotionPos(&a->m_motion, base + half);
        a->m_width = b->m_width;
        a->m_height = b->m_height;
        a->m_angle = b->m_motion.m_angle;
        a->m_damage = b->m_damage;
    }
    // The laser does not fly: it is redrawn from its base every frame. Its age still counts
    // the frames, which space its hits and sparks.
    tickTimer(&b->m_age);
    return 1;
}

int32_t frameLaser(PlayerInf* p, PlayerBullet* b) {
    return frameLaserSide(p, b, false);
}
int32_t frameLaserFromPlayer(PlayerInf* p, PlayerBullet* b) {
    return frameLaserSide(p, b, true);
}

constexpr FrameFunc kFrameFuncs[] = {nullptr,    frameHoming,          frameLaser, frameAccel,
                                     frameDecel, frameLaserFromPlayer, frameGrow};

// Hit callbacks.
int32_t hitSpark(PlayerInf* p, PlayerBullet* b, PlayerDamageArea*) {
    AnmVmInf* vm = nullptr;
    AnmVmId id = 0;
    // The spark is thrown back the way the shot came, with a random tilt scaled by about 20
    // degrees. It draws from g_effectRng, while the scatter of aimed shots uses g_gameRng, so the
    // number of sparks does not change where shots go.
    const float angle = b->m_motion.m_angle + kPi + rngSigned(&g_effectRng) * 0.349f;
    if (createVmAt(anmFileBySlot(ANM_SLOT_EFFECT), &id, kFxShotSpark, &b->m_motion.m_pos, angle,
                   kPlayerFxLayer, &vm) != 0 &&
        vm != nullptr) {
        vm->m_colour1 = {static_cast<uint8_t>(64 + rngModulo(&g_effectRng, 64)),
                         static_cast<uint8_t>(64 + rngModulo(&g_effectRng, 64)),
                         static_cast<uint8_t>(127 + rngModulo(&g_effectRng, 128)),
                         static_cast<uint8_t>(96 + rngModulo(&g_effectRng, 64))};
    }
    if (tokenModeKind() != 0) {
        p->m_tokenHitScore += 50;
    }
    return endShot(p, b);
}

// Hit 2: the length up to where the laser meets the enemy, so that it stops at the first one.
void fitLaserToEnemy(const PlayerInf* p, PlayerBullet* b, PlayerDamageArea* a) {
    const DamageQueryInf& q = p->m_query;
    const float angle = b->m_motion.m_angle;
    const Vec3 to = q.m_centre - b->m_motion.m_pos;
    // The distance to the enemy's centre measured along the beam; it is negative when the enemy
    // lies behind the base.
    const float along = to.x * floatCos(angle) + to.y * floatSin(angle);
    if (q.m_isBox) {
        b->m_width = along <= 0.0f ? 8.0f : std::sqrt(to.x * to.x + to.y * to.y) + 8.0f;
    } else {
        // Half the beam's thickness is added to the enemy's radius, so the beam can be treated as
        // a thin line. across is a squared distance, hence the comparison with r * r. An enemy of
        // radius 24 straight ahead at 200, met by a beam 16 thick, gives r = 32 and a length of
        // 168.
        const float r = q.m_radius + b->m_height / 2.0f;
        const float across = to.x * to.x + to.y * to.y - along * along;
        const float enter = across < r * r ? along - std::sqrt(r * r - across) : along;
        // An enemy at or behind the base would give a negative length, so 0 is the floor.
        b->m_width = std::max(enter, 0.0f);
    }
    a->m_width = b->m_width;
}

// Hit 5: the full length while the laser's line crosses the enemy's box ahead of it.
void keepLaserOnEnemy(const PlayerInf* p, PlayerBullet* b, PlayerDamageArea* a) {
    const DamageQueryInf& q = p->m_query;
    if (q.m_isBox) {
        const float angle = b->m_motion.m_angle;
        const Vec3 at = b->m_motion.m_pos;
        Vec3 first;
        Vec3 second;
        // The enemy's box is grown by the beam's thickness so that the centre line can stand for
        // the whole beam.
        if (intersectLineRect(&first, &second, angle, at, q.m_centre, q.m_boxSize.x + b->m_height,
                              q.m_boxSize.y + b->m_height, q.m_boxAngle) != 0) {
            const Vec3 ahead = first - at;
            // The crossing lies behind the base, so the beam shrinks to a stub of 8.
            if (ahead.x * floatCos(angle) + ahead.y * floatSin(angle) <= 0.0f) {
                b->m_width = 8.0f;
            }
        } else {
            const Vec3 to = q.m_centre - at;
            // The line misses the box although the areas touched. The beam is cut 24 short of the
            // enemy's centre while its area reaches 16 further: at a distance of 200 the bullet
            // has 176 and the area 192.
            b->m_width = std::max(std::sqrt(to.x * to.x + to.y * to.y) - 24.0f, 0.0f);
            a->m_width = b->m_width + 16.0f;
            return;
        }
    }
    a->m_width = b->m_width;
}

// The laser's length fitted to the enemy it touches; every fourth frame it hurts.
int32_t hitLaserSide(PlayerInf* p, PlayerBullet* b, PlayerDamageArea* a, bool keepOnCircle) {
    b->m_hitting = 1;
    // The interrupt is sent once per contact; frameLaserSide clears m_hitShown when the beam has
    // let go.
    if (b->m_hitShown == 0) {
        b->m_hitShown = 1;
        interruptVmById(b->m_vm, 2);
    }
    // The length has to be fitted before the tip spark below, which is placed at the end of the
    // beam.
    if (keepOnCircle) {
        keepLaserOnEnemy(p, b, a);
    } else {
        fitLaserToEnemy(p, b, a);
    }
    if (b->m_age.cur % 2 == 0) {
        Vec3 tip;
        polarToXy(&tip, b->m_motion.m_angle, b->m_width);
        tip = tip + b->m_motion.m_pos;
        AnmVmId id = 0;
        if (createVmAt(p->m_anmFile, &id, 8, &tip, 0.0f, kPlayerFxLayer) != 0) {
            (void)addEffectHandle(id);
        }
    }
    if (b->m_age.cur % 4 == 0) {
        if (tokenModeKind() != 0) {
            p->m_tokenHitScore += 100;
        }
        // On the other three counts the callback returns 0, though the beam is still fitted and
        // shown as hitting.
        return a->m_damage;
    }
    return 0;
}

int32_t hitLaser(PlayerInf* p, PlayerBullet* b, PlayerDamageArea* a) {
    return hitLaserSide(p, b, a, false);
}
int32_t hitLaserKeep(PlayerInf* p, PlayerBullet* b, PlayerDamageArea* a) {
    return hitLaserSide(p, b, a, true);
}

// The blast is an area of its own that is not given the bullet's index here, so it goes on after
// the bullet has lost its area and been freed. It drifts slowly along the shot's direction.
int32_t hitExplodeSide(PlayerInf* p, PlayerBullet* b, int32_t lifetime, int32_t interval) {
    const ShtShot* s = entryOf(p, b->m_entryId);
    // Uses the entry's damage, since a frame callback may have changed the bullet's. The bullet's
    // own value is what the direct hit returns.
    const int32_t damage = s != nullptr ? s->m_damage : b->m_damage;
    const int32_t index = addDamageArea(p, &b->m_motion.m_pos, lifetime, damage, 24.0f, 1.0f);
    if (PlayerDamageArea* a = damageAreaAt(p, index)) {
        a->m_interval = interval;
        a->m_motion.m_angle = b->m_motion.m_angle;
        a->m_motion.m_speed = 0.3f;
    }
    interruptVmById(b->m_vm, 1);
    b->m_state = 2;
    forgetArea(p, b);
    playSePanned(b->m_motion.m_pos.x, SeId::Explosion);
    if (tokenModeKind() != 0) {
        p->m_tokenHitScore += 200;
    }
    return b->m_damage;
}

int32_t hitExplode(PlayerInf* p, PlayerBullet* b, PlayerDamageArea*) {
    return hitExplodeSide(p, b, 10, 4);
}
int32_t hitExplodeLong(PlayerInf* p, PlayerBullet* b, PlayerDamageArea*) {
    return hitExplodeSide(p, b, 16, 3);
}

// Does not call endShot, so the bullet keeps its state and its area and flies on through the
// enemy.
int32_t hitPierce(PlayerInf* p, PlayerBullet*, PlayerDamageArea*) {
    if (tokenModeKind() != 0) {
        p->m_tokenHitScore += 70;
    }
    return -1;
}

constexpr HitFunc kHitFuncs[] = {nullptr,   hitSpark,     hitLaser,      hitExplode,
                                 hitPierce, hitLaserKeep, hitExplodeLong};

template <typename F, size_t N>
F callbackOf(const F (&table)[N], uint32_t index) {
    // The number comes from shot data, so one past the end of the table counts as no callback, as
    // slot 0 does.
    return index < N ? table[index] : nullptr;
}

// Null when the area names no bullet slot, or when that slot has been freed since.
PlayerBullet* bulletOfArea(PlayerInf* p, PlayerDamageArea* a) {
    if (a->m_bullet < 0 || a->m_bullet >= kPlayerBulletCount) {
        return nullptr;
    }
    PlayerBullet* b = &p->m_bullets[a->m_bullet];
    return b->m_state != 0 ? b : nullptr;
}

// Area-hit 1: a standard shot.
int32_t areaHitShot(PlayerInf* p, PlayerDamageArea* a, const Vec3*) {
    spawnTokenModeDrop(p, &a->m_motion.m_pos);
    PlayerBullet* b = bulletOfArea(p, a);
    if (b == nullptr) {
        return -1;
    }
    const ShtShot* s = entryOf(p, b->m_entryId);
    if (HitFunc hit = s != nullptr ? callbackOf(kHitFuncs, s->m_hitCallback) : nullptr) {
        return hit(p, b, a);
    }
    if (tokenModeKind() != 0) {
        p->m_tokenHitScore += 50;
    }
    return endShot(p, b);
}

// Area-hit 2: the bullet's damage so far, which starts again from 1.
int32_t areaHitGrowing(PlayerInf* p, PlayerDamageArea* a, const Vec3*) {
    spawnTokenModeDrop(p, &a->m_motion.m_pos);
    PlayerBullet* b = bulletOfArea(p, a);
    if (b == nullptr) {
        return -1;
    }
    const int32_t damage = b->m_damage;
    // The bullet is not ended, so it can hit again. With frameGrow on it, ten frames after a hit
    // it would be worth 21.
    b->m_damage = 1;
    return damage;
}

// A sprite counts as inside when one of its corners is. The corners are in screen units, so they
// are compared with the playfield's place on the screen, whose origin is the middle of its top
// edge. When no corners can be had, the bullet's position is tested in playfield units instead.
bool insidePlayfield(AnmVmInf* vm, const Vec3& pos) {
    Vec3 corners[4];
    if (vmScreenCorners(vm, corners) != 0) {
        return pos.x > kPlayfieldLeft && pos.x < kPlayfieldRight && pos.y > kPlayfieldTop &&
               pos.y < kPlayfieldBottom;
    }
    const float left = g_playfieldOrigin.x - kPlayfieldHalfWidth;
    const float top = g_playfieldOrigin.y;
    for (const Vec3& c : corners) {
        if (c.x > left && c.x < left + kPlayfieldWidth && c.y > top &&
            c.y < top + kPlayfieldHeight) {
            return true;
        }
    }
    return false;
}

// One signed timer holds the whole state: 0 is idle, above 0 the charge is building, below 0 a
// burst is being fired.
void chargeShot(PlayerInf* p) {
    const int32_t kind = tokenModeKind();
    TimerInf& t = p->m_chargeTimer;
    const bool focused = p->m_isFocused != 0;
    // In kind 1 pressing shot starts the burst without a charge. The test for t.cur >= 0 keeps a
    // burst under way from starting over.
    if (kind == 1 && shotHeld() && t.cur >= 0) {
        deleteHeldVm(&p->m_chargeVm);
        stopSe(SeId::Charge);
        setTimer(&t, -kBurstFrames);
        p->m_releasePoint = p->m_pos;
    }
    if (kind == 3 || !focused || !shotHeld() || t.cur < 0) {
        if (t.cur >= 1) {
            stopSe(SeId::Charge);
            stopSe(SeId::ChargeFull);
            deleteHeldVm(&p->m_chargeVm);
            // A release at 59 loses the charge; at 60 it fires.
            if (t.cur >= kChargeFull) {
                setTimer(&t, -kBurstFrames);
                p->m_releasePoint = p->m_pos;
            } else {
                setTimer(&t, 0);
            }
        }
        // The burst comes from where the charge was released and uses the focused table, even if
        // the player has since moved or let go of focus. fireShots reads both from the player, so
        // they are swapped for the call and must be put back right after it.
        if (t.cur < 0) {
            const Vec3 saved = p->m_pos;
            const int32_t savedFocus = p->m_isFocused;
            p->m_pos = p->m_releasePoint;
            if (!focused) {
                p->m_isFocused = 1;
            }
            fireShots(p, t.cur + kBurstFrames, 0);
            p->m_pos = saved;
            p->m_isFocused = savedFocus;
            tickTimer(&t);
            // The timer must come back to exactly 0, because the charge's sound and sprite are
            // started at that count.
            if (t.cur > 0) {
                setTimer(&t, 0);
            }
        }
        return;
    }
    if (t.cur == 0) {
        playSePanned(p->m_pos.x, SeId::Charge);
        const int32_t script = g_gameState.m_run.m_shotType == 0 ? 20 : 19;
        p->m_chargeVm = 0;
        (void)createVmAt(p->m_anmFile, &p->m_chargeVm, script, &p->m_pos, 0.0f, kPlayerFxLayer);
    }
    tickTimer(&t);
    setSePan(p->m_pos.x, SeId::Charge);
    setSePan(p->m_pos.x, SeId::ChargeFull);
    // The comparison with prev makes this happen once, on the frame the count arrives at 60, and
    // not again if the count stands still.
    if (t.cur == kChargeFull && t.prev != kChargeFull) {
        stopSe(SeId::Charge);
        playSePanned(p->m_pos.x, SeId::ChargeFull);
        interruptVmById(p->m_chargeVm, 2);
    }
}

} // namespace

AreaHitFunc g_areaHitFuncs[kAreaHitFuncCount] = {nullptr, areaHitShot, areaHitGrowing,
                                                 onBeamSparkHit, nullptr};

void dropCharge(PlayerInf* p) {
    // Also cuts off a burst under way, as its count is negative.
    setTimer(&p->m_chargeTimer, 0);
    deleteHeldVm(&p->m_chargeVm);
    stopSe(SeId::Charge);
    stopSe(SeId::ChargeFull);
}

// A count of -1 means that a cycle is idle. Letting go of the button does not stop a cycle: it
// runs to its last count and then goes idle, so a tap still gives the full first cycle.
void updateShooting(PlayerInf* p) {
    if (p->m_state != PLAYER_NORMAL) {
        dropCharge(p);
        return;
    }
    if (g_gameState.m_run.m_character == 2) {
        chargeShot(p);
    }
    TimerInf& shot = p->m_shotTimer;
    TimerInf& second = p->m_shotTimer2;
    const bool held = shotHeld();
    bool cycling = shot.cur >= 0;
    if (!cycling && held) {
        // The second cycle may still be running from an earlier press, and a new press then joins
        // it where it is instead of restarting it.
        if (second.cur < 0) {
            setTimer(&second, 0);
        }
        setTimer(&shot, 0);
        cycling = true;
    }
    if (cycling) {
        // Each count fires once, even when the timer needs more than one frame to move on.
        if (shot.cur != shot.prev) {
            fireShots(p, shot.cur, second.cur);
        }
        if (shot.cur < kShotCycle) {
            tickTimer(&shot);
        } else if (held) {
            // The last count has already fired above. Subtracting takes 14 to 0 and would carry an
            // overshoot along, 15 becoming 1.
            setTimer(&shot, shot.cur - kShotCycle);
        } else {
            setTimer(&shot, -1);
        }
    }
    if (second.cur >= 0) {
        if (second.cur < kSecondCycle) {
            tickTimer(&second);
        } else if (held) {
            setTimer(&second, second.cur - kSecondCycle);
        } else {
            setTimer(&second, -1);
        }
    }
}

// Picks a table from power level, focus and mode, then fires the entries due on these counts. With
// m_levels at 4 and level 2, the table is 2 unfocused and 7 focused; kind 1 takes 12 and kind 3
// takes 17, both regardless of focus.
void fireShots(PlayerInf* p, int32_t shotCount, int32_t secondCount) {
    const int32_t level = playerPowerLevel(p);
    int32_t table = level;
    if (p->m_isFocused != 0) {
        table = level + p->m_sht->m_header.m_levels + 1;
    }
    const int32_t kind = tokenModeKind();
    if (kind == 1 && !tokenModeEnding()) {
        table = level + 10;
    } else if (kind == 3) {
        table = level + 15;
    }
    if (table < 0 || static_cast<size_t>(table) >= p->m_sht->m_tables.size()) {
        return;
    }
    const std::vector<ShtShot>& entries = p->m_sht->m_tables[table];
    // The entry's place has to fit the low 8 bits of the entry id, hence the limit of 256.
    for (size_t i = 0; i < entries.size() && i < 256; ++i) {
        const ShtShot& s = entries[i];
        // A rate of 5 with phase 2 fires on counts 2, 7 and 12. An entry with a second rate
        // ignores the first cycle altogether, and a negative second count keeps it silent.
        const bool first = s.m_rate2 == 0 && s.m_rate > 0 && shotCount % s.m_rate == s.m_phase;
        const bool second =
            s.m_rate2 > 0 && secondCount >= 0 && secondCount % s.m_rate2 == s.m_phase2;
        if (!first && !second) {
            continue;
        }
        if (s.m_kind == kShtKindPersistent && p->m_optionShotLevel[persistentSlot(s)] != 0) {
            continue;
        }
        PlayerBullet* free = nullptr;
        for (PlayerBullet& b : p->m_bullets) {
            if (b.m_state == 0) {
                free = &b;
                break;
            }
        }
        // With no free slot the later entries could not be fired either, so the loop stops here.
        if (free == nullptr) {
            return;
        }
        const Vec3 base = p->m_pos;
        (void)spawnShot(p, (table << 8) | static_cast<int32_t>(i), shotCount, &base);
    }
}

// Fills the first free slot from the entry and returns 0, or -1 when the entry is unknown, no slot
// is free or the spawn callback refuses.
int32_t spawnShot(PlayerInf* p, int32_t entryId, int32_t shotCount, const Vec3* base) {
    (void)shotCount;
    const ShtShot* s = entryOf(p, entryId);
    PlayerBullet* b = nullptr;
    for (PlayerBullet& c : p->m_bullets) {
        if (c.m_state == 0) {
            b = &c;
            break;
        }
    }
    if (s == nullptr || b == nullptr) {
        return -1;
    }
    b->m_state = 1;
    b->m_entryId = entryId;
    setTimer(&b->m_age, 0);
    b->m_damage = s->m_damage;
    b->m_width = s->m_size.x;
    b->m_height = s->m_size.y;
    b->m_flags = p->m_isFocused != 0 ? PLAYER_BULLET_FOCUSED : 0;
    b->m_motion = MotionInf{};
    b->m_target = 0;
    b->m_hitting = 0;
    b->m_hitShown = 0;
    const int32_t option = s->optionIndex();
    const bool fromOption = option >= 0 && option < kPlayerOptionCount;
    const Vec3 from = fromOption ? optionPos(p->m_options[option]) : *base;
    if (s->m_kind == kShtKindPersistent) {
        // At least 1, because 0 in this slot means that no persistent shot is running.
        // frameLaserSide applies the same floor when it compares.
        p->m_optionShotLevel[persistentSlot(*s)] = std::max(playerPowerLevel(p), 1);
    }
    float angle = s->m_angle;
    float speed = s->m_speed;
    // Angles this large are markers, not radians: from 1000 on the shot takes the option's aim
    // with a random spread in angle and speed, and from 995 up to 1000 the aim exactly.
    if (fromOption && angle >= 1000.0f) {
        const float r = rngSigned(&g_gameRng);
        angle = p->m_options[option].m_aimAngle + r * kPi / 12.0f;
        speed += 2.0f * r;
    } else if (fromOption && angle >= 995.0f) {
        angle = p->m_options[option].m_aimAngle;
    }
    setMotionSpeed(&b->m_motion, speed);
    setMotionAngle(&b->m_motion, angle);
    advanceMotion(&b->m_motion);
    const Vec3 v = b->m_motion.m_velocity;
    // Starts one step back, so that the first movement brings the shot to its offset. At speed 12
    // straight up it begins 12 below that point. The velocity is read after advanceMotion has
    // worked it out.
    setMotionPos(&b->m_motion,
                 Vec3{from.x + s->m_offset.x - v.x, from.y + s->m_offset.y - v.y, 0.0f});
    AnmVmInf* vm = nullptr;
    b->m_vm = 0;
    (void)createVmAt(p->m_anmFile, &b->m_vm, s->m_script + kShtSpriteScriptBase, &b->m_motion.m_pos,
                     0.0f, -1, &vm);
    if (vm != nullptr && (vm->m_runFlags & RUN_OWNER_TURNS) != 0) {
        setVmRotationZ(vm, b->m_motion.m_angle);
    }
    b->m_area = addDamageBox(p, &b->m_motion.m_pos, b->m_motion.m_angle, kBulletLifetime,
                             b->m_damage, b->m_width, b->m_height);
    if (PlayerDamageArea* a = damageAreaAt(p, b->m_area)) {
        a->m_hitCallback = 1;
        a->m_cap = kAreaBulletCap;
        a->m_bullet = b->m_index;
    }
    // Must be set before the spawn callback runs, because the laser and spread callbacks clear it
    // again.
    b->m_flags |= PLAYER_BULLET_FOLLOWS_AREA;
    if (SpawnFunc spawn = callbackOf(kSpawnFuncs, s->m_spawnCallback)) {
        if (spawn(p, b) != 0) {
            freeShot(p, b);
            return -1;
        }
    }
    if (s->m_sound != -1) {
        playSePanned(b->m_motion.m_pos.x, s->m_sound);
    }
    if (vm != nullptr) {
        vm->m_basePos = b->m_motion.m_pos;
    }
    return 0;
}

// Removes sprite, area and bullet at once, unlike endShot, which lets the sprite play out first.
void freeShot(PlayerInf* p, PlayerBullet* b) {
    deleteVmById(b->m_vm);
    b->m_vm = 0;
    forgetArea(p, b);
    b->m_state = 0;
}

void updateShot(PlayerInf* p, PlayerBullet* b) {
    if (b->m_state == 0) {
        return;
    }
    const ShtShot* s = entryOf(p, b->m_entryId);
    // Runs before the movement so that a change of angle or speed takes effect this frame. A
    // non-zero result means the callback has done the whole frame.
    if (FrameFunc frame = s != nullptr ? callbackOf(kFrameFuncs, s->m_frameCallback) : nullptr) {
        if (frame(p, b) != 0) {
            return;
        }
    }
    advanceMotion(&b->m_motion);
    updateMotion(&b->m_motion);
    AnmVmInf* vm = getVmById(b->m_vm);
    // The sprite decides how long an ending bullet lasts: when it is gone, the slot becomes free.
    if (vm == nullptr) {
        freeShot(p, b);
        return;
    }
    const bool persistent = s != nullptr && s->m_kind == kShtKindPersistent;
    // Younger shots are spared the edge test, so one that starts outside the playfield has 15
    // counts to come in.
    if (!persistent && b->m_age.cur >= 15 && !insidePlayfield(vm, b->m_motion.m_pos)) {
        freeShot(p, b);
        return;
    }
    if ((b->m_flags & PLAYER_BULLET_FOLLOWS_AREA) != 0) {
        if (PlayerDamageArea* a = ownArea(p, b)) {
            setMotionPos(&a->m_motion, b->m_motion.m_pos);
            a->m_angle = b->m_motion.m_angle;
            a->m_width = b->m_width;
            a->m_height = b->m_height;
            a->m_damage = b->m_damage;
        } else {
            b->m_flags &= ~PLAYER_BULLET_FOLLOWS_AREA;
        }
    }
    vm->m_basePos = b->m_motion.m_pos;
    if ((vm->m_runFlags & RUN_OWNER_TURNS) != 0) {
        setVmRotationZ(vm, b->m_motion.m_angle);
    }
    // Ticked last, so the callbacks see age 0 on the first frame.
    tickTimer(&b->m_age);
}
