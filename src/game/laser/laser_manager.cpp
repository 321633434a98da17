/*
 * Owns the live lasers and makes, updates, draws, cancels and finds them. spawnLaser appends a
 * laser to a linked list that starts at a sentinel, and the list owns it until deleteLaser or
 * deleteAllLasers frees it. Walks that can change the list fetch the next laser before they touch
 * the present one. Cancels mark or cut lasers, and updateAll later takes the marked ones out.
 * create must come first, as it sets the tail that linking needs, and shutdown ends by freeing the
 * manager itself.
 */
#include <limits>
#include <memory>

#include "anm/anm_manager.h"
#include "core/app/frame.h"
#include "core/app/frame_order.h"
#include "core/app/game_scene_flags.h"
#include "core/app/owned_task.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "game/bullet/bullet_anm.h"
#include "game/laser/laser.h"
#include "game/laser/laser_kinds.h"
#include "game/scene/game_scene.h"

namespace {

// Any one of these flags stops the update, but only GAME_SCENE_LOADING stops drawing, so a frozen
// scene still shows its lasers.
constexpr uint32_t kSceneNoUpdate = GAME_SCENE_SKIP_CALC | GAME_SCENE_LOADING | GAME_SCENE_FROZEN;

uint32_t sceneFlags() {
    return currentGameSceneFlags();
}

std::unique_ptr<LaserDataInf> makeLaser(int32_t kind) {
    switch (kind) {
    case LASER_LINE:
        return std::make_unique<LaserLineInf>();
    case LASER_INFINITE:
        return std::make_unique<LaserInfiniteInf>();
    case LASER_CURVE:
        return std::make_unique<LaserCurveInf>();
    case LASER_BEAM:
        return std::make_unique<LaserBeamInf>();
    default:
        return nullptr;
    }
}

// Asks for the lines an update of the laser reads: its own record and its sprites.
void prefetchLaser(const LaserDataInf* l) {
    const auto* base = reinterpret_cast<const char*>(l);
    // Starts at 64 because updateAll has already asked for the first line, the one with the link,
    // a step earlier.
    for (size_t at = 64; at < sizeof(LaserDataInf); at += 64) {
        __builtin_prefetch(base + at);
    }
    // The casts go by m_kind, so it must name the laser's real class; LaserLineInf::initialize
    // sets it before it can refuse the parameters.
    switch (l->m_kind) {
    case LASER_LINE: {
        const auto* line = static_cast<const LaserLineInf*>(l);
        prefetchVmUpdateFields(&line->m_bodyVm);
        prefetchVmUpdateFields(&line->m_tipVm);
        break;
    }
    case LASER_INFINITE: {
        const auto* infinite = static_cast<const LaserInfiniteInf*>(l);
        prefetchVmUpdateFields(&infinite->m_bodyVm);
        prefetchVmUpdateFields(&infinite->m_originVm);
        break;
    }
    case LASER_CURVE: {
        const auto* curve = static_cast<const LaserCurveInf*>(l);
        prefetchVmUpdateFields(&curve->m_bodyVm);
        prefetchVmUpdateFields(&curve->m_headVm);
        __builtin_prefetch(curve->liveNodes().data());
        break;
    }
    default:
        break;
    }
}

} // namespace

// The base class: every operation does nothing --------------------------------------------

