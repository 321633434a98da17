#include "game/bullet/bullet_manager.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <new>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_transform.h"
#include "core/app/frame.h"
#include "core/app/frame_order.h"
#include "core/app/owned_task.h"
#include "core/draw/playfield.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_anm.h"
#include "game/item/item_manager.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"
#include "platform/os/os.h"

// What every bullet of one calculation pass reads alike, read once for the pass. Nothing a
// bullet's frame does changes the game speed (a sprite's own speed lives in a scope it ends),
// the bullet file's images, or which player there is and its hit radius.
struct BulletWalk {
    float speed = 1.0f;
    bool normal = true;
    // The bullet file's images; none when it has no image table.
    const AnmSpriteInf* images = nullptr;
    int32_t imageCount = 0;
    PlayerReach player;
};

namespace {

constexpr size_t kRecordBytes = sizeof(BulletInf) * kBulletRecordCount;
// Bullets may climb this far above the top edge before they are deleted.
constexpr float kTopMargin = 64.0f;

float gameSpeed() {
    return currentGameSpeed();
}

uint32_t sceneFlags() {
    return currentGameSceneFlags();
}

// A freshly built or released record: timers and interpolators reset, the sprite cleared.
void resetTimers(BulletInf* b) {
    for (TimerInf* t : {&b->m_stateTimer, &b->m_lifeTimer}) {
        *t = TimerInf{};
        setTimer(t, 0);
        t->prev = -1;
    }
    b->m_scaleInterp = Interp1Inf{};
}

void clearRecord(BulletInf* b, int32_t index) {
    detachVmChildren(&b->m_vm);
    clearVm(&b->m_vm);
    static_cast<BulletFields&>(*b) = BulletFields{};
    b->m_index = index;
    resetTimers(b);
    b->m_freeNode.owner = b;
    b->m_activeNode.owner = b;
}

BulletWalk walkOf(const BulletManagerInf* m) {
    BulletWalk walk;
    walk.speed = gameSpeed();
    walk.normal = isNormalSpeed(walk.speed);
    const AnmFileInf* file = m->m_bulletAnm;
    if (file != nullptr && file->m_sprites) {
        walk.images = file->m_sprites.get();
        walk.imageCount = file->m_spriteCount;
    }
    walk.player = playerReach();
    return walk;
}

// The size of the bullet's current image, false when its image is not in the file.
bool currentImageSize(const BulletInf* b, const BulletWalk& walk, float* w, float* h) {
    const int32_t n = b->m_vm.m_spriteIndex;
    if (n < 0 || n >= walk.imageCount) {
        return false;
    }
    *w = walk.images[n].imageWidth;
    *h = walk.images[n].imageHeight;
    return true;
}

// The first matching rule of the wrap mask, for a bullet wholly outside the playfield.
bool wrapAtEdge(BulletInf* b, float w, float h) {
    Vec3& p = b->m_pos;
    const int32_t mask = b->m_exState.m_wrapMask;
    if (!(p.x + w / 2 <= kPlayfieldLeft || p.x - w / 2 >= kPlayfieldRight || p.y + h / 2 <= 0.0f ||
          p.y - h / 2 >= kPlayfieldBottom)) {
        return false;
    }
    if ((mask & 1) != 0 && p.y < 0.0f) {
        p.y += h + kPlayfieldHeight;
    } else if ((mask & 2) != 0 && p.y > kPlayfieldBottom) {
        p.y -= h + kPlayfieldHeight;
    } else if ((mask & 4) != 0 && p.x < kPlayfieldLeft) {
        p.x += w + kPlayfieldWidth;
    } else if ((mask & 8) != 0 && p.x > kPlayfieldRight) {
        p.x -= w + kPlayfieldWidth;
    } else {
        return false;
    }
    return true;
}

bool whollyOffscreen(const BulletInf* b, float w, float h) {
    const float s = b->m_scale;
    const Vec3& p = b->m_pos;
    return p.x + w * s / 2 <= kPlayfieldLeft || p.x - w * s / 2 >= kPlayfieldRight ||
           p.y + h * s / 2 <= -kTopMargin || p.y - h * s / 2 >= kPlayfieldBottom;
}

void moveBy(BulletInf* b, float factor, float speed) {
    b->m_pos += b->m_vel * (factor * speed);
}

void moveBy(BulletInf* b, float factor) {
    moveBy(b, factor, gameSpeed());
}

// What touching the player does to the bullet: a hit (unless immune) ends it, a first graze
// counts. Out of line: nearly every test touches nothing.
[[gnu::noinline]] int32_t touchPlayer(BulletInf* b, int32_t r) {
    if (r == PLAYER_HIT) {
        if (b->m_immune == 0) {
            b->setState(BULLET_HIT);
            interruptVm(&b->m_vm, 1);
            if (getVmById(b->m_extraVm) != nullptr) {
                interruptVmById(b->m_extraVm, 1);
            } else {
                b->m_extraVm = 0;
            }
            AnmFileInf* file = g_bulletManager->m_bulletAnm;
            AnmVmInf* fx = nullptr;
            AnmVmId id = 0;
            if (b->m_cancelScript >= 0 &&
                createVmAt(file, &id, b->m_cancelScript, &b->m_pos, 0.0f, -1, &fx) != 0) {
                startVmPosInterp(fx, 30, 6, Vec3{}, b->m_vel * (gameSpeed() * 10.0f));
            }
        }
        return PLAYER_HIT;
    }
    if (r == PLAYER_GRAZE && (b->m_flags & BULLET_GRAZED) == 0) {
        grazeBullet(&b->m_pos);
        b->m_flags |= BULLET_GRAZED;
        g_bulletManager->m_grazeHistory[0] += 1;
        return PLAYER_GRAZE;
    }
    return r;
}

// Asks for the lines of a bullet a few steps along the walk from cur and next. Inlined by force:
// a call to it has no effect the compiler can see, so it would be dropped.
[[gnu::always_inline]] inline void prefetchAhead(const BulletInf* records, const BulletInf* cur,
                                                 const BulletInf* next) {
    // Bullets shot together sit a record apart in walk order: the one a few steps on at the
    // same stride is asked for, each line a frame of it reads, so that the misses overlap.
    // In bytes: record indices would cost a division by the record's size.
    constexpr uintptr_t kAhead = 3;
    const auto at = reinterpret_cast<uintptr_t>(next);
    const uintptr_t ahead = at + kAhead * (at - reinterpret_cast<uintptr_t>(cur));
    const uintptr_t offset = ahead - reinterpret_cast<uintptr_t>(records);
    if (offset >= sizeof(BulletInf) * static_cast<size_t>(kBulletRecordCount)) {
        return;
    }
    // A whole number of records on from the first: both ends of the stride are records.
    const BulletInf& b = *reinterpret_cast<const BulletInf*>(ahead);
    __builtin_prefetch(&b.m_flags);
    __builtin_prefetch(&b.m_vel);
    __builtin_prefetch(&b.m_exState.m_angularTimer);
    __builtin_prefetch(&b.m_scale);
    __builtin_prefetch(&b.m_lifeTimer);
    __builtin_prefetch(&b.m_vm.m_position);
    __builtin_prefetch(&b.m_vm.m_imageSize);
    __builtin_prefetch(&b.m_vm.m_vars);
    __builtin_prefetch(&b.m_vm.m_drawFlags);
    __builtin_prefetch(&b.m_vm.m_timer);
    __builtin_prefetch(&b.m_vm.m_ageTimer);
}

} // namespace

