#include "anm/anm_manager.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_transform.h"
#include "core/app/frame_order.h"
#include "core/app/system.h"
#include "core/log/log.h"
#include "platform/os/os.h"

std::unique_ptr<AnmManagerInf> g_anmManager;

namespace {

// Scripts that make children in their first frame nest creations; a script that makes a
// sprite of its own script there would do so without end.
constexpr int32_t kMaxCreationDepth = 32;
thread_local int32_t t_creationDepth = 0;

// A walk stops after this many sprites: children made during a walk are visited by it, and a
// script that makes one every frame would keep the walk going.
constexpr uint32_t kMaxVisitsPerWalk = 4 * kAnmPoolSize;
// Past the pool, sprites come from the heap up to this many: with the pool, as many as a walk
// visits. More is a damaged file making sprites without end, which would eat all memory.
constexpr uint32_t kMaxHeapSprites = kMaxVisitsPerWalk - kAnmPoolSize;

// Sprites that multiply without end end the game as a failure; the log is written at once,
// since memory may run out before the end is reached.
void endByRunaway(AnmManagerInf* m, const AnmFileInf* file) {
    if (m->m_runaway.exchange(true)) {
        return;
    }
    const char* name = file != nullptr && file->m_name[0] != 0 ? file->m_name : "(unknown)";
    logErrorPrintf(&g_log, "error : sprites multiply without end (%s), the game ends\r\n", name);
    saveLogNow();
    endByFailure();
}

// Walks a tree depth first, newest child first, without recursion and with a bound: pre(vm)
// on the way down (false: not below it), post(vm) on the way up, where the node after vm in
// its parent's list has already been read, so post may unlink vm. Past the bound the walk
// stops going down and the game ends as a runaway; a sprite met twice that way gets post twice.
template <typename Pre, typename Post>
void walkTree(AnmVmInf* top, Pre pre, Post post) {
    struct Step {
        AnmVmInf* vm;
        AnmVmNode* next;
    };
    thread_local std::vector<Step> stack;
    const size_t base = stack.size();
    uint32_t visits = 0;
    bool stopped = false;
    const auto enter = [&](AnmVmInf* vm) {
        if (!stopped && ++visits > kMaxVisitsPerWalk) {
            stopped = true;
            endByRunaway(g_anmManager.get(), anmFileBySlot(vm->m_fileSlot));
        }
        stack.push_back({vm, !stopped && pre(vm) ? vm->m_childList.next : nullptr});
    };
    enter(top);
    while (stack.size() > base) {
        Step& step = stack.back();
        if (step.next != nullptr && !stopped) {
            AnmVmNode* node = step.next;
            step.next = node->next;
            enter(node->owner);
            continue;
        }
        AnmVmInf* vm = step.vm;
        stack.pop_back();
        post(vm);
    }
}

// How many sprites ahead the update walk asks for.
constexpr uintptr_t kWalkLookahead = 16;

void runFirstFrame(AnmVmInf* vm) {
    ++t_creationDepth;
    runVm(vm);
    --t_creationDepth;
}

// Every public entry point holds the sprite lock; it is re-entrant, so creation from inside
// an update nests.
struct AnmLock {
    ScopedLock lock{g_anmLock};
};

// Child lists: m_childList is the header; its next is the newest child's sibling node.
void addChildFront(AnmVmInf* parent, AnmVmInf* child) {
    AnmVmNode* head = &parent->m_childList;
    AnmVmNode* node = &child->m_siblingNode;
    node->owner = child;
    linkAfter(head, node);
}

void unlinkSibling(AnmVmInf* vm) {
    unlinkNode(&vm->m_siblingNode);
}

template <typename F>
void forEachChild(AnmVmInf* vm, F f) {
    for (AnmVmNode* n = vm->m_childList.next; n != nullptr;) {
        AnmVmNode* next = n->next;
        f(n->owner);
        n = next;
    }
}

// The run lists, linked through the sprites themselves.
void linkRunBack(AnmRunList* run, AnmVmInf* vm) {
    vm->m_runNext = nullptr;
    vm->m_runPrev = run->tail;
    if (run->tail != nullptr) {
        run->tail->m_runNext = vm;
    } else {
        run->head = vm;
    }
    run->tail = vm;
    vm->m_inRunList = 1;
}

void linkRunFront(AnmRunList* run, AnmVmInf* vm) {
    vm->m_runPrev = nullptr;
    vm->m_runNext = run->head;
    if (run->head != nullptr) {
        run->head->m_runPrev = vm;
    } else {
        run->tail = vm;
    }
    run->head = vm;
    vm->m_inRunList = 1;
}

void unlinkRun(AnmRunList* run, AnmVmInf* vm) {
    (vm->m_runPrev != nullptr ? vm->m_runPrev->m_runNext : run->head) = vm->m_runNext;
    (vm->m_runNext != nullptr ? vm->m_runNext->m_runPrev : run->tail) = vm->m_runPrev;
    vm->m_runNext = nullptr;
    vm->m_runPrev = nullptr;
    vm->m_inRunList = 0;
}

// Takes every sprite after vm out of the run list (all of it for null).
void cutRunAfter(AnmRunList* run, AnmVmInf* vm) {
    for (AnmVmInf* n = vm != nullptr ? vm->m_runNext : run->head; n != nullptr;) {
        AnmVmInf* next = n->m_runNext;
        n->m_runNext = nullptr;
        n->m_runPrev = nullptr;
        n->m_inRunList = 0;
        n = next;
    }
    if (vm != nullptr) {
        vm->m_runNext = nullptr;
    } else {
        run->head = nullptr;
    }
    run->tail = vm;
}

AnmRunList* runListOf(AnmManagerInf* m, const AnmVmInf* vm) {
    return vm->m_inList == 2 ? &m->m_uiRun : &m->m_worldRun;
}

uint32_t nextSerial(AnmManagerInf* m) {
    m->m_idSerial = (m->m_idSerial + 1) & 0x3ffffu;
    if (m->m_idSerial == 0) {
        m->m_idSerial = 1;
    }
    return m->m_idSerial;
}

void registerVm(AnmVmId* idOut, AnmVmInf* vm, bool ui, bool front) {
    AnmManagerInf* m = g_anmManager.get();
    vm->m_listNode = AnmVmNode{vm, nullptr, nullptr};
    AnmVmNode** head = ui ? &m->m_uiHead : &m->m_worldHead;
    AnmVmNode** tail = ui ? &m->m_uiTail : &m->m_worldTail;
    vm->m_inList = ui ? 2 : 1;
    ++m->m_listVersion;
    AnmRunList& run = ui ? m->m_uiRun : m->m_worldRun;
    if (front) {
        linkFront(head, tail, &vm->m_listNode);
        linkRunFront(&run, vm);
    } else {
        linkBack(head, tail, &vm->m_listNode);
        // While a walk makes the run list, it adds the sprite when it reaches it.
        if (!run.making) {
            linkRunBack(&run, vm);
        }
    }
    const uint32_t index = static_cast<uint32_t>(vm->m_poolIndex) & 0x3fffu;
    vm->m_vmId = nextSerial(m) << 14 | index;
    if (idOut != nullptr) {
        *idOut = vm->m_vmId;
    }
}

// The shared steps of every creation; null when the file or script cannot be used.
AnmVmInf* prepareVm(AnmFileInf* file, int32_t script, AnmVmInf** vmOut) {
    if (g_anmManager == nullptr || file == nullptr || !file->ready() ||
        file->script(script) == nullptr) {
        return nullptr;
    }
    if (t_creationDepth >= kMaxCreationDepth) {
        logErrorPrintf(&g_log, "error : sprites of slot %d nest without end\r\n", file->m_slot);
        return nullptr;
    }
    AnmManagerInf* m = g_anmManager.get();
    if (m->m_freeList == nullptr && !m->m_pool.canMake() && m->m_heapCount >= kMaxHeapSprites) {
        endByRunaway(m, file);
    }
    if (m->m_runaway) {
        return nullptr;
    }
    ++file->m_createdCount;
    AnmVmInf* vm = allocVm();
    if (!initVmFromScript(file, vm, script)) {
        freeVm(vm);
        return nullptr;
    }
    if (vmOut != nullptr) {
        *vmOut = vm;
    }
    return vm;
}

void placeByFlags(AnmVmId* idOut, AnmVmInf* vm, int32_t flags) {
    if ((flags & 6) == 6) {
        registerVm(idOut, vm, true, true);
    } else if ((flags & ANM_CREATE_UI) != 0) {
        registerVm(idOut, vm, true, false);
    } else {
        registerVm(idOut, vm, false, (flags & ANM_CREATE_FRONT) != 0);
    }
}

// Children first, newest first, then the sprite itself.
void collectVmTree(AnmVmInf* top, AnmVmNode** freeList) {
    walkTree(
        top, [](AnmVmInf*) { return true; },
        [freeList](AnmVmInf* vm) {
            if ((vm->m_runFlags & RUN_BEING_DELETED) == 0) {
                vm->m_freeNode.owner = vm;
                linkFront(freeList, &vm->m_freeNode);
            }
            vm->m_rootVm = nullptr;
            vm->m_parentVm = nullptr;
            vm->m_runFlags &= ~RUN_DELETE_REQUESTED;
            vm->m_runFlags |= RUN_BEING_DELETED;
            unlinkSibling(vm);
        });
}

// A sprite that has nothing to run until something wakes it: no tick hook, its script ended,
// no deletion asked. The walk need not reach it.
bool leavesRunList(const AnmVmInf* vm) {
    return vm->m_tickHookId == 0 && vm->m_scriptOffset < 0 &&
           (vm->m_runFlags & RUN_DELETE_REQUESTED) == 0;
}

// One sprite's turn in a walk: collected when its deletion was asked or its frame ends it.
void visitVm(AnmVmInf* vm, AnmVmNode** freeList) {
    const uint32_t bits = vm->m_runFlags & (RUN_DELETE_REQUESTED | RUN_BEING_DELETED);
    if (bits == RUN_DELETE_REQUESTED) {
        collectVmTree(vm, freeList);
    } else if ((bits & RUN_BEING_DELETED) == 0 && !vmHasNothingToRun(vm) && runVm(vm) == 1) {
        collectVmTree(vm, freeList);
    }
}

// Every sprite not in the run list can wait for a wake (checked in debug builds, where the
// tests and the demos run).
void checkRunList([[maybe_unused]] AnmVmNode* const* head) {
#ifndef NDEBUG
    for (AnmVmNode* n = *head; n != nullptr; n = n->next) {
        AnmVmInf* vm = n->owner;
        if (vm->m_inRunList == 0 && (vm->m_runFlags & RUN_BEING_DELETED) == 0 &&
            !leavesRunList(vm)) {
            logErrorPrintf(&g_log, "error : a sprite of slot %d woke without a wake\r\n",
                           vm->m_fileSlot);
            std::abort();
        }
    }
#endif
}

// Walks the run list; every sprite of the list whose frame may do something is reached in the
// list's order, as a walk of the whole list would reach it. When a sprite out of the run list
// wakes, the rest of the list is walked whole (and the run list made again behind it).
TaskResult updateList(AnmVmNode* const* head, AnmRunList* run) {
    AnmLock lock;
    AnmManagerInf* m = g_anmManager.get();
    AnmVmNode* freeList = nullptr;
    uint32_t visits = 0;
    bool stopped = false;
    const auto counted = [m, &visits, &stopped](const AnmVmInf* vm) {
        if (visits++ < kMaxVisitsPerWalk) {
            return true;
        }
        endByRunaway(m, anmFileBySlot(vm->m_fileSlot));
        stopped = true;
        return false;
    };
    {
        // From where the whole list is walked; the sprite reached before it.
        AnmVmNode* from = *head;
        AnmVmNode* last = nullptr;
        bool whole = !run->whole || run->madeAtWakes != m->m_runWakes;
        if (whole) {
            cutRunAfter(run, nullptr);
        }
        for (AnmVmInf* vm = whole ? nullptr : run->head; vm != nullptr && counted(vm);) {
            AnmVmInf* next = vm->m_runNext;
            if (next != nullptr) {
                __builtin_prefetch(&next->m_runFlags);
                __builtin_prefetch(&next->m_runNext);
            }
            AnmVmNode* listNext = vm->m_listNode.next;
            const uint32_t wakes = m->m_runWakes;
            visitVm(vm, &freeList);
            const bool leaves = leavesRunList(vm);
            if (m->m_runWakes != wakes) {
                cutRunAfter(run, vm);
                if (leaves) {
                    unlinkRun(run, vm);
                }
                whole = true;
                from = listNext;
                last = &vm->m_listNode;
                break;
            }
            // A sprite added behind the last of the list is not reached in this walk.
            next = listNext != nullptr ? vm->m_runNext : nullptr;
            if (leaves) {
                unlinkRun(run, vm);
            }
            vm = next;
        }
        if (whole && !stopped) {
            const uint32_t wakes = m->m_runWakes;
            const bool fromHead = last == nullptr;
            run->making = true;
            for (AnmVmNode* n = from; n != nullptr && counted(n->owner);) {
                AnmVmNode* next = n->next;
                // Sprites made together sit in the pool a slot apart, in list order: the sprites
                // a few steps on are asked for at the same stride, so that their misses overlap
                // (a wrong guess costs only a wasted load).
                if (next != nullptr) {
                    const auto at = reinterpret_cast<uintptr_t>(next);
                    const uintptr_t ahead =
                        at + kWalkLookahead * (at - reinterpret_cast<uintptr_t>(n));
                    __builtin_prefetch(reinterpret_cast<const void*>(ahead));
                    __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
                    __builtin_prefetch(next + 1);
                }
                AnmVmInf* vm = n->owner;
                visitVm(vm, &freeList);
                if (vm->m_inRunList == 0 && !leavesRunList(vm)) {
                    linkRunBack(run, vm);
                }
                last = n;
                // Collected sprites stay linked until the walk ends, so the next node read
                // before this sprite was handled is still valid.
                n = next;
            }
            // Sprites added behind the last one reached join at the back.
            for (AnmVmNode* n = last != nullptr ? last->next : *head; n != nullptr; n = n->next) {
                if (n->owner->m_inRunList == 0) {
                    linkRunBack(run, n->owner);
                }
            }
            run->making = false;
            // What a stopped walk did not reach may lack from the run list, and so may a sprite
            // before the place a walk of the run list went on whole from.
            run->whole = !stopped && fromHead;
            run->madeAtWakes = wakes;
        } else if (!stopped) {
            checkRunList(head);
        }
    }
    while (freeList != nullptr) {
        AnmVmNode* node = freeList;
        freeList = node->next;
        freeVm(node->owner);
    }
    return TaskResult::Continue;
}

} // namespace

