/*
 * Runs an enemy's damage for one frame and carries out its death. updateDamage is the entry: it
 * reacts to a bomb, checks the time limit, gathers shot damage, lowers the life, enters an
 * interrupt sub or kills, and last tests contact and sets the flash. The steps share EnemyDataInf,
 * above all m_flags, m_life, m_time and m_interrupts, so their order matters. killEnemy is also
 * reached from the kill-all functions, which strip the drops first. The damage and frame hooks and
 * the boss mesh work on the same record.
 */
#include "game/enemy/enemy_damage.h"

#include <cmath>
#include <cstring>

#include "anm/anm_manager.h"
#include "anm/effect.h"
#include "anm/mesh.h"
#include "core/app/system.h"
#include "core/app/window.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_instr.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/item/item_manager.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/spell/spell_card.h"

// Entry 0 is null, and shotDamage skips a null damage hook.
const EnemyDamageHook g_enemyDamageHooks[kEnemyDamageHookCount] = {nullptr, hookExtraDamage,
                                                                   hookAnmHitArea};
const EnemyFrameHook g_enemyFrameHooks[kEnemyFrameHookCount] = {nullptr, hookSteerBullets};

namespace {

// The damage the player's areas deal to the enemy's hit area this frame.
int32_t queryHitArea(EnemyDataInf* d, int32_t dryRun, int32_t* bombHit) {
    const Vec3 pos = d->position();
    // Starts from the previous hit point, so m_lastHitPos keeps its value if the call does not
    // move it. playDeathEffect later takes its direction from that point.
    Vec3 hit = {d->m_lastHitPos.x, d->m_lastHitPos.y, 0.0f};
    *bombHit = 0;
    const bool rect = d->has(ENEMY_RECT_BOXES);
    // With ENEMY_RECT_BOXES the box is passed; otherwise the box is null and half its width serves
    // as a radius, 12 for the default 24.
    int32_t dealt = calcEnemyDamage(&pos, rect ? &d->m_hitBox : nullptr, d->m_hitBox.x / 2.0f,
                                    d->m_boxAngle, bombHit, &hit, dryRun, 0);
    d->m_lastHitPos = {hit.x, hit.y};
    return dealt;
}

// Slot order decides, not the height of the threshold. A fired slot gets threshold -1, so the next
// search passes on to a later one. The timed search may return a different slot than the untimed
// one when an earlier slot has no time limit.
EnemyInterruptInf* firstInterrupt(EnemyDataInf* d, bool timed) {
    for (EnemyInterruptInf& in : d->m_interrupts) {
        if (in.threshold >= 0 && (!timed || in.time > 0)) {
            return &in;
        }
    }
    return nullptr;
}

// The main script restarts on the sub with no asynchronous context left and runs once at
// once; -1 when it ended there.
int32_t enterInterruptSub(EnemyInf* e, const char* sub) {
    // The sub name points into the enemy's own m_interrupts, so it is copied before the script is
    // reset and run. The last byte is forced to zero in case the name fills the buffer.
    char name[kEnemySubNameSize];
    std::memcpy(name, sub, sizeof name);
    name[sizeof name - 1] = '\0';
    setTimer(&e->m_data.m_time, 0);
    e->freeAsyncContexts();
    e->resetScript();
    e->jumpToSub(name);
    return e->runScripts(globalGameSpeed()) == -1 ? -1 : 0;
}

// Acts only when a bomb starts or ends, with ENEMY_BOMB_REACTION_SHOWING remembering which side we
// are on. It has to come before the damage step in updateDamage, because the ENEMY_NO_SHOT_DAMAGE
// bit it sets counts in the same frame.
void reactToBomb(EnemyDataInf* d) {
    const bool bomb = bombRunning();
    const bool showing = d->has(ENEMY_BOMB_REACTION_SHOWING);
    if (d->has(ENEMY_BOMB_REACTION) && bomb && !showing) {
        replaceVmScript(&d->m_sprites[0], d->m_bombScript);
        d->m_directionalBase = d->m_bombScript;
        d->m_flags |= ENEMY_BOMB_REACTION_SHOWING | ENEMY_NO_SHOT_DAMAGE;
    } else if (!bomb && showing) {
        replaceVmScript(&d->m_sprites[0], d->m_savedScript);
        d->m_flags &= ~(ENEMY_BOMB_REACTION_SHOWING | ENEMY_NO_SHOT_DAMAGE);
    }
}

// 1 when a boss time limit ran out and its sub ended the main script.
int32_t checkTimeLimit(EnemyDataInf* d) {
    EnemyInterruptInf* in = firstInterrupt(d, true);
    if (in == nullptr) {
        return 0;
    }
    // Only the display is for bosses; the limit below applies to other enemies as well.
    if (d->has(ENEMY_BOSS)) {
        const int32_t left = in->time - d->m_time.cur;
        // 60 frames make a second: 150 frames left show as 2 seconds and 30 * 100 / 60 = 50
        // hundredths. From 6000 frames up the display stays at 99.99.
        int32_t seconds = left / 60;
        int32_t hundredths = left % 60 * 100 / 60;
        if (seconds > 99) {
            seconds = 99;
            hundredths = 99;
        }
        showBossTime(seconds, hundredths);
    }
    if (d->m_time.cur < in->time) {
        return 0;
    }
    // Running out of time ends the phase as if its life had been shot away: the life drops to the
    // threshold, and the slot is used up so that it cannot fire again.
    d->m_life.life = in->threshold;
    in->threshold = -1;
    setTimer(&d->m_time, 0);
    d->m_flags |= ENEMY_TIME_RAN_OUT;
    const uint32_t card = spellCardFlags();
    // The survival bit is tested first, so the timeout call is made without it whether or not a
    // card is active.
    if ((card & kSpellCardSurvival) == 0) {
        spellCardTimedOut();
        g_enemyManager->m_sharedIntsB[2] = 0;
    } else if ((card & kSpellCardActive) != 0) {
        // Surviving a card to its end is not running out of time.
        d->m_flags &= ~ENEMY_TIME_RAN_OUT;
        g_gameState.m_run.m_enemyTally2 += d->m_tallyValue;
    }
    // Cleared before the sub runs, so a tally already credited or forfeited is not added again by
    // checkLifeInterrupt.
    d->m_tallyValue = 0;
    return enterInterruptSub(d->m_owner, in->timeoutSub) != 0 ? 1 : 0;
}

// The shot damage of this frame, before the life falls.
int32_t shotDamage(EnemyDataInf* d) {
    int32_t dmg = 0;
    // A hit box without width takes no shots, but the damage hook still runs and may test an area
    // of its own.
    if (d->m_hitBox.x > 0.0f) {
        int32_t bombHit = 0;
        const int32_t dealt = queryHitArea(d, 0, &bombHit);
        dmg = floatToInt(static_cast<float>(dealt) * playerDamageMultiplier());
    }
    if (d->m_damageHook != nullptr) {
        dmg += d->m_damageHook(d, dmg);
    }
    if (!playerInNormalPlay()) {
        // Whole-number division: 23 becomes 4, and anything below 5 becomes 0, which updateDamage
        // treats as no hit.
        dmg /= 5;
    }
    if (dialogueRunning()) {
        // The hook has already run by now, so a stored amount that hookExtraDamage handed over is
        // spent even though the dialogue cancels it.
        dmg = 0;
    }
    if (bombRunning() && d->m_bombDamageRate < 1.0f) {
        // The sound belongs to damage that is resisted completely; a rate between 0 and 1 lowers
        // the damage silently.
        if (dmg != 0 && d->m_bombDamageRate <= 0.0f) {
            playSePanned(d->position().x, SeId::BombResisted);
        }
        dmg = floatToInt(static_cast<float>(dmg) * d->m_bombDamageRate);
    }
    return dmg;
}

void loseLife(EnemyDataInf* d, int32_t dmg) {
    const uint32_t card = spellCardFlags();
    if ((card & kSpellCardActive) != 0 && (card & kSpellCardBombed) != 0) {
        // A hit of 100 counts as 3 and one below 30 as 0. updateDamage tested the amount before
        // this cut, so such a hit still flashes.
        dmg /= 30;
    }
    EnemyLifeInf& life = d->m_life;
    life.totalDamage += dmg;
    if (!d->has(ENEMY_INVINCIBLE) && !(d->m_invulnTimer.cur > 0)) {
        if ((life.flags & kLifeSpellReduction) != 0) {
            // The boss loses a seventh, the remainder kept in the scaled life.
            life.scaledLife -= dmg;
            // With scaledLife 7000, threshold 400 and damage 10, the life becomes 400 + (6990 -
            // 2800) / 7 = 998. Keeping the remainder in scaledLife lets hits smaller than 7 add up
            // instead of being rounded away.
            life.life = life.nextThreshold + (life.scaledLife - 7 * life.nextThreshold) / 7;
        } else {
            life.life -= dmg;
        }
    }
    setTimer(&d->m_flashTimer, 30);
}

// The life interrupt; 1 when its sub ended the main script.
int32_t checkLifeInterrupt(EnemyDataInf* d) {
    EnemyLifeInf& life = d->m_life;
    // These values stand when no interrupt is left: the whole life counts as being above a
    // threshold of 0.
    life.aboveThreshold = life.life;
    life.nextThreshold = 0;
    EnemyInterruptInf* in = firstInterrupt(d, false);
    if (in == nullptr) {
        return 0;
    }
    life.aboveThreshold = life.life - in->threshold;
    life.nextThreshold = in->threshold;
    if (life.life > in->threshold) {
        return 0;
    }
    // The tally is credited only while the run is still in the section where the enemy was
    // spawned; otherwise it stays with the enemy.
    if (d->m_tallyValue != 0 && g_gameState.m_run.m_section == d->m_spawnSection) {
        g_gameState.m_run.m_enemyTally2 += d->m_tallyValue;
        d->m_tallyValue = 0;
    }
    // Damage past the threshold is thrown away: a life of 350 under a threshold of 400 goes back
    // to 400. A single hit therefore cannot eat into the next phase or fire two interrupts.
    life.life = in->threshold;
    in->threshold = -1;
    setTimer(&d->m_time, 0);
    d->m_flags &= ~ENEMY_TIME_RAN_OUT;
    return enterInterruptSub(d->m_owner, in->sub) != 0 ? 1 : 0;
}

void touchPlayer(EnemyDataInf* d) {
    // One of these flags is enough, since has() tests for any bit in the mask.
    if (d->has(ENEMY_NO_CONTACT | ENEMY_HIDDEN | ENEMY_ATTACHED) || d->m_noCollisionTimer.cur > 0) {
        return;
    }
    const Vec3 pos = d->position();
    int32_t result;
    if (d->m_bodyHook != nullptr) {
        // A body hook replaces the built-in shapes completely; its result goes through the same
        // graze test below.
        result = d->m_bodyHook(d);
    } else if (!d->has(ENEMY_RECT_BOXES)) {
        result = hitTestCircle(&pos, d->m_bodyBox.x / 2.0f, 0);
    } else {
        // The body hangs below the enemy in the main sprite's own frame.
        const AnmVmInf* vm = getVmById(d->m_sprites[0]);
        // An unrotated sprite gives a turn of 90 degrees, so the centre moves straight down by
        // half the body height, 12 for the default 24. A missing sprite counts as unrotated.
        const float turn = (vm != nullptr ? vm->m_rotation.z : 0.0f) + kPi / 2.0f;
        Vec3 centre = pos;
        float s;
        float c;
        floatSinCos(turn, &s, &c);
        centre.x += c * d->m_bodyBox.y / 2.0f;
        centre.y += s * d->m_bodyBox.y / 2.0f;
        result = hitTestCentredBox(&centre, d->m_bodyBox.x, d->m_bodyBox.y, d->m_boxAngle);
    }
    // Contact lasts many frames, so the graze is limited to times divisible by 6.
    if (d->has(ENEMY_CONTACT_GRAZES) && result == 2 && safeModulo(d->m_time.cur, 6) == 0) {
        const Vec3 player = playerPosition();
        grazeBullet(&player);
    }
}

// Takes the colour as blue, green, red, alpha: 255, 0, 0 is blue and 255, 0, 255 is magenta. A
// null sprite is ignored, so callers need not check.
void setFlash(AnmVmInf* vm, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    if (vm != nullptr) {
        vm->m_colour2 = {b, g, r, a};
        setFlagField(&vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, 1);
    }
}
void flashOff(AnmVmInf* vm) {
    if (vm != nullptr) {
        setFlagField(&vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, 0);
    }
}

void flashOnHit(EnemyDataInf* d) {
    AnmVmInf* vm = getVmById(d->m_sprites[0]);
    if (vm == nullptr) {
        // The sprite is gone, so its id is dropped. The rest still runs, because the cooldown and
        // the damage sound do not need a sprite.
        d->m_sprites[0] = 0;
    }
    // After a hit the next four calls land here, so under steady fire the flash and its sound come
    // on one call in five.
    if (d->m_flashCooldown > 0) {
        flashOff(vm);
        --d->m_flashCooldown;
        return;
    }
    const bool fourth = safeModulo(d->m_time.cur, 4) == 0;
    if (d->has(ENEMY_BLINKS)) {
        if (fourth) {
            setFlash(vm, 255, 0, 255, 255);
        } else {
            flashOff(vm);
        }
    }
    const uint32_t card = spellCardFlags();
    const bool inCard = (card & kSpellCardActive) != 0;
    const bool survival = inCard && (card & kSpellCardSurvival) != 0;
    // A survival card switches off the low-life sound and pulse, even for a boss.
    const bool big = d->has(ENEMY_LARGE | ENEMY_BOSS) && !survival;
    const int32_t above = d->m_life.aboveThreshold;
    if (d->has(ENEMY_DAMAGED) && !d->has(ENEMY_NO_HIT_FLASH)) {
        setFlash(vm, 255, 0, 0, 255);
        d->m_flashCooldown = 4;
        int32_t sound = d->m_damageSound;
        if (sound < 0) {
            // The low-life sound starts below 200 above the next threshold inside a spell card and
            // below 900 outside one.
            sound = big && above < (inCard ? 200 : 900) ? seNumber(SeId::DamageLowLife)
                                                        : seNumber(SeId::Damage);
        }
        playSePanned(d->position().x, sound);
    } else if (fourth) {
        // Near the threshold the sprite pulses blue without being hit. Otherwise this branch
        // changes nothing, which leaves the magenta set for ENEMY_BLINKS visible.
        if (big && above < (inCard ? 100 : 500)) {
            setFlash(vm, 255, 0, 0, 255);
        }
    } else {
        flashOff(vm);
    }
}

} // namespace