void BulletInf::setState(uint16_t state) {
    m_state = state;
    setTimer(&m_stateTimer, 0);
}

// Both inline into the pass, their one caller: every bullet runs them every frame.
[[gnu::always_inline]] inline int32_t BulletInf::update(const BulletWalk& walk) {
    tickTimerSpeedKnown(&m_lifeTimer, walk.speed, walk.normal);
    if ((m_flags & BULLET_DELETE) != 0) {
        release();
        return -1;
    }
    if ((m_exActive & EX_SCALE) != 0) {
        m_scale = stepInterp1(&m_scaleInterp);
        if (m_scaleInterp.endTime == 0) {
            m_exActive &= ~EX_SCALE;
            if (m_scale == 1.0f) {
                m_flags &= ~BULLET_SCALED;
            }
        }
    }
    // Active first: nearly every bullet is.
    bool active = m_state == BULLET_ACTIVE;
    if (!active) {
        if (m_state == BULLET_APPEARING) {
            moveBy(this, 0.5f, walk.speed);
            if (m_stateTimer.cur >= 8 && testPlayerHit(walk) == PLAYER_HIT) {
                return 0;
            }
            if (m_vm.m_vars.i[0] != 0) {
                setState(BULLET_ACTIVE);
                active = true;
            }
        } else if (m_state == BULLET_HIT) {
            moveBy(this, 0.5f, walk.speed);
        }
    }
    if (active) {
        runTransformPasses();
        if ((m_flags & BULLET_WAITING) == 0) {
            moveBy(this, 1.0f, walk.speed);
            (void)testPlayerHit(walk);
        }
    }
    float w = 0.0f;
    float h = 0.0f;
    if (currentImageSize(this, walk, &w, &h)) {
        if ((m_exActive & EX_WRAP) != 0 && wrapAtEdge(this, w, h)) {
            ++m_exState.m_wrapCount;
            if (m_exSound >= 0) {
                playSe(m_exSound);
            }
            if (m_exState.m_wrapCount >= m_exState.m_wrapLimit) {
                m_exActive &= ~EX_WRAP;
            }
        }
        if ((m_exActive & EX_OFFSCREEN) == 0 && m_offscreenGrace <= 0 &&
            whollyOffscreen(this, w, h)) {
            release();
            return -1;
        }
    }
    if (m_immune != 0) {
        --m_immune;
    }
    if (m_offscreenGrace > 0) {
        --m_offscreenGrace;
    }
    if ((m_flags & BULLET_WAITING) != 0) {
        return 0;
    }
    if (runVm(&m_vm) != 0) {
        release();
        return -1;
    }
    return 0;
}

