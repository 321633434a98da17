/*
 * Reduces the state of a running game to one 64-bit hash for each part of it, and to a single hash
 * over those, so that two runs can be compared and a difference traced to a part.
 * hashGameStateParts goes through a table of functions, gives each a fresh StateHasher, and lets
 * it read the global managers; hashGameState folds the results together. The order, width and
 * number of the words written are part of the result, so adding, dropping or moving a field
 * changes the hash of the same state. Two runs compare only when both are hashed at the same point
 * of the frame.
 */
#include "game/scene/state_hash.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "anm/anm_manager.h"
#include "anm/anm_vm.h"
#include "anm/effect.h"
#include "anm/effect_data.h"
#include "anm/fade.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/files/bytes.h"
#include "core/maths/rng.h"
#include "core/maths/timer.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/item/item_manager.h"
#include "game/item/spirit.h"
#include "game/laser/laser.h"
#include "game/laser/laser_kinds.h"
#include "game/msg/msg.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"

namespace {

// Length of the short form of a sub name, terminator included: a name of up to 31 characters fits
// in it.
constexpr size_t kShortSubName = 32;

// FNV-1a over the values as little-endian bytes: the same state hashes the same in every
// build and on every architecture. Pointers and real-time clocks never enter it.
class StateHasher {
public:
    // The length does not enter the hash, so "ab" then "c" gives the same value as "a" then "bc".
    // Callers with data of varying length write a count or a position as well where that matters.
    void bytes(const uint8_t* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            byte(data[i]);
        }
    }
    // The shifts fix the byte order without looking at memory: 0x01020304 goes in as 04, 03, 02,
    // 01 on either kind of machine.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            byte(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    // The conversion wraps modulo 2^32, so -1 goes in as four bytes of 0xFF.
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    // Hashes the bit pattern and not the numeric value: 0.0 and -0.0 compare equal but hash
    // differently, and a difference in the last bit of a result shows at once.
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    // A record made only of 4-byte numbers and characters, without pointers or padding: its
    // bytes are its value, laid out alike on every little-endian target.
    template <typename T>
    void words(const T& v) {
        // On a 64-bit target a pointer member raises the alignment to 8 and stops the build here.
        // Padding is not detected, for instance after a bool that an int follows, so whoever
        // passes a new record has to make sure it has none; padding bytes would put arbitrary
        // values in the hash.
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) == 4 && sizeof(T) % 4 == 0);
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof raw);
        bytes(raw, sizeof raw);
    }
    // A transform entry: its sub name's first 32 bytes, and the rest only for a name that runs
    // past them, so that the lists of the recorded games hash as they always have.
    void words(const EtExInf& e) {
        // Being no template, this overload wins over the general one for a transform entry, and
        // arrays of entries reach it one by one through the array overload. A record that contains
        // entries must not go in as a whole, or their names would be hashed at full length;
        // hashLaserParams splits its records for that reason.
        words(e.m_fArg);
        words(e.m_iArg);
        u32(e.m_type);
        i32(e.m_async);
        // Keeps the size subtraction below above zero; with a shorter name array it would wrap
        // round to a huge length.
        static_assert(sizeof e.m_subName > kShortSubName);
        bytes(reinterpret_cast<const uint8_t*>(e.m_subName), kShortSubName);
        // Looks at byte 31 alone. A 31-character name has its terminator there and ends with the
        // short form; a 32-character name has a character there, so the remaining bytes follow.
        // The test does not search for an earlier terminator, so the bytes behind a short name
        // count too and have to be the same in both runs.
        if (e.m_subName[kShortSubName - 1] != '\0') {
            bytes(reinterpret_cast<const uint8_t*>(e.m_subName) + kShortSubName,
                  sizeof e.m_subName - kShortSubName);
        }
    }
    template <size_t N>
    void words(const char (&v)[N]) {
        // Characters have an alignment of 1 and would fail the general overload's check, so they
        // get their own. The whole array is hashed, including whatever stands after the
        // terminator.
        bytes(reinterpret_cast<const uint8_t*>(v), N);
    }
    template <typename T, size_t N>
    void words(const T (&v)[N]) {
        // Going element by element lets overload resolution choose again for each one, which also
        // handles arrays of arrays. The length is fixed by the type and is not written.
        for (const T& e : v) {
            words(e);
        }
    }
    void timer(const TimerInf& t) { words(t); }
    template <typename T>
    void interp(const InterpInf<T>& ip) {
        words(ip);
    }
    [[nodiscard]] uint64_t value() const { return m_hash; }

private:
    void byte(uint8_t b) {
        // FNV-1a takes the XOR first and the multiplication second; the other way round is a
        // different hash. The product wraps modulo 2^64, which is well defined for an unsigned
        // type.
        m_hash ^= b;
        m_hash *= 0x100000001b3ull;
    }
    uint64_t m_hash = 0xcbf29ce484222325ull;
};

// Bits the drawing sets and clears for its own caches.
constexpr uint32_t kDrawCacheBits = DRAW_ROTATION_CHANGED | DRAW_SCALE_CHANGED;

// Declared ahead because the two functions call each other: hashVm hashes the effect block, and a
// mask's block holds whole sprites that go back through hashVm.
void hashVm(StateHasher& h, const AnmVmInf& vm);

// The block of the sprite's effect when it is one of this type, else null.
template <typename T>
const T* effectBlock(const AnmVmInf& vm) {
    // The lookup wants a mutable sprite. The cast only satisfies its signature, and the result is
    // handed out as const again.
    return effectData<T>(const_cast<AnmVmInf*>(&vm));
}