// Returns 0 when the enemy goes on, 1 when killEnemy ran and -1 when an interrupt sub ended the
// main script. Both non-zero cases leave at once, so contact and flash are skipped for that enemy.
int32_t updateDamage(EnemyDataInf* d) {
    EnemyInf* e = d->m_owner;
    reactToBomb(d);
    if (d->has(ENEMY_BOMB_KILLS)) {
        int32_t bombHit = 0;
        // A dry run asks whether a bomb reaches the enemy. The kill that follows does not look at
        // life, ENEMY_NO_DEATH or ENEMY_NO_SHOT_DAMAGE.
        if (queryHitArea(d, 1, &bombHit) > 0 && bombHit != 0) {
            return killEnemy(e);
        }
    }
    if (checkTimeLimit(d) != 0) {
        return -1;
    }
    d->m_flags &= ~ENEMY_DAMAGED;
    // When damage is blocked the hook is not called either, so an amount waiting for
    // hookExtraDamage stays stored.
    const int32_t dmg = d->has(ENEMY_NO_SHOT_DAMAGE | ENEMY_HIDDEN) ? 0 : shotDamage(d);
    if (dmg != 0) {
        loseLife(d, dmg);
        if (checkLifeInterrupt(d) != 0) {
            return -1;
        }
        // Tested after the interrupt, whose sub may have refilled the life or set ENEMY_NO_DEATH.
        // A threshold of 0 thus gives the script a last chance before death.
        if (d->m_life.life <= 0 && !d->has(ENEMY_NO_DEATH)) {
            return killEnemy(e);
        }
        d->m_flags |= ENEMY_DAMAGED;
    }
    touchPlayer(d);
    flashOnHit(d);
    if (d->m_flashTimer.cur > 0) {
        tickTimerDown(&d->m_flashTimer);
    }
    return 0;
}