[[gnu::always_inline]] inline int32_t BulletInf::testPlayerHit(const BulletWalk& walk) {
    setFlagField(&m_vm.m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, 0);
    m_vm.m_position = {};
    if ((m_flags & BULLET_COLLIDES) == 0 || m_hitSize <= 0.0f) {
        return PLAYER_HIT_NONE;
    }
    const float radius = (m_flags & BULLET_SCALED) != 0 ? m_hitSize * m_scale : m_hitSize;
    const int32_t r = hitTestCircleFrom(walk.player, &m_pos, radius, 0);
    return r == PLAYER_HIT_NONE ? r : touchPlayer(this, r);
}

void BulletInf::release() {
    if (m_state == BULLET_FREE) {
        return;
    }
    m_state = BULLET_FREE;
    resetTimers(this);
    m_flags &= ~(BULLET_IN_USE | BULLET_SCALED | BULLET_WAITING);
    m_tag = 0;
    // A reused record must hold no children or hooks of the sprite it had.
    detachVmChildren(&m_vm);
    clearVm(&m_vm);
    unlinkNode(&m_activeNode);
    linkAfter(&g_bulletManager->m_freeList, &m_freeNode);
}

void BulletInf::cancel(int32_t itemMode) {
    interruptVm(&m_vm, 1);
    (void)runVm(&m_vm);
    interruptVmById(m_extraVm, 1);
    if ((m_flags & BULLET_WAITING) == 0) {
        if (m_cancelScript >= 0) {
            AnmVmId id = 0;
            (void)createVmAt(g_bulletManager->m_bulletAnm, &id, m_cancelScript, &m_pos, 0.0f, -1);
        }
        playSePanned(m_pos.x, SeId::BulletCancel);
        cancelBulletToItem(itemMode, &m_pos);
    }
    setState(BULLET_CANCELLED);
    moveBy(this, 0.5f);
}