// An effect's private block steps with its sprite and draws from the generators: sparks and
// discs from the replayed one.
void hashEffectBlock(StateHasher& h, const AnmVmInf& vm) {
    // The first type that matches is hashed and the rest are skipped; a sprite with none of these
    // blocks adds nothing here. hashVm has written the special kind and the data size just before,
    // so a change in those shows even without a block.
    if (const auto* mask = effectBlock<MaskEffectData>(vm)) {
        h.i32(mask->m_mode);
        if (mask->m_sprites != nullptr) {
            for (const AnmVmInf& child : mask->m_sprites->m_children) {
                hashVm(h, child);
            }
            hashVm(h, mask->m_sprites->m_mask);
        }
    } else if (const auto* sparks = effectBlock<SparkEffectData>(vm)) {
        // The sparks' own sprites are listed, and hashed there; here only which are alive.
        for (int32_t i = 0; i < kSparkSlots; ++i) {
            // An id can outlive its sprite, so a non-zero id is looked up as well. One whose
            // sprite is gone counts as dead, just as 0 does.
            const AnmVmId id = sparks->m_ids[i];
            h.u32(id != 0 && getVmById(id) != nullptr ? 1u : 0u);
        }
        h.words(sparks->m_goals);
        h.words(sparks->m_tangents);
        h.words(sparks->m_states);
        h.words(sparks->m_goalCentre);
        h.words(sparks->m_startCentre);
        h.words(sparks->m_basePoint);
        h.timer(sparks->m_timer);
    } else if (const auto* trail = effectBlock<TrailEffectData>(vm)) {
        h.words(trail->m_points);
        for (const AnmColour& c : trail->m_colours) {
            h.u32(argbOf(c));
        }
        h.f32(trail->m_heading);
        h.timer(trail->m_timer);
    } else if (const auto* ribbon = effectBlock<RibbonEffectData>(vm)) {
        h.words(ribbon->m_vertices);
        h.words(ribbon->m_points);
        h.words(ribbon->m_directions);
        h.interp(ribbon->m_path);
        h.words(ribbon->m_drift);
        h.u32(argbOf(ribbon->m_headColour));
    } else if (const auto* disc = effectBlock<DiscEffectData>(vm)) {
        h.words(disc->m_vertices);
        h.words(disc->m_radii);
        h.words(disc->m_radiusSpeeds);
        h.f32(disc->m_uSpeed);
        h.f32(disc->m_vSpeed);
    }
}

// What the sprite machine carries from frame to frame; what drawing writes (matrices, screen
// corners, the final colour) is left out.
void hashVm(StateHasher& h, const AnmVmInf& vm) {
    // The fields go in one by one and not as a block, because the machine also holds pointers and
    // results of drawing. A new field that carries over to the next frame has to be added here by
    // hand, or a difference in it goes unnoticed until it affects something that is hashed.
    h.timer(vm.m_returnTime);
    h.i32(vm.m_returnOffset);
    h.i32(vm.m_layer);
    h.i32(vm.m_spriteIndex);
    h.words(vm.m_position);
    h.words(vm.m_rotation);
    h.words(vm.m_angularVelocity);
    h.words(vm.m_scale);
    h.words(vm.m_scale2);
    h.words(vm.m_scaleGrowth);
    h.words(vm.m_uvScale);
    h.words(vm.m_imageSize);
    h.words(vm.m_uvScroll);
    h.words(vm.m_anchorOffset);
    h.interp(vm.m_posInterp);
    h.interp(vm.m_colourInterp);
    h.interp(vm.m_alphaInterp);
    h.interp(vm.m_rotationInterp);
    h.interp(vm.m_rotationZInterp);
    h.interp(vm.m_scaleInterp);
    h.interp(vm.m_scale2Interp);
    h.interp(vm.m_uvScaleInterp);
    h.interp(vm.m_colour2Interp);
    h.interp(vm.m_alpha2Interp);
    h.interp(vm.m_uScrollInterp);
    h.interp(vm.m_vScrollInterp);
    h.words(vm.m_uvScrollSpeed);
    h.i32(vm.m_imageTime);
    h.words(vm.m_vars);
    h.words(vm.m_drawOffset);
    h.i32(vm.m_creationFlags);
    h.u32(argbOf(vm.m_colour1));
    h.u32(argbOf(vm.m_colour2));
    h.i32(vm.m_protoScript);
    h.u32(vm.m_liveInterps);
    h.i32(vm.m_fileSlot);
    h.i32(vm.m_scriptIndex);
    h.i32(vm.m_scriptOffset);
    h.i32(vm.m_pendingInterrupt);
    // Drawing changes these two bits, so two runs that play alike but draw a different number of
    // frames would differ without the mask. The other draw flags stay in.
    h.u32(vm.m_drawFlags & ~kDrawCacheBits);
    h.u32(vm.m_runFlags);
    h.f32(vm.m_slowdown);
    h.i32(vm.m_tickHookId);
    // Where a hook after the frame stood: no sprite has one, and the hash keeps its words.
    h.i32(0);
    h.timer(vm.m_timer);
    h.timer(vm.m_ageTimer);
    h.i32(vm.m_drawHookId);
    h.i32(vm.m_destroyHookId);
    h.i32(vm.m_interruptHookId);
    h.i32(vm.m_effectWord0);
    h.i32(vm.m_effectWord1);
    h.i32(vm.m_imageRemap.owner);
    h.words(vm.m_basePos);
    h.words(vm.m_worldRotation);
    h.i32(static_cast<int32_t>(vm.m_specialKind));
    h.i32(vm.m_specialDataSize);
    hashEffectBlock(h, vm);
    // Just the number of children is hashed. Their own state enters through hashSprites when they
    // are in the world list, so following them here would hash them again under each parent.
    int32_t children = 0;
    for (const AnmVmNode* n = vm.m_childList.next; n != nullptr; n = n->next) {
        ++children;
    }
    h.i32(children);
}