LaserDataInf::LaserDataInf() {
    for (TimerInf* t : {&m_stateTimer, &m_grazeTimer, &m_lifeTimer, &m_graceTimer, &m_edgeTimer}) {
        setTimer(t, 0);
    }
}
LaserDataInf::~LaserDataInf() = default;
void LaserDataInf::pointAt(float, Vec3*) const {}
void LaserDataInf::runTransforms() {}
void LaserDataInf::setFlag(int32_t) {}
int32_t LaserDataInf::initialize(const void*) {
    return 0;
}
// To updateAll 0 means that the laser lives on, and any other value has it deleted.
int32_t LaserDataInf::update() {
    return 0;
}
void LaserDataInf::draw() {}
void LaserDataInf::release() {}
int32_t LaserDataInf::sweepRect() {
    return 0;
}
int32_t LaserDataInf::cancelInRect(const Vec3*, Vec2, float, int32_t, int32_t) {
    return 0;
}
int32_t LaserDataInf::cancelInCircle(const Vec3*, float, int32_t, int32_t) {
    return 0;
}
int32_t LaserDataInf::cancel(int32_t, int32_t) {
    return 0;
}
int32_t LaserDataInf::hitTestCircle(const Vec3*, float) const {
    return 0;
}
int32_t LaserDataInf::collidePlayer(int32_t) {
    return 0;
}
int32_t LaserDataInf::stepFlag() {
    return 0;
}
// For runLaserTransformPasses 0 means that the step is not finished. A kind that sets a
// transform's bit needs its own step function, or the bit would stay set and hold back the entries
// waiting for it.
int32_t LaserDataInf::stepAccelerate() {
    return 0;
}
int32_t LaserDataInf::stepAngularAccel() {
    return 0;
}
int32_t LaserDataInf::stepTurn() {
    return 0;
}
int32_t LaserDataInf::stepTurnAim() {
    return 0;
}
int32_t LaserDataInf::stepTurnSet() {
    return 0;
}
int32_t LaserDataInf::bounceOffWalls() {
    return 0;
}
int32_t LaserDataInf::stepTimed() {
    return 0;
}
int32_t LaserDataInf::stepHold() {
    return 0;
}
std::unique_ptr<LaserDataInf> LaserDataInf::clone() const {
    return nullptr;
}

void LaserDataInf::startDeferredDeletion() {
    // The count is started only once. cutAtMarks can call this twice for one cut, and setting it
    // back on a later call would put the deletion off.
    if (deferredDeletion() == 0) {
        m_listFlags = (m_listFlags & ~LASER_DELETE_MASK) | LASER_DELETE_STEP;
    }
}

// The manager --------------------------------------------------------------------------------

LaserManagerInf* LaserManagerInf::create() {
    // The global owns the manager from the first moment, because shutdown, which the failure path
    // below calls, frees it through that pointer. Callers get a plain pointer they must not free.
    g_laserManager = std::make_unique<LaserManagerInf>();
    LaserManagerInf* m = g_laserManager.get();
    m->m_laserAnm = holdBulletAnm();
    if (m->m_laserAnm == nullptr) {
        logPrintf(&g_log, "敵弾データが見つかりません。データが壊れています\r\n");
        // This frees the manager, so m must not be used after it.
        m->shutdown();
        return nullptr;
    }
    // The list is whole before the tasks can run.
    m->m_tail = &m->m_sentinel;
    // Made on the loading thread: the tasks wait for the stage start to enable them.
    m->m_updateEntry = OwnedTask(newTaskEntry(laserUpdateTask));
    m->m_updateEntry->m_arg = m;
    m->m_updateEntry->setEnabled(false);
    m->m_drawEntry = OwnedTask(newTaskEntry(laserDrawTask));
    m->m_drawEntry->m_arg = m;
    m->m_drawEntry->setEnabled(false);
    // Without task lists the manager is still complete, but nothing calls its two tasks.
    if (g_taskLists != nullptr) {
        (void)addCalcTask(m->m_updateEntry.get(), kCalcLasers);
        (void)addDrawTask(m->m_drawEntry.get(), kDrawLasers);
    }
    return m;
}

void LaserManagerInf::shutdown() {
    // The tasks go first, so that neither can walk the list while its lasers are being freed. The
    // lasers go before the animation data is given back.
    m_updateEntry.reset();
    m_drawEntry.reset();
    deleteAllLasers();
    // The pointer is set only when the hold succeeded, so a failed create gives nothing back.
    if (m_laserAnm != nullptr) {
        releaseBulletAnm();
        m_laserAnm = nullptr;
    }
    // The last step: this frees the manager.
    if (g_laserManager.get() == this) {
        g_laserManager.reset();
    }
}

TaskResult LaserManagerInf::laserUpdateTask(void* arg) {
    auto* m = static_cast<LaserManagerInf*>(arg);
    const uint32_t scene = sceneFlags();
    if ((scene & kSceneNoUpdate) != 0) {
        return TaskResult::Continue;
    }
    if ((scene & GAME_SCENE_SPRITES_PAUSED) != 0) {
        // The guard lasts until the end of this block, so updateAll has to be called inside it.
        const GlobalGameSpeedStop stop;
        m->updateAll();
    } else {
        m->updateAll();
    }
    return TaskResult::Continue;
}