void cancelBulletToItem(int32_t itemMode, const Vec3* point) {
    if (itemMode != 1) {
        return;
    }
    const float x = point->x;
    const float y = point->y;
    if (x + 32.0f <= kPlayfieldLeft || x - 32.0f >= kPlayfieldRight || y + 32.0f <= 0.0f ||
        y - 32.0f >= kPlayfieldBottom) {
        return;
    }
    const float angle = -kPi / 2.0f + rngSigned(&g_gameRng) * 0.17453292f;
    spawnItem(kItemPointSmall, point, angle, 2.2f);
}

// The manager ---------------------------------------------------------------------------------

void BulletManagerInf::buildPool() {
    m_freeList = BulletNode{};
    m_activeList = BulletNode{};
    // A record never spawned into is still as the last build left it.
    m_usedRecords.takeEach(
        [this](size_t i) { clearRecord(&m_records[i], static_cast<int32_t>(i)); });
    m_records[kBulletPoolSize].m_state = BULLET_SPARE;
    for (int32_t i = 0; i < kBulletPoolSize; ++i) {
        linkAfter(&m_freeList, &m_records[i].m_freeNode);
    }
}

void BulletRecordsFree::operator()(BulletInf* records) const {
    std::destroy_n(records, kBulletRecordCount);
    os::freePoolBlock(records, kRecordBytes);
}

BulletManagerInf* BulletManagerInf::create() {
    g_bulletManager = std::make_unique<BulletManagerInf>();
    BulletManagerInf* m = g_bulletManager.get();
    auto* records = static_cast<BulletInf*>(os::allocPoolBlock(kRecordBytes));
    if (records == nullptr) {
        throw std::bad_alloc();
    }
    std::uninitialized_value_construct_n(records, kBulletRecordCount);
    m->m_records.reset(records);
    m->m_bulletAnm = holdBulletAnm();
    if (m->m_bulletAnm == nullptr) {
        logPrintf(&g_log, "敵弾データが見つかりません。データが壊れています\r\n");
        destroy(m);
        return nullptr;
    }
    // The pool is whole before the tasks can run.
    m->m_usedRecords.markAll();
    m->buildPool();
    m->m_calcEntry = OwnedTask(newTaskEntry(calcTask));
    m->m_calcEntry->m_arg = m;
    m->m_calcEntry->setEnabled(true);
    m->m_drawEntry = OwnedTask(newTaskEntry(drawTask));
    m->m_drawEntry->m_arg = m;
    m->m_drawEntry->setEnabled(true);
    if (g_taskLists != nullptr) {
        (void)addCalcTask(m->m_calcEntry.get(), kCalcBullets);
        (void)addDrawTask(m->m_drawEntry.get(), kDrawBullets);
    }
    return m;
}

void BulletManagerInf::destroy(BulletManagerInf* m) {
    if (m == nullptr) {
        return;
    }
    m->m_calcEntry.reset();
    m->m_drawEntry.reset();
    // A record not spawned into since the pool was last built has no children: the build
    // detached them.
    if (m->m_records) {
        m->m_usedRecords.takeEach([m](size_t i) { detachVmChildren(&m->m_records[i].m_vm); });
    }
    if (m->m_bulletAnm != nullptr) {
        releaseBulletAnm();
    }
    m->m_records.reset();
    if (g_bulletManager.get() == m) {
        g_bulletManager.reset();
    }
}

void BulletManagerInf::reset() {
    deleteVmsOfFile(m_bulletAnm);
    buildPool();
    m_bounceArea = {};
    for (int32_t& g : m_grazeHistory) {
        g = 0;
    }
}