// A sprite held by id: its machine, or a mark that it is gone. The id itself counts sprites
// made by anything, the display too, and is left out.
void hashVmId(StateHasher& h, AnmVmId id) {
    // An id of 0 and an id whose sprite has gone both write a single 0; a live sprite writes 1 and
    // then its machine. A world-list sprite that an owner holds is thus hashed twice, under its
    // owner's part and under the sprites, and a difference in it points to the owner too.
    const AnmVmInf* vm = id != 0 ? getVmById(id) : nullptr;
    h.u32(vm != nullptr ? 1u : 0u);
    if (vm != nullptr) {
        hashVm(h, *vm);
    }
}

// The run record goes through writeRunState, so this hash covers what that function writes and
// changes whenever its format does. The credits lie outside that record and are added separately.
// A generator's draw count tells apart two runs that drew different amounts yet arrived at the
// same state.
void hashRun(StateHasher& h) {
    ByteWriter run;
    writeRunState(run, g_gameState.m_run);
    h.bytes(run.bytes().data(), run.bytes().size());
    h.u32(g_gameRng.state);
    h.u32(g_gameRng.drawCount);
    h.u32(g_effectRng.state);
    h.u32(g_effectRng.drawCount);
    h.i32(g_gameState.m_credits);
}

void hashContext(StateHasher& h, const SptContextInf& ctx) {
    h.f32(ctx.m_time);
    h.i32(ctx.m_subIndex);
    h.i32(ctx.m_offset);
    h.i32(ctx.m_stackPtr);
    h.i32(ctx.m_frameBase);
    // The stack pointer counts bytes: at 12, the first 12 bytes of the stack go in. What lies
    // above it is left over from popped values and is skipped. With a pointer of 0 or one beyond
    // the stack no stack byte is read, but the pointer itself has already been hashed.
    if (ctx.m_stackPtr > 0 && ctx.m_stackPtr <= kSptStackSize) {
        h.bytes(ctx.m_stack, static_cast<size_t>(ctx.m_stackPtr));
    }
    h.i32(ctx.m_asyncId);
    h.i32(ctx.m_asyncWord);
    h.u32(ctx.m_difficultyMask);
    h.words(ctx.m_interps);
    h.words(ctx.m_interpSources);
    h.u32(ctx.m_flags);
}

// hashEnemyData sends its shooters through here without asking whether they are in use, so
// settings left in an idle one count as state too.
void hashShooter(StateHasher& h, const BulletShooterInf& s) {
    h.i32(s.m_type);
    h.i32(s.m_colour);
    h.words(s.m_pos);
    h.f32(s.m_angle1);
    h.f32(s.m_angle2);
    h.f32(s.m_speed1);
    h.f32(s.m_speed2);
    h.f32(s.m_distance);
    h.words(s.m_ex);
    h.f32(s.m_laserWidth);
    h.words(s.m_laserTimes);
    h.u32(s.m_laserFlags);
    h.i32(s.m_count);
    h.i32(s.m_layers);
    h.i32(s.m_aimMode);
    h.u32(s.m_flags);
    h.i32(s.m_shootSound);
    h.i32(s.m_exSound);
    h.i32(s.m_exStart);
}

// The flag is widened to a full word, because a bool is a single byte and would not pass the check
// in words.
void hashEnemyInterp(StateHasher& h, const EnemyInterp3Inf& ip) {
    h.interp(ip.ip);
    h.words(ip.axisModes);
    h.u32(ip.perAxis ? 1u : 0u);
}

void hashEnemyData(StateHasher& h, const EnemyDataInf& d) {
    h.words(d.m_prevMotion);
    h.words(d.m_finalMotion);
    h.words(d.m_absMotion);
    h.words(d.m_relMotion);
    h.words(d.m_hitBox);
    h.words(d.m_bodyBox);
    h.f32(d.m_boxAngle);
    // The three arrays run in parallel, so a slot's sprite, offset and parent go in together. An
    // empty slot still writes its 0 mark, offset and parent, which keeps later slots from being
    // mistaken for earlier ones.
    for (int32_t i = 0; i < kEnemySpriteCount; ++i) {
        hashVmId(h, d.m_sprites[i]);
        h.words(d.m_spriteOffsets[i]);
        h.i32(d.m_spriteParents[i]);
    }
    h.i32(d.m_fileIndex);
    h.i32(d.m_mainSpriteFile);
    h.i32(d.m_mainSpriteScript);
    h.i32(d.m_directionalBase);
    h.i32(d.m_direction);
    h.i32(d.m_killKey);
    h.i32(d.m_layerOffset);
    h.words(d.m_lastHitPos);
    h.f32(d.m_facingAngle);
    h.words(d.m_ints);
    h.words(d.m_floats);
    h.timer(d.m_time);
    hashEnemyInterp(h, d.m_absPosInterp);
    hashEnemyInterp(h, d.m_relPosInterp);
    h.interp(d.m_absAngleInterp);
    h.interp(d.m_absSpeedInterp);
    h.interp(d.m_relAngleInterp);
    h.interp(d.m_relSpeedInterp);
    h.interp(d.m_absOrbitInterp.ip);
    h.interp(d.m_relOrbitInterp.ip);
    h.interp(d.m_absEllipseInterp.ip);
    h.interp(d.m_relEllipseInterp.ip);
    for (const BulletShooterInf& s : d.m_shooters) {
        hashShooter(h, s);
    }
    h.words(d.m_shooterPlaces);
    h.words(d.m_mainSpriteSize);
    h.words(d.m_moveLimit);
    h.i32(d.m_scoreValue);
    h.words(d.m_life);
    h.words(d.m_drops);
    h.i32(d.m_deathSound);
    h.i32(d.m_deathEffectScript);
    h.i32(d.m_deathEffectFile);
    h.i32(d.m_flashCooldown);
    h.i32(d.m_damageSound);
    h.timer(d.m_invulnTimer);
    h.timer(d.m_noCollisionTimer);
    h.timer(d.m_flashTimer);
    h.f32(d.m_bombDamageRate);
    h.u32(d.m_flags);
    h.i32(d.m_bombScript);
    h.i32(d.m_savedScript);
    h.i32(d.m_bossSlot);
    h.f32(d.m_radiusSquared);
    h.words(d.m_interrupts);
    h.words(d.m_deathSub);
    // A hook is the address of a function and can differ between builds and launches, so just its
    // presence is hashed. Replacing one hook with another is therefore not seen here; its effects
    // are, once they reach a hashed field.
    h.u32(d.m_frameHook != nullptr ? 1u : 0u);
    h.i32(d.m_frameHookFlag);
    h.u32(d.m_damageHook != nullptr ? 1u : 0u);
    h.u32(d.m_bodyHook != nullptr ? 1u : 0u);
    h.i32(d.m_spawnSection);
    h.i32(d.m_tallyValue);
}

