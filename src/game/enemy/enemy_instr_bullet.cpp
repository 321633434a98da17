// The enemy instructions of the 16 bullet emitters (filling, firing, transforms), bullet
// cancels, hooks and the score, and the lasers made from an emitter's contents.
#include <algorithm>
#include <cstdio>

#include "anm/anm_manager.h"
#include "anm/mesh.h"
#include "anm/stage.h"
#include "core/maths/maths.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy.h"
#include "game/enemy/enemy_damage.h"
#include "game/enemy/enemy_instr.h"
#include "game/gamestate.h"
#include "game/hud/popup.h"
#include "game/laser/laser.h"
#include "game/player/player.h"

namespace {

// The limit fits in 32 signed bits, but the sum compared with it in AddScore is formed in 64, so a
// large award cannot wrap before it is capped.
constexpr int32_t kScoreCap = 999999999;
constexpr int32_t kBossMeshRows = 17;

// Emitter and slot indices come from the script: an instruction naming one outside its table
// does nothing.
bool validShooter(int32_t e) {
    return e >= 0 && e < kEnemyShooterCount;
}
bool validSlot(int32_t s) {
    return s >= 0 && s < kEtExCount;
}

// Rank levels of the emitter instructions: three (below -512, below 512, above) or five.
int32_t rankLevel3() {
    const int32_t r = g_gameState.m_run.m_rank;
    return r < -512 ? 0 : r < 512 ? 1 : 2;
}
// Tested from the top down, so the first match wins and each bound belongs to the level above it:
// 600 gives 4, 599 gives 3, -200 gives 2, -600 gives 1 and -601 gives 0.
int32_t rankLevel5() {
    const int32_t r = g_gameState.m_run.m_rank;
    return r >= 600 ? 4 : r >= 200 ? 3 : r >= -200 ? 2 : r >= -600 ? 1 : 0;
}
// Rank -1024 gives a, 0 the midpoint and 1024 gives b. With a = 1, b = 3 and rank 512 the result
// is 1 + 2 * 1536 / 2048 = 2.5. The rank is not clamped here, so a rank outside that range would
// go past a or b.
float rankBlend(float a, float b) {
    return a + (b - a) * static_cast<float>(g_gameState.m_run.m_rank + 1024) / 2048.0f;
}
// Chosen over the float overload when both arguments come from getIntParam. The division drops the
// fraction, so the result leans towards a: at rank 0, blending 3 to 6 gives 4, while 6 to 3 gives
// 5.
int32_t rankBlend(int32_t a, int32_t b) {
    // In 64 bits: the product outgrows 32 for large values.
    const int64_t d = int64_t{b} - a;
    return static_cast<int32_t>(a + d * (int64_t{g_gameState.m_run.m_rank} + 1024) / 2048);
}

// Both records are cleared before the defaults go in, which also drops the transform slots, the
// anchor, the offset and the counter that the EtExNext instructions fill slots by.
void resetShooter(BulletShooterInf* s, EnemyShooterPlaceInf* place) {
    *s = BulletShooterInf{};
    s->m_speed1 = 2.0f;
    s->m_count = 1;
    s->m_layers = 1;
    s->m_flags = 0x23;
    s->m_shootSound = seNumber(SeId::EnemyShot);
    s->m_exSound = seNumber(SeId::BulletTransform);
    *place = EnemyShooterPlaceInf{};
}

} // namespace

// Worked out afresh on each call, so an emitter without an anchor follows the enemy from shot to
// shot. The index is used unchecked: callers test it with validShooter first.
Vec3 EnemyInf::shooterPosition(int32_t e) const {
    const EnemyShooterPlaceInf& p = m_data.m_shooterPlaces[e];
    // The switch is a float that EtAnchor sets to exactly 0 or 1. With it on, the enemy's own
    // position plays no part and z is 0.
    if (p.anchorOn > 0.9f) {
        return {p.anchorX + p.offset.x, p.anchorY + p.offset.y, 0.0f};
    }
    const Vec3 pos = m_data.position();
    return {pos.x + p.offset.x, pos.y + p.offset.y, pos.z + p.offset.z};
}