float playDeathEffect(EnemyDataInf* d) {
    const Vec3 pos = d->position();
    if (d->m_deathSound >= 0) {
        playSePanned(pos.x, d->m_deathSound);
    }
    const float dx = pos.x - d->m_lastHitPos.x;
    const float dy = pos.y - d->m_lastHitPos.y;
    // The effect points from the last hit towards the enemy. Within 0.2 units that direction means
    // little, so it points straight up, y growing downwards.
    const float angle = dx * dx + dy * dy < 0.04f ? -kPi / 2.0f : floatAtan2(dy, dx);
    AnmFileInf* file = enemyAnimFile(d->m_deathEffectFile);
    if (d->m_deathEffectScript >= 0 && file != nullptr) {
        AnmVmId id = 0;
        createVmAt(file, &id, d->m_deathEffectScript, &pos, angle, kEnemyDeathEffectLayer);
        if (id != 0 && g_effectManager != nullptr) {
            addEffectHandle(id);
        }
    }
    return angle;
}

// Plays the effect, drops the items, then runs the death sub and the death hook. It does not set
// ENEMY_DELETE itself: it returns 1 to updateDamage's caller, while killAllWhere sets the flag on
// its own.
int32_t killEnemy(EnemyInf* e) {
    EnemyDataInf* d = &e->m_data;
    const Vec3 pos = d->position();
    const float angle = playDeathEffect(d);
    g_enemyManager->m_lastDeathAngle = wrapAngleValue(angle);
    dropItems(&d->m_drops, &pos);
    if (d->m_deathSub[0] != '\0') {
        // Emptied first: a death sub that reaches this enemy again does not run twice.
        char sub[kEnemySubNameSize];
        std::memcpy(sub, d->m_deathSub, sizeof sub);
        sub[sizeof sub - 1] = '\0';
        d->m_deathSub[0] = '\0';
        e->freeAsyncContexts();
        e->resetScript();
        e->jumpToSub(sub);
        (void)e->runScripts(0.0f);
        // Nor does one it named while it ran stay for a later death.
        d->m_deathSub[0] = '\0';
    }
    if (e->m_deathHook != nullptr) {
        e->m_deathHook(e);
    }
    return 1;
}