// Without a manager the part is a single 0. Otherwise the shared values come first, then the
// enemies in list order: the same enemies linked in another order give another hash, which is
// intended to the extent that the order of the list is state as well.
void hashEnemies(StateHasher& h) {
    const EnemyManagerInf* m = g_enemyManager.get();
    if (m == nullptr) {
        h.u32(0);
        return;
    }
    h.u32(m->m_flags);
    h.words(m->m_sharedIntsA);
    h.words(m->m_sharedFloats);
    h.words(m->m_sharedIntsB);
    h.words(m->m_bossSlots);
    h.u32(m->m_displayFlags);
    h.i32(m->m_enemyLimit);
    h.i32(m->m_nextId);
    h.i32(m->m_lastId);
    h.timer(m->m_timer);
    h.f32(m->m_lastDeathAngle);
    h.i32(m->m_enemyCount);
    for (const EnemyNode* node = m->m_head; node != nullptr; node = node->next) {
        const EnemyInf* enemy = node->owner;
        h.i32(enemy->m_id);
        h.i32(enemy->m_parentId);
        h.u32(enemy->m_deathHook != nullptr ? 1u : 0u);
        hashContext(h, enemy->m_mainContext);
        // The list head is embedded in the enemy and is no context itself, so the walk starts at
        // its next node. The main context has gone in just above, and a node without an owner is
        // passed over.
        for (const SptContextNode* c = enemy->m_contextList.next; c != nullptr; c = c->next) {
            if (c->owner != nullptr) {
                hashContext(h, *c->owner);
            }
        }
        hashEnemyData(h, enemy->m_data);
    }
}

// Written in full whether or not a transform is running, so values that a finished transform left
// behind count too. Code that starts a transform or reuses a bullet has to leave the same values
// in both runs.
void hashBulletEx(StateHasher& h, const BulletExState& e) {
    h.timer(e.m_speedupTimer);
    h.words(e.m_accelVec);
    h.f32(e.m_accel);
    h.i32(e.m_accelFrames);
    h.timer(e.m_accelTimer);
    h.f32(e.m_angularSpeed);
    h.f32(e.m_angularTurn);
    h.i32(e.m_angularFrames);
    h.timer(e.m_angularTimer);
    h.f32(e.m_stepAngle);
    h.f32(e.m_stepSpeed);
    h.i32(e.m_stepSlowFrames);
    h.i32(e.m_stepRepeats);
    h.i32(e.m_stepMode);
    h.i32(e.m_stepTurns);
    h.timer(e.m_stepTimer);
    h.f32(e.m_bounceSpeed);
    h.words(e.m_bounceBox);
    h.i32(e.m_bounceCount);
    h.i32(e.m_bounceLimit);
    h.i32(e.m_bounceMask);
    h.f32(e.m_offscreenCountdown);
    h.i32(e.m_offscreenHeading);
    h.i32(e.m_wrapCount);
    h.i32(e.m_wrapLimit);
    h.i32(e.m_wrapMask);
    h.interp(e.m_moveInterp);
    h.words(e.m_moveTarget);
    h.f32(e.m_moveSavedSpeed);
    h.i32(e.m_moveFrames);
    h.u32(e.m_moveStarted ? 1u : 0u);
    h.timer(e.m_moveTimer);
    h.words(e.m_driftVec);
    h.f32(e.m_driftCountdown);
    h.f32(e.m_changeStep);
    h.words(e.m_changeVec);
    h.i32(e.m_changeFrames);
    h.timer(e.m_changeTimer);
    h.words(e.m_rememberPos);
    h.f32(e.m_rememberAngle);
    h.f32(e.m_rememberSpeed);
    h.f32(e.m_waitCountdown);
    h.f32(e.m_delayCountdown);
    h.f32(e.m_steerSpeed);
    h.f32(e.m_steerOffset);
    h.f32(e.m_steerBlend);
    h.i32(e.m_steerFrames);
    h.timer(e.m_steerTimer);
}

void hashBullets(StateHasher& h) {
    if (g_bulletManager == nullptr) {
        h.u32(0);
        return;
    }
    h.f32(g_bulletManager->m_noSpawnRadius);
    h.words(g_bulletManager->m_bounceArea);
    h.words(g_bulletManager->m_grazeHistory);
    h.u32(static_cast<uint32_t>(g_bulletManager->activeCount()));
    // Walks the active list alone, so the contents of unused bullets do not matter. The count
    // written above marks how long the list is. Every node here must have an owner, since it is
    // dereferenced without a test, unlike in the enemies' context list.
    for (const BulletNode* node = g_bulletManager->m_activeList.next; node != nullptr;
         node = node->next) {
        const BulletInf& b = *node->owner;
        h.u32(b.m_flags);
        h.i32(b.m_immune);
        hashVm(h, b.m_vm);
        hashVmId(h, b.m_extraVm);
        h.words(b.m_pos);
        h.words(b.m_vel);
        h.f32(b.m_speed);
        h.f32(b.m_angle);
        h.f32(b.m_hitSize);
        h.i32(b.m_index);
        h.i32(b.m_tag);
        h.i32(b.m_offscreenGrace);
        h.i32(b.m_cancelScript);
        h.i32(b.m_exIndex);
        h.i32(b.m_exRepeat);
        h.u32(b.m_exActive);
        h.i32(b.m_exSound);
        h.i32(b.m_layer);
        h.words(b.m_ex);
        hashBulletEx(h, b.m_exState);
        h.interp(b.m_scaleInterp);
        h.f32(b.m_scale);
        h.u32(b.m_state);
        h.timer(b.m_stateTimer);
        h.timer(b.m_lifeTimer);
        h.i32(b.m_type);
        h.i32(b.m_colour);
    }
}

