/*
 * Keeps the one global enemy manager and its linked list of enemies, and runs each enemy's frame
 * of motion, scripts, damage and sprite placement. A manager is built apart with its script and
 * files, then installed as g_enemyManager. createEnemy runs a new enemy's first frame and only
 * then links it at the tail; updateEnemies walks the list from there on. The walk keeps its next
 * node in m_cursor, which linking and the enemy's destructor both adjust, so enemies may come and
 * go during it. Enemies are looked up by id, and id 0 means none.
 */
#include "game/enemy/enemy_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/effect.h"
#include "core/app/frame_order.h"
#include "core/draw/playfield.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "game/enemy/enemy_damage.h"
#include "game/enemy/enemy_instr.h"
#include "game/gamestate.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"

namespace {

void setTasksEnabled(EnemyManagerInf* m, bool on) {
    m->m_updateTask.setEnabled(on);
    m->m_drawTask.setEnabled(on);
}

// The manager a loader thread is making apart, whose script's files go into its own table;
// null on every other thread.
thread_local EnemyManagerInf* t_making = nullptr;

int32_t loadAnimInclude(int32_t slot, int32_t tableIndex, const char* name) {
    AnmFileInf* file = preloadAnim(slot, name);
    if (file == nullptr || file->m_loadFailed.load(std::memory_order_acquire)) {
        return -1;
    }
    if (tableIndex >= 0 && tableIndex < kEnemyAnimTableSize) {
        // While a manager is being made it is not yet the global one, so its files have to go into
        // the table of t_making.
        EnemyManagerInf* m = t_making != nullptr ? t_making : g_enemyManager.get();
        m->m_animTable[tableIndex] = file;
        // A manager made apart hands its ribbon file over as it is installed.
        if (tableIndex == kEnemyAnimRibbon && t_making == nullptr) {
            setRibbonAnimFile(file);
        }
    }
    return 0;
}

// The next id, never 0 and never one still in use.
int32_t takeEnemyId(EnemyManagerInf* m) {
    int32_t id = m->m_nextId;
    // Id 0 is skipped because boss slots and getEnemyById take it for no enemy. The counting is
    // done unsigned so that it wraps instead of overflowing: with 7 still in use the next id is 8,
    // and after the highest value m_nextId goes on at 1.
    for (int32_t tries = 0; tries < 1024 && (id == 0 || enemyIdExists(id)); ++tries) {
        id = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
    }
    m->m_lastId = id;
    uint32_t next = static_cast<uint32_t>(id) + 1u;
    m->m_nextId = static_cast<int32_t>(next == 0 ? 1u : next);
    return id;
}

void linkAtTail(EnemyManagerInf* m, EnemyInf* enemy) {
    EnemyNode* node = &enemy->m_data.m_node;
    // An owner in the node marks the enemy as listed; the destructor unlinks and lowers the count
    // only when it finds it.
    node->owner = enemy;
    linkBack(&m->m_head, &m->m_tail, node);
    ++m->m_enemyCount;
    // Spawned during the walk behind its last enemy: the walk still reaches it.
    if (m->m_walking && m->m_cursor == nullptr) {
        // A cursor that is not null needs no change, since the new tail is reached from it through
        // next.
        m->m_cursor = node;
    }
}

// The death effect a main sprite of table entry 2 asks for instead of the plain one.
int32_t deathEffectForScript(int32_t script) {
    switch (script) {
    case 5:
    case 25:
    case 53:
    case 79:
        return 40;
    case 10:
    case 56:
    case 83:
        return 48;
    case 15:
    case 91:
        return 52;
    case 30:
        return 58;
    case 35:
        return 57;
    case 40:
        return 56;
    default:
        return kEnemyDeathEffect;
    }
}

} // namespace

// An entry outside the table gives null. A valid one is read from the installed manager, which
// must exist.
AnmFileInf* enemyAnimFile(int32_t entry) {
    if (entry < 0 || entry >= kEnemyAnimTableSize) {
        return nullptr;
    }
    return g_enemyManager->m_animTable[entry];
}