void dropItems(EnemyDropInf* drops, const Vec3* position) {
    if (drops->mainKind != 0) {
        spawnItem(drops->mainKind, position, -kPi / 2.0f, kEnemyDropSpeed);
    }
    // Drawn even when no items are due. Adding, removing or reordering draws here shifts the later
    // numbers taken from g_gameRng.
    float a = rngSigned(&g_gameRng) * kPi;
    for (int32_t k = 1; k <= kEnemyItemKinds; ++k) {
        for (int32_t n = 0; n < drops->counts[k - 1]; ++n) {
            // A draw of 0.5 gives a spread of 0.75, which puts the item 24 units out along the
            // default width of 32.
            const float spread = 0.5f * (1.0f + rng01(&g_gameRng));
            Vec3 at = *position;
            at.x += drops->scatterWidth * floatCos(a) * spread;
            at.y += drops->scatterHeight * floatSin(a) * spread;
            spawnItem(k, &at, -kPi / 2.0f, kEnemyDropSpeed);
            // About a quarter turn per item, with some jitter, so that successive items land on
            // different sides of the enemy.
            a = wrapAngleValue(a + kPi / 2.0f + rngSigned(&g_gameRng) * kPi * 0.25f);
        }
    }
    // Emptied so that a second death of the same enemy drops nothing.
    std::memset(drops->counts, 0, sizeof drops->counts);
    drops->mainKind = 0;
}