TaskResult LaserManagerInf::laserDrawTask(void* arg) {
    auto* m = static_cast<LaserManagerInf*>(arg);
    if ((sceneFlags() & GAME_SCENE_LOADING) != 0) {
        return TaskResult::Continue;
    }
    for (LaserDataInf* l = m->first(); l != nullptr; l = l->next()) {
        // A cancelled laser stays in the list until updateAll reaches it, so it has to be passed
        // over here. One in deferred deletion is still drawn.
        if (l->m_state != LASER_REMOVED) {
            l->draw();
        }
    }
    return TaskResult::Continue;
}

void LaserManagerInf::updateAll() {
    LaserDataInf* next = nullptr;
    for (LaserDataInf* l = first(); l != nullptr; l = next) {
        // Lasers made during this update are linked after the tail: the walk reaches them
        // unless this laser was the tail when its next was fetched.
        next = l->next();
        // Lasers are apart in memory: the next one's lines are asked for while this one runs,
        // and the first line of the one after, which holds the link to go on with.
        if (next != nullptr) {
            prefetchLaser(next);
            if (const LaserDataInf* after = next->next(); after != nullptr) {
                __builtin_prefetch(after);
            }
        }
        // From here on the laser's update is not called, so it neither moves nor hits the player
        // while it waits.
        if (l->deferredDeletion() != 0) {
            // Counted 1 by the cancel, 2 at the first update after it (still drawn), and
            // deleted at the second.
            l->m_listFlags += LASER_DELETE_STEP;
            if ((l->m_listFlags & LASER_DELETE_MASK) > 2 * LASER_DELETE_STEP) {
                deleteLaser(l);
            }
            continue;
        }
        if (l->m_state != LASER_REMOVED && l->update() == 0) {
            addTimer(&l->m_stateTimer, globalGameSpeed());
            // Lets the manager's cancelInRect act on this laser; before its first finished update
            // it is passed over there.
            l->m_listFlags |= LASER_UPDATED;
            continue;
        }
        deleteLaser(l);
    }
}

void LaserManagerInf::link(LaserDataInf* l) {
    // Appends at the end, so the list runs from oldest to newest. List, tail and count change
    // together here, and deleteLaser has to undo all three.
    l->m_link = {l};
    linkAfter(m_tail, &l->m_link);
    m_tail = &l->m_link;
    ++m_count;
}

void LaserManagerInf::deleteLaser(LaserDataInf* l) {
    // Frees the laser when the function returns, which is after the tail and the unlinking have
    // read its node.
    std::unique_ptr<LaserDataInf> owned(l);
    l->release();
    --m_count;
    // Done before the unlinking, while the node still knows its neighbour. When the last laser
    // goes, the tail is back on the sentinel.
    if (m_tail == &l->m_link) {
        m_tail = l->m_link.prev;
    }
    unlinkNode(&l->m_link);
}

int32_t LaserManagerInf::spawnLaser(int32_t kind, const void* params) {
    // At the limit nothing is made, no id is used up and the result is 0.
    if (m_count >= kLaserLimit) {
        return 0;
    }
    // Added in 64 bits so that the step past the largest 32-bit value does not overflow: after
    // 2147483647 the ids begin again at kLaserFirstId.
    const int64_t next = int64_t{m_nextId} + 1;
    m_nextId = next < kLaserFirstId || next > std::numeric_limits<int32_t>::max()
                   ? kLaserFirstId
                   : static_cast<int32_t>(next);
    std::unique_ptr<LaserDataInf> laser = makeLaser(kind);
    // An unknown kind uses up an id and returns it, although no laser is made.
    if (!laser) {
        return m_nextId;
    }
    // The manager's list owns it from here; deleteLaser frees it.
    LaserDataInf* l = laser.release();
    l->m_id = m_nextId;
    // Linked before initialize, so a laser that refuses its parameters is in the list as well and
    // leaves it through updateAll like the others.
    link(l);
    (void)l->initialize(params);
    return m_nextId;
}