// ---- the manager ----

void spawnEnemyFromBullet(const char* sub, const Vec3* pos, const int32_t* ints,
                          const float* floats) {
    EnemySpawnInf s;
    s.x = pos->x;
    s.y = pos->y;
    s.z = pos->z;
    s.life = 10000;
    // Both arrays must hold at least 4 values. Fields not set here, such as the parent id, keep
    // the defaults of EnemySpawnInf.
    std::copy(ints, ints + 4, s.ints);
    std::copy(floats, floats + 4, s.floats);
    (void)createEnemy(sub, &s);
}

// Builds a manager without installing it, so the caller must pass the result to
// installEnemyManager. A null scriptFile gives a manager without a script; a script that fails to
// load gives null.
std::unique_ptr<EnemyManagerInf> makeEnemyManager(const char* scriptFile) {
    if (g_taskLists == nullptr) {
        logErrorPrintf(&g_log, "error : enemy manager made without task lists\r\n");
        return nullptr;
    }
    auto owned = std::make_unique<EnemyManagerInf>();
    EnemyManagerInf* m = owned.get();
    m->m_animTable[kEnemyAnimBullet] = anmFileBySlot(kEnemyBulletAnmSlot);
    m->m_animTable[kEnemyAnimEffect] = anmFileBySlot(kEnemyEffectAnmSlot);
    m->m_resource = std::make_unique<EclResourceInf>();
    // The loader, the instruction table and t_making must be in place before loadEcl, because
    // loadAnimInclude fills this manager's table while the script loads.
    m->m_resource->m_animLoader = loadAnimInclude;
    m->m_resource->m_ownerOps = kEnemyOps;
    t_making = m;
    if (scriptFile != nullptr && m->m_resource->loadEcl(scriptFile) != 0) {
        // A stage without its script would run empty for ever: it cannot be played.
        const std::string& damaged = m->m_resource->m_damagedFile;
        if (damaged.empty() || damaged == scriptFile) {
            logErrorPrintf(&g_log, "error : %s cannot be loaded\r\n", scriptFile);
        } else {
            logErrorPrintf(&g_log, "error : %s cannot be loaded: its include %s is damaged\r\n",
                           scriptFile, damaged.c_str());
        }
        destroyEnemyManager();
        return nullptr;
    }
    t_making = nullptr;
    // The tasks hold the plain address m. It stays valid when the unique_ptr is moved into
    // g_enemyManager, since the object itself does not move.
    m->m_updateTask = OwnedTask::make(updateEnemies, m, kCalcEnemies, false);
    m->m_drawTask = OwnedTask::make(drawEnemies, m, kDrawEnemies, true);
    return owned;
}

EnemyManagerInf* installEnemyManager(std::unique_ptr<EnemyManagerInf> made) {
    // The one before was destroyed before this one loaded its files into the same slots.
    g_enemyManager = std::move(made);
    EnemyManagerInf* m = g_enemyManager.get();
    setRibbonAnimFile(m != nullptr ? m->m_animTable[kEnemyAnimRibbon] : nullptr);
    return m;
}

// The old manager goes first because destroying it unloads the very slots the new one loads into.
// Without task lists nothing can be made, so the old manager is then left alone.
EnemyManagerInf* createEnemyManager(const char* scriptFile) {
    if (g_taskLists != nullptr) {
        destroyEnemyManager();
    }
    std::unique_ptr<EnemyManagerInf> made = makeEnemyManager(scriptFile);
    return made != nullptr ? installEnemyManager(std::move(made)) : nullptr;
}

void destroyEnemyManager() {
    EnemyManagerInf* m = g_enemyManager.get();
    if (m == nullptr) {
        return;
    }
    // The enemies go while g_enemyManager is still set: ~EnemyInf reaches the list, the count and
    // the boss slots through it. The tasks follow before the manager they point to is freed.
    clearAllEnemies();
    m->m_updateTask.reset();
    m->m_drawTask.reset();
    m->m_resource.reset();
    for (int32_t slot = kEnemyAnimFirstSlot; slot <= kEnemyAnimLastSlot; ++slot) {
        unloadAnm(slot);
    }
    setRibbonAnimFile(nullptr);
    g_enemyManager.reset();
}