// On large pages where the system has them: the walks step through the pool a record at a
// time, and with small pages nearly every other record is a new page to look up.
AnmPool::AnmPool() : m_slots(static_cast<AnmPoolSlot*>(os::allocPoolBlock(kPoolBytes))) {
    if (m_slots == nullptr) {
        throw std::bad_alloc();
    }
}

AnmPool::~AnmPool() {
    for (uint32_t i = m_firstMade; i < kAnmPoolSize; ++i) {
        m_slots[i].~AnmPoolSlot();
    }
    os::freePoolBlock(m_slots, kPoolBytes);
}

AnmPoolSlot* AnmPool::makeNext() {
    if (m_firstMade == 0) {
        return nullptr;
    }
    const uint32_t i = --m_firstMade;
    AnmPoolSlot* slot = new (&m_slots[i]) AnmPoolSlot();
    resetVm(&slot->m_vm);
    slot->m_vm.m_poolIndex = static_cast<int32_t>(i);
    slot->m_slotIndex = static_cast<int32_t>(i);
    return slot;
}

bool AnmPool::contains(const void* p) const {
    const auto* first = reinterpret_cast<const uint8_t*>(m_slots);
    const auto* end = reinterpret_cast<const uint8_t*>(m_slots + kAnmPoolSize);
    const auto* q = static_cast<const uint8_t*>(p);
    return q >= first && q < end;
}

