// The enemy instructions of bosses, interrupts, spell cards, dialogue, values chosen by
// difficulty or rank, and the stage around the enemies.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "anm/fade.h"
#include "anm/stage.h"
#include "core/app/frame_order.h"
#include "core/maths/timer.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy.h"
#include "game/enemy/enemy_damage.h"
#include "game/enemy/enemy_instr.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/laser/laser.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"

namespace {

// Valid backgrounds are 0 to 3; opSpellCard rejects others before declaring a card.
constexpr int32_t kSpellBackgroundEntries = 4;
// Bosses that hold back the script of opcode 520 and that 802 restarts.
constexpr int32_t kWatchedBossSlots = 3;
// The section of the Extra stage from which its boss is no longer the midboss.
constexpr int32_t kExtraBossSection = 41;

// The subs a practised spell card ends its boss with, captured or timed out.
void setPracticeInterrupt(const EnemyDataInf& d, EnemyInterruptInf* in, int32_t time) {
    const RunStateInf& run = g_gameState.m_run;
    // In stage 7, sections below 41 belong to the midboss, which has a death sub for boss slot 0
    // and another for the other slots. Elsewhere the sub is BossDead.
    const bool midboss = run.m_stage == 7 && run.m_section < kExtraBossSection;
    const char* sub = "BossDead";
    if (midboss) {
        sub = d.m_bossSlot != 0 ? "MBossBDead" : "MBossDead";
    }
    // Replaces the script's own threshold and subs, so the interrupt leads to the end of the fight
    // rather than to the boss's next phase. Only the time limit comes from the script.
    in->threshold = 0;
    in->time = time;
    std::snprintf(in->sub, sizeof in->sub, "%s", sub);
    std::snprintf(in->timeoutSub, sizeof in->timeoutSub, "%s", "BossEscape");
}

// The run's difficulty as a row of the difficulty tables: 0-2, then 3 for Lunatic and above.
int32_t difficultyRow() {
    return std::clamp(g_gameState.m_run.m_difficulty, 0, 3);
}

// Takes the same three steps as opRestart. The jump comes last because the reset would otherwise
// act on the script position just chosen.
bool restartOn(EnemyInf* e, const char* sub) {
    e->freeAsyncContexts();
    e->resetScript();
    e->jumpToSub(sub);
    return true;
}

} // namespace