TaskResult BulletManagerInf::calcTask(void* arg) {
    auto* m = static_cast<BulletManagerInf*>(arg);
    const uint32_t scene = sceneFlags();
    if ((scene & (GAME_SCENE_SKIP_CALC | GAME_SCENE_LOADING)) != 0) {
        return TaskResult::Continue;
    }
    for (int32_t i = kGrazeHistoryLength - 1; i > 0; --i) {
        m->m_grazeHistory[i] = m->m_grazeHistory[i - 1];
    }
    m->m_grazeHistory[0] = 0;
    for (int32_t l = 0; l < kBulletLayerCount; ++l) {
        m->m_layerHead[l] = nullptr;
        m->m_layerTail[l] = nullptr;
    }
    const bool frozen = (scene & GAME_SCENE_FROZEN) != 0;
    const BulletWalk walk = walkOf(m);
    for (m->m_walkCur = m->m_activeList.next; m->m_walkCur != nullptr;
         m->m_walkCur = m->m_walkNext) {
        m->m_walkNext = m->m_walkCur->next;
        BulletInf* b = m->m_walkCur->owner;
        if (m->m_walkNext != nullptr) {
            prefetchAhead(m->m_records.get(), b, m->m_walkNext->owner);
        }
        if (!frozen && b->update(walk) != 0) {
            continue;
        }
        if ((b->m_flags & BULLET_WAITING) == 0) {
            // Layers come from the type table or a checked transform, so they are in range.
            const int32_t l = b->m_layer;
            b->m_drawNext = nullptr;
            if (m->m_layerTail[l] != nullptr) {
                m->m_layerTail[l]->m_drawNext = b;
            } else {
                m->m_layerHead[l] = b;
            }
            m->m_layerTail[l] = b;
        }
        tickTimerSpeedKnown(&b->m_stateTimer, walk.speed, walk.normal);
    }
    m->m_walkCur = nullptr;
    m->m_walkNext = nullptr;
    return TaskResult::Continue;
}

TaskResult BulletManagerInf::drawTask(void* arg) {
    auto* m = static_cast<BulletManagerInf*>(arg);
    if ((sceneFlags() & GAME_SCENE_LOADING) != 0) {
        return TaskResult::Continue;
    }
    AnmQuadPass pass = currentQuadPass();
    for (int32_t l = 0; l < kBulletLayerCount; ++l) {
        for (BulletInf* b = m->m_layerHead[l]; b != nullptr; b = b->m_drawNext) {
            // The next bullet is asked from memory while this one is drawn, and the link after
            // it too, so that the bullet after that can be asked for in turn.
            if (BulletInf* next = b->m_drawNext; next != nullptr) {
                __builtin_prefetch(&next->m_drawNext);
                __builtin_prefetch(&next->m_pos);
                __builtin_prefetch(&next->m_flags);
                prefetchVmDrawFields(&next->m_vm);
            }
            AnmVmInf* vm = &b->m_vm;
            vm->m_basePos = b->m_pos;
            if ((vm->m_runFlags & RUN_OWNER_TURNS) != 0) {
                vm->m_rotation.z = wrapAngleValue(b->m_angle + kPi / 2.0f);
                vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
            }
            if ((b->m_flags & BULLET_SCALED) != 0) {
                vm->m_scale = {b->m_scale, b->m_scale};
                vm->m_drawFlags |= DRAW_SCALE_CHANGED;
            }
            (void)drawVmIn(vm, &pass);
        }
    }
    return TaskResult::Continue;
}

// Group cancels ---------------------------------------------------------------------------