void hashLaserEx(StateHasher& h, const LaserExState& e) {
    h.f32(e.m_accel);
    h.f32(e.m_accelAngle);
    h.words(e.m_accelVec);
    h.i32(e.m_accelFrames);
    h.timer(e.m_accelTimer);
    h.f32(e.m_turnSpeed);
    h.f32(e.m_turnAngle);
    h.i32(e.m_turnSlowFrames);
    h.i32(e.m_turnRepeats);
    h.i32(e.m_turnMode);
    h.i32(e.m_turnCount);
    h.timer(e.m_turnTimer);
    h.f32(e.m_bounceSpeed);
    h.i32(e.m_bouncesLeft);
    h.i32(e.m_bounceCount);
    h.i32(e.m_bounceMask);
    h.f32(e.m_holdCountdown);
    h.f32(e.m_delayCountdown);
}

void hashCurveLaser(StateHasher& h, const LaserCurveInf& c) {
    const LaserCurveParamInf& p = c.m_params;
    h.words(p.m_pos);
    h.f32(p.m_angle);
    h.f32(p.m_width);
    h.f32(p.m_speed);
    h.i32(p.m_type);
    h.i32(p.m_colour);
    h.i32(p.m_nodeCount);
    h.f32(p.m_distance);
    h.u32(p.m_flags);
    h.words(p.m_ex);
    h.i32(p.m_shootSound);
    h.i32(p.m_exSound);
    h.i32(p.m_exStart);
    h.f32(p.m_clock);
    hashVm(h, c.m_bodyVm);
    hashVm(h, c.m_headVm);
    // The first piece of the path is part of the laser itself and the later ones hang off m_next,
    // so at least one piece is hashed even for a simple path.
    for (const CurvePieceInf* piece = &c.m_path; piece != nullptr; piece = piece->m_next) {
        h.f32(piece->m_startTime);
        h.f32(piece->m_endTime);
        h.i32(piece->m_motion);
        h.words(piece->m_dir);
        h.words(piece->m_startPos);
        h.f32(piece->m_angle);
        h.f32(piece->m_speed);
        h.f32(piece->m_accel);
        h.f32(piece->m_turn);
    }
    // Takes the live nodes and not the whole buffer, with their number in front, so that a curve
    // that is still growing differs from a finished one and stale nodes stay out.
    const std::span<const CurveNodeInf> nodes = c.liveNodes();
    h.u32(static_cast<uint32_t>(nodes.size()));
    for (const CurveNodeInf& node : nodes) {
        h.words(node.m_pos);
        h.words(node.m_vec);
        h.f32(node.m_angle);
        h.f32(node.m_segLen);
    }
}

// A laser's parameters: their words around the transform list, and the list entry by entry.
template <typename P>
void hashLaserParams(StateHasher& h, const P& p) {
    // offsetof is well defined for a standard-layout type, and being trivially copyable lets the
    // bytes stand for the value. Neither condition rules out padding or pointers, so a new
    // parameter field must bring in neither.
    static_assert(std::is_standard_layout_v<P> && std::is_trivially_copyable_v<P>);
    const auto* raw = reinterpret_cast<const uint8_t*>(&p);
    // With a list of 200 bytes at offset 40 in a record of 260, this hashes bytes 0 to 39, then
    // the list through words, then the 20 bytes from offset 240. Hashing the record in one go
    // would take the sub names at full length.
    constexpr size_t before = offsetof(P, m_ex);
    constexpr size_t after = before + sizeof(P::m_ex);
    h.bytes(raw, before);
    h.words(p.m_ex);
    h.bytes(raw + after, sizeof p - after);
}

void hashLasers(StateHasher& h) {
    if (g_laserManager == nullptr) {
        h.u32(0);
        return;
    }
    h.i32(g_laserManager->m_count);
    // The next laser's id, which scripts keep and name lasers by.
    h.i32(g_laserManager->m_nextId);
    // The fields common to the laser kinds come first and those of the concrete class last. The
    // list order enters the hash, as it does for enemies and bullets.
    for (const LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->next()) {
        h.u32(l->m_listFlags);
        h.i32(l->m_state);
        h.i32(l->m_kind);
        h.timer(l->m_stateTimer);
        h.timer(l->m_grazeTimer);
        h.timer(l->m_lifeTimer);
        h.words(l->m_pos);
        h.words(l->m_vel);
        h.f32(l->m_angle);
        h.f32(l->m_length);
        h.f32(l->m_width);
        h.f32(l->m_speed);
        h.f32(l->m_travelled);
        h.i32(l->m_id);
        hashLaserEx(h, l->m_exState);
        h.i32(l->m_exIndex);
        h.u32(l->m_exActive);
        h.timer(l->m_graceTimer);
        h.timer(l->m_edgeTimer);
        h.i32(l->m_immune);
        h.i32(l->m_type);
        h.i32(l->m_colour);
        // The concrete class is found by trying the casts in turn, and the first that fits ends
        // the chain. A new laser class needs a branch of its own, or just its common fields are
        // hashed.
        if (const auto* line = dynamic_cast<const LaserLineInf*>(l)) {
            hashLaserParams(h, line->m_params);
            hashVm(h, line->m_bodyVm);
            hashVm(h, line->m_startVm);
            hashVm(h, line->m_tipVm);
        } else if (const auto* inf = dynamic_cast<const LaserInfiniteInf*>(l)) {
            hashLaserParams(h, inf->m_params);
            hashVm(h, inf->m_bodyVm);
            hashVm(h, inf->m_originVm);
        } else if (const auto* beam = dynamic_cast<const LaserBeamInf*>(l)) {
            h.words(beam->m_params);
            h.u32(beam->m_beamFlags);
        } else if (const auto* curve = dynamic_cast<const LaserCurveInf*>(l)) {
            hashCurveLaser(h, *curve);
        }
    }
}