void enableEnemyManagerTasks() {
    setTasksEnabled(g_enemyManager.get(), true);
}

// Empties the manager but keeps it with its script and files. Its tasks stay off until
// enableEnemyManagerTasks.
void clearAllEnemies() {
    EnemyManagerInf* m = g_enemyManager.get();
    if (m == nullptr) {
        return;
    }
    for (int32_t slot = kEnemyAnimFirstSlot; slot <= kEnemyAnimLastSlot; ++slot) {
        // Goes by file, so it also removes free-standing sprites that no enemy holds.
        deleteVmsOfFile(anmFileBySlot(slot));
    }
    // The loop ends because ~EnemyInf unlinks the enemy and so moves m_head on.
    while (m->m_head != nullptr) {
        destroyEnemy(m->m_head->owner);
    }
    std::memset(m->m_bossSlots, 0, sizeof m->m_bossSlots);
    setTasksEnabled(m, false);
}

// Takes back the ownership createEnemy released and frees the enemy at the end of the scope. The
// pointer must not be used afterwards.
void destroyEnemy(EnemyInf* enemy) {
    const std::unique_ptr<EnemyInf> owned(enemy);
}

// ---- queries ----

EnemyInf* getEnemyById(int32_t id) {
    // An enemy in its very first frame is not found, since createEnemy links it only after that
    // frame.
    if (g_enemyManager == nullptr || id == 0) {
        return nullptr;
    }
    for (EnemyNode* n = g_enemyManager->m_head; n != nullptr; n = n->next) {
        if (n->owner->m_id == id) {
            return n->owner;
        }
    }
    return nullptr;
}

EnemyInf* getBossBySlot(int32_t slot) {
    if (g_enemyManager == nullptr || slot < 0 || slot >= kBossSlotCount) {
        return nullptr;
    }
    // The slots hold ids instead of pointers, so a slot whose enemy is gone gives null.
    return getEnemyById(g_enemyManager->m_bossSlots[slot]);
}

EnemyInf* findEnemyByHandle(const int32_t* id) {
    return id != nullptr ? getEnemyById(*id) : nullptr;
}

int32_t enemyIdExists(int32_t id) {
    return getEnemyById(id) != nullptr ? 1 : 0;
}

void findNearestEnemy(float radius, int32_t* idOut, const Vec3* point) {
    *idOut = 0;
    if (g_enemyManager == nullptr) {
        return;
    }
    // Squared distances are compared in x and y alone. With a radius of 10, an enemy 6 and 7 away
    // gives 85 and is taken, while 6 and 8 gives exactly 100 and is not. On a tie the earlier one
    // in the list stays.
    float best = radius * radius;
    for (EnemyNode* n = g_enemyManager->m_head; n != nullptr; n = n->next) {
        const EnemyInf* e = n->owner;
        if (e->m_data.has(kEnemyHomingSkip)) {
            continue;
        }
        const Vec3 p = e->m_data.position();
        const float dx = p.x - point->x;
        const float dy = p.y - point->y;
        const float d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            *idOut = e->m_id;
        }
    }
}

int32_t countLiveEnemies() {
    if (g_enemyManager == nullptr) {
        return 0;
    }
    int32_t count = 0;
    for (EnemyNode* n = g_enemyManager->m_head; n != nullptr; n = n->next) {
        const EnemyDataInf& d = n->owner->m_data;
        // createEnemy starts the invulnerability timer at 2, so a new enemy normally does not
        // count at once.
        if (!d.has(kEnemyNotLive) && !(d.m_invulnTimer.cur > 0)) {
            ++count;
        }
    }
    return count;
}

void setBossSlot(int32_t slot, EnemyInf* enemy) {
    if (slot < 0 || slot >= kBossSlotCount) {
        return;
    }
    g_enemyManager->m_bossSlots[slot] = enemy != nullptr ? enemy->m_id : 0;
}