AnmManagerInf::AnmManagerInf() = default;

AnmManagerInf::~AnmManagerInf() = default;

bool AnmManagerInf::inPool(const AnmVmInf* vm) const {
    return m_pool.contains(vm);
}

AnmManagerInf* createAnmManager() {
    if (g_anmManager != nullptr) {
        return g_anmManager.get();
    }
    g_anmManager = std::make_unique<AnmManagerInf>();
    if (g_taskLists != nullptr) {
        AnmManagerInf* m = g_anmManager.get();
        m->m_uiTask = OwnedTask::make(updateUiVms, m, kCalcUiSprites, false);
        m->m_worldTask = OwnedTask::make(updateWorldVms, m, kCalcWorldSprites, false);
        m->m_uiTask.setEnabled(true);
        m->m_worldTask.setEnabled(true);
    }
    createAnmDrawState(g_anmManager.get());
    return g_anmManager.get();
}

void destroyAnmManager() {
    AnmManagerInf* m = g_anmManager.get();
    if (m == nullptr) {
        return;
    }
    m->m_uiTask.reset();
    m->m_worldTask.reset();
    destroyAnmDrawState(m);
    {
        AnmLock lock;
        // Trees are taken apart first, so that no freed sprite is reached through a link.
        for (AnmVmNode* head : {m->m_worldHead, m->m_uiHead}) {
            for (AnmVmNode* n = head; n != nullptr; n = n->next) {
                AnmVmInf* vm = n->owner;
                vm->m_rootVm = nullptr;
                vm->m_parentVm = nullptr;
                vm->m_siblingNode.next = nullptr;
                vm->m_siblingNode.prev = nullptr;
                vm->m_childList.next = nullptr;
            }
        }
        for (AnmVmNode** head : {&m->m_worldHead, &m->m_uiHead}) {
            while (*head != nullptr) {
                freeVm((*head)->owner);
            }
        }
        for (uint32_t i = 0; i < kAnmPoolSize; ++i) {
            if (m->m_pool.made(i)) {
                m->m_pool[i].m_vm.m_specialData.reset();
            }
        }
        for (auto& slot : m->m_files) {
            const std::unique_ptr<AnmFileInf> file(slot.exchange(nullptr));
        }
    }
    g_anmManager.reset();
}