void hashItems(StateHasher& h) {
    const ItemManagerInf* m = g_itemManager.get();
    // The manager can exist without its item array, and that case counts as no items at all.
    if (m == nullptr || m->m_items == nullptr) {
        h.u32(0);
        return;
    }
    h.u32(m->m_spawnCounter);
    h.i32(m->m_tierCounter);
    for (int32_t i = 0; i < kItemCount; ++i) {
        const ItemInf& item = m->m_items[i];
        // A free slot may still hold the data of its last item, which has no bearing on play.
        // Since slots are left out, the index is written for those that remain: the same item in
        // slot 3 and in slot 5 gives two different hashes.
        if (item.m_state == ITEM_FREE) {
            continue;
        }
        h.i32(i);
        hashVm(h, item.m_vm);
        hashVm(h, item.m_arrowVm);
        h.words(item.m_pos);
        h.words(item.m_vel);
        h.timer(item.m_age);
        h.i32(item.m_state);
        h.i32(item.m_type);
        h.i32(item.m_arrowShown);
        h.f32(item.m_attractSpeed);
        h.i32(item.m_appearDelay);
        h.i32(item.m_appearSound);
    }
}

void hashPlayerParts(StateHasher& h, const PlayerInf& p) {
    for (const PlayerOption& o : p.m_options) {
        h.i32(o.m_active);
        h.i32(o.m_targetX);
        h.i32(o.m_targetY);
        h.i32(o.m_x);
        h.i32(o.m_y);
        h.i32(o.m_offsetX);
        h.i32(o.m_offsetY);
        h.i32(o.m_focusOffsetX);
        h.i32(o.m_focusOffsetY);
        h.f32(o.m_aimAngle);
        hashVmId(h, o.m_vm);
        hashVmId(h, o.m_fullPowerVm);
        h.i32(o.m_trailIndex);
        h.i32(o.m_snap);
        h.u32(o.m_onFrame != nullptr ? 1u : 0u);
    }
    for (const PlayerBullet& b : p.m_bullets) {
        // A bullet is left out when both words are zero; one of them being set is enough to hash
        // it. The options above have no such test and go in even when inactive.
        if (b.m_flags == 0 && b.m_state == 0) {
            continue;
        }
        h.u32(b.m_flags);
        h.i32(b.m_index);
        hashVmId(h, b.m_vm);
        h.timer(b.m_age);
        h.words(b.m_motion);
        h.i32(b.m_state);
        h.i32(b.m_target);
        h.i32(b.m_hitting);
        h.i32(b.m_hitShown);
        h.i32(b.m_damage);
        h.f32(b.m_width);
        h.f32(b.m_height);
        h.i32(b.m_entryId);
        h.i32(b.m_area);
    }
    h.i32(p.m_areaCursor);
    // Areas without flags are skipped and the slot number is not written, so the same live areas
    // in the same order hash alike wherever they lie. The cursor written just before still shows
    // when the two runs would search from different places.
    for (const PlayerDamageArea& a : p.m_areas) {
        if (a.m_flags == 0) {
            continue;
        }
        h.u32(a.m_flags);
        h.f32(a.m_radius);
        h.f32(a.m_growth);
        h.f32(a.m_angle);
        h.f32(a.m_turn);
        h.f32(a.m_width);
        h.f32(a.m_height);
        h.words(a.m_motion);
        h.timer(a.m_lifetime);
        h.i32(a.m_damage);
        h.i32(a.m_dealt);
        h.i32(a.m_cap);
        h.i32(a.m_interval);
        h.i32(a.m_stamp);
        h.i32(a.m_cooldown);
        h.i32(a.m_group);
        h.i32(a.m_bullet);
        h.i32(a.m_callbackStamp);
        h.i32(a.m_hitCallback);
    }
}

void hashPlayer(StateHasher& h) {
    if (g_player == nullptr) {
        h.u32(0);
        return;
    }
    const PlayerInf& p = *g_player;
    hashVm(h, p.m_vm);
    // The position and m_posFixed both go in, so a run in which the two disagree differs from one
    // in which they match.
    h.words(p.m_pos);
    h.words(p.m_posFixed);
    h.timer(p.m_stateTimer);
    h.timer(p.m_focusDelayTimer);
    h.timer(p.m_shootDelayTimer);
    hashPlayerParts(h, p);
    h.i32(p.m_state);
    hashVmId(h, p.m_focusVm);
    h.i32(p.m_isFocused);
    h.timer(p.m_shotTimer);
    h.timer(p.m_shotTimer2);
    h.i32(p.m_optionCount);
    h.words(p.m_optionShotLevel);
    h.timer(p.m_invulnTimer);
    h.u32(p.m_playerFlags);
    h.words(p.m_speeds);
    h.words(p.m_velocity);
    h.words(p.m_lastMove);
    h.i32(p.m_optionFollow);
    h.i32(p.m_stageEndFrames);
    h.f32(p.m_speedFactor);
    h.f32(p.m_damageMultiplier);
    h.i32(p.m_optionLevel);
    // The trailing options follow it.
    h.words(p.m_history);
    h.words(p.m_hitBox);
    h.words(p.m_hitHalf);
    h.words(p.m_itemHalf);
    h.words(p.m_attractHalf);
    h.words(p.m_itemBox);
    h.words(p.m_attractBox);
    h.words(p.m_itemBoxWide);
    h.words(p.m_respawnPoint);
    h.i32(p.m_lastVx);
    h.i32(p.m_lastVy);
    h.i32(p.m_direction);
    h.timer(p.m_chargeTimer);
    hashVmId(h, p.m_chargeVm);
    h.words(p.m_releasePoint);
    h.i32(p.m_tokenHitScore);
}