// ---- the enemy ----

EnemyInf::EnemyInf() {
    EnemyDataInf& d = m_data;
    d.m_owner = this;
    resetScript();
    for (TimerInf* t : {&d.m_time, &d.m_invulnTimer, &d.m_noCollisionTimer, &d.m_flashTimer}) {
        setTimer(t, 0);
    }
}

EnemyInf::~EnemyInf() {
    EnemyManagerInf* m = g_enemyManager.get();
    EnemyNode* node = &m_data.m_node;
    if (m != nullptr && node->owner == this) {
        // If the walk was to visit this enemy next, it goes on with the one behind it instead of a
        // freed node.
        if (m->m_cursor == node) {
            m->m_cursor = node->next;
        }
        unlinkFrom(&m->m_head, &m->m_tail, node);
        node->owner = nullptr;
        --m->m_enemyCount;
    }
    // The slot is cleared only while it still holds this id; another enemy may have taken it over
    // since.
    if (m != nullptr && m_data.m_bossSlot >= 0 && m_data.m_bossSlot < kBossSlotCount &&
        m->m_bossSlots[m_data.m_bossSlot] == m_id) {
        m->m_bossSlots[m_data.m_bossSlot] = 0;
    }
    for (AnmVmId& id : m_data.m_sprites) {
        deleteHeldVm(&id);
    }
    m_data.m_bossRMesh.mesh.reset();
}

// Sets up an enemy, runs its first frame and links it. Children spawned in that first frame are
// therefore linked ahead of it. Null comes back only for a missing manager or argument.
EnemyInf* createEnemy(const char* sub, const EnemySpawnInf* spawn) {
    EnemyManagerInf* m = g_enemyManager.get();
    if (m == nullptr || sub == nullptr || spawn == nullptr) {
        return nullptr;
    }
    // The enemy list owns it from here; destroyEnemy frees it.
    EnemyInf* enemy = std::make_unique<EnemyInf>().release();
    EnemyDataInf& d = enemy->m_data;
    enemy->m_id = takeEnemyId(m);
    enemy->m_resource = m->m_resource.get();
    enemy->findSub(sub);
    enemy->m_mainContext.m_offset = 0;
    enemy->m_mainContext.m_time = 0.0f;

    setMotionPos(&d.m_absMotion, {spawn->x, spawn->y, spawn->z});
    d.m_scoreValue = spawn->scoreValue;
    d.m_drops.mainKind = spawn->mainDrop;
    d.m_life.life = spawn->life;
    d.m_life.maxLife = spawn->life;
    d.m_life.aboveThreshold = spawn->life;
    if (spawn->mirror != 0) {
        d.m_flags |= ENEMY_MIRRORED;
    }
    // The mask has one bit per difficulty: 2 gives 4. Values outside 0 to 31 give an empty mask,
    // as shifting by them would be undefined.
    const int32_t difficulty = g_gameState.m_run.m_difficulty;
    enemy->m_mainContext.m_difficultyMask =
        difficulty >= 0 && difficulty < 32 ? 1u << difficulty : 0u;
    std::memcpy(d.m_ints, spawn->ints, sizeof d.m_ints);
    std::memcpy(d.m_floats, spawn->floats, sizeof d.m_floats);
    setTimer(&d.m_invulnTimer, 2);
    if (spawn->attached != 0) {
        d.m_flags |= ENEMY_ATTACHED;
    }
    enemy->m_parentId = spawn->parentId;
    if (spawn->life >= kEnemyLargeLife) {
        d.m_flags |= ENEMY_LARGE;
    }
    d.m_spawnSection = g_gameState.m_run.m_section;

    // The first frame runs at once; an enemy that ends in it goes on the next walk.
    if (updateEnemy(enemy) != 0) {
        d.m_flags |= ENEMY_DELETE;
    }

    // The sound alternates with the id: an even id gives 3, an odd one 4.
    d.m_deathSound = (enemy->m_id & 1) + 3;
    // Comes after the first frame so that a death effect chosen by the script is kept.
    if (d.m_deathEffectScript < 0) {
        d.m_deathEffectFile = kEnemyAnimEffect;
        d.m_deathEffectScript = d.m_mainSpriteFile == 2 && d.m_sprites[0] != 0
                                    ? deathEffectForScript(d.m_mainSpriteScript)
                                    : kEnemyDeathEffect;
    }
    linkAtTail(m, enemy);
    return enemy;
}