// Parameter 0 names the emitter and the values start at parameter 1. These cases only store
// settings, which stay until overwritten; nothing is spawned before opFire or opLaser reads them.
SptInstrResult EnemyInf::opEmitter(SptInstrInf, EnemyOp op) {
    const int32_t e = getIntParam(0);
    if (!validShooter(e)) {
        return SptInstrResult::Advance;
    }
    BulletShooterInf& s = m_data.m_shooters[e];
    EnemyShooterPlaceInf& place = m_data.m_shooterPlaces[e];
    switch (op) {
    case EnemyOp::EtReset:
        resetShooter(&s, &place);
        break;
    case EnemyOp::EtCopy: {
        const int32_t src = getIntParam(1);
        if (validShooter(src)) {
            s = m_data.m_shooters[src];
            // Copying the whole placement would overwrite the counter. The destination keeps its
            // own, so its next EtExNext goes to the slot it would have filled anyway, although the
            // slots' contents did come over with the emitter.
            const int32_t counter = place.exCounter;
            place = m_data.m_shooterPlaces[src];
            place.exCounter = counter;
        }
        break;
    }
    case EnemyOp::EtType:
        s.m_type = getIntParam(1);
        s.m_colour = getIntParam(2);
        break;
    case EnemyOp::EtOffset:
        place.offset.x = getFloatParam(1);
        place.offset.y = getFloatParam(2);
        break;
    // The polar form is turned into x and y once and the angle is not kept, so a later EtOffset
    // simply replaces the result. The offset's z is left alone.
    case EnemyOp::EtOffsetPolar: {
        const float a = getFloatParam(1);
        const float r = getFloatParam(2);
        place.offset.x = floatCos(a) * r;
        place.offset.y = floatSin(a) * r;
        break;
    }
    case EnemyOp::EtAnchor:
        place.anchorX = getFloatParam(1);
        place.anchorY = getFloatParam(2);
        // An x below -990 is the script's way to release the anchor: -999 stores 0 here, and
        // shooterPosition goes back to following the enemy. The y value has no say in it.
        place.anchorOn = place.anchorX < -990.0f ? 0.0f : 1.0f;
        break;
    case EnemyOp::EtDistance:
        s.m_distance = getFloatParam(1);
        break;
    case EnemyOp::EtAngle:
        s.m_angle1 = getFloatParam(1);
        s.m_angle2 = getFloatParam(2);
        break;
    case EnemyOp::EtSpeed:
        s.m_speed1 = getFloatParam(1);
        s.m_speed2 = getFloatParam(2);
        break;
    case EnemyOp::EtCount:
        // Both counts are held in 16 bits, so values from the script have to fit in that range.
        s.m_count = static_cast<int16_t>(getIntParam(1));
        s.m_layers = static_cast<int16_t>(getIntParam(2));
        break;
    case EnemyOp::EtAimMode:
        s.m_aimMode = static_cast<int16_t>(getIntParam(1));
        break;
    case EnemyOp::EtSounds:
        s.m_shootSound = getIntParam(1);
        s.m_exSound = getIntParam(2);
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

// The rank or difficulty is looked up when the instruction runs and only the chosen values are
// stored. A later change of rank leaves the emitter as it is until the script runs the instruction
// again.
SptInstrResult EnemyInf::opEmitterRank(SptInstrInf, EnemyOp op) {
    const int32_t e = getIntParam(0);
    if (!validShooter(e)) {
        return SptInstrResult::Advance;
    }
    BulletShooterInf& s = m_data.m_shooters[e];
    auto setCounts = [&s](int32_t count, int32_t layers) {
        s.m_count = static_cast<int16_t>(count);
        s.m_layers = static_cast<int16_t>(layers);
    };
    switch (op) {
    case EnemyOp::EtSpeedByDifficulty: {
        // The clamp keeps the parameter index inside its group of four, so a difficulty above 3
        // uses the values of 3. The first speeds are parameters 1 to 4 and the second speeds 5 to
        // 8: difficulty 2 reads 3 and 7.
        const int32_t d = std::clamp(g_gameState.m_run.m_difficulty, 0, 3);
        s.m_speed1 = getFloatParam(1 + d);
        s.m_speed2 = getFloatParam(5 + d);
        break;
    }
    case EnemyOp::EtSpeedRank3:
    case EnemyOp::EtSpeedRank5: {
        // The parameters come in pairs, one pair for each level from the lowest up. Level 0 reads
        // 1 and 2, level 2 reads 5 and 6, and level 4 of the five-level form reads 9 and 10.
        const int32_t l = op == EnemyOp::EtSpeedRank3 ? rankLevel3() : rankLevel5();
        s.m_speed1 = getFloatParam(1 + 2 * l);
        s.m_speed2 = getFloatParam(2 + 2 * l);
        break;
    }
    case EnemyOp::EtSpeedRankBlend:
        // Parameters 1 and 2 are the two speeds at rank -1024, 3 and 4 those at rank 1024, so each
        // blend takes parameters two apart.
        s.m_speed1 = rankBlend(getFloatParam(1), getFloatParam(3));
        s.m_speed2 = rankBlend(getFloatParam(2), getFloatParam(4));
        break;
    case EnemyOp::EtCountByDifficulty: {
        const int32_t d = std::clamp(g_gameState.m_run.m_difficulty, 0, 3);
        setCounts(getIntParam(1 + d), getIntParam(5 + d));
        break;
    }
    case EnemyOp::EtCountRank3:
    case EnemyOp::EtCountRank5: {
        const int32_t l = op == EnemyOp::EtCountRank3 ? rankLevel3() : rankLevel5();
        setCounts(getIntParam(1 + 2 * l), getIntParam(2 + 2 * l));
        break;
    }
    case EnemyOp::EtCountRankBlend:
        setCounts(rankBlend(getIntParam(1), getIntParam(3)),
                  rankBlend(getIntParam(2), getIntParam(4)));
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

// Fills one transform slot, chosen either by parameter 1 or by the emitter's counter, in a short
// or a full form. EtExSub and EtExBack are handled first and ignore a bad emitter index, whereas
// the filling forms fall back to emitter 0.
SptInstrResult EnemyInf::opEmitterEx(SptInstrInf ins, EnemyOp op) {
    int32_t e = getIntParam(0);
    const bool counted = op == EnemyOp::EtExNext || op == EnemyOp::EtExNextFull;
    const bool full = op == EnemyOp::EtExFull || op == EnemyOp::EtExNextFull;
    if (op == EnemyOp::EtExSub || op == EnemyOp::EtExBack) {
        if (!validShooter(e)) {
            return SptInstrResult::Advance;
        }
        if (op == EnemyOp::EtExBack) {
            int32_t& c = m_data.m_shooterPlaces[e].exCounter;
            // Stepping back makes the next counted write replace the latest slot. The counter
            // stops at 0, so it cannot become a negative index.
            c = std::max(c - 1, 0);
        } else if (const int32_t s = getIntParam(1); validSlot(s)) {
            // Only the name is written, cut to the size of its buffer; the slot's type and
            // arguments stay, and the counter does not move.
            EtExInf& ex = m_data.m_shooters[e].m_ex[s];
            (void)subNameParam(ins, 2, ex.m_subName, sizeof ex.m_subName);
        }
        return SptInstrResult::Advance;
    }
    if (!validShooter(e)) {
        // "error et_ex ID over": the script's own fallback is emitter 0.
        e = 0;
    }
    // Taken after the fallback above, so that the counter belongs to the emitter that is really
    // written.
    int32_t& counter = m_data.m_shooterPlaces[e].exCounter;
    const int32_t slot = counted ? counter : getIntParam(1);
    // A counter run past the last slot (611 repeated without a reset) writes nothing.
    if (!validSlot(slot)) {
        return SptInstrResult::Advance;
    }
    // The counted forms have no slot parameter, so their data starts one place earlier. A short
    // counted form reads async 1, type 2, ints 3 and 4, floats 5 and 6; a full form with a slot
    // reads 2, 3, 4 to 7 and 8 to 11.
    int32_t p = counted ? 1 : 2;
    EtExInf& ex = m_data.m_shooters[e].m_ex[slot];
    ex.m_async = getIntParam(p++);
    ex.m_type = static_cast<uint32_t>(getIntParam(p++));
    // The same number serves for the floats. A short form leaves the slot's third and fourth
    // arguments as an earlier write left them.
    const int32_t ints = full ? 4 : 2;
    for (int32_t i = 0; i < ints; ++i) {
        ex.m_iArg[i] = getIntParam(p++);
    }
    for (int32_t i = 0; i < ints; ++i) {
        ex.m_fArg[i] = getFloatParam(p++);
    }
    // Naming a slot moves the counter too: after a write to slot 3, the next counted write goes to
    // slot 4.
    counter = counted ? counter + 1 : slot + 1;
    return SptInstrResult::Advance;
}

// The place is written into the emitter just before each shot. The same m_pos holds the lengths
// set by LaserLengths, so a shot replaces them, and they must be set again before a laser is made
// from this emitter.
SptInstrResult EnemyInf::opFire(SptInstrInf, EnemyOp) {
    const int32_t e = getIntParam(0);
    if (!validShooter(e)) {
        return SptInstrResult::Advance;
    }
    BulletShooterInf& s = m_data.m_shooters[e];
    s.m_pos = shooterPosition(e);
    // The no-spawn radius holds for this shot only.
    g_bulletManager->setNoSpawnRadius(m_data.m_radiusSquared);
    (void)g_bulletManager->shoot(&s);
    // The bullet manager is shared, so a radius left in place would also apply to whatever shoots
    // next without setting its own.
    g_bulletManager->setNoSpawnRadius(0.0f);
    return SptInstrResult::Advance;
}

SptInstrResult EnemyInf::opCancelBullets(SptInstrInf, EnemyOp op) {
    const Vec3 pos = m_data.position();
    BulletManagerInf* bullets = g_bulletManager.get();
    LaserManagerInf* lasers = g_laserManager.get();
    switch (op) {
    case EnemyOp::CancelAllBullets:
        bullets->cancelAll(1);
        (void)lasers->cancelAll(1);
        break;
    case EnemyOp::CancelCircle:
    case EnemyOp::CancelCircleNoItems:
    case EnemyOp::CancelCircleNotImmune:
    case EnemyOp::CancelCircleNotImmuneNoItems: {
        const float r = getFloatParam(0);
        const bool items = op == EnemyOp::CancelCircle || op == EnemyOp::CancelCircleNotImmune;
        const bool notImmune =
            op == EnemyOp::CancelCircleNotImmune || op == EnemyOp::CancelCircleNotImmuneNoItems;
        // The distinction matters to the bullets only; the laser call after it is the same for all
        // four circle forms.
        if (notImmune) {
            bullets->cancelInCircleNotImmune(&pos, r, items ? 1 : 0);
        } else {
            bullets->cancelInCircle(&pos, r, items ? 1 : 0);
        }
        (void)lasers->cancelInCircle(&pos, r, items ? 1 : 0, 1);
        break;
    }
    case EnemyOp::CancelRect: {
        // Without a main sprite the rectangle is not turned.
        const AnmVmInf* vm = getVmById(m_data.m_sprites[0]);
        const float angle = vm != nullptr ? vm->m_rotation.z : 0.0f;
        // Only bullets are cancelled by the rectangle, whereas the other cases reach the lasers as
        // well.
        bullets->cancelInRect(&pos, {getFloatParam(0), getFloatParam(1)}, angle, 1);
        break;
    }
    default:
        break;
    }
    return SptInstrResult::Advance;
}

SptInstrResult EnemyInf::opHooks(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    // Read before the switch for all cases, though AimAngle and BossMesh use parameter 0 in their
    // own way and ignore n.
    const int32_t n = getIntParam(0);
    const bool frameHookOk = n >= 0 && n < kEnemyFrameHookCount;
    switch (op) {
    case EnemyOp::AimAngle:
        // Parameter 0 is where the result goes; without a variable to write to, the instruction
        // does nothing. The angle runs from the point in parameters 1 and 2 to the player.
        if (float* a = getFloatParamPtr(0)) {
            const Vec3 player = playerPosition();
            *a = floatAtan2(player.y - getFloatParam(2), player.x - getFloatParam(1));
        }
        break;
    case EnemyOp::BossMesh: {
        EnemyBossMeshInf& bm = d.m_bossRMesh;
        // The old mesh goes first, so a target radius of 0 or less removes the effect, and a
        // positive one starts again at radius 16 with both phases at 0.
        bm.mesh.reset();
        bm.targetRadius = getFloatParam(0);
        bm.radius = 16.0f;
        bm.colour = static_cast<uint32_t>(getIntParam(1));
        bm.phase1 = 0.0f;
        bm.phase2 = 0.0f;
        if (bm.targetRadius > 0.0f) {
            bm.mesh = SpriteMeshInf::create(kBossMeshRows);
        }
        break;
    }
    case EnemyOp::StageLabel:
        jumpStageLabel(n);
        break;
    case EnemyOp::FrameHook:
    case EnemyOp::FrameHookFlagged:
        // An index outside the table clears the current hook, which lets a script switch it off.
        // RunFrameHook, by contrast, calls a hook once on the spot and leaves the installed one
        // alone.
        d.m_frameHook = frameHookOk ? g_enemyFrameHooks[n] : nullptr;
        d.m_frameHookFlag = op == EnemyOp::FrameHookFlagged ? 1 : 0;
        break;
    case EnemyOp::RunFrameHook:
        // An entry of the table may itself be null, so a valid index is not enough.
        if (frameHookOk && g_enemyFrameHooks[n] != nullptr) {
            (void)g_enemyFrameHooks[n](&d);
        }
        break;
    case EnemyOp::DamageHook:
        d.m_damageHook = n >= 0 && n < kEnemyDamageHookCount ? g_enemyDamageHooks[n] : nullptr;
        break;
    case EnemyOp::BodyHook:
        // The body hook table holds no hooks.
        d.m_bodyHook = nullptr;
        break;
    case EnemyOp::AddScore: {
        int32_t& score = g_gameState.m_run.m_score;
        // The score is kept in tenths of the points shown: n = 1000 adds 100, and n = 1005 also
        // adds 100, because the last digit is dropped.
        score = static_cast<int32_t>(std::min<int64_t>(int64_t{score} + n / 10, kScoreCap));
        const Vec3 pos = d.position();
        // The popup shows n undivided, even when the cap swallowed part of the award.
        addPopupNumber(pos, n, kPopupDefaultColour);
        break;
    }
    default:
        break;
    }
    return SptInstrResult::Advance;
}
