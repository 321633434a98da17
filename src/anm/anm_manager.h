// The sprite manager: every listed sprite of the program in a fixed pool with a heap fallback,
// handles that go stale when a sprite is freed, the world and UI lists that two calculation
// tasks run every frame, sprite trees, deferred deletion, and the animation file slots.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_vm.h"
#include "anm/screen_copy.h"
#include "core/app/owned_task.h"
#include "core/app/thread.h"

struct AnmDrawInf;

// The re-entrant lock of the sprite lists: held by sprite creation, both list updates and each
// layer's drawing.
inline constexpr LockId g_anmLock = LOCK_ANM;

struct AnmPoolSlot {
    AnmVmInf m_vm;
    AnmPoolSlot* m_nextFree = nullptr;
    uint8_t m_inUse = 0;
    int32_t m_slotIndex = 0;
};

// The pool's storage. Slots are made when first handed out, from the last down as the free
// list would hand them out, so that the pages of slots never used are never touched.
class AnmPool {
public:
    AnmPool();
    ~AnmPool();
    AnmPool(const AnmPool&) = delete;
    AnmPool& operator=(const AnmPool&) = delete;

    // Only for a made slot.
    AnmPoolSlot& operator[](uint32_t i) { return m_slots[i]; }
    const AnmPoolSlot& operator[](uint32_t i) const { return m_slots[i]; }
    [[nodiscard]] bool made(uint32_t i) const { return i >= m_firstMade && i < kAnmPoolSize; }
    [[nodiscard]] bool canMake() const { return m_firstMade != 0; }
    // The next slot never handed out, made free; null once every slot is made.
    [[nodiscard]] AnmPoolSlot* makeNext();
    [[nodiscard]] bool contains(const void* p) const;

private:
    static constexpr size_t kPoolBytes = sizeof(AnmPoolSlot) * kAnmPoolSize;
    AnmPoolSlot* m_slots;
    uint32_t m_firstMade = kAnmPoolSize;
};

// Creation flags of createVmEx and createChildVm.
enum AnmCreateFlag : int32_t {
    ANM_CREATE_SCREEN_TOP = 1, // base position (x + 320, y + 16, z)
    ANM_CREATE_FRONT = 2,      // at the front of its list
    ANM_CREATE_UI = 4,         // in the UI list
};

// The sprites of one list that its update walk visits, in the list's order: every sprite that
// may have something to do there. A sprite with nothing to run for good (no tick hook, its
// script ended, no deletion asked) leaves it, so that a screen of still sprites costs the walk
// nothing; whatever may wake such a sprite calls wakeListedVm, and the walk then goes over the
// whole list from there and makes the run list again.
struct AnmRunList {
    AnmVmInf* head = nullptr;
    AnmVmInf* tail = nullptr;
    // m_runWakes when the run list was last made over the whole list; unset until then.
    uint32_t madeAtWakes = 0;
    bool whole = false;
    // A walk of the whole list is making it: sprites added at the back join as it reaches them.
    bool making = false;
};

struct AnmManagerInf {
    AnmManagerInf();
    ~AnmManagerInf();
    AnmManagerInf(const AnmManagerInf&) = delete;
    AnmManagerInf& operator=(const AnmManagerInf&) = delete;

    ThreadInf m_thread;
    AnmVmNode* m_worldHead = nullptr;
    AnmVmNode* m_worldTail = nullptr;
    AnmVmNode* m_uiHead = nullptr;
    AnmVmNode* m_uiTail = nullptr;
    AnmRunList m_worldRun;
    AnmRunList m_uiRun;
    // Counts the wakes of listed sprites that were out of their run list.
    uint32_t m_runWakes = 0;
    AnmPool m_pool;
    // Freed slots; slots never used are made by m_pool instead.
    AnmPoolSlot* m_freeList = nullptr;
    std::atomic<AnmFileInf*> m_files[kAnmSlotCount] = {};
    uint32_t m_idSerial = 0;
    // Sprites outside the pool, and whether they multiplied past every bound: the game then
    // ends, and no sprite is made any more meanwhile.
    uint32_t m_heapCount = 0;
    std::atomic<bool> m_runaway{false};
    // Moves on whenever a sprite joins or leaves a list or changes layer, so that the layer
    // passes know when the sprites they keep by layer are out of date.
    uint32_t m_listVersion = 0;
    OwnedTask m_uiTask;
    OwnedTask m_worldTask;
    // The drawing state: the quad batch, the shape arena, the state cache, the layer tasks.
    std::unique_ptr<AnmDrawInf> m_draw;
    // Served by the frame loop once the frame is drawn.
    ScreenCopyRequestInf m_screenCopies[kScreenCopyRequestCount];