namespace {

template <typename Pred>
void killAllWhere(Pred chosen, bool withoutDeathSub) {
    EnemyManagerInf* m = g_enemyManager.get();
    if (m == nullptr) {
        return;
    }
    for (EnemyNode* n = m->m_head; n != nullptr; n = n->next) {
        EnemyInf* e = n->owner;
        EnemyDataInf& d = e->m_data;
        // The skip mask covers hidden, undying and boss enemies and both kill-all-safe flags;
        // ENEMY_KILL_ALL_ANYWAY overrides it.
        if ((d.has(kEnemyKillAllSkip) && !d.has(ENEMY_KILL_ALL_ANYWAY)) || !chosen(d)) {
            continue;
        }
        // Must come before killEnemy, which would otherwise scatter the items.
        std::memset(d.m_drops.counts, 0, sizeof d.m_drops.counts);
        d.m_drops.mainKind = 0;
        d.m_drops.scatterWidth = 32.0f;
        d.m_drops.scatterHeight = 32.0f;
        // The death effect points away from the playfield's centre.
        d.m_lastHitPos = {0.0f, 192.0f};
        d.m_tallyValue = 0;
        if (withoutDeathSub) {
            d.m_deathSub[0] = '\0';
        }
        killEnemy(e);
        for (AnmVmId& id : d.m_sprites) {
            deleteHeldVm(&id);
        }
        // The node is marked and not unlinked here, so the loop can still follow its next pointer.
        d.m_flags |= ENEMY_DELETE;
    }
}

} // namespace