// ---- the frame ----

TaskResult updateEnemies(void* arg) {
    auto* m = static_cast<EnemyManagerInf*>(arg);
    if (m == nullptr || (currentGameSceneFlags() & kGameSceneHaltsEnemies) != 0) {
        return TaskResult::Continue;
    }
    m->m_walking = true;
    for (EnemyNode* n = m->m_head; n != nullptr; n = m->m_cursor) {
        // Taken first: deleting this enemy or the next one moves the cursor past it.
        m->m_cursor = n->next;
        EnemyInf* enemy = n->owner;
        // A marked enemy is destroyed without another frame.
        if (enemy->m_data.has(ENEMY_DELETE) || updateEnemy(enemy) != 0) {
            destroyEnemy(enemy);
        } else {
            enemy->m_data.m_flags &= ~ENEMY_UPDATED;
        }
    }
    m->m_cursor = nullptr;
    m->m_walking = false;
    settlePlayerDamageMultiplier();
    tickTimer(&m->m_timer);
    return TaskResult::Continue;
}

TaskResult drawEnemies(void*) {
    // The enemies' sprites draw through their layers.
    return TaskResult::Continue;
}

// Runs a frame at most once until updateEnemies clears the flag. An enemy spawned during the walk
// has already had its first frame in createEnemy, so when the walk reaches it, it is only
// unflagged and does not run twice.
int32_t updateEnemy(EnemyInf* enemy) {
    if (enemy->m_data.has(ENEMY_UPDATED)) {
        return 0;
    }
    enemy->m_data.m_flags |= ENEMY_UPDATED;
    return updateEnemyFrame(enemy);
}

namespace {

// Attached sprites 0 to 13 are placed on the enemy every frame.
void followEnemy(EnemyDataInf* d) {
    const Vec3 pos = d->position();
    const bool attached = d->has(ENEMY_ATTACHED);
    for (int32_t i = 0; i < kEnemyFollowingSprites; ++i) {
        AnmVmInf* vm = getVmById(d->m_sprites[i]);
        if (vm == nullptr) {
            // The sprite has ended by itself; clearing the slot drops its stale id.
            d->m_sprites[i] = 0;
            continue;
        }
        // An attached enemy's sprites sit right on its position: offsets, parents and turning are
        // passed over.
        if (attached) {
            vm->m_basePos = pos;
            continue;
        }
        Vec3 base = pos + d->m_spriteOffsets[i];
        const int32_t parent = d->m_spriteParents[i];
        // Only the direct parent's offset is added, not that of the parent's own parent. With the
        // enemy at (100, 50), an offset of (10, 0) and a parent offset of (0, 20), the base is
        // (110, 70).
        if (parent >= 0 && parent < kEnemySpriteCount) {
            if (getVmById(d->m_sprites[parent]) != nullptr) {
                base += d->m_spriteOffsets[parent];
            } else {
                d->m_spriteParents[i] = -1;
            }
        }
        vm->m_basePos = base;
        if ((vm->m_runFlags & RUN_OWNER_TURNS) != 0) {
            const Vec3& v = d->m_finalMotion.m_velocity;
            d->m_facingAngle = floatAtan2(v.y, v.x);
            vm->m_rotation.z = d->m_facingAngle;
            vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
        }
    }
}

void tickWhileAbove0(TimerInf* t) {
    if (t->cur > 0) {
        tickTimerDown(t);
    }
}

} // namespace