void hashBomb(StateHasher& h) {
    if (g_bomb == nullptr) {
        h.u32(0);
        return;
    }
    const BombInf& b = *g_bomb;
    h.words(b.m_bombPos);
    h.f32(b.m_beamAngle);
    h.i32(b.m_bombActive);
    h.timer(b.m_bombTimer);
    hashVmId(h, b.m_beamVm);
    hashVmId(h, b.m_bombVm);
    // The orb block is optional, and its absence adds no word. When it exists its orbs are hashed
    // in full, inactive ones included.
    if (b.m_orbBlock != nullptr) {
        for (int32_t i = 0; i < kBombOrbCount; ++i) {
            const BombOrb& o = b.m_orbBlock[i];
            hashVmId(h, o.m_vm);
            h.words(o.m_motion);
            h.i32(o.m_active);
            h.timer(o.m_age);
            h.words(o.m_lastMove);
            h.i32(o.m_targetId);
            h.i32(o.m_k);
            h.i32(o.m_area);
            h.f32(o.m_angleStep);
        }
    }
    if (const auto* s = dynamic_cast<const BombSenvoInf*>(&b)) {
        // Bounded by the array as well as by the count, so a count beyond the array does not read
        // past it. With a count of 3, slots 0 to 2 go in; the count itself follows after the loop.
        for (int32_t i = 0; i < s->m_slashCount && i < kBombSlashCount; ++i) {
            hashVmId(h, s->m_slashVms[i]);
            h.f32(s->m_slashSides[i]);
            h.f32(s->m_slashY[i]);
            h.timer(s->m_slashAges[i]);
        }
        h.i32(s->m_slashCount);
        h.i32(s->m_slashInterval);
        h.timer(s->m_slashTimer);
    }
}

void hashTokens(StateHasher& h) {
    if (g_spiritInf == nullptr) {
        h.u32(0);
        return;
    }
    const SpiritInf& s = *g_spiritInf;
    h.i32(s.m_tokenCount);
    h.i32(s.m_endArea);
    h.i32(s.m_orbiterHitCountdown);
    for (AnmVmId id : s.m_orbiters) {
        hashVmId(h, id);
    }
    hashVmId(h, s.m_charge);
    // Tokens not in use are skipped and their slots are not written, so the order within the pool
    // matters but not the gaps. The token count above is the manager's own and is not derived from
    // this loop.
    for (const SpiritTokenInf& t : s.m_pool) {
        if (!t.m_inUse) {
            continue;
        }
        hashVmId(h, t.m_vm);
        h.i32(t.m_kind);
        h.words(t.m_pos);
        h.words(t.m_dir);
        h.timer(t.m_age);
        h.timer(t.m_outside);
        h.timer(t.m_formTimer);
        h.u32(t.m_flags);
    }
}

// The real-time clocks of the card are left out: they differ from run to run.
void hashSpell(StateHasher& h) {
    if (g_spellCard == nullptr) {
        h.u32(0);
        return;
    }
    const SpellCardInf& s = *g_spellCard;
    h.u32(s.m_objectFlags);
    h.timer(s.m_time);
    h.words(s.m_name);
    h.i32(s.m_cardId);
    h.u32(s.m_flags);
    h.i32(s.m_bonus);
    h.i32(s.m_initialBonus);
    h.i32(s.m_duration);
    h.i32(s.m_timingIndex);
    h.i32(s.m_activeFrames);
    h.i32(s.m_lastActiveFrames);
    h.words(s.m_followPos);
}

void hashDialogue(StateHasher& h) {
    // Either pointer is null when no dialogue runs, and the part is then a single 0. The order of
    // the tests matters, since the second reads through the first.
    if (g_frontInf == nullptr || g_frontInf->m_msg == nullptr) {
        h.u32(0);
        return;
    }
    const MsgInf& m = *g_frontInf->m_msg;
    h.i32(m.m_scriptNumber);
    h.timer(m.m_ageTimer);
    h.timer(m.m_clock);
    h.timer(m.m_waitTimer);
    h.u32(m.m_instr);
    h.i32(m.m_releaseCounter);
    h.u32(m.m_flags);
    h.i32(m.m_linesShown);
    h.u32(m.m_textCleared ? 1u : 0u);
    h.i32(m.m_speaker);
    h.words(m.m_bubblePos);
    h.f32(m.m_bubbleWidth);
    h.i32(m.m_bubbleStyle);
    h.f32(m.m_textOffsetY);
}

void hashFade(StateHasher& h, const FadeInf& f) {
    h.u32(f.m_flags);
    h.i32(f.m_kind);
    h.i32(f.m_alpha);
    h.i32(f.m_duration);
    h.i32(f.m_p1);
    h.i32(f.m_p2);
    h.i32(f.m_p3);
    h.i32(f.m_fadeBack);
    h.timer(f.m_timer);
}