void killAllEnemies() {
    killAllWhere([](const EnemyDataInf&) { return true; }, false);
}

// Enemies start with key 0, so key 0 also reaches those whose key was not set.
void killEnemiesByKey(int32_t key) {
    killAllWhere([key](const EnemyDataInf& d) { return d.m_killKey == key; }, false);
}

void killAllEnemiesNoDeathSub() {
    killAllWhere([](const EnemyDataInf&) { return true; }, true);
}

// ---- hooks ----

int32_t hookSteerBullets(EnemyDataInf* d) {
    const float a = rngSigned(&g_gameRng) * kPi;
    // Each group owns 100 tags: a value of 3 steers tags 300 to 399. The unsigned product avoids
    // signed overflow in the multiplication.
    const int32_t first = static_cast<int32_t>(static_cast<uint32_t>(d->m_ints[1]) * 100u);
    g_bulletManager->steerTaggedBullets(first, first + 99, {d->m_floats[1], d->m_floats[2]},
                                        d->m_floats[0], a, d->m_floats[3], d->m_ints[0]);
    return 0;
}

int32_t hookExtraDamage(EnemyDataInf* d, int32_t) {
    // The extra damage alone: the caller adds it to what the shots dealt.
    if (d->m_ints[3] <= 0) {
        return 0;
    }
    const int32_t extra = d->m_ints[3];
    // Handed over once; left in place it would be dealt again on the next frame.
    d->m_ints[3] = 0;
    return extra;
}

int32_t hookAnmHitArea(EnemyDataInf* d, int32_t) {
    AnmVmInf* vm = getVmById(d->m_sprites[1]);
    if (vm == nullptr) {
        d->m_sprites[1] = 0;
        return 0;
    }
    const Vec3 pos = d->position();
    Vec3 hit = {d->m_lastHitPos.x, d->m_lastHitPos.y, 0.0f};
    int32_t bombHit = 0;
    const Vec3 boxCentre = {pos.x, pos.y + 24.0f, pos.z};
    // The box follows the scale of sprite 1, 96 by 16 at half scale, while the circle below keeps
    // its radius of 48. Damage from both areas is added together.
    const Vec2 box = {192.0f * vm->m_scale.x, 32.0f * vm->m_scale.y};
    int32_t extra = calcEnemyDamage(&boxCentre, &box, 0.0f, vm->m_rotation.z, &bombHit, &hit, 0, 0);
    const Vec3 circleCentre = {pos.x, pos.y + 56.0f, pos.z};
    extra += calcEnemyDamage(&circleCentre, nullptr, 48.0f, 0.0f, &bombHit, &hit, 0, 0);
    d->m_lastHitPos = {hit.x, hit.y};
    return extra;
}

// ---- the boss mesh ----