TaskResult updateUiVms(void* manager) {
    auto* m = static_cast<AnmManagerInf*>(manager);
    return updateList(&m->m_uiHead, &m->m_uiRun);
}

TaskResult updateWorldVms(void* manager) {
    auto* m = static_cast<AnmManagerInf*>(manager);
    return updateList(&m->m_worldHead, &m->m_worldRun);
}

AnmVmInf* allocVm() {
    AnmManagerInf* m = g_anmManager.get();
    AnmPoolSlot* slot = m->m_freeList;
    if (slot != nullptr) {
        m->m_freeList = slot->m_nextFree;
    } else {
        slot = m->m_pool.makeNext();
    }
    if (slot != nullptr) {
        slot->m_nextFree = nullptr;
        slot->m_inUse = 1;
        slot->m_vm.m_poolIndex = slot->m_slotIndex;
        slot->m_vm.m_rootVm = nullptr;
        slot->m_vm.m_parentVm = nullptr;
        return &slot->m_vm;
    }
    auto vm = std::make_unique<AnmVmInf>();
    resetVm(vm.get());
    vm->m_poolIndex = kAnmHeapIndex;
    ++m->m_heapCount;
    // Outside the pool: freeVm frees it.
    return vm.release();
}

void addVmToWorld(AnmVmId* idOut, AnmVmInf* vm) {
    AnmLock lock;
    registerVm(idOut, vm, false, false);
}
void addVmToWorldFront(AnmVmId* idOut, AnmVmInf* vm) {
    AnmLock lock;
    registerVm(idOut, vm, false, true);
}
void addVmToUi(AnmVmId* idOut, AnmVmInf* vm) {
    AnmLock lock;
    registerVm(idOut, vm, true, false);
}
void addVmToUiFront(AnmVmId* idOut, AnmVmInf* vm) {
    AnmLock lock;
    registerVm(idOut, vm, true, true);
}