    [[nodiscard]] bool inPool(const AnmVmInf* vm) const;
};

extern std::unique_ptr<AnmManagerInf> g_anmManager;

// Made at start-up after the device and destroyed at exit before it. Registering the update
// tasks is left to the caller when the task lists are not running (tests).
[[nodiscard]] AnmManagerInf* createAnmManager();
void destroyAnmManager();

// The two update tasks (kCalcUiSprites and kCalcWorldSprites).
TaskResult updateUiVms(void* manager);
TaskResult updateWorldVms(void* manager);

// Creation, on the file whose script is used; each returns the new sprite's id (0 when the
// file or script cannot be used).
AnmVmId createVm(AnmFileInf* file, AnmVmId* idOut, int32_t script, int32_t layer,
                 AnmVmInf** vmOut = nullptr);
AnmVmId createVmAt(AnmFileInf* file, AnmVmId* idOut, int32_t script, const Vec3* pos,
                   float rotationZ, int32_t layer, AnmVmInf** vmOut = nullptr);
AnmVmId createVmEx(AnmFileInf* file, AnmVmId* idOut, int32_t script, const Vec3* pos,
                   float rotationZ, int32_t layer, int32_t flags, AnmVmInf** vmOut = nullptr);
AnmVmId createUiVm(AnmFileInf* file, AnmVmId* idOut, int32_t script);
AnmVmId createChildVm(AnmFileInf* file, AnmVmId* idOut, int32_t script, AnmVmInf* parent,
                      int32_t flags);
AnmVmId copyVm(AnmFileInf* file, AnmVmId* idOut, int32_t script, AnmVmInf* source);
// Prepares a caller-owned sprite (no id, no list) and runs its first frame.
void initVmAndRun(AnmFileInf* file, AnmVmInf* vm, int32_t script);

[[nodiscard]] AnmVmInf* allocVm();
void addVmToWorld(AnmVmId* idOut, AnmVmInf* vm);
void addVmToWorldFront(AnmVmId* idOut, AnmVmInf* vm);
void addVmToUi(AnmVmId* idOut, AnmVmInf* vm);
void addVmToUiFront(AnmVmId* idOut, AnmVmInf* vm);
[[nodiscard]] AnmVmInf* getVmById(AnmVmId id);
AnmVmInf* checkVmId(AnmVmId* id);
[[nodiscard]] AnmFileInf* vmAnmFile(const AnmVmInf* vm);
// The slot of the file whose image the sprite shows: its own, or the text overlay's for the
// fallback image of a negative image number.
[[nodiscard]] int32_t vmImageSlot(const AnmVmInf* vm);

void deleteVmById(AnmVmId id);
void markVmDeleted(AnmVmInf* vm);
void deleteHeldVm(AnmVmId* id);
void deleteVmsOfFile(const AnmFileInf* file);
// An owner discards an embedded sprite: its listed children lose their parent and are deleted.
void detachVmChildren(AnmVmInf* vm);

void interruptVmById(AnmVmId id, int32_t n);
void interruptHeldVm(AnmVmId* id, int32_t n);
void interruptAndRunVm(AnmVmId id, int32_t n);
void showVmById(AnmVmId* id);
void hideVmById(AnmVmId* id);
void showVmTree(AnmVmInf* vm);
void hideVmTree(AnmVmInf* vm);
void suspendVmTree(AnmVmInf* vm);
void resumeVmTree(AnmVmInf* vm);
// A sprite held out of sight, with the shown and suspended bits it had.
struct HeldVm {
    AnmVmId id = 0;
    uint32_t drawBits = 0;
};
// Hides the tree and stops its scripts (which could make shown children meanwhile), adding
// each sprite to `held`; releaseVms gives every one that still lives the bits it had.
void holdVmTree(AnmVmId id, std::vector<HeldVm>* held);
void releaseVms(const std::vector<HeldVm>& held);

[[nodiscard]] AnmVmInf* findChildByScript(AnmVmInf* vm, int32_t script, int32_t n);
[[nodiscard]] AnmVmId findChildIdByScript(AnmVmId* id, int32_t script);
void setVmSprite(AnmVmInf* vm, int32_t n);
void setVmRotationZ(AnmVmInf* vm, float z);
AnmVmId replaceVmScript(AnmVmId* id, int32_t script);
void restartVmScript7(AnmFileInf* file, AnmVmInf* vm);
void freeVm(AnmVmInf* vm);
// Called where a listed sprite with nothing to run may get something: a script started again,
// a tick hook set, a deletion asked; its list's walk then reaches it in order.
void wakeListedVm(AnmVmInf* vm);