// Motion comes first so that scripts and damage see this frame's position, and followEnemy comes
// after them so that sprites match what they changed. A result other than 0 ends the enemy and
// skips the remaining steps. m_time ticks last, so the scripts of the first frame start with it at
// 0.
int32_t updateEnemyFrame(EnemyInf* enemy) {
    EnemyDataInf* d = &enemy->m_data;
    if (updateEnemyMotion(d) != 0) {
        return -1;
    }
    if (enemy->runScripts(globalGameSpeed()) == -1) {
        return -1;
    }
    if (d->m_frameHook != nullptr && d->m_frameHook(d) != 0) {
        return -1;
    }
    if (updateDamage(d) != 0) {
        return -1;
    }
    updateBossMesh(d);
    followEnemy(d);
    tickWhileAbove0(&d->m_invulnTimer);
    tickWhileAbove0(&d->m_noCollisionTimer);
    tickTimer(&d->m_time);
    return 0;
}

// ---- motion ----

namespace {

bool isCircling(const MotionInf& m) {
    const uint32_t mode = m.m_mode & MOTION_MODE_MASK;
    return mode == MOTION_ORBIT || mode == MOTION_ELLIPSE;
}

// The angle, speed and orbit interpolators of one motion.
void stepMotionInterps(MotionInf* m, Interp1Inf* angle, Interp1Inf* speed) {
    if (angle->endTime != 0) {
        // The interpolator is stepped even while the motion circles, so its clock runs on; only
        // its result is dropped then.
        const float a = wrapAngleValue(stepInterp1(angle));
        if (!isCircling(*m)) {
            m->m_angle = a;
        }
    }
    if (speed->endTime != 0) {
        setMotionSpeed(m, stepInterp1(speed));
    }
}

void stepOrbitInterp(MotionInf* m, EnemyInterp2Inf* orbit) {
    if (isInterpActive(orbit->ip)) {
        const Vec2 v = stepEnemyInterp2(orbit);
        m->m_radius = v.x;
        m->m_radiusSpeed = v.y;
    }
}

void stepPosition(MotionInf* m, EnemyInterp3Inf* pos) {
    if (isInterpActive(pos->ip)) {
        // The step lands exactly on the interpolated point.
        m->m_velocity = stepEnemyInterp3(pos) - m->m_pos;
    } else {
        advanceMotion(m);
    }
}

// The direction of the last frame's movement: -1 left, 0 still, 1 right.
int32_t directionOf(float dx) {
    // Sideways movement of up to 0.03 either way counts as still.
    return dx < -0.03f ? -1 : (dx > 0.03f ? 1 : 0);
}

// The script offset from the base script for a change of direction.
int32_t directionScript(int32_t from, int32_t to) {
    // With a base of 10, starting left gives script 11 and right 12; stopping gives 13 after left
    // and 14 after right. Turning straight from left to right uses 12, as if starting from rest.
    if (from == 0) {
        return to < 0 ? 1 : 2;
    }
    if (to == 0) {
        return from < 0 ? 3 : 4;
    }
    return to > 0 ? 2 : 1;
}

void swapDirectionalSprite(EnemyDataInf* d) {
    const int32_t dir = directionOf(d->m_finalMotion.m_velocity.x);
    if (dir == d->m_direction) {
        return;
    }
    // Needs the old direction, so it is worked out before m_direction is overwritten.
    const int32_t script = d->m_directionalBase + directionScript(d->m_direction, dir);
    d->m_direction = dir;
    AnmFileInf* file = enemyAnimFile(d->m_mainSpriteFile);
    ScopedLock lock(g_anmLock);
    AnmVmInf* old = getVmById(d->m_sprites[0]);
    // Copied before deleteHeldVm, after which old can no longer be read. The new sprite then
    // appears where the old one stood.
    Vec3 pos = old != nullptr ? old->m_position : Vec3{};
    Vec3 base = old != nullptr ? old->m_basePos : d->position();
    deleteHeldVm(&d->m_sprites[0]);
    if (file == nullptr) {
        return;
    }
    AnmVmInf* vm = nullptr;
    createVm(file, &d->m_sprites[0], script, 7 + d->m_layerOffset, &vm);
    if (vm != nullptr) {
        vm->m_position = pos;
        vm->m_basePos = base;
        if (d->has(ENEMY_HIDDEN)) {
            hideVmTree(vm);
        }
    }
}

} // namespace