AnmVmInf* getVmById(AnmVmId id) {
    AnmManagerInf* m = g_anmManager.get();
    if (id == 0 || m == nullptr) {
        return nullptr;
    }
    AnmLock lock;
    const uint32_t index = id & 0x3fffu;
    if (index == static_cast<uint32_t>(kAnmHeapIndex)) {
        for (AnmVmNode* head : {m->m_worldHead, m->m_uiHead}) {
            for (AnmVmNode* n = head; n != nullptr; n = n->next) {
                if (n->owner->m_vmId == id) {
                    return n->owner;
                }
            }
        }
        return nullptr;
    }
    if (!m->m_pool.made(index)) {
        return nullptr;
    }
    AnmPoolSlot& slot = m->m_pool[index];
    return slot.m_inUse != 0 && slot.m_vm.m_vmId == id ? &slot.m_vm : nullptr;
}

AnmVmInf* checkVmId(AnmVmId* id) {
    AnmVmInf* vm = getVmById(*id);
    if (vm == nullptr) {
        *id = 0;
    }
    return vm;
}

AnmFileInf* vmAnmFile(const AnmVmInf* vm) {
    return anmFileBySlot(vm->m_fileSlot);
}

int32_t vmImageSlot(const AnmVmInf* vm) {
    return (vm->m_runFlags & RUN_ASCII_IMAGE) != 0 ? int32_t{ANM_SLOT_ASCII} : vm->m_fileSlot;
}

// Creation -----------------------------------------------------------------------------------

AnmVmId createVm(AnmFileInf* file, AnmVmId* idOut, int32_t script, int32_t layer,
                 AnmVmInf** vmOut) {
    return createVmAt(file, idOut, script, nullptr, 0.0f, layer, vmOut);
}

AnmVmId createVmAt(AnmFileInf* file, AnmVmId* idOut, int32_t script, const Vec3* pos,
                   float rotationZ, int32_t layer, AnmVmInf** vmOut) {
    return createVmEx(file, idOut, script, pos, rotationZ, layer, 0, vmOut);
}

AnmVmId createVmEx(AnmFileInf* file, AnmVmId* idOut, int32_t script, const Vec3* pos,
                   float rotationZ, int32_t layer, int32_t flags, AnmVmInf** vmOut) {
    AnmLock lock;
    if (idOut != nullptr) {
        *idOut = 0;
    }
    AnmVmInf* vm = prepareVm(file, script, vmOut);
    if (vm == nullptr) {
        return 0;
    }
    vm->m_runFlags |= RUN_CREATED;
    if (layer >= 0) {
        vm->m_layer = layer;
        if (layer <= 23) {
            setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 1);
        }
    }
    vm->m_basePos = pos != nullptr ? *pos : Vec3{};
    if (pos != nullptr && (flags & ANM_CREATE_SCREEN_TOP) != 0) {
        vm->m_basePos = {pos->x + 320.0f, pos->y + 16.0f, pos->z};
    }
    vm->m_rotation.z = rotationZ;
    if ((flags & ANM_CREATE_UI) != 0) {
        vm->setPauseClass(0);
    }
    runFirstFrame(vm);
    vm->m_creationFlags = flags;
    placeByFlags(idOut, vm, flags);
    return vm->m_vmId;
}