void updateBossMesh(EnemyDataInf* d) {
    EnemyBossMeshInf& bm = d->m_bossRMesh;
    SpriteMeshInf* mesh = bm.mesh.get();
    if (mesh == nullptr) {
        return;
    }
    if (bm.radius < bm.targetRadius) {
        // At normal speed the radius grows by 2 a frame, so 128 takes 64 frames. It may pass the
        // target by less than one step and does not shrink here.
        bm.radius += globalGameSpeed() * 2.0f;
    }
    const Vec3 pos = d->position();
    // Leaves a margin of 20 around the circle: a radius of 100 gives a side of 240.
    const float side = 2.0f * bm.radius + 40.0f;
    SpriteMeshInf::layout(mesh, pos.x - side / 2.0f, pos.y - side / 2.0f, side, side);
    if (mesh->m_columnCount == 0) {
        return;
    }
    const float ox = static_cast<float>(floatToInt(g_playfieldOrigin.x));
    const float oy = static_cast<float>(floatToInt(g_playfieldOrigin.y));
    const float cx = ox + pos.x;
    const float cy = oy + pos.y;
    const float r2 = bm.radius * bm.radius;
    const float sw = static_cast<float>(g_window.g_screenSize.width);
    const float sh = static_cast<float>(g_window.g_screenSize.height);
    float phase1 = bm.phase1;
    float phase2 = bm.phase2;
    for (int32_t c = 0; c < mesh->m_columnCount; ++c) {
        for (int32_t r = 0; r < mesh->m_rowCount; ++r) {
            Vec3& p = mesh->point(c, r);
            AnmVertex2D& v = mesh->vertex(c, r);
            const float dx = p.x - cx;
            const float dy = p.y - cy;
            const float dist2 = dx * dx + dy * dy;
            const float q = r2 - dist2;
            // Points outside the circle get no colour. The radius test also keeps the division by
            // r2 below from dividing by zero.
            if (q < 0.0f || r2 <= 0.0f) {
                v.diffuse = 0;
            } else {
                // Strength is 1 at the centre and 0 at the rim; halfway out it is 0.75. The tint
                // fades to white with it, so a channel of 55 becomes 255 - 200 * 0.75 = 105 there.
                const float b = q / r2;
                auto channel = [b](uint32_t c8) {
                    return static_cast<uint32_t>(floatToInt(255.0f - (255.0f - c8) * b)) & 0xff;
                };
                v.diffuse = 0xff000000u | channel(bm.colour >> 16 & 0xff) << 16 |
                            channel(bm.colour >> 8 & 0xff) << 8 | channel(bm.colour & 0xff);
                const float dist = std::sqrt(dist2);
                // The exact centre has no direction to be pushed in, and dividing by its distance
                // would fail.
                if (dist > 0.0f) {
                    p.x += dx / dist * b * 32.0f;
                    p.y += dy / dist * b * 32.0f;
                }
                p.x += floatSin(phase1) * b * 8.0f;
                p.y += floatSin(phase2) * b * 8.0f;
            }
            // The phases advance for points outside the circle too, so a point's place in the wave
            // depends on the grid and not on the radius.
            phase1 = wrapAngleValue(phase1 + kPi / 32.0f);
            phase2 = wrapAngleValue(phase2 - kPi / 64.0f);
            // Keeps displaced points one pixel inside the 384 by 448 playfield.
            p.x = std::fmax(ox + 1.0f, std::fmin(p.x, ox + 383.0f));
            p.y = std::fmax(oy + 1.0f, std::fmin(p.y, oy + 447.0f));
            v.x = p.x;
            v.y = p.y;
            // Texture coordinates are the displaced point as a fraction of the screen size, with 0
            // used when that size is not known.
            v.u = sw > 0.0f ? std::fmax(0.0f, p.x / sw) : 0.0f;
            v.v = sh > 0.0f ? std::fmax(0.0f, p.y / sh) : 0.0f;
        }
    }
    SpriteMeshInf::uploadVertices(mesh);
    // The stored phases move once a frame, unlike the local copies used in the loop. At normal
    // speed they come round after 32 and 64 frames.
    bm.phase1 = wrapAngleValue(bm.phase1 + globalGameSpeed() * kPi / 16.0f);
    bm.phase2 = wrapAngleValue(bm.phase2 + globalGameSpeed() * kPi / 32.0f);
}