// The game speed runs every timer; the screen shakes draw from the replayed generator on their
// timers' schedule. The replay flag is left out: it is what tells recording from watching.
void hashScene(StateHasher& h) {
    h.f32(globalGameSpeed());
    if (g_gameScene != nullptr) {
        const GameSceneInf& s = *g_gameScene;
        // The other parts return early when their object is missing, but here more words follow in
        // either case. The 1 or 0 in front tells the two layouts apart.
        h.u32(1);
        h.timer(s.m_frameTimer);
        h.i32(s.m_stageNumber);
        h.i32(s.m_stageSection);
        // The worker thread may still be setting flags during start-up, so the word is taken with
        // one atomic load.
        h.u32(s.m_flags.load());
        h.i32(s.m_endCount);
    } else {
        h.u32(0);
    }
    // The stage clear's banner holds the scene's frame until its timer reaches 120.
    if (const FrontInf* f = g_frontInf.get()) {
        h.u32(1);
        h.u32(f->m_flags);
        h.timer(f->m_clearTimer);
    } else {
        h.u32(0);
    }
    h.i32(g_fadeCancel);
    if (g_taskLists == nullptr) {
        return;
    }
    // Held for the whole walk, so that no other thread which takes this lock can link or unlink a
    // task under it.
    ScopedLock lock(LOCK_TASKS);
    for (const TaskNodeInf* n = g_taskLists->m_calcHead.m_node.next; n != nullptr; n = n->next) {
        const TaskEntryInf* entry = n->owner;
        // A task does not say what its argument is; having deleteFade as its cleanup is what marks
        // it as a fade and makes the cast below valid. Other tasks add nothing, and of a fade's
        // task flags just the enabled bit is kept.
        if (entry != nullptr && entry->m_onCleanup == deleteFade && entry->m_arg != nullptr) {
            h.u32(entry->m_flags & TASK_FLAG_ENABLED);
            hashFade(h, *static_cast<const FadeInf*>(entry->m_arg));
        }
    }
}

// The loading screen's and the loading icon's sprites count the real time a load took.
bool spriteOfPlay(const AnmVmInf& vm) {
    // The filter applies to the world list in hashSprites. Sprites reached through hashVmId, or
    // embedded in an object, are hashed whatever file they came from.
    return vm.m_fileSlot != ANM_SLOT_SIG && vm.m_fileSlot != ANM_SLOT_ASCII;
}

// Every sprite of the world list by its script state, in list order, wherever it came from
// (effects, scripts' children, the stage); not the UI list, whose menus, manual and notices
// depend on the player's files and on loaders. The ring's slots by which are alive, not by id,
// from its cursor on: the ring lives as long as the program, and where a game before this one
// left the cursor changes nothing the ring does.
void hashSprites(StateHasher& h) {
    if (const EffectManagerInf* m = g_effectManager.get()) {
        for (int32_t i = 0; i < kEffectRingSize; ++i) {
            // With a ring of 8 and the cursor at 6, the slots are visited as 6, 7, 0 and on to 5.
            // Two rings with the same live pattern relative to their cursors therefore hash alike.
            // The remainder gives a valid index as long as the cursor is not negative.
            const AnmVmId id = m->m_handles[(m->m_cursor + i) % kEffectRingSize];
            h.u32(id != 0 && getVmById(id) != nullptr ? 1u : 0u);
        }
    }
    const AnmManagerInf* m = g_anmManager.get();
    if (m == nullptr) {
        h.u32(0);
        return;
    }
    // Keeps the list from changing during the walk for as long as other threads take the same lock
    // to alter it.
    ScopedLock lock(g_anmLock);
    int32_t count = 0;
    for (const AnmVmNode* n = m->m_worldHead; n != nullptr; n = n->next) {
        if (n->owner != nullptr && spriteOfPlay(*n->owner)) {
            hashVm(h, *n->owner);
            ++count;
        }
    }
    // Written after the sprites, because the number that pass the filter is known only now; it
    // closes a list whose length appears nowhere else.
    h.i32(count);
}

// The order has to match the function table in hashGameStateParts and the values of StatePart, as
// statePartName indexes by the enumerator. A name too many fails to compile, but a missing one
// would leave a null pointer at the end.
constexpr const char* kPartNames[kStatePartCount] = {
    "run",  "enemies", "bullets", "lasers",   "items", "player",
    "bomb", "tokens",  "spell",   "dialogue", "scene", "sprites",
};

} // namespace

const char* statePartName(StatePart part) {
    // The range test covers values cast from a number that is no part: -1 or kStatePartCount gives
    // "?", which a caller can print like any other name.
    const auto i = static_cast<int32_t>(part);
    return i >= 0 && i < kStatePartCount ? kPartNames[i] : "?";
}

std::array<uint64_t, kStatePartCount> hashGameStateParts() {
    // The position in this table is the index in the returned array. The table must be full, since
    // the loop calls each entry without a test.
    void (*const parts[kStatePartCount])(StateHasher&) = {
        hashRun,  hashEnemies, hashBullets, hashLasers,   hashItems, hashPlayer,
        hashBomb, hashTokens,  hashSpell,   hashDialogue, hashScene, hashSprites,
    };
    std::array<uint64_t, kStatePartCount> out{};
    for (int32_t i = 0; i < kStatePartCount; ++i) {
        // A fresh hasher for each part keeps them independent: if just the enemies differ, the
        // entries for bullets and items stay equal and the array shows where the runs parted.
        StateHasher h;
        parts[i](h);
        out[static_cast<size_t>(i)] = h.value();
    }
    return out;
}

uint64_t hashGameState() {
    // Built from the parts and not from a separate walk, so a caller that already has the array
    // gets the same number from hashOfStateParts without reading the game again.
    return hashOfStateParts(hashGameStateParts());
}

uint64_t hashOfStateParts(const std::array<uint64_t, kStatePartCount>& parts) {
    StateHasher h;
    for (uint64_t part : parts) {
        // The low half goes in before the high half, so 0x1122334455667788 enters as the bytes 88,
        // 77 and on to 11, the same little-endian order as the rest. Swapping two parts changes
        // the result.
        h.u32(static_cast<uint32_t>(part));
        h.u32(static_cast<uint32_t>(part >> 32));
    }
    return h.value();
}