AnmVmId createUiVm(AnmFileInf* file, AnmVmId* idOut, int32_t script) {
    AnmLock lock;
    if (idOut != nullptr) {
        *idOut = 0;
    }
    AnmVmInf* vm = prepareVm(file, script, nullptr);
    if (vm == nullptr) {
        return 0;
    }
    vm->m_runFlags |= RUN_CREATED;
    vm->m_basePos = {};
    vm->m_rotation.z = 0.0f;
    vm->setPauseClass(0);
    runFirstFrame(vm);
    vm->m_creationFlags = ANM_CREATE_UI;
    registerVm(idOut, vm, true, false);
    return vm->m_vmId;
}

AnmVmId createChildVm(AnmFileInf* file, AnmVmId* idOut, int32_t script, AnmVmInf* parent,
                      int32_t flags) {
    AnmLock lock;
    if (idOut != nullptr) {
        *idOut = 0;
    }
    if (parent == nullptr) {
        return 0;
    }
    AnmVmInf* vm = prepareVm(file, script, nullptr);
    if (vm == nullptr) {
        return 0;
    }
    vm->m_basePos = {};
    vm->m_parentVm = parent;
    vm->m_rootVm = parent->m_rootVm != nullptr ? parent->m_rootVm : parent;
    setFlag(&vm->m_runFlags, RUN_PARENT_COLOUR, (parent->m_runFlags & RUN_PARENT_COLOUR) != 0);
    if ((flags & ANM_CREATE_UI) != 0) {
        vm->setPauseClass(0);
    }
    runFirstFrame(vm);
    vm->m_creationFlags = flags;
    placeByFlags(idOut, vm, flags);
    addChildFront(parent, vm);
    return vm->m_vmId;
}

AnmVmId copyVm(AnmFileInf* file, AnmVmId* idOut, int32_t script, AnmVmInf* source) {
    AnmLock lock;
    if (idOut != nullptr) {
        *idOut = 0;
    }
    if (source == nullptr) {
        return 0;
    }
    AnmVmInf* vm = prepareVm(file, script, nullptr);
    if (vm == nullptr) {
        return 0;
    }
    vm->m_layer = source->m_layer;
    vm->m_runFlags |= RUN_CREATED;
    setFlag(&vm->m_runFlags, RUN_PARENT_COLOUR, (source->m_runFlags & RUN_PARENT_COLOUR) != 0);
    vm->m_basePos = source->m_basePos;
    vm->m_rotation = source->m_rotation;
    vm->m_drawOffset = source->m_position;
    runFirstFrame(vm);
    vm->m_creationFlags = 0;
    registerVm(idOut, vm, false, false);
    return vm->m_vmId;
}

void initVmAndRun(AnmFileInf* file, AnmVmInf* vm, int32_t script) {
    if (!initVmFromScript(file, vm, script)) {
        clearVm(vm);
        return;
    }
    vm->m_rootVm = nullptr;
    vm->m_parentVm = nullptr;
    runFirstFrame(vm);
}

// Deletion -----------------------------------------------------------------------------------

void markVmDeleted(AnmVmInf* top) {
    if (top == nullptr) {
        return;
    }
    walkTree(
        top,
        [](AnmVmInf* vm) {
            // Nothing below a protected sprite either.
            if ((vm->m_runFlags & RUN_PROTECTED) != 0) {
                return false;
            }
            // A sprite already collected in this walk is left alone: asking again must not
            // free it twice.
            if ((vm->m_runFlags & RUN_BEING_DELETED) == 0) {
                vm->m_runFlags |= RUN_DELETE_REQUESTED;
                wakeListedVm(vm);
            }
            return true;
        },
        [](AnmVmInf*) {});
}

void deleteVmById(AnmVmId id) {
    AnmLock lock;
    markVmDeleted(getVmById(id));
}

void deleteHeldVm(AnmVmId* id) {
    deleteVmById(*id);
    *id = 0;
}