void composePosition(EnemyDataInf* d) {
    MotionInf& f = d->m_finalMotion;
    f.m_mode = (f.m_mode & ~MOTION_MODE_MASK) | MOTION_VELOCITY;
    // The velocity is chosen so that one step lands on the sum of both motions: with 100 and 20
    // and a former position of 115 it is 5.
    f.m_velocity = d->m_absMotion.m_pos + d->m_relMotion.m_pos - f.m_pos;
    updateMotion(&f);
    if (d->has(ENEMY_MOVE_LIMIT)) {
        // The limit is stored as centre x, centre y, width and height: a centre of 200 and a width
        // of 100 keep x between 150 and 250.
        const float hw = d->m_moveLimit[2] / 2.0f;
        const float hh = d->m_moveLimit[3] / 2.0f;
        f.m_pos.x = std::fmax(d->m_moveLimit[0] - hw, std::fmin(f.m_pos.x, d->m_moveLimit[0] + hw));
        f.m_pos.y = std::fmax(d->m_moveLimit[1] - hh, std::fmin(f.m_pos.y, d->m_moveLimit[1] + hh));
        // The clamped position goes back into the absolute motion. Otherwise it would run on past
        // the edge, and the enemy would stay stuck there until it had come all the way back.
        d->m_absMotion.m_pos = f.m_pos - d->m_relMotion.m_pos;
    }
}

// Returns 1 when the enemy has left the playfield and should go. The interpolators are stepped
// before the positions because stepPosition may advance the motion with the new angle, speed and
// radius.
int32_t updateEnemyMotion(EnemyDataInf* d) {
    d->m_prevMotion = d->m_finalMotion;
    stepMotionInterps(&d->m_absMotion, &d->m_absAngleInterp, &d->m_absSpeedInterp);
    stepMotionInterps(&d->m_relMotion, &d->m_relAngleInterp, &d->m_relSpeedInterp);
    stepOrbitInterp(&d->m_absMotion, &d->m_absOrbitInterp);
    stepOrbitInterp(&d->m_relMotion, &d->m_relOrbitInterp);
    stepPosition(&d->m_absMotion, &d->m_absPosInterp);
    stepPosition(&d->m_relMotion, &d->m_relPosInterp);
    updateMotion(&d->m_absMotion);
    updateMotion(&d->m_relMotion);
    composePosition(d);
    if (d->has(ENEMY_DIRECTIONAL)) {
        swapDirectionalSprite(d);
    }
    if (AnmVmInf* vm = getVmById(d->m_sprites[0])) {
        // The size is taken without sign, as a scale may be negative. When the sprite is gone, the
        // last size stays in use for the test below.
        d->m_mainSpriteSize = {std::fabs(vm->m_imageSize.x * vm->m_scale.x),
                               std::fabs(vm->m_imageSize.y * vm->m_scale.y)};
    } else {
        d->m_sprites[0] = 0;
    }

    const Vec3 p = d->position();
    const float hw = d->m_mainSpriteSize.x / 2.0f;
    const float hh = d->m_mainSpriteSize.y / 2.0f;
    // An enemy may start outside the playfield: until it has been inside once, being outside does
    // not remove it.
    const bool seen = d->has(ENEMY_SEEN);
    // The whole sprite has to be out: with a width of 32, x must be more than 16 beyond the edge.
    // An enemy kept while out sideways returns here, so the vertical test is not reached.
    if (p.x + hw < kPlayfieldLeft || p.x - hw > kPlayfieldRight) {
        return seen && !d->has(ENEMY_KEEP_SIDEWAYS) ? 1 : 0;
    }
    if (p.y + hh < kPlayfieldTop || p.y - hh > kPlayfieldBottom) {
        return seen && !d->has(ENEMY_KEEP_VERTICAL) ? 1 : 0;
    }
    d->m_flags |= ENEMY_SEEN;
    return 0;
}

void resetEnemiesForTest() {
    destroyEnemyManager();
}