namespace {

bool cancellable(const BulletInf& b) {
    return b.m_state == BULLET_ACTIVE || b.m_state == BULLET_APPEARING;
}

void cancelCircle(BulletManagerInf* m, const Vec3* point, float radius, int32_t itemMode,
                  bool respectImmunity) {
    BulletNode* next = nullptr;
    for (BulletNode* n = m->m_activeList.next; n != nullptr; n = next) {
        next = n->next;
        BulletInf* b = n->owner;
        if (!cancellable(*b) || (respectImmunity && b->m_immune != 0)) {
            continue;
        }
        const float dx = b->m_pos.x - point->x;
        const float dy = b->m_pos.y - point->y;
        const float reach = b->m_hitSize / 2.0f + radius;
        if (reach * reach >= dx * dx + dy * dy) {
            b->cancel(itemMode);
        }
    }
}

// Visits the live bullets in record order, as a scan of the pool would, reading only the live
// ones: the effects and items of a cancel are made in that order. Every record that is not free
// is in the active list, and a cancel frees or spawns none.
template <typename F>
void forEachLiveInIndexOrder(BulletManagerInf* m, F f) {
    std::array<BulletInf*, kBulletPoolSize> live;
    size_t n = 0;
    for (BulletNode* node = m->m_activeList.next; node != nullptr && n < live.size();
         node = node->next) {
        live[n++] = node->owner;
    }
    std::sort(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(n));
    for (size_t i = 0; i < n; ++i) {
        f(*live[i]);
    }
}

// A circle against a rectangle of full size w x h turned by angle about its centre.
bool circleTouchesRect(Vec3 c, float r, Vec3 centre, float w, float h, float angle) {
    const float dx = c.x - centre.x;
    const float dy = c.y - centre.y;
    float sn;
    float cs;
    floatSinCos(-angle, &sn, &cs);
    const float u = dx * cs - dy * sn;
    const float v = dx * sn + dy * cs;
    const float hw = w / 2.0f;
    const float hh = h / 2.0f;
    const float au = floatAbs(u);
    const float av = floatAbs(v);
    if ((au <= hw + r && av <= hh) || (au <= hw && av <= hh + r)) {
        return true;
    }
    const float cu = au - hw;
    const float cv = av - hh;
    return cu * cu + cv * cv < r * r;
}

} // namespace

void BulletManagerInf::cancelInCircle(const Vec3* point, float radius, int32_t itemMode) {
    cancelCircle(this, point, radius, itemMode, false);
}

void BulletManagerInf::cancelInCircleNotImmune(const Vec3* point, float radius, int32_t itemMode) {
    cancelCircle(this, point, radius, itemMode, true);
}

void BulletManagerInf::cancelInRect(const Vec3* centre, Vec2 size, float angle, int32_t itemMode) {
    const Vec3 field{0.0f, kPlayfieldMiddleY, 0.0f};
    forEachLiveInIndexOrder(this, [&](BulletInf& b) {
        if (!cancellable(b) || b.m_immune != 0) {
            return;
        }
        const float r = b.m_scale * b.m_hitSize;
        if (circleTouchesRect(b.m_pos, r, *centre, size.x, size.y, angle) &&
            circleTouchesRect(b.m_pos, r, field, kPlayfieldWidth, kPlayfieldHeight, 0.0f)) {
            b.cancel(itemMode);
        }
    });
}

void BulletManagerInf::cancelAll(int32_t) {
    forEachLiveInIndexOrder(this, [](BulletInf& b) {
        if (b.m_state != BULLET_HIT) {
            b.cancel(0);
        }
    });
}

void BulletManagerInf::setBulletBounceArea(float width, float height) {
    m_bounceArea = {width, height};
}

void BulletManagerInf::setNoSpawnRadius(float squaredRadius) {
    m_noSpawnRadius = squaredRadius;
}

int32_t BulletManagerInf::recentGrazeCount() const {
    int32_t sum = 0;
    for (int32_t g : m_grazeHistory) {
        sum += g;
    }
    return sum;
}

int32_t BulletManagerInf::activeCount() const {
    int32_t n = 0;
    for (const BulletNode* node = m_activeList.next; node != nullptr; node = node->next) {
        ++n;
    }
    return n;
}