void deleteVmsOfFile(const AnmFileInf* file) {
    AnmManagerInf* m = g_anmManager.get();
    if (m == nullptr || file == nullptr) {
        return;
    }
    AnmLock lock;
    for (AnmVmNode* head : {m->m_worldHead, m->m_uiHead}) {
        for (AnmVmNode* n = head; n != nullptr; n = n->next) {
            AnmVmInf* vm = n->owner;
            if (vm->m_fileSlot == file->m_slot && (vm->m_runFlags & RUN_BEING_DELETED) == 0) {
                vm->m_runFlags |= RUN_DELETE_REQUESTED;
                wakeListedVm(vm);
            }
        }
    }
}

void detachVmChildren(AnmVmInf* vm) {
    AnmLock lock;
    forEachChild(vm, [vm](AnmVmInf* child) {
        markVmDeleted(child);
        unlinkSibling(child);
        // Their own children keep this sprite as root; they go with them.
        forEachChild(child, [vm](AnmVmInf* grandchild) {
            if (grandchild->m_rootVm == vm) {
                grandchild->m_rootVm = nullptr;
            }
        });
        child->m_parentVm = nullptr;
        child->m_rootVm = nullptr;
    });
    vm->m_childList.next = nullptr;
}

void freeVm(AnmVmInf* vm) {
    AnmManagerInf* m = g_anmManager.get();
    AnmLock lock;
    if (vm->m_inList == 1) {
        unlinkFrom(&m->m_worldHead, &m->m_worldTail, &vm->m_listNode);
    } else if (vm->m_inList == 2) {
        unlinkFrom(&m->m_uiHead, &m->m_uiTail, &vm->m_listNode);
    }
    if (vm->m_inList != 0) {
        ++m->m_listVersion;
    }
    if (vm->m_inRunList != 0) {
        unlinkRun(runListOf(m, vm), vm);
    }
    vm->m_inList = 0;
    (void)anmHook(g_anmDestroyFuncs, vm->m_destroyHookId)(vm);
    vm->m_freeNode = AnmVmNode{vm, nullptr, nullptr};
    vm->m_rootVm = nullptr;
    vm->m_parentVm = nullptr;
    if (!m->inPool(vm)) {
        --m->m_heapCount;
        freeVmSpecialData(vm);
        const std::unique_ptr<AnmVmInf> owned(vm);
        return;
    }
    auto* slot = reinterpret_cast<AnmPoolSlot*>(vm);
    slot->m_inUse = 0;
    slot->m_nextFree = m->m_freeList;
    m->m_freeList = slot;
    freeVmSpecialData(vm);
}

// Interrupts, visibility, search ---------------------------------------------------------------

namespace {

void interruptOne(AnmVmInf* vm, int32_t n, bool run) {
    interruptVm(vm, n);
    if (run) {
        runVm(vm);
    }
}

template <typename F>
void forTree(AnmVmInf* top, F f) {
    walkTree(
        top,
        [&f](AnmVmInf* vm) {
            f(vm);
            return true;
        },
        [](AnmVmInf*) {});
}

} // namespace

void interruptVmById(AnmVmId id, int32_t n) {
    AnmLock lock;
    if (AnmVmInf* vm = getVmById(id)) {
        interruptOne(vm, n, false);
        forEachChild(vm, [n](AnmVmInf* child) { interruptOne(child, n, false); });
    }
}

void interruptHeldVm(AnmVmId* id, int32_t n) {
    interruptVmById(*id, n);
}

void interruptAndRunVm(AnmVmId id, int32_t n) {
    AnmLock lock;
    if (AnmVmInf* vm = getVmById(id)) {
        interruptOne(vm, n, true);
        forEachChild(vm, [n](AnmVmInf* child) { interruptOne(child, n, true); });
    }
}

void showVmTree(AnmVmInf* vm) {
    forTree(vm, [](AnmVmInf* v) { v->m_drawFlags |= DRAW_SHOWN; });
}
void hideVmTree(AnmVmInf* vm) {
    forTree(vm, [](AnmVmInf* v) { v->m_drawFlags &= ~DRAW_SHOWN; });
}
void showVmById(AnmVmId* id) {
    AnmLock lock;
    if (AnmVmInf* vm = getVmById(*id)) {
        showVmTree(vm);
    }
}
void hideVmById(AnmVmId* id) {
    AnmLock lock;
    if (AnmVmInf* vm = getVmById(*id)) {
        hideVmTree(vm);
    }
}
void holdVmTree(AnmVmId id, std::vector<HeldVm>* held) {
    AnmLock lock;
    if (AnmVmInf* vm = getVmById(id)) {
        forTree(vm, [held](AnmVmInf* v) {
            held->push_back({v->m_vmId, v->m_drawFlags & (DRAW_SHOWN | DRAW_SUSPENDED)});
            v->m_drawFlags = (v->m_drawFlags & ~DRAW_SHOWN) | DRAW_SUSPENDED;
        });
    }
}
void releaseVms(const std::vector<HeldVm>& held) {
    AnmLock lock;
    for (const HeldVm& h : held) {
        if (AnmVmInf* vm = getVmById(h.id)) {
            vm->m_drawFlags = (vm->m_drawFlags & ~(DRAW_SHOWN | DRAW_SUSPENDED)) | h.drawBits;
        }
    }
}
void suspendVmTree(AnmVmInf* vm) {
    AnmLock lock;
    forTree(vm, [](AnmVmInf* v) {
        v->m_drawFlags &= ~DRAW_SHOWN;
        v->m_drawFlags |= DRAW_SUSPENDED;
    });
}
void resumeVmTree(AnmVmInf* vm) {
    AnmLock lock;
    forTree(vm, [](AnmVmInf* v) {
        v->m_drawFlags |= DRAW_SHOWN;
        v->m_drawFlags &= ~DRAW_SUSPENDED;
    });
}