void LaserManagerInf::deleteAllLasers() {
    LaserDataInf* next = nullptr;
    for (LaserDataInf* l = first(); l != nullptr; l = next) {
        next = l->next();
        // Frees the laser at the end of this round, which is why next is read first.
        std::unique_ptr<LaserDataInf> owned(l);
        l->release();
    }
    // The nodes were freed without being unlinked, so head, count and tail are set back together.
    // The next link would otherwise write through a tail that points at freed memory.
    m_sentinel.next = nullptr;
    m_count = 0;
    m_tail = &m_sentinel;
}

int32_t LaserManagerInf::cancelInRect(const Vec3* centre, Vec2 size, float angle) {
    // Stored before the walk because sweepLaserSegments reads the rectangle from the manager and
    // not from an argument.
    m_cancelCentre = *centre;
    m_cancelSize = {size.x, size.y, 0.0f};
    int32_t sum = 0;
    LaserDataInf* next = nullptr;
    for (LaserDataInf* l = first(); l != nullptr; l = next) {
        next = l->next();
        // Pieces cut off during this walk join the end of the list, but they gain LASER_UPDATED
        // only with their first update, so the same call does not cut them again.
        if (l->m_state != LASER_REMOVED && (l->m_listFlags & LASER_UPDATED) != 0) {
            sum += l->cancelInRect(centre, size, angle, 0, 1);
        }
    }
    return sum;
}

int32_t LaserManagerInf::cancelInCircle(const Vec3* centre, float radius, int32_t itemMode,
                                        int32_t respectImmunity) {
    m_cancelCentre = *centre;
    int32_t sum = 0;
    LaserDataInf* next = nullptr;
    for (LaserDataInf* l = first(); l != nullptr; l = next) {
        next = l->next();
        if (l->m_state != LASER_REMOVED) {
            sum += l->cancelInCircle(centre, radius, itemMode, respectImmunity);
        }
    }
    return sum;
}

int32_t LaserManagerInf::cancelAll(int32_t itemMode) {
    LaserDataInf* next = nullptr;
    for (LaserDataInf* l = first(); l != nullptr; l = next) {
        next = l->next();
        if (l->m_state != LASER_REMOVED) {
            (void)l->cancel(itemMode, 0);
        }
    }
    // Fixed at 1 whatever was cancelled; the sample counts from the lasers are dropped.
    return 1;
}

int32_t LaserManagerInf::cancelAllForced() {
    LaserDataInf* next = nullptr;
    for (LaserDataInf* l = first(); l != nullptr; l = next) {
        next = l->next();
        // Grace timer and immunity count are cleared before the cancel, and lasers already
        // LASER_REMOVED are not passed over as they are in cancelAll.
        setTimer(&l->m_graceTimer, 0);
        l->m_immune = 0;
        (void)l->cancel(1, 0);
    }
    return 0;
}

LaserDataInf* LaserManagerInf::findById(int32_t id) const {
    // Ids need not be unique, since an EX_TAG entry can write any number into m_id. The first
    // match in list order, the oldest laser, is returned. The pointer is good only until that
    // laser is deleted.
    for (LaserDataInf* l = first(); l != nullptr; l = l->next()) {
        if (l->m_id == id) {
            return l;
        }
    }
    return nullptr;
}

void initLaserLineParams(LaserLineParamInf* params) {
    *params = LaserLineParamInf{};
}

void initLaserInfiniteParams(LaserInfiniteParamInf* params) {
    *params = LaserInfiniteParamInf{};
    params->m_growSpeed = 8.0f;
}

void initLaserCurveParams(LaserCurveParamInf* params) {
    *params = LaserCurveParamInf{};
}

void initLaserBeamParams(LaserBeamParamInf* params) {
    *params = LaserBeamParamInf{};
}

void polarToVelocity(Vec2* out, float angle, float length) {
    float s;
    float c;
    // Angle 0 points along +x. An angle of pi / 2 with length 3 gives about (0, 3), which is down
    // the playfield, as y grows towards its bottom.
    floatSinCos(angle, &s, &c);
    out->x = c * length;
    out->y = s * length;
}
