// The enemy instructions of boxes, flags, timers, life, drops, the tally, sounds and questions
// about other enemies.
#include <algorithm>

#include "anm/anm_manager.h"
#include "core/sound/sound.h"
#include "game/enemy/enemy.h"
#include "game/enemy/enemy_damage.h"
#include "game/enemy/enemy_instr.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"

namespace {

// Only the lowest bit of the parameter counts: 1 and 3 set the flag, 0 and 2 clear it.
void setFlagTo(uint32_t* flags, uint32_t bit, int32_t on) {
    *flags = (on & 1) != 0 ? *flags | bit : *flags & ~bit;
}

void showSprites(EnemyDataInf* d, bool shown) {
    for (AnmVmId& id : d->m_sprites) {
        if (shown) {
            showVmById(&id);
        } else {
            hideVmById(&id);
        }
    }
}

// Seven times the life, in the wrapping arithmetic of the record.
int32_t timesSeven(int32_t life) {
    // Multiplied unsigned because signed overflow is undefined. A life of 400,000,000 gives
    // 2,800,000,000, which is stored as -1,494,967,296.
    return static_cast<int32_t>(static_cast<uint32_t>(life) * 7u);
}

} // namespace

// Writes the parameters straight into the enemy's record and always advances. Besides the record,
// the tally of the run and the attached sprites are touched.
SptInstrResult EnemyInf::opAttribute(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    switch (op) {
    case EnemyOp::HitBox:
        d.m_hitBox = {getFloatParam(0), getFloatParam(1)};
        // Counted for the stage tally once.
        if (d.m_tallyValue == 0) {
            // The 1 marks the enemy as counted and stands in for its worth until a Tally
            // instruction replaces it, adding only the difference.
            d.m_tallyValue = 1;
            ++g_gameState.m_run.m_enemyTally1;
        }
        break;
    case EnemyOp::BodyBox:
        d.m_bodyBox = {getFloatParam(0), getFloatParam(1)};
        break;
    case EnemyOp::SetFlags:
        // Bits are added to those already set; ClearFlags is the counterpart that removes them.
        // The sprites are separate objects, so the hidden flag has to be passed on to them.
        d.m_flags |= static_cast<uint32_t>(getIntParam(0));
        if (d.has(ENEMY_HIDDEN)) {
            showSprites(&d, false);
        }
        break;
    case EnemyOp::ClearFlags:
        d.m_flags &= ~static_cast<uint32_t>(getIntParam(0));
        // Tests the flags that remain, not the bits just cleared, so clearing an unrelated flag on
        // a visible enemy shows its sprites again too.
        if (!d.has(ENEMY_HIDDEN)) {
            showSprites(&d, true);
        }
        break;
    case EnemyOp::MoveLimit:
        for (int32_t i = 0; i < 4; ++i) {
            d.m_moveLimit[i] = getFloatParam(i);
        }
        d.m_flags |= ENEMY_MOVE_LIMIT;
        break;
    case EnemyOp::NoMoveLimit:
        d.m_flags &= ~ENEMY_MOVE_LIMIT;
        break;
    case EnemyOp::InvulnerableTime:
        setTimer(&d.m_invulnTimer, getIntParam(0));
        break;
    case EnemyOp::NoCollisionTime:
        setTimer(&d.m_noCollisionTimer, getIntParam(0));
        break;
    case EnemyOp::NoHoming:
        setFlagTo(&d.m_flags, ENEMY_NOT_HOMED, getIntParam(0));
        break;
    case EnemyOp::Blink:
        setFlagTo(&d.m_flags, ENEMY_BLINKS, getIntParam(0));
        break;
    case EnemyOp::LayerOffset:
        d.m_layerOffset = getIntParam(0);
        break;
    case EnemyOp::SetMirroredFlag:
        setFlagTo(&d.m_flags, ENEMY_MIRRORED, getIntParam(0));
        break;
    case EnemyOp::RectBoxes:
        setFlagTo(&d.m_flags, ENEMY_RECT_BOXES, getIntParam(0));
        break;
    case EnemyOp::BoxAngle:
        d.m_boxAngle = getFloatParam(0);
        break;
    case EnemyOp::BombDamageRate:
        d.m_bombDamageRate = getFloatParam(0);
        break;
    case EnemyOp::NoSpawnRadius: {
        const float r = getFloatParam(0);
        // Kept squared, which loses the sign: 32 and -32 both store 1024.
        d.m_radiusSquared = r * r;
        break;
    }
    case EnemyOp::BombReaction:
        // The reaction restarts from its idle state whether it is switched on or off: the flags of
        // a reaction in progress are dropped, and the current base script is saved beside the bomb
        // script.
        setFlagTo(&d.m_flags, ENEMY_BOMB_REACTION, getIntParam(0));
        d.m_flags &= ~(ENEMY_NO_SHOT_DAMAGE | ENEMY_BOMB_REACTION_SHOWING);
        d.m_bombScript = getIntParam(1);
        d.m_savedScript = d.m_directionalBase;
        break;
    case EnemyOp::ResetTime:
        setTimer(&d.m_time, 0);
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

// Edits the drops, life and tally of this enemy. The tally instructions also keep the run's two
// totals in step with the value held here, so the order in which a script issues them matters.
SptInstrResult EnemyInf::opDrops(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    RunStateInf& run = g_gameState.m_run;
    switch (op) {
    case EnemyOp::ClearDrops:
        // Only the counts go; the main kind and the scatter size stay.
        std::fill(std::begin(d.m_drops.counts), std::end(d.m_drops.counts), 0);
        break;
    case EnemyOp::SetDrop: {
        const int32_t kind = getIntParam(0);
        // Kind 0 chooses the main drop, and kinds from 1 up fill the counts from index 0, so kind
        // 3 writes counts[2]. A kind outside the range is ignored.
        if (kind == 0) {
            d.m_drops.mainKind = getIntParam(1);
        } else if (kind >= 1 && kind <= kEnemyItemKinds) {
            d.m_drops.counts[kind - 1] = getIntParam(1);
        }
        break;
    }
    case EnemyOp::DropScatter:
        d.m_drops.scatterWidth = getFloatParam(0);
        d.m_drops.scatterHeight = getFloatParam(1);
        break;
    case EnemyOp::DropNow:
    case EnemyOp::DropNowAlways:
        // DropNow does nothing in spell practice, whereas DropNowAlways drops there as well.
        if (op == EnemyOp::DropNowAlways || !g_gameState.isSpellPractice()) {
            const Vec3 at = d.position();
            dropItems(&d.m_drops, &at);
        }
        break;
    case EnemyOp::MainDrop:
        d.m_drops.mainKind = getIntParam(0);
        break;
    case EnemyOp::SetLife:
    case EnemyOp::SetLifeOnly: {
        const int32_t life = getIntParam(0);
        d.m_life.life = life;
        // The scaled life has to follow each change of life; declaring a spell card recomputes it
        // by the same factor.
        d.m_life.scaledLife = timesSeven(life);
        // SetLifeOnly leaves the maximum alone, so gauge marks are still measured against the old
        // full life.
        if (op == EnemyOp::SetLife) {
            d.m_life.maxLife = life;
            d.m_life.aboveThreshold = life;
            // Tested at this moment only: a script must make the enemy a boss before setting its
            // life for the large flag to be set here.
            if (d.has(ENEMY_BOSS)) {
                d.m_flags |= ENEMY_LARGE;
            }
        }
        break;
    }
    case EnemyOp::Tally: {
        const int32_t v = getIntParam(0);
        // An uncounted enemy adds its whole value, if positive. One that HitBox already counted as
        // 1 adds the rest: a Tally of 5 adds 4, and a Tally of 0 adds -1, taking the count back.
        // Any other value held means the worth is already fixed, and the instruction is ignored.
        if (d.m_tallyValue == 0) {
            d.m_tallyValue = v;
            if (v > 0) {
                run.m_enemyTally1 += v;
            }
        } else if (d.m_tallyValue == 1) {
            d.m_tallyValue = v;
            run.m_enemyTally1 += v - 1;
        }
        break;
    }
    case EnemyOp::TallyNow:
        // Credited only while the run is still in the enemy's own section. Zeroing the value keeps
        // a second TallyNow from adding it again; in another section it is left as it is.
        if (d.m_tallyValue != 0 && run.m_section == d.m_spawnSection) {
            run.m_enemyTally2 += d.m_tallyValue;
            d.m_tallyValue = 0;
        }
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

SptInstrResult EnemyInf::opSounds(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    switch (op) {
    case EnemyOp::Sound:
        playSePanned(d.position().x, getIntParam(0));
        break;
    case EnemyOp::DamageSound:
        d.m_damageSound = getIntParam(0);
        break;
    // Plays the sound and effect of a death without calling killEnemy, so the script carries on.
    // The effect's angle is not needed here.
    case EnemyOp::FakeDeath:
        (void)playDeathEffect(&d);
        break;
    case EnemyOp::EnemyExists:
        // Parameter 0 is the variable that receives the answer and parameter 1 the id asked about.
        if (int32_t* out = getIntParamPtr()) {
            *out = enemyIdExists(getIntParam(1));
        }
        break;
    case EnemyOp::EnemyLimit:
        g_enemyManager->m_enemyLimit = getIntParam(0);
        break;
    case EnemyOp::EnemyPos: {
        // The id comes third, after the two variables to fill. Both are written or neither is, so
        // a missing enemy leaves the script's old coordinates in place.
        const EnemyInf* e = getEnemyById(getIntParam(2));
        float* fx = getFloatParamPtr(0);
        float* fy = getFloatParamPtr(1);
        if (e != nullptr && fx != nullptr && fy != nullptr) {
            const Vec3 p = getEnemyPos(e);
            *fx = p.x;
            *fy = p.y;
        }
        break;
    }
    default:
        break;
    }
    return SptInstrResult::Advance;
}