namespace {

// Each level counts with its own n: matches inside a subtree do not count for the levels
// above it.
AnmVmInf* findBelow(AnmVmInf* top, int32_t script, int32_t n) {
    struct Level {
        AnmVmNode* next;
        int32_t n;
    };
    thread_local std::vector<Level> stack;
    stack.clear();
    stack.push_back({top->m_childList.next, n});
    for (uint32_t visits = 0; !stack.empty() && visits < kMaxVisitsPerWalk; ++visits) {
        Level& level = stack.back();
        if (level.next == nullptr) {
            stack.pop_back();
            continue;
        }
        AnmVmInf* child = level.next->owner;
        level.next = level.next->next;
        if (script == -1 || child->m_protoScript == script) {
            if (level.n == 0) {
                return child;
            }
            --level.n;
        }
        stack.push_back({child->m_childList.next, level.n});
    }
    return nullptr;
}

} // namespace

AnmVmInf* findChildByScript(AnmVmInf* vm, int32_t script, int32_t n) {
    AnmLock lock;
    return vm != nullptr ? findBelow(vm, script, n) : nullptr;
}

AnmVmId findChildIdByScript(AnmVmId* id, int32_t script) {
    AnmLock lock;
    AnmVmInf* vm = checkVmId(id);
    if (vm == nullptr) {
        return 0;
    }
    AnmVmInf* child = findChildByScript(vm, script, 0);
    return child != nullptr ? child->m_vmId : 0;
}

void setVmSprite(AnmVmInf* vm, int32_t n) {
    if (AnmFileInf* file = vmAnmFile(vm)) {
        (void)loadVmSprite(file, vm, n);
    }
}

void setVmRotationZ(AnmVmInf* vm, float z) {
    vm->m_rotation.z = z;
    vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
}

AnmVmId replaceVmScript(AnmVmId* id, int32_t script) {
    AnmLock lock;
    AnmVmInf* vm = getVmById(*id);
    if (vm == nullptr) {
        return 0;
    }
    vm->m_drawFlags &= ~DRAW_VISIBLE;
    vm->m_scriptOffset = -1;
    return createVm(vmAnmFile(vm), id, script, -1);
}

void restartVmScript7(AnmFileInf* file, AnmVmInf* vm) {
    AnmLock lock;
    // A listed sprite keeps its id, its place in its list and in its tree.
    const Vec3 position = vm->m_position;
    const AnmVmId id = vm->m_vmId;
    const uint8_t inList = vm->m_inList;
    const AnmVmNode listNode = vm->m_listNode;
    const uint8_t inRunList = vm->m_inRunList;
    AnmVmInf* runNext = vm->m_runNext;
    AnmVmInf* runPrev = vm->m_runPrev;
    const AnmVmNode siblingNode = vm->m_siblingNode;
    const AnmVmNode childList = vm->m_childList;
    AnmVmInf* root = vm->m_rootVm;
    AnmVmInf* parent = vm->m_parentVm;
    if (!initVmFromScript(file, vm, 7)) {
        return;
    }
    vm->m_position = position;
    vm->m_vmId = id;
    vm->m_inList = inList;
    vm->m_listNode = listNode;
    vm->m_inRunList = inRunList;
    vm->m_runNext = runNext;
    vm->m_runPrev = runPrev;
    wakeListedVm(vm);
    vm->m_siblingNode = siblingNode;
    vm->m_childList = childList;
    vm->m_rootVm = root;
    vm->m_parentVm = parent;
}

void wakeListedVm(AnmVmInf* vm) {
    AnmManagerInf* m = g_anmManager.get();
    if (m != nullptr && vm->m_inList != 0 && vm->m_inRunList == 0) {
        ++m->m_runWakes;
    }
}