// Ties an enemy to a boss slot and holds scripts back while a dialogue or a boss is present. The
// waits return Stop, which leaves the script at the same instruction to be tested again next
// frame.
SptInstrResult EnemyInf::opBoss(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    EnemyManagerInf* m = g_enemyManager.get();
    switch (op) {
    case EnemyOp::SetBoss: {
        const int32_t slot = getIntParam(0);
        // Rejected before anything changes, so a slot past the end does not even alter the display
        // flags.
        if (m == nullptr || slot >= kBossSlotCount) {
            break;
        }
        // Also cleared when a negative slot releases the boss. A script that wants the boss hidden
        // must therefore set the display flag after SetBoss.
        m->m_displayFlags &= ~kDisplayHidesBoss;
        if (slot >= 0) {
            d.m_flags |= ENEMY_BOSS;
            setBossSlot(slot, this);
            d.m_bossSlot = slot;
        } else if (d.has(ENEMY_BOSS)) {
            // The slot is emptied only if it still holds this enemy's id; a boss that took it over
            // in the meantime keeps it.
            if (d.m_bossSlot >= 0 && m->m_bossSlots[d.m_bossSlot] == m_id) {
                setBossSlot(d.m_bossSlot, nullptr);
            }
            d.m_bossSlot = -1;
            d.m_flags &= ~ENEMY_BOSS;
        }
        break;
    }
    case EnemyOp::WaitDialogue:
        // Passes once the dialogue has ended or its release counter is above zero, so a running
        // dialogue can let the script go on before it is over.
        if (dialogueRunning() && dialogueReleaseCounter() <= 0) {
            return SptInstrResult::Stop;
        }
        break;
    case EnemyOp::WaitBosses:
        // One occupied slot among 0 to 2 is enough to wait; bosses in higher slots do not count.
        for (int32_t slot = 0; slot < kWatchedBossSlots; ++slot) {
            if (getBossBySlot(slot) != nullptr) {
                return SptInstrResult::Stop;
            }
        }
        break;
    case EnemyOp::GaugeMark: {
        const int32_t k = getIntParam(0);
        if (k >= 0 && k < 4) {
            const int32_t full = d.m_life.maxLife;
            // The mark is given in life points and turned into a share of the full life: 300 of
            // 1200 gives 0.25. SetLife must have run first, as a maximum of zero puts the mark at
            // 0 instead of dividing by it.
            const float fraction =
                full != 0 ? static_cast<float>(getIntParam(1)) / static_cast<float>(full) : 0.0f;
            setBossGaugeMark(d.m_bossSlot, k, fraction, getIntParam(2));
        }
        break;
    }
    // Clears bullets, lasers and enemies as the dialogue starts, but does not wait for it;
    // WaitDialogue does that.
    case EnemyOp::Dialogue:
        startMsg(getIntParam(0));
        g_bulletManager->cancelAll(0);
        (void)g_laserManager->cancelAll(0);
        killAllEnemies();
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

// The first parameter is the interrupt's index for the whole group, and an index outside the table
// skips the instruction.
SptInstrResult EnemyInf::opInterrupt(SptInstrInf ins, EnemyOp op) {
    const int32_t k = getIntParam(0);
    if (k < 0 || k >= kEnemyInterruptCount) {
        return SptInstrResult::Advance;
    }
    if (op == EnemyOp::BossInterrupt) {
        for (int32_t slot = 0; slot < kWatchedBossSlots; ++slot) {
            EnemyInf* boss = getBossBySlot(slot);
            // Sets off interrupt k on the other bosses. A negative threshold marks an interrupt
            // that is not set, and this enemy is left out so that its running script is not
            // restarted from within its own instruction.
            if (boss != nullptr && boss != this && boss->m_data.m_interrupts[k].threshold >= 0) {
                char sub[kEnemySubNameSize];
                // Copied out of the boss's record first, so the name does not depend on what the
                // reset does to that record. The last byte is forced to NUL to bound the string.
                std::memcpy(sub, boss->m_data.m_interrupts[k].sub, sizeof sub);
                sub[sizeof sub - 1] = '\0';
                (void)restartOn(boss, sub);
            }
        }
        return SptInstrResult::Advance;
    }
    EnemyInterruptInf& in = m_data.m_interrupts[k];
    // Must come after the instruction that sets the interrupt, because that one overwrites the
    // timeout sub with its own sub.
    if (op == EnemyOp::SetTimeoutSub) {
        (void)subNameParam(ins, 1, in.timeoutSub, sizeof in.timeoutSub);
        return SptInstrResult::Advance;
    }
    const int32_t threshold = getIntParam(1);
    const int32_t time = getIntParam(2);
    // In practice the threshold and sub named by the script are passed over, and each interrupt a
    // boss sets becomes one that ends the card.
    if (g_gameState.isSpellPractice() && m_data.has(ENEMY_BOSS)) {
        setPracticeInterrupt(m_data, &in, time);
        return SptInstrResult::Advance;
    }
    in.threshold = threshold;
    // A negative threshold switches the interrupt off; its time and sub names stay behind unused
    // until it is set again.
    if (threshold >= 0) {
        in.time = time;
        (void)subNameParam(ins, 3, in.sub, sizeof in.sub);
        // By default running out of time leads to the same sub as losing the life. The copy takes
        // the size of sub, so timeoutSub must be at least as large.
        std::memcpy(in.timeoutSub, in.sub, sizeof in.sub);
    }
    return SptInstrResult::Advance;
}

bool spellNameParam(SptInstrInf ins, char (&out)[kSpellNameSize]) {
    // Twelve bytes past the header is the fourth four-byte parameter. The text there is scrambled
    // and must go through unscrambleSpellName before it can be shown.
    const auto stored = ins.stringAt(kSptInstrHeaderSize + 12u);
    if (stored.empty()) {
        out[0] = '\0';
        return false;
    }
    unscrambleSpellName(stored, out);
    return true;
}

// Walks the code of the subs in stored order without running it, so a card in a sub that is never
// reached is queued as well. Names are read with spellNameParam, as they are when the card is
// declared, so both give the same text.
void queueSpellCardNameGlyphs(const SptResourceInf& resource) {
    // Only the instructions the run's difficulty lets run can declare a card.
    const int32_t difficulty = g_gameState.m_run.m_difficulty;
    // One bit for each difficulty: 2 gives mask 4. A difficulty outside 0-7 gives 0, which matches
    // no instruction.
    const uint32_t mask = difficulty >= 0 && difficulty < 8 ? 1u << difficulty : 0u;
    for (const SptSubEntry& sub : resource.m_subTable) {
        const uint8_t* code = sub.code();
        // The sizes were checked as the file was registered; the walk checks them again
        // rather than trust a row it did not make.
        for (uint32_t at = 0; sub.codeSize - at >= kSptInstrHeaderSize;) {
            const SptInstrInf ins(code + at);
            const uint16_t size = ins.size();
            // A size of 0 would keep the walk on the spot forever, and one too large would carry
            // it past the code. Either ends this sub only; the next one is still read.
            if (size < kSptInstrHeaderSize || size > sub.codeSize - at) {
                break;
            }
            const auto op = static_cast<EnemyOp>(ins.opcode());
            // Has to list the same opcodes as the declaring cases of opSpellCard, or a card's name
            // would be shown without its glyphs having been queued here.
            const bool declares = op == EnemyOp::SpellCard || op == EnemyOp::SpellCard2 ||
                                  op == EnemyOp::SpellCardByDifficulty ||
                                  op == EnemyOp::SpellCardByDifficulty1 ||
                                  op == EnemyOp::SpellCardByDifficulty2;
            char name[kSpellNameSize];
            if (declares && (ins.difficultyMask() & mask) != 0 && spellNameParam(ins, name)) {
                queueSpellNameGlyphs(name);
            }
            at += size;
        }
    }
}

// Declares and ends cards and sets how they are shown. Declaring also changes the enemy: it turns
// the spell reduction on, recomputes the scaled life and restarts the enemy's time.
SptInstrResult EnemyInf::opSpellCard(SptInstrInf ins, EnemyOp op) {
    EnemyDataInf& d = m_data;
    EnemyLifeInf& life = d.m_life;
    switch (op) {
    case EnemyOp::SpellCard:
    case EnemyOp::SpellCard2:
    case EnemyOp::SpellCardByDifficulty:
    case EnemyOp::SpellCardByDifficulty1:
    case EnemyOp::SpellCardByDifficulty2: {
        int32_t id = getIntParam(0);
        const int32_t difficulty = g_gameState.m_run.m_difficulty;
        // The id in the script belongs to the lowest difficulty the instruction serves: 0, 1 or 2.
        // With id 20 on difficulty 3 the three forms give 23, 22 and 21.
        if (op == EnemyOp::SpellCardByDifficulty) {
            id += difficulty;
        } else if (op == EnemyOp::SpellCardByDifficulty1) {
            id += difficulty - 1;
        } else if (op == EnemyOp::SpellCardByDifficulty2) {
            id += difficulty - 2;
        }
        const int32_t background = getIntParam(2);
        char name[kSpellNameSize];
        const bool named = spellNameParam(ins, name);
        // A card outside the records or the stage's backgrounds is not declared at all.
        if (id < 0 || id >= kSpellCardCount || background < 0 ||
            background >= kSpellBackgroundEntries || !named) {
            // Leaves before any change, so the enemy keeps its time, scaled life and flags.
            break;
        }
        g_spellCard->declare(id, name, getIntParam(1), background);
        life.flags |= kLifeSpellReduction;
        // Starts the card from seven times the life left now, multiplied unsigned so that a large
        // life wraps instead of overflowing.
        life.scaledLife = static_cast<int32_t>(static_cast<uint32_t>(life.life) * 7u);
        setTimer(&d.m_time, 0);
        break;
    }
    case EnemyOp::EndSpellCard:
        g_spellCard->end();
        // Undoes the reduction only; the scaled life and the time stay as the card left them.
        life.flags &= ~kLifeSpellReduction;
        break;
    case EnemyOp::SpellReduction:
        // Switches the reduction by the parameter's lowest bit without declaring or ending a card.
        life.flags = (getIntParam(0) & 1) != 0 ? life.flags | kLifeSpellReduction
                                               : life.flags & ~kLifeSpellReduction;
        break;
    case EnemyOp::SurvivalCard:
        setSpellCardFlag(kSpellCardSurvival, true);
        break;
    case EnemyOp::RemoveAura:
        setSpellCardFlag(kSpellCardAuraRemoved, true);
        break;
    case EnemyOp::SpellNameBottom:
        setSpellCardFlag(kSpellCardNameBottom, (getIntParam(0) & 1) != 0);
        break;
    case EnemyOp::SpellStars:
        setSpellStars(getIntParam(0));
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

namespace {

// The value the rank or the difficulty chooses for var p0, read by param(i); the variable keeps
// its value where nothing is chosen.
template <typename T, typename Param>
void chooseValue(EnemyOp op, T* out, Param param) {
    // Held in 64 bits so that the integer blend below is computed in 64 bits throughout.
    const int64_t rank = g_gameState.m_run.m_rank;
    switch (op) {
    case EnemyOp::RankFloat2:
    case EnemyOp::RankInt2:
        if (rank >= 512) {
            *out = param(2);
        }
        break;
    case EnemyOp::RankFloat5:
    case EnemyOp::RankInt5:
        // The bands are -400 to -201 for parameter 1, -200 to 199 for 2, 200 to 599 for 3, and 600
        // up for 4. A rank of 250 takes parameter 3; below -400 nothing is written.
        if (rank >= -400) {
            *out = param(rank >= 600 ? 4 : rank >= 200 ? 3 : rank >= -200 ? 2 : 1);
        }
        break;
    case EnemyOp::RankFloatBlend:
    case EnemyOp::RankIntBlend:
        // Blends from parameter 1 at rank -1024 to parameter 2 at rank 1024. From 10 to 20 at rank
        // 512 the step is 10 * 1536 / 2048 = 7.5, so a float becomes 17.5 and an integer 17, as
        // the division drops the fraction. Nothing clamps the rank here: beyond those ends the
        // result runs past the two values.
        if constexpr (std::is_same_v<T, float>) {
            const float a = param(1);
            *out = a + (param(2) - a) * static_cast<float>(rank + 1024) / 2048.0f;
        } else {
            // In 64 bits: the product outgrows 32 for values above a million.
            const int64_t a = param(1);
            *out = static_cast<int32_t>(a + (param(2) - a) * (rank + 1024) / 2048);
        }
        break;
    // The difficulty forms hold the variable first, so rows 0-3 read parameters 1-4.
    default:
        *out = param(1 + difficultyRow());
        break;
    }
}

} // namespace

SptInstrResult EnemyInf::opRank(SptInstrInf, EnemyOp op) {
    switch (op) {
    case EnemyOp::DifficultyWait:
        // Turning the context's clock back delays what follows: a value of 30 adds 30 to the wait.
        // With no variable to fill, the four rows start at parameter 0 here.
        m_currentContext->m_time -= static_cast<float>(getIntParam(difficultyRow()));
        break;
    case EnemyOp::RankFloat2:
    case EnemyOp::RankFloat5:
    case EnemyOp::RankFloatBlend:
    case EnemyOp::DifficultyFloat:
        if (float* out = getFloatParamPtr(0)) {
            chooseValue(op, out, [this](int32_t i) { return getFloatParam(i); });
        }
        break;
    // Takes the integer forms of the table, so an integer opcode added to this handler needs no
    // case here, but a float one does.
    default:
        if (int32_t* out = getIntParamPtr()) {
            // Widened before it reaches chooseValue, so the difference of two far-apart parameters
            // cannot overflow either.
            chooseValue(op, out, [this](int32_t i) { return int64_t{getIntParam(i)}; });
        }
        break;
    }
    return SptInstrResult::Advance;
}

// Reaches beyond the enemy to the run, the scene, the stage and the managers of bullets and
// lasers. Only Section changes the enemy's own record.
SptInstrResult EnemyInf::opStage(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    switch (op) {
    case EnemyOp::Section: {
        const int32_t s = getIntParam(0);
        // The run, the scene and this enemy take the new section together. TallyNow compares the
        // enemy's section with the run's, so an enemy that stayed on the old one could no longer
        // be credited; the value is cleared to start the count afresh.
        g_gameState.m_run.m_section = s;
        g_gameScene->m_stageSection = s;
        d.m_spawnSection = s;
        d.m_tallyValue = 0;
        break;
    }
    case EnemyOp::Fade:
        (void)createFade(1, getIntParam(0), getIntParam(1), getIntParam(2), 0, kDrawScreenFade);
        break;
    // Uses the forced cancel, unlike the start of a dialogue, which calls the plain one.
    case EnemyOp::CancelLasers:
        (void)g_laserManager->cancelAllForced();
        break;
    case EnemyOp::GameSpeed:
        setGameSpeed(getFloatParam(0));
        break;
    case EnemyOp::StageTitle:
        startStageAnmScript();
        break;
    case EnemyOp::StageFog:
        startStageFogInterp(getIntParam(0), getIntParam(1), static_cast<uint32_t>(getIntParam(2)),
                            getFloatParam(3), getFloatParam(4));
        break;
    case EnemyOp::BounceArea:
        g_bulletManager->setBulletBounceArea(getFloatParam(0), getFloatParam(1));
        break;
    case EnemyOp::DisplayFlag:
        // Takes over just the boss-hiding bit from the parameter and keeps the other display
        // flags, whatever else the parameter has set.
        g_enemyManager->m_displayFlags =
            (g_enemyManager->m_displayFlags & ~kDisplayHidesBoss) |
            (static_cast<uint32_t>(getIntParam(0)) & kDisplayHidesBoss);
        break;
    case EnemyOp::GameFlag800:
        (void)g_gameState.m_run.setGameFlag800(getIntParam(0) & 1);
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}
